#pragma once

#include <string>

namespace tabulith {

// Tells the layout of a JSON file from its first lines. Lines are decoded as
// the block reader's automatic detection does (byte-order mark, else UTF-16 by
// its zero bytes, else UTF-8); the tests look at ASCII braces only.
class TJsonFormatDetector {
 public:
  // At most 5 non-comment lines, each trimmed: true when each starts with "{"
  // and ends with "}" or "},", unless exactly one line passed (a file whose
  // only line is an object is a whole document). An empty file answers true.
  static bool IsOneLinePerObject(const std::string& fileName);
  // At most 100 non-comment lines, right-trimmed: the first is exactly "{",
  // and some line "}" or "}," is followed (past blank and comment lines) by a
  // line exactly "{".
  static bool IsMultipleLinePerObject(const std::string& fileName);
};

}  // namespace tabulith
