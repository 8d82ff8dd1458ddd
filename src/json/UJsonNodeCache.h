#pragma once

#include <memory>
#include <string>

#include "UJsonObjectReader.h"

namespace tabulith {

// The record readers of the JSON files opened in this process, so that
// browsing a file's tree and previewing it do not detect the layout and count
// the records again. A reader is reused while its file's last-write time is
// unchanged; at most 20 files are kept (the oldest entry goes first). Readers
// are shared: a JSON reader keeps its own reference, so an entry that leaves
// the cache stays alive while it is in use.
class TJsonNodeCache {
 public:
  static constexpr std::size_t kMaxFiles = 20;
  // Throws what CreateJsonObjectReader throws.
  static std::shared_ptr<TJsonObjectReader> GetReader(const std::string& fileName);
  static void Clear();
};

}  // namespace tabulith
