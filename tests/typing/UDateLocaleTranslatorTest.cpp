#include "UDateLocaleTranslator.h"

#include <gtest/gtest.h>

namespace tabulith {
namespace {

TLocaleInfo GermanLocale() {
  TLocaleInfo info = DefaultLocaleInfo();
  info.shortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  info.longMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  info.amDesignator = "vorm.";
  info.pmDesignator = "nachm.";
  return info;
}

TEST(DateLocaleTranslatorTest, EnglishLocaleLowerCasesMonthNamesOnly) {
  TDateLocaleTranslator translator(DefaultLocaleInfo());
  EXPECT_TRUE(translator.HasLocalMonthName("05 Mar 2019"));
  EXPECT_FALSE(translator.HasLocalMonthName("05 MAR 2019"));  // exact letter case
  EXPECT_EQ(translator.TranslateMonthNames("05 Mar 2019"), "05 mar 2019");
  EXPECT_TRUE(translator.HasLocalAmPm("10:20 PM"));
  EXPECT_FALSE(translator.HasLocalAmPm("10:20 pm"));
  EXPECT_EQ(translator.TranslateAmPm("10:20 PM"), "10:20 PM");
}

TEST(DateLocaleTranslatorTest, LocalNamesAndDesignatorsBecomeEnglish) {
  TDateLocaleTranslator translator(GermanLocale());
  EXPECT_TRUE(translator.HasLocalMonthName("31 Okt 2020"));
  EXPECT_EQ(translator.TranslateMonthNames("31 Okt 2020"), "31 oct 2020");
  EXPECT_EQ(translator.TranslateMonthNames("1 Mär - 2 Mär"), "1 mar - 2 Mär");  // first occurrence
  EXPECT_FALSE(translator.HasLocalMonthName("31 Oct 2020"));
  EXPECT_TRUE(translator.HasLocalAmPm("10:20 nachm."));
  EXPECT_EQ(translator.TranslateAmPm("10:20 nachm."), "10:20 PM");
  EXPECT_EQ(translator.TranslateAmPm("vorm. bis nachm. vorm."), "AM bis PM vorm.");
}

TEST(DateLocaleTranslatorTest, MonthNamesToNumbers) {
  TDateLocaleTranslator german(GermanLocale());
  EXPECT_EQ(german.MonthNamesToNumbers("Dez"), "12");
  EXPECT_EQ(german.MonthNamesToNumbers("Mai"), "5");
  EXPECT_EQ(german.MonthNamesToNumbers("MAY"), "5");  // English names in any case
  TDateLocaleTranslator english(DefaultLocaleInfo());
  EXPECT_EQ(english.MonthNamesToNumbers("SEP"), "9");
  EXPECT_EQ(english.MonthNamesToNumbers("31 Jan 2020"), "31 1 2020");
  // Full names, whatever their letter case, and never cut into an
  // abbreviation and a rest ("1uary").
  struct TCase {
    const TDateLocaleTranslator& translator;
    const char* name;
    const char* number;
  } cases[] = {
      {english, "January", "1"},
      {english, "FEBRUARY", "2"},
      {english, "march", "3"},
      {english, "April", "4"},
      {english, "May", "5"},
      {english, "JUNE", "6"},
      {english, "July", "7"},
      {english, "August", "8"},
      {english, "September", "9"},
      {english, "October", "10"},
      {english, "November", "11"},
      {english, "december", "12"},
      {english, "31 June 2020", "31 6 2020"},
      {german, "Januar", "1"},
      {german, "März", "3"},
      {german, "Oktober", "10"},
      {german, "DEZEMBER", "12"},
      {german, "Juli", "7"},
      {german, "Okt", "10"},
      {german, "March", "3"},  // English full names in any locale
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.translator.MonthNamesToNumbers(c.name), c.number) << c.name;
  EXPECT_EQ(english.MonthNamesToNumbers("Foo"), "foo");  // no month at all
}

TEST(DateLocaleTranslatorTest, EmptyDesignatorsAreNeverFound) {
  TLocaleInfo info = DefaultLocaleInfo();
  info.amDesignator.clear();
  info.pmDesignator.clear();
  TDateLocaleTranslator translator(info);
  EXPECT_FALSE(translator.HasLocalAmPm("10:20"));
  EXPECT_EQ(translator.TranslateAmPm("10:20"), "10:20");
}

}  // namespace
}  // namespace tabulith
