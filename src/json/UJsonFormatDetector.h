#pragma once

#include <string>

namespace tabulith {

// Tells the layout of a JSON file from its first lines. Lines are decoded as
// the block reader's automatic detection does (byte-order mark, else UTF-16 by
// its zero bytes, else UTF-8); the tests look at ASCII braces only.
class TJsonFormatDetector {
 public:
  // At most 5 lines that are neither blank nor comments, each trimmed: true
  // when the first is an object line (starts with "{" and ends with "}" or
  // "},") and object lines are at least two and more than half of them (a
  // file whose only line is an object is a whole document; a broken record
  // among objects is still a record). An empty file, or one of blank lines
  // only, answers true.
  static bool IsOneLinePerObject(const std::string& fileName);
  // At most 100 non-comment lines, right-trimmed: the first is exactly "{",
  // and some line "}" or "}," is followed (past blank and comment lines) by a
  // line exactly "{".
  static bool IsMultipleLinePerObject(const std::string& fileName);
};

}  // namespace tabulith
