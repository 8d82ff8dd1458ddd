#pragma once

#include <memory>
#include <string>

#include "UJsonObjectReader.h"

namespace tabulith {

// The scans of the JSON files opened in this process (layout, record count,
// first record), so that browsing a file's tree, previewing it and converting
// it do not detect the layout and count the records again. A scan is reused
// while its file's last-write time is unchanged; at most 20 files are kept
// (the oldest entry goes first).
//
// Every reader handed out is new and belongs to the caller alone: readers of
// the same file share the immutable scan, never a position, so one reader's
// reading cannot move another's rows. Safe to call from several threads.
class TJsonNodeCache {
 public:
  static constexpr std::size_t kMaxFiles = 20;
  // A reader before its first record. Throws what CreateJsonObjectReader
  // throws when the file has to be scanned.
  static std::unique_ptr<TJsonObjectReader> GetReader(const std::string& fileName);
  static void Clear();
};

}  // namespace tabulith
