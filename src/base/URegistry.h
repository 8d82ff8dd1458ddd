#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The current user's registry, kept in "registry.ini" of the application-data
// folder. A key path such as "Software\Korvane\Tabulith\1To1SessionList" is a
// section of that file; values are its keys. Every write goes to the file at
// once, as registry writes do.
namespace tabulith {

class TIniFile;

class TRegistry {
 public:
  // Uses AppDataFolder()/registry.ini unless a file is given.
  TRegistry();
  explicit TRegistry(std::string fileName);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key; with `canCreate` false a key without values counts as absent.
  bool OpenKey(std::string_view keyPath, bool canCreate);
  void CloseKey();
  bool KeyExists(std::string_view keyPath) const;
  void DeleteKey(std::string_view keyPath);
  const std::string& CurrentPath() const { return currentPath_; }

  bool ValueExists(std::string_view name) const;
  std::vector<std::string> GetValueNames() const;
  // The names of the open key's sub-keys, in the order the file holds them.
  std::vector<std::string> GetKeyNames() const;
  bool DeleteValue(std::string_view name);

  // Readers throw Exception "Invalid data type for '<name>'" like the platform
  // registry when the value is missing; the *Def forms return a default.
  std::string ReadString(std::string_view name) const;
  std::string ReadStringDef(std::string_view name, std::string_view def) const;
  std::int64_t ReadIntegerDef(std::string_view name, std::int64_t def) const;
  bool ReadBoolDef(std::string_view name, bool def) const;
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, std::int64_t value);
  void WriteBool(std::string_view name, bool value);

  const std::string& FileName() const { return fileName_; }

 private:
  void Reload() const;
  std::string fileName_;
  std::string currentPath_;
  mutable std::unique_ptr<TIniFile> ini_;
};

}  // namespace tabulith
