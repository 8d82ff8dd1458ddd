#include "UCmdLineProcessor.h"

#include <cstdio>
#include <cstdlib>

#include "UConnectionUtil.h"
#include "UConsoleOutputer.h"
#include "UConvertSession.h"
#include "UConvertSessionExecutor.h"
#include "UConvertSessionObjectFactory.h"
#include "UDBObjectFactory.h"
#include "UDataQuery.h"
#include "UDataScript.h"
#include "UException.h"
#include "UFileUtil.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UStringUtil.h"

#ifndef TABULITH_VERSION
#define TABULITH_VERSION "0.0.0"
#endif

namespace tabulith {

namespace {

constexpr const char* kCmdLoggerName = "cmdline";
constexpr const char* kTargetSection = "TargetDB";

// Without a log file the "cmdline" errors go to standard error, beside the
// report on standard output.
class TStandardErrorAppender : public TLogAppender {
 public:
  void Append(const std::string& text) override {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
};

bool IsLogonParam(const std::string& name) {
  return ContainsText(name, "database") || ContainsText(name, "server");
}

std::string ParamName(const std::string& argument) {
  std::size_t eq = argument.find('=');
  return eq == std::string::npos ? std::string() : Trim(argument.substr(0, eq));
}

std::string ParamText(const std::string& argument) {
  std::size_t eq = argument.find('=');
  return eq == std::string::npos ? std::string() : Trim(argument.substr(eq + 1));
}

}  // namespace

const std::vector<std::string>& KnownCmdLineParams() {
  static const std::vector<std::string> names = {
      "session",      "workspace",    "logfile",      "source_sql", "dest_sql",   "sql",
      "dbf_username", "dbf_password", "dbf_database", "dbf_format", "dbf_unicode"};
  return names;
}

std::string CmdLineUsage() {
  return "Usage: tabulith [name=value ...]\n"
         "Without parameters the window opens. With parameters Tabulith runs unattended:\n"
         "  session=FILE        run a session file (.jif or .jin)\n"
         "  workspace=FILE      run every session file listed in FILE, one per line\n"
         "  dest_sql=FILE       run an SQL script against the DBF folder (also sql=FILE)\n"
         "  logfile=FILE        append the run report to FILE (default: standard output)\n"
         "Logon (instead of the session file's [TargetDB] section):\n"
         "  dbf_database=FOLDER dbf_format=dfdBaseIII|dfdBaseIV|dfdBaseV|dfdBaseVII|dfFoxPro2|\n"
         "                      dfVisualFoxPro|dfHiPerSix|dfCodebase|dfClipper|dfAuto\n"
         "  dbf_username=NAME dbf_password=TEXT dbf_unicode=true|false\n"
         "  The password may also come from the environment variable TABULITH_DBF_PASSWORD.\n"
         "Exit code: 0 when everything ran and converted, 1 otherwise.\n";
}

// ---- TCmdLineProcessor

TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> params)
    : rawParams_(std::move(params)) {}

TCmdLineProcessor::~TCmdLineProcessor() {
  if (appender_) CmdLogger().RemoveAppender(appender_.get());
}

TLogger& TCmdLineProcessor::CmdLogger() {
  return TLog::GetLogger(kCmdLoggerName);
}

std::string TCmdLineProcessor::ParamValue(const std::string& name) const {
  return Trim(params_.Value(name));
}

bool TCmdLineProcessor::Init() {
  if (rawParams_.empty()) return false;
  for (const std::string& argument : rawParams_)
    params_.SetValue(ParamName(argument), ParamText(argument));
  logFile_ = ParamValue("logfile");
  // On a terminal only the errors; the log file keeps the steps too.
  if (logFile_.empty()) {
    appender_ = std::make_unique<TStandardErrorAppender>();
    appender_->SetLevelError();
  } else {
    appender_ = std::make_unique<TFileLogAppender>(logFile_);
    appender_->SetLevelInfo();
  }
  CmdLogger().AddAppender(appender_.get());
  return true;
}

bool TCmdLineProcessor::Execute() {
  if (!Init()) return false;
  try {
    return Process();
  } catch (const std::exception& e) {
    CmdLogger().Error(e.what());
    return false;
  }
}

void TCmdLineProcessor::Output(const std::string& text) {
  if (!logFile_.empty()) {
    AppendLogLine(logFile_, text);
    return;
  }
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ---- TDBConvertCmdLineProcessor

TDBConvertCmdLineProcessor::TDBConvertCmdLineProcessor(std::vector<std::string> params,
                                                       TConvertSessionObjectFactory& sessions,
                                                       TConnectionDBObjectFactory* destination)
    : TCmdLineProcessor(std::move(params)), sessions_(sessions), destination_(destination) {}

bool TDBConvertCmdLineProcessor::Process() {
  sessionFile_ = ParamValue("session");
  if (!Logon()) return false;
  workspace_ = ParamValue("workspace");
  if (!workspace_.empty()) return RunWorkspace();
  if (!sessionFile_.empty()) return RunSession();
  const std::pair<const char*, const char*> sqlParams[] = {
      {"source_sql", "source"}, {"dest_sql", "dest"}, {"sql", "check"}};
  for (const auto& [name, target] : sqlParams) {
    if (ParamValue(name).empty()) continue;
    sqlFile_ = ParamValue(name);
    sqlTarget_ = target;
    return RunSql();
  }
  CmdLogger().Error("Nothing to run: give session=, workspace= or sql=.");
  return false;
}

bool TDBConvertCmdLineProcessor::Logon() {
  if (!destination_) return true;
  try {
    bool logonParams = false;
    for (int i = 0; i < Params().Count(); ++i)
      logonParams = logonParams || IsLogonParam(Params().Name(i));
    TDBLogon& logon = destination_->GetDBLogon();
    if (logonParams) {
      TNameValueList params = Params();
      // The environment keeps the password out of the process list.
      const char* password = std::getenv(kPasswordEnvironmentVariable);
      if (password && params.IndexOfName("dbf_password") < 0)
        params.SetValue("dbf_password", password);
      return logon.LogonByCmdLine(params);
    }
    if (!sessionFile_.empty() && FileExists(sessionFile_) &&
        TIniFile(sessionFile_).SectionExists(kTargetSection))
      return logon.LogonByIni(sessionFile_, kTargetSection);
    CmdLogger().Error("Can not logon Target DB, no cmd params, no ini values.");
    return false;
  } catch (const std::exception& e) {
    CmdLogger().Error(e.what());
    return false;
  }
}

bool TDBConvertCmdLineProcessor::RunWorkspace() {
  if (!FileExists(workspace_)) {
    CmdLogger().Error("workspace file: " + workspace_ + " not exists.");
    return false;
  }
  CmdLogger().Info(workspace_);
  bool all = true;
  for (const std::string& line : SplitLines(LoadTextFile(workspace_))) {
    std::string path = Trim(line);
    if (path.empty()) continue;
    // Listed sessions count from the workspace's folder, like a session's files.
    sessionFile_ = ResolveRelativeTo(workspace_, path);
    all = RunSession() && all;
  }
  return all;
}

bool TDBConvertCmdLineProcessor::RunSession() {
  if (!FileExists(sessionFile_)) {
    CmdLogger().Error("session file: " + sessionFile_ + " not exists.");
    return false;
  }
  CmdLogger().Info(sessionFile_);
  if (!sessions_.IsSessionFile(sessionFile_)) {
    CmdLogger().Error("invalid session file: " + sessionFile_);
    return false;
  }
  try {
    return TConvertSessionCmdHandler(sessions_).Run(sessionFile_, LogFile());
  } catch (const std::exception& e) {
    CmdLogger().Error(e.what());
    return false;
  }
}

bool TDBConvertCmdLineProcessor::RunSql() {
  // This program has a destination database only: every form of the
  // parameter runs against it.
  if (!destination_ || sqlTarget_ == "source") {
    CmdLogger().Error("can not execute sql file, check your parameter sql/source_sql/dest_sql.");
    return false;
  }
  CmdLogger().Info("start execute sql.");
  bool ok = true;
  try {
    std::string text = LoadTextFile(sqlFile_);
    CmdLogger().Info(text);
    for (const std::string& statement : SplitSqlStatements(text))
      ok = RunSqlStatement(statement) && ok;
  } catch (const std::exception& e) {
    CmdLogger().Error(std::string("exception: ") + e.what());
    ok = false;
  }
  CmdLogger().Info("end execute sql.");
  return ok;
}

bool TDBConvertCmdLineProcessor::RunSqlStatement(const std::string& statement) {
  TDataConnection& connection = destination_->GetConnection();
  try {
    TDataQuery query(&connection);
    query.SetSQL(statement);
    query.Prepare();
    query.Open();
    // A query prints its rows; a change prints nothing.
    if (query.FieldCount() > 0) {
      std::string header;
      for (const TDataField& field : query.Fields())
        header += (header.empty() ? "" : "\t") + field.Name();
      Output(header);
      for (; !query.Eof(); query.Next()) {
        std::string row;
        bool first = true;
        for (const TDataField& field : query.Fields()) {
          if (!first) row += '\t';
          if (!field.IsNull()) row += FieldValueText(field);
          first = false;
        }
        Output(row);
      }
    }
    query.Close();
    // The folder's own commands create and drop tables; the next statement
    // must see them.
    if (query.FieldCount() == 0) ReopenIfDbf(connection);
    return true;
  } catch (const std::exception& e) {
    CmdLogger().Error("Run sql error: " + statement + "\r\n" + e.what());
    TLog::GetLogger().Debug("Script Error: " + statement + "\r\n" + e.what());
    return false;
  }
}

// ---- TConvertSessionCmdHandler

bool TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
  std::unique_ptr<TConvertSession> session = sessions_.LoadSession(sessionFile);
  TConsoleConvertOutputer outputer;
  outputer.LogFile = logFile;
  std::unique_ptr<TConvertSessionExecutor> executor = sessions_.NewExecutor();
  executor->SetSession(session.get());
  executor->SetOutputer(&outputer);
  return executor->Execute();
}

// ---- the program's command line

bool RunConvertCommandLine(const std::vector<std::string>& args,
                           TConvertSessionObjectFactory& sessions,
                           TConnectionDBObjectFactory* destination) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(CmdLineUsage().c_str(), stdout);
    return true;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("tabulith " TABULITH_VERSION "\n", stdout);
    return true;
  }
  for (const std::string& argument : args) {
    std::string name = ParamName(argument);
    bool known = false;
    for (const std::string& param : KnownCmdLineParams()) known = known || SameText(param, name);
    if (!known) {
      std::string list;
      for (const std::string& param : KnownCmdLineParams())
        list += (list.empty() ? "" : ", ") + param;
      std::fputs(
          ("Unknown parameter \"" + argument +
           "\". Parameters are name=value with a name of: " + list + ". See tabulith --help.\n")
              .c_str(),
          stderr);
      return false;
    }
  }
  return TDBConvertCmdLineProcessor(args, sessions, destination).Execute();
}

}  // namespace tabulith
