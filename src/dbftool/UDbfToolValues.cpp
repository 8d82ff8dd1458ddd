#include "UDbfToolValues.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "UDBFFieldTypes.h"

namespace tabulith::dbftool {

using namespace tabulith::dbf;

namespace {

TRowWriter::TCell NullCell() {
  return {"null", "", true};
}

TRowWriter::TCell NumberCell(const std::string& text) {
  return {text, text, false};
}

TRowWriter::TCell TextCell(const std::string& text) {
  return {JsonString(text), text, false};
}

std::string CurrencyText(std::int64_t scaled) {
  bool negative = scaled < 0;
  std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string text = fmt::format("{}{}", negative ? "-" : "", magnitude / 10000);
  std::string fraction = fmt::format("{:04}", magnitude % 10000);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

}  // namespace

std::string StoredNumber(std::string_view bytes) {
  std::size_t begin = bytes.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  std::size_t end = bytes.find_last_not_of(' ');
  std::string_view text = bytes.substr(begin, end - begin + 1);
  std::string sign;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    if (text[0] == '-') sign = "-";
    text.remove_prefix(1);
  }
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return "";
  std::size_t nonZero = whole.find_first_not_of('0');
  std::string result =
      sign +
      (nonZero == std::string_view::npos ? std::string("0") : std::string(whole.substr(nonZero)));
  if (!fraction.empty()) result += "." + std::string(fraction);
  return result;
}

TRowWriter::TCell CellOfValue(const TVariant& value) {
  switch (value.Type()) {
    case TVariantType::Null:
    case TVariantType::Empty:
      return NullCell();
    case TVariantType::Boolean:
      return NumberCell(value.AsBool() ? "true" : "false");
    case TVariantType::Integer:
      return NumberCell(std::to_string(value.AsInt64()));
    case TVariantType::Float:
      if (!std::isfinite(value.AsFloat())) return NullCell();
      return NumberCell(value.AsString());
    case TVariantType::Currency:
      return NumberCell(CurrencyText(value.CurrencyScaled()));
    case TVariantType::Date:
      return TextCell(IsoDateTime(value.AsDateTime(), false));
    case TVariantType::String:
      return TextCell(value.RawBytes());
    case TVariantType::Bytes:
      return TextCell(Base64(value.RawBytes()));
  }
  return NullCell();
}

TRowWriter::TCell CellOfField(TDBFDBase& table, int fieldNo) {
  if (table.GetFieldNull(fieldNo)) return NullCell();
  char type = table.GetFieldType(fieldNo);
  if (type == ft::kNumeric || type == ft::kFloat) {
    int offset = 1;
    for (int i = 0; i < fieldNo; ++i) offset += table.GetFieldLength(i);
    std::string_view bytes =
        std::string_view(table.CurrentRecordBuffer()).substr(offset, table.GetFieldLength(fieldNo));
    std::string stored = StoredNumber(bytes);
    if (!stored.empty()) return NumberCell(stored);
  }
  TVariant value = table.GetFieldValue(fieldNo);
  if (type == ft::kDate && value.Type() == TVariantType::Date) {
    return TextCell(IsoDateTime(value.AsDateTime(), true));
  }
  return CellOfValue(value);
}

}  // namespace tabulith::dbftool
