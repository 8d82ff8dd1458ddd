#pragma once

#include <string>
#include <string_view>

// Numbers arrive from JSON dressed in many ways: decimal commas, trailing
// minus signs, truth words, hexadecimal, dollar amounts, the NumberInt(...)
// and NumberLong(...) constructors of database shells. A column's dress is
// classified once from its first value; every value of the column is then
// turned into plain number text for an SQL statement or a database parameter.
namespace tabulith {

enum class TNumberFormat {
  nfUndefined,
  nfNethedland,
  nfBoolean,
  nfHex,
  nfDollar,
  nfNumberInt,
  nfNumberLong,
  nfNormal
};

// "nfUndefined", "nfNethedland", ... as the log writes them.
const char* NumberFormatName(TNumberFormat format);

// The two conversion modes: "SQL" writes "." as decimal separator; "DB" hands
// the value to the database layer, which reads the locale's separator.
inline constexpr std::string_view kNumberModeSql = "SQL";
inline constexpr std::string_view kNumberModeDb = "DB";

class TNumberFormatParser {
 public:
  // Uses the decimal separator of the user's locale, read once here.
  TNumberFormatParser();
  explicit TNumberFormatParser(std::string decimalSeparator);

  TNumberFormat DetectNumberFormat(std::string_view value) const;
  // Throws EConvertError for an nfHex value that is not hexadecimal (a later
  // value of a column can differ from the first one).
  std::string ConvertNumber(std::string_view value, TNumberFormat kind,
                            std::string_view mode) const;
  const std::string& DecimalSeparator() const { return decimalSeparator_; }

 private:
  std::string ConvertKind(std::string_view value, TNumberFormat kind, bool dbMode) const;
  std::string decimalSeparator_;
};

// Exactly "null" or "(null)".
bool IsNullText(std::string_view value);
// Empty, "-", "--" or "N/A" in any letter case.
bool IsNullMarker(std::string_view value);

}  // namespace tabulith
