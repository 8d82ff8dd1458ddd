/*
 * Supplies engine parts for conversion tests. Tests store named TMemoryTable values in a
 * process-wide map. A TMemoryDataReader, named by TMemorySourceOptions or one item of
 * TMemoryChoiceOptions, looks its table up on every call and raises the table's injected failures.
 * TTestTxtDestOptions picks a plain, marked or batch TTxtWriter by WriterKind, and the marked and
 * batch writers fail on values "!set" and "!write". TTestSessionObjectFactory registers these
 * classes and two session types, and TEngineTest points the config and documents folders into a
 * temporary folder. It also resets tables and settings around each test.
 */
#include "EngineTestSupport.h"

#include <algorithm>

#include "TestSupport.h"
#include "UApp.h"
#include "UClassRegistry.h"
#include "UConfigSettings.h"
#include "UException.h"
#include "UIniFile.h"
#include "UProcessMessages.h"
#include "UStringUtil.h"

namespace tabulith::test {

namespace {

// A function-local static, so the map exists on first use and lives for the whole process.
// TEngineTest clears it before and after each test.
std::map<std::string, TMemoryTable>& Tables() {
  static std::map<std::string, TMemoryTable> tables;
  return tables;
}

bool Contains(const std::vector<std::int64_t>& rows, std::int64_t row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Items are joined with "|" and no leading separator, for example {"a","b"} gives "a|b".
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "|" : "") + items[i];
  return text;
}

std::vector<std::string> Split(const std::string& text) {
  // SplitString("") gives one empty piece, so empty text is special-cased to give no names at all.
  return text.empty() ? std::vector<std::string>() : SplitString(text, "|");
}

}  // namespace

void PutMemoryTable(const std::string& name, TMemoryTable table) {
  Tables()[name] = std::move(table);
}

void ClearMemoryTables() {
  Tables().clear();
}

// ---- TMemoryDataReader

const TMemoryTable& TMemoryDataReader::Table() const {
  // The table is looked up on every call, so a later PutMemoryTable under the same name is seen at
  // once. An unknown name raises at the first use, not at configuration.
  auto found = Tables().find(tableName_);
  if (found == Tables().end()) throw Exception("No memory table: " + tableName_);
  return found->second;
}

void TMemoryDataReader::Open() {
  // The error is raised before open_ is set, so a failed Open leaves the reader closed and
  // OpenCount unchanged.
  if (!Table().openError.empty()) throw Exception(Table().openError);
  open_ = true;
  ++openCount_;
  // Rows are 1-based: index 1 is the first data row.
  rowIndexValue_ = 1;
}

bool TMemoryDataReader::HasNext() {
  // With 3 rows, indexes 1 to 3 have a next row. A closed reader never has one.
  return open_ && rowIndexValue_ <= static_cast<std::int64_t>(Table().rows.size());
}

void TMemoryDataReader::Next() {
  // The index moves first, so a failing Next leaves the reader positioned on the failing row.
  ++rowIndexValue_;
  if (Contains(Table().failingNextRows, rowIndexValue_))
    throw Exception("Cannot move to row " + std::to_string(rowIndexValue_));
}

std::string TMemoryDataReader::ColumnName(int index) const {
  const auto& columns = Table().columns;
  // An out-of-range column gives an empty name rather than raising.
  return index >= 0 && index < static_cast<int>(columns.size())
             ? columns[static_cast<std::size_t>(index)]
             : std::string();
}

std::string TMemoryDataReader::Value(int index) {
  const auto& rows = Table().rows;
  // After the last Next the index is size + 1, and Value returns an empty string instead of
  // reading past the rows.
  if (rowIndexValue_ < 1 || rowIndexValue_ > static_cast<std::int64_t>(rows.size())) return "";
  const auto& row = rows[static_cast<std::size_t>(rowIndexValue_ - 1)];
  return index >= 0 && index < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(index)]
                                                            : std::string();
}

std::string TMemoryDataReader::FilteredValue(int index) {
  // Only FilteredValue checks unreadableRows; Value reads the same row without raising.
  if (Contains(Table().unreadableRows, rowIndexValue_))
    throw Exception("Cannot read row " + std::to_string(rowIndexValue_));
  return Value(index);
}

std::int64_t TMemoryDataReader::RowCount() const {
  // -1 stands for an unknown count, matching IsRowCountUnknown.
  return Table().rowCountUnknown ? -1 : static_cast<std::int64_t>(Table().rows.size());
}

int TMemoryDataReader::ColumnCount() const {
  return static_cast<int>(Table().columns.size());
}

bool TMemoryDataReader::IsRowCountUnknown() const {
  return Table().rowCountUnknown;
}

std::string TMemoryDataReader::BadFileName() const {
  return Table().badFileName;
}

// ---- TMemorySourceOptions

void TMemorySourceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  // The base options are saved first, then the table name under key "MemoryTable".
  TSourceOptions::SaveToFile(ini, section);
  ini.WriteString(section, "MemoryTable", TableName);
}

void TMemorySourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  TSourceOptions::LoadFromFile(ini, section);
  // A missing key gives an empty table name.
  TableName = ini.ReadString(section, "MemoryTable", "");
}

void TMemorySourceOptions::CreateDataReader() {
  SetDataReaderObject(std::make_unique<TMemoryDataReader>());
}

void TMemorySourceOptions::ConfigDataReader() {
  // The static_cast relies on CreateDataReader having made the reader a TMemoryDataReader, so this
  // must run after it.
  static_cast<TMemoryDataReader&>(DataReaderObject()).SetTableName(TableName);
}

// ---- TMemoryChoiceOptions

void TMemoryChoiceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  // Names are stored as one "|"-joined string.
  ini.WriteString(section, "MemoryTables", Join(Names));
}

void TMemoryChoiceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  Names = Split(ini.ReadString(section, "MemoryTables", ""));
}

void TMemoryChoiceOptions::ConfigureSourceItem(TSourceOptions& sourceOptions, int index) {
  // at() raises std::out_of_range for an index outside Names.
  sourceOptions.SetFileName(Names.at(static_cast<std::size_t>(index)));
}

int TMemoryChoiceOptions::IndexOfItem(const std::string& name) const {
  auto found = std::find(Names.begin(), Names.end(), name);
  // An exact, case-sensitive match. A missing name gives -1.
  return found == Names.end() ? -1 : static_cast<int>(found - Names.begin());
}

// ---- writers

void TMarkedTxtWriter::SetValue(int index, const std::string& text) {
  // "!set" raises before anything is stored. "!write" is stored normally and only marks the row,
  // so the following Write fails.
  if (text == "!set") throw Exception("Cannot set value " + text);
  if (text == "!write") failWrite_ = true;
  TTxtWriter::SetValue(index, text);
}

void TMarkedTxtWriter::Write() {
  // The flag is cleared before the throw, so only that row's Write fails and the next row is
  // written normally.
  bool fail = failWrite_;
  failWrite_ = false;
  if (fail) throw Exception("Cannot write the row");
  TTxtWriter::Write();
}

void TBatchTxtWriter::NewRecord() {
  pending_.emplace_back();
}

void TBatchTxtWriter::SetValue(int, const std::string& text) {
  // The column index is ignored and values are appended in call order. NewRecord must come first,
  // or back() has no row to use.
  pending_.back().push_back(text);
}

// Rows stay buffered until FlushBatch writes them.
void TBatchTxtWriter::Write() {}

void TBatchTxtWriter::FlushBatch() {
  // Results from an earlier flush are discarded.
  badRows_.clear();
  errorCount_ = 0;
  for (const auto& row : pending_) {
    // A row is bad when any of its values is exactly "!write".
    bool bad = std::find(row.begin(), row.end(), "!write") != row.end();
    if (bad) {
      // The bad row is recorded as its quoted values joined by commas, ending with CR LF.
      for (std::size_t i = 0; i < row.size(); ++i) badRows_ += (i ? "," : "") + QuotedValue(row[i]);
      badRows_ += "\r\n";
      ++errorCount_;
      continue;
    }
    // Good rows go through the base writer's calls, bypassing this class's buffering overrides.
    TTxtWriter::NewRecord();
    for (std::size_t i = 0; i < row.size(); ++i) TTxtWriter::SetValue(static_cast<int>(i), row[i]);
    TTxtWriter::Write();
  }
  // The buffer is emptied before the throw, so a failed flush does not resend rows. The good rows
  // are already written.
  pending_.clear();
  if (errorCount_ > 0) {
    // For example, two bad rows give "Batch failed for 2 rows".
    message_ = "Batch failed for " + std::to_string(errorCount_) + " rows";
    throw Exception(message_);
  }
}

// ---- TTestTxtDestOptions

void TTestTxtDestOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "TestDestFile", FileName);
  ini.WriteString(section, "TestDestFields", Join(FieldNames));
  ini.WriteString(section, "TestWriterKind", WriterKind);
}

void TTestTxtDestOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  FileName = ini.ReadString(section, "TestDestFile", "");
  // Fields are cleared first so that loading twice does not duplicate them.
  ClearFields();
  for (const std::string& name : Split(ini.ReadString(section, "TestDestFields", "")))
    AddLoadedField({name, "", "", 0});
  WriterKind = ini.ReadString(section, "TestWriterKind", "plain");
}

void TTestTxtDestOptions::CreateObjects() {
  // Any kind other than "marked" or "batch" gives a plain TTxtWriter.
  if (WriterKind == "marked")
    writer_ = std::make_unique<TMarkedTxtWriter>();
  else if (WriterKind == "batch")
    writer_ = std::make_unique<TBatchTxtWriter>();
  else
    writer_ = std::make_unique<TTxtWriter>();
  writerKind_ = WriterKind;
}

void TTestTxtDestOptions::PrepareWriter() {
  // The writer is rebuilt only when WriterKind changed since the last CreateObjects. This lets a
  // test set the kind after construction, as MemorySession does.
  if (writerKind_ != WriterKind) CreateObjects();
  // Every run uses the same format: comma delimiter, double-quote quoting, a header row and UTF-8.
  writer_->SetFileName(FileName);
  writer_->SetFieldNames(FieldNames);
  writer_->SetDelimiter(",");
  writer_->SetQuote('"');
  writer_->SetWriteHeader(true);
  writer_->SetEncoding("UTF-8");
  // Only a raw pointer is handed over; writer_ keeps ownership.
  SetDataWriter(writer_.get());
}

// ---- registration

void RegisterEngineTestClasses() {
  TClassRegistry::Register<TMemorySourceOptions>("MemorySourceOptions");
  TClassRegistry::Register<TMemoryChoiceOptions>("MemoryChoiceOptions");
  TClassRegistry::Register<TTestTxtDestOptions>("TestTxtDestOptions");
}

TTestSessionObjectFactory::TTestSessionObjectFactory() {
  RegisterEngineTestClasses();
  // The test destination takes the place of the "Table" destination. The memory source kinds get
  // their options classes by the names registered above.
  RegisterDestClass("Table", "DestOptions", "TestTxtDestOptions");
  RegisterSourceClass("Memory", "SourceOptions", "MemorySourceOptions");
  RegisterSourceClass("Memory", "SourceSetChoiceOptions", "MemoryChoiceOptions");
  RegisterSessionType(".mif", "MemoryToTable");
  RegisterSessionType(".min", "MemorySetToTable");
  // Session files for these types use the extension "mif" or "min".
  RegisterSessionFileSetting("MemoryToTable", {"Memory1To1List", "", "mif", "Load"});
  RegisterSessionFileSetting("MemorySetToTable", {"MemoryNTo1List", "", "min", "Load"});
}

// temp_ is declared before config_ and documents_, so it already exists when temp_.File is called
// for the environment values.
TEngineTest::TEngineTest()
    : config_("XDG_CONFIG_HOME", temp_.File("config")),
      documents_("XDG_DOCUMENTS_DIR", temp_.File("documents")) {
  // Clears tables and settings left over from an earlier test.
  ClearMemoryTables();
  SetConfigSettings(TConfigSettings{});
  SetProgressStepCap(1000);
}

// Restores defaults and removes the process-messages handler so later tests start clean.
TEngineTest::~TEngineTest() {
  ClearMemoryTables();
  SetConfigSettings(TConfigSettings{});
  SetProcessMessagesHandler(nullptr);
}

TTestTxtDestOptions& TEngineTest::Dest(TConvertSession& session) {
  // A dynamic_cast to a reference raises std::bad_cast when the session's destination is not the
  // test destination.
  return dynamic_cast<TTestTxtDestOptions&>(session.CurrentDestOptions());
}

std::unique_ptr<TConvertSession> TEngineTest::MemorySession(const std::string& table,
                                                            const std::string& destFile,
                                                            const std::string& writerKind) {
  // The type name selects the session type and settings registered by TTestSessionObjectFactory.
  auto session = factory_.NewSession(std::make_unique<TConvertTypeOptions>("MemoryToTable"));
  dynamic_cast<TMemorySourceOptions&>(session->CurrentSourceOptions()).TableName = table;
  Dest(*session).FileName = destFile;
  Dest(*session).WriterKind = writerKind;
  return session;
}

std::unique_ptr<TConvertSession> TEngineTest::MemorySetSession(
    const std::vector<std::string>& tables, const std::string& destFile,
    const std::string& writerKind) {
  auto session = factory_.NewSession(std::make_unique<TConvertTypeOptions>("MemorySetToTable"));
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(session->SourceSetOptions());
  // An N-to-1 session reads its item names from the set's choice options.
  dynamic_cast<TMemoryChoiceOptions&>(set.Choice()).Names = tables;
  Dest(*session).FileName = destFile;
  Dest(*session).WriterKind = writerKind;
  return session;
}

std::vector<std::string> LogLines(const std::string& fileName) {
  // "[yyyy-mm-dd hh:mm:ss:zzz] " starts the first line of every message.
  constexpr std::size_t kStampLength = 26;
  std::vector<std::string> lines;
  for (std::string& line : SplitLines(ReadWholeFile(fileName))) {
    // Lines too short for a stamp, or not starting with one, such as continuation lines of a
    // multi-line message, are kept whole.
    bool stamped = line.size() >= kStampLength &&
                   RegExIsMatch(line.substr(0, kStampLength),
                                R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] $)");
    lines.push_back(stamped ? line.substr(kStampLength) : line);
  }
  return lines;
}

std::vector<std::string> TextLines(const std::string& fileName) {
  std::string text = ReadWholeFile(fileName);
  // rfind with position 0 only tests the prefix. The 3-byte UTF-8 byte-order mark is dropped
  // before splitting.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return SplitLines(text);
}

}  // namespace tabulith::test
