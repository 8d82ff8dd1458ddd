// Field metadata, null tests and the value encodings of TDBFDBase.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <fmt/printf.h>

#include "UDBFConvert.h"
#include "UDBFDBase.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UEncoding.h"
#include "UException.h"
#include "ULocaleInfo.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

// Eight digits forming a date of the Gregorian calendar (years 1 to 9999).
bool IsCalendarDate(std::string_view digits) {
  // Any non-digit rejects the text. The caller passes exactly eight characters, because the reads
  // below use indexes 0 to 7.
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (digits[i] - '0');
    return value;
  };
  int year = number(0, 4);
  int month = number(4, 2);
  int day = number(6, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 20240229 is accepted, while 19000229 is refused because 1900 is divisible
  // by 100 but not by 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool AllBytes(std::string_view bytes, char c) {
  // True for an empty view, so an empty character field counts as all spaces, that is, null.
  return std::all_of(bytes.begin(), bytes.end(), [c](char b) { return b == c; });
}

std::string_view TrimRightSpaces(std::string_view bytes) {
  std::size_t end = bytes.find_last_not_of(' ');
  // Only trailing spaces go and leading ones stay; a view of spaces only becomes empty.
  return end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
}

// Blanks and control characters off both ends, as Trim does, without a copy.
std::string_view TrimView(std::string_view bytes) {
  while (!bytes.empty() && static_cast<unsigned char>(bytes.front()) <= ' ') bytes.remove_prefix(1);
  while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.remove_suffix(1);
  return bytes;
}

std::string Letter(char type) {
  return std::string(1, type);
}

// "[+-]digits" that fits 64 bits, as a number; nothing for anything else.
std::optional<std::int64_t> WholeNumberOfText(std::string_view text) {
  // The leading '+' is removed here because std::from_chars does not accept one.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t digits = text.size() - (!text.empty() && text.front() == '-' ? 1 : 0);
  // This rejects "" and a lone "-".
  if (digits == 0) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A text that does not parse completely, or that overflows 64 bits, gives nothing. "12.5" stops
  // at the '.', and a 20-digit value fails with out of range; both fall back to the float path.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Other programs mark a missing number with asterisks (dBase for values that
// did not fit, GDAL for nulls) and a missing date with zeros; both read as no
// value rather than as damage.
bool IsStarredNumber(std::string_view bytes) {
  // The empty check matters, because AllBytes is true for an empty view.
  return !bytes.empty() && AllBytes(bytes, '*');
}
bool IsZeroDate(std::string_view bytes) {
  // A text shorter than eight characters never matches.
  return bytes.substr(0, 8) == "00000000";
}

// dBase writes '?' for a logical never set, and Y/N as well as T/F in either case.
bool IsUnsetLogical(char c) {
  // Only these two characters mean no value; T/F and Y/N are read elsewhere.
  return c == ' ' || c == '?';
}

}  // namespace

// ---------------------------------------------------------------------------
// Text conversion

std::string TDBFDBase::EncodeText(std::string_view text, std::size_t* replaced) const {
  std::string encoded;
  EncodeText(text, encoded, replaced);
  return encoded;
}

void TDBFDBase::EncodeText(std::string_view text, std::string& out, std::size_t* replaced) const {
  // Every code page of the table is ASCII-compatible, and most text is ASCII.
  if (IsAscii(text)) {
    out.assign(text);
    return;
  }
  // A configured encoder is used when it succeeds; when it fails, the code falls back to the named
  // encoding or to the ANSI code page, with '?' for characters that cannot be shown.
  if (encoder_ && encoder_->Encode(text, out)) return;
  out = encoding_.empty() ? Utf8ToAnsi(text, '?', replaced)
                          : ConvertEncoding(text, "UTF-8", encoding_, '?', replaced);
}

std::string TDBFDBase::EncodeFieldText(int fieldNo, std::string_view text) {
  std::size_t replaced = 0;
  std::string encoded = EncodeText(text, &replaced);
  // A replacement is recorded against the table's code page number, so the report can say which
  // code page lacked the character.
  if (replaced > 0) NoteValueChange(fieldNo, TValueChangeKind::CharacterReplaced, codePageNumber_);
  return encoded;
}

std::string TDBFDBase::FitFieldText(int fieldNo, std::string_view text, std::size_t length) {
  std::string encoded;
  FitFieldText(fieldNo, text, length, encoded);
  return encoded;
}

void TDBFDBase::FitFieldText(int fieldNo, std::string_view text, std::size_t length,
                             std::string& out) {
  std::size_t replaced = 0;
  EncodeText(text, out, &replaced);
  if (replaced > 0) NoteValueChange(fieldNo, TValueChangeKind::CharacterReplaced, codePageNumber_);
  // Text that fits after encoding is stored whole, and no cut is recorded.
  if (out.size() <= length) return;
  NoteValueChange(fieldNo, TValueChangeKind::TextCut, static_cast<int>(length));
  // A code page of two-byte characters must not lose half of one: the text
  // is cut by whole characters until its bytes fit.
  std::size_t count = std::min(Utf8Length(text), length);
  out = EncodeText(Utf8Left(text, count));
  while (out.size() > length && count > 0) out = EncodeText(Utf8Left(text, --count));
}

// ---------------------------------------------------------------------------
// Values changed to fit

void TDBFDBase::NoteValueChange(int fieldNo, TValueChangeKind kind, int limit) {
  // Changes are only queued here; nothing is reported until CountPendingChanges runs.
  pendingChanges_.push_back({fieldNo, kind, limit});
}

void TDBFDBase::CountPendingChanges() {
  if (pendingChanges_.empty()) return;
  // The report uses the file name without folder or extension, so a file named CUSTOMER.DBF is
  // reported as CUSTOMER.
  std::string table = std::filesystem::path(fileName_).stem().string();
  for (const TPendingChange& change : pendingChanges_)
    valueChanges_->Note(table, GetFieldName(change.FieldNo), change.Kind, change.Limit);
  // Clearing the queue makes each change count only once.
  pendingChanges_.clear();
}

std::int64_t TDBFDBase::ScaledNumberOfValue(int fieldNo, const TVariant& value, int decimals) {
  std::optional<std::int64_t> scaled = ScaledIntegerOfVariant(value, decimals);
  // A value that cannot be scaled to a 64-bit integer is a data error.
  if (!scaled) RaiseDataError(fieldNo);
  // An integer never needs rounding; other values are checked for more fraction digits than
  // decimals allows, and a rounding is then recorded.
  if (value.Type() != TVariantType::Integer) {
    std::optional<TExactDecimal> number = ExactDecimalOfVariant(value);
    if (number && !number->Digits.empty() && number->Exponent < -decimals)
      NoteValueChange(fieldNo, TValueChangeKind::NumberRounded, decimals);
  }
  return *scaled;
}

std::string TDBFDBase::DecodeText(std::string_view bytes) const {
  // The reverse of EncodeText, without the configured encoder: ASCII is copied, and other bytes
  // come from the ANSI code page or the named encoding.
  if (IsAscii(bytes)) return std::string(bytes);
  if (encoding_.empty()) return AnsiToUtf8(bytes);
  return ConvertEncoding(bytes, encoding_, "UTF-8");
}

// ---------------------------------------------------------------------------
// Field metadata

void TDBFDBase::ThrowFieldNoOutOfRange(int fieldNo) const {
  throw Exception(fmt::sprintf("Field index %d out of range: %s", fieldNo, fileName_));
}

std::string_view TDBFDBase::GetField(int fieldNo) const {
  CheckFieldNo(fieldNo);
  // Descriptors are fieldSize_ bytes apart, so the stride follows the format: with 32-byte
  // descriptors, field 2 covers bytes 64 to 95.
  return std::string_view(fields_).substr(static_cast<std::size_t>(fieldNo) * fieldSize_,
                                          fieldSize_);
}

char TDBFDBase::GetFieldType(int fieldNo) const {
  return static_cast<char>(Descriptor(fieldNo)[f::kFldType]);
}

int TDBFDBase::GetFieldLength(int fieldNo) const {
  return Descriptor(fieldNo)[f::kFldLen];
}

int TDBFDBase::GetFieldNumDecimal(int fieldNo) const {
  return Descriptor(fieldNo)[f::kFldDecimals];
}

std::uint8_t TDBFDBase::GetFieldFlags(int /*fieldNo*/) const {
  // The base format has no field flags, so the flag tests for autoincrement and system fields are
  // false unless a format overrides this.
  return 0;
}

bool TDBFDBase::GetFieldNullable(int /*fieldNo*/) const {
  return allFieldsAsNullable_;
}

bool TDBFDBase::GetFieldTypeIsMemo(char fieldType) const {
  // The base set holds only M and G; dBase IV and dBase VII add B.
  return fieldType == ft::kMemo || fieldType == ft::kGeneral;
}

std::string TDBFDBase::GetFieldName(int fieldNo) const {
  const char* name = reinterpret_cast<const char*>(Descriptor(fieldNo)) + f::kFldName;
  return AnsiToUtf8(std::string_view(name, strnlen(name, f::kFldNameSize)));
}

void TDBFDBase::CheckFieldNameFree(const std::uint8_t* descriptor, int count,
                                   const std::string& shownName) const {
  // The name size follows the descriptor size, so a dBase VII table compares names with their
  // longer length.
  std::size_t nameSize = fieldSize_ == f::kDB7FieldSize ? f::kDB7FldNameSize : f::kFldNameSize;
  const char* raw = reinterpret_cast<const char*>(descriptor) + f::kFldName;
  std::string name = AnsiToUtf8(std::string_view(raw, strnlen(raw, nameSize)));
  for (int i = 0; i < count; ++i) {
    // A name cut to the format's length is shown as stored: that is the
    // name the two fields share.
    if (SameText(GetFieldName(i), name))
      throw Exception(
          fmt::sprintf("Field %s already exists", SameText(shownName, name) ? shownName : name));
  }
}

int TDBFDBase::GetFieldNo(const std::string& fieldName) const {
  for (int i = 0; i < fieldCount_; ++i) {
    // Case-insensitive search that returns the first match, or -1 when no field has the name.
    if (SameText(GetFieldName(i), fieldName)) return i;
  }
  return -1;
}

bool TDBFDBase::GetFieldIsKey(int fieldNo) const {
  // An index out of range gives false rather than an error.
  return fieldNo >= 0 && fieldNo < static_cast<int>(keyFields_.size()) && keyFields_[fieldNo];
}

std::string_view TDBFDBase::FieldRaw(int fieldNo) const {
  // No range check happens here; callers run CheckFieldNo first.
  return std::string_view(recordBuffer_)
      .substr(static_cast<std::size_t>(offsets_[fieldNo]),
              static_cast<std::size_t>(lengths_[fieldNo]));
}

int TDBFDBase::GetFieldDbfType(int fieldNo) const {
  // types_.at throws std::out_of_range for an index outside the list.
  char type = types_.at(fieldNo);
  bool vfp = dbfFormat_ == dfVisualFoxPro;
  switch (type) {
    case ft::kCharacter:
      return kDbfTypeChar;
    case ft::kVarchar:
      return kDbfTypeVarChar;
    case ft::kMemo:
      return kDbfTypeMemo;
    case ft::kAutoIncrement:
      return kDbfTypeAutoincrement;
    case ft::kInteger:
      // An integer field counts as autoincrement only in Visual FoxPro, and only when its
      // descriptor flag is set.
      return vfp && (GetFieldFlags(fieldNo) & f::kFPFlagAutoinc) ? kDbfTypeAutoincrement
                                                                 : kDbfTypeInteger;
    case ft::kLogical:
      return kDbfTypeLogical;
    case ft::kDouble:
      return kDbfTypeDouble;
    case ft::kBinary:
      // B is a double in Visual FoxPro and a blob in the dBase formats.
      return vfp ? kDbfTypeDouble : kDbfTypeBlob;
    case ft::kCurrency:
      return kDbfTypeCurrency;
    case ft::kFloat:
    case ft::kNumeric:
      return kDbfTypeNumeric;
    case ft::kDate:
      return kDbfTypeDate;
    case ft::kTimestamp:
    case ft::kDateTime:
      return kDbfTypeTime;
    case ft::kNullFlags:
      return kDbfTypeVarBinary;
    case ft::kGeneral:
    case ft::kPicture:
    case ft::kVarbinary:
    case ft::kBlob:
      return kDbfTypeBlob;
    default:
      throw Exception(fmt::sprintf("Unknown field type %s", Letter(type)));
  }
}

void TDBFDBase::DescribeField(int fieldNo, int& idx, TVirtualFieldDesc& fieldDesc) {
  CheckFieldNo(fieldNo);
  char type = types_[fieldNo];
  bool vfp = dbfFormat_ == dfVisualFoxPro;
  std::string name = GetFieldName(fieldNo);
  if (identifierCase_ == icLower) name = LowerCase(name);
  if (identifierCase_ == icUpper) name = UpperCase(name);
  fieldDesc = TVirtualFieldDesc();
  fieldDesc.Name = name;
  fieldDesc.DbfType = GetFieldDbfType(fieldNo);
  if (std::string_view("CFNQV").find(type) != std::string_view::npos) {
    // Only these letters report a length; for the rest, Length keeps the value of a fresh
    // TVirtualFieldDesc.
    fieldDesc.Length = lengths_[fieldNo];
  }
  fieldDesc.Scale = GetFieldNumDecimal(fieldNo);
  switch (type) {
    case ft::kCharacter:
    case ft::kVarchar:
      fieldDesc.DataType = TVirtualDataType::VarChar;
      break;
    case ft::kMemo:
      fieldDesc.DataType = TVirtualDataType::Text;
      break;
    case ft::kInteger:
    case ft::kAutoIncrement:
      fieldDesc.DataType = TVirtualDataType::Integer;
      break;
    case ft::kFloat:
    case ft::kNumeric:
      // A number with no decimals is described as BigInt, so N(20,0) keys keep every digit.
      fieldDesc.DataType =
          fieldDesc.Scale > 0 ? TVirtualDataType::Numeric : TVirtualDataType::BigInt;
      break;
    case ft::kDouble:
      fieldDesc.DataType = TVirtualDataType::Float;
      break;
    case ft::kBinary:
      fieldDesc.DataType = vfp ? TVirtualDataType::Float : TVirtualDataType::Blob;
      break;
    case ft::kDate:
      fieldDesc.DataType = TVirtualDataType::Date;
      break;
    case ft::kTimestamp:
    case ft::kDateTime:
      fieldDesc.DataType = TVirtualDataType::DateTime;
      break;
    case ft::kLogical:
      fieldDesc.DataType = TVirtualDataType::Boolean;
      break;
    case ft::kNullFlags:
      fieldDesc.DataType = TVirtualDataType::VarBytes;
      break;
    case ft::kGeneral:
    case ft::kPicture:
    case ft::kVarbinary:
    case ft::kBlob:
      fieldDesc.DataType = TVirtualDataType::Blob;
      break;
    case ft::kCurrency:
      fieldDesc.DataType = TVirtualDataType::Money;
      break;
    default:
      throw Exception(fmt::sprintf("Unknown field type %s", Letter(type)));
  }
  fieldDesc.IsKey = GetFieldIsKey(fieldNo);
  // The autoincrement test goes through GetFieldDbfType, so a flagged Visual FoxPro integer is
  // included.
  fieldDesc.IsAutoIncrement = fieldDesc.DbfType == kDbfTypeAutoincrement;
  if (fieldDesc.IsAutoIncrement) fieldDesc.DataType = TVirtualDataType::Integer;
  // A field is required only when neither its type nor the table-wide setting allows nulls.
  fieldDesc.Required = !(IsFieldTypeNullable(fieldNo) || allFieldsAsNullable_);
  fieldDesc.Hidden = (GetFieldFlags(fieldNo) & f::kFPFlagSystem) != 0;
  fieldDesc.FieldNo = fieldNo;
  // idx moves on once per field described.
  ++idx;
}

[[noreturn]] void TDBFDBase::RaiseDataError(int fieldNo) const {
  throw Exception(
      fmt::sprintf("Invalid data for the field \"%s\".\r\n%s", GetFieldName(fieldNo), fileName_));
}

// ---------------------------------------------------------------------------
// Creating descriptors

char TDBFDBase::TypeNameToFieldType(const std::string& typeName) const {
  static const std::pair<const char*, char> kKeywords[] = {{"CHAR", ft::kCharacter},
                                                           {"NUMBER", ft::kNumeric},
                                                           {"NUMERIC", ft::kNumeric},
                                                           {"FLOAT", ft::kFloat},
                                                           {"DATE", ft::kDate},
                                                           {"LOGICAL", ft::kLogical},
                                                           {"MEMO", ft::kMemo},
                                                           {"GENERAL", ft::kGeneral},
                                                           {"BINARY", ft::kBinary},
                                                           {"DOUBLE", ft::kDouble},
                                                           {"INT", ft::kInteger},
                                                           {"INTEGER", ft::kInteger},
                                                           {"AUTOINC", ft::kAutoIncrement},
                                                           {"TIMESTAMP", ft::kTimestamp},
                                                           {"TIME", ft::kDateTime},
                                                           {"DATETIME", ft::kDateTime},
                                                           {"CURRENCY", ft::kCurrency},
                                                           {"VARCHAR", ft::kVarchar},
                                                           {"VARBINARY", ft::kVarbinary},
                                                           {"BLOB", ft::kBlob},
                                                           {"PICTURE", ft::kPicture},
                                                           {"NULLFLAGS", ft::kNullFlags}};
  for (const auto& [keyword, letter] : kKeywords) {
    // Matched case-insensitively in table order. Here TIME and DATETIME give the date-time letter,
    // which dBase VII overrides.
    if (SameText(keyword, typeName)) return letter;
  }
  throw Exception(fmt::sprintf("Unknown field type \"%s\". %s", typeName, fileName_));
}

int TDBFDBase::DefaultFieldLength(char fieldType) const {
  switch (fieldType) {
    case ft::kNumeric:
    case ft::kFloat:
      return 20;
    case ft::kDate:
    case ft::kDouble:
    case ft::kTimestamp:
    case ft::kDateTime:
    case ft::kCurrency:
      return 8;
    case ft::kLogical:
      return 1;
    case ft::kMemo:
    case ft::kGeneral:
    case ft::kBinary:
      return 10;
    case ft::kInteger:
    case ft::kAutoIncrement:
      return 4;
    default:
      // 0 means the type has no default length, so a C field must be given one.
      return 0;
  }
}

std::string TDBFDBase::VariantName() const {
  return DBFFormatName(dbfFormat_);
}

[[noreturn]] void TDBFDBase::RaiseTypeNotAllowed(const TColumnInfo& column, char type) const {
  throw Exception(fmt::sprintf(
      "Type \"%s\" (%s) of the field \"%s\" is not allowed for a table of type %s. %s",
      Trim(column.DataType), Letter(type), UpperCase(column.Name), VariantName(), fileName_));
}

void TDBFDBase::FillFieldDescriptor(std::uint8_t* descriptor, const TColumnInfo& column,
                                    int& recordLength) {
  char type = TypeNameToFieldType(column.DataType);
  if (!IsFieldTypeAllowed(type)) RaiseTypeNotAllowed(column, type);
  // Unlike dBase VII, names are uppercased before they are converted and cut.
  std::string name = Utf8ToAnsi(UpperCase(column.Name)).substr(0, f::kFldNameSize);
  int length = column.Length > 0 ? column.Length : DefaultFieldLength(type);
  if (length <= 0) {
    throw Exception(fmt::sprintf("Unknown field length for field %s of type %s. %s", column.Name,
                                 Letter(type), fileName_));
  }
  // A length the descriptor byte cannot hold, or that opening would refuse,
  // would make a table nobody can read back.
  if (CheckFieldLength(type, length) != 0 || length > 255) {
    throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).",
                                 column.Name, Letter(type), length, fileName_));
  }
  std::memcpy(descriptor + f::kFldName, name.data(), name.size());
  descriptor[f::kFldType] = static_cast<std::uint8_t>(type);
  descriptor[f::kFldLen] = static_cast<std::uint8_t>(length);
  // A negative scale is stored as 0 decimals.
  descriptor[f::kFldDecimals] = static_cast<std::uint8_t>(column.Scale >= 0 ? column.Scale : 0);
  // The caller sums the record length across calls, so recordLength must start at the record's
  // base size.
  recordLength += length;
}

// ---------------------------------------------------------------------------
// Null tests

bool TDBFDBase::GetNumericFieldNull(int fieldNo) {
  std::string_view bytes = FieldRaw(fieldNo);
  // Blank or all-asterisk bytes are null.
  if (bytes.empty() || IsStarredNumber(bytes)) return true;
  // Once a field is known to be left-aligned, a leading space means no value.
  if (alignments_[fieldNo] == naLeft) return bytes.front() == ' ';
  // Right-aligned text with a last byte that is not a space is a value: "   42" is not null.
  if (bytes.back() != ' ') return false;
  if (bytes.front() != ' ') {
    // Written left-aligned by another program: read (and write) it that way.
    alignments_[fieldNo] = naLeft;
    return false;
  }
  // Spaces at both ends, as in a field of only spaces, read as null.
  return true;
}

bool TDBFDBase::GetFieldNull(int fieldNo) {
  CheckFieldNo(fieldNo);
  char type = types_[fieldNo];
  std::string_view bytes = FieldRaw(fieldNo);
  switch (type) {
    case ft::kCharacter:
      return AllBytes(bytes, ' ');
    case ft::kDate:
      // A leading space or eight zeros means no date.
      return bytes.empty() || bytes.front() == ' ' || IsZeroDate(bytes);
    case ft::kLogical:
      return bytes.empty() || IsUnsetLogical(bytes.front());
    case ft::kFloat:
    case ft::kNumeric:
      return GetNumericFieldNull(fieldNo);
    default:
      break;
  }
  // A memo field with a blank block reference is null.
  if (GetFieldTypeIsMemo(type)) return Trim(bytes).empty();
  // Any letter not handled here or by the memo test is refused.
  throw Exception(fmt::sprintf("Unknown type %s", Letter(type)));
}

// ---------------------------------------------------------------------------
// Reading values

TVariant TDBFDBase::GetDateFieldValue(int fieldNo) {
  std::string_view text = TrimView(FieldRaw(fieldNo).substr(0, 8));
  // An empty or zero date is null for a nullable field and date 0 otherwise.
  if (text.empty() || IsZeroDate(text)) {
    return IsFieldTypeNullable(fieldNo) ? TVariant::Null() : TVariant::FromDate(0);
  }
  auto number = [text](std::size_t pos, std::size_t count) {
    int value = 0;
    // The lambda returns -1 for a part that runs past the text or holds a non-digit, which fails
    // the range tests below.
    if (pos + count > text.size()) return -1;
    for (std::size_t i = pos; i < pos + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int year = number(0, 4);
  int month = number(4, 2);
  int day = number(6, 2);
  // Only 1 to 31 is checked for the day here; a trimmed text that is not exactly eight characters,
  // such as " 2024031" trimmed to seven, is a data error.
  if (text.size() != 8 || year <= 0 || month < 1 || month > 12 || day < 1 || day > 31) {
    if (!ignoreDataErrors_) RaiseDataError(fieldNo);
    return TVariant::FromDate(0);
  }
  return TVariant::FromDate(EncodeDate(year, month, day));
}

double TDBFDBase::GetFieldAsFloat(int fieldNo, bool forceIgnoreErrors) {
  CheckFieldNo(fieldNo);
  return FloatOfFieldText(fieldNo, TrimView(FieldRaw(fieldNo)), forceIgnoreErrors);
}

double TDBFDBase::FloatOfFieldText(int fieldNo, std::string_view text, bool forceIgnoreErrors) {
  std::optional<double> value;
  auto sep = std::find_if(text.begin(), text.end(), [](char c) { return c == ',' || c == '.'; });
  // Only the first separator is looked at, and only a comma is turned into a dot: "1,5" is read as
  // 1.5.
  if (sep != text.end() && *sep == ',') {
    std::string copy(text);
    copy[static_cast<std::size_t>(sep - text.begin())] = '.';
    value = ParseFloat(copy);
  } else {
    value = ParseFloat(text);
  }
  if (value) return *value;
  // A text that cannot be parsed gives 0 when errors are ignored, either table-wide or for this
  // one call.
  if (!ignoreDataErrors_ && !forceIgnoreErrors) RaiseDataError(fieldNo);
  return 0;
}

std::int64_t TDBFDBase::GetMemoBlockRef(int fieldNo, std::uint32_t& length) {
  // The base format keeps no memo length in the record, so length is always 0 here.
  length = 0;
  std::string text = Trim(FieldRaw(fieldNo));
  // A blank reference returns 0, meaning no memo.
  if (text.empty()) return 0;
  std::int64_t block = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    block = block * 10 + (c - '0');
    // A non-digit, or a number above 32 bits such as 4294967296, gives -1. For example, "   12"
    // gives 12, and "12a" gives -1.
    if (block > 0xFFFFFFFFll) return -1;
  }
  return block;
}

bool TDBFDBase::ReadMemo(int fieldNo, std::uint32_t block, std::uint32_t length,
                         std::string& bytes) {
  // Block 0 means no value, and the memo file is not touched.
  if (block == 0) return false;
  // A missing memo file is an error only when a field actually points into it.
  if (!memo_) {
    throw Exception(
        fmt::sprintf("No memo file for the field \"%s\".\r\n%s", GetFieldName(fieldNo), fileName_));
  }
  memo_->Read(bytes, block, length);
  return true;
}

TVariant TDBFDBase::MemoValue(int fieldNo, const std::string& bytes) const {
  // Only memo text is in the table's code page; general, binary and blob
  // values are bytes that must arrive unchanged.
  if (types_[fieldNo] == ft::kMemo) return TVariant::FromString(DecodeText(bytes));
  return TVariant::FromBytes(bytes);
}

TVariant TDBFDBase::GetFieldValue(int fieldNo) {
  CheckFieldNo(fieldNo);
  char type = types_[fieldNo];
  std::string_view bytes = FieldRaw(fieldNo);
  switch (type) {
    case ft::kCharacter:
      // Trailing spaces are dropped, while leading ones are kept as part of the text.
      return TVariant::FromString(DecodeText(TrimRightSpaces(bytes)));
    case ft::kDate:
      return GetDateFieldValue(fieldNo);
    case ft::kFloat:
    case ft::kNumeric: {
      std::string_view text = TrimView(bytes);
      if (text.empty() || IsStarredNumber(bytes)) {
        return IsFieldTypeNullable(fieldNo) ? TVariant::Null() : TVariant::FromFloat(0);
      }
      // Whole numbers come back with every digit (N(20,0) holds 18-digit
      // keys); a double would keep only 15 to 17 of them.
      if (std::optional<std::int64_t> whole = WholeNumberOfText(text)) {
        // For example, "  123" comes back as the integer 123, while "12.50" falls through and is
        // read as the float 12.5.
        return TVariant::FromInt(*whole);
      }
      return TVariant::FromFloat(FloatOfFieldText(fieldNo, text, false));
    }
    case ft::kLogical: {
      char c = bytes.empty() ? ' ' : bytes.front();
      if (IsUnsetLogical(c)) {
        return IsFieldTypeNullable(fieldNo) ? TVariant::Null() : TVariant::FromBool(false);
      }
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return TVariant::FromBool(true);
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return TVariant::FromBool(false);
      // Any other character is a data error, or null when data errors are ignored.
      if (!ignoreDataErrors_) RaiseDataError(fieldNo);
      return TVariant::Null();
    }
    default:
      break;
  }
  if (GetFieldTypeIsMemo(type)) {
    std::uint32_t length = 0;
    std::int64_t block = GetMemoBlockRef(fieldNo, length);
    if (block < 0) {
      // A reference that cannot be read is treated like no reference when errors are ignored, and
      // the value then reads as null.
      if (!ignoreDataErrors_) RaiseDataError(fieldNo);
      block = 0;
    }
    std::string data;
    if (!ReadMemo(fieldNo, static_cast<std::uint32_t>(block), length, data))
      return TVariant::Null();
    return MemoValue(fieldNo, data);
  }
  throw Exception(fmt::sprintf("Unknown type %s", Letter(type)));
}

std::string TDBFDBase::GetFieldAsString(int fieldNo) {
  // A null field and an empty text both come back as "".
  if (GetFieldNull(fieldNo)) return "";
  return GetFieldValue(fieldNo).AsString();
}

// ---------------------------------------------------------------------------
// Writing values

void TDBFDBase::SetTextFieldValue(int fieldNo, const TVirtualValue& value) {
  std::uint8_t* out = FieldBytes(fieldNo);
  std::size_t length = static_cast<std::size_t>(lengths_[fieldNo]);
  // Padding is set first, so shorter values end in spaces and an absent value leaves all spaces,
  // which reads as null.
  std::memset(out, ' ', length);
  if (!VirtualContainsValue(value)) return;
  std::string encoded;
  std::string_view bytes;
  if (value.ValueType == vkBlob) {
    bytes = value.Value.RawBytes();
  } else if (value.Value.Type() == TVariantType::String && IsAscii(value.Value.RawBytes())) {
    // Blob values and ASCII strings are copied byte for byte and cut at the field length.
    bytes = value.Value.RawBytes();
  } else {
    std::string converted;
    std::string_view text = value.Value.RawBytes();
    if (value.Value.Type() != TVariantType::String) text = converted = value.Value.AsString();
    // Other values are encoded and cut by whole characters into the member buffer encodedText_,
    // which is reused between calls.
    FitFieldText(fieldNo, text, length, encodedText_);
    std::memcpy(out, encodedText_.data(), encodedText_.size());
    return;
  }
  if (bytes.size() > length)
    NoteValueChange(fieldNo, TValueChangeKind::TextCut, static_cast<int>(length));
  std::memcpy(out, bytes.data(), std::min(length, bytes.size()));
}

void TDBFDBase::SetDateFieldValue(int fieldNo, const TVirtualValue& value) {
  std::uint8_t* out = FieldBytes(fieldNo);
  std::size_t length = static_cast<std::size_t>(lengths_[fieldNo]);
  std::memset(out, ' ', length);
  if (!VirtualContainsValue(value)) return;
  std::string text;
  std::string_view source;
  if (value.Value.Type() == TVariantType::String) {
    source = value.Value.RawBytes();
  } else {
    text = value.Value.AsString();
    source = text;
  }
  // The first eight characters once every '-' is gone: "2024-03-05" and
  // "20240305" store the same.
  std::size_t stored = 0;
  for (char c : source) {
    if (stored == std::min<std::size_t>(8, length)) break;
    // Dashes are dropped and the first eight other characters are kept; "2024-3-5" leaves only six
    // characters and is refused.
    if (c != '-') out[stored++] = static_cast<std::uint8_t>(c);
  }
  // Anything but a real calendar date would be stored as it came and make
  // the whole table unreadable for other programs.
  if (stored != 8 || !IsCalendarDate(std::string_view(reinterpret_cast<char*>(out), 8))) {
    // The field is blanked before the error, so the record does not keep half a date.
    std::memset(out, ' ', length);
    RaiseDataError(fieldNo);
  }
}

// Numbers are stored the way every dBase program writes them: fixed-point
// text with exactly the declared decimals, right-aligned, never an exponent.
// A number too wide for the field, or a text that is no number, is refused
// rather than stored as some other number.
void TDBFDBase::SetNumericFieldValue(int fieldNo, const TVirtualValue& value) {
  std::uint8_t* out = FieldBytes(fieldNo);
  std::size_t length = static_cast<std::size_t>(lengths_[fieldNo]);
  std::memset(out, ' ', length);
  if (!VirtualContainsValue(value)) return;
  int decimals = std::max(GetFieldNumDecimal(fieldNo), 0);
  // Digits that need no rounding go straight in; the rest (and any that do
  // not fit, which fail there) take the general path.
  char plainBuffer[96];
  const std::string_view plain =
      PlainFixedPointOfVariant(value.Value, decimals, plainBuffer, sizeof plainBuffer);
  // The plain digits are used only when they fit; otherwise the general path formats the number or
  // fails.
  if (!plain.empty() && plain.size() <= length) {
    // Right alignment puts the text at the end: "12.50" in a 10-byte field starts at offset 5; a
    // left-aligned field starts at 0.
    std::size_t start = alignments_[fieldNo] == naLeft ? 0 : length - plain.size();
    std::memcpy(out + start, plain.data(), plain.size());
    return;
  }
  std::optional<TExactDecimal> number = ExactDecimalOfVariant(value.Value);
  std::optional<std::string> text;
  if (number) text = FormatFixedPoint(*number, decimals, length);
  // A number too wide for the field gets no text, and the write is refused as a data error.
  if (!text) RaiseDataError(fieldNo);
  // The digits are exact with trailing zeros gone, so any beyond the
  // field's decimals means the stored value differs from the given one.
  if (!number->Digits.empty() && number->Exponent < -decimals)
    NoteValueChange(fieldNo, TValueChangeKind::NumberRounded, decimals);
  std::size_t start = alignments_[fieldNo] == naLeft ? 0 : length - text->size();
  std::memcpy(out + start, text->data(), text->size());
}

void TDBFDBase::SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t /*length*/) {
  std::uint8_t* out = FieldBytes(fieldNo);
  std::size_t length = static_cast<std::size_t>(lengths_[fieldNo]);
  // Block 0 leaves the reference blank, which reads as no memo.
  std::memset(out, ' ', length);
  if (block == 0) return;
  std::string digits = std::to_string(block);
  if (digits.size() > length) {
    throw Exception(fmt::sprintf("Memo block %d does not fit into the field \"%s\".\r\n%s", block,
                                 GetFieldName(fieldNo), fileName_));
  }
  // Digits are right-aligned: block 37 in a 10-byte field becomes eight spaces followed by "37".
  std::memcpy(out + length - digits.size(), digits.data(), digits.size());
}

void TDBFDBase::SetMemoFieldValue(int fieldNo, TVirtualValue& value) {
  if (!VirtualContainsValue(value)) {
    // An absent value only blanks the reference and writes nothing to the memo file.
    SetMemoBlockRef(fieldNo, 0, 0);
    return;
  }
  if (!memo_) {
    throw Exception(
        fmt::sprintf("No memo file for the field \"%s\".\r\n%s", GetFieldName(fieldNo), fileName_));
  }
  // Memo text is stored in the table's code page; general, binary, picture
  // and blob values are bytes and are stored exactly as given, text too.
  bool text = types_[fieldNo] == ft::kMemo;
  std::string data;
  if (value.ValueType == vkBlob) {
    TVariantType type = value.Value.Type();
    // A blob value must be bytes or a string, and its bytes are taken unchanged.
    if (type != TVariantType::Bytes && type != TVariantType::String) {
      throw Exception(fmt::sprintf("Unknown v_type %d", static_cast<int>(type)));
    }
    data = value.Value.RawBytes();
  } else if (text) {
    data = EncodeFieldText(fieldNo, value.Value.AsString());
    // A dBase III memo ends at its first 0x1A, for every reader: the text is
    // stored as they will read it, and the cut is counted.
    std::size_t mark = data.find('\x1A');
    // The cut happens only for memo files whose values end at that mark.
    if (mark != std::string::npos && memo_->EndsValueAtMark()) {
      data.resize(mark);
      NoteValueChange(fieldNo, TValueChangeKind::MemoCutAtEndMark, 0);
    }
  } else if (value.IsText()) {
    // Text sent to a binary memo field is stored as its raw bytes, without code page conversion.
    data = value.Value.RawBytes();
  } else {
    // A number or a date is no binary value.
    RaiseDataError(fieldNo);
  }
  std::uint32_t oldLength = 0;
  std::int64_t oldBlock = GetMemoBlockRef(fieldNo, oldLength);
  if (oldBlock > 0) {
    std::string old;
    try {
      memo_->Read(old, static_cast<std::uint32_t>(oldBlock), oldLength);
    } catch (const Exception&) {
      old.clear();  // an unreadable old value is simply replaced
    }
    // An unchanged value keeps its old block, so no new copy is written to the memo file.
    if (old == data) return;
  }
  // The memo file returns the block of the newly written value, and the record reference is
  // pointed at it.
  std::uint32_t block =
      memo_->Write(TVirtualValue::Blob(data), text ? TMemoKind::Text : TMemoKind::Binary);
  SetMemoBlockRef(fieldNo, block, static_cast<std::uint32_t>(data.size()));
}

void TDBFDBase::SetFieldValue(int fieldNo, TVirtualValue& value, bool /*generateAutoInc*/) {
  CheckFieldNo(fieldNo);
  char type = types_[fieldNo];
  switch (type) {
    case ft::kCharacter:
      SetTextFieldValue(fieldNo, value);
      return;
    case ft::kDate:
      SetDateFieldValue(fieldNo, value);
      return;
    case ft::kFloat:
    case ft::kNumeric:
      SetNumericFieldValue(fieldNo, value);
      return;
    case ft::kLogical:
      *FieldBytes(fieldNo) = !VirtualContainsValue(value) ? ' ' : value.Value.AsBool() ? 'T' : 'F';
      return;
    default:
      break;
  }
  if (GetFieldTypeIsMemo(type)) {
    SetMemoFieldValue(fieldNo, value);
    return;
  }
  // Letters that no branch handles are refused; the base ignores generateAutoInc.
  throw Exception(fmt::sprintf("Unknown type %s", Letter(type)));
}

}  // namespace tabulith::dbf
