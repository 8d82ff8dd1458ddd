#include "USqlCreator.h"

#include <fmt/printf.h>

#include <algorithm>

#include "UDBFDateFormatParser.h"
#include "UDBHelper.h"
#include "UDBObjectFactory.h"
#include "UDecimalText.h"
#include "UEncoding.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"
#include "UTableCreator.h"
#include "UValueUtil.h"

namespace tabulith {

namespace {

// Literal numbers SQLite reads exactly (as a double) have at most this many
// significant digits.
constexpr int kExactLiteralDigits = 15;
// A number whose plain form would be longer is left as written.
constexpr std::size_t kMaxPlainNumberLength = 64;

// The value with its line breaks as blanks, without blanks or control
// characters at either end (the line breaks at the ends go with them): a view
// of the value itself unless a line break inside it is replaced in `scratch`.
std::string_view CleanedValue(std::string_view text, std::string& scratch) {
  std::string_view trimmed = TrimView(text);
  // A plain loop: find_first_of tries each of its characters at every byte.
  if (std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return c == '\r' || c == '\n'; }))
    return trimmed;
  scratch.assign(trimmed);
  std::replace_if(
      scratch.begin(), scratch.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return scratch;
}

bool IsNumberNullMarker(std::string_view trimmed) {
  if (trimmed.empty() || trimmed == "-" || trimmed == "--") return true;
  if (trimmed.size() > 4) return false;  // longer than every marker, as most numbers are
  return SameText(trimmed, "n/a") || SameText(trimmed, "na") || SameText(trimmed, "nan") ||
         SameText(trimmed, "null");
}

// Parameter names the connection layer and SQLite both read as one name.
std::string AsciiParamName(const std::string& name) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    out += u < 0x80 && (std::isalnum(u) || c == '_') ? c : '_';
  }
  return out;
}

// The parts of a decimal number in plain form: "-123.45", no exponent, no
// needless zeros. Views of the text read, or of a TPlainDecimal.
struct TDecimalParts {
  bool Negative = false;
  std::string_view Whole;     // at least "0"
  std::string_view Fraction;  // without trailing zeros
  std::string Text() const {
    std::string t;
    PutText(t);
    return t;
  }
  void PutText(std::string& out) const {
    out.assign(Negative ? "-" : "");
    out += Whole;
    if (!Fraction.empty()) {
      out += '.';
      out += Fraction;
    }
  }
};

// A decimal number in plain form that owns its digits.
struct TPlainDecimal {
  bool Negative = false;
  std::string Whole;     // at least "0"
  std::string Fraction;  // without trailing zeros
  TDecimalParts Parts() const { return {Negative, Whole, Fraction}; }
};

bool DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (!IsAsciiDigit(text[i])) return false;
  return true;
}

}  // namespace

// "2024-03-05", "2024-03-05 10:20:30", "2024-03-05T10:20:30.123456": when a
// value is written exactly in its field's ISO format, its DBF text is the date
// and the time with at most three fraction digits (none when they are all
// zero), which is what the date parser would make of it, without its
// pattern matching.
bool PutIsoDateText(std::string_view value, std::string_view format, std::string& out) {
  if (!format.starts_with("yyyy-mm-dd") || value.size() < 10 || !DigitsAt(value, 0, 4) ||
      value[4] != '-' || !DigitsAt(value, 5, 2) || value[7] != '-' || !DigitsAt(value, 8, 2))
    return false;
  // What the format asks for after the date; each part the value has must
  // be the format's next part. The parts kept are views of the value until
  // all of it has been checked.
  std::string_view rest = format.substr(10);
  std::string_view time;
  std::string_view fraction;
  std::size_t at = 10;
  if (at < value.size()) {
    char separator = value[at];
    if ((separator != ' ' && separator != 'T') || !DigitsAt(value, at + 1, 2) ||
        value.size() < at + 9 || value[at + 3] != ':' || !DigitsAt(value, at + 4, 2) ||
        value[at + 6] != ':' || !DigitsAt(value, at + 7, 2))
      return false;
    std::string_view timeShape = separator == 'T' ? "Thh24:mi:ss" : " hh24:mi:ss";
    if (!rest.starts_with(timeShape)) return false;
    rest.remove_prefix(timeShape.size());
    time = value.substr(at + 1, 8);
    at += 9;
    if (at < value.size()) {
      std::size_t digits = 0;
      while (at + 1 + digits < value.size() && IsAsciiDigit(value[at + 1 + digits])) ++digits;
      if (value[at] != '.' || digits == 0 || digits > 9 || at + 1 + digits != value.size())
        return false;
      // The format's fraction: a point and one "f" per digit.
      if (rest.size() != digits + 1 || rest[0] != '.' ||
          rest.find_first_not_of('f', 1) != std::string_view::npos)
        return false;
      rest = {};
      std::string_view kept = value.substr(at + 1, std::min<std::size_t>(digits, 3));
      if (kept.find_first_not_of('0') != std::string_view::npos) fraction = kept;
      at = value.size();
    }
  }
  if (at != value.size() || !rest.empty()) return false;
  out.assign(value.substr(0, 10));
  if (!time.empty()) {
    out += ' ';
    out += time;
  }
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return true;
}

std::optional<std::string> IsoDateText(std::string_view value, std::string_view format) {
  std::string text;
  if (!PutIsoDateText(value, format, text)) return std::nullopt;
  return text;
}

namespace {

// "[-]digits[.digits]", the way JSON writes most numbers: read without any
// dress detection or general number parsing, and without a copy of the
// digits.
std::optional<TDecimalParts> ReadSimpleDecimalParts(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  std::size_t digits = i;
  while (digits < text.size() && IsAsciiDigit(text[digits])) ++digits;
  if (digits == i) return std::nullopt;
  std::size_t end = digits;
  if (end < text.size() && text[end] == '.') {
    ++end;
    std::size_t fraction = end;
    while (end < text.size() && IsAsciiDigit(text[end])) ++end;
    if (end == fraction) return std::nullopt;
  }
  if (end != text.size()) return std::nullopt;
  TDecimalParts d;
  d.Negative = i == 1;
  std::string_view whole = text.substr(i, digits - i);
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  d.Whole = whole.empty() ? std::string_view("0") : whole;
  if (digits < text.size()) {
    std::string_view fraction = text.substr(digits + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    d.Fraction = fraction;
  }
  if (d.Whole == "0" && d.Fraction.empty()) d.Negative = false;
  return d;
}

std::optional<TPlainDecimal> ReadSimpleDecimal(std::string_view text) {
  std::optional<TDecimalParts> parts = ReadSimpleDecimalParts(text);
  if (!parts) return std::nullopt;
  return TPlainDecimal{parts->Negative, std::string(parts->Whole), std::string(parts->Fraction)};
}

// Reads "[+-]digits[.digits][e[+-]digits]" (at least one digit).
std::optional<TPlainDecimal> ReadPlainDecimal(const std::string& text) {
  if (std::optional<TPlainDecimal> simple = ReadSimpleDecimal(text)) return simple;
  if (!TryReadDecimal(text, ".")) return std::nullopt;
  std::string t = Trim(text);
  TPlainDecimal d;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') d.Negative = t[i++] == '-';
  std::string digits;
  int pointAt = -1;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.')
      pointAt = static_cast<int>(digits.size());
    else
      digits += t[i];
  }
  long long exponent = 0;
  if (i < t.size()) exponent = StrToInt64Def(t.substr(i + 1 + (t[i + 1] == '+' ? 1 : 0)), 0);
  long long point = (pointAt < 0 ? static_cast<long long>(digits.size()) : pointAt) + exponent;
  if (point > static_cast<long long>(kMaxPlainNumberLength) ||
      point < -static_cast<long long>(kMaxPlainNumberLength))
    return std::nullopt;
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long long>(digits.size()))
    digits.resize(static_cast<std::size_t>(point), '0');
  d.Whole = digits.substr(0, static_cast<std::size_t>(point));
  d.Fraction = digits.substr(static_cast<std::size_t>(point));
  d.Whole.erase(0, std::min(d.Whole.find_first_not_of('0'), d.Whole.size()));
  if (d.Whole.empty()) d.Whole = "0";
  while (!d.Fraction.empty() && d.Fraction.back() == '0') d.Fraction.pop_back();
  if (d.Whole == "0" && d.Fraction.empty()) d.Negative = false;
  return d;
}

int SignificantDigits(const TPlainDecimal& d) {
  std::string all = (d.Whole == "0" ? std::string() : d.Whole) + d.Fraction;
  std::size_t first = all.find_first_not_of('0');
  return first == std::string::npos ? 1 : static_cast<int>(all.size() - first);
}

// "varchar(254)" gives 254 and -1; "numeric(10,2)" gives 10 and 2.
void ReadTypeSize(const std::string& type, int& size, int& scale) {
  size = 0;
  scale = -1;
  std::size_t open = type.find('(');
  if (open == std::string::npos) return;
  std::string inside = SubstringBefore(type.substr(open + 1), ")");
  std::vector<std::string> parts = SplitString(inside, ",");
  size = static_cast<int>(StrToInt64Def(Trim(parts[0]), 0));
  if (parts.size() > 1) scale = static_cast<int>(StrToInt64Def(Trim(parts[1]), -1));
}

bool IsWholeNumberType(TFieldType type) {
  switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftLongWord:
      return true;
    default:
      return false;
  }
}

bool IsAnyNumberType(TFieldType type) {
  return IsNumberFieldType(type) || IsWholeNumberType(type) || type == TFieldType::ftFMTBcd ||
         type == TFieldType::ftExtended || type == TFieldType::ftSingle;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameText(n, name); });
}

}  // namespace

// ---- TSqlTemplate

void TSqlTemplate::AddSlot(int field) {
  slots_.push_back(field);
  texts_.emplace_back();
}

std::string TSqlTemplate::Render(const std::vector<std::string>& values) const {
  std::string text = texts_[0];
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    text += values.at(static_cast<std::size_t>(slots_[i]));
    text += texts_[i + 1];
  }
  return text;
}

// ---- TSqlCreator

void TSqlValue::SetNull() {
  constexpr std::size_t kKeptCapacity = 64 * 1024;
  Kind = TSqlValueKind::Null;
  Integer = 0;
  Boolean = false;
  if (Text.capacity() > kKeptCapacity)
    std::string().swap(Text);
  else
    Text.clear();
}

TSqlCreator::TSqlCreator() : numberParser_(std::make_unique<TNumberFormatParser>()) {}
TSqlCreator::~TSqlCreator() = default;

TTableStruct& TSqlCreator::S() const {
  if (!struct_) throw Exception("TSqlCreator: no table structure");
  return *struct_;
}

void TSqlCreator::SetTableStruct(TTableStruct* tableStruct) {
  struct_ = tableStruct;
  std::string dbType =
      tableStruct && !tableStruct->DBType().empty() ? tableStruct->DBType() : "DBF";
  helper_ = TConnectionDBObjectFactory::CreateDBHelper(dbType);
}

void TSqlCreator::LearnFromSample(const TSampleRows& rows) {
  if (S().FieldTypeMap.empty())
    S().ReadSourceSampleForToFile(rows);
  else
    S().ReadSourceSample(rows);
}

void TSqlCreator::InitNumericFields(
    const std::map<std::string, TFieldType, TCaseInsensitiveLess>& typeMap) {
  sampleNumericFields_.clear();
  for (const auto& [name, type] : typeMap)
    if (IsAnyNumberType(type)) sampleNumericFields_.push_back(name);
}

void TSqlCreator::Prepare() {
  BuildParamNames();
  ClassifyFields();
  // DBF date-time fields hold milliseconds; the values keep them.
  auto* dbfParser = dynamic_cast<TDBFDateFormatParser*>(&S().DateFormatParser());
  if (dbfParser) dbfParser->SetKeepMilliseconds(true);
  keepsMilliseconds_ = dbfParser != nullptr;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::string format = S().FieldFormats.Value(S().FieldNames[i]);
    if (!format.empty() && !SameText(format, kAutoDetect))
      fields_[i].DateFormat = S().DateFormatParser().InternalFormatOf(format);
  }
}

void TSqlCreator::BuildParamNames() {
  paramNames_.clear();
  placeholders_.clear();
  for (const std::string& field : S().FieldNames) {
    std::string name = AsciiParamName(MakeParamName(field));
    while (Listed(paramNames_, name)) name = MakeUniqueName(name, 30, 4);
    paramNames_.push_back(name);
    placeholders_.push_back(helper_->GetParamText(name, S().DBType()));
  }
}

TSqlCreator::TKind TSqlCreator::KindOfType(TFieldType type) const {
  if (type == TFieldType::ftDate) return TKind::DateOnly;
  if (IsDateTimeFieldType(type)) return TKind::Date;
  if (type == TFieldType::ftBoolean) return TKind::Boolean;
  if (IsWholeNumberType(type)) return TKind::WholeNumber;
  if (IsAnyNumberType(type)) return TKind::Number;
  if (IsLobFieldType(type)) return TKind::Lob;
  return TKind::Text;
}

void TSqlCreator::ClassifyFields() {
  TTableStruct& s = S();
  dateFields_.clear();
  numberFields_.clear();
  lobFields_.clear();
  fields_.assign(s.FieldNames.size(), TFieldState());
  const std::vector<std::string>& numeric =
      sampleNumericFields_.empty() ? s.NumericFields : sampleNumericFields_;
  for (std::size_t i = 0; i < s.FieldNames.size(); ++i) {
    const std::string& name = s.FieldNames[i];
    TFieldState& field = fields_[i];
    if (s.FieldTypeMap.empty()) {
      // A script file without table types: the sample decides.
      field.Kind = s.FieldFormats.IndexOfName(name) >= 0 ? TKind::Date
                   : Listed(numeric, name)               ? TKind::Number
                                                         : TKind::Text;
    } else {
      field.Kind = KindOfType(s.FieldType(name));
    }
    if (field.Kind == TKind::Date || field.Kind == TKind::DateOnly) dateFields_.push_back(name);
    if (field.Kind == TKind::Number || field.Kind == TKind::WholeNumber)
      numberFields_.push_back(name);
    if (field.Kind == TKind::Lob) lobFields_.push_back(name);
    std::string dbType = LowerCase(s.FieldDBTypes.Value(name));
    int size = 0, scale = -1;
    ReadTypeSize(dbType, size, scale);
    if (field.Kind == TKind::Text) field.Width = size;
    if (field.Kind == TKind::Number) {
      bool decimalType = StartsText("numeric", dbType) || StartsText("decimal", dbType) ||
                         StartsText("bigint", dbType);
      field.Scale = scale >= 0 ? scale : decimalType ? 0 : -1;
    }
  }
}

bool TSqlCreator::IsDateField(const std::string& name) const {
  return Listed(dateFields_, name);
}
bool TSqlCreator::IsNumberField(const std::string& name) const {
  return Listed(numberFields_, name);
}
bool TSqlCreator::IsLobField(const std::string& name) const {
  return Listed(lobFields_, name);
}

TFieldType TSqlCreator::GetFieldType(int index) const {
  return S().FieldType(S().FieldNames.at(static_cast<std::size_t>(index)));
}

bool TSqlCreator::IsNullIfValue(const std::string& fieldName, const std::string& value) const {
  int at = S().FieldNullIfs.IndexOfName(fieldName);
  return at >= 0 && SameText(S().FieldNullIfs.ValueFromIndex(at), value);
}

bool TSqlCreator::IsNullDate(std::string_view text) {
  std::string_view t = TrimView(text);
  static constexpr std::string_view kNullDates[] = {"",
                                                    "-",
                                                    "--",
                                                    "null",
                                                    "n/a",
                                                    "1899-12-31",
                                                    "1899-12-31 00:00:00",
                                                    "1900-01-01",
                                                    "1900-01-01 00:00:00",
                                                    "0000-00-00 00:00:00.0",
                                                    "00-00-0000",
                                                    "0/0/0 0:0:0.0"};
  // Most dates are as long as no marker, or one or two: only those compare.
  for (std::string_view nullDate : kNullDates)
    if (nullDate.size() == t.size() && SameText(t, nullDate)) return true;
  return false;
}

std::string TSqlCreator::ParseNumber(int index, const std::string& text, std::string_view mode) {
  TFieldState& field = fields_.at(static_cast<std::size_t>(index));
  if (field.NumberFormat == TNumberFormat::nfUndefined) {
    TNumberFormat format = numberParser_->DetectNumberFormat(text);
    // "1E5" is a number in exponent form, not hexadecimal digits; and in
    // "1,234.50" the comma separates thousands: a decimal comma is never
    // followed by a decimal point.
    if (format == TNumberFormat::nfHex && TryReadDecimal(text, "."))
      format = TNumberFormat::nfNormal;
    std::size_t comma = text.find(',');
    if (format == TNumberFormat::nfNethedland && comma != std::string::npos &&
        text.find('.', comma) != std::string::npos)
      format = TNumberFormat::nfNormal;
    field.NumberFormat = format;
    TLog::GetLogger().Debug("In TSqlCreator.ParseNumber, " +
                            S().FieldNames[static_cast<std::size_t>(index)] + " => " +
                            NumberFormatName(format));
  }
  return numberParser_->ConvertNumber(text, field.NumberFormat, mode);
}

TDateTime TSqlCreator::ParseDate(int index, const std::string& text) {
  const std::string& name = S().FieldNames.at(static_cast<std::size_t>(index));
  TDateFormatParser& parser = S().DateFormatParser();
  std::string format = S().FieldFormats.Value(name);
  if (format.empty()) {
    format = parser.DetectFormat(text);
    S().FieldFormats.SetValue(name, format);
  }
  return parser.ParseDateTime(text, parser.InternalFormatOf(format));
}

std::string TSqlCreator::FormatDate(const std::string& fieldName, const std::string& text) {
  std::string format = S().FieldFormats.Value(fieldName);
  if (format.empty() || SameText(format, kAutoDetect)) format = kDetectPerRecord;
  std::string internal = S().DateFormatParser().InternalFormatOf(format);
  if (keepsMilliseconds_) {
    if (std::optional<std::string> iso = IsoDateText(text, internal)) return *iso;
  }
  return S().DateFormatParser().NormalizeDateValue(text, format);
}

std::string TSqlCreator::FormatFieldDate(int index, const std::string& text) {
  TFieldState& field = fields_[static_cast<std::size_t>(index)];
  TDateFormatParser& parser = S().DateFormatParser();
  if (field.DateFormat.empty()) {
    // No format chosen: the first value whose format is known decides for
    // the field, as a sample would.
    std::string detected = parser.DetectFormat(text);
    if (SameText(detected, kCannotDetect)) return parser.NormalizeDateValue(text, kDetectPerRecord);
    field.DateFormat = detected;
    S().FieldFormats.SetValue(S().FieldNames[static_cast<std::size_t>(index)], detected);
  }
  if (keepsMilliseconds_) {
    if (std::optional<std::string> iso = IsoDateText(text, field.DateFormat)) return *iso;
  }
  return parser.NormalizeDateValue(text, field.DateFormat);
}

TSqlValue TSqlCreator::ConvertValue(int index, const std::string& text) {
  TSqlValue value;
  ConvertValue(index, text, value);
  return value;
}

void TSqlCreator::ConvertValue(int index, const std::string& text, TSqlValue& out) {
  const TTableStruct& s = S();
  // Most tables have no NULLIF texts: the field's name is not looked up then.
  if (!s.FieldNullIfs.IsEmpty() &&
      IsNullIfValue(s.FieldNames.at(static_cast<std::size_t>(index)), text))
    return out.SetNull();
  switch (fields_.at(static_cast<std::size_t>(index)).Kind) {
    case TKind::Date:
    case TKind::DateOnly:
      return ConvertDate(index, text, out);
    case TKind::Boolean:
      return ConvertBoolean(text, out);
    case TKind::WholeNumber:
    case TKind::Number:
      return ConvertNumber(index, text, out);
    case TKind::Lob:
    case TKind::Text:
      return ConvertText(index, text, out);
  }
  out.SetNull();
}

void TSqlCreator::ConvertNumber(int index, const std::string& text, TSqlValue& out) {
  TFieldState& field = fields_[static_cast<std::size_t>(index)];
  std::string_view v = CleanedValue(text, cleaned_);
  if (IsNumberNullMarker(v)) return out.SetNull();
  // "(1,234.50)" is the number inside the parentheses, sign unchanged.
  if (std::size_t open = v.find('('); open != std::string_view::npos) {
    std::string inner = Trim(SubstringBefore(std::string(v.substr(open + 1)), ")"));
    cleaned_ = std::move(inner);
    v = cleaned_;
  }
  // Plain decimals read as themselves in the dress every such first value
  // gets ("nfNormal"), so they skip the dress conversion.
  std::optional<TDecimalParts> number;
  std::optional<TPlainDecimal> parsed;  // the digits of a number in any other dress
  if (field.NumberFormat == TNumberFormat::nfNormal) number = ReadSimpleDecimalParts(v);
  if (!number) {
    parsed = ReadPlainDecimal(ParseNumber(index, std::string(v), kNumberModeSql));
    if (!parsed) throw EConvertError(fmt::sprintf("'%s' is not a valid number", text));
    number = parsed->Parts();
  }
  if (field.Kind == TKind::WholeNumber && !number->Fraction.empty())
    throw EConvertError(fmt::sprintf("'%s' is not a whole number", text));
  if (!storeReportsChanges_ && field.Scale >= 0 &&
      static_cast<int>(number->Fraction.size()) > field.Scale)
    ++field.NumbersRounded;
  std::optional<long long> whole;
  if (number->Fraction.empty() && number->Whole.size() <= 18) {
    long long magnitude = 0;
    for (char digit : number->Whole) magnitude = magnitude * 10 + (digit - '0');
    whole = number->Negative ? -magnitude : magnitude;
  } else if (number->Fraction.empty()) {
    whole = TryReadWholeNumber(number->Text());
  }
  if (whole) {
    out.SetNull();
    out.Kind = TSqlValueKind::Integer;
    out.Integer = *whole;
  } else {
    number->PutText(out.Text);
    out.Kind = TSqlValueKind::Decimal;
    out.Integer = 0;
    out.Boolean = false;
  }
}

void TSqlCreator::ConvertBoolean(const std::string& text, TSqlValue& out) const {
  // Words in any letter case, compared where they stand.
  std::string_view v = TrimView(text);
  auto is = [&](std::string_view word) { return v.size() == word.size() && SameText(v, word); };
  if (v.empty() || is("null") || is("(null)") || v == "-" || v == "--" || is("n/a"))
    return out.SetNull();
  bool truth = false;
  static constexpr std::string_view kTrue[] = {"true", "t", "y", "yes", "\xE6\x98\xAF"};   // 是
  static constexpr std::string_view kFalse[] = {"false", "f", "n", "no", "\xE5\x90\xA6"};  // 否
  if (std::any_of(std::begin(kTrue), std::end(kTrue), is)) {
    truth = true;
  } else if (std::any_of(std::begin(kFalse), std::end(kFalse), is)) {
    truth = false;
  } else if (std::optional<TPlainDecimal> number = ReadPlainDecimal(LowerCase(v))) {
    truth = !(number->Whole == "0" && number->Fraction.empty());
  } else {
    throw EConvertError(fmt::sprintf("'%s' is not a valid boolean value", text));
  }
  out.SetNull();
  out.Kind = TSqlValueKind::Boolean;
  out.Boolean = truth;
}

void TSqlCreator::ConvertDate(int index, const std::string& text, TSqlValue& out) {
  TFieldState& field = fields_[static_cast<std::size_t>(index)];
  std::string_view v = CleanedValue(text, cleaned_);
  if (IsNullDate(v)) {
    // 1899-12-31 and 1900-01-01 stand for "no date" in the systems such
    // data comes from; a real date of that day is then lost, so it is counted.
    if (v.find_first_of("123456789") != std::string_view::npos) ++field.ZeroDatesNulled;
    return out.SetNull();
  }
  // A value written exactly in the field's ISO format is its own date text
  // (nothing to trim); any other goes through the date parser.
  bool iso = keepsMilliseconds_ && !field.DateFormat.empty() &&
             PutIsoDateText(v, field.DateFormat, out.Text);
  if (!iso) {
    std::string date = Trim(FormatFieldDate(index, std::string(v)));
    if (date.empty()) return out.SetNull();
    out.Text = std::move(date);
  }
  if (field.Kind == TKind::DateOnly) {
    std::size_t blank = out.Text.find(' ');
    if (blank != std::string::npos) {
      std::string_view time = std::string_view(out.Text).substr(blank + 1);
      if (time.find_first_of("123456789") != std::string_view::npos) ++field.TimesDropped;
      out.Text.resize(blank);
    }
  }
  out.Kind = TSqlValueKind::Date;
  out.Integer = 0;
  out.Boolean = false;
}

void TSqlCreator::ConvertText(int index, const std::string& text, TSqlValue& out) {
  if (IsNullText(text)) return out.SetNull();
  TFieldState& field = fields_[static_cast<std::size_t>(index)];
  if (!storeReportsChanges_ && field.Width > 0 &&
      Utf8Length(text) > static_cast<std::size_t>(field.Width))
    ++field.TextsCut;
  out.Kind = TSqlValueKind::Text;
  out.Integer = 0;
  out.Boolean = false;
  out.Text.assign(text);
}

std::string TSqlCreator::Literal(const TSqlValue& value) const {
  switch (value.Kind) {
    case TSqlValueKind::Null:
      return "null";
    case TSqlValueKind::Integer:
      return std::to_string(value.Integer);
    case TSqlValueKind::Boolean:
      return value.Boolean ? "1" : "0";
    case TSqlValueKind::Decimal: {
      std::optional<TPlainDecimal> number = ReadPlainDecimal(value.Text);
      if (number && SignificantDigits(*number) <= kExactLiteralDigits) return value.Text;
      return "'" + value.Text + "'";
    }
    case TSqlValueKind::Date:
    case TSqlValueKind::Text:
      return "'" + helper_->EscapeText(value.Text) + "'";
  }
  return "null";
}

TDataValue TSqlCreator::BindValue(const TSqlValue& value) {
  TDataValue out;
  BindValue(value, out);
  return out;
}

void TSqlCreator::BindValue(const TSqlValue& value, TDataValue& out) {
  switch (value.Kind) {
    case TSqlValueKind::Null:
      return out.SetNull();
    case TSqlValueKind::Integer:
      return out.SetInt(value.Integer);
    case TSqlValueKind::Boolean:
      return out.SetBool(value.Boolean);
    case TSqlValueKind::Decimal:
    case TSqlValueKind::Date:
    case TSqlValueKind::Text:
      return out.SetString(value.Text);
  }
  out.SetNull();
}

std::string TSqlCreator::GetQualifiedTable() const {
  return helper_->GetQualifiedName(S().Schema, S().TableName);
}

TSqlTemplate TSqlCreator::InsertTemplate() const {
  TSqlTemplate t;
  t.AddText("insert into " + GetQualifiedTable() + " (" + helper_->JoinQuotedNames(S().FieldNames) +
            ") \r\n  values (");
  for (std::size_t i = 0; i < S().FieldNames.size(); ++i) {
    if (i > 0) t.AddText(",");
    t.AddSlot(static_cast<int>(i));
  }
  t.AddText(") ");
  return t;
}

int TSqlCreator::UpdateKeyIndex() const {
  int key = -1;
  for (std::size_t i = 0; i < S().FieldNames.size(); ++i)
    if (SameText(S().FieldNames[i], S().UpdateKey)) key = static_cast<int>(i);
  return key;
}

TSqlTemplate TSqlCreator::UpdateTemplate() const {
  TSqlTemplate t;
  t.AddText("update " + GetQualifiedTable() + " set ");
  int key = UpdateKeyIndex();
  bool first = true;
  for (std::size_t i = 0; i < S().FieldNames.size(); ++i) {
    if (static_cast<int>(i) == key) continue;
    if (!first) t.AddText(",");
    first = false;
    t.AddText(helper_->QuoteName(S().FieldNames[i]) + "=");
    t.AddSlot(static_cast<int>(i));
  }
  t.AddText("\r\n");
  if (key >= 0) {
    t.AddText("where " + helper_->QuoteName(S().FieldNames[static_cast<std::size_t>(key)]) + "=");
    t.AddSlot(key);
    t.AddText(" ");
  }
  return t;
}

std::string TSqlCreator::BuildInsertSql() const {
  return InsertTemplate().Render(placeholders_);
}

std::string TSqlCreator::BuildBatchInsertSql() {
  Prepare();
  return BuildInsertSql();
}

std::string TSqlCreator::BuildUpdateSql() const {
  return UpdateTemplate().Render(placeholders_);
}

std::string TSqlCreator::BuildDml() {
  Prepare();
  std::string loadType = LowerCase(S().LoadType);
  if (loadType == "update") return BuildUpdateSql();
  if (loadType == "upsert")
    return helper_->GetUpsertSql(S().Schema, S().TableName, placeholders_, S().FieldNames,
                                 S().UpdateKey);
  return BuildInsertSql();
}

std::string TSqlCreator::GetTruncateSql() const {
  return "truncate table " + GetQualifiedTable();
}
std::string TSqlCreator::GetDeleteSql() const {
  return "delete from " + GetQualifiedTable();
}

std::vector<std::string> TSqlCreator::TakeNotes() {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    TFieldState& field = fields_[i];
    const std::string& name = S().FieldNames[i];
    if (field.TimesDropped > 0)
      notes.push_back(fmt::sprintf(
          "Field \"%s\": %d date-time values lost their time of day (the field holds dates only).",
          name, field.TimesDropped));
    if (field.ZeroDatesNulled > 0)
      notes.push_back(fmt::sprintf(
          "Field \"%s\": %d dates 1899-12-31 or 1900-01-01 were stored as NULL (they stand for no "
          "date).",
          name, field.ZeroDatesNulled));
    if (field.TextsCut > 0)
      notes.push_back(fmt::sprintf("Field \"%s\": %d texts longer than %d characters were cut.",
                                   name, field.TextsCut, field.Width));
    if (field.NumbersRounded > 0)
      notes.push_back(fmt::sprintf("Field \"%s\": %d numbers were rounded to %d decimals.", name,
                                   field.NumbersRounded, field.Scale));
    field.TimesDropped = field.ZeroDatesNulled = field.TextsCut = field.NumbersRounded = 0;
  }
  return notes;
}

}  // namespace tabulith
