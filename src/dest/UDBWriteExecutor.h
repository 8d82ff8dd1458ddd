#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "USqlCreator.h"
#include "UStoredChangeTally.h"

// The write strategies of a table writer. Each builds its statements with the
// writer's SQL creator and runs them through the writer's query:
// - TBatchOperateExecutor (Append, Replace): one prepared insert executed for
//   an array of up to 1000 rows at a time; a failing array is retried row by
//   row with exactly the same bound values, so a good row stores the same
//   whether or not another row of its array failed;
// - TOneByOneExecutor (Update): one prepared update per row, committed every
//   1000 rows;
// - TSimpleUpsertExecutor (Upsert): a prepared update per row, and a prepared
//   insert when the update found no row, committed every 1000 rows (so the
//   table and index files stay open between rows).
namespace tabulith {

class TDataConnection;
class TDataParam;
class TDataQuery;

class TDBWriteExecutor {
 public:
  static constexpr int kMaxLoggedErrors = 50;

  virtual ~TDBWriteExecutor() = default;
  // Virtual operations, in this order.
  virtual void FlushBatch() {}
  virtual void Prepare() = 0;
  virtual void Finish() = 0;
  virtual void Write(std::int64_t rowIndex) = 0;
  virtual void SetValue(std::int64_t rowIndex, int fieldIndex, const std::string& text) = 0;
  // Starts row `rowIndex`: every field is null until SetValue.
  virtual void NewRecord(std::int64_t rowIndex) { (void)rowIndex; }
  virtual void SetQuery(TDataQuery* query) { query_ = query; }

  // "At: <row>, <message>\r\n<statement>" into Errors and the error log; after
  // 50 entries one "Write Error Count>50", then nothing.
  void AddError(std::int64_t rowNumber, const std::string& message, const std::string& statement);
  std::string GetErrorsText() const;

  void SetCreator(TSqlCreator* creator) { creator_ = creator; }
  // Where the values the store changed are added up; none when not given.
  void SetTally(TStoredChangeTally* tally) { tally_ = tally; }
  const std::string& BadRowsText() const { return badRowsText_; }
  int ErrorCount() const { return errorCount_; }
  int BatchSize() const { return batchSize_; }
  // Update statements that found no record to change (Update only).
  std::int64_t UnmatchedRows() const { return unmatchedRows_; }

 protected:
  TSqlCreator& Creator() const { return *creator_; }
  TDataQuery& Query() const { return *query_; }
  // The literals of converted values, for messages and the bad-record file.
  std::vector<std::string> LiteralsOf(const std::vector<TSqlValue>& values) const;
  // Converts a value into `out` (its text memory reused), or throws
  // "<operation> <field>\r\n<message>" and leaves `out` as it was.
  void Convert(const char* operation, int fieldIndex, const std::string& text, TSqlValue& out);
  // The store's changes to the rows just written (the first of them being
  // row firstRowNumber, counted from 1), or to rows undone.
  void CollectStoredChanges(std::int64_t firstRowNumber) {
    if (tally_) tally_->Collect(firstRowNumber);
  }
  void DropStoredChanges() {
    if (tally_) tally_->Drop();
  }

  std::int64_t lastRow_ = 0;
  std::string badRowsText_;
  int batchSize_ = 1;
  std::vector<std::string> errors_;
  int errorCount_ = 0;
  int loggedErrorCount_ = 0;
  std::int64_t unmatchedRows_ = 0;

 private:
  TDataQuery* query_ = nullptr;
  TSqlCreator* creator_ = nullptr;
  TStoredChangeTally* tally_ = nullptr;
};

class TBatchOperateExecutor : public TDBWriteExecutor {
 public:
  void FlushBatch() override;
  void Prepare() override;
  void Finish() override {}
  void Write(std::int64_t rowIndex) override;
  void SetValue(std::int64_t rowIndex, int fieldIndex, const std::string& text) override;
  void NewRecord(std::int64_t rowIndex) override;

  // The rows of one array from the weight of the fields: dates count 2, long
  // texts and binary data 5, other fields 1.
  static int BatchSizeOfWeight(int weight);

 private:
  // The array row the record fills: the next free one. Not the record
  // number: a batch flushed part-full (an N-to-1 item ending) starts the next
  // one at row 0 while the numbers go on.
  int SlotOf(std::int64_t) const { return pendingCount_; }
  // Sets to null the values of the record's slot that no SetValue gave since
  // its NewRecord.
  void NullUnsetValues(int slot);
  void ExecuteBatch();
  void RetryRows(int count);

  TSqlTemplate insert_;
  std::vector<TDataParam*> params_;              // per field
  std::vector<std::vector<TSqlValue>> pending_;  // converted values per array slot
  // Per field: whether the record being filled has its value yet. Most
  // records set every field, so the slot's values are made null at Write,
  // and only those left unset, instead of all of them at NewRecord.
  std::vector<std::uint8_t> valueSet_;
  int pendingCount_ = 0;
};

class TOneByOneExecutor : public TDBWriteExecutor {
 public:
  void Prepare() override;
  void Finish() override;
  void Write(std::int64_t rowIndex) override;
  void SetValue(std::int64_t rowIndex, int fieldIndex, const std::string& text) override;
  void NewRecord(std::int64_t rowIndex) override;

 private:
  TSqlTemplate update_;
  std::vector<TDataParam*> params_;  // per field
  std::vector<TSqlValue> values_;
  std::string dateTrace_;
  bool transactions_ = false;
};

class TSimpleUpsertExecutor : public TDBWriteExecutor {
 public:
  void SetQuery(TDataQuery* query) override;
  void Prepare() override;
  // Commits the last rows.
  void Finish() override;
  void Write(std::int64_t rowIndex) override;
  void SetValue(std::int64_t rowIndex, int fieldIndex, const std::string& text) override;
  void NewRecord(std::int64_t rowIndex) override;

 private:
  TSqlTemplate update_;
  TSqlTemplate insert_;
  std::unique_ptr<TDataQuery> insertQuery_;
  std::vector<TDataParam*> updateParams_;  // per field
  std::vector<TDataParam*> insertParams_;  // per field
  std::vector<TSqlValue> values_;
  bool transactions_ = false;
};

}  // namespace tabulith
