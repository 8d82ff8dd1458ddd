#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "UDBFDBase.h"
#include "UException.h"

// What the subcommands of the DBF toolbox share: the streams they talk
// through, the command-line parsing, opening a table for reading and the
// output of result rows.
namespace tabulith::dbftool {

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFound = 1;  // something was found, or the work failed
inline constexpr int kExitUsage = 2;

// The streams of one run; not owned.
struct TToolIO {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
};

// Wrong usage: the message goes to the error stream with a pointer to
// --help, and the exit code is kExitUsage.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

// The options and operands of one subcommand. Options are "--name" or
// "--name VALUE" (also "--name=VALUE"); `valued` names those that take a value.
class TToolArgs {
 public:
  // Throws EUsageError for an option not in `flags` or `valued`, or a valued
  // option without its value.
  TToolArgs(const std::vector<std::string>& args, const std::set<std::string>& flags,
            const std::set<std::string>& valued);
  bool Has(const std::string& name) const { return options_.count(name) > 0; }
  // The value of a valued option; `fallback` when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  std::map<std::string, std::string> options_;
  std::vector<std::string> operands_;
};

// A table's folder and file name from its path ("data/T.DBF" or "data/T").
struct TTablePath {
  std::string Folder;
  std::string Name;  // with the extension as given
  std::string File;  // the path of the .DBF file itself
};
// Throws EUsageError when no such file exists.
TTablePath ResolveTable(const std::string& path);

// Options for OpenTableForReading.
struct TOpenOptions {
  bool IgnoreIndexErrors = false;
  bool IgnoreDataErrors = false;
};
// The table object of the file's own format, prepared and opened read-only
// with its memo and index files. Engine errors pass through.
std::unique_ptr<dbf::TDBFDBase> OpenTableForReading(const TTablePath& path,
                                                    const TOpenOptions& options = {});

// "dBase III", "dBase VII", "FoxPro 2", "Visual FoxPro", ...
std::string FormatTitle(dbf::TDBFFormat format);
// The format named on the command line: the titles without blanks in any
// case ("dbase3", "dbaseVII", "foxpro2", "vfp") or the engine's own names.
// Throws EUsageError for an unknown name.
dbf::TDBFFormat FormatOfName(const std::string& name);

// Result rows in one of the output styles.
enum class TRowStyle : std::uint8_t { Text, Csv, JsonLines };
// --csv, --json/--jsonl, else text; EUsageError when more than one is given.
TRowStyle RowStyleOf(const TToolArgs& args);

// Writes rows of cells. Text is aligned in columns once every row is in;
// CSV and JSON Lines are written as the rows come. A cell is JSON text for
// JSON Lines (null, true, 1.5, "text") and plain text for the others.
class TRowWriter {
 public:
  TRowWriter(std::ostream& out, TRowStyle style, std::vector<std::string> columns);
  ~TRowWriter();
  TRowWriter(const TRowWriter&) = delete;
  TRowWriter& operator=(const TRowWriter&) = delete;
  // One cell per column: `json` is the cell as JSON, `text` as plain text.
  struct TCell {
    std::string Json;
    std::string Text;
    bool Null = false;
  };
  void Row(const std::vector<TCell>& cells);
  // Writes what is held (the text table); called by the destructor too.
  void Finish();

 private:
  std::ostream& out_;
  TRowStyle style_;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> held_;
  bool finished_ = false;
};

// A text as a quoted JSON string.
std::string JsonString(std::string_view text);
// A text as a CSV cell, quoted when it holds a comma, quote or line break.
std::string CsvCell(std::string_view text);
// Standard base64 with padding.
std::string Base64(std::string_view bytes);
// ISO text of a date-time with milliseconds ("2024-03-05T10:20:30.000"), or
// of a date alone ("2024-03-05") when `dateOnly`.
std::string IsoDateTime(TDateTime value, bool dateOnly);

}  // namespace tabulith::dbftool
