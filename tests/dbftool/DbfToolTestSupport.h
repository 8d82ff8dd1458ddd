#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "UDBFTypes.h"

// Helpers of the toolbox tests: running the real tabulith-dbf executable and
// making sample tables in each format through it.
namespace tabulith::dbftool::test {

struct TToolRun {
  int Status = -1;  // the exit code
  std::string Out;
  std::string Err;
};

// Runs tabulith-dbf with `args` (each passed as one argument), feeding
// `input` to its standard input.
TToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "");

// The formats the toolbox tests cover, with their command-line names.
struct TFormatCase {
  dbf::TDBFFormat Format;
  const char* Name;   // for --format
  const char* Title;  // as info shows it
  friend void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.Name; }
};
const std::vector<TFormatCase>& FormatCases();

// Creates table T in `folder` with a text, numeric, date, logical and memo
// field and tags on NAME and AMT, holding `rows` records (record n: NAME
// "name<n>", AMT n + 0.25, a memo for every odd n). Fails the test when the
// tool does.
void MakeSampleTable(const std::string& folder, const TFormatCase& format, int rows);

// Path of the table, memo and index files of T (the memo and index names
// are those of the format).
std::string TableFile(const std::string& folder);
std::string MemoFile(const std::string& folder, dbf::TDBFFormat format);
std::string IndexFile(const std::string& folder, dbf::TDBFFormat format);

}  // namespace tabulith::dbftool::test
