#include "ULocaleInfo.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <mutex>

#include "UEncoding.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kEnglishShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kEnglishLongMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};

std::mutex gMutex;
bool gLoaded = false;
TLocaleInfo gInfo;

// The name of the environment's locale for a category, as setlocale would pick it.
std::string EnvironmentLocaleName(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

TLocaleInfo DefaultLocaleInfo() {
  TLocaleInfo info;
  for (int m = 0; m < 12; ++m) {
    info.shortMonthNames[m] = kEnglishShortMonths[m];
    info.longMonthNames[m] = kEnglishLongMonths[m];
  }
  info.languageName = "English";
  return info;
}

TLocaleInfo ReadLocaleInfo(const std::string& localeName) {
  TLocaleInfo info = DefaultLocaleInfo();
  std::string name = localeName.empty() ? EnvironmentLocaleName("LC_MESSAGES") : localeName;
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return info;
  std::string codeset = nl_langinfo_l(CODESET, loc);
  auto text = [&](nl_item item) {
    std::string raw = nl_langinfo_l(item, loc);
    if (SameText(codeset, "UTF-8") || codeset.empty()) return raw;
    try {
      return ConvertEncoding(raw, codeset, "UTF-8");
    } catch (const std::exception&) {
      return raw;
    }
  };
  std::string radix = text(RADIXCHAR);
  if (!radix.empty()) info.decimalSeparator = radix;
  info.thousandSeparator = text(THOUSEP);
  for (int m = 0; m < 12; ++m) {
    std::string shortName = text(ABMON_1 + m);
    std::string longName = text(MON_1 + m);
    if (!shortName.empty()) info.shortMonthNames[m] = shortName;
    if (!longName.empty()) info.longMonthNames[m] = longName;
  }
  std::string am = text(AM_STR), pm = text(PM_STR);
  // Locales without a 12-hour clock leave these empty; the English designators
  // still apply to the values we read.
  if (!am.empty()) info.amDesignator = am;
  if (!pm.empty()) info.pmDesignator = pm;
  std::string language = text(_NL_IDENTIFICATION_LANGUAGE);
  std::string territory = text(_NL_IDENTIFICATION_TERRITORY);
  if (name == "C" || name == "POSIX" || StartsText("C.", name) || language.empty() ||
      ContainsText(language, "i18n")) {
    info.languageName = "English";
  } else {
    info.languageName = territory.empty() ? language : language + " (" + territory + ")";
  }
  freelocale(loc);
  return info;
}

namespace {
const TLocaleInfo& LoadedInfo() {
  if (!gLoaded) {
    gInfo = ReadLocaleInfo("");
    gLoaded = true;
  }
  return gInfo;
}
}  // namespace

TLocaleInfo LocaleInfo() {
  std::lock_guard lock(gMutex);
  return LoadedInfo();
}

std::string LocaleDecimalSeparator() {
  std::lock_guard lock(gMutex);
  return LoadedInfo().decimalSeparator;
}

void SetLocaleInfo(const TLocaleInfo& info) {
  std::lock_guard lock(gMutex);
  gInfo = info;
  gLoaded = true;
}

}  // namespace tabulith
