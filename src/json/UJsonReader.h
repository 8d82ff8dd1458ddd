#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "UFileReader.h"
#include "UJsonObjectReader.h"
#include "UJsonRecordReadAhead.h"
#include "UStringUtil.h"

// Turns a JSON file into rows and columns. Four settings decide how:
// - DataItem: the path from the root to the node that holds the records.
//   Segments are separated by "|"; the first is "[]" (the file's records, or a
//   top-level array) or "{}" (a whole-document object); "^n" after a segment
//   selects element n of an array there (on the first segment: record n of a
//   record-based file). Empty or "[]" means the file's records themselves.
// - Sublevel (1 to 10): how many levels of nesting become separate columns;
//   deeper objects and arrays arrive as compact JSON text.
// - RecordOn: a path ("/"-separated, or "."-separated when it has no "/")
//   inside each data item to an array of objects; each element becomes a row
//   that repeats the data item's other values.
// - ArrayDataMode: "Use First Item" (an array contributes its first element)
//   or "Flat Array Items" (each of the first 20 elements gets columns
//   suffixed with its index).
// Column names are paths joined with "/" and compared without regard to
// letter case. JSON null reads as "null", a missing member as empty text.
namespace tabulith {

inline constexpr const char* kArrayDataModeUseFirstItem = "Use First Item";
inline constexpr const char* kArrayDataModeFlatArrayItems = "Flat Array Items";

// Whether readers made from now on read records ahead on a second thread
// (TJsonReader::readAhead); at first true on machines with four or more
// hardware threads.
bool JsonReadAheadDefault();
void SetJsonReadAheadDefault(bool value);

class TJsonReader : public TFileReader {
 public:
  static constexpr int kSampleRecords = 50;
  static constexpr std::size_t kMaxFlatArrayItems = 20;

  TJsonReader();
  ~TJsonReader() override;

  // Settings, set before Open.
  std::string dataItem;
  int sublevel = 1;
  std::string recordOn;
  std::string arrayDataMode = kArrayDataModeUseFirstItem;
  // Records of a file read one by one (JSON Lines, objects one after
  // another) are cut and parsed on a second thread, ahead of the rows taken;
  // false reads them on the calling thread. The rows are the same either way.
  bool readAhead = JsonReadAheadDefault();

  // A record that does not parse, wherever it stands, fails only its own
  // row: Next (or, for the row Open or GotoIndex stands on, ReadValue) throws
  // the parser's message + "\r\nCan not parse JSON on line <n>".
  void Open() override;
  // Open for sampling the first rows: records that do not parse are passed
  // over as if the file did not hold them.
  void OpenFirst(std::int64_t rowCount) override;
  void Close() override;
  // Row n (1-based) becomes current, with the values it has when the rows are
  // read one by one from the first.
  void GotoIndex(std::int64_t rowIndex) override;
  bool HasNext() override;
  // Throws the parser's message + "\r\nCan not parse JSON on line <n>" for a
  // record that does not parse; the row is then current (ReadValue throws the
  // same) and the next call continues after it.
  void Next() override;
  std::int64_t RowCount() const override { return rowCount_; }
  std::int64_t RowIndex() const override { return rowIndex_ + 1; }
  // With RecordOn the arrays of records read later may differ in length, so
  // the engine must read until HasNext is false.
  bool IsRowCountUnknown() const override { return rowCountIsEstimate_; }
  // Throws the "Can not parse JSON" message when the current row's record
  // does not parse.
  std::string ReadValue(int index) override;
  const std::string& ReadValueText(int index, std::string& scratch) override;

  // Opens with `path` as DataItem and tells whether it gives any column.
  bool TestDataItem(const std::string& path);
  // The first child node of the document's root.
  std::string GetFirstNodeName();

  const std::vector<std::string>& ChildNodeNames() const { return childNodeNames_; }
  const std::vector<std::string>& RecordOnChoices() const { return recordOnChoices_; }
  const std::string& DataItemName() const { return dataItemName_; }

 private:
  // The text of a column in the current record; null when it has none.
  // Throws the record's read error.
  const std::string* ValueText(int index) const;
  using TValues = TJsonRowValues;
  // Paths met while loading a row, with their columns: records of one
  // source mostly repeat their members in the same order.
  struct TPathCache {
    std::vector<std::pair<std::string, int>> entries;
    std::size_t cursor = 0;
  };

  bool DataItemIsRecords() const { return dataItem.empty() || dataItem == "[]"; }
  bool IsUseFirstItem() const { return arrayDataMode == kArrayDataModeUseFirstItem; }
  void OpenReader();
  void EstablishFirstRow(bool discoverColumns);
  void LocateDataItemContainer();
  // Parses the current record as the container; false (and rowError_ set)
  // when it does not parse.
  bool ParseRecord();
  // The record after the current one becomes current and is parsed, from
  // the read-ahead when one runs (started here when it is worth it).
  bool ReadNextRecord();
  // Takes a record's parse: the container, or rowError_ with its line.
  bool TakeParse(TJsonDocumentPtr document, const std::string& parseError, std::int64_t lineNumber);
  bool RecordsLeft() const;
  // Stops the read-ahead before the record source is positioned or dropped.
  void StopReadAhead() {
    readAhead_.reset();
    valuesLoaded_ = false;
  }
  void LogRowError(const char* where) const;
  // Next without throwing for a record that does not parse.
  void Advance();
  // Moves on from a broken current row to the next readable one (sampling).
  void SkipBadRows();
  void SelectDataItem();
  void LocateRecordOnContainer();
  void CountRows();
  void DiscoverColumns();
  void CollectChildNodeNames();
  void LoadDataItemValues();
  void LoadRecordOnValues();
  void NextDataItem();

  void Collect(const TJsonValue* value, std::string& path, int depth);
  void AddColumn(const std::string& name);
  void AddRecordOnChoice(const std::string& path);
  // Load, Store and ColumnOfPath change nothing but `values` and `cache`:
  // the read-ahead thread loads rows with them, with a cache of its own.
  void Load(const TJsonValue* value, std::string& path, int depth, TValues& values, bool isDataItem,
            TPathCache& cache) const;
  void Store(const std::string& path, const TJsonValue* leaf, TValues& values,
             TPathCache& cache) const;
  int ColumnOfPath(const std::string& path, TPathCache& cache) const;
  // The read-ahead's load of a record's data item: what LoadDataItemValues
  // gives for it, or false where that is not the record's root object.
  bool LoadRecordRoot(const TJsonDocument& document, TValues& values, TPathCache& cache) const;

  std::unique_ptr<TJsonObjectReader> records_;  // this reader's own cursor
  // Reads records_ ahead on its own thread (destroyed before records_).
  std::unique_ptr<TJsonRecordReadAhead> readAhead_;
  std::string currentText_;    // the current record's text, for the log
  TJsonDocumentPtr document_;  // the current record, when parsed here
  const TJsonValue* container_ = nullptr;
  const TJsonValue* currentItem_ = nullptr;
  const TJsonValue* recordOnNode_ = nullptr;
  std::string recordOnPath_;  // RecordOn with "/" separators
  int recordOnDepth_ = 1;     // depth left where discovery met the RecordOn array

  std::int64_t itemCount_ = 0;
  std::int64_t itemIndex_ = 0;
  std::int64_t recordOnCount_ = 0;
  std::int64_t recordOnIndex_ = 0;
  std::int64_t rowIndex_ = 0;
  std::int64_t rowCount_ = 0;
  bool rowCountIsEstimate_ = false;
  bool pastEnd_ = false;
  // The current row's record did not parse: the message its reading throws.
  std::string rowError_;
  bool skipBadRecords_ = false;

  std::unordered_map<std::string, int, TCaseInsensitiveHash, TCaseInsensitiveEqual> columnIndex_;
  std::vector<std::string> childNodeNames_;
  std::vector<std::string> recordOnChoices_;
  std::string dataItemName_;
  TValues dataValues_;
  TValues recordOnValues_;
  // The values of the record just taken from the read-ahead, loaded there
  // (valuesLoaded_); after a row, the values it replaced, to give back.
  TValues loadedValues_;
  bool valuesLoaded_ = false;
  TPathCache pathCache_;
};

}  // namespace tabulith
