#pragma once

#include "UDBFDBase.h"

namespace tabulith::dbf {

// dBase IV tables: version 0x0B, 0x8B with a memo; dBase IV .DBT memo files
// of 512-byte blocks; a production .MDX index when header flag 0x01 is set.
// Fields: C, D, F, L, M, N, the field types dBase IV has.
class TDBFDBaseIV : public TDBFDBase {
 public:
  TDBFDBaseIV(const std::string& database, const std::string& tableName);
  bool IsFieldTypeAllowed(char fieldType) const override;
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

// dBase V tables: dBase IV plus binary (B) and general (G) memo fields. The
// file cannot tell dBase IV from dBase V, so a table opened without a
// format given is read as dBase V.
class TDBFDBaseV : public TDBFDBaseIV {
 public:
  TDBFDBaseV(const std::string& database, const std::string& tableName);
  bool IsFieldTypeAllowed(char fieldType) const override;
};

}  // namespace tabulith::dbf
