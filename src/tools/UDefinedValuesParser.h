#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The console's text substitution before a run, in the manner of SQL*Plus:
//
//   DEFINE t=orders  n = 10 "title=big one"
//   select * from &&t where qty > &&n and name = '&who'
//
// A line whose first word is DEFINE (any letter case) defines name=value
// pairs; its words are split as a command line (blanks separate words,
// double quotes group blanks and are removed; blanks around "=" are
// dropped). "&&name" of a defined name is replaced by its value. What is left
// of "&name" or "&&name" is a macro whose value the user is asked for.
// DEFINE lines never reach the database.
namespace tabulith {

using TNameValues = std::vector<std::pair<std::string, std::string>>;

class TDefinedValuesParser {
 public:
  // Empties the list and collects the DEFINE lines of the text.
  void Collect(std::string_view text);
  // The defined values in order of definition (a later DEFINE of a name
  // replaces its value).
  const TNameValues& Values() const { return values_; }
  // The value of the name (compared ignoring case).
  std::optional<std::string> Value(std::string_view name) const;
  // The text without its DEFINE lines, each "&&name" of a defined name
  // replaced by the value.
  std::string Substitute(std::string_view text) const;

  static bool IsDefineLine(std::string_view line);

 private:
  TNameValues values_;
};

// The words of a DEFINE line after "DEFINE", split as a command line.
std::vector<std::string> DefineWords(std::string_view line);
// The macro names of the text ("&name" and "&&name"), each once (ignoring
// case) in order of first use.
std::vector<std::string> FindMacros(std::string_view text);
// The text with every "&name" and "&&name" of a given name replaced by its
// value; other macros stay.
std::string ApplyMacros(std::string_view text, const TNameValues& values);

}  // namespace tabulith
