#pragma once

#include <string>

// Small helpers over connections of the connection layer that the
// destination, the command line and the windows share.
namespace tabulith {

class TDataConnection;
class TDataField;

// The provider name the connection layer knows a normalised database type
// by: "MsSql" gives "SQL Server", "Mysql" "MySQL", "Postgres" "PostgreSQL",
// "Sqlite" "SQLite"; any other type ("DBF") is the name itself.
std::string GetProviderName(const std::string& normalizedDBType);

// The text of a result field's value: dates "yyyy-mm-dd", times "hh:nn:ss",
// date-times "yyyy-mm-dd hh:nn:ss" (with ".zzz" when there are milliseconds),
// anything else its text; "" for null.
std::string FieldValueText(const TDataField& field);

// "user@server:port:database" with the absent parts left out; a DBF folder
// without a user name is just its path.
std::string ConnectionDescription(const TDataConnection& connection);

// The DBF table format a connection creates tables in: its "DBFFormat"
// option, or the engine's own default ("dfdBaseVII") when none was set.
std::string DBFFormatOf(const TDataConnection& connection);

// A DBF connection is closed and opened again, so that the folder's current
// table files are seen; other connections are left alone.
void ReopenIfDbf(TDataConnection& connection);

}  // namespace tabulith
