#pragma once

#include <cstdint>
#include <string>

// Date-time values as the program's formats count them: days since
// 1899-12-30 with the time of day as the fraction (so 2.5 is 1900-01-01 noon).
// Dates before the epoch count negative days; the fraction is always the time
// of day taken as an absolute value, as the desktop formats do.
namespace tabulith {

using TDateTime = double;

struct TDateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

// Throws EConvertError when the parts do not form a valid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// Non-throwing forms.
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& result);
TDateTimeParts DecodeDateTime(TDateTime value);

// Days from 0001-01-01 (day 1) and the Julian day number of a date.
std::int64_t DateToJulianDay(int year, int month, int day);
void JulianDayToDate(std::int64_t julianDay, int& year, int& month, int& day);

// The current local date and time.
TDateTime Now();
TDateTimeParts NowParts();

// "yyyy-mm-dd hh:mm:ss:zzz" of the current local time, the stamp of log lines.
std::string LogTimestamp();
std::string FormatLogTimestamp(const TDateTimeParts& parts);

// Milliseconds of a monotonic clock, for elapsed times.
std::uint64_t TickCount();

}  // namespace tabulith
