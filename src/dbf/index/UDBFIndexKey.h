#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UVirtualValue.h"

// Index keys: how a value becomes the bytes of a tag's key, and how two keys
// compare. The dBase family (.MDX) and the FoxPro family (.CDX) encode
// differently; FoxPro keys are built so that plain byte order is value order.
namespace tabulith::dbf {

// The 12-byte numeric key of the dBase formats:
//  0  IntLen        52 + digits before the decimal point
//  1  SignScaleUnk  0x80 when negative | decimals << 2 | 0x01
//  2  Fraction      20 decimal digits, two per byte, high half first
// The decimals count is the number of digits after the point in both
// directions, so keys that differ only in their fraction order correctly.
using TDBaseNumeric = std::array<std::uint8_t, 12>;

// From a decimal text ("-12.50", "1.5E20", ""); an empty text gives the zero
// with no digits (34 01 00 ...). Throws EConvertError when not a number.
TDBaseNumeric BcdToDBaseNumeric(std::string_view decimalText);
// Back to a decimal text ("-12.5", "0").
std::string DBaseNumericToBcd(const std::uint8_t* key);
// -1, 0, 1 as numbers.
int CompareDBaseNumeric(const std::uint8_t* a, const std::uint8_t* b);

// Julian date + 0.5 of a date-time (2000-01-01 gives 2451545.0).
double JulianKeyDate(TDateTime value);
// The order-preserving double: non-negative values with the sign bit set,
// negative ones with every bit inverted, big-endian.
void PutOrderedDouble(std::uint8_t* target, double value);
double GetOrderedDouble(const std::uint8_t* source);

// Converts UTF-8 text to the table's single-byte text.
using TKeyTextEncoder = std::function<std::string(std::string_view)>;

// A key of the dBase formats for `keyType` ("C", "N", "D"; with `dBase7` also
// "I", "+", "@", "O"), `keyLen` bytes. Throws "Wrong ValueType %d",
// "Unknown fType %s", "Integer value $80000000 not allowed".
std::string MakeDBaseKey(const TVirtualValue& value, char keyType, int keyLen, bool dBase7,
                         const TKeyTextEncoder& encode);
// A key of the FoxPro formats. NULL is keyed as the blank value (blanks, 0,
// day 0, false), also for fields that may hold NULL. With `nullMarker` (tags
// other programs made with a leading NULL byte) a NULL key is all zeros and
// a value's key is 0x80 and the key of keyLen - 1 bytes. Throws "Unknown
// fType %s", "Unknown ValueType %d".
std::string MakeFoxProKey(const TVirtualValue& value, char keyType, int keyLen, bool nullMarker,
                          const TKeyTextEncoder& encode);

// Comparisons; both throw "Unknown type %s or cannot be indexed".
int CompareMDXKeys(std::string_view a, std::string_view b, char keyType);
int CompareCDXKeys(std::string_view a, std::string_view b, char keyType);
// Whether CompareCDXKeys compares keys of the type (as unsigned bytes), and
// whether a zero byte in the same place of both ends the comparison.
bool CDXKeysCompare(char keyType);
bool CDXKeysStopAtZero(char keyType);

}  // namespace tabulith::dbf
