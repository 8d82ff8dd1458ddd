#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UConvertSession.h"
#include "UDataReader.h"
#include "UDestOptions.h"
#include "UQuintarraSessionObjectFactory.h"
#include "USourceOptions.h"
#include "USourceSetChoiceOptions.h"
#include "UTxtWriter.h"

// Engine parts for tests: an in-memory source with injectable failures, a set
// of such sources, and a destination that writes a comma-separated text file
// through the real TTxtWriter (optionally failing on marked values, or
// buffering rows like a batch writer).
namespace tabulith::test {

struct TMemoryTable {
  TMemoryTable() = default;
  TMemoryTable(std::vector<std::string> columnNames, std::vector<std::vector<std::string>> values,
               std::string badFile = "")
      : columns(std::move(columnNames)), rows(std::move(values)), badFileName(std::move(badFile)) {}
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string badFileName;
  bool rowCountUnknown = false;
  // 1-based rows whose FilteredValue (any column) or Next into them raises.
  std::vector<std::int64_t> unreadableRows;
  std::vector<std::int64_t> failingNextRows;
  // Raised by every Open when not empty.
  std::string openError;
};

// Tables by name, as the memory source finds them.
void PutMemoryTable(const std::string& name, TMemoryTable table);
void ClearMemoryTables();

class TMemoryDataReader : public TDataReader {
 public:
  explicit TMemoryDataReader(std::string tableName = "") : tableName_(std::move(tableName)) {
    hasHeaderFlag_ = true;
  }
  void SetTableName(const std::string& name) { tableName_ = name; }
  void Open() override;
  void Close() override { open_ = false; }
  void GotoIndex(std::int64_t rowIndex) override { rowIndexValue_ = rowIndex; }
  bool HasNext() override;
  void Next() override;
  std::string ColumnName(int index) const override;
  std::string Value(int index) override;
  std::string FilteredValue(int index) override;
  std::int64_t RowCount() const override;
  int ColumnCount() const override;
  bool IsRowCountUnknown() const override;
  std::string Description() const override { return "From Memory: " + tableName_; }
  std::string BadFileName() const override;
  int OpenCount() const { return openCount_; }

 private:
  const TMemoryTable& Table() const;
  std::string tableName_;
  bool open_ = false;
  int openCount_ = 0;
};

// Source type "Memory": a memory table named by SetFileName (key "MemoryTable").
class TMemorySourceOptions : public TSourceOptions {
 public:
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  void CreateDataReader() override;
  void ConfigDataReader() override;
  std::string SourceDesc() const override { return TableName; }
  void SetFileName(const std::string& path) override { TableName = path; }
  bool IsFileSource() const override { return true; }
  std::string TableName;
};

// The set choice of "MemorySet": table names listed in key "MemoryTables",
// joined with "|".
class TMemoryChoiceOptions : public TSourceSetChoiceOptions {
 public:
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  std::string FirstItemFile() const override { return Names.empty() ? "" : Names.front(); }
  int ItemCount() const override { return static_cast<int>(Names.size()); }
  void ConfigureSourceItem(TSourceOptions& sourceOptions, int index) override;
  int IndexOfItem(const std::string& name) const override;
  std::vector<std::string> ItemNames() const override { return Names; }
  std::string GetSetName() const override { return "memory"; }
  void AfterConvertAll(const std::vector<std::string>& items) override { Converted = items; }
  std::vector<std::string> Names;
  std::vector<std::string> Converted;
};

// Fails SetValue for the value "!set" and Write for a row holding "!write".
class TMarkedTxtWriter : public TTxtWriter {
 public:
  void SetValue(int index, const std::string& text) override;
  void Write() override;

 private:
  bool failWrite_ = false;
};

// Buffers rows; a flush fails for the rows holding "!write" and reports them
// as text for the bad-record file.
class TBatchTxtWriter : public TTxtWriter {
 public:
  void NewRecord() override;
  void SetValue(int index, const std::string& text) override;
  void Write() override;
  bool IsBatchMode() const override { return true; }
  std::string BatchBadRowsText() const override { return badRows_; }
  std::string BatchErrorMessage() const override { return message_; }
  int BatchErrorCount() const override { return errorCount_; }
  void FlushBatch() override;

 private:
  std::vector<std::vector<std::string>> pending_;
  std::string badRows_;
  std::string message_;
  int errorCount_ = 0;
};

// Destination type "Table" in tests: a text file (key "TestDestFile"), field
// names in key "TestDestFields" (empty: the source's columns), the writer
// kind in "TestWriterKind" ("plain", "marked" or "batch").
class TTestTxtDestOptions : public TDestOptions {
 public:
  TTestTxtDestOptions() { CreateObjects(); }
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  void CreateObjects() override;
  void PrepareWriter() override;
  void RefreshAfterNTo1First(const std::vector<std::string>&) override {}
  void ResetFieldMap() override {}
  std::string ItemName() const override { return FileName; }
  std::string GetDestName() const override { return FileName; }
  TTxtWriter& Writer() { return *writer_; }

  std::string FileName;
  std::string WriterKind = "plain";

 private:
  std::unique_ptr<TTxtWriter> writer_;
  std::string writerKind_;
};

// Registers the classes above under their names (idempotent).
void RegisterEngineTestClasses();

// The program's factory with the test destination in place of the table and
// the memory source kinds ".mif" (MemoryToTable) and ".min"
// (MemorySetToTable).
class TTestSessionObjectFactory : public TQuintarraSessionObjectFactory {
 public:
  TTestSessionObjectFactory();
};

// A temporary folder as the user's configuration and documents folders, no
// memory tables, default settings and the test factory.
class TEngineTest : public ::testing::Test {
 protected:
  TEngineTest();
  ~TEngineTest() override;
  // A 1-to-1 session from the memory table into a text file.
  std::unique_ptr<TConvertSession> MemorySession(const std::string& table,
                                                 const std::string& destFile,
                                                 const std::string& writerKind = "plain");
  // An N-to-1 session from the memory tables into a text file.
  std::unique_ptr<TConvertSession> MemorySetSession(const std::vector<std::string>& tables,
                                                    const std::string& destFile,
                                                    const std::string& writerKind = "plain");
  static TTestTxtDestOptions& Dest(TConvertSession& session);

  TTempFolder temp_;
  TScopedEnv config_;
  TScopedEnv documents_;
  TTestSessionObjectFactory factory_;
};

// The lines of a log file without their time stamps.
std::vector<std::string> LogLines(const std::string& fileName);

// The file's lines (split at CR LF) after a leading UTF-8 byte-order mark.
std::vector<std::string> TextLines(const std::string& fileName);

}  // namespace tabulith::test
