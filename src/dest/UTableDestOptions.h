#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UDBDictionary.h"
#include "UDataConvertModel.h"
#include "UDestOptions.h"
#include "UTableDateFormatMatcher.h"

// The destination of every session of this program: which DBF table receives
// the rows and how (load type and update key), whether they go into the table
// or into an SQL script file, and the field map. Persists all of it in the
// session's section, keeps the structure of the live table, and hands the
// record loop the table writer or the script writer.
namespace tabulith {

class TConnectionDBWriter;
class TSqlWriter;

inline constexpr const char* kSaveToTable = "Database Table";
inline constexpr const char* kSaveToSqlFile = "SQL File";

class TDestSchemaOptions : public TDataConvertModel {
 public:
  // Starts with the destination dictionary's default schema (none for DBF).
  TDestSchemaOptions();
  // "DestSchema" (read: the older "Schema" when empty).
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;

  std::string Schema;
};

class TDestTableOptions : public TDataConvertModel {
 public:
  // "DestTable", "LoadType" (0 Append, 1 Replace, 2 Update, 3 Upsert; an
  // empty load type is saved as Append), "UpdateKey" (for Update and Upsert
  // only), "SaveTo", "SaveToSqlFile", "SqlToSqlEncoding".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Reads the older "Table" and "SaveToSql" keys too.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;

  std::string Schema;
  std::string DestTable;
  std::string LoadType = "Append";
  std::string UpdateKey;
  std::string SaveTo = kSaveToTable;
  std::string SaveToSqlFile;
  std::string SqlToSqlEncoding;
};

class TTableDestOptions : public TDestOptions {
 public:
  TTableDestOptions();
  ~TTableDestOptions() override;

  // The schema keys, the table keys, then "DestFields".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Throws "TTableDestOptions.LoadFromFile, Parse Fields Error." for a field
  // map entry of fewer than three parts.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  // Reads the live table's structure again (connecting first when needed)
  // and lays the field map over it. Throws the engine's error when the table
  // cannot be read.
  void AfterLoad() override;
  std::string Description() const override;

  void CreateObjects() override;
  void FreeDataWriter() override;
  // The script writer for "SQL File" output (which needs a file name), the
  // table writer otherwise.
  void PrepareWriter() override;
  void RefreshAfterNTo1First(const std::vector<std::string>&) override {}
  bool NeedConvertData() const override;
  // The script path, or "DB: <folder>, Table: <table>".
  std::string ItemName() const override;
  std::string GetDestName() const override;
  // Every field of the live table, each with format "auto detect".
  void ResetFieldMap() override;
  const TDateFormatMatcher* DateFormatMatcher() const override { return &dateFormatMatcher_; }

  const std::string& GetSchema() const { return TableOptions.Schema; }
  const std::string& GetDestTable() const { return TableOptions.DestTable; }
  const std::string& GetLoadType() const { return TableOptions.LoadType; }
  const std::string& GetUpdateKey() const { return TableOptions.UpdateKey; }
  const std::string& GetSaveTo() const { return TableOptions.SaveTo; }
  const std::string& GetSqlFile() const { return TableOptions.SaveToSqlFile; }
  const std::string& GetSqlEncoding() const { return TableOptions.SqlToSqlEncoding; }
  const TNameValueList& GetFieldDBTypes() const { return TableStruct.FieldDBTypes; }
  const std::vector<std::string>& GetDBFieldNames() const { return TableStruct.DBFieldNames; }
  bool IsSqlFile() const { return TableOptions.SaveTo == kSaveToSqlFile; }

  // The "DestFields" text of the field map, and its reading.
  std::string FieldMapText() const;
  void ReadFieldMapText(const std::string& text);

  TDestSchemaOptions SchemaOptions;
  TDestTableOptions TableOptions;
  TDBTableStruct TableStruct;

 private:
  TTableDateFormatMatcher dateFormatMatcher_{TableStruct};
  std::unique_ptr<TConnectionDBWriter> tableWriter_;
  std::unique_ptr<TSqlWriter> sqlWriter_;
};

}  // namespace tabulith
