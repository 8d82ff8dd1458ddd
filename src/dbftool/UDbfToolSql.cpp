// tabulith-dbf sql: statements on a folder of tables.
#include <istream>
#include <iterator>
#include <ostream>

#include "UDBFConnection.h"
#include "UDbfTool.h"
#include "UDbfToolValues.h"

namespace tabulith::dbftool {

using namespace tabulith::dbf;

namespace {

constexpr const char* kSqlHelp =
    "Usage: tabulith-dbf sql [OPTIONS] FOLDER [STATEMENT]\n"
    "Runs one statement on the tables of FOLDER or, without one, the statements\n"
    "of a script read from standard input (separated by ';'). Besides SQLite's\n"
    "SQL the engine's own commands work: CREATE/DROP TABLE, CREATE/DROP INDEX,\n"
    "ALTER TABLE, PACK, ZAP and REINDEX.\n"
    "  --csv            results as CSV\n"
    "  --json           results as JSON Lines (one object per row)\n"
    "  --format NAME    read and create tables in this format: dbase3, dbase4,\n"
    "                   dbase7, foxpro2, vfp (default: each table's own format\n"
    "                   is detected and new tables are Visual FoxPro)\n"
    "  --continue       keep running a script after a failing statement\n";

// Splits a script at the semicolons outside quotes, brackets and comments;
// blank pieces are dropped.
std::vector<std::string> SplitScript(const std::string& script) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (quote) {
      current += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      current += '\n';
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == '[') quote = ']';
    if (c == ';') {
      statements.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  statements.push_back(current);
  std::erase_if(statements, [](const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
  });
  return statements;
}

void RunStatement(TDBFConnection& connection, const std::string& sql, TRowStyle style,
                  std::ostream& out) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Prepare();
  bool row = command.Execute();
  int columns = command.ColumnCount();
  if (columns > 0) {
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) names.push_back(command.ColumnName(i));
    TRowWriter writer(out, style, names);
    for (; row; row = command.Fetch()) {
      std::vector<TRowWriter::TCell> cells;
      for (int i = 0; i < columns; ++i) cells.push_back(CellOfValue(command.ColumnValue(i)));
      writer.Row(cells);
    }
    writer.Finish();
  } else if (style == TRowStyle::Text) {
    out << command.RowsAffected() << " rows affected\n";
  }
  command.Close();
  connection.AfterStatement();
}

}  // namespace

int RunSql(const std::vector<std::string>& args, TToolIO io) {
  TToolArgs parsed(args, {"csv", "json", "jsonl", "continue", "help"}, {"format"});
  if (parsed.Has("help")) {
    io.Out << kSqlHelp;
    return kExitOk;
  }
  TRowStyle style = RowStyleOf(parsed);
  const auto& operands = parsed.Operands();
  if (operands.empty() || operands.size() > 2)
    throw EUsageError("sql takes a folder and at most one statement");
  std::vector<std::string> statements;
  if (operands.size() == 2) {
    statements.push_back(operands[1]);
  } else {
    std::string script((std::istreambuf_iterator<char>(io.In)), std::istreambuf_iterator<char>());
    statements = SplitScript(script);
  }
  TDBFConnection connection;
  connection.SetDirect(true);
  connection.SetDatabase(operands[0]);
  // Without a format each table is read in its own, detected one.
  connection.SetDBFFormat(parsed.Has("format") ? FormatOfName(parsed.Value("format")) : dfAuto);
  connection.Connect();
  int result = kExitOk;
  for (const std::string& sql : statements) {
    try {
      RunStatement(connection, sql, style, io.Out);
    } catch (const std::exception& e) {
      io.Out.flush();
      io.Err << "tabulith-dbf sql: " << e.what() << '\n';
      result = kExitFound;
      if (!parsed.Has("continue")) break;
    }
  }
  connection.Disconnect();
  return result;
}

}  // namespace tabulith::dbftool
