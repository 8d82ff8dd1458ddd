#pragma once

#include "UDBFFoxPro.h"

namespace tabulith::dbf {

// Visual FoxPro tables: version 0x30, the year counted from 2000, field
// displacements and flags in the descriptors, little-endian binary values
// (I, B, T, Y), variable-length V and Q fields, 4-byte binary memo references,
// and the system field _NullFlags holding a null bit for every nullable field
// and a length bit for every V and Q field, in field order from bit 0 of
// byte 0.
class TDBFVisualFoxPro : public TDBFFoxPro {
 public:
  TDBFVisualFoxPro(const std::string& database, const std::string& tableName);
  void SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length) override;
  bool IsSystemField(int fieldNo) const override;
  bool IsFieldTypeAllowed(char fieldType) const override;
  bool IsFieldTypeNullable(int fieldNo) const override;
  void FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                           int& recordLength) override;
  std::uint8_t GetFieldFlags(int fieldNo) const override;
  bool GetFieldNullable(int fieldNo) const override;
  bool GetFieldTypeIsMemo(char fieldType) const override;
  bool GetFieldNull(int fieldNo) override;
  TVariant GetFieldValue(int fieldNo) override;
  double GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors) override;
  void DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc) override;
  void SetFieldValue(int fieldNo, TVirtualValue& value, bool generateAutoInc) override;
  int GetNullableFieldCount() const override;
  int GetNullFlagsLength() const override;

  // The null bit and the length bit of a field in _NullFlags. Reading gives
  // false and setting does nothing when the table has no _NullFlags, for the
  // _NullFlags field itself and for a field without that bit.
  bool GetNullBit(int fieldNo) const;
  void SetNullBit(int fieldNo, bool value);
  bool GetLengthBit(int fieldNo) const;
  void SetLengthBit(int fieldNo, bool value);
  // Bit numbers 1..n (0 = none), as handed out when the fields were read.
  int FieldMaskIndex(int fieldNo) const;
  int FieldHasLenIndex(int fieldNo) const;

 protected:
  std::uint8_t YearByte(int year) const override;
  std::uint8_t VersionByte() const override;
  char TypeNameToFieldType(const std::string& typeName) const override;
  int DefaultFieldLength(char fieldType) const override;
  int CheckFieldLength(char fieldType, int length) const override;
  void AfterFieldsRead() override;
  void AfterColumnsFilled(const TTableMembers& members, int& recordLength) override;
  std::int64_t GetMemoBlockRef(int fieldNo, std::uint32_t& length) override;
  void FillBlankRecord(std::string& record) const override;

 private:
  bool GetBit(int number) const;
  void SetBit(int number, bool value);
  int StoredLength(int fieldNo) const;
  // A value for an I field: rounded half away from zero to a whole number;
  // anything that is no number or does not fit 32 bits is refused.
  std::int32_t Int32OfValue(int fieldNo, const TVariant& value);

  std::vector<int> fieldNoToFieldMaskIndex_;
  std::vector<int> fieldNoToFieldHasLenIndex_;
};

}  // namespace tabulith::dbf
