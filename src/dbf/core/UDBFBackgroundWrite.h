#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "UDBFStream.h"

namespace tabulith::dbf {

// One write at a time on a thread of its own, so that a writer can go on
// preparing the next bytes while the operating system copies the last ones.
// Nothing is reported until Wait: the caller decides when a write must be
// known to have succeeded. The thread starts with the first write and ends
// with the object, which waits for the write in flight first.
class TBackgroundWrite {
 public:
  TBackgroundWrite() = default;
  ~TBackgroundWrite();
  TBackgroundWrite(const TBackgroundWrite&) = delete;
  TBackgroundWrite& operator=(const TBackgroundWrite&) = delete;

  // Waits for the write before (throwing its failure), then writes `bytes`
  // at `offset` with WriteExact. `stream` and `bytes` must stay as they are
  // until Wait returns or throws. When no thread can be started it throws
  // and nothing is written.
  void Start(TDBFStream& stream, std::uint64_t offset, std::string_view bytes);
  // Waits for the write in flight, if any; throws its failure once.
  void Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stopping_ = false;
  bool pending_ = false;  // a write handed over and not yet done
  TDBFStream* stream_ = nullptr;
  std::uint64_t offset_ = 0;
  std::string_view bytes_;
  std::exception_ptr failure_;
};

}  // namespace tabulith::dbf
