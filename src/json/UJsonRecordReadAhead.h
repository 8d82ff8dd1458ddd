#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "UJsonObjectReader.h"
#include "UJsonValue.h"

// Reads and parses the records of a record-based source on a thread of its
// own, a bounded number of them ahead of the reader that takes them, so that
// cutting and parsing the JSON overlaps with converting and writing the rows
// before. Records are handed out in file order with exactly what reading
// them one by one gives: the text, the line number the source stood on and
// the parsed record or the parser's message.
namespace tabulith {

class TJsonRecordReadAhead {
 public:
  struct TRecord {
    std::string Text;
    std::int64_t LineNumber = 0;
    TJsonDocumentPtr Document;  // null when the record holds no value or failed
    std::string ParseError;     // the parser's message when it did not parse
    // Reading the source failed; the thread stopped right after it, so the
    // source stands where reading one by one would have left it.
    std::exception_ptr ReadFailure;
  };

  // Parses one record's text; throws EJsonParseError when it does not parse.
  using TParse = std::function<TJsonDocumentPtr(std::string_view)>;

  // Starts at the source's current record and reads its remaining ones. The
  // source belongs to the read-ahead until it is destroyed; it is then
  // somewhere ahead of the records taken (a caller that goes on reading
  // positions it again), except after a read failure.
  TJsonRecordReadAhead(TJsonObjectReader& source, TParse parse, std::size_t capacity);
  ~TJsonRecordReadAhead();
  TJsonRecordReadAhead(const TJsonRecordReadAhead&) = delete;
  TJsonRecordReadAhead& operator=(const TJsonRecordReadAhead&) = delete;

  // Records not yet taken, as the source's HasMore tells it while records
  // are read one by one.
  bool HasMore() const { return taken_ < total_; }
  // The next record; waits until the thread has read it. Only while HasMore.
  TRecord Take();

 private:
  void Run();

  TJsonObjectReader& source_;
  const TParse parse_;
  const std::size_t capacity_;
  const std::int64_t total_;  // records from the starting point to the end
  std::int64_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable readable_;  // a record is waiting, or the thread ended
  std::condition_variable writable_;  // room below half the capacity, or stop
  std::deque<TRecord> ready_;
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace tabulith
