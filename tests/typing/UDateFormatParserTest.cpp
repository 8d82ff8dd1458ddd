#include "UDateFormatParser.h"

#include <gtest/gtest.h>

#include "UException.h"

namespace tabulith {
namespace {

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0) {
  return EncodeDateTime({year, month, day, hour, minute, second, millisecond});
}

class DateFormatParserTest : public ::testing::Test {
 protected:
  TDateFormatParser parser{DefaultLocaleInfo()};
};

TEST_F(DateFormatParserTest, ChoicesAreAutoDetectAndEveryFormatInTableOrder) {
  const auto& choices = parser.FormatChoices();
  ASSERT_EQ(choices.size(), 89u);
  EXPECT_EQ(choices[0], "Auto Detect");
  EXPECT_EQ(choices[1], "dd/mon/yyyy:hh24:mi:ss TZR");
  EXPECT_EQ(choices[88], "Excel DateTime");
  EXPECT_EQ(parser.DefaultFormatName(), "yyyy-mm-dd hh24:mi:ss");
  EXPECT_EQ(parser.DisplayFormatName("yyyy-mm-dd hh24:mi:ss.fff"), "yyyy-mm-dd hh24:mi:ss.fff");
}

TEST_F(DateFormatParserTest, DetectColumnFormatTakesTheLastUsableValue) {
  struct TCase {
    TSampleRows rows;
    int column;
    const char* expected;
  } cases[] = {
      {{}, 0, "yyyy-mm-dd hh24:mi:ss"},
      {{{"a"}}, 1, "yyyy-mm-dd hh24:mi:ss"},  // the first row has no such column
      {{{"x", "31/01/2020"}, {"y", "2020-01-31"}}, 1, "yyyy-mm-dd"},
      {{{"2020-01-31"}, {"N/A"}, {""}, {"n/a"}}, 0, "yyyy-mm-dd"},
      {{{"2020-01-31"}, {"hello"}}, 0, "yyyy-mm-dd hh24:mi:ss"},
      {{{"N/A"}, {""}}, 0, "yyyy-mm-dd hh24:mi:ss"},
      {{{"31/01/2020", "x"}, {"short"}}, 0, "yyyy-mm-dd hh24:mi:ss"},  // "short" is no date
      {{{"31/01/2020", "x"}, {}}, 1, "yyyy-mm-dd hh24:mi:ss"},         // a short row is passed over
  };
  for (const TCase& c : cases) EXPECT_EQ(parser.DetectColumnFormat(c.rows, c.column), c.expected);
  EXPECT_EQ(parser.DetectColumnFormat({{"a", "31/01/2020"}, {"b"}}, 1), "dd/mm/yyyy");
}

TEST_F(DateFormatParserTest, DetectColumnFormatRawSkipsOnlyEmptyValues) {
  EXPECT_EQ(parser.DetectColumnFormatRaw({}, 0), "CANNOT DETECT");
  EXPECT_EQ(parser.DetectColumnFormatRaw({{"2020-01-31"}, {""}}, 0), "yyyy-mm-dd");
  EXPECT_EQ(parser.DetectColumnFormatRaw({{"2020-01-31"}, {"N/A"}}, 0), "Cannot Detect");
  EXPECT_EQ(parser.DetectColumnFormatRaw({{"abc"}, {"43831"}}, 0), "Excel Date");
}

TEST_F(DateFormatParserTest, DetectDisplayFormatFallsBackToTheDefault) {
  EXPECT_EQ(parser.DetectDisplayFormat("31/01/2020"), "dd/mm/yyyy");
  EXPECT_EQ(parser.DetectDisplayFormat("hello"), "yyyy-mm-dd hh24:mi:ss");
}

TEST_F(DateFormatParserTest, NormalizeConvertsSerialNumbersAndLeavesOtherValues) {
  struct TCase {
    const char* value;
    const char* format;
    const char* expected;
  } cases[] = {
      {"43831.5", "Excel DateTime", "2020-01-01 12:00:00"},
      {"43831", "Excel Date", "2020-01-01"},
      {"0.25", "Excel Time", "06:00:00"},
      {"43831.5", "detect per record", "2020-01-01 12:00:00"},
      {"43831", "DETECT PER RECORD", "2020-01-01"},
      {"43831.0", "Excel Date", "2020-01-01 00:00:00"},  // the point decides, not the kind
      {"1", "Excel Date", "1899-12-31"},
      {"-0.5", "Excel Time", "12:00:00"},
      {"abc", "Excel Date", "00:00:00"},  // unreadable counts as 0
      {"", "Excel Date", ""},
      {"2020-01-31T10:20:30Z", "yyyy-mm-dd hh24:mi:ss", "2020-01-31T10:20:30Z"},
      {"20200131", "Auto Detect", "20200131"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(parser.NormalizeDateValue(c.value, c.format), c.expected) << c.value;
}

TEST_F(DateFormatParserTest, SerialNumbersOutsideTheDateRangeFail) {
  try {
    parser.NormalizeDateValue("9999999", "Excel Date");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1e+07' is not a valid date and time");
  }
  EXPECT_THROW(parser.NormalizeDateValue("-700000", "Excel Time"), EConvertError);
  EXPECT_EQ(parser.NormalizeDateValue("2958465", "Excel Date"), "9999-12-31");
}

TEST(DateFormatParserLocaleTest, SerialNumbersReadWithTheLocaleSeparatorOrAPoint) {
  TLocaleInfo locale = DefaultLocaleInfo();
  locale.decimalSeparator = ",";
  TDateFormatParser parser(locale);
  EXPECT_EQ(parser.NormalizeDateValue("43831,5", "Excel DateTime"), "2020-01-01 12:00:00");
  // JSON numbers carry a point whatever the locale says.
  EXPECT_EQ(parser.NormalizeDateValue("43831.5", "Excel DateTime"), "2020-01-01 12:00:00");
}

TEST_F(DateFormatParserTest, ParseDateTimeReadsTheGroupsOfTheFormat) {
  struct TCase {
    const char* value;
    const char* format;
    TDateTime expected;
  } cases[] = {
      {"31/01/2020", "dd/mm/yyyy", At(2020, 1, 31)},
      {"01/31/20 2:05 PM", "mm/dd/yy hh:mi AM", At(2020, 1, 31, 14, 5)},
      {"12:30:00 PM", "hh24:mi:ss AM", At(1900, 1, 1, 12, 30)},  // noon stays noon
      {"12:30:00 AM", "hh24:mi:ss AM", At(1900, 1, 1, 0, 30)},   // and midnight is 0
      {"10:20:30", "hh24:mi:ss", At(1900, 1, 1, 10, 20, 30)},
      {"31 Jan 2020", "dd mon yyyy", At(2020, 1, 31)},
      {"31 DEC 20", "dd mon yy", At(2020, 12, 31)},
      {"20200131", "yyyymmdd", At(2020, 1, 31)},
      {"19991231", "yyyymmdd", At(1999, 12, 31)},  // the century is written out
      {"2020-01-31 10:20:30.123", "yyyy-mm-dd hh24:mi:ss.fff", At(2020, 1, 31, 10, 20, 30, 123)},
      {"2020-01-31 10:20:30.12", "yyyy-mm-dd hh24:mi:ss.ff", At(2020, 1, 31, 10, 20, 30, 120)},
      {"2020-01-31 10:20:30.5", "yyyy-mm-dd hh24:mi:ss.f", At(2020, 1, 31, 10, 20, 30)},
      {"2020-01-31 10:20:30.123456", "yyyy-mm-dd hh24:mi:ss.ffffff",
       At(2020, 1, 31, 10, 20, 30, 123)},
      {"2020-01-31 10:20:30.000123", "yyyy-mm-dd hh24:mi:ss.ffffff", At(2020, 1, 31, 10, 20, 30)},
      {"Fri, 31 Jan 2020 10:20:30 +0800", "dy, dd mon yyyy hh24:mi:ss TZR",
       At(2020, 1, 31, 10, 20, 30)},  // the offset's hour and minute are not the time's
      {"Fri Jan 31 10:20:30 +0800 2020", "dy mon dd hh24:mi:ss TZR yyyy",
       At(2020, 1, 31, 10, 20, 30)},
      {"2020-01", "yyyy-mm", At(2020, 1, 1)},
      {"hello", "yyyy-mm-dd", At(1900, 1, 1)},                 // does not fit the format
      {"2020-01-31", "Auto Detect", At(1900, 1, 1)},           // names no format
      {"ISODate(\"2020-01-31\")", "ISODate", At(1900, 1, 1)},  // no groups to read
      {"2020-01-31", "YYYY-MM-DD", At(2020, 1, 31)},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(parser.ParseDateTime(c.value, c.format), c.expected)
        << c.value << " as " << c.format;
}

TEST_F(DateFormatParserTest, FullMonthNamesAreDetectedAndReadInAnyLetterCase) {
  // Every format that names its month, with a full name, as the abbreviated
  // ones are detected and read.
  struct TCase {
    const char* value;
    const char* format;
    TDateTime expected;
  } cases[] = {
      {"31/January/2020:10:20:30 +0800", "dd/mon/yyyy:hh24:mi:ss TZR", At(2020, 1, 31, 10, 20, 30)},
      {"February 29 2020 10:20PM", "mon dd yyyy hh:miAM", At(2020, 2, 29, 22, 20)},
      {"31 March 2020", "dd mon yyyy", At(2020, 3, 31)},
      {"APRIL 30, 2020", "mon dd, yyyy", At(2020, 4, 30)},
      {"may 31 2020 10:20:30:123AM", "mon dd yyyy hh:mi:ss:fffAM",
       At(2020, 5, 31, 10, 20, 30, 123)},
      {"30 June 2020 10:20:30:123", "dd mon yyyy hh24:mi:ss:fff", At(2020, 6, 30, 10, 20, 30, 123)},
      {"31 JULY 20", "dd mon yy", At(2020, 7, 31)},
      {"August 31, 20", "mon dd, yy", At(2020, 8, 31)},
      {"30-September-20", "dd-mon-yy", At(2020, 9, 30)},
      {"Sat, 31 October 2020", "dy, dd mon yyyy", At(2020, 10, 31)},
      {"Mon, 30 November 2020 10:20:30 +0800", "dy, dd mon yyyy hh24:mi:ss TZR",
       At(2020, 11, 30, 10, 20, 30)},
      {"Thu December 31 2020 10:20:30 GMT+0800", "dy mon dd yyyy hh24:mi:ss GMTTZR",
       At(2020, 12, 31, 10, 20, 30)},
      {"Fri january 31 10:20:30 +0800 2020", "dy mon dd hh24:mi:ss TZR yyyy",
       At(2020, 1, 31, 10, 20, 30)},
      // Abbreviations as before.
      {"31 Jan 2020", "dd mon yyyy", At(2020, 1, 31)},
      {"30 sep 2020", "dd mon yyyy", At(2020, 9, 30)},
      {"Mar 31, 2020", "mon dd, yyyy", At(2020, 3, 31)},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(parser.DetectFormat(c.value), c.format) << c.value;
    EXPECT_DOUBLE_EQ(parser.ParseDateTime(c.value, c.format), c.expected) << c.value;
  }
}

TEST_F(DateFormatParserTest, ParseDateTimeFailsForImpossibleDates) {
  EXPECT_THROW(parser.ParseDateTime("2020-02-30", "yyyy-mm-dd"), EConvertError);
  EXPECT_THROW(parser.ParseDateTime("31 Foo 2020", "dd mon yyyy"), EConvertError);
  EXPECT_THROW(parser.ParseDateTime("31 Januaryx 2020", "dd mon yyyy"), EConvertError);
  EXPECT_THROW(parser.ParseDateTime("31 June 2020", "dd mon yyyy"), EConvertError);
  EXPECT_THROW(parser.ParseDateTime("24:00:00", "hh24:mi:ss"), EConvertError);
  EXPECT_THROW(parser.ParseDateTime("00/31/2020", "mm/dd/yyyy"), EConvertError);
}

}  // namespace
}  // namespace tabulith
