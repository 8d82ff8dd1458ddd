#pragma once

#include <array>
#include <string>

// What the user's locale says about numbers, dates and language. Read once
// from the environment's locale (LC_ALL/LC_NUMERIC/LC_TIME/LANG) without
// changing the process's own C locale, so printf and strtod keep using ".".
// Defaults: "." and English names.
namespace tabulith {

struct TLocaleInfo {
  std::string decimalSeparator = ".";
  std::string thousandSeparator = ",";
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::string amDesignator = "AM";
  std::string pmDesignator = "PM";
  std::string languageName;  // e.g. "English (United States)" or the locale name
};

// A copy of the process-wide settings (read on first use): the options
// dialog may replace them while a run on another thread reads them.
TLocaleInfo LocaleInfo();
// The decimal separator alone, for the paths that read numbers.
std::string LocaleDecimalSeparator();
// Replaces the process-wide settings (tests and the option dialog use this).
void SetLocaleInfo(const TLocaleInfo& info);
// Reads the settings of a named locale ("" = the environment's); falls back
// to the C locale's values when the locale is not installed.
TLocaleInfo ReadLocaleInfo(const std::string& localeName);
TLocaleInfo DefaultLocaleInfo();

}  // namespace tabulith
