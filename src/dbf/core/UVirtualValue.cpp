/*
 * Implements the tagged value TVariant and its SQL-facing wrapper TVirtualValue. A TVariant keeps
 * one type tag and three slots: int_ for booleans, integers and scaled currency, float_ for floats
 * and dates, and text_ for strings and bytes. The factories and setters leave the slots a type
 * does not use zeroed or empty, and operator== depends on that. The As* conversions switch on the
 * tag and send text through TextToFloat and FloatToInt64, which throw EConvertError on text that
 * is no number or on a value outside the 64-bit range. TVirtualValue only pairs a variant with a
 * kind chosen from its type.
 */
#include "UVirtualValue.h"

#include <cmath>
#include <limits>

#include <fmt/printf.h>

#include "UDBFConvert.h"
#include "UException.h"
#include "ULocaleInfo.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// The text is first read with "." and only then with the locale's separator, so "1.5" reads the
// same everywhere, and "1,5" reads as 1.5 only when the locale's separator is ",". A separator
// longer than one character is never tried.
double TextToFloat(const std::string& text) {
  std::optional<double> value = ParseFloat(text);
  const std::string sep = LocaleDecimalSeparator();
  if (!value && sep.size() == 1) value = ParseFloat(text, sep[0]);
  if (!value) throw EConvertError(fmt::sprintf("'%s' is not a valid floating point value", text));
  return *value;
}

// Rounds to the nearest integer under the current rounding mode (2.5 gives 2 under the default
// ties-to-even mode).
std::int64_t FloatToInt64(double value) {
  double rounded = std::nearbyint(value);
  // The bounds are -2^63 and 2^63 written as doubles, and the upper one is exclusive because 2^63
  // does not fit an int64. The test is written negated so that NaN, which fails every comparison,
  // also throws.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
    throw EConvertError(
        fmt::sprintf("Value %s is out of the integer range", FormatFloatShortest(value)));
  }
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

TVariant TVariant::Empty() {
  TVariant v;
  v.type_ = TVariantType::Empty;
  return v;
}
TVariant TVariant::FromBool(bool value) {
  TVariant v;
  v.type_ = TVariantType::Boolean;
  v.int_ = value ? 1 : 0;
  return v;
}
TVariant TVariant::FromInt(std::int64_t value) {
  TVariant v;
  v.type_ = TVariantType::Integer;
  v.int_ = value;
  return v;
}
TVariant TVariant::FromFloat(double value) {
  TVariant v;
  v.type_ = TVariantType::Float;
  v.float_ = value;
  return v;
}
TVariant TVariant::FromCurrencyScaled(std::int64_t scaled) {
  TVariant v;
  v.type_ = TVariantType::Currency;
  v.int_ = scaled;
  return v;
}
TVariant TVariant::FromDate(TDateTime value) {
  TVariant v;
  v.type_ = TVariantType::Date;
  v.float_ = value;
  return v;
}
TVariant TVariant::FromString(std::string text) {
  TVariant v;
  v.type_ = TVariantType::String;
  v.text_ = std::move(text);
  return v;
}
TVariant TVariant::FromBytes(std::string bytes) {
  TVariant v;
  v.type_ = TVariantType::Bytes;
  v.text_ = std::move(bytes);
  return v;
}

// Null and Empty read as false. Numbers read as true when they are nonzero.
bool TVariant::AsBool() const {
  switch (type_) {
    case TVariantType::Null:
    case TVariantType::Empty:
      return false;
    case TVariantType::Boolean:
    case TVariantType::Integer:
    case TVariantType::Currency:
      return int_ != 0;
    case TVariantType::Float:
    case TVariantType::Date:
      return float_ != 0;
    case TVariantType::String:
    case TVariantType::Bytes: {
      // Words are matched after trimming and without regard to case. Any other text must parse as
      // a number, so "abc" throws EConvertError and "0.0" gives false.
      std::string t = Trim(text_);
      if (SameText(t, "true") || SameText(t, "t") || SameText(t, "yes") || SameText(t, "y")) {
        return true;
      }
      if (SameText(t, "false") || SameText(t, "f") || SameText(t, "no") || SameText(t, "n")) {
        return false;
      }
      return TextToFloat(t) != 0;
    }
  }
  return false;
}

std::int64_t TVariant::AsInt64() const {
  switch (type_) {
    case TVariantType::Boolean:
    case TVariantType::Integer:
      return int_;
    case TVariantType::Currency:
      // The scaled value is divided back to units and then rounded, so 25000 (2.5) gives 2 and
      // 26000 gives 3 under the default rounding mode.
      return FloatToInt64(static_cast<double>(int_) / 10000.0);
    case TVariantType::Float:
    case TVariantType::Date:
      return FloatToInt64(float_);
    case TVariantType::String:
    case TVariantType::Bytes: {
      // Whole-number text is read exactly, with no trip through a double. Text such as "3.7" takes
      // the float path and rounds to 4.
      if (std::optional<std::int64_t> i = TryStrToInt64(text_)) return *i;
      return FloatToInt64(TextToFloat(text_));
    }
    // Null and Empty read as 0.
    default:
      return 0;
  }
}

double TVariant::AsFloat() const {
  switch (type_) {
    case TVariantType::Boolean:
    case TVariantType::Integer:
      return static_cast<double>(int_);
    case TVariantType::Currency:
      return static_cast<double>(int_) / 10000.0;
    case TVariantType::Float:
    case TVariantType::Date:
      return float_;
    case TVariantType::String:
    case TVariantType::Bytes:
      return TextToFloat(text_);
    default:
      return 0;
  }
}

// Only text is parsed as a date. Every other type, Null included, goes through AsFloat, so Null
// gives the date value 0.
TDateTime TVariant::AsDateTime() const {
  if (type_ == TVariantType::String || type_ == TVariantType::Bytes) {
    if (std::optional<TDateTime> d = ParseFixedDateTime(text_)) return *d;
    throw EConvertError(fmt::sprintf("'%s' is not a valid date and time", text_));
  }
  return AsFloat();
}

std::string TVariant::AsString() const {
  switch (type_) {
    case TVariantType::Null:
    case TVariantType::Empty:
      return "";
    case TVariantType::Boolean:
      return int_ ? "True" : "False";
    case TVariantType::Integer:
      return std::to_string(int_);
    case TVariantType::Currency:
      return FormatFloatShortest(static_cast<double>(int_) / 10000.0);
    case TVariantType::Float:
      return FormatFloatShortest(float_);
    case TVariantType::Date:
      return FormatFixedDateTime(float_);
    case TVariantType::String:
    case TVariantType::Bytes:
      return text_;
  }
  return "";
}

void TVariant::Reset(TVariantType type) {
  // A huge text's memory is not kept for the small values that follow it.
  constexpr std::size_t kKeptCapacity = 64 * 1024;
  type_ = type;
  int_ = 0;
  float_ = 0;
  // Capacities above 64 KiB are released by swapping with an empty string. Smaller ones are kept,
  // so the next SetString can reuse the buffer.
  if (text_.capacity() > kKeptCapacity)
    std::string().swap(text_);
  else
    text_.clear();
}
void TVariant::SetNull() {
  Reset(TVariantType::Null);
}
void TVariant::SetBool(bool value) {
  Reset(TVariantType::Boolean);
  int_ = value ? 1 : 0;
}
void TVariant::SetInt(std::int64_t value) {
  Reset(TVariantType::Integer);
  int_ = value;
}
void TVariant::SetFloat(double value) {
  Reset(TVariantType::Float);
  float_ = value;
}
void TVariant::SetString(std::string_view text) {
  // Assigned before anything else: the text may be this variant's own.
  text_.assign(text);
  type_ = TVariantType::String;
  int_ = 0;
  float_ = 0;
}
// Assigns before setting the tag for the same reason as SetString: the bytes may be this variant's
// own text_.
void TVariant::SetBytes(std::string_view bytes) {
  text_.assign(bytes);
  type_ = TVariantType::Bytes;
  int_ = 0;
  float_ = 0;
}

bool TVariant::operator==(const TVariant& other) const {
  // Every slot is compared, not only the one the type uses. This works because unused slots always
  // stay zero or empty. Two NaN floats count as equal, so a value always equals its own copy, and
  // Boolean true differs from Integer 1 because the tags differ.
  return type_ == other.type_ && int_ == other.int_ &&
         (float_ == other.float_ || (std::isnan(float_) && std::isnan(other.float_))) &&
         text_ == other.text_;
}

TVirtualValue TVirtualValue::Integer(std::int64_t value) {
  return {vkInteger, TVariant::FromInt(value)};
}
TVirtualValue TVirtualValue::Float(double value) {
  return {vkFloat, TVariant::FromFloat(value)};
}
TVirtualValue TVirtualValue::Text(std::string text, TVirtualValueKind kind) {
  return {kind, TVariant::FromString(std::move(text))};
}
TVirtualValue TVirtualValue::Blob(std::string bytes) {
  return {vkBlob, TVariant::FromBytes(std::move(bytes))};
}

TVirtualValue TVirtualValue::FromVariant(const TVariant& value) {
  switch (value.Type()) {
    case TVariantType::Null:
    case TVariantType::Empty:
      return {vkNone, value};
    case TVariantType::Boolean:
    case TVariantType::Integer:
      return {vkInteger, value};
    case TVariantType::Float:
    // Currency leaves as vkFloat. The variant itself stays untouched, so its scaled integer is
    // still readable through CurrencyScaled.
    case TVariantType::Currency:
    case TVariantType::Date:
      return {vkFloat, value};
    case TVariantType::String:
      return {vkString, value};
    case TVariantType::Bytes:
      return {vkBlob, value};
  }
  return {};
}

const char* VirtualDataTypeName(TVirtualDataType type) {
  static const char* const kNames[] = {
      "VARCHAR", "EXTVARCHAR", "WVARCHAR", "EXTWVARCHAR", "CHAR",
      "WCHAR",   "TINYINT",    "SMALLINT", "INTEGER",     "BIGINT",
      "BYTE",    "WORD",       "LONGWORD", "UBIGINT",     "REAL",
      "FLOAT",   "EXTENDED",   "MONEY",    "BCD",         "FMTBCD",
      "DATE",    "TIME",       "DATETIME", "TIMESTAMP",   "TIMESTAMPOFFSET",
      "BOOLEAN", "BYTES",      "VARBYTES", "EXTVARBYTES", "BLOB",
      "TEXT",    "WTEXT",      "OBJECT",   "ARRAY",       "ATABLE",
      "GUID",    "CURSOR",     "XML",      "NUMERIC"};
  // The table is indexed by the enum's numeric value, so a new TVirtualDataType member needs its
  // name at the same position here. Any index past the end reads as "BLOB".
  auto index = static_cast<std::size_t>(type);
  return index < std::size(kNames) ? kNames[index] : "BLOB";
}

}  // namespace tabulith::dbf
