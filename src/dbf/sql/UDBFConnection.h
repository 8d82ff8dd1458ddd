#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UDBFCodePage.h"
#include "UDBFStatement.h"
#include "UDBFTypes.h"
#include "UDBFVirtualConnection.h"
#include "UValueChangeLog.h"

// A folder of .DBF files opened as one database. The connection holds the
// options; connecting scans the folder, opens the SQL engine and attaches an
// in-memory schema named after the folder. Tables are registered with the
// SQL engine on first use. Commands recognise the engine's own statements
// and run them on exclusively opened tables; everything else goes to SQLite.
//
// Ownership: the connection owns its connector, which owns the SQL engine
// connection and the table registry. Commands refer to their connection,
// which must outlive them. One thread uses a connection at a time.
namespace tabulith::dbf {

class TDBFConnection;

// One .DBF file of the folder.
struct TDBFTable {
  TSQLiteVirtualTable* VirtualTable = nullptr;  // set once registered
  std::string SchemaName;
  std::string TableName;            // upper case, no extension
  std::string NormalizedTableName;  // as SQL text needs it
  std::string FileName;             // the file's own name, with extension
  bool Created = false;
};

class TDBFTables {
 public:
  // Compares with NormalizedTableName, ignoring case.
  TDBFTable* Find(const std::string& tableName) const;
  TDBFTable& Add(std::unique_ptr<TDBFTable> table);
  void Remove(const TDBFTable* table);
  const std::vector<std::unique_ptr<TDBFTable>>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TDBFTable>> items_;
};

class TDBFDatabase {
 public:
  TDBFDatabase(TDBFConnection& owner, TDBFVirtualConnection& connection, std::string path);

  const std::string& Path() const { return path_; }
  // Adds a table for every file of the folder whose extension is .dbf in
  // any letter case. Opens nothing.
  void InitTables();
  // The table of that name, registered with the SQL engine; nullptr when the
  // folder has no such file. The name may be quoted or qualified with the
  // folder.
  TDBFTable* AcquireTable(const std::string& tableName);
  void InitTable(TDBFTable& table);
  // Unregisters the table and forgets it.
  void DeleteTable(const std::string& tableName);
  TDBFTables& Tables() { return tables_; }
  // The name without quotes and without a leading folder qualification.
  std::string PlainTableName(const std::string& tableName) const;

 private:
  std::optional<std::string> FindTableFile(const std::string& tableName) const;

  TDBFConnection& owner_;
  TDBFVirtualConnection& connection_;
  std::string path_;
  TDBFTables tables_;
};

class TDBFDirectConnector {
 public:
  TDBFDirectConnector(TDBFConnection& owner, bool useUnicode);
  void SetProp(const std::string& database);
  void Connect();
  void Disconnect();
  TDBFVirtualConnection& GetInternalConnection() { return *internalConnection_; }
  TDBFDatabase& Database() { return *database_; }

 private:
  TDBFConnection& owner_;
  std::unique_ptr<TDBFVirtualConnection> internalConnection_;
  std::unique_ptr<TDBFDatabase> database_;
  std::string databaseName_;
};

class TDBFConnection {
 public:
  TDBFConnection();
  ~TDBFConnection();
  TDBFConnection(const TDBFConnection&) = delete;
  TDBFConnection& operator=(const TDBFConnection&) = delete;

  // --- options ---
  // The folder, without a trailing separator.
  std::string Database() const;
  void SetDatabase(const std::string& value) { database_ = value; }
  const std::string& CollatingSequence() const { return collatingSequence_; }
  void SetCollatingSequence(const std::string& value) { collatingSequence_ = value; }
  bool UseUnicode() const { return useUnicode_; }
  void SetUseUnicode(bool value) { useUnicode_ = value; }
  bool Direct() const { return direct_; }
  void SetDirect(bool value) { direct_ = value; }
  TDBFFormat DBFFormat() const { return dbfFormat_; }
  void SetDBFFormat(TDBFFormat value);
  TDBFCodePage CodePage() const { return codePage_; }
  void SetCodePage(TDBFCodePage value) { codePage_ = value; }
  TDBFConnectMode ConnectMode() const { return connectMode_; }
  void SetConnectMode(TDBFConnectMode value);
  TDBFIndexKind IndexOnReading() const { return indexOnReading_; }
  void SetIndexOnReading(TDBFIndexKind value);
  bool IgnoreDataErrors() const { return ignoreDataErrors_; }
  void SetIgnoreDataErrors(bool value);
  bool IgnoreMetadataErrors() const { return ignoreMetadataErrors_; }
  void SetIgnoreMetadataErrors(bool value);
  bool IgnoreIndexErrors() const { return ignoreIndexErrors_; }
  void SetIgnoreIndexErrors(bool value);
  TDBFIdentifierCase IdentifierCase() const { return identifierCase_; }
  void SetIdentifierCase(TDBFIdentifierCase value);
  bool AllFieldsAsNullable() const { return allFieldsAsNullable_; }
  void SetAllFieldsAsNullable(bool value) { allFieldsAsNullable_ = value; }
  // Sets an option by its name (case-insensitive), from text: "True"/"False",
  // numbers, the df/dp/cm/ik/ic names. False when the name is unknown;
  // throws EConvertError for a value that does not fit the option.
  bool SetOption(const std::string& name, const std::string& value);

  // --- life ---
  // Fails with "\"%s\" is not a valid path" when the folder does not exist,
  // and with "Only the direct mode is available" when Direct is false.
  void Connect();
  void Disconnect();
  bool Connected() const { return connected_; }
  std::string ServerVersion() const { return "Direct access"; }
  TDBFDatabase& DatabaseObject();
  TDBFVirtualConnection& SqlConnection();

  // --- transactions across every table of the folder ---
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // Appends between BeginBatch and EndBatch are buffered per table and
  // written when the batch ends.
  void BeginBatch();
  void EndBatch();
  bool InBatch() const { return batchDepth_ > 0; }

  // After a statement: closes the files of shared tables no cursor uses, so
  // other processes can write between statements.
  void AfterStatement();

  // Changes whenever a table is registered or forgotten, or the connection
  // opens or closes: what a command learnt of a table stays true until then.
  std::uint64_t TablesVersion() const { return tablesVersion_; }
  void TablesChanged() { ++tablesVersion_; }

  // Where every table of the connection counts the values its inserts and
  // edits had to change to fit (texts cut, characters the code page lacks,
  // numbers rounded).
  TValueChangeLog& ValueChanges() const { return *valueChanges_; }
  const std::shared_ptr<TValueChangeLog>& SharedValueChanges() const { return valueChanges_; }

 private:
  void DisconnectOnChange(bool changed);

  std::string database_;
  std::string collatingSequence_;
  bool useUnicode_ = false;
  bool direct_ = false;
  TDBFFormat dbfFormat_ = dfdBaseVII;
  TDBFCodePage codePage_ = dpDefault;
  TDBFConnectMode connectMode_ = cmShared;
  TDBFIndexKind indexOnReading_ = ikNative;
  bool ignoreDataErrors_ = false;
  bool ignoreMetadataErrors_ = false;
  bool ignoreIndexErrors_ = false;
  TDBFIdentifierCase identifierCase_ = icOriginal;
  bool allFieldsAsNullable_ = false;
  std::unique_ptr<TDBFDirectConnector> connector_;
  bool connected_ = false;
  bool inTransaction_ = false;
  int batchDepth_ = 0;
  std::uint64_t tablesVersion_ = 0;
  std::shared_ptr<TValueChangeLog> valueChanges_ = std::make_shared<TValueChangeLog>();
};

// One statement on a connection. Values are bound as parameters.
class TDBFDirectCommand {
 public:
  explicit TDBFDirectCommand(TDBFConnection& connection);
  ~TDBFDirectCommand();
  TDBFDirectCommand(const TDBFDirectCommand&) = delete;
  TDBFDirectCommand& operator=(const TDBFDirectCommand&) = delete;

  void SetSQL(const std::string& sql);
  const std::string& SQL() const { return sql_; }
  // Recognises the engine's own statements; resets the table action first.
  void ParseSQL();
  // Recognises, then prepares with SQLite unless it is a table action. A
  // "no such table" failure acquires the table and prepares again.
  void Prepare();
  void Unprepare();
  bool Prepared() const { return prepared_; }
  TDBFTableAction TableAction() const { return statement_.TableAction; }

  // Parameters of a prepared SQL statement (none for table actions).
  int ParamCount() const;
  std::string ParamName(int index) const;  // 0-based
  void BindParam(int index, const TVariant& value);
  // Binds a value the caller keeps alive and unchanged until it binds that
  // parameter again or the command is unprepared: a planned statement reads
  // it when it executes instead of copying it now.
  void BindParamKept(int index, const TVariant& value);

  // Runs the statement; true when a result row is ready (then Fetch moves on).
  bool Execute();
  bool Fetch();
  // Ends the statement: closes its cursors and lets shared files go.
  void Close();
  int ColumnCount() const;
  std::string ColumnName(int column) const;
  std::string ColumnDeclType(int column) const;
  TVariant ColumnValue(int column) const;
  std::int64_t RowsAffected() const { return rowsAffected_; }
  // True while the prepared statement is a plain INSERT of parameters that
  // runs straight into its table.
  bool InsertsDirectly() const { return direct_.has_value() && !direct_->Update; }
  // True while it is a plain UPDATE of parameters on one key condition that
  // runs straight on its table.
  bool UpdatesDirectly() const { return direct_.has_value() && direct_->Update; }

 private:
  // A plain INSERT (TPlainInsert) or UPDATE (TPlainUpdate) of parameters
  // runs without SQLite: the bound values go straight to the table, exactly
  // as SQLite would hand them over, which spares the statement machinery on
  // every row.
  struct TDirectStatement {
    bool Update = false;
    std::string TableName;
    std::uint64_t TablesVersion = 0;  // the connection's when planned
    TSQLiteVirtualTable* Table = nullptr;
    std::size_t FieldCount = 0;
    std::vector<int> FieldOfValue;  // per value: the field it fills
    std::vector<int> ParamOfValue;  // per value: its 0-based parameter
    // UPDATE: the search SQLite would run for the condition, and its
    // parameter.
    TVirtualConstraint Filter;
    int KeyParam = -1;
    // The fields the statement sets no value in, in order: an UPDATE keeps
    // what they hold, an INSERT makes them null.
    std::vector<int> KeptFields;
  };
  void PlanDirect();
  // The 0-based indexes of the statement's parameters, added to `indexes`
  // (an unnumbered "?" takes the number after the largest one so far, as in
  // SQLite); false when one is unknown.
  bool PlanParams(const std::vector<std::string>& params, std::vector<int>& indexes,
                  int& largest) const;
  // Runs the planned statement; false when the table has changed since it
  // was planned (the statement then runs through SQLite).
  bool ExecuteDirect();
  void ExecuteDirectInsert();
  void ExecuteDirectUpdate();
  // Gives up the plan: the values bound so far go to SQLite.
  void DropDirect();
  // The value bound to a parameter of the plan, kept by the caller or copied.
  const TVariant& DirectParam(int index) const;
  void ClearDirectParams();

  void PrepareSql();
  void ExecuteTableAction();
  void CreateTableAction();
  void MaintenanceAction();
  // Runs the statement's table action on `data`, a fresh adapter of the
  // table that no SQL statement uses.
  void RunMaintenance(TDBFData& data, const TTableMembers& members);
  void AlterAction(TDBFDBase& file);
  // The definition CREATE INDEX hands to the table: the named fields as
  // columns, the constraint on the last of them; or, for a key expression
  // (anything but a name between the parentheses), the constraint with that
  // expression. "Field %s not found" for a name that is no field of `file`,
  // "Invalid index expression" for an expression among other pieces.
  TTableMembers IndexMembers(TDBFDBase& file) const;

  TDBFConnection& connection_;
  std::string sql_;
  TDBFStatement statement_;
  bool parsed_ = false;
  bool prepared_ = false;
  TVirtualSqlStatement stmt_;
  std::optional<TDirectStatement> direct_;
  // Bound values while a plan holds: copies, or where a parameter's entry of
  // directKept_ is set, the caller's value it points to.
  std::vector<TVariant> directParams_;
  std::vector<const TVariant*> directKept_;
  TVirtualValues directRow_;
  // UPDATE: the records found and their new values, gathered before the
  // first is changed, as SQLite does.
  std::vector<std::int64_t> directMatches_;
  std::vector<TVirtualValues> directRows_;
  bool running_ = false;
  std::int64_t rowsAffected_ = 0;
};

}  // namespace tabulith::dbf
