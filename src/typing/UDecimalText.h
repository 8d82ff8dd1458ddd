#pragma once

#include <optional>
#include <string_view>

namespace tabulith {

// Reads a whole text as a decimal number: optional blanks around it, an
// optional sign, digits with at most one decimal separator (at least one
// digit in all), and an optional exponent ("e" or "E", optional sign,
// digits). Thousands separators and anything else make it unreadable.
std::optional<double> TryReadDecimal(std::string_view text, std::string_view decimalSeparator);

// Reads a whole text as a whole number: optional blanks around it, an
// optional sign and decimal digits, within the 64-bit signed range.
std::optional<long long> TryReadWholeNumber(std::string_view text);

}  // namespace tabulith
