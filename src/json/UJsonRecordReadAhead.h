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
#include <vector>

#include "UJsonObjectReader.h"
#include "UJsonValue.h"

// Reads and parses the records of a record-based source on a thread of its
// own, a bounded number of them ahead of the reader that takes them, so that
// cutting and parsing the JSON overlaps with converting and writing the rows
// before. Records are handed out in file order with exactly what reading
// them one by one gives: the text, the line number the source stood on and
// the parsed record or the parser's message.
//
// The two threads meet once per batch of records, not once per record: with
// a lock taken on both sides for every record, they spent more time waiting
// on each other than they gained. For the same reason the taker gives each
// record's text and document back, and the reading thread frees or reuses
// them: memory freed on the other thread goes back to the reading thread's
// malloc arena under that arena's lock, and a parse into a spent document's
// memory allocates nothing.
namespace tabulith {

// The texts of one row's columns, as a reader takes them from a record, and
// which of them the record has.
struct TJsonRowValues {
  std::vector<std::string> text;
  std::vector<char> has;
  // Every column without a value; the texts keep their memory.
  void Reset(std::size_t columns) {
    text.resize(columns);
    has.assign(columns, 0);
  }
};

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
    // The row's values, when the load callback took them from the document.
    TJsonRowValues Values;
    bool Loaded = false;
  };

  // Parses one record's text; throws EJsonParseError when it does not parse.
  // The document given with it, when there is one, is a spent record's,
  // whose memory the parse may reuse.
  using TParse = std::function<TJsonDocumentPtr(std::string_view, TJsonDocumentPtr)>;
  // Takes the row's values from a parsed record on the reading thread, so
  // that the taker need not; false when it leaves that to the taker. Runs on
  // the reading thread only, while the taker does not change what it reads.
  using TLoad = std::function<bool(const TJsonDocument&, TJsonRowValues&)>;

  // Starts at the source's current record and reads its remaining ones. The
  // source belongs to the read-ahead until it is destroyed; it is then
  // somewhere ahead of the records taken (a caller that goes on reading
  // positions it again), except after a read failure.
  TJsonRecordReadAhead(TJsonObjectReader& source, TParse parse, std::size_t capacity,
                       TLoad load = {});
  ~TJsonRecordReadAhead();
  TJsonRecordReadAhead(const TJsonRecordReadAhead&) = delete;
  TJsonRecordReadAhead& operator=(const TJsonRecordReadAhead&) = delete;

  // Records not yet taken, as the source's HasMore tells it while records
  // are read one by one.
  bool HasMore() const { return taken_ < total_; }
  // The next record; waits until the thread has read it. Only while HasMore.
  // `spentText`, `spentDocument` and `spentValues` (when given), what the
  // caller took before and no longer uses, go back to the thread (and are
  // left empty), unless the record is a read failure: then the caller keeps
  // them.
  TRecord Take(std::string& spentText, TJsonDocumentPtr& spentDocument,
               TJsonRowValues* spentValues = nullptr);

 private:
  using TBatch = std::vector<TRecord>;
  // What the taker gives back for the reading thread to free or reuse.
  struct TSpent {
    std::vector<TBatch> batches;  // emptied, their memory reused
    std::vector<std::string> texts;
    std::vector<TJsonDocumentPtr> documents;
    std::vector<TJsonRowValues> values;
  };

  void Run();
  // Queues a full batch (or the last one) and collects what was given back;
  // false when the read-ahead is stopping.
  bool Hand(TBatch& batch, bool last, TSpent& spent);
  // Waits for the next batch and gives back what was spent; false when no
  // batch is left.
  bool Fetch();

  TJsonObjectReader& source_;
  const TParse parse_;
  const TLoad load_;
  const std::size_t batchSize_;
  const std::size_t maxBatches_;  // batches queued at most
  const std::int64_t total_;      // records from the starting point to the end

  // The taker's side, used on its thread alone.
  std::int64_t taken_ = 0;
  TBatch current_;  // the batch being taken from
  std::size_t currentNext_ = 0;
  TSpent given_;  // given back since the last batch was fetched

  std::mutex mutex_;
  std::condition_variable readable_;  // a batch is waiting, or the thread ended
  std::condition_variable writable_;  // room below half the queue, or stop
  std::deque<TBatch> ready_;
  TSpent spent_;  // given back, not yet collected by the thread
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace tabulith
