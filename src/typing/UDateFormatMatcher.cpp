#include "UDateFormatMatcher.h"

namespace tabulith {

std::string TDateFormatMatcher::MatchColumnFormat(int index, const TSampleRows& rows) const {
  TDateFormatParser* parser = Parser();
  return parser ? parser->DetectColumnFormat(rows, index) : std::string();
}

bool TDateFormatMatcher::IsDateColumn(std::string_view) const {
  return false;
}

std::string TDateFormatMatcher::SuggestFormat(std::string_view fieldName, int index,
                                              const TSampleRows& rows) const {
  if (!IsEnabled() || !IsDateColumn(fieldName) || !Parser()) return std::string();
  return MatchColumnFormat(index, rows);
}

std::vector<std::string> TDateFormatMatcher::FormatChoices() const {
  TDateFormatParser* parser = Parser();
  return parser ? parser->FormatChoices() : std::vector<std::string>();
}

}  // namespace tabulith
