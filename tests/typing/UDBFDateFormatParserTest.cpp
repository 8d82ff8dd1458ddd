#include "UDBFDateFormatParser.h"

#include <gtest/gtest.h>

#include <set>

namespace tabulith {
namespace {

class DBFDateFormatParserTest : public ::testing::Test {
 protected:
  TDBFDateFormatParser parser{DefaultLocaleInfo()};
};

TEST_F(DBFDateFormatParserTest, DisplayNamesSpellHoursAndFractionsTheDbfWay) {
  EXPECT_EQ(parser.DisplayFormatName("yyyy-mm-dd hh24:mi:ss.fff"), "yyyy-mm-dd hh:mi:ss.nnn");
  EXPECT_EQ(parser.DefaultFormatName(), "yyyy-mm-dd hh:mi:ss");
  const auto& choices = parser.FormatChoices();
  ASSERT_EQ(choices.size(), 89u);
  EXPECT_EQ(choices[0], "Auto Detect");
  EXPECT_EQ(std::set<std::string>(choices.begin(), choices.end()).size(), 89u);
  EXPECT_EQ(parser.InternalFormatOf("yyyy-mm-dd hh:mi:ss.nnn"), "yyyy-mm-dd hh24:mi:ss.fff");
  EXPECT_EQ(parser.InternalFormatOf("yyyy-mm-dd hh24:mi:ss.fff"), "yyyy-mm-dd hh24:mi:ss.fff");
  EXPECT_EQ(parser.InternalFormatOf("Auto Detect"), "Auto Detect");
}

TEST_F(DBFDateFormatParserTest, ColumnFormatsAreDisplayNames) {
  EXPECT_EQ(parser.DetectColumnFormat({{"2020-01-31 10:20:30.123"}}, 0), "yyyy-mm-dd hh:mi:ss.nnn");
  EXPECT_EQ(parser.DetectColumnFormat({{"hello"}}, 0), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(parser.DetectDisplayFormat("10:20:30"), "hh:mi:ss");
}

struct TNormalizeCase {
  const char* format;
  const char* value;
  const char* expected;
};

// The rewrites of formats the DBF side cannot read as written.
const TNormalizeCase kRewrites[] = {
    {"yyyy.mm.dd", "2020.01.31", "2020-01-31"},
    {"dd.mm.yyyy", "31.01.2020", "31-01-2020"},
    {"yyyymmdd", "20200131", "2020-01-31"},
    {"yyyymmdd", "2020013", "2020013"},  // the length does not fit
    {"yyyymm", "202001", "2020-01-01"},
    {"yymmdd", "200131", "20-01-31"},
    {"dd/mm/yy", "31/01/20", "20-01-31"},
    {"dd.mm.yy", "31.01.20", "20-01-31"},
    {"dd-mm-yy", "31-01-20", "20-01-31"},
    {"dd-mm-yy", "5-1-20", "5-1-20"},
    {"yy.mm.dd", "20.01.31", "20-01-31"},
    {"yy/mm/dd", "20/01/31", "20-01-31"},
    {"yyyy-mm-ddThh24:mi:ss.fff", "2020-01-31T10:20:30.123", "2020-01-31 10:20:30"},
    {"mm.dd.yyyy hh24.mi.ss", "01.31.2020 10.20.30", "01/31/2020 10:20:30"},
    {"dd.mm.yyyy hh24:mi:ss", "31.01.2020 10:20:30", "2020-01-31 10:20:30"},
    {"yyyymmdd hh24:mi:ss", "20200131 10:20:30", "2020-01-31 10:20:30"},
    {"yyyy_mm_dd_hh24:mi:ss", "2020_01_31_10:20:30", "2020-01-31 10:20:30"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-01-31-10.20.30.123456", "2020-01-31 10.20.30"},
    {"yyyy.mm.dd hh24:mi:ss.fff", "2020.01.31 10:20:30.123", "2020-01-31 10:20:30"},
    {"yyyymmddhh24miss", "20200131102030", "2020-01-31 10:20:30"},
    {"dd.mm.yyyy.", "31.01.2020.", "2020-01-31"},
    {"dd.mm.yyyy. hh24:mi:ss", "31.01.2020. 10:20:30", "2020-01-31 10:20:30"},
    {"yyyy:mm:dd", "2020:01:31", "2020-01-31"},
    {"yyyy:mm:dd hh24:mi:ss", "2020:01:31 10:20:30", "2020-01-31 10:20:30"},
    {"yyyy:mm:dd hh24:mi:ssTZR", "2020:01:31 10:20:30+08:00", "2020-01-31 10:20:30"},
};

// The clean-up every value goes through.
const TNormalizeCase kCleanUps[] = {
    {"yyyy-mm-dd hh:mi:ss", "2020-01-31T10:20:30Z", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30.123Z\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30Z\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30.123+08:00\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31\")", "2020-01-31"},
    {"detect per record", "2020-01-31 10:20:30 UTC", "2020-01-31 10:20:30"},
    {"detect per record", "2020-01-31 10:20:30+0800", "2020-01-31 10:20:30"},
    {"detect per record", "2020-01-31 10:20:30.1234567 +08:00", "2020-01-31 10:20:30"},
    {"detect per record", "2020-01-31T10:20:30.123456Z", "2020-01-31 10:20:30"},
    {"detect per record", "10:20:30:123", "10:20:30"},
    {"detect per record", "20200131", "2020-01-31"},
    {"detect per record", "43831.5", "2020-01-01 12:00:00"},
    {"detect per record", "hello", "hello"},
    // No month of that name: the value stays as written, and a "T" inside a
    // word stays too.
    {"dd mon yyyy", "15 OCTOBRE 2020", "15 OCTOBRE 2020"},
    {"dd mon yyyy", "31 Feb 2020", "31 feb 2020"},  // no such day
    {"Auto Detect", "TBD", "TBD"},
    {"yyyy-mm-dd", "", ""},
};

TEST_F(DBFDateFormatParserTest, NormalizeRewritesFormatsTheDbfSideCannotRead) {
  for (const TNormalizeCase& c : kRewrites)
    EXPECT_EQ(parser.NormalizeDateValue(c.value, c.format), c.expected) << c.value;
}

TEST_F(DBFDateFormatParserTest, NormalizeCleansEveryValue) {
  for (const TNormalizeCase& c : kCleanUps)
    EXPECT_EQ(parser.NormalizeDateValue(c.value, c.format), c.expected) << c.value;
}

// The tables read dates only as "yyyy-mm-dd" (with the time after a blank):
// a month written as a name, full or abbreviated, in any letter case, is read
// into its number.
const TNormalizeCase kMonthNames[] = {
    {"dd mon yyyy", "31 January 2020", "2020-01-31"},
    {"dd mon yyyy", "31 JANUARY 2020", "2020-01-31"},
    {"dd mon yyyy", "31 jan 2020", "2020-01-31"},
    {"dd mon yy", "31 Jan 20", "2020-01-31"},
    {"dd mon yy", "29 February 20", "2020-02-29"},
    {"mon dd, yy", "Jan 31, 20", "2020-01-31"},
    {"mon dd, yyyy", "March 31, 2020", "2020-03-31"},
    {"dd-mon-yy", "30-april-20", "2020-04-30"},
    {"detect per record", "31 May 2020", "2020-05-31"},
    {"detect per record", "June 30, 2020", "2020-06-30"},
    {"detect per record", "31/July/2020:10:20:30 +0800", "2020-07-31 10:20:30"},
    {"detect per record", "31/Jan/2020:10:20:30 +0800", "2020-01-31 10:20:30"},
    {"detect per record", "August 31 2020 10:20PM", "2020-08-31 22:20:00"},
    {"detect per record", "Jan 31 2020 10:20:30:123PM", "2020-01-31 22:20:30"},
    {"detect per record", "30 September 2020 10:20:30:123", "2020-09-30 10:20:30"},
    {"detect per record", "Thu, 07 Mar 2019", "2019-03-07"},
    {"detect per record", "Sat, 31 October 2020", "2020-10-31"},
    {"detect per record", "Tue, 05 Mar 2019 14:20:30 +0800", "2019-03-05 14:20:30"},
    {"detect per record", "Tue Mar 05 2019 14:20:30 GMT+0800", "2019-03-05 14:20:30"},
    {"detect per record", "Mon November 30 2020 14:20:30 GMT+0800", "2020-11-30 14:20:30"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "Tue Mar 05 14:20:30 +0800 2019", "2019-03-05 14:20:30"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "Thu December 31 4:20:30 +08:00 2020", "2020-12-31 04:20:30"},
    {"dd mon yyyy", " 31 January 2020 ", "2020-01-31"},
    {"dd mon yyyy", "January 31, 2020", "january 31, 2020"},  // not the chosen format: cleaned only
};

TEST_F(DBFDateFormatParserTest, MonthNamesBecomeNumbers) {
  for (const TNormalizeCase& c : kMonthNames)
    EXPECT_EQ(parser.NormalizeDateValue(c.value, c.format), c.expected) << c.value;
  // Date-time fields that keep milliseconds keep them here too.
  parser.SetKeepMilliseconds(true);
  EXPECT_EQ(parser.NormalizeDateValue("Jan 31 2020 10:20:30:123PM", "detect per record"),
            "2020-01-31 22:20:30.123");
  EXPECT_EQ(parser.NormalizeDateValue("31 Jan 2020 10:20:30:000", "detect per record"),
            "2020-01-31 10:20:30");
}

TEST(DBFDateFormatParserLocaleTest, LocalNamesBecomeEnglish) {
  TLocaleInfo german = DefaultLocaleInfo();
  german.shortMonthNames[9] = "Okt";
  german.amDesignator = "vorm.";
  german.pmDesignator = "nachm.";
  german.longMonthNames[2] = "März";
  german.longMonthNames[9] = "Oktober";
  TDBFDateFormatParser parser(german);
  EXPECT_EQ(parser.NormalizeDateValue("31 Okt 2020", "dd mon yyyy"), "2020-10-31");
  EXPECT_EQ(parser.NormalizeDateValue("31 Oktober 2020", "detect per record"), "2020-10-31");
  EXPECT_EQ(parser.NormalizeDateValue("31 MÄRZ 2020", "dd mon yyyy"),
            "31 MÄRZ 2020");  // ASCII case only
  EXPECT_EQ(parser.NormalizeDateValue("März 31, 2020", "mon dd, yyyy"), "2020-03-31");
  EXPECT_EQ(parser.NormalizeDateValue("01/31/2020 10:20:30 nachm.", "detect per record"),
            "01/31/2020 10:20:30 PM");
  // Designators are only translated where the format has one.
  EXPECT_EQ(parser.NormalizeDateValue("nachm.", "yyyy-mm-dd"), "nachm.");
}

}  // namespace
}  // namespace tabulith
