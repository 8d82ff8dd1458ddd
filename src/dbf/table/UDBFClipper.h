#pragma once

#include "UDBFDBase.h"

namespace tabulith::dbf {

// Clipper tables: the dBase III layout with version 0x03, and Clipper .DBT
// memo values; with a memo file 0x8B, as the values carry the block header
// of dBase IV memos.
class TDBFClipper : public TDBFDBase {
 public:
  TDBFClipper(const std::string& database, const std::string& tableName);
  TDBFMemoClass GetMemoClass() const override;
  void SetHasMemo(bool hasMemo) override;

 protected:
  std::uint8_t VersionByte() const override;
};

}  // namespace tabulith::dbf
