/*
 * Gives the tests a temporary folder, a scoped environment variable, whole-file reads and writes
 * and a shell runner. It also reads a DBF table through outside programs so their readings can be
 * compared. The two Python readers share one path: RunReader writes the script into a temporary
 * folder and runs it on the table, and ParseRecords turns its NAME=value lines, with "--" after
 * each record, into one map per record. ReadWithOgrinfo parses the ogrinfo listing instead, where
 * a feature header opens each record.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "UStringUtil.h"

namespace tabulith::test {

namespace {

// dbfread takes the length word of a dBase IV memo block for the text's
// length alone, where the engine (like dBase IV) counts the block's 8-byte
// header in it: the text then comes with 8 NUL bytes of the padding, which
// are cut here.
constexpr const char* kDbfreadScript = R"(
import sys, datetime, decimal, dbfread
def show(v):
    if v is None: return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S') + ('.%06d' % v.microsecond if v.microsecond else '')
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, (bytes, bytearray)): return v.hex()
    if isinstance(v, float): return repr(v)
    return str(v).rstrip('\x00').rstrip().replace('\r', '\\r').replace('\n', '\\n')
for record in dbfread.DBF(sys.argv[1], encoding=sys.argv[2] if len(sys.argv) > 2 else None):
    for name, value in record.items():
        print(name.upper() + '=' + show(value))
    print('--')
)";

// Prints the same NAME=value lines as the dbfread script, through the dbf package: a value of its
// NullType counts as NULL, and text loses only trailing white space, not NUL bytes.
constexpr const char* kDbfScript = R"(
import sys, datetime, decimal, dbf
def show(v):
    if v is None or type(v).__name__ == 'NullType': return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S') + ('.%06d' % v.microsecond if v.microsecond else '')
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, (bytes, bytearray)): return v.hex()
    if isinstance(v, float): return repr(v)
    return str(v).rstrip().replace('\r', '\\r').replace('\n', '\\n')
table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
for record in table:
    for name in table.field_names:
        print(name.upper() + '=' + show(record[name]))
    print('--')
table.close()
)";

// Starts with one open record and opens another at each "--", so the record after the last "--" is
// empty and is dropped at the end: "A=1\n--\nA=2\n--\n" makes three maps, then two. Lines without
// '=' are skipped, and only the first '=' splits, so a value may itself hold '='.
TRecordTexts ParseRecords(const std::string& output) {
  TRecordTexts records(1);
  for (const std::string& line : SplitLines(output)) {
    if (line == "--") {
      records.emplace_back();
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) records.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  records.pop_back();
  return records;
}

// Standard error is merged into the output, so a traceback shows in the failure message. A
// non-zero status fails the test, but the output is still parsed. The script's folder is removed
// when this returns.
TRecordTexts RunReader(const char* script, const std::string& tableFile) {
  TTempFolder folder;
  std::string path = folder.Write("read.py", script);
  int status = 0;
  std::string output =
      RunShellCommand("/usr/bin/python3 '" + path + "' '" + tableFile + "' 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  return ParseRecords(output);
}

}  // namespace

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tabulith-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed and then kept as
  // the path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  std::filesystem::remove_all(path_, ec);
}

std::string TTempFolder::File(std::string_view name) const {
  return (std::filesystem::path(path_) / std::string(name)).string();
}

std::string TTempFolder::Write(std::string_view name, std::string_view bytes) const {
  std::string path = File(name);
  // Missing parent folders are created, so a name may hold subfolders; an existing file is
  // overwritten.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

TScopedEnv::TScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  // hadOld_ tells an unset variable from one set to an empty string, so the destructor restores
  // the exact prior state.
  hadOld_ = old != nullptr;
  if (hadOld_) old_ = old;
  setenv(name_.c_str(), value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
  if (hadOld_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string RunShellCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // status is pclose's wait status, not the bare exit code. It is -1 when popen fails, and the
  // output is then empty.
  status = pclose(pipe);
  return output;
}

bool PythonHasModule(const std::string& module) {
  int status = 0;
  RunShellCommand("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null", status);
  return status == 0;
}

std::string TestDataPath(std::string_view name) {
  return (std::filesystem::path(TABULITH_TEST_DATA_DIR) / std::string(name)).string();
}

TRecordTexts ReadWithDbfread(const std::string& tableFile) {
  return RunReader(kDbfreadScript, tableFile);
}

TRecordTexts ReadWithPythonDbf(const std::string& tableFile) {
  return RunReader(kDbfScript, tableFile);
}

bool HasOgrinfo() {
  int status = 0;
  RunShellCommand("ogrinfo --version >/dev/null 2>&1", status);
  return status == 0;
}

TRecordTexts ReadWithOgrinfo(const std::string& tableFile) {
  int status = 0;
  // -ro opens the table read-only, -al lists every layer and -q leaves out the summary.
  std::string output = RunShellCommand("ogrinfo -ro -al -q '" + tableFile + "' 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  TRecordTexts records;
  for (const std::string& line : SplitLines(output)) {
    if (StartsText("OGRFeature", line)) {
      records.emplace_back();
      continue;
    }
    // A field line looks like "  NAME (Type) = value": it must start with two spaces and come
    // after an OGRFeature line. The name is trimmed and upper-cased, and the value is everything
    // after ") = ".
    std::size_t open = line.find(" (");
    std::size_t eq = line.find(") = ");
    if (records.empty() || line.rfind("  ", 0) != 0 || open == std::string::npos ||
        eq == std::string::npos)
      continue;
    records.back()[UpperCase(Trim(line.substr(0, open)))] = line.substr(eq + 4);
  }
  return records;
}

}  // namespace tabulith::test
