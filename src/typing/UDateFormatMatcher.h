#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "UDateFormatParser.h"

// Proposes a date format for a field of the field map from sample rows.
// The base matcher is disabled and proposes nothing; the file and table
// variants decide which fields are date columns and how a column's format
// is named.
namespace tabulith {

class TDateFormatMatcher {
 public:
  // `parser` is not owned and may be null (then nothing is proposed).
  explicit TDateFormatMatcher(TDateFormatParser* parser = nullptr) : parser_(parser) {}
  virtual ~TDateFormatMatcher() = default;

  // The parser to use.
  virtual TDateFormatParser* Parser() const { return parser_; }
  // The format name proposed for column `index`.
  virtual std::string MatchColumnFormat(int index, const TSampleRows& rows) const;
  virtual bool IsEnabled() const { return false; }
  virtual bool IsDateColumn(std::string_view fieldName) const;

  // Empty unless the matcher is enabled, the field is a date column and there
  // is a parser; then MatchColumnFormat.
  std::string SuggestFormat(std::string_view fieldName, int index, const TSampleRows& rows) const;
  // The parser's format choices; empty without a parser.
  std::vector<std::string> FormatChoices() const;

 private:
  TDateFormatParser* parser_;
};

}  // namespace tabulith
