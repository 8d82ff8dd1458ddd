#pragma once

#include <cstdint>
#include <string>

namespace tabulith {

// Process-wide line counts of files, so that a file that has not changed is
// not counted again. An entry is keyed by the full file name and holds the
// count with the file's last-write time (GetFileLastWriteTimeText) at the time
// of counting; a different time makes the next request count again.
class TFileLineCountCache {
 public:
  TFileLineCountCache() = delete;
  // The file's line count (GetFileLineCount), from the cache while the file's
  // last-write time is unchanged. Never throws for a missing file (count 0).
  static std::int64_t GetLineCount(const std::string& fileName);
  // Forgets every entry.
  static void Clear();
};

}  // namespace tabulith
