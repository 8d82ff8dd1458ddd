#include "UConnectionUtil.h"

#include <fmt/format.h>

#include "UDataConnection.h"
#include "UDataQuery.h"
#include "UDateTime.h"
#include "UStringUtil.h"

namespace tabulith {

std::string GetProviderName(const std::string& normalizedDBType) {
  if (normalizedDBType == "MsSql") return "SQL Server";
  if (normalizedDBType == "Mysql") return "MySQL";
  if (normalizedDBType == "Postgres") return "PostgreSQL";
  if (normalizedDBType == "Sqlite") return "SQLite";
  return normalizedDBType;
}

std::string FieldValueText(const TDataField& field) {
  if (field.IsNull()) return std::string();
  const TDataValue& value = field.Value();
  if (value.Type() != TDataValueType::Date) return value.AsString();
  TDateTimeParts parts = DecodeDateTime(value.AsDateTime());
  std::string date = fmt::format("{:04}-{:02}-{:02}", parts.year, parts.month, parts.day);
  std::string time = fmt::format("{:02}:{:02}:{:02}", parts.hour, parts.minute, parts.second);
  if (parts.millisecond > 0) time += fmt::format(".{:03}", parts.millisecond);
  switch (field.DataType()) {
    case TFieldType::ftDate:
      return date;
    case TFieldType::ftTime:
      return time;
    default:
      return date + " " + time;
  }
}

std::string ConnectionDescription(const TDataConnection& connection) {
  std::string text;
  if (!connection.UserName().empty()) text += connection.UserName() + "@";
  if (!connection.Server().empty()) text += connection.Server() + ":";
  if (connection.Port() > 0) text += std::to_string(connection.Port()) + ":";
  text += connection.Database();
  while (!text.empty() && text.back() == ':') text.pop_back();
  return text;
}

std::string DBFFormatOf(const TDataConnection& connection) {
  std::string format = connection.SpecificOption("DBFFormat");
  return format.empty() ? "dfdBaseVII" : format;
}

void ReopenIfDbf(TDataConnection& connection) {
  if (connection.ProviderName() != "DBF") return;
  connection.Disconnect();
  connection.Connect();
}

}  // namespace tabulith
