#include "UJsonReader.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "UException.h"
#include "UJsonNodeCache.h"
#include "UJsonParser.h"
#include "ULogger.h"

namespace tabulith {

namespace {

bool IsContainer(const TJsonValue* value) {
  TJsonValueType type = JsonValueType(value);
  return type == TJsonValueType::Object || type == TJsonValueType::Array;
}

bool IsArrayOfObjects(const TJsonValue* value) {
  return JsonValueType(value) == TJsonValueType::Array &&
         JsonValueType(value->Elements(0)) == TJsonValueType::Object;
}

// A member of an object; arrays and immediates have no members.
const TJsonValue* Member(const TJsonValue* value, std::string_view name) {
  return JsonValueType(value) == TJsonValueType::Object ? value->Items(name) : nullptr;
}

// Puts the text a column receives for a leaf of the tree into `out`, reusing
// its memory (this runs for every value of every row).
void AssignLeafText(const TJsonValue* leaf, std::string& out) {
  switch (JsonValueType(leaf)) {
    case TJsonValueType::Undefined:
      out.assign("Undefined");
      return;
    case TJsonValueType::Object:
    case TJsonValueType::Array:
      out = DequoteString(leaf->ToString(), '"');
      return;
    case TJsonValueType::String:
    case TJsonValueType::Number:
      out.assign(static_cast<const TJsonImmediate*>(leaf)->Text());
      return;
    default:
      out = leaf->AsText();
      return;
  }
}

// The record text without surrounding blanks, without copying it.
std::string_view TrimmedView(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// A second thread pays wherever there is a second core to run it.
std::atomic<bool> gReadAheadDefault{std::thread::hardware_concurrency() >= 2};

// A record as the rows see it: its text parsed without surrounding blanks.
TJsonDocumentPtr ParseRecordText(std::string_view text) {
  return ParseString(TrimmedView(text));
}

// The same with a parser that reuses its memory and a spent record's.
TJsonDocumentPtr ParseRecordText(TJsonRecordParser& parser, std::string_view text,
                                 TJsonDocumentPtr spent) {
  return parser.Parse(TrimmedView(text), std::move(spent));
}

// Records read ahead at most, and the fewest left that make a second thread
// worth starting.
constexpr std::size_t kReadAheadRecords = 512;
constexpr std::int64_t kReadAheadMinimum = 256;

std::string NormalizeRecordOnPath(const std::string& recordOn) {
  if (recordOn.find('/') == std::string::npos && recordOn.find('.') != std::string::npos)
    return ReplaceAll(recordOn, ".", "/");
  return recordOn;
}

// Appends "/" + part (just the part when the path is empty); returns the old
// length so the caller can take it off again.
std::size_t PushPath(std::string& path, std::string_view part) {
  std::size_t length = path.size();
  if (!path.empty()) path.push_back('/');
  path.append(part);
  return length;
}

void LogAndRethrow(const char* prefix, const std::exception& e) {
  TLog::GetLogger().Debug(std::string(prefix) + e.what());
}

}  // namespace

bool JsonReadAheadDefault() {
  return gReadAheadDefault.load();
}

void SetJsonReadAheadDefault(bool value) {
  gReadAheadDefault.store(value);
}

TJsonReader::TJsonReader() {
  hasHeaderFlag_ = true;
}

// The read-ahead thread reads the column settings: it stops before they go.
TJsonReader::~TJsonReader() {
  StopReadAhead();
}

void TJsonReader::Open() {
  skipBadRecords_ = false;
  OpenReader();
}

void TJsonReader::OpenFirst(std::int64_t) {
  // A sample is for learning the columns' types: a record that does not
  // parse has nothing to teach and is passed over instead of failing it.
  skipBadRecords_ = true;
  OpenReader();
}

void TJsonReader::OpenReader() {
  LogFileInfo();
  rowIndex_ = 0;
  columnNames_.clear();
  columnIndex_.clear();
  pathCache_ = TPathCache();
  childNodeNames_.clear();
  recordOnChoices_.assign(1, std::string());
  recordOnPath_ = NormalizeRecordOnPath(recordOn);
  recordOnDepth_ = 1;
  StopReadAhead();
  records_ = TJsonNodeCache::GetReader(fileName_);
  EstablishFirstRow(true);
}

void TJsonReader::Close() {
  StopReadAhead();
  currentItem_ = recordOnNode_ = container_ = nullptr;
  document_.reset();
  records_.reset();
  rowError_.clear();
}

void TJsonReader::EstablishFirstRow(bool discoverColumns) {
  StopReadAhead();
  pastEnd_ = false;
  rowError_.clear();
  rowIndex_ = 0;
  rowCount_ = 0;
  rowCountIsEstimate_ = false;
  dataValues_.Reset(columnNames_.size());
  recordOnValues_.Reset(columnNames_.size());
  LocateDataItemContainer();
  if (IsArrayOfObjects(container_))
    itemCount_ = static_cast<std::int64_t>(container_->ElementCount());
  else if (DataItemIsRecords())
    itemCount_ = records_->RecordCount();
  else
    itemCount_ = 1;
  itemIndex_ = 0;
  SelectDataItem();
  if (!recordOn.empty()) LocateRecordOnContainer();
  CountRows();
  if (rowCount_ <= 0) return;
  if (discoverColumns) {
    DiscoverColumns();
    CollectChildNodeNames();
    dataValues_.Reset(columnNames_.size());
    recordOnValues_.Reset(columnNames_.size());
  }
  LoadDataItemValues();
  itemIndex_ = 1;
  if (!recordOn.empty()) {
    recordOnIndex_ = 0;
    LoadRecordOnValues();
    recordOnIndex_ = 1;
  }
  if (rowError_.empty()) return;
  LogRowError("TJsonReader.EstablishFirstRow, ");
  if (skipBadRecords_) SkipBadRows();
}

bool TJsonReader::ParseRecord() {
  currentText_ = records_->CurrentText();
  TJsonDocumentPtr document;
  std::string parseError;
  try {
    document = ParseRecordText(currentText_);
  } catch (const EJsonParseError& e) {
    parseError = e.what();
  }
  return TakeParse(std::move(document), parseError, records_->CurrentLineNumber());
}

bool TJsonReader::TakeParse(TJsonDocumentPtr document, const std::string& parseError,
                            std::int64_t lineNumber) {
  rowError_.clear();
  if (parseError.empty()) {
    document_ = std::move(document);
    container_ = document_ ? document_->Root() : nullptr;
    return true;
  }
  document_.reset();
  container_ = nullptr;
  rowError_ = parseError + "\r\nCan not parse JSON on line " + std::to_string(lineNumber);
  return false;
}

bool TJsonReader::RecordsLeft() const {
  return readAhead_ ? readAhead_->HasMore() : records_->HasMore();
}

bool TJsonReader::ReadNextRecord() {
  if (!readAhead_ && readAhead &&
      records_->RecordCount() - records_->RecordIndex() >= kReadAheadMinimum) {
    TJsonRecordReadAhead::TLoad load;
    if (recordOn.empty()) {
      load = [this, cache = TPathCache()](const TJsonDocument& document, TValues& values) mutable {
        return LoadRecordRoot(document, values, cache);
      };
    }
    // The parser runs on the reading thread alone.
    auto parse = [parser = std::make_shared<TJsonRecordParser>()](std::string_view text,
                                                                  TJsonDocumentPtr spent) {
      return ParseRecordText(*parser, text, std::move(spent));
    };
    readAhead_ = std::make_unique<TJsonRecordReadAhead>(*records_, std::move(parse),
                                                        kReadAheadRecords, std::move(load));
  }
  if (!readAhead_) {
    records_->ReadNext();
    return ParseRecord();
  }
  // The record before goes back to the reading thread, which frees it.
  TJsonRecordReadAhead::TRecord record = readAhead_->Take(currentText_, document_, &loadedValues_);
  if (record.ReadFailure) {
    // The source stands just after the failed record: reading goes on from
    // there one by one, as it would have without the read-ahead.
    StopReadAhead();
    std::rethrow_exception(record.ReadFailure);
  }
  currentText_ = std::move(record.Text);
  if (record.Loaded) {
    loadedValues_ = std::move(record.Values);
    valuesLoaded_ = true;
    // The texts were written by the reading thread: all of them are fetched
    // at once rather than each when its column is converted.
    for (std::size_t i = 0; i < loadedValues_.text.size(); ++i)
      if (loadedValues_.has[i]) __builtin_prefetch(loadedValues_.text[i].data());
  }
  return TakeParse(std::move(record.Document), record.ParseError, record.LineNumber);
}

void TJsonReader::LogRowError(const char* where) const {
  TLog::GetLogger().Debug(where + rowError_);
  TLog::GetLogger().Debug("Text: " + currentText_);
}

void TJsonReader::LocateDataItemContainer() {
  document_.reset();
  container_ = records_->FirstValue();
  // The record reader may stand anywhere (GotoIndex reopens the first row):
  // the first record is read again.
  if (DataItemIsRecords() && records_->IsRecordBased() && records_->RecordCount() > 0) {
    records_->GotoRecord(0);
    ParseRecord();
  }
  if (dataItem.empty()) return;
  try {
    std::vector<std::string> segments = SplitString(dataItem, "|");
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const std::string& segment = segments[s];
      if (segment == "{}" || segment == "[]") continue;
      std::vector<std::string> parts = SplitString(segment, "^");
      const std::string& name = parts[0];
      dataItemName_ = name;
      std::vector<std::int64_t> indexes;
      for (std::size_t k = 1; k < parts.size(); ++k) indexes.push_back(StrToInt64(parts[k]));
      if (s == 0 && !indexes.empty() && records_->IsRecordBased()) {
        records_->GotoRecord(indexes[0]);
        ParseRecord();
      }
      if (name != "[]" && name != "{}") container_ = Member(container_, name);
      for (std::int64_t index : indexes)
        if (JsonValueType(container_) == TJsonValueType::Array)
          container_ = container_->Elements(static_cast<std::size_t>(index));
    }
  } catch (const std::exception& e) {
    LogAndRethrow("JsonReader.LocateDataItemContainer: ", e);
    throw Exception(e.what());
  }
}

void TJsonReader::SelectDataItem() {
  const TJsonValue* element = JsonValueType(container_) == TJsonValueType::Array
                                  ? container_->Elements(static_cast<std::size_t>(itemIndex_))
                                  : nullptr;
  currentItem_ = JsonValueType(element) == TJsonValueType::Object ? element : container_;
}

void TJsonReader::LocateRecordOnContainer() {
  try {
    std::vector<std::string> parts = SplitString(recordOnPath_, "/");
    const TJsonValue* node = currentItem_;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      node = Member(node, parts[k]);
      if (k + 1 < parts.size() && JsonValueType(node) == TJsonValueType::Array)
        node = node->Elements(0);
    }
    recordOnNode_ = node;
    recordOnCount_ = IsArrayOfObjects(node) ? static_cast<std::int64_t>(node->ElementCount()) : 1;
  } catch (const std::exception& e) {
    LogAndRethrow("JsonReader.LocateRecordOnContainer: ", e);
    throw Exception(e.what());
  }
}

void TJsonReader::CountRows() {
  if (recordOn.empty()) {
    rowCount_ = itemCount_;
    return;
  }
  if (!IsArrayOfObjects(container_) || itemCount_ <= 1) {
    // Records still to be read may hold arrays of other lengths: the count is
    // the first item's and the engine reads on until HasNext is false.
    rowCount_ = itemCount_ * recordOnCount_;
    rowCountIsEstimate_ = itemCount_ > 1;
    return;
  }
  // Every item is in memory: count each item's own array.
  const TJsonValue* first = currentItem_;
  std::int64_t firstCount = recordOnCount_;
  rowCount_ = 0;
  for (itemIndex_ = 0; itemIndex_ < itemCount_; ++itemIndex_) {
    SelectDataItem();
    LocateRecordOnContainer();
    rowCount_ += recordOnCount_;
  }
  itemIndex_ = 0;
  currentItem_ = first;
  LocateRecordOnContainer();
  recordOnCount_ = firstCount;
}

void TJsonReader::AddColumn(const std::string& name) {
  if (columnIndex_.count(name)) return;
  columnIndex_.emplace(name, static_cast<int>(columnNames_.size()));
  columnNames_.push_back(name);
}

void TJsonReader::AddRecordOnChoice(const std::string& path) {
  if (std::find(recordOnChoices_.begin(), recordOnChoices_.end(), path) == recordOnChoices_.end())
    recordOnChoices_.push_back(path);
}

void TJsonReader::DiscoverColumns() {
  std::string path;
  if (DataItemIsRecords() && records_->IsRecordBased()) {
    records_->Reset();
    for (int n = 0; n < kSampleRecords && records_->HasMore(); ++n) {
      records_->ReadNext();
      TJsonDocumentPtr record;
      try {
        record = ParseRecordText(records_->CurrentText());
      } catch (const EJsonParseError& e) {
        // One broken record must not cost the file its columns: the others
        // name them, and the broken one fails as its own row when read.
        TLog::GetLogger().Debug("TJsonReader.DiscoverColumns, skipped the record on line " +
                                std::to_string(records_->CurrentLineNumber()) + ": " + e.what());
        continue;
      }
      if (record) Collect(record->Root(), path, sublevel);
    }
    records_->GotoRecord(0);
    ParseRecord();
    SelectDataItem();
    if (!recordOn.empty()) LocateRecordOnContainer();
  } else if (IsArrayOfObjects(container_)) {
    // Items of one array may differ like records of a file do: sample them
    // alike, so a member missing from the first item still gets its column.
    std::size_t count = std::min<std::size_t>(container_->ElementCount(), kSampleRecords);
    for (std::size_t i = 0; i < count; ++i) Collect(container_->Elements(i), path, sublevel);
  } else {
    Collect(container_, path, sublevel);
  }
}

void TJsonReader::Collect(const TJsonValue* value, std::string& path, int depth) {
  switch (JsonValueType(value)) {
    case TJsonValueType::Undefined:
      return;
    case TJsonValueType::Object: {
      for (std::size_t i = 0; i < value->ElementCount(); ++i) {
        const TJsonObject::TPair& pair = static_cast<const TJsonObject*>(value)->Pair(i);
        std::size_t length = PushPath(path, pair.name);
        if (depth < 2 || !IsContainer(pair.value))
          AddColumn(path);
        else
          Collect(pair.value, path, depth - 1);
        path.resize(length);
      }
      return;
    }
    case TJsonValueType::Array: {
      if (!path.empty() && !recordOnPath_.empty() && SameText(path, recordOnPath_)) {
        recordOnDepth_ = depth;
        if (JsonValueType(value->Elements(0)) == TJsonValueType::Object) AddRecordOnChoice(path);
        Collect(value->Elements(0), path, depth);
        return;
      }
      if (path.empty()) {
        Collect(value->Elements(0), path, depth);
        return;
      }
      std::size_t count = value->ElementCount();
      if (count == 0) return;
      if (JsonValueType(value->Elements(0)) == TJsonValueType::Object) {
        AddRecordOnChoice(path);
        if (IsUseFirstItem()) {
          Collect(value->Elements(0), path, depth - 1);
          return;
        }
        for (std::size_t i = 0; i < std::min(count, kMaxFlatArrayItems); ++i) {
          std::size_t length = PushPath(path, std::to_string(i));
          Collect(value->Elements(i), path, depth);
          path.resize(length);
        }
        return;
      }
      if (IsUseFirstItem()) {
        AddColumn(path);
        return;
      }
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = PushPath(path, std::to_string(i));
        AddColumn(path);
        path.resize(length);
      }
      return;
    }
    default:
      AddColumn(path.empty() ? dataItemName_ : path);
      return;
  }
}

void TJsonReader::Store(const std::string& path, const TJsonValue* leaf, TValues& values,
                        TPathCache& cache) const {
  int column = ColumnOfPath(path, cache);
  if (column < 0) return;
  auto index = static_cast<std::size_t>(column);
  AssignLeafText(leaf, values.text[index]);
  values.has[index] = 1;
}

int TJsonReader::ColumnOfPath(const std::string& path, TPathCache& cache) const {
  // The path met at the same step of the previous row usually matches: a
  // plain comparison then saves hashing the path.
  std::vector<std::pair<std::string, int>>& entries = cache.entries;
  if (cache.cursor < entries.size() && entries[cache.cursor].first == path)
    return entries[cache.cursor++].second;
  auto it = columnIndex_.find(path);
  int column = it == columnIndex_.end() ? -1 : it->second;
  if (cache.cursor < entries.size())
    entries[cache.cursor] = {path, column};
  else
    entries.emplace_back(path, column);
  ++cache.cursor;
  return column;
}

void TJsonReader::Load(const TJsonValue* value, std::string& path, int depth, TValues& values,
                       bool isDataItem, TPathCache& cache) const {
  switch (JsonValueType(value)) {
    case TJsonValueType::Undefined:
      return;
    case TJsonValueType::Object: {
      for (std::size_t i = 0; i < value->ElementCount(); ++i) {
        const TJsonObject::TPair& pair = static_cast<const TJsonObject*>(value)->Pair(i);
        std::size_t length = PushPath(path, pair.name);
        if (depth < 2 || !IsContainer(pair.value))
          Store(path, pair.value, values, cache);
        else
          Load(pair.value, path, depth - 1, values, isDataItem, cache);
        path.resize(length);
      }
      return;
    }
    case TJsonValueType::Array: {
      if (!path.empty() && !recordOnPath_.empty() && SameText(path, recordOnPath_)) {
        // The data item stops here: these values come from the Record-On element.
        if (!isDataItem) Load(value->Elements(0), path, depth, values, isDataItem, cache);
        return;
      }
      if (path.empty()) {
        Load(value->Elements(0), path, depth, values, isDataItem, cache);
        return;
      }
      std::size_t count = value->ElementCount();
      if (count == 0) return;
      bool objects = JsonValueType(value->Elements(0)) == TJsonValueType::Object;
      if (IsUseFirstItem()) {
        if (objects)
          Load(value->Elements(0), path, depth - 1, values, isDataItem, cache);
        else
          Store(path, value->Elements(0), values, cache);
        return;
      }
      for (std::size_t i = 0; i < std::min(count, kMaxFlatArrayItems); ++i) {
        std::size_t length = PushPath(path, std::to_string(i));
        if (objects)
          Load(value->Elements(i), path, depth, values, isDataItem, cache);
        else
          Store(path, value->Elements(i), values, cache);
        path.resize(length);
      }
      return;
    }
    default:
      Store(path.empty() ? dataItemName_ : path, value, values, cache);
      return;
  }
}

void TJsonReader::LoadDataItemValues() {
  pathCache_.cursor = 0;
  std::string path;
  Load(currentItem_, path, sublevel, dataValues_, true, pathCache_);
}

bool TJsonReader::LoadRecordRoot(const TJsonDocument& document, TValues& values,
                                 TPathCache& cache) const {
  // The data item of a record is its root when that is an object (see
  // SelectDataItem).
  const TJsonValue* root = document.Root();
  if (JsonValueType(root) != TJsonValueType::Object) return false;
  values.Reset(columnNames_.size());
  cache.cursor = 0;
  std::string path;
  Load(root, path, sublevel, values, true, cache);
  return true;
}

void TJsonReader::LoadRecordOnValues() {
  recordOnValues_.Reset(columnNames_.size());
  if (!recordOnNode_) return;  // this item has no such array: nothing to add
  if (JsonValueType(recordOnNode_) == TJsonValueType::Object)
    throw Exception("Invalid class typecast");
  const TJsonValue* element =
      JsonValueType(recordOnNode_) == TJsonValueType::Array
          ? recordOnNode_->Elements(static_cast<std::size_t>(recordOnIndex_))
          : recordOnNode_;
  std::string path = recordOnPath_;
  Load(element, path, recordOnDepth_, recordOnValues_, false, pathCache_);
}

bool TJsonReader::HasNext() {
  return rowCount_ > 0 && !pastEnd_;
}

void TJsonReader::Next() {
  Advance();
  if (!rowError_.empty()) throw Exception(rowError_);
}

void TJsonReader::Advance() {
  rowError_.clear();
  if (!HasNext()) return;
  if (!recordOn.empty() && recordOnIndex_ < recordOnCount_) {
    ++rowIndex_;
    LoadRecordOnValues();
    ++recordOnIndex_;
    return;
  }
  if (itemIndex_ < itemCount_) {
    NextDataItem();
    if (skipBadRecords_) SkipBadRows();
    return;
  }
  // Past the last row: the row index moves on as well, so a caller can tell
  // how many rows it passed.
  ++rowIndex_;
  pastEnd_ = true;
}

void TJsonReader::NextDataItem() {
  ++rowIndex_;
  dataValues_.Reset(columnNames_.size());
  if (DataItemIsRecords() && records_->IsRecordBased() && RecordsLeft()) {
    if (!ReadNextRecord()) {
      // The record is consumed: the next call goes on with the one after it.
      ++itemIndex_;
      currentItem_ = recordOnNode_ = nullptr;
      recordOnCount_ = 0;
      LogRowError("TJsonReader.NextDataItem, ");
      return;
    }
  }
  SelectDataItem();
  ++itemIndex_;
  if (valuesLoaded_) {
    // The read-ahead loaded them; the values they replace go back to it
    // with the next record taken.
    std::swap(dataValues_, loadedValues_);
    valuesLoaded_ = false;
  } else {
    LoadDataItemValues();
  }
  if (!recordOn.empty()) {
    LocateRecordOnContainer();
    recordOnIndex_ = 0;
    LoadRecordOnValues();
    recordOnIndex_ = 1;
  }
}

void TJsonReader::SkipBadRows() {
  while (!rowError_.empty() && itemIndex_ < itemCount_) NextDataItem();
  if (rowError_.empty()) return;
  // Nothing readable is left.
  rowError_.clear();
  pastEnd_ = true;
}

void TJsonReader::GotoIndex(std::int64_t rowIndex) {
  EstablishFirstRow(false);
  // Broken records before the row are passed, not reported: only reading
  // them as rows does that.
  for (std::int64_t i = 1; i < rowIndex && HasNext(); ++i) Advance();
}

const std::string* TJsonReader::ValueText(int index) const {
  if (!rowError_.empty()) throw Exception(rowError_);
  if (index < 0 || index >= static_cast<int>(columnNames_.size())) return nullptr;
  auto i = static_cast<std::size_t>(index);
  if (!recordOn.empty() && i < recordOnValues_.has.size() && recordOnValues_.has[i])
    return &recordOnValues_.text[i];
  if (i < dataValues_.has.size() && dataValues_.has[i]) return &dataValues_.text[i];
  return nullptr;
}

std::string TJsonReader::ReadValue(int index) {
  const std::string* text = ValueText(index);
  return text ? *text : std::string();
}

const std::string& TJsonReader::ReadValueText(int index, std::string& scratch) {
  if (const std::string* text = ValueText(index)) return *text;
  scratch.clear();
  return scratch;
}

bool TJsonReader::TestDataItem(const std::string& path) {
  dataItem = path;
  Open();
  bool found = !columnNames_.empty();
  Close();
  return found;
}

std::string TJsonReader::GetFirstNodeName() {
  dataItem = "{}";
  Open();
  if (childNodeNames_.empty()) {
    Close();
    throw Exception("List index out of bounds (0)");
  }
  std::string name = childNodeNames_.front();
  Close();
  return name;
}

void TJsonReader::CollectChildNodeNames() {
  childNodeNames_.clear();
  if (DataItemIsRecords()) {
    childNodeNames_.push_back("{}");
  } else if (JsonValueType(container_) == TJsonValueType::Object) {
    for (std::size_t i = 0; i < container_->ElementCount(); ++i)
      childNodeNames_.push_back(container_->Names(i));
  } else if (IsArrayOfObjects(container_)) {
    childNodeNames_.push_back("{}");
  }
}

}  // namespace tabulith
