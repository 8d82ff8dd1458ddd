#include "UDateLocaleTranslator.h"

#include <gtest/gtest.h>

namespace tabulith {
namespace {

TLocaleInfo GermanLocale() {
  TLocaleInfo info = DefaultLocaleInfo();
  info.shortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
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
  EXPECT_EQ(english.MonthNamesToNumbers("January"), "1uary");  // only the abbreviation is known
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
