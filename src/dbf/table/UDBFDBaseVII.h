#pragma once

#include "UDBFDBaseIV.h"

namespace tabulith::dbf {

// dBase VII tables: a 68-byte header with a language driver name, 48-byte
// descriptors, big-endian ordered binary values for the letters I, +, O and @,
// and an optional field-properties block (read only) after the descriptors.
class TDBFDBaseVII : public TDBFDBaseIV {
 public:
  TDBFDBaseVII(const std::string& database, const std::string& tableName);
  bool IsFieldTypeAllowed(char fieldType) const override;
  bool IsFieldTypeNullable(int fieldNo) const override;
  void FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                           int& recordLength) override;
  void SetFieldIndexFlag(int fieldNo, bool hasTag) override;
  char GetFieldType(int fieldNo) const override;
  int GetFieldLength(int fieldNo) const override;
  int GetFieldNumDecimal(int fieldNo) const override;
  std::string GetFieldName(int fieldNo) const override;
  bool GetFieldTypeIsMemo(char fieldType) const override;
  bool GetFieldNull(int fieldNo) override;
  TVariant GetFieldValue(int fieldNo) override;
  void DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc) override;
  void SetFieldValue(int fieldNo, TVirtualValue& value, bool generateAutoInc) override;
  // A property value decoded with the field's own rules.
  TVariant GetPropValue(int fieldNo, const std::string& data);
  // The next autoincrement value kept in the descriptor.
  std::uint32_t AutoincNextValue(int fieldNo) const;

 protected:
  char TypeNameToFieldType(const std::string& typeName) const override;
  int DefaultFieldLength(char fieldType) const override;
  std::uint8_t VersionByte() const override;
  void ReadExtraStructure(TDBFStream& stream) override;
};

}  // namespace tabulith::dbf
