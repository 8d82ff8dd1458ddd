#include "UDecimalText.h"

#include <charconv>
#include <string>

#include "UStringUtil.h"

namespace tabulith {

std::optional<double> TryReadDecimal(std::string_view text, std::string_view decimalSeparator) {
  std::string trimmed = Trim(text);
  std::string normal;  // the same number written for from_chars
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') normal += trimmed[i++];
    return i - start;
  };
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
    if (trimmed[i] == '-') normal += '-';
    ++i;
  }
  std::size_t count = digits();
  if (!decimalSeparator.empty() &&
      trimmed.compare(i, decimalSeparator.size(), decimalSeparator) == 0) {
    i += decimalSeparator.size();
    normal += '.';
    count += digits();
  }
  if (count == 0) return std::nullopt;
  if (i < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) normal += trimmed[i++];
    if (digits() == 0) return std::nullopt;
  }
  if (i != trimmed.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec != std::errc() || ptr != normal.data() + normal.size()) return std::nullopt;
  return value;
}

std::optional<long long> TryReadWholeNumber(std::string_view text) {
  std::string trimmed = Trim(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::string_view body = !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
  if (body.empty() || body.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace tabulith
