#include "UValueUtil.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "UEncoding.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::size_t kParamNameLength = 28;
constexpr std::string_view kParamNameSeparators = ".-:\"\\?|`~!@#$%^&*()[]<>'";

}  // namespace

bool IsVarcharWithLength(std::string_view typeName) {
  return typeName.find("varchar") != std::string_view::npos &&
         typeName.find('(') != std::string_view::npos &&
         typeName.find(')') != std::string_view::npos;
}

std::string ExpandDateMacros(std::string_view text) { return ExpandDateMacros(text, NowParts()); }

std::string ExpandDateMacros(std::string_view text, const TDateTimeParts& now) {
  if (text.find('#') == std::string_view::npos) return std::string(text);
  std::string out(text);
  out = ReplaceAll(out, "#yyyy#", fmt::format("{:04}", now.year), true);
  out = ReplaceAll(out, "#mm#", fmt::format("{:02}", now.month), true);
  out = ReplaceAll(out, "#dd#", fmt::format("{:02}", now.day), true);
  out = ReplaceAll(out, "#hh#", fmt::format("{:02}", now.hour), true);
  out = ReplaceAll(out, "#mi#", fmt::format("{:02}", now.minute), true);
  out = ReplaceAll(out, "#ss#", fmt::format("{:02}", now.second), true);
  return out;
}

std::string ElapsedText(bool withMilliseconds, std::int64_t milliseconds) {
  std::int64_t rest = milliseconds < 0 ? 0 : milliseconds;
  std::int64_t hours = rest >= 3600000 ? rest / 3600000 : 0;
  rest -= hours * 3600000;
  std::int64_t minutes = rest >= 60000 ? rest / 60000 : 0;
  rest -= minutes * 60000;
  std::int64_t seconds = rest / 1000;
  std::int64_t ms = rest % 1000;
  if (withMilliseconds) return fmt::sprintf("%.2d:%.2d:%.2d.%.3d", hours, minutes, seconds, ms);
  // Rounding 59.5 seconds up must carry into the minutes, not show ":60".
  seconds = static_cast<std::int64_t>(std::llround(rest / 1000.0));
  if (seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      ++hours;
    }
  }
  return fmt::sprintf("%.2d:%.2d:%.2d", hours, minutes, seconds);
}

double RemainingTime(double done, double total, double elapsed) {
  if (done == 0 || total == 0) return 0;
  return elapsed / (done / total) - elapsed;
}

std::string DbTypeDisplayName(std::string_view name) {
  if (name == "MsSql") return "SQL Server";
  if (name == "Mysql") return "MySQL";
  if (name == "Postgres") return "PostgreSQL";
  if (name == "Sqlite") return "SQLite";
  return std::string(name);
}

std::string DbTypeOfShortCode(std::string_view code) {
  if (code == "My") return "Mysql";
  if (code == "Ora") return "Oracle";
  if (code == "PG") return "Postgres";
  if (code == "Sql") return "MsSql";
  if (code == "Mdb") return "Access";
  return std::string(code);
}

std::string NormalizeDbTypeName(std::string_view name) {
  std::string lower = LowerCase(name);
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"postgres", "Postgres"}, {"sql server", "MsSql"}, {"mysql", "Mysql"},
      {"sqlite", "Sqlite"},     {"dbf", "DBF"},
  };
  for (const auto& [part, canonical] : kNames)
    if (lower.find(part) != std::string::npos) return std::string(canonical);
  return std::string(name);
}

std::string QualifiedClassName(std::string_view dbType, std::string_view suffix) {
  std::string n = NormalizeDbTypeName(dbType);
  return "U" + n + std::string(suffix) + ".T" + n + std::string(suffix);
}

std::string MakeParamName(std::string_view columnName) {
  std::string name;
  name.reserve(columnName.size());
  for (char c : columnName) {
    if (c == '\r' || c == '\n') continue;
    if (c == ' ' || kParamNameSeparators.find(c) != std::string_view::npos)
      name.push_back('_');
    else
      name.push_back(c);
  }
  if (std::size_t slash = name.find('/'); slash != std::string::npos) name.resize(slash);
  name = "p_" + name;
  name = std::string(Utf8Left(name, kParamNameLength));
  return name + "_0";
}

}  // namespace tabulith
