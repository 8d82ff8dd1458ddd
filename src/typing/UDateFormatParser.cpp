#include "UDateFormatParser.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "UDecimalText.h"
#include "UException.h"

namespace tabulith {

enum class TDateGroupToken : unsigned char {
  kUnknown,
  kCentury,  // "(19|20)" in front of a two-digit year
  kYear4,
  kYear2,
  kMonthNumber,
  kMonthName,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kFraction,
};

namespace {

using TToken = TDateGroupToken;

struct TTokenName {
  std::string_view groupText;
  std::string_view name;
  TToken token;
};

// The capture groups of the detection expressions, by their exact text.
const TTokenName kTokenNames[] = {
    {R"re((\d{4}))re", "YEAR_4_REG", TToken::kYear4},
    {R"re((\d{2}))re", "YEAR_2_REG", TToken::kYear2},
    {R"re((1[0-2]|0?[0-9]))re", "MONTH_D_REG", TToken::kMonthNumber},
    {R"re((1[0-2]|0[0-9]))re", "MONTH_D_2_REG", TToken::kMonthNumber},
    {R"re(([^\d\s\-\\]*))re", "MONTH_W_REG", TToken::kMonthName},
    {R"re(([1|2][0-9]|3[0-1]|0?[0-9]))re", "DAY_REG", TToken::kDay},
    {R"re(([1|2][0-9]|3[0-1]|0[0-9]))re", "DAY_2_REG", TToken::kDay},
    {R"re((2[0-4]|1[0-9]|0?[0-9]))re", "HOUR_REG", TToken::kHour},
    {R"re(([0-5]?[0-9]))re", "MINUTE_REG", TToken::kMinute},
    {R"re((0?[0-9]|[1-5][0-9]))re", "SECOND_REG", TToken::kSecond},
    {R"re((\d{3}))re", "F3_REG", TToken::kFraction},
    {R"re((\d{6}))re", "F6_REG", TToken::kFraction},
    {R"re((\d{7}))re", "F7_REG", TToken::kFraction},
    {R"re((\d{9}))re", "F9_REG", TToken::kFraction},
    // "yyyymmdd" writes its century as an alternation before the two-digit year.
    {R"re((19|20))re", "CENTURY_REG", TToken::kCentury},
};

TToken TokenOfGroup(std::string_view groupText) {
  for (const TTokenName& entry : kTokenNames)
    if (entry.groupText == groupText) return entry.token;
  return TToken::kUnknown;
}

// Every piece of the expression that runs from a "(" to the next ")" with no
// other "(" in between, in order: the capture groups of the detection table.
std::vector<std::string_view> GroupTexts(std::string_view expression) {
  std::vector<std::string_view> groups;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    if (expression[i] == '(') {
      open = i;
    } else if (expression[i] == ')' && open != std::string_view::npos) {
      groups.push_back(expression.substr(open, i - open + 1));
      open = std::string_view::npos;
    }
  }
  return groups;
}

std::vector<TToken> TokensOf(std::string_view expression) {
  std::vector<TToken> tokens;
  bool afterSeconds = false;
  for (std::string_view group : GroupTexts(expression)) {
    TToken token = TokenOfGroup(group);
    // Two digits after the seconds are hundredths ("ss.ff"), not a year.
    if (token == TToken::kYear2 && afterSeconds) token = TToken::kFraction;
    if (token == TToken::kSecond) afterSeconds = true;
    tokens.push_back(token);
  }
  return tokens;
}

// Fraction digits as milliseconds: ".5" is 500, ".123456" is 123.
int FractionMilliseconds(std::string_view digits) {
  int ms = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    int digit = i < digits.size() ? digits[i] - '0' : 0;
    if (digit < 0 || digit > 9)
      throw EConvertError("'" + std::string(digits) + "' is not a valid fraction");
    ms = ms * 10 + digit;
  }
  return ms;
}

int ToInt(std::string_view text) {
  return static_cast<int>(StrToInt64(text));
}

// The date range the date-time type covers: 0001-01-01 to 9999-12-31.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTimeExclusive = 2958466.0;

bool IsSerialNumberFormat(std::string_view format) {
  return format == "Excel DateTime" || format == "Excel Date" || format == "Excel Time";
}

}  // namespace

TDateFormatParser::TDateFormatParser() : TDateFormatParser(LocaleInfo()) {}

TDateFormatParser::TDateFormatParser(const TLocaleInfo& locale)
    : translator_(locale), decimalSeparator_(locale.decimalSeparator) {
  for (const TDateFormatRow& row : detector_.FormatTable())
    rowTokens_.push_back(TokensOf(row.expression));
}

TDateFormatParser::~TDateFormatParser() = default;

void TDateFormatParser::InitReformatFormats(TFormatNameSet&) const {}

std::string TDateFormatParser::ReformatValue(const std::string&, std::string value) const {
  return value;
}

std::string TDateFormatParser::CleanValue(const std::string&, std::string value) {
  return value;
}

std::string TDateFormatParser::DisplayFormatName(const std::string& internalName) const {
  return internalName;
}

std::string TDateFormatParser::DetectDisplayFormat(std::string_view value) {
  std::string name = DisplayFormatName(DetectFormat(value));
  return SameText(name, kCannotDetect) ? DefaultFormatName() : name;
}

std::string TDateFormatParser::DetectFormat(std::string_view value) {
  monthNameFormats_.clear();
  amPmFormats_.clear();
  return detector_.DetectFormat(value);
}

std::string TDateFormatParser::DefaultFormatName() const {
  return DisplayFormatName(kDefaultDateFormat);
}

std::string TDateFormatParser::DetectColumnFormat(const TSampleRows& rows, int columnIndex) {
  std::string result = DefaultFormatName();
  if (rows.empty() || columnIndex < 0 ||
      rows.front().size() <= static_cast<std::size_t>(columnIndex))
    return result;
  bool detected = false;
  for (const TSampleRow& row : rows) {
    if (row.size() <= static_cast<std::size_t>(columnIndex)) continue;
    const std::string& value = row[static_cast<std::size_t>(columnIndex)];
    // JSON null arrives as the text "null": it says nothing about the format.
    if (value.empty() || SameText(value, "N/A") || value == "null") continue;
    result = DetectFormat(value);
    detected = true;
  }
  if (!detected) return result;
  if (SameText(result, kCannotDetect)) return DefaultFormatName();
  return DisplayFormatName(result);
}

std::string TDateFormatParser::DetectColumnFormatRaw(const TSampleRows& rows, int columnIndex) {
  std::string result = UpperCase(kCannotDetect);
  if (columnIndex < 0) return result;
  for (const TSampleRow& row : rows) {
    if (row.size() <= static_cast<std::size_t>(columnIndex)) continue;
    const std::string& value = row[static_cast<std::size_t>(columnIndex)];
    if (!value.empty() && value != "null") result = DetectFormat(value);
  }
  return result;
}

const TDateFormatParser::TLookups& TDateFormatParser::Lookups() const {
  if (!lookups_) {
    auto lookups = std::make_unique<TLookups>();
    lookups->formatChoices.emplace_back(kAutoDetect);
    for (const TDateFormatRow& row : detector_.FormatTable()) {
      std::string display = DisplayFormatName(row.formatName);
      lookups->internalOfDisplayName.emplace(display, row.formatName);
      lookups->formatChoices.push_back(std::move(display));
    }
    InitReformatFormats(lookups->reformatFormats);
    lookups_ = std::move(lookups);
  }
  return *lookups_;
}

const std::vector<std::string>& TDateFormatParser::FormatChoices() const {
  return Lookups().formatChoices;
}

std::string TDateFormatParser::InternalFormatOf(std::string_view format) const {
  const auto& names = Lookups().internalOfDisplayName;
  if (auto it = names.find(format); it != names.end()) return it->second;
  int row = detector_.RowOfFormat(format);
  if (row >= 0) return detector_.FormatTable()[static_cast<std::size_t>(row)].formatName;
  return std::string(format);
}

std::string TDateFormatParser::NormalizeDateValue(std::string_view value, std::string_view format) {
  if (value.empty()) return std::string(value);
  std::string internal =
      SameText(format, kDetectPerRecord) ? detector_.DetectFormat(value) : InternalFormatOf(format);
  std::string text(value);
  if (Lookups().reformatFormats.count(internal) > 0)
    text = ReformatValue(internal, std::move(text));
  else if (IsSerialNumberFormat(internal))
    text = SerialNumberText(text);
  return CleanValue(internal, std::move(text));
}

// A spreadsheet serial number (days since 1899-12-30) as date and/or time text.
std::string TDateFormatParser::SerialNumberText(const std::string& value) const {
  // JSON writes numbers with ".", whatever the locale says; accept both.
  std::optional<double> read = TryReadDecimal(value, decimalSeparator_);
  if (!read && decimalSeparator_ != ".") read = TryReadDecimal(value, ".");
  double number = read.value_or(0.0);
  if (!(number >= kMinDateTime && number < kMaxDateTimeExclusive))
    throw EConvertError(fmt::sprintf("'%g' is not a valid date and time", number));
  TDateTimeParts parts = DecodeDateTime(number);
  if (number < 1) return fmt::format("{:02}:{:02}:{:02}", parts.hour, parts.minute, parts.second);
  bool hasFraction =
      value.find('.') != std::string::npos ||
      (!decimalSeparator_.empty() && value.find(decimalSeparator_) != std::string::npos);
  if (hasFraction)
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", parts.year, parts.month, parts.day,
                       parts.hour, parts.minute, parts.second);
  return fmt::format("{:04}-{:02}-{:02}", parts.year, parts.month, parts.day);
}

TDateTime TDateFormatParser::ParseDateTime(std::string_view value, std::string_view format) const {
  TDateTimeParts parts;
  parts.year = 1900;
  parts.month = 1;
  parts.day = 1;
  int row = detector_.RowOfFormat(format);
  if (row >= 0) {
    std::vector<TRegexSpan> spans;
    if (!detector_.MatchRow(row, value, spans)) return EncodeDate(1900, 1, 1);
    const std::vector<TToken>& tokens = rowTokens_[static_cast<std::size_t>(row)];
    bool hourSet = false, minuteSet = false;
    std::string century = "20";
    for (std::size_t i = 0; i < tokens.size() && i + 1 < spans.size(); ++i) {
      std::string text = Trim(spans[i + 1].Of(value));
      switch (tokens[i]) {
        case TToken::kCentury:
          century = text;
          break;
        case TToken::kYear4:
          parts.year = ToInt(text);
          break;
        case TToken::kYear2:
          parts.year = ToInt(century + text);
          break;
        case TToken::kMonthNumber:
          parts.month = ToInt(text);
          break;
        case TToken::kMonthName:
          parts.month = ToInt(translator_.MonthNamesToNumbers(text));
          break;
        case TToken::kDay:
          parts.day = ToInt(text);
          break;
        case TToken::kHour:  // a later hour or minute belongs to a time-zone offset
          if (!hourSet) parts.hour = ToInt(text);
          hourSet = true;
          break;
        case TToken::kMinute:
          if (!minuteSet) parts.minute = ToInt(text);
          minuteSet = true;
          break;
        case TToken::kSecond:
          parts.second = ToInt(text);
          break;
        case TToken::kFraction:
          parts.millisecond = FractionMilliseconds(text);
          break;
        case TToken::kUnknown:
          break;
      }
    }
  }
  // A 12-hour clock: 12 PM is noon and 12 AM midnight.
  std::string upper = UpperCase(value);
  if (upper.find("PM") != std::string::npos) {
    if (parts.hour < 12) parts.hour += 12;
  } else if (upper.find("AM") != std::string::npos && parts.hour == 12) {
    parts.hour = 0;
  }
  return EncodeDateTime(parts);
}

}  // namespace tabulith
