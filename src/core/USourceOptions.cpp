#include "USourceOptions.h"

#include "UIniFile.h"
#include "UStringUtil.h"
#include "UTableStruct.h"

namespace tabulith {

namespace {

constexpr const char* kKeyColumns = "Columns";
constexpr const char* kKeySelectedColumnNames = "SelectedColumnNames";
constexpr const char* kKeyMapColumns = "MapColumns";
constexpr const char* kListSeparator = "|";

std::string JoinList(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

std::vector<std::string> SplitList(const std::string& text) {
  if (text.empty()) return {};
  return SplitString(text, kListSeparator);
}

// Closes the reader when sampling fails half-way.
class TCloseOnFailure {
 public:
  explicit TCloseOnFailure(TDataReader& reader) : reader_(reader) {}
  ~TCloseOnFailure() {
    if (armed_) {
      try {
        reader_.Close();
      } catch (const std::exception&) {
        // The sampling error is the one to report.
      }
    }
  }
  void Disarm() { armed_ = false; }

 private:
  TDataReader& reader_;
  bool armed_ = true;
};

}  // namespace

TSourceOptions::TSourceOptions() {
  CreateTableStruct();
}

TSourceOptions::~TSourceOptions() = default;

void TSourceOptions::CreateTableStruct() {
  tableStruct_ = std::make_unique<tabulith::TTableStruct>();
}

void TSourceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  std::vector<std::string> numbers;
  numbers.reserve(SelectedColumns.size());
  for (const std::string& index : SelectedColumns)
    numbers.push_back(std::to_string(StrToInt64(index) + 1));
  ini.WriteString(section, kKeyColumns, JoinList(numbers, kListSeparator));
  ini.WriteString(section, kKeySelectedColumnNames, JoinList(SelectedColumnNames, kListSeparator));
  ini.WriteBool(section, kKeyMapColumns, MapColumns);
}

void TSourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  SelectedColumns.clear();
  for (const std::string& number : SplitList(ini.ReadString(section, kKeyColumns, "")))
    SelectedColumns.push_back(std::to_string(StrToInt64(number) - 1));
  SelectedColumnNames = SplitList(ini.ReadString(section, kKeySelectedColumnNames, ""));
  MapColumns = ini.ReadBool(section, kKeyMapColumns, false);
}

bool TSourceOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TSourceOptions*>(&other);
  return o && typeid(*this) == typeid(other) && SelectedColumns == o->SelectedColumns &&
         SelectedColumnNames == o->SelectedColumnNames && MapColumns == o->MapColumns;
}

TDataReader& TSourceOptions::DataReaderObject() {
  if (!dataReaderObject_) CreateDataReader();
  return *dataReaderObject_;
}

void TSourceOptions::SetDataReaderObject(std::unique_ptr<TDataReader> reader) {
  dataReaderObject_ = std::move(reader);
}

void TSourceOptions::ResolveSelectionByName() {
  // Names outlive positions: a file whose columns moved keeps the user's
  // choice, and a column that is gone becomes -1, an empty column.
  if (SelectedColumnNames.empty()) return;
  SelectedColumns.clear();
  for (const std::string& name : SelectedColumnNames)
    SelectedColumns.push_back(std::to_string(OriginIndexOf(name)));
}

TDataReader& TSourceOptions::DataReader() {
  TDataReader& reader = DataReaderObject();
  if (IsAllColumnsSelected()) return reader;
  ResolveSelectionByName();
  return columnAdapter_.GetReader(reader, SelectedColumns);
}

void TSourceOptions::OpenSource() {
  ConfigDataReader();
}

void TSourceOptions::ApplyColumnsToTableStruct() {
  tableStruct_->SetFieldNames(GetSelectedColumnNames());
}

std::vector<std::string> TSourceOptions::GetSelectedColumnNames() const {
  if (!SelectedColumnNames.empty()) return SelectedColumnNames;
  std::vector<std::string> names;
  for (const std::string& text : SelectedColumns) {
    std::int64_t index = StrToInt64Def(text, -1);
    bool known = index >= 0 && index < static_cast<std::int64_t>(OriginColumns.size());
    names.push_back(known ? OriginColumns[static_cast<std::size_t>(index)] : std::string());
  }
  return names;
}

void TSourceOptions::DropInvalidSelection() {
  std::int64_t last = static_cast<std::int64_t>(OriginColumns.size()) - 1;
  for (const std::string& text : SelectedColumns) {
    if (StrToInt64Def(text, -1) > last) {
      ClearSelection();
      return;
    }
  }
}

int TSourceOptions::OriginIndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < OriginColumns.size(); ++i) {
    if (SameText(OriginColumns[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void TSourceOptions::SelectAllAndDetectTypes() {
  ReadSourceSample();
  SelectAllColumns();
  ApplyColumnsToTableStruct();
  tableStruct_->ReadSourceSampleForFieldTypes(SampleRows);
}

void TSourceOptions::ReadSourceSample() {
  OriginColumns.clear();
  SampleRows.clear();
  tableStruct_->Clear();
  OpenSource();
  TDataReader& reader = DataReaderObject();
  reader.OpenFirst(kSampleRowCount);
  TCloseOnFailure closer(reader);
  std::int64_t rowCount = reader.RowCount();
  int columnCount = reader.ColumnCount();
  for (int i = 0; i < columnCount; ++i) OriginColumns.push_back(reader.ColumnName(i));
  std::int64_t sampleCount = std::min<std::int64_t>(rowCount, kSampleRowCount);
  for (std::int64_t row = 0; row < sampleCount; ++row) {
    if (row > 0) reader.Next();
    TSampleRow values;
    values.reserve(static_cast<std::size_t>(columnCount));
    for (int i = 0; i < columnCount; ++i) values.push_back(reader.Value(i));
    SampleRows.push_back(std::move(values));
  }
  closer.Disarm();
  reader.Close();
}

void TSourceOptions::PrepareConvert() {
  BeforePrepare();
  ReadSourceSample();
  DropInvalidSelection();
  if (SelectedColumns.empty()) SelectAllColumns();
  ApplyColumnsToTableStruct();
  ConfigDataReader();
}

void TSourceOptions::SelectAllColumns() {
  SelectedColumns.clear();
  for (std::size_t i = 0; i < OriginColumns.size(); ++i)
    SelectedColumns.push_back(std::to_string(i));
  SelectedColumnNames = OriginColumns;
}

bool TSourceOptions::IsAllColumnsSelected() const {
  if (CanMapColumns() && !SelectedColumnNames.empty())
    return Trim(JoinLinesCrLf(SelectedColumnNames)) == Trim(JoinLinesCrLf(OriginColumns));
  return SelectedColumns.size() == OriginColumns.size();
}

void TSourceOptions::ClearSelection() {
  SelectedColumns.clear();
  SelectedColumnNames.clear();
}

void TSourceOptions::AddSelected(int index, const std::string& name) {
  SelectedColumns.push_back(std::to_string(index));
  SelectedColumnNames.push_back(name);
}

bool TSourceOptions::IsSelected(int index) const {
  return SelectionIndexOf(index) >= 0;
}

int TSourceOptions::SelectionIndexOf(int index) const {
  std::string text = std::to_string(index);
  for (std::size_t i = 0; i < SelectedColumns.size(); ++i) {
    if (SelectedColumns[i] == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tabulith
