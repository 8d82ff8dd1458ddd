/*
 * Scans the upper-cased key expression for names outside quoted text, skipping function calls, and
 * keeps those the table knows as fields, each once in the order met.
 */
#include "UDBFIndexTag.h"

#include <algorithm>
#include <cctype>

#include "UDBFDBase.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

std::vector<std::string> IndexExpressionFields(const TDBFDBase& table,
                                               const std::string& expression) {
  std::vector<std::string> fields;
  std::string text = UpperCase(expression);
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\'') {
      // An unclosed quote ends the scan: the rest of the text counts as quoted.
      std::size_t end = text.find(static_cast<char>(c), i + 1);
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (!std::isalpha(c) && c != '_') {
      ++i;
      continue;
    }
    std::size_t start = i;
    // Digits may continue a name but not start it, so "2X" yields only X.
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
      ++i;
    }
    std::string name = text.substr(start, i - start);
    std::size_t next = text.find_first_not_of(' ', i);
    // Spaces may separate a name from its "(", so "UPPER (NAME)" gives only NAME.
    bool isCall = next != std::string::npos && text[next] == '(';
    if (isCall || table.GetFieldNo(name) < 0) continue;
    if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
  }
  return fields;
}

}  // namespace tabulith::dbf
