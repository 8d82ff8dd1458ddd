#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UClassRegistry.h"
#include "UDataQuery.h"
#include "UDataWriter.h"
#include "USqlCreator.h"
#include "UStoredChangeTally.h"

// The table writer: receives the rows of the record loop and stores them in
// the destination table through one of the write strategies of
// UDBWriteExecutor, chosen by the load type when the writer opens.
namespace tabulith {

class TDBWriteExecutor;
class TTableStruct;

inline constexpr const char* kStrategyLoader = "loader";
inline constexpr const char* kStrategyBatchOperate = "batch_operate";
inline constexpr const char* kStrategyValuesArray = "values_array";
inline constexpr const char* kStrategySimpleUpsert = "simple_upsert";
inline constexpr const char* kStrategyOneByOne = "one_by_one";

class TDBWriter : public TDataWriter, public TRegisteredObject {
 public:
  TDBWriter();
  ~TDBWriter() override;

  const std::vector<std::string>& FieldNames() const override;
  // Binds the structure (not owned) and the SQL creator to it.
  void SetTableStruct(TTableStruct* tableStruct);
  TTableStruct* TableStruct() const { return struct_; }
  std::string GetLoadType() const;
  TSqlCreator& Creator() { return *creator_; }

 protected:
  TTableStruct* struct_ = nullptr;
  std::unique_ptr<TSqlCreator> creator_;
};

class TConnectionDBWriter : public TDBWriter {
 public:
  TConnectionDBWriter();
  ~TConnectionDBWriter() override;

  // Opens the writer: refuses a missing field list and, for Update and
  // Upsert, a key that names no written field (before anything is changed);
  // empties the table for Replace; picks the strategy and prepares it.
  void BeforeWork() override;
  void AfterWork() override;
  void NewRecord() override;
  void SetValue(int index, const std::string& text) override;
  void Write() override;
  bool IsBatchMode() const override;
  std::string BatchBadRowsText() const override;
  std::string BatchErrorMessage() const override;
  int BatchErrorCount() const override;
  void FlushBatch() override;
  // "To Table: " + the quoted table name.
  std::string Description() const override;
  bool NeedInitBySourceTableStruct() const override { return false; }
  bool NeedReadSourceSample() const override;
  void ReadSourceSample(const TSampleRows& rows) override;
  std::vector<std::string> TakeRunNotes() override;

  // Hooks, in this order.
  virtual std::string SelectStrategy() const { return kStrategyOneByOne; }
  virtual void BeforeOpen() {}
  virtual void BeforePrepare() {}
  virtual void AfterClose() {}

  void SetConnection(TDataConnection* connection);
  TDataConnection* Connection() const { return query_.Connection(); }
  const std::string& Strategy() const { return strategy_; }
  std::int64_t RowCount() const { return rowCount_; }
  TDBWriteExecutor* Executor() const { return executor_.get(); }

 protected:
  TDataQuery& Query() { return query_; }
  bool skipWork_ = false;

 private:
  void CheckUpdateKey() const;
  void EmptyTable();
  TDBWriteExecutor& Exec() const;

  TDataQuery query_;
  std::unique_ptr<TDBWriteExecutor> executor_;
  std::int64_t rowCount_ = 0;
  std::string strategy_;
  std::int64_t unmatchedRows_ = 0;  // of the executor closed last
  std::int64_t unmatchedReported_ = 0;
  TStoredChangeTally storedChanges_;
};

// DBF tables: Append and Replace by array inserts, Update row by row, Upsert
// by update-else-insert.
class TDBFWriter : public TConnectionDBWriter {
 public:
  std::string SelectStrategy() const override;
  // Opens the table once (for every load type but Replace), so that a table
  // that cannot be read is logged before the first row.
  void BeforePrepare() override;
};

}  // namespace tabulith
