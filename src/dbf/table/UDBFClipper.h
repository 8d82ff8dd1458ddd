#pragma once

#include "UDBFDBase.h"

namespace tabulith::dbf {

// Clipper tables: the dBase III layout with version 0x0B (0x8B with a memo)
// and Clipper .DBT memo values.
class TDBFClipper : public TDBFDBase {
 public:
  TDBFClipper(const std::string& database, const std::string& tableName);
  TDBFMemoClass GetMemoClass() const override;

 protected:
  std::uint8_t VersionByte() const override;
};

}  // namespace tabulith::dbf
