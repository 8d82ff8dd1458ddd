#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UClassRegistry.h"
#include "UNameValueList.h"
#include "UTableStruct.h"

// The catalogue of the destination database as the program asks about it:
// table names, column names and types, index definitions, and the small
// select and drop statements other parts send. One dictionary per database
// factory, bound to its connection; created by name ("U" + kind +
// "DBDictionary.T" + kind + "DBDictionary").
namespace tabulith {

class TConnectionDBObjectFactory;
class TDataConnection;
class TDBHelper;

// A table definition as name=value lists keyed by field name (indexes by
// index name). Booleans are written "-1"/"0" and read leniently.
class TTableInfo {
 public:
  std::string Schema;
  std::string TableName;
  std::vector<std::string> FieldNames;  // table order
  TNameValueList FieldTypes;            // name = database type, "numeric(10,2)"
  TNameValueList NotNulls;
  TNameValueList PrimaryKeys;
  TNameValueList AutoIncrements;
  TNameValueList DefaultValues;
  TNameValueList IndexColumns;  // index name = "col1,col2"
  TNameValueList IndexTypes;    // index name = "UNIQUE" or "NON_UNIQUE"

  static std::string BoolText(bool value) { return value ? "-1" : "0"; }
  static bool ReadBool(const std::string& text);
};

// One field of a TTableInfo.
struct TFieldInfo {
  std::string Name;
  std::string FieldType;
  bool NotNull = false;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
  std::string DefaultValue;

  // The field of that name in `info` (types and flags as stored there).
  void LoadFrom(const TTableInfo& info, const std::string& name);
};

class TDBDictionary : public TRegisteredObject {
 public:
  ~TDBDictionary() override;

  // Virtual operations, in this order.
  virtual void LoadIndexes(const std::string& schema, const std::string& table,
                           TTableInfo& info) const;
  virtual void LoadMoreInfo(const std::string& schema, const std::string& table,
                            TTableInfo& info) const;
  virtual std::string GetMetaName(const std::string& name) const { return name; }
  virtual std::string GetConnectionName() const = 0;
  virtual std::vector<std::string> GetSchemaNames() const = 0;
  virtual std::string GetDefaultSchema() const = 0;
  virtual std::vector<std::string> GetTableNames(const std::string& schema) const = 0;
  virtual std::vector<std::string> GetViewNames(const std::string& schema) const = 0;
  // name = type ("numeric(10,2)", "varchar(20)", "date"), in table order.
  virtual TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table) const;
  virtual std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema,
                                                   const std::string& table) const;
  // Columns that can serve as update keys.
  virtual std::vector<std::string> GetKeyCandidates(const std::string& schema,
                                                    const std::string& table) const;
  virtual std::string GetDropTableSql(const std::string& schema, const std::string& table) const;

  // Binds the connection (not owned) and creates the helper of its provider.
  void SetConnection(TDataConnection* connection);
  TDataConnection* Connection() const { return connection_; }
  const TDBHelper& Helper() const { return *helper_; }
  std::string GetProviderName() const;
  std::string GetDatabase() const;
  // False for Access, SQLite and DBF: no schema controls anywhere.
  bool HasSchemas() const;
  std::string GetQualifiedName(const std::string& schema, const std::string& table) const;
  std::string GetSelectSql(const std::string& schema, const std::string& table) const;
  std::string GetCountSql(const std::string& schema, const std::string& table) const;
  // The result columns of the table; empty (never an error) when the table
  // cannot be read.
  std::vector<std::string> GetFieldNames(const std::string& schema, const std::string& table) const;
  bool CanCountRecords(const std::string& sql) const;

 protected:
  // Throws "No database connection" when none is bound.
  TDataConnection& Conn() const;

 private:
  TDataConnection* connection_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
};

// Reads the catalogue through the connection layer's metadata reader.
class TConnectionDBDictionary : public TDBDictionary {
 public:
  std::string GetConnectionName() const override;
  std::vector<std::string> GetTableNames(const std::string& schema) const override;
  std::vector<std::string> GetViewNames(const std::string& schema) const override;

 protected:
  std::vector<std::string> TableNamesOfType(const std::string& schema,
                                            const std::string& tableType) const;
};

// A folder of DBF tables: no schemas, no views; every index tag on a field is
// reported as a non-unique index named after the field (tags on DELETED()
// are left out).
class TDBFDBDictionary : public TConnectionDBDictionary {
 public:
  void LoadIndexes(const std::string& schema, const std::string& table,
                   TTableInfo& info) const override;
  std::vector<std::string> GetSchemaNames() const override { return {}; }
  std::string GetDefaultSchema() const override { return std::string(); }
  std::vector<std::string> GetViewNames(const std::string&) const override { return {}; }
  // Every indexed field, in tag order.
  std::vector<std::string> GetKeyCandidates(const std::string& schema,
                                            const std::string& table) const override;
  // "drop table " + the quoted table name.
  std::string GetDropTableSql(const std::string& schema, const std::string& table) const override;
};

// The structure of the destination table, filled from the live table.
class TDBTableStruct : public TTableStruct {
 public:
  TDBTableStruct();
  // Stores the factory (not owned) and takes its database type, which also
  // selects the date-format parser of that type.
  void SetFactory(TConnectionDBObjectFactory* factory);
  TConnectionDBObjectFactory* Factory() const { return factory_; }
  // Reads column types (FieldDBTypes), names (FieldNames, DBFieldNames) and
  // generic types (FieldTypeMap) of Schema.TableName. Throws the engine's
  // error when the table cannot be read.
  void FillStruct();

 private:
  TConnectionDBObjectFactory* factory_ = nullptr;
};

// DefaultFieldType of config.ini, read at start and written by the options
// window.
struct TDBImportSettings {
  static std::string LoadSettings();
  static void SaveSettings(const std::string& defaultFieldType);
};

}  // namespace tabulith
