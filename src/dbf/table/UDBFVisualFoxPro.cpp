/*
 * Reads and writes Visual FoxPro tables on top of the FoxPro base class, adding per-field flag
 * bits, an autoincrement counter kept in the field descriptor, and binary encodings for doubles,
 * integers, date-times, currency and 4-byte memo block numbers. When a table is created,
 * FillFieldDescriptor runs once per column, and AfterColumnsFilled then appends a hidden mask
 * field when any bit is needed. When a table is opened, AfterFieldsRead numbers those bits. GetBit
 * and SetBit use that numbering to mark which fields are null and which varchar or varbinary
 * values are shorter than their field. Until AfterFieldsRead has run, the bit maps are empty, so
 * every field reads as having no bit.
 */
#include "UDBFVisualFoxPro.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/printf.h>

#include "UDBFConvert.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UEncoding.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

// Gives a type letter as a string for the %s slots of error messages.
std::string Letter(char type) {
  return std::string(1, type);
}

// Variable-length fields each take one extra mask bit, which says that the field's last byte holds
// the stored length.
bool IsVariable(char type) {
  return type == ft::kVarchar || type == ft::kVarbinary;
}

// Julian day numbers of 0001-01-01 and 9999-12-31: anything else is damage.
constexpr std::int64_t kMinJulianDay = 1721426;
constexpr std::int64_t kMaxJulianDay = 5373484;

}  // namespace

TDBFVisualFoxPro::TDBFVisualFoxPro(const std::string& database, const std::string& tableName)
    : TDBFFoxPro(database, tableName) {
  SetFormat(dfVisualFoxPro);
}

std::uint8_t TDBFVisualFoxPro::VersionByte() const {
  return f::kVersionVisualFoxPro;
}

// Stores the year as an offset from 2000 wrapped to one byte: 2024 gives 24, and 1999 gives 255.
std::uint8_t TDBFVisualFoxPro::YearByte(int year) const {
  return static_cast<std::uint8_t>((year - 2000) & 0xFF);
}

// Only the hidden mask field gets the system flag, set in FillFieldDescriptor.
bool TDBFVisualFoxPro::IsSystemField(int fieldNo) const {
  return (GetFieldFlags(fieldNo) & f::kFPFlagSystem) != 0;
}

bool TDBFVisualFoxPro::IsFieldTypeAllowed(char fieldType) const {
  // Any type letter outside this list is rejected by FillFieldDescriptor through
  // RaiseTypeNotAllowed.
  return std::string_view("CDLMN0BFGIPQTVWY").find(fieldType) != std::string_view::npos;
}

bool TDBFVisualFoxPro::IsFieldTypeNullable(int fieldNo) const {
  return (GetFieldFlags(fieldNo) & f::kFPFlagNullable) != 0;
}

// The flags are one byte at kFldFPFlags in the field's raw descriptor, as written by
// FillFieldDescriptor.
std::uint8_t TDBFVisualFoxPro::GetFieldFlags(int fieldNo) const {
  return Descriptor(fieldNo)[f::kFldFPFlags];
}

bool TDBFVisualFoxPro::GetFieldNullable(int fieldNo) const {
  return (GetFieldFlags(fieldNo) & f::kFPFlagNullable) != 0;
}

bool TDBFVisualFoxPro::GetFieldTypeIsMemo(char fieldType) const {
  return fieldType == ft::kGeneral || fieldType == ft::kMemo || fieldType == ft::kBlob ||
         fieldType == ft::kPicture;
}

char TDBFVisualFoxPro::TypeNameToFieldType(const std::string& typeName) const {
  // Visual FoxPro's own names for what the keywords mean elsewhere: its
  // double is B, its date-time T, and its binary memo the blob W (B is
  // taken by the double).
  if (SameText(typeName, "DOUBLE")) return ft::kBinary;
  if (SameText(typeName, "AUTOINC")) return ft::kInteger;
  if (SameText(typeName, "TIMESTAMP")) return ft::kDateTime;
  if (SameText(typeName, "BINARY")) return ft::kBlob;
  // A failure in the base lookup is replaced by one message that names the keyword given.
  try {
    return TDBFFoxPro::TypeNameToFieldType(typeName);
  } catch (const Exception&) {
    throw Exception(fmt::sprintf("Unknown field type %s", typeName));
  }
}

int TDBFVisualFoxPro::DefaultFieldLength(char fieldType) const {
  // Memo-type fields store only a 4-byte block number, and the double always takes 8 bytes.
  if (GetFieldTypeIsMemo(fieldType)) return 4;
  if (fieldType == ft::kBinary) return 8;
  return TDBFFoxPro::DefaultFieldLength(fieldType);
}

int TDBFVisualFoxPro::CheckFieldLength(char fieldType, int length) const {
  // Returns -1 for too short, 1 for too long and 0 for fits, so a double is accepted only at
  // exactly 8.
  if (fieldType == ft::kBinary) return length < 8 ? -1 : (length > 8 ? 1 : 0);
  return TDBFFoxPro::CheckFieldLength(fieldType, length);
}

// Counts mask bits, not fields: a nullable varchar needs two bits (length and null). For example,
// a nullable varchar, a NOT NULL integer and a nullable date need 3 bits. The mask field is
// neither variable nor nullable, so it adds nothing.
int TDBFVisualFoxPro::GetNullableFieldCount() const {
  int count = 0;
  for (int i = 0; i < GetFieldCount(); ++i) {
    if (IsVariable(GetFieldType(i))) ++count;
    if (GetFieldFlags(i) & f::kFPFlagNullable) ++count;
  }
  return count;
}

int TDBFVisualFoxPro::GetNullFlagsLength() const {
  // Rounds up to whole bytes: 3 bits give 1 byte, 9 bits give 2 bytes, and 0 bits give 0 bytes.
  return (GetNullableFieldCount() + 7) / 8;
}

// Writes one field descriptor at the running offset recordLength, then advances recordLength by
// the field's length.
void TDBFVisualFoxPro::FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                                           int& recordLength) {
  char type = TypeNameToFieldType(column.DataType);
  std::uint8_t flags = 0;
  // "integer primary key" counts like AUTOINC, as it does in SQL: the field
  // numbers the records itself.
  bool autoinc =
      SameText(column.DataType, "AUTOINC") || (type == ft::kInteger && column.IsAutoIncrement);
  // Only the hidden mask field built by AfterColumnsFilled comes through as this type.
  bool nullFlags = type == ft::kNullFlags;
  // Autoincrement and mask fields are never nullable, so they take no null bit.
  bool nullable = !column.NotNull && !autoinc && !nullFlags;
  if (autoinc) flags |= f::kFPFlagAutoinc;
  if (!IsFieldTypeAllowed(type)) RaiseTypeNotAllowed(column, type);
  // The name is cut after conversion to ANSI, so kFldNameSize limits bytes, not characters.
  std::string name = nullFlags ? std::string(f::kNullFlagsName)
                               : Utf8ToAnsi(UpperCase(column.Name)).substr(0, f::kFldNameSize);
  int length = column.Length;
  if (nullFlags) {
    // The mask length comes from the fields already added, which is why AfterColumnsFilled adds
    // the mask field last.
    length = GetNullFlagsLength();
  } else if (GetFieldTypeIsMemo(type)) {
    // Memo-file fields hold a 4-byte block number, whatever length is given.
    length = DefaultFieldLength(type);
  } else if (length <= 0) {
    if (DefaultFieldLength(type) <= 0) {
      throw Exception(
          fmt::sprintf("Unknown field length for field %s type %s", column.Name, Letter(type)));
    }
    length = DefaultFieldLength(type);
  }
  // The length is stored in a single descriptor byte, so anything over 255 is refused.
  if (CheckFieldLength(type, length) != 0 || length > 255) {
    throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).",
                                 column.Name, Letter(type), length, FileName()));
  }
  std::memcpy(descriptor + f::kFldName, name.data(), name.size());
  descriptor[f::kFldType] = static_cast<std::uint8_t>(type);
  f::PutLE32(descriptor + f::kFldOffset, static_cast<std::uint32_t>(recordLength));
  descriptor[f::kFldLen] = static_cast<std::uint8_t>(length);
  // A negative scale is stored as 0 decimals.
  descriptor[f::kFldDecimals] = static_cast<std::uint8_t>(column.Scale >= 0 ? column.Scale : 0);
  if (nullFlags) flags |= f::kFPFlagSystem | f::kFPFlagBinary;
  if (nullable) flags |= f::kFPFlagNullable;
  if (std::string_view("BITY").find(type) != std::string_view::npos) flags |= f::kFPFlagBinary;
  descriptor[f::kFldFPFlags] = flags;
  if (autoinc) {
    // A new autoincrement counter starts with next value 1 and step 1; SetFieldValue reads and
    // advances these bytes.
    f::PutLE32(descriptor + f::kFldFPAutoincNext, 1);
    descriptor[f::kFldFPAutoincStep] = 1;
  }
  recordLength += length;
}

// Adds the mask field only when at least one bit is needed. Its index is the field count before it
// is added: with 3 columns, 2 of them nullable, it becomes field 3 with length 1.
void TDBFVisualFoxPro::AfterColumnsFilled(const TTableMembers& /*members*/, int& recordLength) {
  int columns = GetFieldCount();
  if (GetNullableFieldCount() == 0) return;
  TColumnInfo column;
  column.Name = f::kNullFlagsName;
  column.DataType = "NULLFLAGS";
  // A zero-filled buffer leaves the unused bytes zero, such as the rest of the name and the
  // autoincrement bytes.
  std::string descriptor(FieldSize(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(descriptor.data());
  FillFieldDescriptor(bytes, column, recordLength);
  AddDescriptor(bytes);
  SetNullMaskFieldIndex(columns);
}

// Gives out bit numbers from 1 in field order, putting a field's length bit before its null bit.
// For example, a nullable varchar at field 0 gets length bit 1 and null bit 2, and a nullable
// integer after it gets null bit 3. A 0 means no bit. This order has to match the count in
// GetNullableFieldCount.
void TDBFVisualFoxPro::AfterFieldsRead() {
  int count = GetFieldCount();
  fieldNoToFieldMaskIndex_.assign(count, 0);
  fieldNoToFieldHasLenIndex_.assign(count, 0);
  int bit = 0;
  for (int i = 0; i < count; ++i) {
    if (IsVariable(GetFieldType(i))) fieldNoToFieldHasLenIndex_[i] = ++bit;
    if (GetFieldFlags(i) & f::kFPFlagNullable) fieldNoToFieldMaskIndex_[i] = ++bit;
  }
}

void TDBFVisualFoxPro::FillBlankRecord(std::string& record) const {
  TDBFFoxPro::FillBlankRecord(record);
  // Binary fields start as zeros: spaces would read as numbers, dates or
  // memo block 0x20202020.
  for (int i = 0; i < GetFieldCount(); ++i) {
    char type = GetFieldType(i);
    bool binary = std::string_view("IBTY0Q").find(type) != std::string_view::npos ||
                  (GetFieldTypeIsMemo(type) && GetFieldLength(i) == 4);
    if (!binary) continue;
    auto offset = static_cast<std::size_t>(FieldOffset(i));
    // Clears only bytes that fall inside the record, even if a field's offset and length would run
    // past its end.
    for (int k = 0; k < GetFieldLength(i) && offset + k < record.size(); ++k) {
      record[offset + k] = '\0';
    }
  }
}

// ---------------------------------------------------------------------------
// Null flags

int TDBFVisualFoxPro::FieldMaskIndex(int fieldNo) const {
  // An unknown field number gives 0, the value meaning no bit.
  return fieldNo >= 0 && fieldNo < static_cast<int>(fieldNoToFieldMaskIndex_.size())
             ? fieldNoToFieldMaskIndex_[fieldNo]
             : 0;
}

int TDBFVisualFoxPro::FieldHasLenIndex(int fieldNo) const {
  return fieldNo >= 0 && fieldNo < static_cast<int>(fieldNoToFieldHasLenIndex_.size())
             ? fieldNoToFieldHasLenIndex_[fieldNo]
             : 0;
}

// Bits are numbered from 1, least significant bit first: bit 10 is bit 1 of byte 1. It returns
// false when there is no mask field, the number is 0, or the byte lies past the mask's length.
bool TDBFVisualFoxPro::GetBit(int number) const {
  int index = NullMaskFieldIndex();
  if (index < 0 || number <= 0) return false;
  int byte = (number - 1) / 8;
  if (byte >= GetFieldLength(index)) return false;
  return (FieldBytes(index)[byte] >> ((number - 1) % 8)) & 1;
}

// Uses the same addressing as GetBit and silently does nothing in the same cases.
void TDBFVisualFoxPro::SetBit(int number, bool value) {
  int index = NullMaskFieldIndex();
  if (index < 0 || number <= 0) return;
  int byte = (number - 1) / 8;
  if (byte >= GetFieldLength(index)) return;
  auto mask = static_cast<std::uint8_t>(1u << ((number - 1) % 8));
  std::uint8_t& target = FieldBytes(index)[byte];
  target = value ? (target | mask) : (target & static_cast<std::uint8_t>(~mask));
}

bool TDBFVisualFoxPro::GetNullBit(int fieldNo) const {
  // The mask field itself never reports null.
  return fieldNo != NullMaskFieldIndex() && GetBit(FieldMaskIndex(fieldNo));
}
void TDBFVisualFoxPro::SetNullBit(int fieldNo, bool value) {
  if (fieldNo != NullMaskFieldIndex()) SetBit(FieldMaskIndex(fieldNo), value);
}
bool TDBFVisualFoxPro::GetLengthBit(int fieldNo) const {
  return fieldNo != NullMaskFieldIndex() && GetBit(FieldHasLenIndex(fieldNo));
}
void TDBFVisualFoxPro::SetLengthBit(int fieldNo, bool value) {
  if (fieldNo != NullMaskFieldIndex()) SetBit(FieldHasLenIndex(fieldNo), value);
}

// Reads the value with no decimals; a result outside the 32-bit signed range goes to
// RaiseDataError.
std::int32_t TDBFVisualFoxPro::Int32OfValue(int fieldNo, const TVariant& value) {
  std::int64_t number = ScaledNumberOfValue(fieldNo, value, 0);
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    RaiseDataError(fieldNo);
  }
  return static_cast<std::int32_t>(number);
}

// With the length bit set, the last byte holds the stored length, capped at the field length. For
// example, "abc" in a 10-byte field has 3 in its last byte. A value that fills the field clears
// the bit and uses the last byte for data.
int TDBFVisualFoxPro::StoredLength(int fieldNo) const {
  int length = GetFieldLength(fieldNo);
  if (!GetLengthBit(fieldNo)) return length;
  return std::min<int>(FieldBytes(fieldNo)[length - 1], length);
}

// ---------------------------------------------------------------------------
// Values

std::int64_t TDBFVisualFoxPro::GetMemoBlockRef(int fieldNo, std::uint32_t& length) {
  // A 4-byte memo field holds a signed little-endian block number, and any value below 1 means no
  // memo. The length is reported as 0 here.
  if (GetFieldLength(fieldNo) != 4) return TDBFFoxPro::GetMemoBlockRef(fieldNo, length);
  length = 0;
  auto block = static_cast<std::int32_t>(f::GetLE32(FieldBytes(fieldNo)));
  return block < 1 ? 0 : block;
}

void TDBFVisualFoxPro::SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length) {
  if (GetFieldLength(fieldNo) != 4) {
    TDBFFoxPro::SetMemoBlockRef(fieldNo, block, length);
    return;
  }
  // The length is not stored for 4-byte references.
  f::PutLE32(FieldBytes(fieldNo), block);
}

bool TDBFVisualFoxPro::GetFieldNull(int fieldNo) {
  CheckFieldNo(fieldNo);
  char type = GetFieldType(fieldNo);
  if (GetFieldTypeIsMemo(type)) {
    if (GetFieldLength(fieldNo) == 4) {
      return static_cast<std::int32_t>(f::GetLE32(FieldBytes(fieldNo))) < 1;
    }
    return Trim(FieldRaw(fieldNo)).empty();
  }
  if (IsVariable(type)) {
    // Both tests are needed: an empty but present varchar also has stored length 0, and only the
    // null bit tells it apart from NULL. A variable field without a null bit never reads as null.
    return GetNullBit(fieldNo) && FieldBytes(fieldNo)[GetFieldLength(fieldNo) - 1] == 0;
  }
  if (type == ft::kNullFlags) return false;
  return GetNullBit(fieldNo);
}

TVariant TDBFVisualFoxPro::GetFieldValue(int fieldNo) {
  CheckFieldNo(fieldNo);
  const std::uint8_t* bytes = FieldBytes(fieldNo);
  switch (GetFieldType(fieldNo)) {
    case ft::kNullFlags:
      return TVariant::FromBytes(std::string(FieldRaw(fieldNo)));
    // The 8 little-endian bytes are reinterpreted as an IEEE double through memcpy.
    case ft::kBinary: {
      double value = 0;
      std::uint64_t bits = f::GetLE64(bytes);
      std::memcpy(&value, &bits, sizeof value);
      return TVariant::FromFloat(value);
    }
    case ft::kGeneral:
    case ft::kMemo:
    case ft::kPicture:
    case ft::kBlob: {
      // Memo fields that are not 4 bytes long are left to the base class.
      if (GetFieldLength(fieldNo) != 4) break;
      std::uint32_t length = 0;
      std::int64_t block = GetMemoBlockRef(fieldNo, length);
      std::string data;
      // If the memo cannot be read, the field reads as NULL.
      if (!ReadMemo(fieldNo, static_cast<std::uint32_t>(block), length, data)) {
        return TVariant::Null();
      }
      return MemoValue(fieldNo, data);
    }
    case ft::kInteger:
      return TVariant::FromInt(static_cast<std::int32_t>(f::GetLE32(bytes)));
    case ft::kVarbinary:
      return TVariant::FromBytes(std::string(FieldRaw(fieldNo).substr(0, StoredLength(fieldNo))));
    case ft::kVarchar: {
      // Unlike a character field, a varchar keeps its trailing blanks: its
      // stored length says where the value ends.
      std::string_view raw = FieldRaw(fieldNo).substr(0, StoredLength(fieldNo));
      return TVariant::FromString(DecodeText(raw));
    }
    case ft::kDateTime: {
      // The first 4 bytes are a Julian day and the next 4 are milliseconds since midnight. Day 0
      // is accepted as an empty date. Out-of-range parts raise a data error, or give date 0 when
      // data errors are ignored.
      auto day = static_cast<std::int32_t>(f::GetLE32(bytes));
      auto ms = static_cast<std::int32_t>(f::GetLE32(bytes + 4));
      bool validDay = day == 0 || (day >= kMinJulianDay && day <= kMaxJulianDay);
      if (!validDay || ms < 0 || ms >= 86400000) {
        if (!IgnoreDataErrors()) RaiseDataError(fieldNo);
        return TVariant::FromDate(0);
      }
      return TVariant::FromDate(JulianToDateTime(day, ms));
    }
    case ft::kCurrency:
      // The value is a signed 64-bit integer scaled by 10000, so 12.3456 is stored as 123456.
      return TVariant::FromCurrencyScaled(static_cast<std::int64_t>(f::GetLE64(bytes)));
    default:
      break;
  }
  return TDBFFoxPro::GetFieldValue(fieldNo);
}

double TDBFVisualFoxPro::GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors) {
  // Doubles are decoded from their binary form rather than by the base class's reading of the
  // field.
  if (GetFieldType(fieldNo) == ft::kBinary) return GetFieldValue(fieldNo).AsFloat();
  return TDBFFoxPro::GetFieldAsFloat(fieldNo, forceIgnoreErrors);
}

void TDBFVisualFoxPro::DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc) {
  TDBFFoxPro::DescribeField(fieldNo, idx, fieldDesc);
  // When the base gives a double decimals but no width, the width becomes the field length plus
  // the scale: 8 + 2 = 10.
  if (GetFieldType(fieldNo) == ft::kBinary && fieldDesc.Scale > 0 && fieldDesc.Length == 0) {
    fieldDesc.Length = GetFieldLength(fieldNo) + fieldDesc.Scale;
  }
}

void TDBFVisualFoxPro::SetFieldValue(int fieldNo, TVirtualValue& value, bool generateAutoInc) {
  CheckFieldNo(fieldNo);
  bool present = VirtualContainsValue(value);
  // The null bit is set from the value's presence for every type; fields without a null bit are
  // left alone, because SetBit ignores bit 0.
  SetNullBit(fieldNo, !present);
  std::uint8_t* bytes = FieldBytes(fieldNo);
  auto length = static_cast<std::size_t>(GetFieldLength(fieldNo));
  char type = GetFieldType(fieldNo);
  switch (type) {
    case ft::kNullFlags: {
      // An absent value leaves the mask unchanged. A given value must be raw bytes of exactly the
      // mask length.
      if (!present) return;
      const std::string& data = value.Value.RawBytes();
      if (value.Value.Type() != TVariantType::Bytes || data.size() != length) {
        throw Exception(
            fmt::sprintf("The value of %s must be %d bytes", f::kNullFlagsName, length));
      }
      std::memcpy(bytes, data.data(), length);
      return;
    }
    case ft::kBinary: {
      double number = 0.0;
      if (present) {
        std::optional<double> given = FloatOfVariant(value.Value);
        // A value that cannot be read as a number goes to RaiseDataError, and an absent value
        // stores 0.0.
        if (!given) RaiseDataError(fieldNo);
        number = *given;
      }
      std::uint64_t bits = 0;
      std::memcpy(&bits, &number, sizeof bits);
      f::PutLE64(bytes, bits);
      return;
    }
    case ft::kInteger: {
      if (GetFieldFlags(fieldNo) & f::kFPFlagAutoinc) {
        std::uint8_t* descriptor = Descriptor(fieldNo);
        std::uint32_t next = f::GetLE32(descriptor + f::kFldFPAutoincNext);
        if (!present) {
          // Numbered only when a new record brings no number of its own; an
          // edit without one keeps the stored number.
          if (!generateAutoInc) return;
          // The caller's value is replaced, so the generated number is visible to the caller after
          // the call.
          value = TVirtualValue::Integer(static_cast<std::int32_t>(next));
        }
        std::int64_t given = Int32OfValue(fieldNo, value.Value);
        // A number given by the data is kept, and the counter moves past it,
        // so that a record numbered later never takes a number twice.
        if (given >= static_cast<std::int64_t>(next)) {
          f::PutLE32(descriptor + f::kFldFPAutoincNext,
                     static_cast<std::uint32_t>(given + descriptor[f::kFldFPAutoincStep]));
          WriteFieldDescriptor(fieldNo);
        }
        f::PutLE32(bytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(given)));
        return;
      }
      // An absent plain integer stores 0; the null bit set earlier marks it as null.
      std::int32_t number = present ? Int32OfValue(fieldNo, value.Value) : 0;
      f::PutLE32(bytes, static_cast<std::uint32_t>(number));
      return;
    }
    case ft::kVarbinary: {
      // The field is zero-filled first, so the unused tail reads as zeros.
      std::memset(bytes, 0, length);
      if (!present) {
        // NULL: length bit set and a stored length of 0.
        SetLengthBit(fieldNo, true);
        return;
      }
      std::string data;
      // Only text and blob values are accepted, and a blob must carry bytes or a string.
      if (value.IsText() || value.ValueType == vkBlob) {
        TVariantType kind = value.Value.Type();
        if (value.ValueType == vkBlob && kind != TVariantType::Bytes &&
            kind != TVariantType::String) {
          throw Exception(fmt::sprintf("Unknown v_type %d", static_cast<int>(kind)));
        }
        data = value.IsText() ? value.Value.AsString() : value.Value.RawBytes();
      } else {
        throw Exception(fmt::sprintf("Unknown ValueType %d", static_cast<int>(value.ValueType)));
      }
      if (data.size() > length) {
        // Truncation is reported through NoteValueChange with the field length as the limit.
        NoteValueChange(fieldNo, TValueChangeKind::TextCut, static_cast<int>(length));
        data.resize(length);
      }
      std::memcpy(bytes, data.data(), data.size());
      bool shorter = data.size() < length;
      SetLengthBit(fieldNo, shorter);
      // A 4-byte value in a 10-byte field stores 4 in the last byte; a value of exactly 10 bytes
      // clears the length bit instead.
      if (shorter) bytes[length - 1] = static_cast<std::uint8_t>(data.size());
      return;
    }
    case ft::kDateTime: {
      // An absent date-time stays all zeros, which GetFieldValue reads back as day 0, the empty
      // date.
      std::memset(bytes, 0, 8);
      if (!present) return;
      std::int32_t day = 0;
      std::int32_t ms = 0;
      std::optional<TDateTime> when = DateTimeOfVariant(value.Value);
      if (!when) RaiseDataError(fieldNo);
      // The date-time is split into a Julian day and milliseconds since midnight, the layout
      // GetFieldValue reads.
      DateTimeToJulian(*when, day, ms);
      f::PutLE32(bytes, static_cast<std::uint32_t>(day));
      f::PutLE32(bytes + 4, static_cast<std::uint32_t>(ms));
      return;
    }
    case ft::kVarchar: {
      // Blank padding is spaces, and NULL is marked by the length bit together with a 0 length
      // byte, which GetFieldNull checks.
      std::memset(bytes, ' ', length);
      if (!present) {
        SetLengthBit(fieldNo, true);
        bytes[length - 1] = 0;
        return;
      }
      std::string data = FitFieldText(fieldNo, value.Value.AsString(), length);
      std::memcpy(bytes, data.data(), data.size());
      bool shorter = data.size() < length;
      SetLengthBit(fieldNo, shorter);
      // As with varbinary, a shorter value records its size in the last byte.
      if (shorter) bytes[length - 1] = static_cast<std::uint8_t>(data.size());
      return;
    }
    case ft::kCurrency: {
      std::int64_t scaled = 0;
      if (present) {
        // Exactly four decimals: the value's own digits are rounded, not
        // those of its product with 10000 as a double.
        scaled = value.Value.Type() == TVariantType::Currency
                     ? value.Value.CurrencyScaled()
                     : ScaledNumberOfValue(fieldNo, value.Value, 4);
      }
      // The scaled value is written as a 64-bit little-endian two's-complement integer.
      f::PutLE64(bytes, static_cast<std::uint64_t>(scaled));
      return;
    }
    default:
      // Every other type is encoded by the FoxPro base class.
      TDBFFoxPro::SetFieldValue(fieldNo, value, generateAutoInc);
  }
}

}  // namespace tabulith::dbf
