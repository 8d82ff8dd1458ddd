/*
 * Reads and writes dBase VII tables on top of the dBase IV behaviour. The constructor switches to
 * the wider header and descriptor layout, and the descriptor accessors read the dBase VII offsets.
 * The binary letters +, I, O and @ are decoded and encoded here, and every other letter is passed
 * on to TDBFDBase. Integers and autoincrement values are big-endian with the sign bit turned,
 * doubles are turned so that byte order follows numeric order, and all-zero bytes mean no value.
 * ReadExtraStructure fills the constraint list that DescribeField reads to mark required fields
 * and to decode default values through GetPropValue, which borrows the current record buffer.
 */
#include "UDBFDBaseVII.h"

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

// Turning this bit maps a signed 32-bit value to one whose unsigned big-endian bytes sort in
// numeric order, and it keeps a stored zero from being all zero bytes.
constexpr std::uint32_t kSignBit32 = 0x80000000u;
constexpr std::uint64_t kSignBit64 = 0x8000000000000000ull;
// Timestamps beyond the year 9999 are damage, not dates.
constexpr double kMaxTimeStampMs = 3.2e14;

// Returns true for a count of 0 as well; it tells a field never written apart from a stored value.
bool AllZero(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

std::string Letter(char type) {
  return std::string(1, type);
}

// The dBase VII property value of a date-time: text read with the fixed
// settings, other values as a date-time number; unreadable text counts as 0.

}  // namespace

TDBFDBaseVII::TDBFDBaseVII(const std::string& database, const std::string& tableName)
    : TDBFDBaseIV(database, tableName) {
  SetFormat(dfdBaseVII);
  // Replaces the base header and descriptor sizes inside the constructor, so Descriptor and
  // GetField step over the wider dBase VII descriptors from the start.
  SetHeaderSizes(f::kDBase7HeaderSize, f::kDB7FieldSize);
}

std::uint8_t TDBFDBaseVII::VersionByte() const {
  return f::kVersionDBase7;
}

bool TDBFDBaseVII::IsFieldTypeAllowed(char fieldType) const {
  return std::string_view("CDLMN+@BFGIO").find(fieldType) != std::string_view::npos;
}

bool TDBFDBaseVII::IsFieldTypeNullable(int fieldNo) const {
  // An autoincrement field always holds a generated number, so it is never nullable, whatever
  // AllFieldsAsNullable says.
  if (GetFieldType(fieldNo) == ft::kAutoIncrement) return false;
  return AllFieldsAsNullable();
}

char TDBFDBaseVII::TypeNameToFieldType(const std::string& typeName) const {
  // dBase VII keeps date and time together in its timestamp field.
  if (SameText(typeName, "DATETIME") || SameText(typeName, "TIME")) return ft::kTimestamp;
  return TDBFDBaseIV::TypeNameToFieldType(typeName);
}

int TDBFDBaseVII::DefaultFieldLength(char fieldType) const {
  return TDBFDBaseIV::DefaultFieldLength(fieldType);
}

void TDBFDBaseVII::FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                                       int& recordLength) {
  // Unlike the base version, the name keeps its case and is cut to the dBase VII name size.
  char type = TypeNameToFieldType(column.DataType);
  if (!IsFieldTypeAllowed(type)) RaiseTypeNotAllowed(column, type);
  std::string name = Utf8ToAnsi(column.Name).substr(0, f::kDB7FldNameSize);
  int length = column.Length > 0 ? column.Length : DefaultFieldLength(type);
  if (type == ft::kDouble) length = 8;
  if (length <= 0) {
    throw Exception(
        fmt::sprintf("Unknown field length for field %s type %s", column.Name, Letter(type)));
  }
  if (CheckFieldLength(type, length) != 0 || length > 255) {
    throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).",
                                 column.Name, Letter(type), length, FileName()));
  }
  std::memcpy(descriptor + f::kDB7FldName, name.data(), name.size());
  descriptor[f::kDB7FldType] = static_cast<std::uint8_t>(type);
  descriptor[f::kDB7FldLen] = static_cast<std::uint8_t>(length);
  // A double always gets 0 decimals; any other field gets the column scale, with a negative scale
  // stored as 0.
  int decimals = type == ft::kDouble ? 0 : (column.Scale >= 0 ? column.Scale : 0);
  descriptor[f::kDB7FldDecimals] = static_cast<std::uint8_t>(decimals);
  // A '+' field counts from 1 whether or not the definition says so.
  bool autoinc = column.IsAutoIncrement || type == ft::kAutoIncrement;
  // The counter is little-endian and is 0 for fields that do not count; SetFieldValue reads and
  // advances it.
  f::PutLE32(descriptor + f::kDB7FldAutoincNext, autoinc ? 1 : 0);
  recordLength += length;
}

void TDBFDBaseVII::SetFieldIndexFlag(int fieldNo, bool hasTag) {
  // Only the descriptor in memory changes here.
  Descriptor(fieldNo)[f::kDB7FldMDXFlag] = hasTag ? 1 : 0;
}

char TDBFDBaseVII::GetFieldType(int fieldNo) const {
  return static_cast<char>(Descriptor(fieldNo)[f::kDB7FldType]);
}

int TDBFDBaseVII::GetFieldLength(int fieldNo) const {
  return Descriptor(fieldNo)[f::kDB7FldLen];
}

int TDBFDBaseVII::GetFieldNumDecimal(int fieldNo) const {
  return Descriptor(fieldNo)[f::kDB7FldDecimals];
}

std::string TDBFDBaseVII::GetFieldName(int fieldNo) const {
  const char* name = reinterpret_cast<const char*>(Descriptor(fieldNo)) + f::kDB7FldName;
  // The name runs to the first zero byte or to the full name size, whichever comes first, and is
  // converted from the ANSI code page.
  return AnsiToUtf8(std::string_view(name, strnlen(name, f::kDB7FldNameSize)));
}

bool TDBFDBaseVII::GetFieldTypeIsMemo(char fieldType) const {
  return fieldType == ft::kMemo || fieldType == ft::kGeneral || fieldType == ft::kBinary;
}

std::uint32_t TDBFDBaseVII::AutoincNextValue(int fieldNo) const {
  // The descriptor counter is little-endian, while the values in the record are big-endian.
  return f::GetLE32(Descriptor(fieldNo) + f::kDB7FldAutoincNext);
}

bool TDBFDBaseVII::GetFieldNull(int fieldNo) {
  CheckFieldNo(fieldNo);
  switch (GetFieldType(fieldNo)) {
    case ft::kAutoIncrement:
      return false;
    // All zero bytes are no value: a value always has its sign bit turned.
    case ft::kInteger:
      return AllZero(FieldBytes(fieldNo), 4);
    case ft::kDouble:
      return AllZero(FieldBytes(fieldNo), 8);
    case ft::kTimestamp:
      return AllZero(FieldBytes(fieldNo), 8);
    case ft::kBinary:
    case ft::kGeneral:
      // For these letters the record holds only a memo block reference, so blank bytes mean no
      // value.
      return Trim(FieldRaw(fieldNo)).empty();
    default:
      return TDBFDBase::GetFieldNull(fieldNo);
  }
}

TVariant TDBFDBaseVII::GetFieldValue(int fieldNo) {
  CheckFieldNo(fieldNo);
  const std::uint8_t* bytes = FieldBytes(fieldNo);
  switch (GetFieldType(fieldNo)) {
    case ft::kAutoIncrement:
      // Only the sign bit is cleared: stored 80 00 00 07 reads as 7.
      return TVariant::FromInt(f::GetBE32(bytes) & ~kSignBit32);
    case ft::kInteger: {
      // GetFieldNull decides null separately, so here all-zero bytes simply give 0.
      if (AllZero(bytes, 4)) return TVariant::FromInt(0);
      // Turning the bit back restores the signed value: 80 00 00 05 gives 5, and 7F FF FF FF gives
      // 0xFFFFFFFF, which is -1.
      return TVariant::FromInt(static_cast<std::int32_t>(f::GetBE32(bytes) ^ kSignBit32));
    }
    case ft::kDouble: {
      std::uint64_t bits = f::GetBE64(bytes);
      if (bits == 0) return TVariant::FromFloat(0.0);
      // A value stored with its sign bit set was positive and only has that bit cleared; otherwise
      // every bit was inverted. For example, 1.0 is 3FF0… on disk BFF0… and reads back 3FF0…; -1.0
      // is BFF0… on disk 400F…F and reads back BFF0….
      bits = (bits & kSignBit64) ? bits & ~kSignBit64 : ~bits;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return TVariant::FromFloat(value);
    }
    case ft::kTimestamp: {
      if (AllZero(bytes, 8)) return TVariant::FromDate(0);
      std::uint64_t bits = f::GetBE64(bytes);
      double ms = 0;
      std::memcpy(&ms, &bits, sizeof ms);
      // The negated test also rejects NaN; negative or too large values are data errors, or date 0
      // when data errors are ignored.
      if (!(ms >= 0 && ms <= kMaxTimeStampMs)) {
        if (!IgnoreDataErrors()) RaiseDataError(fieldNo);
        return TVariant::FromDate(0);
      }
      // Fractions of a millisecond are dropped before the conversion.
      return TVariant::FromDate(TimeStampMsToDateTime(std::trunc(ms)));
    }
    default:
      return TDBFDBase::GetFieldValue(fieldNo);
  }
}

void TDBFDBaseVII::SetFieldValue(int fieldNo, TVirtualValue& value, bool generateAutoInc) {
  CheckFieldNo(fieldNo);
  std::uint8_t* bytes = FieldBytes(fieldNo);
  bool present = VirtualContainsValue(value);
  switch (GetFieldType(fieldNo)) {
    case ft::kAutoIncrement: {
      // Without generation the record bytes stay as they are, so a value given for a '+' field is
      // not stored.
      if (!generateAutoInc) return;
      std::uint32_t next = AutoincNextValue(fieldNo);
      // The descriptor is advanced and written before the record bytes change. With next = 7, the
      // descriptor then holds 8, the field holds 80 00 00 07, and the caller's value becomes 7.
      f::PutLE32(Descriptor(fieldNo) + f::kDB7FldAutoincNext, next + 1);
      WriteFieldDescriptor(fieldNo);
      f::PutBE32(bytes, next | kSignBit32);
      value = TVirtualValue::Integer(next);
      return;
    }
    case ft::kInteger: {
      // Cleared first, so an absent value leaves all zero bytes, which GetFieldNull reads as null.
      std::memset(bytes, 0, 4);
      if (!present) return;
      std::int64_t number = ScaledNumberOfValue(fieldNo, value.Value, 0);
      // This is the one in-range number whose turned form is all zero (80000000 XOR the sign bit
      // gives 0), so it would read back as null.
      if (number == std::numeric_limits<std::int32_t>::min()) {
        throw Exception("Integer value $80000000 not allowed");
      }
      if (number < std::numeric_limits<std::int32_t>::min() ||
          number > std::numeric_limits<std::int32_t>::max()) {
        // A number outside 32 bits raises a data error, and the field stays cleared.
        RaiseDataError(fieldNo);
      }
      // Zero too has its sign bit turned (80 00 00 00): all zero bytes mean no value.
      f::PutBE32(bytes, static_cast<std::uint32_t>(number) ^ kSignBit32);
      return;
    }
    case ft::kDouble: {
      std::memset(bytes, 0, 8);
      if (!present) return;
      std::optional<double> given = FloatOfVariant(value.Value);
      // A value that cannot be read as a float raises a data error, and the field stays zeroed.
      if (!given) RaiseDataError(fieldNo);
      double number = *given;
      std::uint64_t bits = 0;
      std::memcpy(&bits, &number, sizeof bits);
      // By the sign bit, not by comparison: -0.0 turned like a positive
      // value would be all zero bytes, which read as no value.
      f::PutBE64(bytes, std::signbit(number) ? ~bits : bits ^ kSignBit64);
      return;
    }
    case ft::kTimestamp: {
      std::memset(bytes, 0, 8);
      if (!present) return;
      std::optional<TDateTime> when = DateTimeOfVariant(value.Value);
      if (!when) RaiseDataError(fieldNo);
      // 1899-12-30 00:00:00 is a moment like any other, never "no value".
      double ms = DateTimeToTimeStampMs(*when);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &ms, sizeof bits);
      // The timestamp bits are stored as they are, not turned like an O value.
      f::PutBE64(bytes, bits);
      return;
    }
    default:
      TDBFDBase::SetFieldValue(fieldNo, value, generateAutoInc);
  }
}

void TDBFDBaseVII::ReadExtraStructure(TDBFStream& stream) {
  // The field-properties block (required fields, defaults) sits between the
  // descriptor terminator and the first record, when another program wrote one.
  std::vector<TDBFDBase7StandardDescriptor>& props = MutableConstraints();
  // Cleared first, so reading again never adds to entries already held.
  props.clear();
  std::uint64_t start = SavedPosition();
  std::uint64_t end = DataOffset();
  // Without room for the block head before the first record there is no block, and the list stays
  // empty.
  if (start + f::kDB7PropHeadSize > end) return;
  std::uint8_t head[f::kDB7PropHeadSize];
  std::size_t got = stream.ReadAt(start, head, sizeof head);
  // A short read means the block is cut off, and opening fails rather than reading garbage.
  if (got != sizeof head) throw Exception(fmt::sprintf("error: readed %d", got));
  std::size_t count = f::GetLE16(head + f::kDB7PropCount);
  // The entry table offset is relative to the block start, as is each entry's data offset.
  std::uint64_t descOffset = start + f::GetLE16(head + f::kDB7PropDescOffset);
  std::string entries(count * f::kDB7PropDescSize, '\0');
  got = stream.ReadAt(descOffset, entries.data(), entries.size());
  if (got != entries.size()) throw Exception(fmt::sprintf("error: readed %d", got));
  for (std::size_t i = 0; i < count; ++i) {
    // Entries have a fixed size and follow each other without gaps.
    const auto* e = reinterpret_cast<const std::uint8_t*>(entries.data()) + i * f::kDB7PropDescSize;
    TDBFDBase7StandardDescriptor prop;
    prop.GenNum = f::GetLE16(e + f::kDB7PropGenNum);
    prop.Offset = f::GetLE16(e + f::kDB7PropFieldOffset);
    prop.Prop = e[f::kDB7PropProp];
    prop.FieldType = e[f::kDB7PropFieldType];
    prop.IsConstraint = e[f::kDB7PropIsConstraint];
    prop.DataOffset = f::GetLE16(e + f::kDB7PropDataOffset);
    prop.DataLength = f::GetLE16(e + f::kDB7PropDataLength);
    // Only entries with property code 4 get their data read; DescribeField decodes that data as
    // the field's default value.
    if (prop.Prop == 4 && prop.DataLength > 0) {
      prop.Data.assign(prop.DataLength, '\0');
      got = stream.ReadAt(start + prop.DataOffset, prop.Data.data(), prop.DataLength);
      if (got != prop.DataLength) throw Exception(fmt::sprintf("error: readed %d", got));
    }
    props.push_back(std::move(prop));
  }
}

TVariant TDBFDBaseVII::GetPropValue(int fieldNo, const std::string& data) {
  char type = GetFieldType(fieldNo);
  // Memo-like fields cannot be decoded this way, because their record bytes hold only a block
  // reference.
  if (GetFieldTypeIsMemo(type)) {
    throw Exception(
        fmt::sprintf("Not supported: types memo, binary, blob in props %s", GetFieldName(fieldNo)));
  }
  // Decode the bytes with the field's own rules in a scratch record.
  std::string saved = CurrentRecordBuffer();
  std::uint8_t* bytes = FieldBytes(fieldNo);
  std::size_t length = static_cast<std::size_t>(GetFieldLength(fieldNo));
  std::memset(bytes, ' ', length);
  // Data longer than the field is cut, and shorter data keeps the space padding set just before.
  std::memcpy(bytes, data.data(), std::min(length, data.size()));
  TVariant result;
  try {
    result = GetFieldNull(fieldNo) ? TVariant::Null() : GetFieldValue(fieldNo);
  } catch (...) {
    std::memcpy(recordBytes(), saved.data(), saved.size());
    throw;
  }
  std::memcpy(recordBytes(), saved.data(), saved.size());
  return result;
}

void TDBFDBaseVII::DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc) {
  TDBFDBase::DescribeField(fieldNo, idx, fieldDesc);
  for (const TDBFDBase7StandardDescriptor& prop : Constraints()) {
    // Offset holds a 1-based field number: field 0 matches entries whose offset is 1.
    if (prop.Offset != fieldNo + 1) continue;
    switch (prop.Prop) {
      case 1:
        fieldDesc.Required = true;
        break;
      case 4:
        fieldDesc.DefaultValue = GetPropValue(fieldNo, prop.Data);
        break;
      case 2:
      case 3:
      case 6:
        // These codes are accepted and ignored; any code not handled here makes describing the
        // field fail.
        break;
      default:
        throw Exception(fmt::sprintf("Unknown prop type %d", prop.Prop));
    }
  }
}

}  // namespace tabulith::dbf
