#include "UDBDictionary.h"

#include <fmt/format.h>

#include "UConfigSettings.h"
#include "UConnectionUtil.h"
#include "UDBHelper.h"
#include "UDBObjectFactory.h"
#include "UDataConnection.h"
#include "UDataMetaData.h"
#include "UDataQuery.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

void LogInfo(const std::string& text) {
  TLog::GetLogger().Info(text);
}

bool IsOneOf(const std::string& value, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (value == name) return true;
  return false;
}

// Opens a metadata kind for one table.
void OpenColumns(TDataMetaData& meta, const std::string& schema, const std::string& table) {
  meta.SetMetaDataKind("Columns");
  meta.SetRestrictions({"TABLE_SCHEMA=" + schema, "TABLE_NAME=" + table});
  meta.Open();
}

// Opens a statement for its result columns.
void OpenEmptySelect(TDataQuery& query, const std::string& sql) {
  query.SetSQL(sql);
  query.Open();
}

}  // namespace

bool TTableInfo::ReadBool(const std::string& text) {
  std::string t = LowerCase(Trim(text));
  if (t == "true" || t == "yes") return true;
  std::optional<std::int64_t> number = TryStrToInt64(t);
  return number && *number != 0;
}

void TFieldInfo::LoadFrom(const TTableInfo& info, const std::string& name) {
  Name = name;
  FieldType = info.FieldTypes.Value(name);
  NotNull = TTableInfo::ReadBool(info.NotNulls.Value(name));
  PrimaryKey = TTableInfo::ReadBool(info.PrimaryKeys.Value(name));
  AutoIncrement = TTableInfo::ReadBool(info.AutoIncrements.Value(name));
  DefaultValue = info.DefaultValues.Value(name);
}

// ---- TDBDictionary

TDBDictionary::~TDBDictionary() = default;

void TDBDictionary::SetConnection(TDataConnection* connection) {
  connection_ = connection;
  helper_ =
      connection ? TConnectionDBObjectFactory::CreateDBHelper(connection->ProviderName()) : nullptr;
}

TDataConnection& TDBDictionary::Conn() const {
  if (!connection_) throw Exception("No database connection");
  return *connection_;
}

std::string TDBDictionary::GetProviderName() const {
  return Conn().ProviderName();
}
std::string TDBDictionary::GetDatabase() const {
  return Conn().Database();
}

bool TDBDictionary::HasSchemas() const {
  std::string provider = LowerCase(GetProviderName());
  return provider != "access" && provider != "sqlite" && provider != "dbf";
}

std::string TDBDictionary::GetQualifiedName(const std::string& schema,
                                            const std::string& table) const {
  return Helper().GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetSelectSql(const std::string& schema, const std::string& table) const {
  return "select * from " + GetQualifiedName(schema, table);
}

std::string TDBDictionary::GetCountSql(const std::string& schema, const std::string& table) const {
  return "select count(1) from " + GetQualifiedName(schema, table);
}

bool TDBDictionary::CanCountRecords(const std::string& sql) const {
  return Helper().CanCountRecords(connection_, sql);
}

TNameValueList TDBDictionary::GetDBFieldTypes(const std::string& schema,
                                              const std::string& table) const {
  LogInfo("TDBDictionary.GetDBFieldTypes: " + GetMetaName(schema) + "." + GetMetaName(table));
  TDataMetaData meta(&Conn());
  OpenColumns(meta, GetMetaName(schema), GetMetaName(table));
  TNameValueList types;
  for (; !meta.Eof(); meta.Next()) {
    std::string type = LowerCase(meta.FieldText("DATA_TYPE"));
    if (type == "decimal" || type == "numeric") {
      type +=
          fmt::format("({},{})", meta.FieldText("DATA_PRECISION"), meta.FieldText("DATA_SCALE"));
    } else if (IsOneOf(type, {"varchar", "nvarchar", "char", "nchar", "vargraphic", "varbinary"})) {
      type += "(" + meta.FieldText("DATA_LENGTH") + ")";
    }
    types.SetValue(meta.FieldText("COLUMN_NAME"), type);
  }
  return types;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const std::string& schema,
                                                        const std::string& table) const {
  LogInfo("TDBDictionary.GetTableInfo: " + GetMetaName(schema) + "." + GetMetaName(table));
  auto info = std::make_unique<TTableInfo>();
  info->Schema = schema;
  info->TableName = table;
  TDataMetaData meta(&Conn());
  OpenColumns(meta, GetMetaName(schema), GetMetaName(table));
  for (; !meta.Eof(); meta.Next()) {
    std::string name = meta.FieldText("COLUMN_NAME");
    std::string type = LowerCase(meta.FieldText("DATA_TYPE"));
    std::string length = meta.FieldText("DATA_LENGTH");
    if (type == "decimal" || type == "numeric") {
      type +=
          fmt::format("({},{})", meta.FieldText("DATA_PRECISION"), meta.FieldText("DATA_SCALE"));
    } else if (IsOneOf(type, {"varchar", "nvarchar", "varchar2", "nvarchar2", "vargraphic",
                              "varbinary"})) {
      type += "(" + (length == "-1" ? std::string("MAX") : length) + ")";
    } else if (type != "char" && type != "nchar" && !length.empty()) {
      type += "(" + length + ")";
    }
    info->FieldNames.push_back(name);
    info->FieldTypes.SetValue(name, type);
    info->NotNulls.SetValue(name, TTableInfo::BoolText(meta.FieldText("NULLABLE") == "0"));
    info->DefaultValues.SetValue(name, meta.FieldText("DEFAULT_VALUE"));
  }
  LoadIndexes(schema, table, *info);
  LoadMoreInfo(schema, table, *info);
  return info;
}

void TDBDictionary::LoadIndexes(const std::string& schema, const std::string& table,
                                TTableInfo& info) const {
  TDataMetaData meta(&Conn());
  meta.SetMetaDataKind("Indexes");
  meta.SetRestrictions({"TABLE_SCHEMA=" + GetMetaName(schema), "TABLE_NAME=" + GetMetaName(table)});
  meta.Open();
  for (; !meta.Eof(); meta.Next()) {
    bool unique = TTableInfo::ReadBool(meta.FieldText("UNIQUE"));
    info.IndexTypes.SetValue(meta.FieldText("INDEX_NAME"), unique ? "UNIQUE" : "NON_UNIQUE");
  }
  meta.SetMetaDataKind("IndexColumns");
  meta.SetRestrictions({"TABLE_SCHEMA=" + schema, "TABLE_NAME=" + table});
  meta.Open();
  for (; !meta.Eof(); meta.Next()) {
    std::string index = meta.FieldText("INDEX_NAME");
    std::string columns = info.IndexColumns.Value(index);
    if (!columns.empty()) columns += ",";
    info.IndexColumns.SetValue(index, columns + meta.FieldText("COLUMN_NAME"));
  }
}

void TDBDictionary::LoadMoreInfo(const std::string&, const std::string&, TTableInfo&) const {}

std::vector<std::string> TDBDictionary::GetKeyCandidates(const std::string& schema,
                                                         const std::string& table) const {
  std::unique_ptr<TTableInfo> info = GetTableInfo(schema, table);
  std::vector<std::string> keys;
  for (int i = 0; i < info->IndexTypes.Count(); ++i) {
    std::string columns = info->IndexColumns.Value(info->IndexTypes.Name(i));
    if (info->IndexTypes.ValueFromIndex(i) == "UNIQUE" && !columns.empty() &&
        columns.find(',') == std::string::npos)
      keys.push_back(columns);
  }
  return keys;
}

std::string TDBDictionary::GetDropTableSql(const std::string& schema,
                                           const std::string& table) const {
  return "drop table " + GetQualifiedName(schema, table);
}

std::vector<std::string> TDBDictionary::GetFieldNames(const std::string& schema,
                                                      const std::string& table) const {
  std::string sql = GetSelectSql(schema, table) + " where 1=0";
  std::vector<std::string> names;
  try {
    TDataQuery query(&Conn());
    OpenEmptySelect(query, sql);
    for (const TDataField& field : query.Fields()) names.push_back(field.Name());
  } catch (const std::exception&) {
    // A table that cannot be read simply has no fields to offer.
  }
  LogInfo("TDBDictionary.GetFieldNames: " + sql);
  return names;
}

// ---- TConnectionDBDictionary

std::string TConnectionDBDictionary::GetConnectionName() const {
  return ConnectionDescription(Conn());
}

std::vector<std::string> TConnectionDBDictionary::TableNamesOfType(
    const std::string& schema, const std::string& tableType) const {
  TDataMetaData meta(&Conn());
  meta.SetMetaDataKind("Tables");
  meta.SetRestrictions({"TABLE_CATALOG=" + Conn().Database(), "TABLE_SCHEMA=" + GetMetaName(schema),
                        "TABLE_TYPE=" + tableType});
  meta.Open();
  std::vector<std::string> names;
  for (; !meta.Eof(); meta.Next()) names.push_back(meta.FieldText("TABLE_NAME"));
  return names;
}

std::vector<std::string> TConnectionDBDictionary::GetTableNames(const std::string& schema) const {
  return TableNamesOfType(schema, "TABLE");
}

std::vector<std::string> TConnectionDBDictionary::GetViewNames(const std::string& schema) const {
  return TableNamesOfType(schema, "VIEW");
}

// ---- TDBFDBDictionary

void TDBFDBDictionary::LoadIndexes(const std::string& schema, const std::string& table,
                                   TTableInfo& info) const {
  TDataMetaData meta(&Conn());
  meta.SetMetaDataKind("IndexColumns");
  meta.SetRestrictions({"TABLE_SCHEMA=" + schema, "TABLE_NAME=" + table});
  try {
    meta.Open();
  } catch (const std::exception&) {
    meta.SetRestrictions({"TABLE_SCHEMA=" + schema, "TABLE_NAME=[" + table + "]"});
    meta.Open();
  }
  for (; !meta.Eof(); meta.Next()) {
    // A tag on an expression that is no single field (DELETED(), UPPER(A)+B)
    // names no column a key could be.
    if (meta.FieldByName("COLUMN_POSITION").IsNullOrEmpty()) continue;
    std::string column = meta.FieldText("COLUMN_NAME");
    if (SameText(column, "DELETED")) continue;
    info.IndexTypes.SetValue(column, "NON_UNIQUE");
    info.IndexColumns.SetValue(column, column);
  }
}

std::vector<std::string> TDBFDBDictionary::GetKeyCandidates(const std::string& schema,
                                                            const std::string& table) const {
  TTableInfo info;
  LoadIndexes(schema, table, info);
  std::vector<std::string> keys;
  for (int i = 0; i < info.IndexColumns.Count(); ++i)
    keys.push_back(info.IndexColumns.ValueFromIndex(i));
  return keys;
}

std::string TDBFDBDictionary::GetDropTableSql(const std::string& schema,
                                              const std::string& table) const {
  // Quoted: "drop table a b" would drop table a.
  return "drop table " + GetQualifiedName(schema, table);
}

// ---- TDBTableStruct

TDBTableStruct::TDBTableStruct()
    : TTableStruct([](const std::string& dbType) {
        return TConnectionDBConvertObjectFactory::CreateDateFormatParser(dbType);
      }) {}

void TDBTableStruct::SetFactory(TConnectionDBObjectFactory* factory) {
  factory_ = factory;
  if (factory_) SetDBType(factory_->GetDBType());
}

void TDBTableStruct::FillStruct() {
  LogInfo("TDBTableStruct.FillStruct, DBType: " + DBType());
  if (!factory_) throw Exception("TDBTableStruct.FillStruct: no destination database");
  TDBDictionary& dictionary = factory_->GetDBDictionary();
  FieldDBTypes = dictionary.GetDBFieldTypes(Schema, TableName);
  LogInfo("TDBTableStruct.FillStruct, GetFieldDBTypes: " + Schema + "." + TableName);
  std::string sql = dictionary.GetSelectSql(Schema, TableName) + " where 1=0";
  TDataQuery query(&factory_->GetConnection());
  OpenEmptySelect(query, sql);
  FieldNames.clear();
  DBFieldNames.clear();
  FieldTypeMap.clear();
  for (const TDataField& field : query.Fields()) {
    FieldNames.push_back(field.Name());
    DBFieldNames.push_back(field.Name());
    FieldTypeMap[field.Name()] = field.DataType();
  }
  LogInfo("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: " + sql);
}

// ---- TDBImportSettings

std::string TDBImportSettings::LoadSettings() {
  return ConfigSettings().defaultFieldType;
}

void TDBImportSettings::SaveSettings(const std::string& defaultFieldType) {
  WriteDefaultFieldType(defaultFieldType);
}

}  // namespace tabulith
