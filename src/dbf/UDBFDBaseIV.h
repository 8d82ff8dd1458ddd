#pragma once

#include "UDBFDBase.h"

namespace tabulith::dbf {

// dBase IV tables: version 0x0B, 0x8B with a memo; dBase IV .DBT memo files
// of 1024-byte blocks; a production .MDX index when header flag 0x01 is set.
class TDBFDBaseIV : public TDBFDBase {
 public:
  TDBFDBaseIV(const std::string& database, const std::string& tableName);
  void SetHasMemo(bool hasMemo) override;
  void OpenFormatIndexFile() override;
  TDBFMemoClass GetMemoClass() const override;
  TDBFIndexClass GetIndexClass() const override;
  std::string GetIndexExt() const override;
  bool GetFieldTypeIsMemo(char fieldType) const override;
  // Keys of the dBase formats (dBase VII adds its binary types).
  bool GetIndexKeyData(const TVirtualValue& value, int fieldNo, std::string& key,
                       int idxNo) override;

 protected:
  std::uint8_t VersionByte() const override;
};

// dBase V tables (also what a dBase IV request gets): dBase IV plus the
// letters B, F, G and O in definitions.
class TDBFDBaseV : public TDBFDBaseIV {
 public:
  TDBFDBaseV(const std::string& database, const std::string& tableName);
  bool IsFieldTypeAllowed(char fieldType) const override;
};

}  // namespace tabulith::dbf
