#include "UJsonNodeCache.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "UFileUtil.h"

namespace tabulith {

namespace {

struct TEntry {
  std::string fileName;
  std::string timeText;
  std::shared_ptr<const TJsonFileScan> scan;
};

struct TCache {
  std::mutex mutex;
  std::vector<TEntry> entries;  // in insertion order, oldest first
};

TCache& Cache() {
  static TCache cache;
  return cache;
}

std::shared_ptr<const TJsonFileScan> FindScan(const std::string& fileName,
                                              const std::string& timeText) {
  TCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  for (const TEntry& entry : cache.entries)
    if (entry.fileName == fileName) return entry.timeText == timeText ? entry.scan : nullptr;
  return nullptr;
}

void StoreScan(const std::string& fileName, const std::string& timeText,
               std::shared_ptr<const TJsonFileScan> scan) {
  TCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto it = std::find_if(cache.entries.begin(), cache.entries.end(),
                         [&](const TEntry& e) { return e.fileName == fileName; });
  if (it != cache.entries.end()) {
    it->timeText = timeText;
    it->scan = std::move(scan);
    return;
  }
  if (cache.entries.size() >= TJsonNodeCache::kMaxFiles) cache.entries.erase(cache.entries.begin());
  cache.entries.push_back({fileName, timeText, std::move(scan)});
}

}  // namespace

std::unique_ptr<TJsonObjectReader> TJsonNodeCache::GetReader(const std::string& fileName) {
  // The time is taken before scanning: a file written meanwhile gets a newer
  // time, so the next request scans it again.
  std::string timeText = GetFileLastWriteTimeText(fileName);
  if (!timeText.empty()) {
    if (std::shared_ptr<const TJsonFileScan> scan = FindScan(fileName, timeText))
      return OpenJsonObjectReader(fileName, *scan);
  }
  // Scanning a large file takes a while: it runs outside the lock, and two
  // threads that both miss each scan once.
  std::unique_ptr<TJsonObjectReader> reader = CreateJsonObjectReader(fileName);
  if (!timeText.empty())
    StoreScan(fileName, timeText, std::make_shared<const TJsonFileScan>(reader->Scan()));
  return reader;
}

void TJsonNodeCache::Clear() {
  TCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace tabulith
