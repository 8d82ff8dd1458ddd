/*
 * Converts between calendar dates, times and TDateTime day counts, and reads the clocks. Encoding
 * takes DayNumber, a count from 0001-01-01, and subtracts kDateDelta. Decoding adds kDateDelta
 * back and hands the result to DayNumberToDate; the Julian day functions reuse both helpers with
 * another offset. EncodeDate, EncodeTime and EncodeDateTime throw on parts that IsValidDate or
 * IsValidTime reject, while TryEncodeDateTime reports the same check as false. NowParts and
 * LogTimestamp read the local wall clock, and TickCount reads a monotonic one.
 */
#include "UDateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "UException.h"

namespace tabulith {

namespace {

// Days from 0001-01-01 to 1899-12-30, the epoch of TDateTime.
constexpr std::int64_t kDateDelta = 693594;
// Milliseconds per day: the fraction of a TDateTime times this is the time of day in milliseconds.
constexpr double kMsPerDay = 86400000.0;

// Day number of a date counted from 0001-01-01 = 1 (proleptic Gregorian).
std::int64_t DayNumber(int year, int month, int day) {
  // Days before the first of each month in a common year; February 29 is added below for leap
  // years.
  static constexpr int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  std::int64_t y = year - 1;
  // Example 1899-12-30: y = 1898 gives 692770 + 474 - 18 + 4, plus 334 for December and 30 days,
  // which is 693594. That equals kDateDelta, so this date encodes to 0.
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kCumulative[month - 1] + day;
  if (month > 2 && IsLeapYear(year)) ++days;
  return days;
}

void DayNumberToDate(std::int64_t number, int& year, int& month, int& day) {
  // Civil-from-days over the 400-year cycle, shifted to a March-based year.
  std::int64_t z = number - 1 + 306;  // days since 0000-03-01
  // Floor division by the 400-year cycle of 146097 days, also correct for negative z.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Years here start in March, so January and February belong to the next civil year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day))
    throw EConvertError(fmt::format("Invalid date {:04}-{:02}-{:02}", year, month, day));
  // 2000-01-01: DayNumber gives 730120, and 730120 - 693594 = 36526.
  return static_cast<double>(DayNumber(year, month, day) - kDateDelta);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond))
    throw EConvertError(
        fmt::format("Invalid time {:02}:{:02}:{:02}.{:03}", hour, minute, second, millisecond));
  // 12:00 gives 43200000 / 86400000 = 0.5.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result) {
  if (!IsValidDate(p.year, p.month, p.day) ||
      !IsValidTime(p.hour, p.minute, p.second, p.millisecond))
    return false;
  // Example 1899-12-29 06:00: date is -1 and time is 0.25, so the result is -1.25 rather than
  // -0.75.
  double date = static_cast<double>(DayNumber(p.year, p.month, p.day) - kDateDelta);
  double time =
      (((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
  // Before the epoch the time of day still counts forward from midnight.
  result = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(const TDateTimeParts& parts) {
  TDateTime result;
  if (!TryEncodeDateTime(parts, result))
    throw EConvertError(fmt::format("Invalid date-time {:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}",
                                    parts.year, parts.month, parts.day, parts.hour, parts.minute,
                                    parts.second, parts.millisecond));
  return result;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // trunc, not floor, matches the negative form. -1.25 splits into day -1 and fraction 0.25, back
  // to 1899-12-29 06:00.
  double days = std::trunc(value);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - days) * kMsPerDay));
  auto dayNumber = static_cast<std::int64_t>(days);
  // A value within half a millisecond of midnight, such as 0.9999999999, rounds to 86400000 ms. It
  // becomes 00:00:00.000 of the next day, one day further from the epoch in the value's direction.
  if (ms >= 86400000) {  // rounding reached the next midnight
    ms -= 86400000;
    dayNumber += value < 0 ? -1 : 1;
  }
  DayNumberToDate(dayNumber + kDateDelta, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.hour = static_cast<int>(ms / 3600000);
  return p;
}

std::int64_t DateToJulianDay(int year, int month, int day) {
  // Julian day number of 0001-01-01 (proleptic Gregorian) is 1721426.
  return DayNumber(year, month, day) + 1721425;
}

void JulianDayToDate(std::int64_t julianDay, int& year, int& month, int& day) {
  DayNumberToDate(julianDay - 1721425, year, month, day);
}

TDateTimeParts NowParts() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go to localtime_r, and the milliseconds come from the same reading, so both
  // describe one instant.
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  TDateTimeParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

// NowParts clamps a leap second to 59, so IsValidTime accepts its parts here.
TDateTime Now() { return EncodeDateTime(NowParts()); }

std::string FormatLogTimestamp(const TDateTimeParts& p) {
  // The milliseconds follow a colon, not a dot.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}:{:03}", p.year, p.month, p.day, p.hour,
                     p.minute, p.second, p.millisecond);
}

std::string LogTimestamp() { return FormatLogTimestamp(NowParts()); }

std::uint64_t TickCount() {
  // steady_clock does not jump when the wall clock is set, so the difference of two readings is
  // elapsed time. Its zero point is unspecified.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace tabulith
