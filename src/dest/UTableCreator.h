#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UClassRegistry.h"
#include "UDBDictionary.h"
#include "UNameValueList.h"

// Creates destination tables: the name rules, the type list the create-table
// window offers, the create table and create index statements, and their
// execution. Created by name (suffix "TableCreator") for the destination kind.
namespace tabulith {

class TConnectionSqlExecutor;
class TDBHelper;

class TTableCreator : public TRegisteredObject {
 public:
  TTableCreator();
  ~TTableCreator() override;
  // Fills the lists the virtual operations below provide; the deepest class
  // calls it at the end of its constructor.
  void AfterConstruction();

  // Virtual operations, in this order.
  virtual void BeforeCreate() {}
  virtual void AfterCreate() {}
  virtual std::unique_ptr<TDBHelper> CreateDBHelper() const = 0;
  virtual std::string GetCreateTableName() const;
  virtual std::string AdjustType(const std::string& type) const { return type; }
  virtual std::string GetDefaultClause() const = 0;
  virtual std::string GetAutoIncrementClause() const = 0;
  virtual std::string GetTableOptionsClause() const { return std::string(); }
  virtual bool IndexNamesPerTable() const { return true; }
  virtual void InitTypeNames() = 0;
  virtual void InitNoKeyTypes() = 0;
  // The executor (not owned) the statements run through.
  virtual void SetSqlExecutor(TConnectionSqlExecutor* executor) { executor_ = executor; }
  virtual int MaxTableNameLength() const { return 255; }
  virtual int MaxFieldNameLength() const { return 255; }
  virtual std::string AdjustName(const std::string& name) const { return name; }
  virtual bool ShowAutoIncrement() const { return false; }
  virtual bool ShowDefaultValue() const { return true; }
  virtual bool ShowNotNull() const { return true; }
  virtual bool ShowIndexes() const { return true; }

  // The definition to create (not owned).
  void SetTableInfo(TTableInfo* info) { tableInfo_ = info; }
  TTableInfo* TableInfo() const { return tableInfo_; }

  // Proposed names: trimmed, quote characters and ( ) ' # $ removed, blanks
  // and the other separators made "_", cut to the length limit. Field names
  // that are JSON paths ("orders.order.id") lose the parts that repeat.
  std::string NormalizeTableName(const std::string& name) const;
  std::string NormalizeFieldName(const std::string& name) const;
  // The rows the create-table window starts with for name=type entries: each
  // name normalised and made unique (MakeUniqueName), an empty type replaced
  // by DefaultType. Names left empty become "Field_" + their position.
  TNameValueList ProposedFields(const TNameValueList& fields) const;
  // An error text, empty when the (trimmed) name is acceptable.
  std::string ValidateTableName(const std::string& name) const;
  std::string ValidateFieldName(const std::string& name) const;
  std::string ValidateIndexName(const std::string& name) const;

  // Builds CreateTableSql and IndexSqls from the table definition.
  void BuildSql();
  // Builds and runs the statements. Returns whether the table was created; an
  // index that then fails leaves the table created and its error in
  // IndexErrors() (see ResultText). A failing create table throws the
  // database's message.
  bool CreateTable();
  // The statements, each followed by CR LF.
  std::string GetSqlText() const;
  // "Table <name> created." or "Table <name> created, index failed: ..."
  std::string ResultText() const;

  const std::string& CreateTableSql() const { return createTableSql_; }
  const std::vector<std::string>& IndexSqls() const { return indexSqls_; }
  const std::vector<std::string>& IndexErrors() const { return indexErrors_; }
  const std::vector<std::string>& TypeNames() const { return typeNames_; }
  const std::vector<std::string>& NoKeyTypes() const { return noKeyTypes_; }
  const std::vector<std::string>& DefaultTypeChoices() const { return defaultTypeChoices_; }
  const std::string& DefaultType() const { return defaultType_; }
  const TDBHelper& Helper() const { return *helper_; }

 protected:
  TConnectionSqlExecutor* Executor() const { return executor_; }
  std::vector<std::string> typeNames_;
  std::vector<std::string> noKeyTypes_;
  std::string defaultType_;

 private:
  std::string NormalizeName(const std::string& name, bool isField) const;
  std::string ValidateName(const std::string& name, const char* what, int limit) const;
  void PrepareNotNulls();
  void BuildCreateTableSql();
  void BuildIndexSqls();
  void ExecuteSql();

  std::string createTableSql_;
  std::vector<std::string> indexSqls_;
  std::vector<std::string> indexErrors_;
  bool tableCreated_ = false;
  TTableInfo* tableInfo_ = nullptr;
  TConnectionSqlExecutor* executor_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
  std::vector<std::string> uniqueFieldNames_;
  std::vector<std::string> defaultTypeChoices_;
};

// DBF tables: names of up to 10 characters (64 in Visual FoxPro), no default
// or not-null clauses, and a folder whose format is "dfAuto" creates Visual
// FoxPro tables (the connection is switched for the creation only).
class TDBFTableCreator : public TTableCreator {
 public:
  TDBFTableCreator();
  void BeforeCreate() override;
  void AfterCreate() override;
  std::unique_ptr<TDBHelper> CreateDBHelper() const override;
  std::string GetCreateTableName() const override;
  std::string AdjustType(const std::string& type) const override;
  std::string GetDefaultClause() const override { return std::string(); }
  std::string GetAutoIncrementClause() const override { return std::string(); }
  void InitTypeNames() override;
  void InitNoKeyTypes() override;
  // Also reads the folder's format (dfAuto counts as Visual FoxPro).
  void SetSqlExecutor(TConnectionSqlExecutor* executor) override;
  int MaxFieldNameLength() const override;
  bool ShowDefaultValue() const override { return false; }
  bool ShowNotNull() const override { return false; }

  const std::string& DBFFormat() const { return dbfFormat_; }

 private:
  void ReopenWithFormat(const std::string& format);

  std::string dbfFormat_ = "dfVisualFoxPro";
  bool formatSwitched_ = false;
};

// "ADDRESS_CI" with (10, 4) gives "ADDRES_001"; "ADDRES_001" gives "ADDRES_002".
std::string MakeUniqueName(const std::string& name, int maxLength, int width);

}  // namespace tabulith
