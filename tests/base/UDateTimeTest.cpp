/*
 * Pins the date serials used by the date helpers: day 0 is 30 December 1899, whole days count
 * forward, and the fraction is the time of day. It then checks round trips, Julian days and the
 * log timestamp text.
 */
#include "UDateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "UException.h"

namespace tabulith {
namespace {

TEST(DateTimeTest, EpochAndKnownSerials) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // 1 January 1900 is two days after day 0, so its serial is 2.0. Dates before 1899-12-30 get
  // negative serials, down to -693593 for 1 January of year 1.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTimeTest, RoundTripAcrossCenturiesAndBeforeTheEpoch) {
  const TDateTimeParts cases[] = {
      {2024, 2, 29, 23, 59, 59, 999}, {1900, 3, 1, 0, 0, 0, 0}, {1899, 12, 29, 6, 0, 0, 0},
      {1, 1, 1, 0, 0, 1, 0},          {9999, 12, 31, 12, 30, 0, 5}, {1600, 2, 29, 1, 2, 3, 4},
  };
  // The parts are compared through the formatted timestamp, so each field, milliseconds included,
  // must survive the trip through a double.
  for (const auto& p : cases) {
    TDateTimeParts back = DecodeDateTime(EncodeDateTime(p));
    EXPECT_EQ(FormatLogTimestamp(back), FormatLogTimestamp(p));
  }
  // Before the epoch the fraction still counts the time of day forward.
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
}

TEST(DateTimeTest, JulianDays) {
  EXPECT_EQ(DateToJulianDay(2000, 1, 1), 2451545);
  EXPECT_EQ(DateToJulianDay(1970, 1, 1), 2440588);
  int y, m, d;
  JulianDayToDate(2451545, y, m, d);
  EXPECT_EQ((std::array<int, 3>{y, m, d}), (std::array<int, 3>{2000, 1, 1}));
}

TEST(DateTimeTest, LogTimestampFormat) {
  EXPECT_EQ(FormatLogTimestamp({2024, 3, 5, 7, 8, 9, 12}), "2024-03-05 07:08:09:012");
  // The current timestamp has the same fixed width as the formatted example above, 23 characters.
  EXPECT_EQ(LogTimestamp().size(), 23u);
}

}  // namespace
}  // namespace tabulith
