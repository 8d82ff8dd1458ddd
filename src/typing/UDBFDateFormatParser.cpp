#include "UDBFDateFormatParser.h"

#include <functional>
#include <map>

#include <fmt/format.h>

#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

// `count` characters from 1-based `position`, clipped to the text.
std::string Copy(std::string_view text, std::size_t position,
                 std::size_t count = std::string::npos) {
  if (position < 1 || position > text.size()) return std::string();
  return std::string(text.substr(position - 1, count));
}

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

// The text before and after the first blank.
std::string DatePart(std::string_view value) {
  return std::string(value.substr(0, value.find(' ')));
}
std::string TimePart(std::string_view value) {
  std::size_t blank = value.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(value.substr(blank + 1));
}

// A rewritten date part followed by the time part, when there is one.
std::string WithTime(std::string date, std::string_view value) {
  std::string time = TimePart(value);
  return time.empty() && value.find(' ') == std::string_view::npos ? date : date + " " + time;
}

// "yyyy-mm-dd" from a date written day, month and year with "." between.
std::string FromDottedDayMonthYear(std::string_view date) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t dot; (dot = date.find('.', start)) != std::string_view::npos; start = dot + 1)
    fields.emplace_back(date.substr(start, dot - start));
  fields.emplace_back(date.substr(start));
  fields.resize(std::max<std::size_t>(fields.size(), 3));
  return fields[2] + "-" + fields[1] + "-" + fields[0];
}

std::string DashedYyyyMmDd(std::string_view digits) {
  return Copy(digits, 1, 4) + "-" + Copy(digits, 5, 2) + "-" + Copy(digits, 7, 2);
}

std::string UnderscoredDateTime(std::string value) {
  const char* replacements[] = {"-", "-", " "};
  std::size_t from = 0;
  for (const char* to : replacements) {
    std::size_t hit = value.find('_', from);
    if (hit == std::string::npos) break;
    value.replace(hit, 1, to);
    from = hit + 1;
  }
  return value;
}

using TRewrite = std::function<std::string(const std::string&)>;

// The rewrite of each format the DBF side cannot read as written. Lengths
// that do not fit leave a value unchanged.
const std::map<std::string, TRewrite, TCaseInsensitiveLess>& Rewrites() {
  static const std::map<std::string, TRewrite, TCaseInsensitiveLess> rewrites = [] {
    std::map<std::string, TRewrite, TCaseInsensitiveLess> r;
    auto dotsToDashes = [](const std::string& v) { return Replaced(v, '.', '-'); };
    auto dayMonthTwoDigitYear = [](const std::string& v) {
      return v.size() == 8 ? Copy(v, 7, 2) + "-" + Copy(v, 4, 2) + "-" + Copy(v, 1, 2) : v;
    };
    auto colonDateWithTime = [](const std::string& v) {
      return WithTime(Replaced(DatePart(v), ':', '-'), v);
    };
    r["yyyy.mm.dd"] = dotsToDashes;
    r["dd.mm.yyyy"] = dotsToDashes;
    r["yyyymmdd"] = [](const std::string& v) { return v.size() == 8 ? DashedYyyyMmDd(v) : v; };
    r["yyyymm"] = [](const std::string& v) { return Copy(v, 1, 4) + "-" + Copy(v, 5, 2) + "-01"; };
    r["yymmdd"] = [](const std::string& v) {
      return v.size() == 6 ? Copy(v, 1, 2) + "-" + Copy(v, 3, 2) + "-" + Copy(v, 5, 2) : v;
    };
    r["dd/mm/yy"] = dayMonthTwoDigitYear;
    r["dd.mm.yy"] = dayMonthTwoDigitYear;
    r["dd-mm-yy"] = dayMonthTwoDigitYear;
    r["yy.mm.dd"] = [](const std::string& v) { return v.size() == 8 ? Replaced(v, '.', '-') : v; };
    r["yy/mm/dd"] = [](const std::string& v) { return v.size() == 8 ? Replaced(v, '/', '-') : v; };
    r["yyyy-mm-ddThh24:mi:ss.fff"] = [](const std::string& v) { return Replaced(v, 'T', ' '); };
    r["mm.dd.yyyy hh24.mi.ss"] = [](const std::string& v) {
      // The date part with "/" and the time part with ":" between the fields.
      return WithTime(Replaced(DatePart(v), '.', '/'), Replaced(v, '.', ':'));
    };
    r["dd.mm.yyyy hh24:mi:ss"] = [](const std::string& v) {
      return WithTime(FromDottedDayMonthYear(DatePart(v)), v);
    };
    r["yyyymmdd hh24:mi:ss"] = [](const std::string& v) {
      return WithTime(DashedYyyyMmDd(DatePart(v)), v);
    };
    r["yyyy_mm_dd_hh24:mi:ss"] = [](const std::string& v) { return UnderscoredDateTime(v); };
    r["yyyy-mm-dd-hh24.mi.ss.ffffff"] = [](const std::string& v) {
      return v.size() >= 19 ? Copy(v, 1, 10) + " " + Copy(v, 12) : v;
    };
    r["yyyy-mm-dd hh24.mi.ss.ff"] = [](const std::string& v) {
      return v.size() >= 22 ? Copy(v, 1, 19) : v;
    };
    r["yyyy.mm.dd hh24:mi:ss.fff"] = [](const std::string& v) {
      return v.size() >= 22 ? Replaced(Copy(v, 1, 19), '.', '-') : v;
    };
    r["yyyymmddhh24miss"] = [](const std::string& v) {
      return DashedYyyyMmDd(v) + " " + Copy(v, 9, 2) + ":" + Copy(v, 11, 2) + ":" + Copy(v, 13, 2);
    };
    r["dd.mm.yyyy."] = [](const std::string& v) { return FromDottedDayMonthYear(v); };
    r["dd.mm.yyyy. hh24:mi:ss"] = [](const std::string& v) {
      return WithTime(FromDottedDayMonthYear(DatePart(v)), v);
    };
    r["yyyy:mm:dd"] = [](const std::string& v) { return Replaced(v, ':', '-'); };
    r["yyyy:mm:dd hh24:mi:ss"] = colonDateWithTime;
    r["yyyy:mm:dd hh24:mi:ssTZR"] = colonDateWithTime;
    return r;
  }();
  return rewrites;
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The formats that write the month as a name ("dd mon yyyy", "dy, dd mon
// yyyy hh24:mi:ss TZR", ...).
bool HasMonthName(std::string_view format) {
  return ContainsText(format, "mon");
}

}  // namespace

TDBFDateFormatParser::TDBFDateFormatParser() : TDBFDateFormatParser(LocaleInfo()) {}

TDBFDateFormatParser::TDBFDateFormatParser(const TLocaleInfo& locale)
    : TDateFormatParser(locale),
      timeZone_(R"re([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?$)re"),
      fraction_(R"re(([\:|\.]\d{1,9})\s?[A|a|P|p]?[M|m]?$)re"),
      endsWithTime_(R"re(\d{1,2}[:.]\d{1,2}[:.]\d{1,2}$)re") {}

void TDBFDateFormatParser::InitReformatFormats(TFormatNameSet& formats) const {
  for (const auto& entry : Rewrites()) formats.insert(entry.first);
}

std::string TDBFDateFormatParser::ReformatValue(const std::string& internalFormat,
                                                std::string value) const {
  auto it = Rewrites().find(internalFormat);
  return it == Rewrites().end() ? value : it->second(value);
}

std::string TDBFDateFormatParser::DisplayFormatName(const std::string& internalName) const {
  return ReplaceAll(ReplaceAll(internalName, "hh24", "hh"), "f", "n");
}

std::string TDBFDateFormatParser::RemoveTimeZone(std::string value) const {
  std::vector<TRegexSpan> spans;
  if (timeZone_.Match(value, spans) && spans[0].end > spans[0].start) {
    std::size_t start = spans[0].start;
    // An offset follows a time. Digits right after a ":" are the time's own
    // minutes or seconds (a value whose offset is already gone), and digits
    // with no time before them belong to the date.
    std::string_view before = std::string_view(value).substr(0, start);
    if (before.find(':') != std::string_view::npos && before.back() != ':') {
      value.erase(start, spans[0].end - start);
      value = TrimRight(value);
    }
  }
  for (std::string_view zone : {"GMT", "UTC"}) {
    if (value.size() >= zone.size() &&
        value.compare(value.size() - zone.size(), zone.size(), zone) == 0)
      value = TrimRight(value.substr(0, value.find(zone)));
  }
  return value;
}

std::string TDBFDateFormatParser::RemoveFraction(std::string value) const {
  std::vector<TRegexSpan> spans;
  // Fraction digits follow the seconds; a ":30" after hours and minutes only
  // is the seconds themselves (a value whose fraction is already gone).
  if (fraction_.Match(value, spans) && spans[1].IsSet() &&
      endsWithTime_.IsMatch(std::string_view(value).substr(0, spans[1].start))) {
    std::string digits = value.substr(spans[1].start + 1,
                                      std::min<std::size_t>(3, spans[1].end - spans[1].start - 1));
    bool keep = keepMilliseconds_ && digits.find_first_not_of('0') != std::string::npos;
    value.replace(spans[1].start, spans[1].end - spans[1].start, keep ? "." + digits : "");
  }
  return value;
}

std::optional<std::string> TDBFDateFormatParser::MonthNameDateText(const std::string& format,
                                                                   const std::string& value) const {
  std::string trimmed = Trim(value);
  int row = Detector().RowOfFormat(format);
  std::vector<TRegexSpan> spans;
  if (row < 0 || !Detector().MatchRow(row, trimmed, spans)) return std::nullopt;
  TDateTimeParts parts;
  try {
    parts = DecodeDateTime(ParseDateTime(trimmed, format));
  } catch (const EConvertError&) {
    return std::nullopt;  // an unknown month word or no such day: left as written
  }
  std::string text = fmt::format("{:04}-{:02}-{:02}", parts.year, parts.month, parts.day);
  if (!Has(format, "hh")) return text;
  text += fmt::format(" {:02}:{:02}:{:02}", parts.hour, parts.minute, parts.second);
  if (keepMilliseconds_ && parts.millisecond > 0) text += fmt::format(".{:03}", parts.millisecond);
  return text;
}

std::string TDBFDateFormatParser::CleanValue(const std::string& format, std::string value) {
  // The tables read dates only as "yyyy-mm-dd": a month name, full or
  // abbreviated, English or the locale's, in any letter case, is read into
  // its number. What the steps below strip (day names, zones, AM/PM) the
  // reading has dealt with already.
  if (HasMonthName(format)) {
    if (std::optional<std::string> text = MonthNameDateText(format, value)) return *text;
  }
  if (ContainsText(format, "MON") &&
      (MonthNameFormats().count(format) > 0 || Translator().HasLocalMonthName(value))) {
    MonthNameFormats().insert(format);
    value = Translator().TranslateMonthNames(value);
  }
  if (Has(format, "AM") && (AmPmFormats().count(format) > 0 || Translator().HasLocalAmPm(value))) {
    AmPmFormats().insert(format);
    value = Translator().TranslateAmPm(value);
  }
  bool isoDate = Has(format, "ISODate");
  if (isoDate) {
    std::size_t open = value.find("ISODate(\"");
    std::size_t close = open == std::string::npos ? open : value.find("\")", open + 9);
    if (close != std::string::npos) value = value.substr(open + 9, close - open - 9);
  }
  if (Has(format, "TZR") || isoDate || Has(format, "UTC")) value = RemoveTimeZone(std::move(value));
  if (!value.empty() && value.back() == 'Z') value.pop_back();
  if (Has(format, "f") || isoDate) value = RemoveFraction(std::move(value));
  // The ISO date-time separator; a "T" anywhere else (a day or month name, a
  // zone) is text and stays.
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == 'T' && IsAsciiDigit(value[i - 1]) && IsAsciiDigit(value[i + 1])) {
      value[i] = ' ';
      break;
    }
  }
  if (Has(format, "dy")) {
    std::size_t mark = value.find(Has(format, "dy,") ? ',' : ' ');
    value = Trim(mark == std::string::npos ? std::string_view(value)
                                           : std::string_view(value).substr(mark + 1));
  }
  return value;
}

}  // namespace tabulith
