/*
 * Runs the tabulith-dbf executable through the shell and builds the sample tables that the tool
 * tests share. RunTool passes each argument single-quoted, feeds standard input from a temporary
 * file, and collects standard output and error through two more files. MakeSampleTable uses
 * RunTool to run an SQL script. The path helpers pick the FoxPro or dBase file names for the memo
 * and index files.
 */
#include "DbfToolTestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace tabulith::dbftool::test {

using namespace tabulith::dbf;

namespace {

// Single-quotes a word for a POSIX shell: an embedded quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

TToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
  tabulith::test::TTempFolder io;
  std::string inFile = io.Write("in", input);
  std::string command = Quote(TABULITH_DBF_TOOL);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " <" + Quote(inFile) + " >" + Quote(io.File("out")) + " 2>" + Quote(io.File("err"));
  int status = std::system(command.c_str());
  TToolRun run;
  // The status is -1 when the tool did not exit normally, for example when a signal killed it.
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = tabulith::test::ReadWholeFile(io.File("out"));
  run.Err = tabulith::test::ReadWholeFile(io.File("err"));
  return run;
}

const std::vector<TFormatCase>& FormatCases() {
  static const std::vector<TFormatCase> kCases = {
      {dfdBaseIII, "dbase3", "dBase III"},
      {dfdBaseVII, "dbase7", "dBase VII"},
      {dfFoxPro2, "foxpro2", "FoxPro 2"},
      {dfVisualFoxPro, "vfp", "Visual FoxPro"},
  };
  return kCases;
}

void MakeSampleTable(const std::string& folder, const TFormatCase& format, int rows) {
  std::ostringstream script;
  script << "create table T (NAME char(12), AMT numeric(8,2), BORN date, OK logical, NOTE memo);\n";
  // dBase III tables have no production index.
  if (format.Format != dfdBaseIII) {
    script << "create index NAME on T (NAME);\ncreate index AMT on T (AMT);\n";
  }
  for (int n = 0; n < rows; ++n) {
    // The day (n % 18) + 10 stays within 10..27, so every date is valid; OK alternates between 0
    // and 1, and only odd n get a memo.
    script << "insert into T values ('name" << n << "', " << n << ".25, '2024-01-" << (n % 18) + 10
           << "', " << (n % 2) << ", "
           << (n % 2 ? "'memo of " + std::to_string(n) + "'" : std::string("null")) << ");\n";
  }
  TToolRun run = RunTool({"sql", "--format", format.Name, folder}, script.str());
  // A failing ASSERT only returns from this helper; the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(run.Status, 0) << run.Err;
}

std::string TableFile(const std::string& folder) {
  return folder + "/T.DBF";
}

std::string MemoFile(const std::string& folder, TDBFFormat format) {
  bool fox = format == dfFoxPro2 || format == dfVisualFoxPro;
  return folder + (fox ? "/T.FPT" : "/T.DBT");
}

std::string IndexFile(const std::string& folder, TDBFFormat format) {
  bool fox = format == dfFoxPro2 || format == dfVisualFoxPro;
  return folder + (fox ? "/T.CDX" : "/T.MDX");
}

}  // namespace tabulith::dbftool::test
