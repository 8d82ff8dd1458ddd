/*
 * Splits script text into statements at each ';' outside quotes, brackets and comments, then runs
 * them in order through one query on the script's connection. It counts runs and failures and lets
 * the error handler decide, after each failure, whether to go on.
 */
#include "UDataScript.h"

#include "UDataQuery.h"
#include "USqlText.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v';
}

// The statement without the blanks and comments around its start, and
// without trailing blanks; empty when nothing else is left.
std::string CleanStatement(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    if (IsBlank(text[start])) {
      ++start;
    } else if (IsCommentStart(text, start)) {
      start = SkipQuotedOrComment(text, start);
    } else {
      break;
    }
  }
  std::size_t end = text.size();
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

std::vector<std::string> SplitSqlStatements(const std::string& sql) {
  std::vector<std::string> statements;
  std::size_t begin = 0;
  std::size_t i = 0;
  auto add = [&](std::size_t end) {
    std::string statement = CleanStatement(sql.substr(begin, end - begin));
    if (!statement.empty()) statements.push_back(std::move(statement));
  };
  while (i < sql.size()) {
    // Jumping over quoted parts and comments whole keeps a ';' inside them from ending a
    // statement.
    std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      i = skipped;
    } else if (sql[i] == ';') {
      add(i);
      begin = ++i;
    } else {
      ++i;
    }
  }
  add(sql.size());
  return statements;
}

bool TDataScript::Execute() {
  errorCount_ = 0;
  executedCount_ = 0;
  if (!connection_) throw Exception("Connection is not set");
  TDataQuery query(connection_);
  for (const std::string& statement : SplitSqlStatements(sql_)) {
    ++executedCount_;
    try {
      query.SetSQL(statement);
      query.Execute();
    } catch (const Exception& error) {
      ++errorCount_;
      // The bare throw passes the statement's own error on, after both counters already include
      // it.
      if (!onError_) throw;
      if (onError_(statement, error) == TScriptErrorAction::eaAbort) break;
    }
  }
  return errorCount_ == 0;
}

}  // namespace tabulith
