#include "UJsonNodeCache.h"

#include <algorithm>
#include <vector>

#include "UFileUtil.h"

namespace tabulith {

namespace {

struct TEntry {
  std::string fileName;
  std::string timeText;
  std::shared_ptr<TJsonObjectReader> reader;
};

// In insertion order, oldest first.
std::vector<TEntry>& Entries() {
  static std::vector<TEntry> entries;
  return entries;
}

}  // namespace

std::shared_ptr<TJsonObjectReader> TJsonNodeCache::GetReader(const std::string& fileName) {
  auto& entries = Entries();
  std::string timeText = GetFileLastWriteTimeText(fileName);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const TEntry& e) { return e.fileName == fileName; });
  if (it != entries.end() && it->timeText == timeText && !timeText.empty()) return it->reader;
  std::shared_ptr<TJsonObjectReader> reader = CreateJsonObjectReader(fileName);
  if (it != entries.end()) {
    it->reader = reader;
    it->timeText = timeText;
    return reader;
  }
  if (entries.size() >= kMaxFiles) entries.erase(entries.begin());
  entries.push_back({fileName, timeText, reader});
  return reader;
}

void TJsonNodeCache::Clear() { Entries().clear(); }

}  // namespace tabulith
