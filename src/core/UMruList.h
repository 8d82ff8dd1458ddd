#pragma once

#include <string>
#include <vector>

// A most-recently-used list of file names in the current user's registry: the
// values "1" to "10" of one key, the most recent first.
namespace tabulith {

inline constexpr const char* kProductRegistryKey = "Software\\Korvane\\Tabulith";

class TMruList {
 public:
  static constexpr std::size_t kMaxItems = 10;

  // `subKey` below "Software\Korvane\Tabulith".
  explicit TMruList(std::string subKey);

  const std::string& KeyPath() const { return keyPath_; }
  // The names, most recent first. An unreadable registry gives an empty list.
  std::vector<std::string> Items() const;
  // Puts the name first (removing an older entry of it) and keeps at most
  // kMaxItems names. Throws what the registry throws.
  void Add(const std::string& fileName);
  void Remove(const std::string& fileName);

 private:
  void Store(const std::vector<std::string>& items);
  std::string keyPath_;
};

}  // namespace tabulith
