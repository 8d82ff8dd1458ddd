#include "UDateFormatMatcher.h"

#include <gtest/gtest.h>

#include "UFileDateFormatMatcher.h"
#include "UTableDateFormatMatcher.h"

namespace tabulith {
namespace {

const TSampleRows kRows = {{"31/01/2020", "43831", "202001", "hello", "20200131"},
                           {"01/02/2020", "43832", "202002", "", "20200201"}};

TEST(DateFormatMatcherTest, BaseMatcherProposesNothing) {
  TDateFormatParser parser(DefaultLocaleInfo());
  TDateFormatMatcher matcher(&parser);
  EXPECT_EQ(matcher.SuggestFormat("a", 0, kRows), "");
  EXPECT_EQ(matcher.MatchColumnFormat(0, kRows), "mm/dd/yyyy");
  EXPECT_EQ(matcher.FormatChoices().size(), 89u);
  TDateFormatMatcher withoutParser;
  EXPECT_TRUE(withoutParser.FormatChoices().empty());
  EXPECT_EQ(withoutParser.MatchColumnFormat(0, kRows), "");
}

TEST(DateFormatMatcherTest, FileMatcherProposesRawDateFormatsOnly) {
  TTableStruct table;
  TFileDateFormatMatcher matcher(table);
  EXPECT_EQ(matcher.SuggestFormat("any", 0, kRows), "mm/dd/yyyy");
  EXPECT_EQ(matcher.SuggestFormat("any", 1, kRows), "");  // serial numbers
  EXPECT_EQ(matcher.SuggestFormat("any", 2, kRows), "");  // yyyymm
  EXPECT_EQ(matcher.SuggestFormat("any", 3, kRows), "");  // the last non-empty value is no date
  EXPECT_EQ(matcher.SuggestFormat("any", 4, kRows), "yyyymmdd");
  EXPECT_EQ(matcher.Parser(), &table.DateFormatParser());
}

TEST(DateFormatMatcherTest, TableMatcherProposesForDateTimeFieldsOnly) {
  TTableStruct table;
  table.FieldTypeMap["born"] = TFieldType::ftDate;
  table.FieldTypeMap["name"] = TFieldType::ftString;
  TTableDateFormatMatcher matcher(table);
  EXPECT_EQ(matcher.SuggestFormat("BORN", 0, kRows), "mm/dd/yyyy");
  EXPECT_EQ(matcher.SuggestFormat("born", 3, kRows), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(matcher.SuggestFormat("name", 0, kRows), "");
  EXPECT_EQ(matcher.SuggestFormat("unknown", 0, kRows), "");
}

}  // namespace
}  // namespace tabulith
