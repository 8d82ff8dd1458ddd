#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "UDateTime.h"
#include "UVirtualValue.h"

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

// The date-time a value given for a date-time field stands for: text in
// "yyyy-mm-dd[ hh:mm:ss[.zzz]]", or a date-time number. Nothing for text that
// is no real date and time (2023-02-29 10:00:00), which must be refused
// rather than stored as another moment.
std::optional<TDateTime> DateTimeOfVariant(const TVariant& value);

// A decimal number held exactly: Digits × 10^Exponent, with the sign apart.
// Digits has no leading or trailing zeros; it is empty for zero.
struct TExactDecimal {
  bool Negative = false;
  std::string Digits;
  std::int64_t Exponent = 0;
};

// Reads "[+-]digits[.digits][(e|E)[+-]digits]" exactly, without passing
// through a double; blanks around are allowed, `decimal` is the decimal
// separator. At least one digit before the exponent. nullopt for anything
// else ("", ".", "1e", "inf", "1 000").
std::optional<TExactDecimal> ParseExactDecimal(std::string_view text, char decimal = '.');
// The shortest decimal that reads back as `value`; nullopt for infinities
// and NaN.
std::optional<TExactDecimal> ExactDecimalOfFloat(double value);
// The exact decimal a value given for a number field stands for: whole
// numbers from their own digits, text as written (with "." or the program's
// decimal separator), floating-point values from their shortest round-trip
// text, so that no digit a double cannot hold is made up or lost. nullopt for
// text that is no number, infinities and NaN.
std::optional<TExactDecimal> ExactDecimalOfVariant(const TVariant& value);
// The value rounded half away from zero to `decimals` decimal digits, as a
// count of 10^-decimals units (2.5 with 0 decimals: 3; 12.34565 with 4:
// 123457). nullopt when the value is no number or the count does not fit
// 64 bits.
std::optional<std::int64_t> ScaledIntegerOfVariant(const TVariant& value, int decimals);
// The double a value stands for; text must be a number as a whole. nullopt
// for anything else.
std::optional<double> FloatOfVariant(const TVariant& value);
// Fixed-point text with exactly `decimals` digits after the point ("3.10"),
// rounded half away from zero on the decimal digits, never an exponent, a
// "-" only when the rounded value is not zero, a "0" before the point.
// nullopt when the text would be longer than `width` characters.
std::optional<std::string> FormatFixedPoint(const TExactDecimal& number, int decimals,
                                            std::size_t width);
// The text FormatFixedPoint gives for an integer, for a floating-point
// value other than zero whose shortest round-trip digits need neither
// rounding to `decimals` places nor an exponent, or for a text that is
// already such digits ("-12.5", not "+12.5", "012.5" or "-0"), written into
// `buffer` straight from those digits; empty for every other value (the
// general path decides). Most numbers bound to a numeric field are such:
// ids, counts, amounts with the field's decimals.
std::string_view PlainFixedPointOfVariant(const TVariant& value, int decimals, char* buffer,
                                          std::size_t size);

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
