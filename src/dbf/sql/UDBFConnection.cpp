/*
 * Connects a folder of .dbf tables to an embedded SQLite engine and runs statements against them.
 * TDBFConnection holds the options and the connection state. Connect builds a TDBFDirectConnector,
 * which creates a TDBFDatabase for the folder, lists the tables, and attaches the folder to a
 * virtual connection. TDBFDatabase registers the folder's tables by name and creates each one's
 * SQLite virtual table only when AcquireTable first resolves it. TDBFDirectCommand prepares SQL
 * through SQLite and registers tables that SQLite reports missing; a plain INSERT or single-key
 * UPDATE is written straight into the table data, and CREATE, DROP, PACK, ALTER and index
 * statements work on a separate TDBFData opened exclusively. AfterStatement closes idle tables
 * between statements when the mode, transaction and batch state allow it.
 */
#include "UDBFConnection.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/printf.h>

#include "UDBFStream.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace fs = std::filesystem;

namespace {

// Used both to recognise a "no such table" failure in PrepareSql and as the code given to
// non-SQLite failures that ExecuteDirect rewraps.
constexpr int kSqliteError = 1;  // SQLITE_ERROR

// "true", "yes" and "1" give true, and "false", "no", "0" and the empty string give false; the
// words match through SameText, while the digits must match exactly. Any other value, such as "2",
// throws EConvertError.
bool ParseBool(const std::string& value) {
  if (SameText(value, "true") || value == "1" || SameText(value, "yes")) return true;
  if (SameText(value, "false") || value == "0" || SameText(value, "no") || value.empty()) {
    return false;
  }
  throw EConvertError(fmt::sprintf("'%s' is not a valid boolean value", value));
}

// Returns static_cast<TEnum>(i) for the first name that matches through SameText, so names[i] must
// be the spelling of the enumerator whose value is i. For example, "cmexclusive" against
// kConnectModeNames gives 1.
template <class TEnum, std::size_t N>
TEnum ParseEnum(const std::string& value, const char* const (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (SameText(value, names[i])) return static_cast<TEnum>(i);
  }
  throw EConvertError(fmt::sprintf("'%s' is not a valid option value", value));
}

// The position of each name in these arrays fixes the enum value that ParseEnum returns for it.
constexpr const char* kConnectModeNames[] = {"cmShared", "cmExclusive", "cmUnsafe"};
constexpr const char* kIndexKindNames[] = {"ikNative", "ikLocal"};
constexpr const char* kIdentifierCaseNames[] = {"icOriginal", "icLower", "icUpper"};

// icOriginal, and any other value, leaves the name as given.
std::string ApplyCase(const std::string& name, TDBFIdentifierCase identifierCase) {
  if (identifierCase == icLower) return LowerCase(name);
  if (identifierCase == icUpper) return UpperCase(name);
  return name;
}

// Trims the name, then removes one matching pair of enclosing delimiters, but only one layer and
// only when both ends match. For example, `"Orders"` gives Orders, `[a]` gives a, and `""x""`
// gives `"x"`. A single character is never stripped.
std::string StripQuotes(std::string name) {
  name = Trim(name);
  if (name.size() >= 2) {
    char first = name.front();
    char last = name.back();
    if ((first == '"' && last == '"') || (first == '`' && last == '`') ||
        (first == '[' && last == ']') || (first == '\'' && last == '\'')) {
      name = name.substr(1, name.size() - 2);
    }
  }
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table registry

TDBFTable* TDBFTables::Find(const std::string& tableName) const {
  // The lookup name is normalized as the stored NormalizedTableName was, and the first SameText
  // match is returned, or nullptr when nothing matches.
  std::string wanted = NormalizeSqlName(tableName);
  for (const auto& table : items_) {
    if (SameText(table->NormalizedTableName, wanted)) return table.get();
  }
  return nullptr;
}

// Entries are held by unique pointer, so the returned reference stays valid while later Adds grow
// the vector. It becomes invalid only when this entry is removed.
TDBFTable& TDBFTables::Add(std::unique_ptr<TDBFTable> table) {
  items_.push_back(std::move(table));
  return *items_.back();
}

// Matches by pointer identity and destroys the owned entry, so a caller's pointer to it is dead
// afterwards. A pointer that is not in the registry changes nothing.
void TDBFTables::Remove(const TDBFTable* table) {
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [table](const auto& item) { return item.get() == table; }),
               items_.end());
}

// Trailing slashes are trimmed but a lone "/" is kept; for example, "/data//" becomes "/data".
// PlainTableName matches names against this exact prefix.
TDBFDatabase::TDBFDatabase(TDBFConnection& owner, TDBFVirtualConnection& connection,
                           std::string path)
    : owner_(owner), connection_(connection), path_(std::move(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

// Rebuilds the registry from the folder listing. Only non-directory entries longer than four
// characters whose name ends in ".dbf" (compared through SameText) are taken. The error_code
// overload of the iterator does not throw when the folder cannot be opened, and leaves the list
// empty instead. Entries are registered here without a virtual table; AcquireTable creates that on
// first use.
void TDBFDatabase::InitTables() {
  tables_.Clear();
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_, error)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".dbf") &&
        !entry.is_directory(error)) {
      names.push_back(name);
    }
  }
  // Sorted by upper-cased name, so the registry lists the tables in name order whatever order the
  // folder listing gives.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
  for (const std::string& name : names) {
    auto table = std::make_unique<TDBFTable>();
    table->FileName = name;
    table->SchemaName = path_;
    // The file name minus its four-character extension, upper-cased: "orders.dbf" gives ORDERS.
    // FileName keeps the spelling on disk, which is what gets opened.
    table->TableName = UpperCase(name.substr(0, name.size() - 4));
    table->NormalizedTableName = NormalizeSqlName(table->TableName);
    if (tables_.Find(table->TableName)) continue;  // a.dbf beside A.DBF
    tables_.Add(std::move(table));
  }
}

// Reduces a possibly quoted, folder-qualified name to the bare table name. With path_ "/data",
// `"/data"."orders"` is stripped to `/data"."orders`, loses the prefix to give `"."orders`, and
// skipping leading quotes and dots then gives orders. A name that does not start with the path is
// only stripped of its quotes, and a name of separators alone becomes empty.
std::string TDBFDatabase::PlainTableName(const std::string& tableName) const {
  std::string name = StripQuotes(tableName);
  if (StartsText(path_, name)) {
    name = name.substr(path_.size());
    std::size_t skip = name.find_first_not_of("\"'.[");
    name = skip == std::string::npos ? std::string() : name.substr(skip);
    name = StripQuotes(name);
    while (!name.empty() && (name.back() == '"' || name.back() == ']')) name.pop_back();
  }
  return name;
}

// Looks for "<tableName>.DBF" compared through SameText, as InitTables compares names, and returns
// the file's own spelling on disk. When there is no match, only directories match, or the folder
// cannot be read, it returns nullopt.
std::optional<std::string> TDBFDatabase::FindTableFile(const std::string& tableName) const {
  std::error_code error;
  std::string wanted = tableName + ".DBF";
  for (const auto& entry : fs::directory_iterator(path_, error)) {
    std::string name = entry.path().filename().string();
    if (SameText(name, wanted) && !entry.is_directory(error)) return name;
  }
  return std::nullopt;
}

// Resolves a name to a live registry entry. A file added to the folder since InitTables is
// registered here, and any entry without a virtual table gets one through InitTable. Returns
// nullptr for an empty name or when no file exists; a failure in InitTable propagates and leaves
// no entry behind.
TDBFTable* TDBFDatabase::AcquireTable(const std::string& tableName) {
  std::string name = PlainTableName(tableName);
  if (name.empty()) return nullptr;
  TDBFTable* table = tables_.Find(name);
  if (!table) {
    std::optional<std::string> file = FindTableFile(name);
    if (!file) return nullptr;
    auto added = std::make_unique<TDBFTable>();
    added->FileName = *file;
    added->SchemaName = path_;
    // Derived the same way InitTables derives it, so a later Find by either spelling reaches this
    // entry.
    added->TableName = UpperCase(file->substr(0, file->size() - 4));
    added->NormalizedTableName = NormalizeSqlName(added->TableName);
    table = &tables_.Add(std::move(added));
    owner_.TablesChanged();
  }
  // Entries from InitTables and entries just added both have Created false; InitTable sets it only
  // after it succeeds.
  if (!table->Created) InitTable(*table);
  return table;
}

// Builds the table's TDBFData from the connection's current options, hands ownership of it to the
// virtual connection, creates the SQLite virtual table, and keeps a pointer to it. Because the
// options are read here, an option changed after this point reaches this table only after a
// disconnect, which the setters force.
void TDBFDatabase::InitTable(TDBFTable& table) {
  try {
    auto data = std::make_unique<TDBFData>(
        path_, table.FileName, owner_.CodePage(), owner_.DBFFormat(), owner_.ConnectMode(),
        owner_.IndexOnReading(), owner_.IgnoreDataErrors(), owner_.IgnoreMetadataErrors(),
        owner_.IdentifierCase(), owner_.AllFieldsAsNullable());
    data->File().SetValueChangeLog(owner_.SharedValueChanges());
    data->File().SetIgnoreIndexErrors(owner_.IgnoreIndexErrors());
    connection_.RegisterTable(table.SchemaName, table.TableName, std::move(data));
    connection_.CreateTable(table.SchemaName, table.TableName);
    table.VirtualTable = connection_.FindTable(table.SchemaName, table.TableName);
    owner_.TablesChanged();
    // A table first used while a transaction is open joins it here, because StartTransaction
    // covered only the tables that were created at that time.
    if (owner_.InTransaction()) table.VirtualTable->Data->StartTransactionNoSQLite();
    table.Created = true;
  } catch (...) {
    try {
      connection_.DropTable(table.SchemaName, table.TableName);
    } catch (...) {
      // The first failure is the one to report.
    }
    // Removing the entry destroys the object that `table` refers to, so nothing may touch it after
    // this line. The bare throw passes on the original failure unchanged.
    tables_.Remove(&table);
    throw;
  }
}

// Drops the virtual table and forgets the entry; a name that is not registered is ignored.
// MaintenanceAction calls this before it reopens the table's file itself.
void TDBFDatabase::DeleteTable(const std::string& tableName) {
  TDBFTable* table = tables_.Find(PlainTableName(tableName));
  if (!table) return;
  connection_.DropTable(table->SchemaName, table->TableName);
  tables_.Remove(table);
  owner_.TablesChanged();
}

// ---------------------------------------------------------------------------
// Connector

TDBFDirectConnector::TDBFDirectConnector(TDBFConnection& owner, bool useUnicode)
    : owner_(owner), internalConnection_(std::make_unique<TDBFVirtualConnection>(useUnicode)) {}

// Replaces the database object, which destroys the old one together with its entries. Connect
// calls this only on a freshly built connector.
void TDBFDirectConnector::SetProp(const std::string& database) {
  databaseName_ = database;
  database_ = std::make_unique<TDBFDatabase>(owner_, *internalConnection_, database);
}

// The order matters here: the folder is checked, the tables are listed, the engine is opened, and
// then the folder is attached. If Attach fails, the engine is disconnected again before the
// exception is rethrown.
void TDBFDirectConnector::Connect() {
  std::error_code error;
  if (databaseName_.empty() || !fs::is_directory(databaseName_, error)) {
    throw Exception(fmt::sprintf("\"%s\" is not a valid path", databaseName_));
  }
  database_->InitTables();
  internalConnection_->Connect();
  try {
    internalConnection_->Attach(database_->Path());
  } catch (...) {
    internalConnection_->Disconnect();
    throw;
  }
}

// Closes the engine first, then empties the registry, so no entry outlives the virtual tables that
// its pointers refer to.
void TDBFDirectConnector::Disconnect() {
  internalConnection_->Disconnect();
  if (database_) database_->Tables().Clear();
}

// ---------------------------------------------------------------------------
// Connection

TDBFConnection::TDBFConnection() = default;

// Disconnect can throw through the connector, and a destructor must not let the exception escape.
TDBFConnection::~TDBFConnection() {
  try {
    Disconnect();
  } catch (...) {
    // Nothing can be reported from here.
  }
}

// Trims trailing slashes in the same way TDBFDatabase does, so PlainTableName's prefix and this
// value agree. "/" stays "/".
std::string TDBFConnection::Database() const {
  std::string path = database_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Each option setter calls this before it stores the new value. An open connection is dropped only
// when the value really changes, since tables already built keep the options they were built with.
// Reconnecting is left to the caller.
void TDBFConnection::DisconnectOnChange(bool changed) {
  if (changed && connected_) Disconnect();
}

void TDBFConnection::SetDBFFormat(TDBFFormat value) {
  DisconnectOnChange(value != dbfFormat_);
  dbfFormat_ = value;
}
void TDBFConnection::SetConnectMode(TDBFConnectMode value) {
  DisconnectOnChange(value != connectMode_);
  connectMode_ = value;
}
void TDBFConnection::SetIndexOnReading(TDBFIndexKind value) {
  DisconnectOnChange(value != indexOnReading_);
  indexOnReading_ = value;
}
void TDBFConnection::SetIgnoreDataErrors(bool value) {
  DisconnectOnChange(value != ignoreDataErrors_);
  ignoreDataErrors_ = value;
}
void TDBFConnection::SetIgnoreIndexErrors(bool value) {
  DisconnectOnChange(value != ignoreIndexErrors_);
  ignoreIndexErrors_ = value;
}
void TDBFConnection::SetIgnoreMetadataErrors(bool value) {
  DisconnectOnChange(value != ignoreMetadataErrors_);
  ignoreMetadataErrors_ = value;
}
void TDBFConnection::SetIdentifierCase(TDBFIdentifierCase value) {
  DisconnectOnChange(value != identifierCase_);
  identifierCase_ = value;
}

// Option names match through SameText. Returns false only for an unknown name, and returns true
// for accepted names, including the two it ignores. An invalid value throws EConvertError before
// any setter runs, so the option stays as it was; for example, ("IdentifierCase", "lower") throws
// because the name must be "icLower".
bool TDBFConnection::SetOption(const std::string& name, const std::string& value) {
  if (SameText(name, "Database")) {
    SetDatabase(value);
  } else if (SameText(name, "CollatingSequence")) {
    SetCollatingSequence(value);
  } else if (SameText(name, "ColumnWiseBinding") || SameText(name, "ConnectionTimeout")) {
    // Only the ODBC mode reads these.
  } else if (SameText(name, "UseUnicode")) {
    SetUseUnicode(ParseBool(value));
  } else if (SameText(name, "Direct")) {
    SetDirect(ParseBool(value));
  } else if (SameText(name, "DBFFormat")) {
    TDBFFormat format = dfAuto;
    if (!TryDBFFormatFromName(value, format)) {
      throw EConvertError(fmt::sprintf("'%s' is not a valid option value", value));
    }
    SetDBFFormat(format);
  } else if (SameText(name, "CodePage")) {
    auto codePage = CodePageFromName(value);
    if (!codePage) throw EConvertError(fmt::sprintf("'%s' is not a valid option value", value));
    SetCodePage(*codePage);
  } else if (SameText(name, "ConnectMode")) {
    SetConnectMode(ParseEnum<TDBFConnectMode>(value, kConnectModeNames));
  } else if (SameText(name, "IndexOnReading")) {
    SetIndexOnReading(ParseEnum<TDBFIndexKind>(value, kIndexKindNames));
  } else if (SameText(name, "IgnoreDataErrors")) {
    SetIgnoreDataErrors(ParseBool(value));
  } else if (SameText(name, "IgnoreMetadataErrors")) {
    SetIgnoreMetadataErrors(ParseBool(value));
  } else if (SameText(name, "IgnoreIndexErrors")) {
    SetIgnoreIndexErrors(ParseBool(value));
  } else if (SameText(name, "IdentifierCase")) {
    SetIdentifierCase(ParseEnum<TDBFIdentifierCase>(value, kIdentifierCaseNames));
  } else if (SameText(name, "AllFieldsAsNullable")) {
    SetAllFieldsAsNullable(ParseBool(value));
  } else {
    return false;
  }
  return true;
}

// Does nothing when already connected and throws when direct mode is off. An existing connector is
// disconnected and replaced, so the current UseUnicode value and a fresh database object take
// effect. If the connector's Connect throws, connected_ stays false. The transaction and batch
// state start out clear.
void TDBFConnection::Connect() {
  if (connected_) return;
  if (!direct_) throw Exception("Only the direct mode is available");
  if (!connector_) {
    connector_ = std::make_unique<TDBFDirectConnector>(*this, useUnicode_);
  } else {
    connector_->Disconnect();
    connector_ = std::make_unique<TDBFDirectConnector>(*this, useUnicode_);
  }
  connector_->SetProp(Database());
  connector_->Connect();
  connected_ = true;
  inTransaction_ = false;
  batchDepth_ = 0;
  TablesChanged();
  TLog::GetLogger().Debug(fmt::sprintf("Connected to %s", Database()));
}

// The flags are cleared before the connector disconnects, so the connection counts as closed even
// if that call throws. An open transaction is neither committed nor rolled back here; only its
// flag is cleared.
void TDBFConnection::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  inTransaction_ = false;
  batchDepth_ = 0;
  TablesChanged();
  connector_->Disconnect();
}

// Throws when there is no connection, and the transaction, maintenance and planning paths rely on
// that check instead of testing for it themselves.
TDBFDatabase& TDBFConnection::DatabaseObject() {
  if (!connected_) throw Exception("Connection is not active");
  return connector_->Database();
}

TDBFVirtualConnection& TDBFConnection::SqlConnection() {
  if (!connected_) throw Exception("Connection is not active");
  return connector_->GetInternalConnection();
}

// Throws when there is no connection, or when a transaction is already open.
void TDBFConnection::StartTransaction() {
  TDBFDatabase& database = DatabaseObject();
  if (inTransaction_) throw Exception("Transaction is already active");
  // The tables registered so far take part now; any other table joins when
  // a statement first uses it (InitTable), so a table the transaction never
  // touches is never opened for it.
  for (const auto& table : database.Tables().Items()) {
    if (table->VirtualTable) table->VirtualTable->Data->StartTransactionNoSQLite();
  }
  inTransaction_ = true;
}

// Commits each created table in registry order. A throw from one table propagates at once, so
// inTransaction_ stays set and AfterStatement does not run.
void TDBFConnection::Commit() {
  TDBFDatabase& database = DatabaseObject();
  for (const auto& table : database.Tables().Items()) {
    if (table->VirtualTable) table->VirtualTable->Data->CommitNoSQLite();
  }
  inTransaction_ = false;
  AfterStatement();
}

// Every created table is rolled back even when one fails. The first failure is kept and rethrown
// only after the transaction state is cleared and idle tables are closed.
void TDBFConnection::Rollback() {
  TDBFDatabase& database = DatabaseObject();
  std::exception_ptr failure;
  for (const auto& table : database.Tables().Items()) {
    if (!table->VirtualTable) continue;
    try {
      table->VirtualTable->Data->RollbackNoSQLite();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  inTransaction_ = false;
  AfterStatement();
  if (failure) std::rethrow_exception(failure);
}

// Calls nest through a counter, and only the outermost call starts a batch on each table. For
// example, Begin, Begin, End, End starts and ends each table's batch once. Calls made while
// disconnected are ignored.
void TDBFConnection::BeginBatch() {
  if (!connected_) return;
  if (batchDepth_++ > 0) return;
  for (TSQLiteVirtualTable* table : SqlConnection().Tables()) table->Data->BeginBatch();
}

// Unmatched calls and inner ends only adjust the counter. The outermost end ends every table's
// batch, keeps the first failure, lets AfterStatement close idle tables, and then rethrows.
void TDBFConnection::EndBatch() {
  if (!connected_ || batchDepth_ == 0) return;
  if (--batchDepth_ > 0) return;
  std::exception_ptr failure;
  for (TSQLiteVirtualTable* table : SqlConnection().Tables()) {
    try {
      table->Data->EndBatch();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  AfterStatement();
  if (failure) std::rethrow_exception(failure);
}

// In shared and unsafe modes, outside transactions and batches, closes the data of each table that
// no statement is reading, so the files are released between statements. Exclusive mode keeps
// every table open.
void TDBFConnection::AfterStatement() {
  if (!connected_ || connectMode_ == cmExclusive || inTransaction_ || batchDepth_ > 0) return;
  for (TSQLiteVirtualTable* table : SqlConnection().Tables()) {
    TDBFData& data = *table->Data;
    if (table->OpenCursors == 0 && data.Active()) data.Close();
  }
}

// ---------------------------------------------------------------------------
// Commands

TDBFDirectCommand::TDBFDirectCommand(TDBFConnection& connection) : connection_(connection) {}

// Close can throw through AfterStatement, and the exception must not leave the destructor.
TDBFDirectCommand::~TDBFDirectCommand() {
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from here.
  }
}

// Unprepare finalizes the old statement and drops its direct plan. The new text is parsed only
// when Prepare next runs.
void TDBFDirectCommand::SetSQL(const std::string& sql) {
  Unprepare();
  sql_ = sql;
  parsed_ = false;
}

// The statement is reset first, so a throw from Recognize leaves an empty statement rather than
// the previous one, with parsed_ still false.
void TDBFDirectCommand::ParseSQL() {
  statement_ = TDBFStatement();
  statement_ = TDBFStatementParser::Recognize(sql_);
  parsed_ = true;
}

// Table actions never go through SQLite, so only taNone statements are prepared and checked for a
// direct plan. If PrepareSql or PlanDirect throws, prepared_ stays false and the next call tries
// again.
void TDBFDirectCommand::Prepare() {
  if (prepared_) return;
  if (!parsed_) ParseSQL();
  if (statement_.TableAction == taNone) {
    PrepareSql();
    PlanDirect();
  }
  prepared_ = true;
}

// Maps each value's parameter to its 0-based statement index. A bare "?" takes largest + 1, the
// way SQLite numbers it: two "?" give 0 and 1, and after ":n" at index 3 a "?" gives 3. largest is
// carried in and out, so a later call continues the numbering. Returns false for an unknown name
// or an index out of range, which abandons the plan.
bool TDBFDirectCommand::PlanParams(const std::vector<std::string>& params,
                                   std::vector<int>& indexes, int& largest) const {
  for (const std::string& param : params) {
    int index = param == "?" ? largest + 1 : stmt_.ParamIndex(param);
    if (index <= 0 || index > stmt_.ParamCount()) return false;
    largest = std::max(largest, index);
    indexes.push_back(index - 1);
  }
  return true;
}

// Plans a path that skips stepping stmt_, used only for a recognised plain INSERT or single-key
// UPDATE whose table, columns and parameters all resolve. Any part that fails to resolve returns
// with direct_ empty, and the command then runs through SQLite. It runs after PrepareSql, so the
// statement's parameter count is already known.
void TDBFDirectCommand::PlanDirect() {
  direct_.reset();
  ClearDirectParams();
  std::optional<TPlainInsert> insert = TDBFStatementParser::RecognizePlainInsert(sql_);
  std::optional<TPlainUpdate> update;
  if (!insert) update = TDBFStatementParser::RecognizePlainUpdate(sql_);
  if (!insert && !update) return;
  // An unqualified name is the folder's table: every CREATE goes to the
  // engine, so SQLite's own schemas hold no table or view to shadow it.
  const std::string& tableName = insert ? insert->TableName : update->TableName;
  TDBFTable* table = connection_.DatabaseObject().AcquireTable(tableName);
  if (!table || !table->VirtualTable) return;
  const TVirtualFieldDescs& fields = table->VirtualTable->Data->Fields();
  // Gives the position of the first field whose name matches the column through SameText, or -1,
  // which abandons the plan.
  auto fieldOf = [&](const std::string& column) {
    auto field = std::find_if(fields.begin(), fields.end(),
                              [&](const TVirtualFieldDesc& f) { return SameText(f.Name, column); });
    return field == fields.end() ? -1 : static_cast<int>(field - fields.begin());
  };
  TDirectStatement plan;
  plan.Update = update.has_value();
  plan.TableName = tableName;
  // ExecuteDirect compares this against the connection's version and plans again when the two
  // differ.
  plan.TablesVersion = connection_.TablesVersion();
  plan.Table = table->VirtualTable;
  plan.FieldCount = fields.size();
  for (const std::string& column : insert ? insert->Columns : update->Columns) {
    int field = fieldOf(column);
    if (field < 0) return;
    plan.FieldOfValue.push_back(field);
  }
  int largest = 0;
  if (!PlanParams(insert ? insert->Params : update->Params, plan.ParamOfValue, largest)) return;
  // Collects every field the statement does not set. With five fields and an INSERT that sets
  // fields 0 and 3, KeptFields is {1, 2, 4}. An insert nulls these fields, and an update rereads
  // them from each record it finds.
  for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
    if (std::find(plan.FieldOfValue.begin(), plan.FieldOfValue.end(), f) ==
        plan.FieldOfValue.end()) {
      plan.KeptFields.push_back(f);
    }
  }
  if (update) {
    // The condition's "?" counts on from those of SET, as its text follows.
    int keyField = fieldOf(update->KeyColumn);
    std::vector<int> keyParam;
    if (keyField < 0 || !PlanParams({update->KeyParam}, keyParam, largest)) return;
    // Exactly one parameter was passed, so exactly one index comes back.
    plan.KeyParam = keyParam[0];
    // The plan SQLite's best-index call gets for "key = ?" on this table,
    // carried through the text it keeps, as a scan gets it.
    TVirtualConstraint filter;
    TVirtualConstraintItem item;
    item.FieldIndex = keyField;
    item.Operation = voEqual;
    item.ArgIndex = 1;
    filter.Items.push_back(std::move(item));
    double cost = 0;
    plan.Table->Data->PrepareConstraints(filter, cost);
    plan.Filter = DecodeSearchPlan(EncodeSearchPlan(filter).c_str());
  }
  // One slot per statement parameter, each holding a default TVariant until it is bound. A null
  // kept pointer means the slot's own copy is the value used.
  directParams_.assign(static_cast<std::size_t>(stmt_.ParamCount()), TVariant());
  directKept_.assign(directParams_.size(), nullptr);
  direct_ = std::move(plan);
}

// Returns true when the plan ran, and false when it was given up and its values were bound into
// stmt_ for SQLite to run instead. Every outcome ends with AfterStatement, and failures that are
// not SQLite errors are rethrown as ESQLiteError with code 1, so callers see one error type.
bool TDBFDirectCommand::ExecuteDirect() {
  if (direct_->TablesVersion != connection_.TablesVersion()) {
    // The table may have been rewritten or dropped: planned again, or left
    // to SQLite, which reports what is wrong.
    std::vector<TVariant> bound = std::move(directParams_);
    std::vector<const TVariant*> kept = std::move(directKept_);
    try {
      PlanDirect();
    } catch (const std::exception&) {
      direct_.reset();
    }
    directParams_ = std::move(bound);
    // The values bound before replanning replace the freshly sized vectors that PlanDirect left.
    directKept_ = std::move(kept);
    if (!direct_) {
      // Binds the set-aside values into stmt_, so the SQLite path in Execute sees them.
      DropDirect();
      return false;
    }
  }
  try {
    if (direct_->Update) {
      ExecuteDirectUpdate();
    } else {
      ExecuteDirectInsert();
    }
  } catch (const ESQLiteError&) {
    connection_.AfterStatement();
    throw;
  } catch (const std::exception& e) {
    // The failure reads as it does through SQLite.
    connection_.AfterStatement();
    throw ESQLiteError(kSqliteError, e.what());
  }
  connection_.AfterStatement();
  return true;
}

// Fills one row and inserts it, reporting one affected row. Fields not given by the statement are
// set back to null, because directRow_ still holds the previous insert's values.
void TDBFDirectCommand::ExecuteDirectInsert() {
  const TDirectStatement& plan = *direct_;
  const bool useUnicode = connection_.SqlConnection().UseUnicode();
  // The row's values are set in place, so their memory serves row after row.
  // A field the statement gives a value is set whole below; only the others
  // are made null.
  directRow_.resize(plan.FieldCount);
  for (int f : plan.KeptFields) {
    TVirtualValue& value = directRow_[static_cast<std::size_t>(f)];
    value.ValueType = vkNone;
    value.Value.SetNull();
  }
  // For example, with fields a and b, "INSERT INTO t (b, a) VALUES (?, ?)" gives FieldOfValue {1,
  // 0} and ParamOfValue {0, 1}, so parameter 0 goes to field b.
  for (std::size_t v = 0; v < plan.FieldOfValue.size(); ++v) {
    PutBoundParamValue(DirectParam(plan.ParamOfValue[v]), useUnicode,
                       directRow_[static_cast<std::size_t>(plan.FieldOfValue[v])]);
  }
  InsertTableRow(*plan.Table, directRow_);
  rowsAffected_ = 1;
}

// Works in two passes. It first collects every matching bookmark with its complete new row, then
// writes each row back. OpenCursors is raised for the whole update, so AfterStatement will not
// close the table and MaintenanceAction refuses it meanwhile. The counter is lowered on both the
// normal and the failure path.
void TDBFDirectCommand::ExecuteDirectUpdate() {
  const TDirectStatement& plan = *direct_;
  TSQLiteVirtualTable& table = *plan.Table;
  TDBFData& data = *table.Data;
  const TVirtualFieldDescs& fields = data.Fields();
  const bool useUnicode = connection_.SqlConnection().UseUnicode();
  // The values set, the same for every record found.
  directRow_.assign(plan.FieldCount, TVirtualValue());
  for (std::size_t v = 0; v < plan.FieldOfValue.size(); ++v) {
    directRow_[static_cast<std::size_t>(plan.FieldOfValue[v])] =
        BoundParamValue(DirectParam(plan.ParamOfValue[v]), useUnicode);
  }
  TVirtualConstraint filter = plan.Filter;
  // The key parameter's value becomes the argument of the plan's only filter item.
  filter.Items[0].Value = BoundParamValue(DirectParam(plan.KeyParam), useUnicode);
  // Every record found gets its new values before the first is changed: a
  // change cannot move the search. The fields not set keep what a read of
  // them gives.
  directMatches_.clear();
  ++table.OpenCursors;
  try {
    // Open gives the first matching bookmark, or a negative value when nothing matches, and Next
    // continues from the given bookmark in the same way.
    for (std::int64_t bookmark = data.Open(filter); bookmark >= 0;
         bookmark = data.Next(filter, bookmark)) {
      std::size_t found = directMatches_.size();
      directMatches_.push_back(bookmark);
      // directRows_ grows only when more records match than ever before, and keeps its rows'
      // storage between executions. Only the first directMatches_.size() rows are current.
      if (directRows_.size() == found) directRows_.emplace_back();
      TVirtualValues& row = directRows_[found];
      row = directRow_;
      data.GotoBookmark(bookmark);
      for (int f : plan.KeptFields) {
        bool null = false;
        // A field read as null becomes a default TVirtualValue, not a converted value.
        TVariant value = data.GetFieldValue(f, null);
        row[static_cast<std::size_t>(f)] =
            null ? TVirtualValue() : ColumnValueAsRead(fields[f], value, useUnicode);
      }
    }
    for (std::size_t i = 0; i < directMatches_.size(); ++i) {
      data.GotoBookmark(directMatches_[i]);
      data.EditRecord(directRows_[i]);
    }
  } catch (...) {
    --table.OpenCursors;
    throw;
  }
  --table.OpenCursors;
  rowsAffected_ = static_cast<std::int64_t>(directMatches_.size());
}

// Leaves the direct path until the command is prepared again. Every parameter's current value,
// kept or copied, is bound into stmt_ at its 1-based index, and the direct storage is cleared so
// later binds go to stmt_.
void TDBFDirectCommand::DropDirect() {
  direct_.reset();
  for (std::size_t i = 0; i < directParams_.size(); ++i) {
    int index = static_cast<int>(i);
    stmt_.Bind(index + 1, DirectParam(index));
  }
  ClearDirectParams();
}

// A value bound through BindParamKept is read through its pointer at the moment of use; otherwise
// the slot's copy is used. The index must be below directParams_.size().
const TVariant& TDBFDirectCommand::DirectParam(int index) const {
  auto i = static_cast<std::size_t>(index);
  return directKept_[i] ? *directKept_[i] : directParams_[i];
}

void TDBFDirectCommand::ClearDirectParams() {
  directParams_.clear();
  directKept_.clear();
}

// Tables are registered only when first used, so SQLite can fail with "no such table: X". X is
// then acquired and the prepare is retried, recursing once for each missing table. Any other
// error, or a name with no file, rethrows SQLite's own error.
void TDBFDirectCommand::PrepareSql() {
  TDBFVirtualConnection& sql = connection_.SqlConnection();
  try {
    stmt_.Prepare(sql.Handle(), sql_);
  } catch (const ESQLiteError& e) {
    const std::string marker = "no such table:";
    std::string message = e.what();
    std::size_t at = message.find(marker);
    if (e.Code() != kSqliteError || at == std::string::npos) throw;
    // The name is whatever follows the marker, trimmed; AcquireTable then passes it through
    // PlainTableName.
    std::string name = Trim(message.substr(at + marker.size()));
    if (!connection_.DatabaseObject().AcquireTable(name)) throw;
    // The statement may name further tables not yet registered.
    PrepareSql();
  }
}

// Close runs first, so a running statement is reset and AfterStatement runs before the statement
// is finalized.
void TDBFDirectCommand::Unprepare() {
  Close();
  direct_.reset();
  ClearDirectParams();
  stmt_.Finalize();
  prepared_ = false;
}

// Returns 0 until the statement is prepared.
int TDBFDirectCommand::ParamCount() const {
  return stmt_.Prepared() ? stmt_.ParamCount() : 0;
}

// Callers number parameters from 0, and SQLite numbers them from 1.
std::string TDBFDirectCommand::ParamName(int index) const {
  return stmt_.ParamName(index + 1);
}

// With a direct plan, the value is copied into its slot and any kept pointer is dropped, so the
// copy wins. Otherwise, and for an index outside the slots, the value goes to stmt_ at index + 1.
void TDBFDirectCommand::BindParam(int index, const TVariant& value) {
  if (direct_ && index >= 0 && static_cast<std::size_t>(index) < directParams_.size()) {
    // A copy into the value bound before, whose memory it reuses.
    directParams_[static_cast<std::size_t>(index)] = value;
    directKept_[static_cast<std::size_t>(index)] = nullptr;
    return;
  }
  stmt_.Bind(index + 1, value);
}

// Only the address is stored, and it is read when the statement runs, so the caller must keep the
// value alive until then. Without a direct plan, this behaves like BindParam.
void TDBFDirectCommand::BindParamKept(int index, const TVariant& value) {
  if (direct_ && index >= 0 && static_cast<std::size_t>(index) < directParams_.size()) {
    directKept_[static_cast<std::size_t>(index)] = &value;
    return;
  }
  // SQLite copies what it is given.
  stmt_.Bind(index + 1, value);
}

// Returns true when a result row is ready for ColumnValue, after which Fetch gives further rows.
// Returns false for table actions, for direct plans and for statements that yield no row.
// rowsAffected_ takes Changes only when the statement has no result columns, so a SELECT that
// finds nothing reports 0.
bool TDBFDirectCommand::Execute() {
  Prepare();
  rowsAffected_ = 0;
  if (statement_.TableAction != taNone) {
    ExecuteTableAction();
    return false;
  }
  // A false result from ExecuteDirect means the plan was dropped and its values bound into stmt_,
  // so the statement continues through SQLite below.
  if (direct_ && ExecuteDirect()) return false;
  stmt_.Reset();
  running_ = true;
  bool row = false;
  try {
    row = stmt_.Step();
  } catch (...) {
    running_ = false;
    stmt_.Reset();
    connection_.AfterStatement();
    throw;
  }
  if (!row) {
    rowsAffected_ = stmt_.ColumnCount() == 0 ? stmt_.Changes() : 0;
    Close();
  }
  return row;
}

// Returns false once the statement is no longer running. Both the end of the rows and a failure
// close the statement.
bool TDBFDirectCommand::Fetch() {
  if (!running_) return false;
  bool row = false;
  try {
    row = stmt_.Step();
  } catch (...) {
    Close();
    throw;
  }
  if (!row) Close();
  return row;
}

// Acts only while a statement is running: it resets the statement and lets the connection close
// idle tables.
void TDBFDirectCommand::Close() {
  if (!running_) return;
  running_ = false;
  stmt_.Reset();
  connection_.AfterStatement();
}

int TDBFDirectCommand::ColumnCount() const {
  return stmt_.Prepared() ? stmt_.ColumnCount() : 0;
}
std::string TDBFDirectCommand::ColumnName(int column) const {
  return stmt_.ColumnName(column);
}
std::string TDBFDirectCommand::ColumnDeclType(int column) const {
  return stmt_.ColumnDeclType(column);
}
TVariant TDBFDirectCommand::ColumnValue(int column) const {
  return stmt_.ColumnValue(column);
}

// ---------------------------------------------------------------------------
// Table actions

void TDBFDirectCommand::ExecuteTableAction() {
  // Only CREATE TABLE makes a new table; every other action works on a table that already exists.
  switch (statement_.TableAction) {
    case taCreate:
      CreateTableAction();
      break;
    default:
      MaintenanceAction();
      break;
  }
}

namespace {

// The table becomes the file <name>.DBF in the folder: a name that is a path
// would write elsewhere.
void CheckNewTableName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw Exception(
        fmt::sprintf("Invalid table name \"%s\": a table name cannot be empty, \".\" or \"..\", "
                     "nor contain \"/\"",
                     name));
  }
}

}  // namespace

// Refuses a table that already exists, applies the identifier case to the new file name, creates
// the files through a temporary exclusive TDBFData, reopens them to check them, and registers the
// table unless the mode is unsafe.
void TDBFDirectCommand::CreateTableAction() {
  TDBFDatabase& database = connection_.DatabaseObject();
  std::string name = database.PlainTableName(statement_.TableName);
  CheckNewTableName(name);
  // AcquireTable also picks up a file that is on disk but not registered, so such a file blocks
  // the creation as well.
  if (database.AcquireTable(name)) {
    throw Exception(fmt::sprintf("Table \"%s\" already exists", name));
  }
  name = ApplyCase(name, connection_.IdentifierCase());
  const std::string folder = database.Path();
  // Files a failed creation leaves behind are removed again, so a bad
  // definition never leaves half a table in the folder.
  static const char* const kExtensions[] = {".DBF", ".DBT", ".FPT", ".SMT", ".MDX", ".CDX"};
  // Records the files already present, so the cleanup deletes only what this creation made and
  // not, for example, an existing memo file.
  std::vector<std::string> before;
  std::error_code error;
  for (const char* ext : kExtensions) {
    std::string file = folder + "/" + name + ext;
    if (fs::exists(file, error)) before.push_back(file);
  }
  try {
    // A folder of tables of every kind ("dfAuto") gets Visual FoxPro tables,
    // the kind that holds every field type.
    TDBFFormat format =
        connection_.DBFFormat() == dfAuto ? dfVisualFoxPro : connection_.DBFFormat();
    TDBFData data(folder, name, connection_.CodePage(), format, cmExclusive, ikNative, false, false,
                  connection_.IdentifierCase(), false);
    data.File().CreateTable(folder, name, statement_.Members);
    data.Close();
    // A table that would not open again is no table: its files go as well.
    data.File().Prepare();
    // In unsafe mode the new table is not registered now; AcquireTable registers it when a
    // statement first uses it.
    if (connection_.ConnectMode() != cmUnsafe) database.AcquireTable(name);
  } catch (...) {
    for (const char* ext : kExtensions) {
      std::string file = folder + "/" + name + ext;
      // The error_code form of remove does not throw, and a missing file is simply skipped.
      if (std::find(before.begin(), before.end(), file) == before.end()) fs::remove(file, error);
    }
    throw;
  }
}

namespace {

// The length of the null-flags field as it stands, 0 when there is none.
int NullFlagsFieldLength(const TDBFDBase& file) {
  // A negative index means the table has no null-flags field.
  int field = file.NullMaskFieldIndex();
  return field >= 0 ? file.GetFieldLength(field) : 0;
}

TTableMembers NullFlagsMembers(int length) {
  TColumnInfo column;
  column.Name = "_NullFlags";
  column.DataType = "NULLFLAGS";
  column.Length = length;
  TTableMembers members;
  members.Columns.push_back(column);
  return members;
}

// Keeps the null-flags field as long as the nullable fields now need: adds
// it for the first nullable field, resizes it, and, after a field was
// dropped, drops it with the last nullable field.
void AdjustNullFlags(TDBFDBase& file, bool fieldDropped) {
  // For example, when 2 bytes are needed and the field holds 1, the field is altered to 2 bytes.
  // When 0 bytes are needed, an existing field is dropped only after a field drop, so adding a
  // non-nullable field never removes it.
  int needed = file.GetNullFlagsLength();
  bool present = file.NullMaskFieldIndex() >= 0;
  if (needed > 0 && !present) {
    file.AlterTableAddField(NullFlagsMembers(needed));
  } else if (needed > 0 && NullFlagsFieldLength(file) != needed) {
    file.AlterTableAlterField(NullFlagsMembers(needed));
  } else if (needed == 0 && present && fieldDropped) {
    file.AlterTableDropField(NullFlagsMembers(0));
  }
}

}  // namespace

// CREATE INDEX names fields; each becomes a column of the definition, with
// the field's own spelling, and the tag indexes the last one listed (its
// field number is the constraint's column).
TTableMembers TDBFDirectCommand::IndexMembers(TDBFDBase& file) const {
  TTableMembers members = statement_.Members;
  // Only the first constraint, which describes the new index, receives the indexed column.
  if (members.Constraints.empty()) throw Exception("FMembers.Constraints are empty");
  const std::vector<std::string>& pieces = statement_.IndexPieces;
  bool expression = false;
  // A piece flagged as no name, or one without a flag, makes the whole key an expression.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i >= statement_.IndexPieceIsName.size() || !statement_.IndexPieceIsName[i])
      expression = true;
  }
  if (expression) {
    // A key expression in the engine's own syntax ("UPPER(NAME)"); the
    // table checks its fields when it builds the tag.
    if (pieces.size() != 1) throw Exception("Invalid index expression");
    members.IndexExpression = pieces[0];
    return members;
  }
  TIndexColumnInfo indexed;
  for (const std::string& piece : pieces) {
    int fieldNo = file.GetFieldNo(piece);
    // A piece naming no field would give a tag on nothing; stop here.
    if (fieldNo < 0) throw Exception(fmt::sprintf("Field %s not found", piece));
    TColumnInfo column;
    column.Name = file.GetFieldName(fieldNo);
    members.Columns.push_back(column);
    // Every piece adds a column, but the last assignment is the one kept. For CREATE INDEX on
    // (LAST, FIRST), with FIRST at field 1, ColumnIndex is 1.
    indexed.ColumnIndex = fieldNo;
  }
  members.Constraints[0].Columns = {indexed};
  return members;
}

// The file is opened as every other action opens it. After a field change the null-flags field is
// adjusted, because the number of nullable fields may have changed. Other operations only open the
// file.
void TDBFDirectCommand::AlterAction(TDBFDBase& file) {
  file.Open(false, true);
  switch (statement_.AlterOperation) {
    case aoAddField:
      file.AlterTableAddField(statement_.Members);
      AdjustNullFlags(file, false);
      break;
    case aoAlterField:
      file.AlterTableAlterField(statement_.Members);
      AdjustNullFlags(file, false);
      break;
    case aoDropField:
      file.AlterTableDropField(statement_.Members);
      AdjustNullFlags(file, true);
      break;
    default:
      break;
  }
}

// Every action except DROP prepares the data first. For DROP, the preparation runs inside the try
// instead, so a damaged table can still be dropped.
void TDBFDirectCommand::RunMaintenance(TDBFData& data, const TTableMembers& members) {
  TDBFDBase& file = data.File();
  if (statement_.TableAction != taDrop) data.Prepare();
  switch (statement_.TableAction) {
    case taDrop:
      try {
        // Opened exclusively so that a table another process uses is not
        // deleted under it; a damaged header, memo or index file does not
        // keep the table from being dropped.
        data.Prepare();
        file.Open(false, true);
      } catch (const EDBFFileLocked&) {
        // A locked file propagates, so a table that another process holds is never deleted.
        throw;
      } catch (const Exception&) {
        // Any other failure closes the file, and the drop goes ahead.
        file.Close();
      }
      file.DropTable();
      break;
    case taPack:
      file.Open(false, true);
      file.PackTable(statement_.PackMemo, statement_.PackDbf);
      break;
    case taZap:
      file.Open(false, true);
      file.ZapTable();
      break;
    case taReindex:
      file.Open(false, true);
      file.ReindexTable();
      break;
    case taAlter:
      AlterAction(file);
      break;
    case taCreateIndex:
      file.Open(false, true);
      file.AlterTableCreateIndex(members);
      break;
    case taDropIndex:
      file.Open(false, true);
      file.AlterTableDropIndex(members);
      break;
    default:
      break;
  }
}

// Resolves the table and refuses it while a statement is reading it. The format and the index
// definition are read while the registered data is still open; the data is then flushed, closed
// and unregistered, and the action runs on a private exclusive TDBFData. Afterwards the table is
// registered again, except after DROP or in unsafe mode. On failure the table is registered again
// so it stays usable, and the action's own error is rethrown.
void TDBFDirectCommand::MaintenanceAction() {
  TDBFDatabase& database = connection_.DatabaseObject();
  std::string name = database.PlainTableName(statement_.TableName);
  TDBFTable* table = database.AcquireTable(name);
  if (!table) throw Exception(fmt::sprintf("Table \"%s\" not found", name));
  // A statement still reading the table would lose its file under it.
  if (table->VirtualTable->OpenCursors > 0) {
    throw Exception(fmt::sprintf("Table \"%s\" is in use by a running statement", name));
  }
  TDBFData& registered = *table->VirtualTable->Data;
  TDBFFormat format = connection_.DBFFormat();
  // dfAuto is resolved to the format of the table's own file, so the reopened data reads that file
  // correctly.
  if (format == dfAuto) format = registered.GetDBFFormat(dfAuto);
  TTableMembers members = statement_.Members;
  // IndexMembers needs the registered file's field numbers, which can only be read before that
  // file is closed.
  if (statement_.TableAction == taCreateIndex) members = IndexMembers(registered.File());
  // Copied, because DeleteTable destroys the entry that `table` points to.
  const std::string fileName = table->FileName;
  const std::string tableName = table->TableName;
  // Pending appends reach the file, and the file is let go, before the
  // table is worked on; a failure here leaves the table as it was.
  registered.EndBatch();
  registered.Close();
  database.DeleteTable(tableName);
  const bool reRegister = connection_.ConnectMode() != cmUnsafe;
  try {
    TDBFData data(database.Path(), fileName, connection_.CodePage(), format, cmExclusive, ikNative,
                  false, false, connection_.IdentifierCase(), false);
    RunMaintenance(data, members);
    data.Close();
  } catch (...) {
    // The table stays usable with whatever the failed action left.
    if (reRegister) {
      try {
        database.AcquireTable(tableName);
      } catch (...) {
        // The action's own failure is the one to report.
      }
    }
    throw;
  }
  // After a DROP there is nothing left to register, and in unsafe mode the table is registered
  // when a statement next uses it.
  if (reRegister && statement_.TableAction != taDrop) database.AcquireTable(tableName);
}

}  // namespace tabulith::dbf
