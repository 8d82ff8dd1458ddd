#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UDBFConnection.h"
#include "UDBFDBase.h"
#include "UDBFStream.h"

// Helpers shared by the DBF engine tests.
namespace tabulith::dbf::test {

// Writes the condition `filter` into the header of the .CDX tag whose key
// expression is `expression`, as a program that indexes FOR it would have.
// Fails the test when no tag has that expression.
void SetCdxFilter(const std::string& path, const std::string& expression,
                  const std::string& filter);

// A file system over the real one that can give short reads and fail
// writes, the way a damaged disk or a full one would.
class TFaultyFileSystem : public TDBFFileSystem {
 public:
  // Reads of files whose name ends with `suffix` return at most `limit`
  // bytes from the given call on (counting from 1); -1 switches it off.
  int shortReadCall = -1;
  std::size_t shortReadLimit = 0;
  // Writes return at most `writeLimit` bytes from the given call on; with
  // `failWrites` set, only that many writes fail (a disk that recovers).
  int failWriteCall = -1;
  std::size_t writeLimit = 0;
  int failWrites = -1;
  std::string suffix = ".DBF";
  int reads = 0;
  int writes = 0;
  // The watched files may be written from a background thread (as the real
  // file system's may); `backgroundParts` counts the writes handed over.
  bool backgroundWrites = false;
  int backgroundParts = 0;

  std::unique_ptr<TDBFStream> Open(const std::string& fileName, TFileAccess access,
                                   TDBFConnectMode share) override;
  std::unique_ptr<TDBFStream> Create(const std::string& fileName, TDBFConnectMode share) override;
  bool Exists(const std::string& fileName) override;

 private:
  std::unique_ptr<TDBFStream> Wrap(std::unique_ptr<TDBFStream> inner);
};

// A column definition in one line: Column("NAME", "char", 10).
TColumnInfo Column(const std::string& name, const std::string& type, int length = -1,
                   int scale = -1, bool notNull = false);

// Creates a table of `format` in `folder` and returns it open.
std::unique_ptr<TDBFDBase> CreateTable(TDBFFormat format, const std::string& folder,
                                       const std::string& name,
                                       const std::vector<TColumnInfo>& columns,
                                       TDBFCodePage codePage = dpDefault);
// Opens an existing table of `format` (prepared and opened read-write).
std::unique_ptr<TDBFDBase> OpenTable(TDBFFormat format, const std::string& folder,
                                     const std::string& name);

TVirtualValue Text(const std::string& text);
TVirtualValue Int(std::int64_t value);
TVirtualValue Num(double value);

// Reads every field of the current record: "NULL" for nulls, else AsString.
std::vector<std::string> RecordTexts(TDBFDBase& table);

// Bytes [offset, offset + count) of a file as hex, "03 7e ...".
std::string HexBytes(const std::string& bytes, std::size_t offset, std::size_t count);

// Statements on a folder connection, values bound as positional parameters.
// Values read come as ShowValue texts: "NULL", bytes as lower-case hex
// ("x'00ff'"), anything else as AsString.
using TRows = std::vector<std::vector<std::string>>;
std::string ShowValue(const TVariant& value);
TRows QuerySql(TDBFConnection& connection, const std::string& sql,
               const std::vector<TVariant>& params = {});
void ExecSql(TDBFConnection& connection, const std::string& sql,
             const std::vector<TVariant>& params = {});
// The message of the failure, "no error" when the statement succeeds.
std::string SqlErrorOf(TDBFConnection& connection, const std::string& sql,
                       const std::vector<TVariant>& params = {});
// Lower-case hex of every byte, no separators.
std::string Hex(const std::string& bytes);

// Runs `program` with /usr/bin/python3 and returns its standard output; the
// exit status goes to `status`.
std::string RunCommand(const std::string& command, int& status);
// True when /usr/bin/python3 can import the module.
bool HasPythonModule(const std::string& module);

}  // namespace tabulith::dbf::test
