#pragma once

#include <optional>
#include <string>

#include "UCompiledRegex.h"
#include "UDateFormatParser.h"

// The date format parser of DBF destinations. Display names spell hours
// "hh" and fraction digits "n" ("yyyy-mm-dd hh:mi:ss.nnn"). Values of formats
// the DBF side cannot read as they are get rewritten into "yyyy-mm-dd" and
// "yyyy-mm-dd hh:mi:ss" orders; values of the formats that name the month
// ("dd mon yyyy", "mon dd, yy", ...) are read and written as "yyyy-mm-dd"
// and "yyyy-mm-dd hh:mi:ss" whole, full and abbreviated month names alike.
// Every other value is cleaned of what those forms do not carry: local month
// names and AM/PM designators are made English, the ISODate wrapper,
// time-zone offsets, a trailing "Z", fraction digits (unless kept as
// milliseconds) and day names are removed, and the ISO "T" becomes a blank.
namespace tabulith {

class TDBFDateFormatParser : public TDateFormatParser {
 public:
  TDBFDateFormatParser();
  explicit TDBFDateFormatParser(const TLocaleInfo& locale);

  void InitReformatFormats(TFormatNameSet& formats) const override;
  std::string ReformatValue(const std::string& internalFormat, std::string value) const override;
  std::string CleanValue(const std::string& internalFormat, std::string value) override;
  std::string DisplayFormatName(const std::string& internalName) const override;

  // Date-time fields that hold milliseconds (dBase VII timestamps, Visual
  // FoxPro date-times) keep up to three fraction digits ("hh:mi:ss.zzz")
  // instead of losing them.
  void SetKeepMilliseconds(bool value) { keepMilliseconds_ = value; }

 private:
  // A value of a month-name format as "yyyy-mm-dd", with " hh:mi:ss" (and
  // ".zzz" when milliseconds are kept) where the format has a time; nullopt
  // when it does not fit the format or names no month or day there is.
  std::optional<std::string> MonthNameDateText(const std::string& format,
                                               const std::string& value) const;
  std::string RemoveTimeZone(std::string value) const;
  std::string RemoveFraction(std::string value) const;

  TCompiledRegex timeZone_;
  TCompiledRegex fraction_;
  TCompiledRegex endsWithTime_;
  bool keepMilliseconds_ = false;
};

}  // namespace tabulith
