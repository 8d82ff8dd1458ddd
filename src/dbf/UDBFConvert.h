#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "UDateTime.h"

// Number and date text conversions of the DBF engine, independent of the C
// locale of the process.
namespace tabulith::dbf {

// General format with at most `precision` significant digits (1..17): fixed
// notation when the integer digits fit and the value is at least 1e-5 in
// magnitude, else "d.dddE+x" style scientific notation ("1.5E20", "1E-7");
// trailing zeros removed.
std::string FormatFloatGeneral(double value, int precision);
// The shortest text that reads back as the same double, in general format.
std::string FormatFloatShortest(double value);

// Reads a decimal number; leading and trailing blanks are allowed, `decimal`
// is the decimal separator. Nothing else may follow. Accepts an exponent.
std::optional<double> ParseFloat(std::string_view text, char decimal = '.');

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.zzz]]" (also with "T" between)
// or "hh:mm[:ss]" with the fixed separators "-" and ":"; nullopt when the text
// is not such a date-time or is not a valid one.
std::optional<TDateTime> ParseFixedDateTime(std::string_view text);
// "yyyy-mm-dd", or "yyyy-mm-dd hh:mm:ss" when there is a time of day.
std::string FormatFixedDateTime(TDateTime value);

// Milliseconds since 0001-01-01 counted from 86 400 000 (that day's midnight),
// the way dBase VII timestamps count, and back.
double DateTimeToTimeStampMs(TDateTime value);
TDateTime TimeStampMsToDateTime(double ms);

// Julian day number of the date part and milliseconds of the day (Visual
// FoxPro datetimes), and back.
void DateTimeToJulian(TDateTime value, std::int32_t& day, std::int32_t& ms);
TDateTime JulianToDateTime(std::int32_t day, std::int32_t ms);

}  // namespace tabulith::dbf
