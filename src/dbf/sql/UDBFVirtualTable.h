#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UDBFCodePage.h"
#include "UDBFDBase.h"
#include "UDBFTypes.h"
#include "UVirtualValue.h"

// The adapter between one table file and the SQL engine: it describes the
// fields as SQL columns, scans the records with the conditions SQLite pushed
// down, reads values and inserts, edits and deletes records. The virtual-table
// callbacks (UDBFVirtualConnection.cpp) call nothing but this class.
//
// Ownership: the adapter owns its table file object. One adapter serves all
// cursors of its table; each cursor keeps its own copy of the search plan with
// the scan position, and the adapter re-reads the record a cursor points at
// whenever another cursor moved the file in between.
namespace tabulith::dbf {

// Comparison operators of a pushed-down condition; the numbers are fixed.
enum TVirtualOperation : std::uint8_t {
  voEqual = 0,
  voGreater = 1,
  voLess = 2,
  voGreaterOrEqual = 3,
  voLessOrEqual = 4,
  voNotEqual = 5
};

inline constexpr int kRowIdFieldIndex = -1;
inline constexpr int kUnusedFieldIndex = -100;

struct TVirtualConstraintItem {
  int FieldIndex = kUnusedFieldIndex;  // field number, -1 the row id, -100 not used
  int ArgIndex = 0;                    // 1-based position among the filter arguments
  int Operation = voEqual;
  TVirtualValue Value;
  bool SimpleFieldType = false;
  bool ValueConverted = false;
};

// One search plan (one best-index call), and, in a cursor's copy, the state of
// its scan.
struct TVirtualConstraint {
  int LocalIndexNo = -1;  // -1: no local index
  int LocalIndexItem = -1;
  std::vector<TVirtualConstraintItem> Items;
  // Scan state: the records still to test when a list of candidates was
  // found (through a local index or the table's index file); otherwise the
  // scan walks the file.
  bool UseCandidates = false;
  std::vector<TRecNo> Candidates;  // 0-based record numbers
  std::size_t CandidatePos = 0;
};

class TDBFData {
 public:
  TDBFData(const std::string& database, const std::string& tableName, TDBFCodePage codePage,
           TDBFFormat dbfFormat, TDBFConnectMode connectMode, TDBFIndexKind indexOnReading,
           bool ignoreDataErrors, bool ignoreMetadataErrors, TDBFIdentifierCase identifierCase,
           bool allFieldsAsNullable);
  virtual ~TDBFData();
  TDBFData(const TDBFData&) = delete;
  TDBFData& operator=(const TDBFData&) = delete;

  // The format of the table file `database`/`tableName` (".DBF" added when the
  // name has no extension): the file object's when there is one and `format`
  // is dfAuto, else detected from the file (see DetectDBFFormat).
  TDBFFormat GetDBFFormat(TDBFFormat format) const;

  // --- adapter operations ---
  virtual bool Active() const;
  // Reads the field list and builds the field descriptions.
  virtual void Prepare();
  // Completes a plan made from SQLite's conditions and returns its cost.
  virtual void PrepareConstraints(TVirtualConstraint& filter, double& cost);
  // Starts a scan; the first matching bookmark or -1.
  virtual std::int64_t Open(TVirtualConstraint& filter);
  virtual void Close();
  virtual std::int64_t GetBookmark() const;
  // Positions on record bookmark - 1 and reads it; -1 leaves it unchanged.
  virtual void GotoBookmark(std::int64_t bookmark);
  virtual std::int64_t GetRecordCount() const;
  virtual bool GetFieldNull(int fieldNo);
  virtual TVariant GetFieldValue(int fieldNo);
  // The value SQLite gets: NULL when the field is null or its value cannot be
  // read and errors are ignored; a data error otherwise.
  virtual TVariant GetFieldValue(int fieldIndex, bool& fieldNull);
  virtual void EditRecord(TVirtualValues& values);
  virtual void InsertRecord(TVirtualValues& values);
  virtual void DeleteRecord();
  virtual bool InTransaction() const;
  // SQLite's own transactions do not reach the table: changes are written at
  // once and undone only through the table's log (the *NoSQLite operations).
  virtual void StartTransaction() {}
  virtual void Commit() {}
  virtual void Rollback() {}
  virtual bool IsSimpleFieldType(int fieldIndex) const;
  // The local index serving the plan's selected item, built on first use;
  // -1 when none applies (only under ikLocal).
  virtual int GetLocalIndex(TVirtualConstraint& filter);

  // The bookmark after `bookmark` that matches the plan, or -1.
  std::int64_t Next(TVirtualConstraint& filter, std::int64_t bookmark);

  void StartTransactionNoSQLite();
  void CommitNoSQLite();
  void RollbackNoSQLite();

  // Appends made while a batch runs are written together when it ends.
  void BeginBatch();
  void EndBatch();

  const TVirtualFieldDescs& Fields() const { return fields_; }
  // The SQL declaration of the table: "CREATE TABLE VT(...)".
  std::string DeclarationText() const;
  // "VARCHAR(10)", "NUMERIC(10, 2)", "DATE", ...
  static std::string TypeNameText(const TVirtualFieldDesc& field);

  TDBFDBase& File() { return *file_; }
  const std::string& TableName() const { return tableName_; }
  TDBFConnectMode ConnectMode() const { return connectMode_; }
  TDBFIndexKind IndexOnReading() const { return indexOnReading_; }
  bool IgnoreDataErrors() const { return ignoreDataErrors_; }
  bool AllFieldsAsNullable() const { return allFieldsAsNullable_; }
  // Close the file when the last cursor closes (cmShared, cmUnsafe), and
  // after a change when no cursor is open (cmUnsafe).
  bool CloseOnLastCursor() const { return connectMode_ != cmExclusive; }
  bool CloseAfterChange() const { return connectMode_ == cmUnsafe; }

  // Records read by scans since the adapter was made; shows how much an
  // index saved.
  std::int64_t RecordsRead() const { return recordsRead_; }

 private:
  struct TLocalIndexItem {
    TVariant Value;
    TRecNo RecNo = 0;
  };
  struct TLocalIndex {
    int FieldNo = 0;
    std::vector<TLocalIndexItem> Items;  // NULL values first, then by value
  };

  void OpenForReading();
  // Reads record recNo into the file's buffer unless it is there already.
  bool LoadRecord(TRecNo recNo);
  bool RecordMatches(TVirtualConstraint& filter);
  bool ItemHolds(TVirtualConstraintItem& item);
  void ConvertItemValue(TVirtualConstraintItem& item);
  std::int64_t ScanFrom(TVirtualConstraint& filter, TRecNo recNo);
  void SearchLocalIndex(TVirtualConstraint& filter);
  // Under ikNative (or ikLocal without a local index): the records the
  // tags of the .MDX/.CDX file give for the plan's conditions, intersected.
  // Leaves the plan scanning the file when no tag serves.
  void SearchIndexFile(TVirtualConstraint& filter);
  // The tag that may answer a condition on the field: it indexes exactly
  // the field and holds every record's key; -1 when there is none.
  int FindServingTag(const TDBFIndexFile& index, int fieldIndex) const;
  // The 0-based record numbers (ascending, no repeats) the tag gives for
  // the item, a superset of those that meet it; false when the tag cannot
  // answer for this value.
  bool CollectFromIndex(TVirtualConstraintItem& item, std::vector<TRecNo>& records);
  void BuildLocalIndex(TLocalIndex& index);
  void AfterChange();

  std::string database_;
  std::string tableName_;
  std::unique_ptr<TDBFDBase> file_;
  TVirtualFieldDescs fields_;
  TDBFConnectMode connectMode_;
  TDBFIndexKind indexOnReading_;
  bool ignoreDataErrors_;
  bool ignoreMetadataErrors_;
  TDBFIdentifierCase identifierCase_;
  bool allFieldsAsNullable_;
  bool prepared_ = false;
  bool batchRequested_ = false;
  TRecNo loadedRecNo_ = -1;  // the record in the file's buffer, -1 none
  std::int64_t recordsRead_ = 0;
  std::map<std::string, int> localIndexNames_;  // field names joined with ";"
  std::vector<TLocalIndex> localIndexes_;
};

// A table or column name as SQL text: quoted when it is a keyword (SQLite's
// or the engine's own commands') or not a plain identifier.
std::string NormalizeSqlName(const std::string& name);

// Text forms of dates and times as SQL sees them.
std::string FormatSqlDate(TDateTime value);
std::string FormatSqlDateTime(TDateTime value, bool milliseconds);
// "yyyy-mm-dd" with an optional " hh:nn:ss"; false when the text is neither.
bool TryParseSqlDateTime(const std::string& text, TDateTime& value);

}  // namespace tabulith::dbf
