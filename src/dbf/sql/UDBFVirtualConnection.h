#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UDBFVirtualTable.h"
#include "UException.h"
#include "UVirtualValue.h"

struct sqlite3;
struct sqlite3_stmt;

// The SQL engine of the DBF engine: an SQLite connection to an in-memory
// database in which every registered table file is a virtual table of the
// module "LiteModule". The module's callbacks live in the .cpp; each catches
// every exception and hands SQLite an error code with the message.
//
// Ownership: the connection owns the registered tables and their adapters.
// One thread uses a connection at a time.
namespace tabulith::dbf {

// An error SQLite reported, with its result code.
class ESQLiteError : public Exception {
 public:
  ESQLiteError(int code, const std::string& message) : Exception(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// One table registered with the SQL engine.
struct TSQLiteVirtualTable {
  std::string SchemaName;  // empty for the main schema
  std::string TableName;
  std::unique_ptr<TDBFData> Data;
  int OpenCursors = 0;
  bool Declared = false;  // CREATE VIRTUAL TABLE ran
};

// A row of values, one per field in field order, inserted into the table as
// SQLite's INSERT does it (a shared table's file is let go afterwards when
// nothing else holds it); answers the new row's id.
std::int64_t InsertTableRow(TSQLiteVirtualTable& table, TVirtualValues& values);

// The value the table receives for a parameter bound with
// TVirtualSqlStatement::Bind (SQLite hands it over unchanged: dates as their
// SQL text, truth values as 0 and 1, a NaN as NULL).
TVirtualValue BoundParamValue(const TVariant& value, bool useUnicode);
// The same into `out`, whose text memory is kept for the value.
void PutBoundParamValue(const TVariant& value, bool useUnicode, TVirtualValue& out);

// The value a statement reading the field gets for `value` (not null), as
// the table receives it back when SQLite writes the row again: numbers by
// the field's type, dates and times as their SQL text, a NaN as NULL.
TVirtualValue ColumnValueAsRead(const TVirtualFieldDesc& field, const TVariant& value,
                                bool useUnicode);

// A search plan as text, for SQLite to keep with the statement that uses it
// and free with that statement: "localIndexNo localIndexItem count" and per
// condition "field arg operation simple". Values are not part of a plan.
std::string EncodeSearchPlan(const TVirtualConstraint& plan);
// Throws Exception "Unknown search plan ..." for text that is no plan.
TVirtualConstraint DecodeSearchPlan(const char* text);

class TVirtualSqlConnection {
 public:
  explicit TVirtualSqlConnection(bool useUnicode);
  virtual ~TVirtualSqlConnection();
  TVirtualSqlConnection(const TVirtualSqlConnection&) = delete;
  TVirtualSqlConnection& operator=(const TVirtualSqlConnection&) = delete;

  // Opens ":memory:" and registers the module. Throws ESQLiteError.
  void Connect();
  // Closes SQLite and frees every registered table.
  void Disconnect();
  bool Connected() const { return db_ != nullptr; }
  bool UseUnicode() const { return useUnicode_; }
  sqlite3* Handle() const { return db_; }

  // Registers `data` under schema and name ("main" counts as no schema).
  // Fails with "Table name cannot be empty" or "Table %s already registered".
  void RegisterTable(const std::string& schema, const std::string& tableName,
                     std::unique_ptr<TDBFData> data);
  // Declares a registered table to SQLite (attaching its schema when new).
  // Fails with "Table %s is not found" when it is not registered.
  void CreateTable(const std::string& schema, const std::string& tableName);
  // Drops the virtual table and forgets the registration. When SQLite
  // refuses (a running statement uses the table) the registration is kept
  // and the ESQLiteError propagates.
  void DropTable(const std::string& schema, const std::string& tableName);
  TSQLiteVirtualTable* FindTable(const std::string& schema, const std::string& tableName);
  std::vector<TSQLiteVirtualTable*> Tables();
  // Attaches an in-memory database under `schema` unless done already.
  void Attach(const std::string& schema);
  // Runs SQL text without results. Throws ESQLiteError.
  void ExecSQL(const std::string& sql);

 protected:
  // Runs after SQLite is open; the DBF connection registers its functions.
  virtual void AfterConnect() {}

 private:
  static std::string Key(const std::string& schema, const std::string& tableName);

  bool useUnicode_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<TSQLiteVirtualTable>> tables_;
  std::vector<std::string> attached_;
  int createdCount_ = 0;
};

// The SQL engine connection of a DBF folder.
class TDBFVirtualConnection : public TVirtualSqlConnection {
 public:
  using TVirtualSqlConnection::TVirtualSqlConnection;

 protected:
  void AfterConnect() override;
};

// A prepared statement. Values are always bound as parameters.
class TVirtualSqlStatement {
 public:
  TVirtualSqlStatement() = default;
  ~TVirtualSqlStatement();
  TVirtualSqlStatement(const TVirtualSqlStatement&) = delete;
  TVirtualSqlStatement& operator=(const TVirtualSqlStatement&) = delete;

  // Prepares the first statement of `sql`. Throws ESQLiteError with SQLite's
  // code and message.
  void Prepare(sqlite3* db, const std::string& sql);
  void Finalize();
  bool Prepared() const { return stmt_ != nullptr; }

  int ParamCount() const;
  // The parameter's name without its leading ':', '@' or '$'; "" when unnamed.
  std::string ParamName(int index) const;  // 1-based
  // The 1-based index of a parameter by its name as written (":a", "?3");
  // 0 when the statement has none of that name.
  int ParamIndex(const std::string& name) const;
  void Bind(int index, const TVariant& value);
  void ClearBindings();

  // Steps once: true when a row is ready, false when done. Throws
  // ESQLiteError. Reset makes the statement runnable again and closes its
  // cursors.
  bool Step();
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // The declared type of a result column ("VARCHAR(10)"), "" for expressions.
  std::string ColumnDeclType(int column) const;
  TVariant ColumnValue(int column) const;
  std::int64_t Changes() const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace tabulith::dbf
