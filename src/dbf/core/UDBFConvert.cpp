#include "UDBFConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ULocaleInfo.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Days between 0001-01-01 (day 1) and 1899-12-30 (TDateTime 0).
constexpr std::int64_t kDateDelta = 693594;
// Julian day number of 1899-12-30.
constexpr std::int64_t kJulianDelta = 2415019;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits and exponent of `value` rounded to `precision` significant digits
// (0: as few as read back exactly).
void Decompose(double value, int precision, std::string& digits, int& exponent) {
  char buffer[64];
  auto result = precision > 0 ? std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                              std::chars_format::scientific, precision - 1)
                              : std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                              std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e = text.find('e');
  exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  digits.clear();
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string Compose(bool negative, const std::string& digits, int exponent, int precision,
                    double magnitude) {
  std::string out = negative ? "-" : "";
  if (exponent + 1 <= precision && magnitude >= 1e-5) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits);
        out += '.';
        out.append(digits, intDigits);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

int ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits) {
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos == start ? -1 : value;
}

bool ParseTime(std::string_view text, std::size_t& pos, TDateTimeParts& parts) {
  parts.hour = ReadNumber(text, pos, 2);
  if (parts.hour < 0 || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  parts.minute = ReadNumber(text, pos, 2);
  if (parts.minute < 0) return false;
  parts.second = 0;
  parts.millisecond = 0;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    parts.second = ReadNumber(text, pos, 2);
    if (parts.second < 0) return false;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ':')) {
      ++pos;
      std::size_t start = pos;
      int ms = ReadNumber(text, pos, 3);
      if (ms < 0) return false;
      for (std::size_t n = pos - start; n < 3; ++n) ms *= 10;
      parts.millisecond = ms;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    }
  }
  return true;
}

// Exponents beyond this make any field overflow or round to zero; the limit
// keeps the arithmetic on them far from overflowing.
constexpr std::int64_t kExponentLimit = 1000000000;

// Reads an optional exponent ("e5", "E-07") at `pos`; false when the 'e' has
// no digits after it.
bool ReadExponent(std::string_view text, std::size_t& pos, std::int64_t& exponent) {
  exponent = 0;
  if (pos == text.size() || (text[pos] != 'e' && text[pos] != 'E')) return true;
  ++pos;
  bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  std::size_t start = pos;
  for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos) {
    exponent = std::min(exponent * 10 + (text[pos] - '0'), kExponentLimit);
  }
  if (negative) exponent = -exponent;
  return pos > start;
}

// Adds one to a whole number written in digits ("" is zero).
void IncrementDigits(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The digits of |number| × 10^decimals rounded half away from zero to a
// whole number; "" for zero. Only the first digit cut off decides, since
// the digits are the exact value.
std::string RoundedScaledDigits(const TExactDecimal& number, int decimals) {
  const std::string& digits = number.Digits;
  const auto count = static_cast<std::int64_t>(digits.size());
  std::int64_t shift = number.Exponent + decimals;
  if (count == 0) return "";
  if (shift >= 0) return digits + std::string(static_cast<std::size_t>(shift), '0');
  std::int64_t cut = -shift;
  if (cut > count) return "";  // less than half of the last decimal
  std::string kept = digits.substr(0, static_cast<std::size_t>(count - cut));
  if (digits[static_cast<std::size_t>(count - cut)] >= '5') IncrementDigits(kept);
  return kept;
}

}  // namespace

std::optional<TExactDecimal> ParseExactDecimal(std::string_view text, char decimal) {
  text = TrimBlanks(text);
  TExactDecimal number;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.Negative = text[pos++] == '-';
  }
  bool point = false;
  std::size_t mantissaDigits = 0;
  std::int64_t fractionDigits = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == decimal && !point) {
      point = true;
    } else if (IsAsciiDigit(c)) {
      ++mantissaDigits;
      if (point) ++fractionDigits;
      if (c != '0' || !number.Digits.empty()) number.Digits += c;
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  if (mantissaDigits == 0 || !ReadExponent(text, pos, exponent) || pos != text.size()) {
    return std::nullopt;
  }
  std::size_t last = number.Digits.find_last_not_of('0');
  std::size_t trailing = last == std::string::npos ? 0 : number.Digits.size() - last - 1;
  number.Digits.resize(number.Digits.size() - trailing);
  number.Exponent = number.Digits.empty() ? 0 : exponent - fractionDigits + trailing;
  if (number.Digits.empty()) number.Negative = false;
  return number;
}

std::optional<TExactDecimal> ExactDecimalOfFloat(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ParseExactDecimal(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

std::optional<std::string> FormatFixedPoint(const TExactDecimal& number, int decimals,
                                            std::size_t width) {
  decimals = std::max(decimals, 0);
  const auto count = static_cast<std::int64_t>(number.Digits.size());
  // More digits before the point than the field is wide never fit, however
  // the value rounds; stopping here also keeps huge exponents cheap.
  if (count > 0 && count + number.Exponent > static_cast<std::int64_t>(width)) {
    return std::nullopt;
  }
  std::string scaled = RoundedScaledDigits(number, decimals);
  std::string text = scaled;
  const auto minimum = static_cast<std::size_t>(decimals) + 1;
  if (text.size() < minimum) text.insert(0, minimum - text.size(), '0');
  if (decimals > 0) text.insert(text.size() - static_cast<std::size_t>(decimals), 1, '.');
  // Negative zero after rounding is zero.
  if (number.Negative && !scaled.empty()) text.insert(0, 1, '-');
  if (text.size() > width) return std::nullopt;
  return text;
}

namespace {

// Whether `text` is "[-]digits[.digits]" written as the fixed-point text
// shows it: no sign but "-", no leading zero before other digits, at least
// one digit after a point, not zero with a sign. `fraction` is the count of
// digits after the point.
bool IsPlainDecimalText(std::string_view text, std::size_t& fraction) {
  std::size_t pos = text.starts_with('-') ? 1 : 0;
  const std::size_t intStart = pos;
  bool nonZero = false;
  while (pos < text.size() && IsAsciiDigit(text[pos])) nonZero |= text[pos++] != '0';
  const std::size_t intDigits = pos - intStart;
  if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return false;
  fraction = 0;
  if (pos < text.size()) {
    if (text[pos++] != '.') return false;
    const std::size_t fractionStart = pos;
    while (pos < text.size() && IsAsciiDigit(text[pos])) nonZero |= text[pos++] != '0';
    fraction = pos - fractionStart;
    if (fraction == 0 || pos != text.size()) return false;
  }
  return nonZero || intStart == 0;
}

}  // namespace

std::string_view PlainFixedPointOfVariant(const TVariant& value, int decimals, char* buffer,
                                          std::size_t size) {
  decimals = std::max(decimals, 0);
  char* const end = buffer + size;
  char* digitsEnd = buffer;
  std::size_t fraction = 0;  // digits after the point, if any
  if (value.Type() == TVariantType::String) {
    // Decimals bound as their text (to keep every digit) are mostly written
    // just as the field shows them, short of trailing zeros.
    const std::string_view text = value.RawBytes();
    if (!IsPlainDecimalText(text, fraction) || text.size() > size) return {};
    std::memcpy(buffer, text.data(), text.size());
    digitsEnd = buffer + text.size();
  } else if (value.Type() == TVariantType::Integer) {
    const std::to_chars_result digits = std::to_chars(buffer, end, value.AsInt64());
    if (digits.ec != std::errc()) return {};
    digitsEnd = digits.ptr;
  } else if (value.Type() == TVariantType::Float) {
    const double number = value.AsFloat();
    // Zero may be negative, which the fixed-point text never shows.
    if (!std::isfinite(number) || number == 0) return {};
    const std::to_chars_result digits = std::to_chars(buffer, end, number);
    if (digits.ec != std::errc()) return {};
    digitsEnd = digits.ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(digitsEnd - buffer));
    if (text.find_first_of("eE") != std::string_view::npos) return {};
    const std::size_t point = text.find('.');
    fraction = point == std::string_view::npos ? 0 : text.size() - point - 1;
  } else {
    return {};
  }
  if (fraction > static_cast<std::size_t>(decimals)) return {};
  const std::size_t length = static_cast<std::size_t>(digitsEnd - buffer);
  const std::size_t zeros = static_cast<std::size_t>(decimals) - fraction;
  // Every form above has a point exactly when it has digits after it.
  const bool addPoint = decimals > 0 && fraction == 0;
  if (length + (addPoint ? 1 : 0) + zeros > size) return {};
  char* out = digitsEnd;
  if (addPoint) *out++ = '.';
  std::fill(out, out + zeros, '0');
  out += zeros;
  return {buffer, static_cast<std::size_t>(out - buffer)};
}

std::string FormatFloatGeneral(double value, int precision) {
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  std::string digits;
  int exponent = 0;
  Decompose(value, precision, digits, exponent);
  return Compose(value < 0, digits, exponent, precision, std::fabs(value));
}

std::string FormatFloatShortest(double value) {
  if (value == 0 || !std::isfinite(value)) return FormatFloatGeneral(value, 15);
  std::string digits;
  int exponent = 0;
  Decompose(value, 0, digits, exponent);
  // Whole numbers of up to 17 digits read better in fixed notation.
  int shown = std::max(static_cast<int>(digits.size()), std::min(exponent + 1, 17));
  return Compose(value < 0, digits, exponent, shown, std::fabs(value));
}

namespace {

std::optional<TExactDecimal> DecimalOfText(std::string_view text) {
  std::optional<TExactDecimal> number = ParseExactDecimal(text);
  // Text typed by hand may use the locale's separator, as number
  // conversions of text do everywhere else.
  const std::string separator = LocaleDecimalSeparator();
  if (!number && separator.size() == 1 && separator[0] != '.') {
    number = ParseExactDecimal(text, separator[0]);
  }
  return number;
}

std::optional<TExactDecimal> DecimalOfWhole(std::int64_t whole, std::string_view exponent = "") {
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, whole);
  std::string text(digits, result.ptr);
  text += exponent;
  return ParseExactDecimal(text);
}

}  // namespace

std::optional<TExactDecimal> ExactDecimalOfVariant(const TVariant& value) {
  switch (value.Type()) {
    case TVariantType::Boolean:
    case TVariantType::Integer:
      return DecimalOfWhole(value.AsInt64());
    case TVariantType::Currency:
      return DecimalOfWhole(value.CurrencyScaled(), "e-4");
    case TVariantType::String:
    case TVariantType::Bytes:
      return DecimalOfText(value.RawBytes());
    default:
      return ExactDecimalOfFloat(value.AsFloat());
  }
}

std::optional<std::int64_t> ScaledIntegerOfVariant(const TVariant& value, int decimals) {
  if (value.Type() == TVariantType::Integer && decimals == 0) return value.AsInt64();
  std::optional<TExactDecimal> number = ExactDecimalOfVariant(value);
  if (!number) return std::nullopt;
  // 19 digits hold every 64-bit count; more never fit.
  std::string digits = RoundedScaledDigits(*number, decimals);
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > kMax + (number->Negative ? 1 : 0)) return std::nullopt;
  if (!number->Negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> FloatOfVariant(const TVariant& value) {
  switch (value.Type()) {
    case TVariantType::String:
    case TVariantType::Bytes: {
      std::optional<double> number = ParseFloat(value.RawBytes());
      const std::string separator = LocaleDecimalSeparator();
      if (!number && separator.size() == 1 && separator[0] != '.') {
        number = ParseFloat(value.RawBytes(), separator[0]);
      }
      return number;
    }
    case TVariantType::Null:
    case TVariantType::Empty:
      return std::nullopt;
    default:
      return value.AsFloat();
  }
}

namespace {

// Plain decimals of up to 15 digits ("-1234.56"), the numbers tables hold,
// read without the general reader: the digits make an integer below 2^53
// and the power of ten is exact, so the one division rounds to the double
// nearest the decimal, as the general reader does. Nothing for any other
// text (the general reader then decides).
std::optional<double> ReadShortDecimal(const char* p, const char* end) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMaxDigits = 15;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point; -1 before one
  for (; p < end; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (++count > kMaxDigits) return std::nullopt;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0) return std::nullopt;
  double value = static_cast<double>(digits);
  if (fraction > 0) value /= kPowersOfTen[fraction];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> ParseFloat(std::string_view text, char decimal) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  std::string copy;
  if (decimal != '.') {
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    copy.assign(text);
    std::size_t sep = copy.find(decimal);
    if (sep != std::string::npos) copy[sep] = '.';
    text = copy;
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') ++begin;
  if (begin == end) return std::nullopt;
  if (std::optional<double> value = ReadShortDecimal(begin, end)) return value;
  // from_chars would also accept "inf" and "nan", which are no numbers here.
  for (const char* p = begin; p < end; ++p) {
    char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<TDateTime> DateTimeOfVariant(const TVariant& value) {
  if (value.Type() == TVariantType::String || value.Type() == TVariantType::Bytes)
    return ParseFixedDateTime(value.RawBytes());
  return value.AsFloat();
}

std::optional<TDateTime> ParseFixedDateTime(std::string_view text) {
  text = TrimBlanks(text);
  TDateTimeParts parts;
  std::size_t pos = 0;
  bool hasDate = text.size() >= 5 && text.find('-') != std::string_view::npos;
  if (hasDate) {
    parts.year = ReadNumber(text, pos, 4);
    if (parts.year < 0 || pos >= text.size() || text[pos] != '-') return std::nullopt;
    ++pos;
    parts.month = ReadNumber(text, pos, 2);
    if (parts.month < 0 || pos >= text.size() || text[pos] != '-') return std::nullopt;
    ++pos;
    parts.day = ReadNumber(text, pos, 2);
    if (parts.day < 0) return std::nullopt;
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) ++pos;
      if (!ParseTime(text, pos, parts)) return std::nullopt;
    }
  } else if (!ParseTime(text, pos, parts)) {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  TDateTime result = 0;
  if (!TryEncodeDateTime(parts, result)) return std::nullopt;
  return result;
}

std::string FormatFixedDateTime(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  char buffer[48];
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  }
  return buffer;
}

double DateTimeToTimeStampMs(TDateTime value) {
  double days = std::trunc(value);
  double msOfDay = std::round(std::fabs(value - days) * kMsPerDay);
  return (days + static_cast<double>(kDateDelta)) * kMsPerDay + msOfDay;
}

TDateTime TimeStampMsToDateTime(double ms) {
  double whole = std::trunc(ms);
  double days = std::floor(whole / kMsPerDay);
  double msOfDay = whole - days * kMsPerDay;
  double date = days - static_cast<double>(kDateDelta);
  // Before the epoch the fraction still counts the time of day.
  return date < 0 ? date - msOfDay / kMsPerDay : date + msOfDay / kMsPerDay;
}

void DateTimeToJulian(TDateTime value, std::int32_t& day, std::int32_t& ms) {
  double julian = value + static_cast<double>(kJulianDelta) - 0.5;
  day = static_cast<std::int32_t>(std::trunc(julian + 0.5));
  double days = std::trunc(value);
  ms = static_cast<std::int32_t>(std::round(std::fabs(value - days) * kMsPerDay));
  if (ms >= 86400000) ms = 86399999;
}

TDateTime JulianToDateTime(std::int32_t day, std::int32_t ms) {
  // The milliseconds stay: rounding them to seconds turned 23:59:59.999 into
  // the next day.
  double time = static_cast<double>(ms) / kMsPerDay;
  if (day == 0) return time;
  double date = static_cast<double>(day) - static_cast<double>(kJulianDelta);
  return date < 0 ? date - time : date + time;
}

}  // namespace tabulith::dbf
