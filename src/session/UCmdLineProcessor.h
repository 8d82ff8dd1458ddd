#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UNameValueList.h"

// The unattended run: the program started with parameters logs on to the DBF
// folder, runs a session file, the session files of a workspace, or an SQL
// script against the folder, reports into the log file (or onto standard
// output), and ends with exit code 0 only when everything ran and converted.
//
// Parameters are name=value arguments, names compared ignoring letter case,
// values trimmed: session, workspace, logfile, source_sql, dest_sql, sql and
// the logon parameters dbf_username, dbf_password, dbf_database, dbf_format,
// dbf_unicode. The password can also come from the environment variable
// TABULITH_DBF_PASSWORD, so that it does not show in the process list.
namespace tabulith {

class TConnectionDBObjectFactory;
class TConvertSessionObjectFactory;
class TLogAppender;
class TLogger;

inline constexpr const char* kPasswordEnvironmentVariable = "TABULITH_DBF_PASSWORD";

// Every parameter name the command line knows, in the order usage lists them.
const std::vector<std::string>& KnownCmdLineParams();

class TCmdLineProcessor {
 public:
  explicit TCmdLineProcessor(std::vector<std::string> params);
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor&) = delete;
  TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

  // Init (parameters, log file), then Process; an exception is logged at
  // error on "cmdline" and gives false.
  bool Execute();
  virtual bool Process() { return false; }

  const std::string& LogFile() const { return logFile_; }

 protected:
  // The trimmed value of a parameter ("" when absent).
  std::string ParamValue(const std::string& name) const;
  const TNameValueList& Params() const { return params_; }
  TLogger& CmdLogger();
  // Writes a line of the run's own output (query rows): into the log file
  // when there is one, else onto standard output.
  void Output(const std::string& text);

 private:
  bool Init();

  std::vector<std::string> rawParams_;
  TNameValueList params_;
  std::string logFile_;
  std::unique_ptr<TLogAppender> appender_;
};

class TDBConvertCmdLineProcessor : public TCmdLineProcessor {
 public:
  // Neither factory is owned; the destination may be null (then nothing is
  // logged on to).
  TDBConvertCmdLineProcessor(std::vector<std::string> params,
                             TConvertSessionObjectFactory& sessions,
                             TConnectionDBObjectFactory* destination);
  bool Process() override;

 private:
  bool Logon();
  bool RunWorkspace();
  bool RunSession();
  bool RunSql();
  bool RunSqlStatement(const std::string& statement);

  TConvertSessionObjectFactory& sessions_;
  TConnectionDBObjectFactory* destination_;
  std::string workspace_;
  std::string sessionFile_;
  std::string sqlFile_;
  std::string sqlTarget_;
};

// Runs one session file: loads it, runs it through the session executor with
// a console outputer on the log file, and tells whether every item converted.
class TConvertSessionCmdHandler {
 public:
  explicit TConvertSessionCmdHandler(TConvertSessionObjectFactory& sessions)
      : sessions_(sessions) {}
  bool Run(const std::string& sessionFile, const std::string& logFile);

 private:
  TConvertSessionObjectFactory& sessions_;
};

// The program's whole command line: "--help"/"-h" and "--version" print and
// succeed; arguments that are not name=value with a known name are refused
// with the list of known names; otherwise the processor runs. Returns true
// only when everything ran and converted.
bool RunConvertCommandLine(const std::vector<std::string>& args,
                           TConvertSessionObjectFactory& sessions,
                           TConnectionDBObjectFactory* destination);

// The usage text "--help" prints.
std::string CmdLineUsage();

}  // namespace tabulith
