#pragma once

#include <functional>
#include <string>
#include <vector>

#include "UDataConnection.h"

// Runs SQL text of several statements, separated by ';', one after another
// on a connection. A ';' inside quotes, brackets or comments does not end a
// statement; statements that hold nothing but blanks and comments are left
// out, and comments before a statement are removed from it.
//
// A failing statement goes to the error handler with the statement's text
// and the error; the handler answers whether the script continues with the
// next statement or stops. It may also throw, and its exception leaves
// Execute. Without a handler the first error leaves Execute as it is.
namespace tabulith {

enum class TScriptErrorAction { eaContinue, eaAbort };

using TScriptErrorHandler =
    std::function<TScriptErrorAction(const std::string& statement, const Exception& error)>;

class TDataScript {
 public:
  explicit TDataScript(TDataConnection* connection = nullptr) : connection_(connection) {}

  TDataConnection* Connection() const { return connection_; }
  void SetConnection(TDataConnection* connection) { connection_ = connection; }
  const std::string& SQL() const { return sql_; }
  void SetSQL(const std::string& sql) { sql_ = sql; }
  void SetErrorHandler(TScriptErrorHandler handler) { onError_ = std::move(handler); }

  // True when every statement succeeded; false when any failed (whether the
  // handler continued or stopped).
  bool Execute();
  // Statements that failed in the last Execute.
  int ErrorCount() const { return errorCount_; }
  // Statements run in the last Execute, failed ones included.
  int ExecutedCount() const { return executedCount_; }

 private:
  TDataConnection* connection_;
  std::string sql_;
  TScriptErrorHandler onError_;
  int errorCount_ = 0;
  int executedCount_ = 0;
};

// The statements of SQL text, as Execute runs them.
std::vector<std::string> SplitSqlStatements(const std::string& sql);

}  // namespace tabulith
