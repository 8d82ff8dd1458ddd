/*
 * Runs the three write strategies that turn converted field texts into rows of the destination
 * table. Each executor is given a creator, a query and optionally a change tally. Prepare builds
 * and prepares its statements. Each record then goes through NewRecord, SetValue per field and
 * Write, and the run ends with FlushBatch and Finish. The batch executor fills the slots of a
 * prepared array insert, executes it when full and retries a failed array row by row; the
 * one-by-one executor runs an update per row; the upsert executor runs an update and, when it
 * touched no row, an insert.
 */
#include "UDBWriteExecutor.h"

#include "UDBHelper.h"
#include "UDataConnection.h"
#include "UDataQuery.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

// Comma-joined values with no quoting: {"1","'a'"} gives "1,'a'", and an empty vector gives an
// empty string; used for the bad-rows text.
std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? "," : "") + values[i];
  return text;
}

// The query's parameter of each field, found by the creator's names.
std::vector<TDataParam*> ParamsOfFields(TDataQuery& query, const TSqlCreator& creator) {
  std::vector<TDataParam*> params;
  // Callers index the result by field index, so ParamNames must list names in FieldNames order;
  // each entry is whatever FindParam returns for that name.
  for (const std::string& name : creator.ParamNames()) params.push_back(query.FindParam(name));
  return params;
}

// Set in place: the parameter's text memory serves row after row.
void SetParam(TDataParam* param, const TSqlValue& value, int row = 0) {
  // A null parameter is skipped, so a field without a parameter only keeps its converted value for
  // messages.
  if (param) TSqlCreator::BindValue(value, param->ValueToSet(row));
}

void PrepareOrRaise(TDataQuery& query) {
  try {
    query.Prepare();
  } catch (const std::exception& e) {
    // The SQL text goes ahead of the driver's message so the log shows which statement could not
    // be prepared.
    throw Exception(query.SQL() + "\r\n" + e.what());
  }
}

}  // namespace

// ---- TDBWriteExecutor

void TDBWriteExecutor::AddError(std::int64_t rowNumber, const std::string& message,
                                const std::string& statement) {
  // Calls 1 to 50 are stored and logged; the 51st adds the marker once and raises the count to 51,
  // after which every call returns here. The count is never reset, so the cap spans the whole run
  // even though RetryRows clears errors_.
  if (loggedErrorCount_ > kMaxLoggedErrors) return;
  if (loggedErrorCount_ == kMaxLoggedErrors) {
    errors_.push_back("Write Error Count>50");
    ++loggedErrorCount_;
    return;
  }
  std::string entry = "At: " + std::to_string(rowNumber) + ", " + message;
  // Messages containing ORA-12899 get no statement appended; all others carry the statement after
  // a line break.
  if (message.find("ORA-12899") == std::string::npos) entry += "\r\n" + statement;
  errors_.push_back(entry);
  TLog::GetLogger().Error(entry);
  ++loggedErrorCount_;
}

std::string TDBWriteExecutor::GetErrorsText() const {
  std::string text;
  // Each entry ends with CRLF; no errors gives an empty string.
  for (const std::string& error : errors_) text += error + "\r\n";
  return text;
}

std::vector<std::string> TDBWriteExecutor::LiteralsOf(const std::vector<TSqlValue>& values) const {
  std::vector<std::string> literals;
  literals.reserve(values.size());
  // Values are taken in field order, so the list can be rendered into the insert or update
  // template.
  for (const TSqlValue& value : values) literals.push_back(Creator().Literal(value));
  return literals;
}

void TDBWriteExecutor::Convert(const char* operation, int fieldIndex, const std::string& text,
                               TSqlValue& out) {
  try {
    Creator().ConvertValue(fieldIndex, text, out);
  } catch (const std::exception& e) {
    // The message names the operation and the field found by index in FieldNames; at() throws if
    // fieldIndex lies outside the field list.
    throw Exception(std::string(operation) + " " +
                    Creator().FieldNames().at(static_cast<std::size_t>(fieldIndex)) + "\r\n" +
                    e.what());
  }
}

// ---- TBatchOperateExecutor

int TBatchOperateExecutor::BatchSizeOfWeight(int weight) {
  // Heavier rows get smaller arrays. Example: 7 plain fields, 2 dates and 1 long field weigh 7 + 4
  // + 5 = 16, giving 1000 rows; a weight of 22 gives 800, and 50 or more gives 100.
  if (weight < 20) return 1000;
  if (weight < 25) return 800;
  if (weight < 30) return 600;
  if (weight < 35) return 500;
  if (weight < 40) return 400;
  if (weight < 45) return 300;
  if (weight < 50) return 200;
  return 100;
}

void TBatchOperateExecutor::Prepare() {
  TSqlCreator& creator = Creator();
  Query().SetSQL(creator.BuildBatchInsertSql());
  int weight = 0;
  // A field that is both a date and a LOB counts 2, since the date test comes first.
  for (const std::string& name : creator.FieldNames())
    weight += creator.IsDateField(name) ? 2 : creator.IsLobField(name) ? 5 : 1;
  batchSize_ = BatchSizeOfWeight(weight);
  // The array size must be set before Prepare, because slots 0 to batchSize_-1 are bound later and
  // ExecuteBatch runs at most that many rows.
  Query().SetArraySize(batchSize_);
  PrepareOrRaise(Query());
  params_ = ParamsOfFields(Query(), creator);
  insert_ = creator.InsertTemplate();
  // Holds one row of values per array slot, reused for every batch; pendingCount_ is both the
  // number of slots filled and the next slot.
  pending_.assign(static_cast<std::size_t>(batchSize_),
                  std::vector<TSqlValue>(creator.FieldNames().size()));
  valueSet_.assign(creator.FieldNames().size(), 0);
  pendingCount_ = 0;
}

// The slot's values are set in place, row after row, so the memory of their
// texts serves every row that comes into the slot.
void TBatchOperateExecutor::NewRecord(std::int64_t /*rowIndex*/) {
  // Only the flags are cleared; the slot keeps its old values until Write nulls the fields left
  // unset.
  std::fill(valueSet_.begin(), valueSet_.end(), 0);
}

void TBatchOperateExecutor::SetValue(std::int64_t rowIndex, int fieldIndex,
                                     const std::string& text) {
  int slot = SlotOf(rowIndex);
  const auto field = static_cast<std::size_t>(fieldIndex);
  TSqlValue& value = pending_[static_cast<std::size_t>(slot)][field];
  // If Convert throws, the flag below stays 0, so Write nulls this field.
  Convert("TBatchOperateExecutor.SetValue", fieldIndex, text, value);
  SetParam(params_.at(field), value, slot);
  valueSet_.at(field) = 1;
}

void TBatchOperateExecutor::NullUnsetValues(int slot) {
  std::vector<TSqlValue>& row = pending_[static_cast<std::size_t>(slot)];
  for (std::size_t field = 0; field < row.size(); ++field) {
    if (valueSet_[field]) continue;
    // Both the kept value and the array's parameter row are nulled, so neither the insert nor a
    // retry literal carries the previous batch's value in this slot.
    row[field].SetNull();
    if (params_[field]) params_[field]->SetNull(slot);
  }
}

void TBatchOperateExecutor::Write(std::int64_t rowIndex) {
  lastRow_ = rowIndex;
  // The slot is read before pendingCount_ is incremented, so it is the same slot SetValue filled.
  NullUnsetValues(SlotOf(rowIndex));
  std::fill(valueSet_.begin(), valueSet_.end(), 0);
  // With batchSize_ 400, the 400th Write executes the array, and the next record starts again at
  // slot 0.
  if (++pendingCount_ == batchSize_) ExecuteBatch();
}

void TBatchOperateExecutor::FlushBatch() {
  if (pendingCount_ > 0) ExecuteBatch();
}

void TBatchOperateExecutor::ExecuteBatch() {
  int count = pendingCount_;
  // Both counters are reset before executing, so even after a throw the next batch starts at slot
  // 0, and errorCount_ counts only this batch.
  pendingCount_ = 0;
  errorCount_ = 0;
  // Row numbers count from 1, while lastRow_ is a 0-based index: 3 rows ending at index 9 are
  // indices 7 to 9, numbers 8 to 10, so firstRow is 9 - 3 + 2 = 8.
  std::int64_t firstRow = lastRow_ - count + 2;
  try {
    Query().Execute(count);
    CollectStoredChanges(firstRow);
    return;
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("TBatchOperateExecutor.ExecureBatch \r\n") + e.what());
  }
  // The array was undone as a whole; its rows are written again one by one.
  DropStoredChanges();
  try {
    RetryRows(count);
  } catch (...) {
    // Changes of the rows that did store are collected before RetryRows's exception reaches the
    // caller.
    CollectStoredChanges(firstRow);
    throw;
  }
  CollectStoredChanges(firstRow);
}

void TBatchOperateExecutor::RetryRows(int count) {
  // Only the latest failing array's messages and bad rows are kept.
  errors_.clear();
  badRowsText_.clear();
  std::string failed;
  std::int64_t firstRow = lastRow_ - count + 2;
  for (int i = 0; i < count; ++i) {
    try {
      // The array's own parameter row: exactly the values the array held.
      Query().ExecuteAt(i);
    } catch (const std::exception& e) {
      std::vector<std::string> literals = LiteralsOf(pending_[static_cast<std::size_t>(i)]);
      std::string statement = insert_.Render(literals);
      badRowsText_ += "\r\n" + Joined(literals);
      ++errorCount_;
      // Slot i is row number firstRow + i, the same numbering ExecuteBatch uses.
      std::int64_t rowNumber = firstRow + i;
      AddError(rowNumber, statement + "\r\n" + e.what(), statement);
      failed += " " + std::to_string(rowNumber);
    }
  }
  // Every row is tried first, then one exception lists the failed numbers, e.g. " 8 10".
  if (!failed.empty()) throw Exception("Write error at index:" + failed);
}

// ---- TOneByOneExecutor

void TOneByOneExecutor::Prepare() {
  TSqlCreator& creator = Creator();
  TDataConnection& connection = *Query().Connection();
  dateTrace_.clear();
  // Transactions are used only where the helper reports support, and commits then come every
  // CommitInterval rows.
  transactions_ = creator.Helper().SupportsTransactions();
  batchSize_ = creator.Helper().CommitInterval();
  try {
    // A transaction left open is rolled back before the statement is replaced.
    if (transactions_ && connection.InTransaction()) connection.Rollback();
    Query().Unprepare();
    Query().SetSQL(creator.BuildDml());
    update_ = creator.UpdateTemplate();
    Query().Prepare();
    params_ = ParamsOfFields(Query(), creator);
    if (transactions_) connection.StartTransaction();
  } catch (const std::exception& e) {
    throw Exception(Query().SQL() + "\r\n" + e.what());
  }
  values_.assign(creator.FieldNames().size(), TSqlValue::Null());
}

void TOneByOneExecutor::NewRecord(std::int64_t) {
  for (TSqlValue& value : values_) value.SetNull();
  // All query parameters are nulled, not only the field ones, so a field given no SetValue is
  // written as null.
  for (TDataParam& param : Query().Params()) param.SetNull();
}

void TOneByOneExecutor::SetValue(std::int64_t, int fieldIndex, const std::string& text) {
  const std::string& name = Creator().FieldNames().at(static_cast<std::size_t>(fieldIndex));
  // Date texts are gathered for the log written when this row fails.
  if (Creator().IsDateField(name)) dateTrace_ += name + "=>\"" + text + "\"    ";
  TSqlValue& value = values_[static_cast<std::size_t>(fieldIndex)];
  Convert("TOneByOneExecutor.SetValue", fieldIndex, text, value);
  SetParam(params_.at(static_cast<std::size_t>(fieldIndex)), value);
}

void TOneByOneExecutor::Write(std::int64_t rowIndex) {
  lastRow_ = rowIndex;
  try {
    Query().Execute(1);
    CollectStoredChanges(rowIndex + 1);
    // An update that matched nothing is counted, not raised.
    if (Query().RowsAffected() == 0) ++unmatchedRows_;
    // With an interval of 1000, row indices 999, 1999 and so on commit, so a commit follows each
    // 1000th row and a new transaction begins at once.
    if (transactions_ && (rowIndex + 1) % batchSize_ == 0) {
      Query().Connection()->Commit();
      Query().Connection()->StartTransaction();
    }
  } catch (const std::exception& e) {
    DropStoredChanges();
    // The date trace is logged only for row indices up to 20, so a bad date format shows early
    // without flooding the log.
    if (rowIndex <= 20 && !dateTrace_.empty())
      TLog::GetLogger().Error("In TConnectionDBWriter.Write, All Date: " + dateTrace_);
    dateTrace_.clear();
    throw Exception(update_.Render(LiteralsOf(values_)) + "\r\n" + e.what());
  }
  dateTrace_.clear();
}

void TOneByOneExecutor::Finish() {
  TDataConnection* connection = Query().Connection();
  // Commits the last partial interval before the statement is released.
  if (transactions_ && connection && connection->InTransaction()) connection->Commit();
  Query().Unprepare();
  dateTrace_.clear();
}

// ---- TSimpleUpsertExecutor

void TSimpleUpsertExecutor::SetQuery(TDataQuery* query) {
  TDBWriteExecutor::SetQuery(query);
  // The insert query shares the update's connection; SetQuery must precede Prepare, which uses it.
  insertQuery_ = std::make_unique<TDataQuery>(query->Connection());
}

void TSimpleUpsertExecutor::Prepare() {
  TSqlCreator& creator = Creator();
  creator.Prepare();
  update_ = creator.UpdateTemplate();
  insert_ = creator.InsertTemplate();
  Query().SetSQL(creator.BuildUpdateSql());
  insertQuery_->SetSQL(creator.BuildInsertSql());
  PrepareOrRaise(Query());
  PrepareOrRaise(*insertQuery_);
  updateParams_ = ParamsOfFields(Query(), creator);
  insertParams_ = ParamsOfFields(*insertQuery_, creator);
  values_.assign(creator.FieldNames().size(), TSqlValue::Null());
  transactions_ = creator.Helper().SupportsTransactions();
  batchSize_ = creator.Helper().CommitInterval();
  TDataConnection& connection = *Query().Connection();
  // A transaction is started only if none is running, whereas TOneByOneExecutor rolls an open one
  // back.
  if (transactions_ && !connection.InTransaction()) connection.StartTransaction();
}

void TSimpleUpsertExecutor::Finish() {
  TDataConnection* connection = Query().Connection();
  if (transactions_ && connection && connection->InTransaction()) connection->Commit();
}

void TSimpleUpsertExecutor::NewRecord(std::int64_t) {
  for (TSqlValue& value : values_) value.SetNull();
  for (TDataParam& param : Query().Params()) param.SetNull();
  // Both queries' parameters are nulled, since either may run for this record.
  for (TDataParam& param : insertQuery_->Params()) param.SetNull();
}

void TSimpleUpsertExecutor::SetValue(std::int64_t, int fieldIndex, const std::string& text) {
  TSqlValue& value = values_[static_cast<std::size_t>(fieldIndex)];
  Convert("TSimpleUpsertExecutor.SetValue", fieldIndex, text, value);
  SetParam(updateParams_.at(static_cast<std::size_t>(fieldIndex)), value);
  SetParam(insertParams_.at(static_cast<std::size_t>(fieldIndex)), value);
}

void TSimpleUpsertExecutor::Write(std::int64_t rowIndex) {
  lastRow_ = rowIndex;
  bool inserting = false;
  try {
    Query().Execute(1);
    // No row updated means the key is new, so the insert runs, and inserting picks the template
    // shown if it fails.
    if (Query().RowsAffected() == 0) {
      inserting = true;
      insertQuery_->Execute(1);
    }
    CollectStoredChanges(rowIndex + 1);
  } catch (const std::exception& e) {
    DropStoredChanges();
    const TSqlTemplate& statement = inserting ? insert_ : update_;
    throw Exception(statement.Render(LiteralsOf(values_)) + "\r\n" + e.what());
  }
  // The commit sits outside the try, so its failure propagates unwrapped after the row's changes
  // were collected.
  if (transactions_ && (rowIndex + 1) % batchSize_ == 0) {
    Query().Connection()->Commit();
    Query().Connection()->StartTransaction();
  }
}

}  // namespace tabulith
