#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ULocaleInfo.h"

// Maps the month abbreviations and AM/PM designators of the user's locale to
// the English forms the date formats expect. The locale is read once, when
// the translator is created; a later change of the locale is not seen.
// Searches are exact and case-sensitive (except MonthNamesToNumbers), and
// every replacement replaces only the first occurrence.
namespace tabulith {

class TDateLocaleTranslator {
 public:
  // Reads the process-wide locale settings.
  TDateLocaleTranslator();
  explicit TDateLocaleTranslator(const TLocaleInfo& locale);

  // The value contains the locale's AM or PM designator.
  bool HasLocalAmPm(std::string_view value) const;
  // The locale's AM designator becomes "AM", then its PM designator "PM".
  std::string TranslateAmPm(std::string_view value) const;
  // The value contains one of the locale's abbreviated month names.
  bool HasLocalMonthName(std::string_view value) const;
  // For each month in order, the locale's abbreviation becomes the English one ("jan" ...).
  std::string TranslateMonthNames(std::string_view value) const;
  // Month names become month numbers ("1" ... "12"), in any letter case (of
  // ASCII letters): the locale's full names, then its abbreviations, become
  // the English abbreviations, then the English full names, then the English
  // abbreviations, become numbers. A full name goes before its abbreviation,
  // so "January" gives "1", not "1uary". The result is lower case.
  std::string MonthNamesToNumbers(std::string_view value) const;

  static const std::array<std::string_view, 12>& EnglishMonthNames();

 private:
  std::string am_;
  std::string pm_;
  std::array<std::string, 12> localMonths_;
  // The locale's full names and abbreviations in lower case.
  std::array<std::string, 12> lowerLocalFullMonths_;
  std::array<std::string, 12> lowerLocalMonths_;
};

}  // namespace tabulith
