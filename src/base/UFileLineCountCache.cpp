#include "UFileLineCountCache.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "UFileUtil.h"
#include "UTxtFileLineCounter.h"

namespace tabulith {

namespace {

struct TCacheEntry {
  std::int64_t lineCount = 0;
  std::string writeTime;
};

struct TCache {
  std::mutex mutex;
  std::unordered_map<std::string, TCacheEntry> entries;
};

TCache& Cache() {
  static TCache cache;
  return cache;
}

std::string FullFileName(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : full.lexically_normal().string();
}

}  // namespace

std::int64_t TFileLineCountCache::GetLineCount(const std::string& fileName) {
  std::string key = FullFileName(fileName);
  std::string writeTime = GetFileLastWriteTimeText(fileName);
  TCache& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    auto found = cache.entries.find(key);
    if (found != cache.entries.end() && found->second.writeTime == writeTime)
      return found->second.lineCount;
  }
  // Counting a large file takes a while; do it outside the lock.
  std::int64_t count = GetFileLineCount(fileName);
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = TCacheEntry{count, writeTime};
  return count;
}

void TFileLineCountCache::Clear() {
  TCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace tabulith
