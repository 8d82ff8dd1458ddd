#include "UJsonRecordReadAhead.h"

#include <stdexcept>
#include <utility>

#include "UJsonParser.h"

namespace tabulith {

TJsonRecordReadAhead::TJsonRecordReadAhead(TJsonObjectReader& source, TParse parse,
                                           std::size_t capacity)
    : source_(source),
      parse_(std::move(parse)),
      capacity_(capacity < 2 ? 2 : capacity),
      total_(source.RecordCount() - source.RecordIndex()),
      thread_([this] { Run(); }) {}

TJsonRecordReadAhead::~TJsonRecordReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  writable_.notify_all();
  thread_.join();
}

void TJsonRecordReadAhead::Run() {
  for (std::int64_t read = 0; read < total_; ++read) {
    TRecord record;
    try {
      source_.ReadNext();
      record.Text = source_.CurrentText();
      record.LineNumber = source_.CurrentLineNumber();
      try {
        record.Document = parse_(record.Text);
      } catch (const EJsonParseError& e) {
        record.ParseError = e.what();
      }
    } catch (...) {
      record.ReadFailure = std::current_exception();
    }
    const bool failed = record.ReadFailure != nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits for room only once the queue is full, and then until the
      // reader has taken half of it, so the two threads seldom wake each other.
      if (ready_.size() >= capacity_)
        writable_.wait(lock, [this] { return stop_ || ready_.size() <= capacity_ / 2; });
      if (stop_) break;
      ready_.push_back(std::move(record));
      if (failed) ended_ = true;
    }
    readable_.notify_one();
    if (failed) return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  readable_.notify_one();
}

TJsonRecordReadAhead::TRecord TJsonRecordReadAhead::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  readable_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (ready_.empty()) {
    // Only a caller that takes more records than there are gets here.
    TRecord none;
    none.ReadFailure = std::make_exception_ptr(std::out_of_range("no record left to read"));
    return none;
  }
  TRecord record = std::move(ready_.front());
  ready_.pop_front();
  ++taken_;
  if (ready_.size() == capacity_ / 2) writable_.notify_one();
  return record;
}

}  // namespace tabulith
