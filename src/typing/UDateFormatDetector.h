#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "UCompiledRegex.h"
#include "UPatternProfile.h"
#include "UStringUtil.h"

// Names the date/time format of a text value. The detector holds an ordered
// table of format names, each with the regular expression that recognises a
// value written in it; the first expression that matches names the value.
// Order matters: frequent and more specific formats come first, so an
// ambiguous "01/02/2020" reads month first, and bare numbers of up to five
// digits come last as spreadsheet serial numbers.
//
// The table's expressions are compiled once per process and shared by every
// detector. Matching reuses scratch space inside each detector's own
// expression objects: use one detector per thread.
namespace tabulith {

inline constexpr const char* kCannotDetect = "Cannot Detect";

struct TDateFormatRow {
  std::string expression;
  std::string formatName;
};

class TDateFormatDetector {
 public:
  TDateFormatDetector();
  TDateFormatDetector(const TDateFormatDetector&) = delete;
  TDateFormatDetector& operator=(const TDateFormatDetector&) = delete;

  // The format name of the value, or "Cannot Detect". Never throws.
  const std::string& DetectFormat(std::string_view value) const;
  // The same answer found by trying every expression in order, without the
  // character pre-check that lets DetectFormat skip expressions; it exists so
  // that the pre-check can be verified against it.
  const std::string& DetectFormatExhaustive(std::string_view value) const;

  // The ordered (expression, format name) pairs.
  const std::vector<TDateFormatRow>& FormatTable() const { return table_; }
  // The table position of a format name (letter case ignored), or -1.
  int RowOfFormat(std::string_view formatName) const;
  // Matches the value, as given, against the expression of a table row.
  bool MatchRow(int row, std::string_view value, std::vector<TRegexSpan>& spans) const;

  // The text the expressions are tried on: trimmed, upper-cased, then one
  // level of enclosing double quotes and after that one level of enclosing
  // apostrophes read as quoted literals.
  static std::string PrepareText(std::string_view value);

 private:
  std::vector<TDateFormatRow> table_;
  std::vector<TCompiledRegex> expressions_;
  std::vector<TPatternProfile> profiles_;
  // The rows that can match a text without digits: few, as nearly every
  // format needs some (a plain word only has to be tried against these).
  std::vector<std::size_t> rowsWithoutDigits_;
  std::unordered_map<std::string, int, TCaseInsensitiveHash, TCaseInsensitiveEqual> rowOfName_;
};

}  // namespace tabulith
