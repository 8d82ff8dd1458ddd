#include "UJsonRecordReadAhead.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "UJsonParser.h"

namespace tabulith {

namespace {

// Records handed over at a time.
constexpr std::size_t kBatchRecords = 64;

// A spent record text is kept for reuse only up to this size, so that one
// long record does not hold its memory for the rest of the file.
constexpr std::size_t kReusedTextMax = 65536;

template <typename T>
void MoveAppend(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to.swap(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
  from.clear();
}

void MoveAppend(auto& to, auto& from) {
  MoveAppend(to.batches, from.batches);
  MoveAppend(to.texts, from.texts);
  MoveAppend(to.documents, from.documents);
  MoveAppend(to.values, from.values);
}

}  // namespace

TJsonRecordReadAhead::TJsonRecordReadAhead(TJsonObjectReader& source, TParse parse,
                                           std::size_t capacity, TLoad load)
    : source_(source),
      parse_(std::move(parse)),
      load_(std::move(load)),
      batchSize_(std::clamp<std::size_t>(capacity / 8, 1, kBatchRecords)),
      maxBatches_(std::max<std::size_t>(2, capacity / batchSize_)),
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
  TBatch batch;
  TSpent spent;
  std::vector<std::string> texts;           // spent texts whose memory the next records reuse
  std::vector<TJsonDocumentPtr> documents;  // the same for the parsed records
  std::vector<TJsonRowValues> values;       // and for the rows' values
  const std::size_t keptMax = batchSize_ * maxBatches_;
  for (std::int64_t read = 0; read < total_; ++read) {
    if (batch.capacity() == 0 && !spent.batches.empty()) {
      batch = std::move(spent.batches.back());
      spent.batches.pop_back();
      batch.clear();
    }
    TRecord& record = batch.emplace_back();
    if (!texts.empty()) {
      record.Text = std::move(texts.back());
      texts.pop_back();
    }
    try {
      source_.ReadNext();
      record.Text.assign(source_.CurrentText());
      record.LineNumber = source_.CurrentLineNumber();
      TJsonDocumentPtr spare;
      if (!documents.empty()) {
        spare = std::move(documents.back());
        documents.pop_back();
      }
      try {
        record.Document = parse_(record.Text, std::move(spare));
      } catch (const EJsonParseError& e) {
        record.ParseError = e.what();
      }
      if (record.Document && load_) {
        if (!values.empty()) {
          record.Values = std::move(values.back());
          values.pop_back();
        }
        try {
          record.Loaded = load_(*record.Document, record.Values);
        } catch (...) {
          // The taker loads the row itself and meets the failure there.
          record.Loaded = false;
        }
      }
    } catch (...) {
      record.ReadFailure = std::current_exception();
    }
    const bool failed = record.ReadFailure != nullptr;
    if (!failed && batch.size() < batchSize_ && read + 1 < total_) continue;
    if (!Hand(batch, failed, spent) || failed) return;
    // Kept for the next records or freed here, on the thread that allocated
    // them.
    for (std::string& text : spent.texts)
      if (text.capacity() <= kReusedTextMax && texts.size() < keptMax)
        texts.push_back(std::move(text));
    spent.texts.clear();
    for (TJsonDocumentPtr& document : spent.documents)
      if (documents.size() < keptMax) documents.push_back(std::move(document));
    spent.documents.clear();
    for (TJsonRowValues& row : spent.values)
      if (values.size() < keptMax) values.push_back(std::move(row));
    spent.values.clear();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  readable_.notify_one();
}

bool TJsonRecordReadAhead::Hand(TBatch& batch, bool last, TSpent& spent) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for room only once the queue is full, and then until the taker
    // has taken half of it, so the two threads seldom wake each other.
    if (ready_.size() >= maxBatches_)
      writable_.wait(lock, [this] { return stop_ || ready_.size() <= maxBatches_ / 2; });
    if (stop_) return false;
    ready_.push_back(std::move(batch));
    batch = TBatch();
    if (last) ended_ = true;
    MoveAppend(spent, spent_);
  }
  readable_.notify_one();
  return true;
}

bool TJsonRecordReadAhead::Fetch() {
  std::unique_lock<std::mutex> lock(mutex_);
  readable_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (current_.capacity() > 0) given_.batches.push_back(std::move(current_));
  MoveAppend(spent_, given_);
  current_.clear();
  currentNext_ = 0;
  if (ready_.empty()) return false;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  if (ready_.size() == maxBatches_ / 2) writable_.notify_one();
  return true;
}

TJsonRecordReadAhead::TRecord TJsonRecordReadAhead::Take(std::string& spentText,
                                                         TJsonDocumentPtr& spentDocument,
                                                         TJsonRowValues* spentValues) {
  if (currentNext_ == current_.size() && !Fetch()) {
    // Only a caller that takes more records than there are gets here.
    TRecord none;
    none.ReadFailure = std::make_exception_ptr(std::out_of_range("no record left to read"));
    return none;
  }
  TRecord record = std::move(current_[currentNext_++]);
  ++taken_;
  // The next record was written by the other thread: its memory is fetched
  // while this one is converted.
  if (currentNext_ < current_.size()) {
    const char* next = reinterpret_cast<const char*>(&current_[currentNext_]);
    for (std::size_t at = 0; at < sizeof(TRecord); at += 64) __builtin_prefetch(next + at);
  }
  if (!record.ReadFailure) {
    if (spentDocument) given_.documents.push_back(std::move(spentDocument));
    given_.texts.push_back(std::move(spentText));
    spentText.clear();
    if (spentValues && !spentValues->text.empty()) {
      given_.values.push_back(std::move(*spentValues));
      *spentValues = TJsonRowValues();
    }
  }
  return record;
}

}  // namespace tabulith
