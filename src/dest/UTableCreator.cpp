#include "UTableCreator.h"

#include <algorithm>

#include <fmt/format.h>

#include "UConfigSettings.h"
#include "UConnectionUtil.h"
#include "UDBHelper.h"
#include "UDBObjectFactory.h"
#include "UEncoding.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

// Characters a proposed name loses, and those that become "_". The multi-
// character separators come first so that "<br/>" is not broken up by "/".
const std::vector<std::string>& QuoteChars() {
  static const std::vector<std::string> chars = {"\"", "[", "]"};
  return chars;
}
const std::vector<std::string>& RemovedChars() {
  static const std::vector<std::string> chars = {"(", ")", "'", "#", "$"};
  return chars;
}
const std::vector<std::string>& UnderscoreChars() {
  static const std::vector<std::string> chars = {"<br/>", "<br>", " ", "\t", "|", "/",
                                                 ".",     ",",    ";", ":",  "-", "+"};
  return chars;
}
const std::vector<std::string>& WideUnderscoreChars() {
  static const std::vector<std::string> chars = {"\xEF\xBC\x88", "\xEF\xBC\x89"};  // （ ）
  return chars;
}

std::string RemoveAll(std::string text, const std::vector<std::string>& chars) {
  for (const std::string& c : chars) text = ReplaceAll(text, c, "");
  return text;
}

std::string Underscored(std::string text) {
  for (const std::string& c : UnderscoreChars()) text = ReplaceAll(text, c, "_");
  for (const std::string& c : WideUnderscoreChars()) text = ReplaceAll(text, c, "_");
  return text;
}

// The first `count` code points of a UTF-8 text.
std::string CutCodePoints(const std::string& text, int count) {
  std::size_t i = 0;
  for (int seen = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, i);
}

int CodePoints(const std::string& text) {
  return static_cast<int>(Utf8Length(text));
}

// "orders.order.id" gives "order.id": a part that is the plural of the next
// one is dropped, and "item-line.line_no" gives "item.line_no": a hyphenated
// part whose tail the next part repeats keeps only its head. Flattened JSON
// names join their path with "/"; it counts as "." here.
std::string CollapsePath(const std::string& name) {
  std::string text = ReplaceAll(name, "/", ".");
  std::vector<std::string> parts = SplitString(text, ".");
  std::string result = text;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::string& next = parts[i + 1];
    if (!part.empty() && part == next + "s") {
      std::size_t at = result.find(part + ".");
      if (at != std::string::npos) result = result.substr(at + part.size() + 1);
    } else if (std::size_t dash = part.find('-'); dash != std::string::npos) {
      std::string tail = part.substr(dash + 1);
      if (next.compare(0, tail.size(), tail) == 0) {
        std::size_t at = result.find(part);
        if (at != std::string::npos) result.replace(at, part.size(), part.substr(0, dash));
      }
    }
  }
  return result;
}

// Constraint names are written without quotes.
std::string PlainIdentifier(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    out += std::isalnum(u) || c == '_' ? c : '_';
  }
  return out;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameText(n, name); });
}

}  // namespace

std::string MakeUniqueName(const std::string& name, int maxLength, int width) {
  int keep = std::max(maxLength - width, 0);
  std::string prefix = CutCodePoints(name, keep);
  std::string rest = name.substr(prefix.size());
  int number = 1;
  if (!rest.empty() && rest.front() == '_') {
    std::optional<std::int64_t> value = TryStrToInt64(rest.substr(1));
    if (value) number = static_cast<int>(*value) + 1;
  }
  std::string digits = std::to_string(number);
  int pad = width - 1 - static_cast<int>(digits.size());
  if (pad > 0) digits.insert(0, static_cast<std::size_t>(pad), '0');
  return prefix + "_" + digits;
}

// ---- TTableCreator

TTableCreator::TTableCreator() = default;
TTableCreator::~TTableCreator() = default;

void TTableCreator::AfterConstruction() {
  InitTypeNames();
  InitNoKeyTypes();
  helper_ = CreateDBHelper();
  defaultTypeChoices_ = {LowerCase(defaultType_), LowerCase(helper_->GetLongTextTypeName())};
  const std::string configured = ConfigSettings().defaultFieldType;
  if (!configured.empty()) defaultType_ = configured;
}

std::string TTableCreator::GetCreateTableName() const {
  return helper_->GetQualifiedName(tableInfo_->Schema, tableInfo_->TableName);
}

std::string TTableCreator::NormalizeName(const std::string& name, bool isField) const {
  std::string text = RemoveAll(RemoveAll(Trim(name), QuoteChars()), RemovedChars());
  if (isField) text = CollapsePath(text);
  text = Underscored(text);
  text = CutCodePoints(text, isField ? MaxFieldNameLength() : MaxTableNameLength());
  return AdjustName(text);
}

std::string TTableCreator::NormalizeTableName(const std::string& name) const {
  return NormalizeName(name, false);
}

std::string TTableCreator::NormalizeFieldName(const std::string& name) const {
  return NormalizeName(name, true);
}

TNameValueList TTableCreator::ProposedFields(const TNameValueList& fields) const {
  TNameValueList proposed;
  for (int i = 0; i < fields.Count(); ++i) {
    std::string name = NormalizeFieldName(fields.Name(i));
    if (name.empty()) name = "Field_" + std::to_string(i);
    while (proposed.IndexOfName(name) >= 0) name = MakeUniqueName(name, MaxFieldNameLength(), 4);
    std::string type = fields.ValueFromIndex(i);
    proposed.Add(name, type.empty() ? defaultType_ : type);
  }
  return proposed;
}

std::string TTableCreator::ValidateName(const std::string& name, const char* what,
                                        int limit) const {
  if (CodePoints(name) > limit)
    return std::string(what) + " Name length can not > " + std::to_string(limit) + ".";
  std::string found;
  // Quote characters would end the quoted name in a statement.
  for (const auto* list : {&QuoteChars(), &RemovedChars(), &UnderscoreChars()}) {
    for (const std::string& c : *list)
      if (name.find(c) != std::string::npos) found += c + " ";
  }
  if (found.empty()) return std::string();
  return std::string(what) + " Name can not contain char \" " + found + " \".";
}

std::string TTableCreator::ValidateTableName(const std::string& name) const {
  return ValidateName(name, "Table", MaxTableNameLength());
}

std::string TTableCreator::ValidateFieldName(const std::string& name) const {
  return ValidateName(name, "Field", MaxFieldNameLength());
}

std::string TTableCreator::ValidateIndexName(const std::string& name) const {
  return ValidateName(name, "Index", MaxFieldNameLength());
}

void TTableCreator::BuildSql() {
  if (!tableInfo_) throw Exception("No table definition to create");
  PrepareNotNulls();
  BuildCreateTableSql();
  BuildIndexSqls();
}

void TTableCreator::PrepareNotNulls() {
  TTableInfo& info = *tableInfo_;
  info.NotNulls.Clear();
  for (const std::string& name : info.FieldNames) {
    if (TTableInfo::ReadBool(info.PrimaryKeys.Value(name)))
      info.NotNulls.SetValue(name, TTableInfo::BoolText(true));
  }
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    std::string columns = info.IndexColumns.ValueFromIndex(i);
    if (info.IndexTypes.Value(info.IndexColumns.Name(i)) == "UNIQUE" &&
        columns.find(',') == std::string::npos)
      info.NotNulls.SetValue(Trim(columns), TTableInfo::BoolText(true));
  }
}

void TTableCreator::BuildCreateTableSql() {
  TTableInfo& info = *tableInfo_;
  int limit = MaxFieldNameLength();
  uniqueFieldNames_.clear();
  for (const std::string& original : info.FieldNames) {
    std::string name = CutCodePoints(original, limit);
    if (Contains(uniqueFieldNames_, name)) {
      if (CodePoints(name) == limit) name = CutCodePoints(name, limit - 2);
      int n = 2;
      while (Contains(uniqueFieldNames_, name + "_" + std::to_string(n))) ++n;
      name += "_" + std::to_string(n);
    }
    uniqueFieldNames_.push_back(name);
  }
  std::string sql = "create table " + GetCreateTableName() + " (" + "\r\n";
  std::string keys;
  for (std::size_t i = 0; i < info.FieldNames.size(); ++i) {
    TFieldInfo field;
    field.LoadFrom(info, info.FieldNames[i]);
    field.NotNull = TTableInfo::ReadBool(info.NotNulls.Value(info.FieldNames[i]));
    std::string type = field.FieldType.empty() ? defaultType_ : field.FieldType;
    std::string quoted = helper_->QuoteFieldName(uniqueFieldNames_[i]);
    sql += quoted + " " + AdjustType(type);
    if (!field.DefaultValue.empty()) sql += GetDefaultClause();
    if (field.NotNull) sql += " not null ";
    if (field.AutoIncrement) sql += GetAutoIncrementClause();
    sql += ",\r\n";
    if (field.PrimaryKey) keys += quoted + ",";
  }
  if (!keys.empty() && UpperCase(sql).find("PRIMARY KEY") == std::string::npos) {
    keys.pop_back();
    std::string table = ReplaceAll(ReplaceAll(info.TableName, " ", ""), "-", "_");
    std::string name = CutCodePoints(PlainIdentifier("pk_" + table), limit);
    sql += "CONSTRAINT " + name + " PRIMARY KEY(" + keys + ")";
  } else {
    sql = Trim(sql);
    if (!sql.empty() && sql.back() == ',') sql.pop_back();
  }
  createTableSql_ = sql + "\r\n" + ")" + GetTableOptionsClause();
}

void TTableCreator::BuildIndexSqls() {
  TTableInfo& info = *tableInfo_;
  indexSqls_.clear();
  std::vector<std::string> used;
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    std::vector<std::string> columns;
    bool onKey = false;
    for (const std::string& column : SplitString(info.IndexColumns.ValueFromIndex(i), ",")) {
      std::string trimmed = Trim(column);
      onKey = onKey || TTableInfo::ReadBool(info.PrimaryKeys.Value(trimmed));
      columns.push_back(helper_->QuoteFieldName(trimmed));
    }
    if (onKey) continue;  // the primary key's own index
    std::string name = info.IndexColumns.Name(i);
    if (!IndexNamesPerTable() && !EndsText(info.TableName, name)) name += "_" + info.TableName;
    name = ReplaceAll(CutCodePoints(ReplaceAll(name, " ", ""), MaxFieldNameLength()), ".", "_");
    if (Contains(used, name)) {
      std::string base = name;
      int n = 2;
      do {
        std::string suffix = fmt::format("_{}", n++);
        name = CutCodePoints(base, MaxFieldNameLength() - CodePoints(suffix)) + suffix;
      } while (Contains(used, name));
    }
    used.push_back(name);
    bool unique = info.IndexTypes.Value(info.IndexColumns.Name(i)) == "UNIQUE";
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ",") + column;
    indexSqls_.push_back("create " + std::string(unique ? "unique " : "") + "index " +
                         helper_->QuoteName(name) + " on " + GetCreateTableName() + " (" + list +
                         ")");
  }
}

bool TTableCreator::CreateTable() {
  BuildSql();
  ExecuteSql();
  return tableCreated_;
}

void TTableCreator::ExecuteSql() {
  if (!executor_) throw Exception("No SQL executor for the table creation");
  tableCreated_ = false;
  indexErrors_.clear();
  BeforeCreate();
  try {
    tableCreated_ = executor_->Execute(createTableSql_);
    if (tableCreated_) {
      for (const std::string& sql : indexSqls_) {
        try {
          executor_->Execute(sql);
        } catch (const std::exception& e) {
          indexErrors_.push_back(sql + "\r\n" + e.what());
        }
      }
    }
  } catch (...) {
    AfterCreate();
    throw;
  }
  AfterCreate();
}

std::string TTableCreator::GetSqlText() const {
  std::string text = createTableSql_ + "\r\n";
  for (const std::string& sql : indexSqls_) text += sql + "\r\n";
  return text;
}

std::string TTableCreator::ResultText() const {
  std::string name = tableInfo_ ? tableInfo_->TableName : std::string();
  if (!tableCreated_) return "Table " + name + " was not created.";
  if (indexErrors_.empty()) return "Table " + name + " created.";
  std::string text = "Table " + name + " created, index failed:";
  for (const std::string& error : indexErrors_) text += "\r\n" + error;
  return text;
}

// ---- TDBFTableCreator

TDBFTableCreator::TDBFTableCreator() {
  AfterConstruction();
}

std::unique_ptr<TDBHelper> TDBFTableCreator::CreateDBHelper() const {
  return std::make_unique<TDBFDBHelper>();
}

std::string TDBFTableCreator::GetCreateTableName() const {
  // A folder has no schemas; the name is quoted so that a blank or a
  // reserved word stays part of it.
  return Helper().QuoteTableName(Trim(TableInfo()->TableName));
}

std::string TDBFTableCreator::AdjustType(const std::string& type) const {
  return type == "varchar(255)" ? "varchar(254)" : type;
}

void TDBFTableCreator::InitTypeNames() {
  typeNames_ = {"Varchar(254)", "Memo",     "Blob", "Numeric",  "Integer", "Double",
                "Float",        "DateTime", "Date", "Currency", "Logical", "General"};
  // Character fields: Visual FoxPro's varchar is read by few other programs.
  defaultType_ = "Char(254)";
}

void TDBFTableCreator::InitNoKeyTypes() {
  noKeyTypes_ = {"General", "Memo"};
}

void TDBFTableCreator::SetSqlExecutor(TConnectionSqlExecutor* executor) {
  TTableCreator::SetSqlExecutor(executor);
  TDataConnection* connection = executor ? executor->GetConnection() : nullptr;
  std::string format = connection ? DBFFormatOf(*connection) : std::string("dfAuto");
  dbfFormat_ = SameText(format, "dfAuto") ? "dfVisualFoxPro" : format;
  if (!SameText(dbfFormat_, "dfVisualFoxPro") && ConfigSettings().defaultFieldType.empty())
    defaultType_ = "char(254)";
}

int TDBFTableCreator::MaxFieldNameLength() const {
  return SameText(dbfFormat_, "dfVisualFoxPro") ? 64 : 10;
}

void TDBFTableCreator::ReopenWithFormat(const std::string& format) {
  TDataConnection& connection = *Executor()->GetConnection();
  connection.Disconnect();
  connection.SetSpecificOption("DBFFormat", format);
  connection.Connect();
}

void TDBFTableCreator::BeforeCreate() {
  TDataConnection* connection = Executor() ? Executor()->GetConnection() : nullptr;
  if (!connection || !SameText(connection->SpecificOption("DBFFormat"), "dfAuto")) return;
  ReopenWithFormat("dfVisualFoxPro");
  formatSwitched_ = true;
}

void TDBFTableCreator::AfterCreate() {
  if (!formatSwitched_) return;
  formatSwitched_ = false;
  ReopenWithFormat("dfAuto");
}

}  // namespace tabulith
