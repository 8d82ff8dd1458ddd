#include "UDBHelper.h"

#include "UClassName.h"
#include "UConnectionUtil.h"
#include "UDBObjectFactory.h"
#include "UDataConnection.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {

std::string TDBHelper::EscapeText(const std::string& text) const {
  return ReplaceAll(text, "'", "''");
}

std::string TDBHelper::GetUpsertSql(const std::string&, const std::string& table,
                                    const std::vector<std::string>&,
                                    const std::vector<std::string>&, const std::string&) const {
  throw Exception("Upsert statements are not supported for table " + table + " by " +
                  ClassNameOf(typeid(*this)) + ".");
}

std::string TDBHelper::GetParamText(const std::string& paramName, const std::string&) const {
  return ":" + paramName;
}

std::string TDBHelper::GetLobParamText(const std::string& paramName, const std::string&) const {
  return ":" + paramName;
}

std::string TDBHelper::GetStringToDateFunction(const std::string&) const {
  if (NeedsStringToDateFunction())
    throw Exception("Class: " + ClassNameOf(typeid(*this)) +
                    " Should implement GetStringToDateFunction");
  return std::string();
}

std::string TDBHelper::LimitRows(const std::string& sql, int) const {
  return sql;
}

bool TDBHelper::CanCountRecords(TDataConnection*, const std::string&) const {
  return true;
}

std::string TDBHelper::GetQualifiedName(const std::string& schema, const std::string& name) const {
  std::string qualified = QuoteName(Trim(name));
  std::string trimmedSchema = Trim(schema);
  if (!trimmedSchema.empty()) qualified = QuoteName(trimmedSchema) + "." + qualified;
  return qualified;
}

std::string TDBHelper::JoinQuotedNames(const std::vector<std::string>& names) const {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ",";
    text += QuoteName(name);
  }
  return text;
}

// ---- TDBFDBHelper

std::string TDBFDBHelper::QuoteName(const std::string& name) const {
  bool bracketed = name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
                   name.find(']') == name.size() - 1;
  if (bracketed) return name;
  std::string quoted;
  if (name.find(']') != std::string::npos) {
    quoted = "\"";
    quoted += ReplaceAll(name, "\"", "\"\"");
    quoted += '"';
  } else {
    quoted = "[";
    quoted += name;
    quoted += ']';
  }
  return quoted;
}

namespace {

// "float(20,2)" gives "float" and "(20,2)".
void SplitSize(const std::string& type, std::string& base, std::string& size) {
  std::size_t open = type.find('(');
  base = Trim(type.substr(0, open));
  size = open == std::string::npos ? std::string() : type.substr(open);
}

std::string AdjustedType(const std::string& type, bool hasTimestamp) {
  std::string lower = LowerCase(type);
  if (lower.find("varchar") != std::string::npos) {
    if (lower == "varchar(255)") return "char(254)";
    return lower.substr(lower.find("var") + 3);
  }
  if (lower.find("datetime") != std::string::npos) return hasTimestamp ? "timestamp" : "date";
  std::string base, size;
  SplitSize(lower, base, size);
  if (base == "integer" || base == "double" || base == "float") return "numeric" + size;
  return type;
}

}  // namespace

void TDBFDBHelper::AdjustFieldTypesForFormat(TNameValueList& types, const std::string& dbfFormat) {
  std::string format = SameText(dbfFormat, "dfAuto") ? "dfVisualFoxPro" : dbfFormat;
  bool visualFoxPro = SameText(format, "dfVisualFoxPro");
  bool hasTimestamp = SameText(format, "dfdBaseVII");
  for (int i = 0; i < types.Count(); ++i) {
    const std::string& type = types.ValueFromIndex(i);
    // Visual FoxPro keeps its types, but text goes into character fields
    // (its own varchar type is one few other programs read) and decimals
    // into numeric fields (other programs read float fields as binary
    // floating point, losing digits the field holds).
    if (visualFoxPro && !ContainsText(type, "varchar") && !StartsText("float", type)) continue;
    types.SetValueFromIndex(i, AdjustedType(type, hasTimestamp));
  }
}

void TDBFDBHelper::AdjustFieldTypes(TNameValueList& types) const {
  TDataConnection* connection = TargetConnection();
  if (!connection) return;
  AdjustFieldTypesForFormat(types, DBFFormatOf(*connection));
}

}  // namespace tabulith
