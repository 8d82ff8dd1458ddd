#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDateTime.h"

// Small value and naming functions the destination side shares: progress
// texts, date macros of output file names, database type names and the
// parameter names made from column names.
namespace tabulith {

// True when a type name such as "varchar(20)" carries a length.
bool IsVarcharWithLength(std::string_view typeName);

// Replaces "#yyyy#", "#mm#", "#dd#", "#hh#", "#mi#", "#ss#" (any letter case)
// by the parts of one clock reading. Text without "#" is returned unchanged.
std::string ExpandDateMacros(std::string_view text);
std::string ExpandDateMacros(std::string_view text, const TDateTimeParts& now);

// "hh:mm:ss.zzz" or "hh:mm:ss" (seconds rounded); hours are not limited to 24.
std::string ElapsedText(bool withMilliseconds, std::int64_t milliseconds);
// The time still needed at the current pace, in the unit of `elapsed`; 0 when
// nothing is done yet or the total is unknown.
double RemainingTime(double done, double total, double elapsed);

// "MsSql" → "SQL Server", "Mysql" → "MySQL", "Postgres" → "PostgreSQL",
// "Sqlite" → "SQLite"; any other name unchanged.
std::string DbTypeDisplayName(std::string_view name);
// "My" → "Mysql", "Ora" → "Oracle", "PG" → "Postgres", "Sql" → "MsSql",
// "Mdb" → "Access"; any other code unchanged (exact, case-sensitive).
std::string DbTypeOfShortCode(std::string_view code);
// The canonical type name found inside a free-form name ("DBF", "Postgres", ...).
std::string NormalizeDbTypeName(std::string_view name);
// "U" + type + suffix + ".T" + type + suffix, the name classes are found by.
std::string QualifiedClassName(std::string_view dbType, std::string_view suffix);

// A parameter name made from a column name: "order date" gives "p_order_date_0".
std::string MakeParamName(std::string_view columnName);

}  // namespace tabulith
