#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the test programs.
namespace tabulith::test {

// A fresh temporary folder, removed with everything in it when destroyed.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return path_; }
  // Path of a file inside the folder.
  std::string File(std::string_view name) const;
  // Writes bytes to a file inside the folder and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

// Sets an environment variable for the lifetime of the object.
class TScopedEnv {
 public:
  TScopedEnv(std::string name, const std::string& value);
  ~TScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Runs a shell command and returns its standard output; the exit status goes
// to `status`.
std::string RunShellCommand(const std::string& command, int& status);
// True when /usr/bin/python3 can import the module.
bool PythonHasModule(const std::string& module);
std::string TestDataPath(std::string_view name);

// Records of a DBF table as other programs read them: per record, upper-case
// field name = value text (dates "yyyy-mm-dd", date-times
// "yyyy-mm-dd hh:mm:ss[.ffffff]", logicals "T"/"F", null "NULL", bytes as
// lower-case hex (dbfread and dbf), numbers as
// the reader gives them, line breaks as \n).
using TRecordTexts = std::vector<std::map<std::string, std::string>>;
TRecordTexts ReadWithDbfread(const std::string& tableFile);
TRecordTexts ReadWithPythonDbf(const std::string& tableFile);
// GDAL's reading ("" for values it leaves unset).
TRecordTexts ReadWithOgrinfo(const std::string& tableFile);
bool HasOgrinfo();

}  // namespace tabulith::test
