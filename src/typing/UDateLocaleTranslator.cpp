#include "UDateLocaleTranslator.h"

#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::array<std::string_view, 12> kEnglishMonths = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kEnglishFullMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

bool Contains(std::string_view value, const std::string& part) {
  // An empty designator or name (a locale without one) is never found.
  return !part.empty() && value.find(part) != std::string_view::npos;
}

std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t hit = text.find(from);
  if (hit != std::string::npos) text.replace(hit, from.size(), to);
  return text;
}

}  // namespace

TDateLocaleTranslator::TDateLocaleTranslator() : TDateLocaleTranslator(LocaleInfo()) {}

TDateLocaleTranslator::TDateLocaleTranslator(const TLocaleInfo& locale)
    : am_(locale.amDesignator), pm_(locale.pmDesignator), localMonths_(locale.shortMonthNames) {
  for (std::size_t m = 0; m < 12; ++m) {
    lowerLocalFullMonths_[m] = LowerCase(locale.longMonthNames[m]);
    lowerLocalMonths_[m] = LowerCase(locale.shortMonthNames[m]);
  }
}

const std::array<std::string_view, 12>& TDateLocaleTranslator::EnglishMonthNames() {
  return kEnglishMonths;
}

bool TDateLocaleTranslator::HasLocalAmPm(std::string_view value) const {
  return Contains(value, am_) || Contains(value, pm_);
}

std::string TDateLocaleTranslator::TranslateAmPm(std::string_view value) const {
  return ReplaceFirst(ReplaceFirst(std::string(value), am_, "AM"), pm_, "PM");
}

bool TDateLocaleTranslator::HasLocalMonthName(std::string_view value) const {
  for (const std::string& name : localMonths_)
    if (Contains(value, name)) return true;
  return false;
}

std::string TDateLocaleTranslator::TranslateMonthNames(std::string_view value) const {
  std::string text(value);
  for (std::size_t m = 0; m < 12; ++m)
    text = ReplaceFirst(std::move(text), localMonths_[m], kEnglishMonths[m]);
  return text;
}

std::string TDateLocaleTranslator::MonthNamesToNumbers(std::string_view value) const {
  std::string text = LowerCase(value);
  // Every full name before any abbreviation: an abbreviation is mostly the
  // start of its full name, which it would otherwise cut in two.
  for (const auto* local : {&lowerLocalFullMonths_, &lowerLocalMonths_})
    for (std::size_t m = 0; m < 12; ++m)
      text = ReplaceFirst(std::move(text), (*local)[m], kEnglishMonths[m]);
  for (const auto* english : {&kEnglishFullMonths, &kEnglishMonths})
    for (std::size_t m = 0; m < 12; ++m)
      text = ReplaceFirst(std::move(text), (*english)[m], std::to_string(m + 1));
  return text;
}

}  // namespace tabulith
