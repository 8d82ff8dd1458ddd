#include "UNumberFormatParser.h"

#include <algorithm>
#include <array>

#include "ULocaleInfo.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::array<std::string_view, 8> kTruthWords = {
    "true", "false", "y", "n", "yes", "no", "\xE6\x98\xAF" /* 是 */, "\xE5\x90\xA6" /* 否 */};
constexpr std::array<std::string_view, 4> kTrueWords = {"true", "y", "yes", "\xE6\x98\xAF"};

bool IsUpperHexText(std::string_view value) {
  bool letter = false;
  for (char c : value) {
    if (c >= 'A' && c <= 'F')
      letter = true;
    else if (c < '0' || c > '9')
      return false;
  }
  return letter;
}

bool IsOneOf(std::string_view word, auto const& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The text after `constructor(` without its closing parenthesis.
std::string ConstructorArgument(std::string_view value, std::string_view constructor) {
  return RemoveTrailingChar(SubstringAfter(value, std::string(constructor) + "("), ')');
}

}  // namespace

const char* NumberFormatName(TNumberFormat format) {
  switch (format) {
    case TNumberFormat::nfUndefined: return "nfUndefined";
    case TNumberFormat::nfNethedland: return "nfNethedland";
    case TNumberFormat::nfBoolean: return "nfBoolean";
    case TNumberFormat::nfHex: return "nfHex";
    case TNumberFormat::nfDollar: return "nfDollar";
    case TNumberFormat::nfNumberInt: return "nfNumberInt";
    case TNumberFormat::nfNumberLong: return "nfNumberLong";
    case TNumberFormat::nfNormal: return "nfNormal";
  }
  return "nfUndefined";
}

TNumberFormatParser::TNumberFormatParser() : decimalSeparator_(LocaleDecimalSeparator()) {}

TNumberFormatParser::TNumberFormatParser(std::string decimalSeparator)
    : decimalSeparator_(std::move(decimalSeparator)) {}

TNumberFormat TNumberFormatParser::DetectNumberFormat(std::string_view value) const {
  if (!value.empty() && value.back() == '-') return TNumberFormat::nfNethedland;
  if (std::size_t comma = value.find(','); comma != std::string_view::npos) {
    std::string_view after = value.substr(comma + 1);
    std::string_view before = value.substr(0, comma);
    if (!after.empty()) {
      bool threeDigits = after.size() == 3 && (before == "0" || decimalSeparator_ == ",");
      bool otherLength = after.size() != 3 && after.find(',') == std::string_view::npos;
      if (threeDigits || otherLength) return TNumberFormat::nfNethedland;
    }
  }
  std::string trimmed = Trim(value);
  if (IsOneOf(LowerCase(trimmed), kTruthWords)) return TNumberFormat::nfBoolean;
  if (IsUpperHexText(value)) return TNumberFormat::nfHex;
  if (trimmed.starts_with("$") || trimmed.starts_with("US$")) return TNumberFormat::nfDollar;
  if (trimmed.starts_with("NumberInt")) return TNumberFormat::nfNumberInt;
  if (trimmed.starts_with("NumberLong")) return TNumberFormat::nfNumberLong;
  return TNumberFormat::nfNormal;
}

std::string TNumberFormatParser::ConvertKind(std::string_view value, TNumberFormat kind,
                                             bool dbMode) const {
  bool commaLocale = decimalSeparator_ == ",";
  switch (kind) {
    case TNumberFormat::nfNethedland: {
      if (dbMode && commaLocale) return std::string(value);
      std::string text(value);
      if (!text.empty() && text.back() == '-') text = SubstringBefore(text, "-").insert(0, 1, '-');
      return ReplaceAll(ReplaceAll(text, ".", ""), ",", ".");
    }
    case TNumberFormat::nfBoolean:
      return IsOneOf(LowerCase(Trim(value)), kTrueWords) ? "1" : "0";
    case TNumberFormat::nfHex:
      return std::to_string(StrToInt64(std::string(value).insert(0, 1, '$')));
    case TNumberFormat::nfDollar:
      return SubstringAfter(value, "$");
    case TNumberFormat::nfNumberInt:
      return ConstructorArgument(value, "NumberInt");
    case TNumberFormat::nfNumberLong:
      return ConstructorArgument(value, "NumberLong");
    case TNumberFormat::nfNormal:
    case TNumberFormat::nfUndefined:
      if (dbMode && commaLocale) return ReplaceAll(value, ".", ",");
      return ReplaceAll(value, ",", "");
  }
  return std::string(value);
}

std::string TNumberFormatParser::ConvertNumber(std::string_view value, TNumberFormat kind,
                                               std::string_view mode) const {
  bool dbMode = mode == kNumberModeDb;
  std::string text = ConvertKind(value, kind, dbMode);
  if (dbMode && !decimalSeparator_.empty() && decimalSeparator_ != ",")
    text = ReplaceAll(text, ".", decimalSeparator_);
  text = DequotedLiteral(text, '\'');
  text = DequotedLiteral(text, '"');
  return Trim(text);
}

bool IsNullText(std::string_view value) { return value == "null" || value == "(null)"; }

bool IsNullMarker(std::string_view value) {
  return value.empty() || value == "-" || value == "--" || SameText(value, "N/A");
}

}  // namespace tabulith
