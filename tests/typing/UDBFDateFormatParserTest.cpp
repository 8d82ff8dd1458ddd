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
    {"dd mon yy", "31 Jan 20", "20 jan 31"},
    {"mon dd, yy", "Jan 31, 20", "20 jan 31"},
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
    {"dy mon dd hh24:mi:ss TZR yyyy", "Tue Mar 05 14:20:30 +0800 2019", "mar 05  2019 14:20:30"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "Thu Mar 07 4:20:30 +08:00 2019", "mar 07  2019 4:20:30"},
};

// The clean-up every value goes through.
const TNormalizeCase kCleanUps[] = {
    {"yyyy-mm-dd hh:mi:ss", "2020-01-31T10:20:30Z", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30.123Z\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30Z\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31T10:20:30.123+08:00\")", "2020-01-31 10:20:30"},
    {"detect per record", "ISODate(\"2020-01-31\")", "2020-01-31"},
    {"detect per record", "Tue, 05 Mar 2019 14:20:30 +0800", "05 mar 2019 14:20:30"},
    {"detect per record", "Tue Mar 05 2019 14:20:30 GMT+0800", "mar 05 2019 14:20:30"},
    {"detect per record", "Thu, 07 Mar 2019", "07 mar 2019"},
    {"detect per record", "2020-01-31 10:20:30 UTC", "2020-01-31 10:20:30"},
    {"detect per record", "2020-01-31 10:20:30+0800", "2020-01-31 10:20:30"},
    {"detect per record", "2020-01-31 10:20:30.1234567 +08:00", "2020-01-31 10:20:30"},
    {"detect per record", "31/Jan/2020:10:20:30 +0800", "31/jan/2020:10:20:30"},
    {"detect per record", "2020-01-31T10:20:30.123456Z", "2020-01-31 10:20:30"},
    {"detect per record", "Jan 31 2020 10:20:30:123PM", "jan 31 2020 10:20:30PM"},
    {"detect per record", "10:20:30:123", "10:20:30"},
    {"detect per record", "20200131", "2020-01-31"},
    {"detect per record", "43831.5", "2020-01-01 12:00:00"},
    {"detect per record", "hello", "hello"},
    {"dd mon yyyy", "15 OCT 2020", "15 OCT 2020"},  // a "T" inside a word stays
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

TEST(DBFDateFormatParserLocaleTest, LocalNamesBecomeEnglish) {
  TLocaleInfo german = DefaultLocaleInfo();
  german.shortMonthNames[9] = "Okt";
  german.amDesignator = "vorm.";
  german.pmDesignator = "nachm.";
  TDBFDateFormatParser parser(german);
  EXPECT_EQ(parser.NormalizeDateValue("31 Okt 2020", "dd mon yyyy"), "31 oct 2020");
  EXPECT_EQ(parser.NormalizeDateValue("01/31/2020 10:20:30 nachm.", "detect per record"),
            "01/31/2020 10:20:30 PM");
  // Designators are only translated where the format has one.
  EXPECT_EQ(parser.NormalizeDateValue("nachm.", "yyyy-mm-dd"), "nachm.");
}

}  // namespace
}  // namespace tabulith
