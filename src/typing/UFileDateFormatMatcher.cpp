#include "UFileDateFormatMatcher.h"

namespace tabulith {

std::string TFileDateFormatMatcher::MatchColumnFormat(int index, const TSampleRows& rows) const {
  TDateFormatParser& parser = tableStruct_.DateFormatParser();
  std::string raw = parser.DetectColumnFormatRaw(rows, index);
  if (SameText(raw, kCannotDetect) || UpperCase(raw).find("EXCEL") != std::string::npos ||
      raw == "yyyymm")
    return std::string();
  return parser.DisplayFormatName(raw);
}

}  // namespace tabulith
