#pragma once

#include <string>
#include <string_view>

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
// Runs a shell command and returns its standard output; the exit status goes
// to `status`.
std::string RunShellCommand(const std::string& command, int& status);
// True when /usr/bin/python3 can import the module.
bool PythonHasModule(const std::string& module);
std::string TestDataPath(std::string_view name);

}  // namespace tabulith::test
