#include <gtest/gtest.h>

#include "UDBFConvert.h"
#include "UDateTime.h"

namespace tabulith::dbf {
namespace {

TEST(DBFConvertTest, GeneralFormat) {
  struct Case {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {12345.678, 5, "12346"},  {3.1, 10, "3.1"},
      {0.5, 15, "0.5"},         {-2.25, 15, "-2.25"},
      {1e20, 15, "1E20"},       {1.5e-7, 15, "1.5E-7"},
      {0.00001, 15, "0.00001"}, {100, 15, "100"},
      {123456.7, 2, "1.2E5"},   {0, 5, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloatGeneral(c.value, c.precision), c.text) << c.value;
  }
  EXPECT_EQ(FormatFloatShortest(0.1), "0.1");
  EXPECT_EQ(FormatFloatShortest(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(FormatFloatShortest(120000), "120000");
  EXPECT_EQ(FormatFloatShortest(1e20), "1E20");
}

TEST(DBFConvertTest, ParseFloatIsStrict) {
  EXPECT_EQ(ParseFloat(" 12.5 "), 12.5);
  EXPECT_EQ(ParseFloat("+1E3"), 1000);
  EXPECT_EQ(ParseFloat("3,25", ','), 3.25);
  EXPECT_FALSE(ParseFloat("12a").has_value());
  EXPECT_FALSE(ParseFloat("inf").has_value());
  EXPECT_FALSE(ParseFloat("").has_value());
}

TEST(DBFConvertTest, FixedDateTimes) {
  EXPECT_EQ(ParseFixedDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  EXPECT_NEAR(*ParseFixedDateTime("2024-03-05 10:20:30"),
              EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), 1e-9);
  EXPECT_NEAR(*ParseFixedDateTime("10:20"), EncodeTime(10, 20, 0, 0), 1e-9);
  EXPECT_FALSE(ParseFixedDateTime("2024-02-30").has_value());
  EXPECT_FALSE(ParseFixedDateTime("yesterday").has_value());
  EXPECT_EQ(FormatFixedDateTime(EncodeDate(2024, 3, 5) + EncodeTime(1, 2, 3, 0)),
            "2024-03-05 01:02:03");
}

TEST(DBFConvertTest, TimeStampsCountMillisecondsFromYearOne) {
  EXPECT_EQ(DateTimeToTimeStampMs(EncodeDate(1, 1, 1)), 86400000.0);
  TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);
  EXPECT_NEAR(TimeStampMsToDateTime(DateTimeToTimeStampMs(when)), when, 1e-9);
}

TEST(DBFConvertTest, JulianDays) {
  std::int32_t day = 0, ms = 0;
  DateTimeToJulian(EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), day, ms);
  EXPECT_EQ(day, 2460375);
  EXPECT_EQ(ms, 37230000);
  EXPECT_NEAR(JulianToDateTime(2460375, 37230400),
              EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), 1e-9);
  EXPECT_NEAR(JulianToDateTime(0, 3600000), EncodeTime(1, 0, 0, 0), 1e-9);
}

}  // namespace
}  // namespace tabulith::dbf
