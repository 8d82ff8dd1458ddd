/*
 * A worker thread and its callers share one mutex-guarded slot holding the stream, offset and
 * bytes of a single write. Start fills the slot only after Wait has emptied it. Run takes the
 * slot, writes without holding the lock and stores the outcome. Wait hands that outcome back to
 * the caller.
 */
#include "UDBFBackgroundWrite.h"

#include <utility>

namespace tabulith::dbf {

TBackgroundWrite::~TBackgroundWrite() {
  {
    std::unique_lock lock(mutex_);
    // Waiting for pending_ to clear before setting stopping_ lets a handed-over write finish; a
    // failure it records is dropped with the object.
    changed_.wait(lock, [this] { return !pending_; });
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TBackgroundWrite::Start(TDBFStream& stream, std::uint64_t offset, std::string_view bytes) {
  Wait();
  // The thread first: when it cannot be had, no write is left waiting for it.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  {
    std::lock_guard lock(mutex_);
    stream_ = &stream;
    offset_ = offset;
    bytes_ = bytes;
    pending_ = true;
  }
  changed_.notify_all();
}

void TBackgroundWrite::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TBackgroundWrite::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    TDBFStream& stream = *stream_;
    const std::uint64_t offset = offset_;
    const std::string_view bytes = bytes_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      WriteExact(stream, offset, bytes.data(), bytes.size());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace tabulith::dbf
