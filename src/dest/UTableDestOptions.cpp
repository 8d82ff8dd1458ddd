#include "UTableDestOptions.h"

#include "UDBObjectFactory.h"
#include "UDBWriter.h"
#include "UException.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UPaths.h"
#include "USqlWriter.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

const char* const kLoadTypes[] = {"Append", "Replace", "Update", "Upsert"};

constexpr const char* kParseFieldsError = "TTableDestOptions.LoadFromFile, Parse Fields Error.";

TConnectionDBObjectFactory& TargetFactory() {
  TConnectionDBObjectFactory* factory = TargetDBObjectFactory();
  if (!factory) throw Exception("This program has no destination database.");
  return *factory;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// ---- TDestSchemaOptions

TDestSchemaOptions::TDestSchemaOptions() {
  if (TConnectionDBObjectFactory* factory = TargetDBObjectFactory())
    Schema = factory->GetDBDictionary().GetDefaultSchema();
}

void TDestSchemaOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "DestSchema", Schema);
}

void TDestSchemaOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  Schema = ini.ReadString(section, "DestSchema", "");
  if (Schema.empty()) Schema = ini.ReadString(section, "Schema", "");
}

bool TDestSchemaOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestSchemaOptions*>(&other);
  return o && o->Schema == Schema;
}

// ---- TDestTableOptions

void TDestTableOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, "DestTable", DestTable);
  // No load type chosen means adding rows: never emptying the table.
  if (LoadType.empty()) LoadType = "Append";
  for (int i = 0; i < 4; ++i)
    if (LoadType == kLoadTypes[i]) ini.WriteInteger(section, "LoadType", i);
  if (LoadType == "Update" || LoadType == "Upsert")
    ini.WriteString(section, "UpdateKey", UpdateKey);
  ini.WriteString(section, "SaveTo", SaveTo);
  ini.WriteString(section, "SaveToSqlFile", SaveToSqlFile);
  ini.WriteString(section, "SqlToSqlEncoding", SqlToSqlEncoding);
}

void TDestTableOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  DestTable = ini.ReadString(section, "DestTable", "");
  if (DestTable.empty()) DestTable = ini.ReadString(section, "Table", "");
  std::int64_t loadType = ini.ReadInteger(section, "LoadType", 0);
  if (loadType >= 0 && loadType < 4) LoadType = kLoadTypes[loadType];
  UpdateKey = ini.ReadString(section, "UpdateKey", "");
  SaveTo = ini.ReadString(section, "SaveTo", kSaveToTable);
  if (ini.ReadBool(section, "SaveToSql", false)) SaveTo = kSaveToSqlFile;
  SaveToSqlFile = ResolveRelativeTo(ini.FileName(), ini.ReadString(section, "SaveToSqlFile", ""));
  SqlToSqlEncoding = ini.ReadString(section, "SqlToSqlEncoding", "");
}

bool TDestTableOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestTableOptions*>(&other);
  return o && o->DestTable == DestTable && o->LoadType == LoadType && o->UpdateKey == UpdateKey &&
         o->SaveTo == SaveTo && o->SaveToSqlFile == SaveToSqlFile &&
         o->SqlToSqlEncoding == SqlToSqlEncoding;
}

// ---- TTableDestOptions

TTableDestOptions::TTableDestOptions() {
  TableOptions.Schema = SchemaOptions.Schema;
  TableStruct.SetFactory(TargetDBObjectFactory());
  CreateObjects();
}

TTableDestOptions::~TTableDestOptions() = default;

void TTableDestOptions::CreateObjects() {
  // Sessions may be made before the destination exists (tests, tools); the
  // table writer then comes when the writer is prepared.
  if (TConnectionDBConvertObjectFactory* convert = TargetDBConvertObjectFactory())
    tableWriter_ = convert->CreateWriter();
  sqlWriter_ = std::make_unique<TSqlWriter>();
}

void TTableDestOptions::FreeDataWriter() {
  TDestOptions::FreeDataWriter();
  tableWriter_.reset();
  sqlWriter_.reset();
}

std::string TTableDestOptions::FieldMapText() const {
  std::string text;
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    const std::string& name = FieldNames[i];
    if (i > 0) text += "|";
    text += name + "*" + TableStruct.FieldDBTypes.Value(name) + "*" + FieldFormats.Value(name) +
            "*" + FieldNullIfs.Value(name);
  }
  return text;
}

void TTableDestOptions::ReadFieldMapText(const std::string& text) {
  std::string separator = "*";
  if (text.find('*') == std::string::npos) {
    std::size_t first = text.find_first_of(",#");
    if (first != std::string::npos) separator = text.substr(first, 1);
  }
  ClearFields();
  for (const std::string& item : SplitString(Trim(text), "|")) {
    std::vector<std::string> parts = SplitString(item, separator);
    if (parts.size() < 3) throw Exception(kParseFieldsError);
    TDestItemInfo info;
    info.FieldName = parts[0];
    if (parts.size() == 3) {
      info.NullIf = parts[2];
    } else {
      info.Format = parts[2];
      info.NullIf = parts[3];
    }
    AddLoadedField(info);
  }
}

void TTableDestOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  SchemaOptions.SaveToFile(ini, section);
  TableOptions.SaveToFile(ini, section);
  ini.WriteString(section, "DestFields", FieldMapText());
}

void TTableDestOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  SchemaOptions.LoadFromFile(ini, section);
  TableOptions.LoadFromFile(ini, section);
  std::string fields = ini.ReadString(section, "DestFields", "");
  if (fields.empty()) fields = ini.ReadString(section, "Fields", "");
  if (!fields.empty()) ReadFieldMapText(fields);
  TableOptions.Schema = SchemaOptions.Schema;
}

bool TTableDestOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TTableDestOptions*>(&other);
  return o && SchemaOptions.IsSame(o->SchemaOptions) && TableOptions.IsSame(o->TableOptions) &&
         TDestOptions::IsSame(other);
}

void TTableDestOptions::AfterLoad() {
  TableStruct.Clear();
  if (Trim(TableOptions.DestTable).empty()) return;
  TConnectionDBObjectFactory& factory = TargetFactory();
  if (!TableStruct.Factory()) TableStruct.SetFactory(&factory);
  TDBLogon& logon = factory.GetDBLogon();
  if (!logon.EnsureConnected())
    throw Exception("Not connected to the destination database " +
                    logon.GetConnection().Database() + ".");
  TableStruct.Schema = TableOptions.Schema;
  TableStruct.TableName = TableOptions.DestTable;
  TableStruct.LoadType = TableOptions.LoadType;
  TableStruct.UpdateKey = TableOptions.UpdateKey;
  TableStruct.FillStruct();
  if (!FieldNames.empty()) {
    TableStruct.FieldNames = FieldNames;
    TableStruct.FieldFormats = FieldFormats;
    TableStruct.FieldNullIfs = FieldNullIfs;
  }
}

std::string TTableDestOptions::Description() const {
  return TDestOptions::Description() + "\r\n" + "Dest All Field Type:" + "\r\n" +
         Lines(TableStruct.FieldTypesText()) + "\r\n" + "Dest All Field DB Type:" + "\r\n" +
         Lines(TableStruct.FieldDBTypes.Texts());
}

void TTableDestOptions::PrepareWriter() {
  if (IsSqlFile()) {
    // Without a file name the rows would silently go into the table (and a
    // Replace would empty it).
    if (Trim(TableOptions.SaveToSqlFile).empty())
      throw Exception("No SQL file name is set for the \"SQL File\" output of table " +
                      Trim(TableOptions.DestTable) + ".");
    if (!sqlWriter_) sqlWriter_ = std::make_unique<TSqlWriter>();
    sqlWriter_->SetFileName(TableOptions.SaveToSqlFile);
    sqlWriter_->SetEncoding(TableOptions.SqlToSqlEncoding);
    sqlWriter_->SetTableStruct(&TableStruct);
    SetDataWriter(sqlWriter_.get());
    return;
  }
  if (!tableWriter_) {
    TConnectionDBConvertObjectFactory* convert = TargetDBConvertObjectFactory();
    if (!convert) throw Exception("This program has no destination database.");
    tableWriter_ = convert->CreateWriter();
  }
  tableWriter_->SetTableStruct(&TableStruct);
  SetDataWriter(tableWriter_.get());
}

bool TTableDestOptions::NeedConvertData() const {
  return TableOptions.LoadType != "Struct Only";
}

std::string TTableDestOptions::ItemName() const {
  if (IsSqlFile()) return TableOptions.SaveToSqlFile;
  std::string connection;
  if (TConnectionDBObjectFactory* factory = TargetDBObjectFactory())
    connection = factory->GetDBLogon().GetConnectionName();
  std::string table = Trim(TableOptions.DestTable);
  std::string schema = Trim(TableOptions.Schema);
  if (!schema.empty()) table = schema + "." + table;
  return "DB: " + connection + ", Table: " + table;
}

std::string TTableDestOptions::GetDestName() const {
  return Trim(TableOptions.DestTable);
}

void TTableDestOptions::ResetFieldMap() {
  ClearFields();
  for (const std::string& name : TableStruct.DBFieldNames) {
    TDestItemInfo info;
    info.FieldName = name;
    info.Format = "auto detect";
    AddField(info);
  }
}

}  // namespace tabulith
