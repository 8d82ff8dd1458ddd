/*
 * Stores the record loop's rows in a destination table through a connection. TDBWriter holds the
 * table structure and an SQL creator bound to it. TConnectionDBWriter opens in BeforeWork: it
 * validates, empties the table for Replace, picks a strategy through the SelectStrategy hook and
 * prepares the matching executor. It then forwards each NewRecord, SetValue and Write with the
 * running row count. AfterWork finishes and releases the executor; TDBFWriter picks strategies for
 * DBF tables and probes the table before preparing.
 */
#include "UDBWriter.h"

#include <fmt/printf.h>

#include "UDBWriteExecutor.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"
#include "UTableStruct.h"

namespace tabulith {

namespace {

bool IsLoadType(const std::string& loadType, const char* name) {
  return SameText(loadType, name);
}

}  // namespace

// ---- TDBWriter

TDBWriter::TDBWriter() : creator_(std::make_unique<TSqlCreator>()) {}
TDBWriter::~TDBWriter() = default;

const std::vector<std::string>& TDBWriter::FieldNames() const {
  static const std::vector<std::string> kNone;
  // With no structure bound the list is an empty static one, so BeforeWork refuses to open.
  return struct_ ? struct_->FieldNames : kNone;
}

void TDBWriter::SetTableStruct(TTableStruct* tableStruct) {
  struct_ = tableStruct;
  creator_->SetTableStruct(tableStruct);
}

std::string TDBWriter::GetLoadType() const {
  return struct_ ? struct_->LoadType : std::string();
}

// ---- TConnectionDBWriter

TConnectionDBWriter::TConnectionDBWriter() = default;
TConnectionDBWriter::~TConnectionDBWriter() = default;

void TConnectionDBWriter::SetConnection(TDataConnection* connection) {
  query_.SetConnection(connection);
}

TDBWriteExecutor& TConnectionDBWriter::Exec() const {
  // Before BeforeWork, after AfterWork, or when BeforeOpen skipped the work, there is no executor,
  // and every row call throws.
  if (!executor_) throw Exception("The table writer is not open.");
  return *executor_;
}

void TConnectionDBWriter::CheckUpdateKey() const {
  std::string loadType = GetLoadType();
  // Only Update and Upsert need a key; other load types pass unchecked.
  if (!IsLoadType(loadType, "Update") && !IsLoadType(loadType, "Upsert")) return;
  const std::string& key = struct_->UpdateKey;
  std::string table = creator_->GetQualifiedTable();
  // A key of only spaces counts as missing.
  if (Trim(key).empty())
    throw Exception(
        fmt::sprintf("The load type %s needs an update key: no key field is set for table %s.",
                     loadType, table));
  // A negative index means the key is not among the written fields.
  if (creator_->UpdateKeyIndex() < 0)
    throw Exception(fmt::sprintf(
        "The update key \"%s\" is not one of the fields written to table %s: the load type %s "
        "needs it to find the records.",
        key, table, loadType));
}

void TConnectionDBWriter::EmptyTable() {
  // DBF folders have no truncate statement; the delete always runs there.
  try {
    query_.SetSQL(creator_->GetTruncateSql());
    query_.Execute();
  } catch (const std::exception&) {
    // Any truncate failure falls back to a delete, and only the delete's error is raised, with its
    // SQL.
    std::string sql = creator_->GetDeleteSql();
    try {
      query_.SetSQL(sql);
      query_.Execute();
    } catch (const std::exception& e) {
      throw Exception(sql + "\r\n" + e.what());
    }
  }
}

void TConnectionDBWriter::BeforeWork() {
  // Counters are reset so the writer can be opened again.
  rowCount_ = 0;
  skipWork_ = false;
  unmatchedReported_ = 0;
  unmatchedRows_ = 0;
  if (FieldNames().empty()) throw Exception("FieldNames is not init.");
  CheckUpdateKey();
  BeforeOpen();
  // A BeforeOpen hook that sets skipWork_ stops here, before the table is emptied or an executor
  // exists.
  if (skipWork_) return;
  if (IsLoadType(GetLoadType(), "Replace")) EmptyTable();
  // A store that says what it changed to hold a value is believed over the
  // guesses made while converting: it knows its code page and its bytes.
  storedChanges_.SetLog(query_.Connection()->Engine().ValueChanges());
  creator_->SetStoreReportsChanges(storedChanges_.HasLog());
  BeforePrepare();
  // Strategies other than simple_upsert and batch_operate, loader and values_array included, fall
  // to one-by-one.
  strategy_ = SelectStrategy();
  if (strategy_ == kStrategySimpleUpsert)
    executor_ = std::make_unique<TSimpleUpsertExecutor>();
  else if (strategy_ == kStrategyBatchOperate)
    executor_ = std::make_unique<TBatchOperateExecutor>();
  else
    executor_ = std::make_unique<TOneByOneExecutor>();
  executor_->SetCreator(creator_.get());
  executor_->SetTally(&storedChanges_);
  executor_->SetQuery(&query_);
  // Creator, tally and query must be set before Prepare, which uses all three.
  executor_->Prepare();
}

void TConnectionDBWriter::AfterWork() {
  if (executor_) {
    // Moved out first, so the writer counts as closed even if Finish throws; the unmatched count
    // is saved for TakeRunNotes.
    std::unique_ptr<TDBWriteExecutor> executor = std::move(executor_);
    unmatchedRows_ = executor->UnmatchedRows();
    executor->Finish();
  }
  AfterClose();
}

void TConnectionDBWriter::NewRecord() {
  Exec().NewRecord(rowCount_);
}

void TConnectionDBWriter::SetValue(int index, const std::string& text) {
  Exec().SetValue(rowCount_, index, text);
}

void TConnectionDBWriter::Write() {
  // The row counts as handed over whether or not its statement succeeded.
  struct TCount {
    std::int64_t& count;
    // Increments on scope exit, also when Write throws: the first record is written as row 0, the
    // next as row 1.
    ~TCount() { ++count; }
  } counter{rowCount_};
  Exec().Write(rowCount_);
}

bool TConnectionDBWriter::IsBatchMode() const {
  // Also true before opening, while strategy_ is empty.
  return strategy_ != kStrategyOneByOne && strategy_ != kStrategySimpleUpsert;
}

std::string TConnectionDBWriter::BatchBadRowsText() const {
  return executor_ ? executor_->BadRowsText() : std::string();
}

std::string TConnectionDBWriter::BatchErrorMessage() const {
  return executor_ ? executor_->GetErrorsText() : std::string();
}

int TConnectionDBWriter::BatchErrorCount() const {
  return executor_ ? executor_->ErrorCount() : 0;
}

void TConnectionDBWriter::FlushBatch() {
  Exec().FlushBatch();
}

std::string TConnectionDBWriter::Description() const {
  return "To Table: " + creator_->GetQualifiedTable();
}

bool TConnectionDBWriter::NeedReadSourceSample() const {
  return struct_ && struct_->HasAutoDetectFormats();
}

void TConnectionDBWriter::ReadSourceSample(const TSampleRows& rows) {
  if (struct_) struct_->ReadSourceSample(rows);
}

std::vector<std::string> TConnectionDBWriter::TakeRunNotes() {
  std::vector<std::string> notes = creator_->TakeNotes();
  for (std::string& note : storedChanges_.TakeNotes(FieldNames())) notes.push_back(std::move(note));
  // While open the live count is read, after closing the saved one. Only the rise since the last
  // note is reported: 12 after 5 already reported gives a note of 7.
  std::int64_t unmatched = executor_ ? executor_->UnmatchedRows() : unmatchedRows_;
  if (unmatched > unmatchedReported_) {
    notes.push_back(fmt::sprintf("%d rows found no record with their update key \"%s\".",
                                 unmatched - unmatchedReported_, struct_->UpdateKey));
    unmatchedReported_ = unmatched;
  }
  return notes;
}

// ---- TDBFWriter

std::string TDBFWriter::SelectStrategy() const {
  std::string loadType = GetLoadType();
  if (IsLoadType(loadType, "Upsert")) return kStrategySimpleUpsert;
  if (IsLoadType(loadType, "Append") || IsLoadType(loadType, "Replace"))
    return kStrategyBatchOperate;
  return kStrategyOneByOne;
}

void TDBFWriter::BeforePrepare() {
  // Replace skips the probe, since EmptyTable has already run a statement on the table.
  if (IsLoadType(GetLoadType(), "Replace")) return;
  try {
    Query().SetSQL("select * from " + Creator().GetQualifiedTable());
    // Opening and closing only checks that the table can be read; a failure is logged and
    // preparation goes on.
    Query().Open();
    Query().Close();
  } catch (const std::exception& e) {
    TLog::GetLogger().Error(std::string("TDBFWriter.BeforePrepare: ") + e.what());
  }
}

}  // namespace tabulith
