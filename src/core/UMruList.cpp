#include "UMruList.h"

#include <algorithm>

#include "URegistry.h"

namespace tabulith {

TMruList::TMruList(std::string subKey)
    : keyPath_(std::string(kProductRegistryKey) + "\\" + std::move(subKey)) {}

std::vector<std::string> TMruList::Items() const {
  std::vector<std::string> items;
  try {
    TRegistry registry;
    if (!registry.OpenKey(keyPath_, false)) return items;
    for (std::size_t i = 1; i <= kMaxItems; ++i) {
      std::string value = registry.ReadStringDef(std::to_string(i), "");
      if (!value.empty()) items.push_back(value);
    }
  } catch (const std::exception&) {
    items.clear();
  }
  return items;
}

void TMruList::Store(const std::vector<std::string>& items) {
  TRegistry registry;
  registry.OpenKey(keyPath_, true);
  for (std::size_t i = 1; i <= kMaxItems; ++i) {
    if (i <= items.size())
      registry.WriteString(std::to_string(i), items[i - 1]);
    else
      registry.DeleteValue(std::to_string(i));
  }
}

void TMruList::Add(const std::string& fileName) {
  std::vector<std::string> items = Items();
  items.erase(std::remove(items.begin(), items.end(), fileName), items.end());
  items.insert(items.begin(), fileName);
  if (items.size() > kMaxItems) items.resize(kMaxItems);
  Store(items);
}

void TMruList::Remove(const std::string& fileName) {
  std::vector<std::string> items = Items();
  items.erase(std::remove(items.begin(), items.end(), fileName), items.end());
  Store(items);
}

}  // namespace tabulith
