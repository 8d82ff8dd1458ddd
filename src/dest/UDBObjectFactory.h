#pragma once

#include <memory>
#include <string>

#include "UAppObjects.h"
#include "UClassRegistry.h"
#include "UDataConnection.h"
#include "UDataScript.h"
#include "UNameValueList.h"

// How the program reaches its destination database: per database kind a
// factory owns the logon (connection and logon settings), the dictionary and
// the SQL executor, and creates the kind's classes by name ("U" + kind +
// suffix + ".T" + kind + suffix: "UDBFWriter.TDBFWriter"). The application
// creates one factory for the destination ("DBF") at start; the dictionary,
// table creator, writers and windows reach it as TargetDBObjectFactory().
namespace tabulith {

class TConnectionDBWriter;
class TDateFormatParser;
class TDBDictionary;
class TDBHelper;
class TDBLogonOption;
class TTableCreator;

// Runs statements that change the database (DDL, maintenance).
class TSqlExecutor {
 public:
  virtual ~TSqlExecutor() = default;
  // True when every statement ran; a failing statement throws its message.
  virtual bool Execute(const std::string& sqlText) = 0;
};

class TConnectionSqlExecutor : public TSqlExecutor {
 public:
  TConnectionSqlExecutor();
  void SetConnection(TDataConnection* connection) { connection_ = connection; }
  TDataConnection* GetConnection() const { return connection_; }
  // Logs the text (debug), runs it as a script and stops at the first failing
  // statement, throwing the database's message. After a successful run a DBF
  // connection is reopened, so the engine sees new and dropped tables.
  bool Execute(const std::string& sqlText) override;

 private:
  TDataScript script_;
  TDataConnection* connection_ = nullptr;
  bool success_ = false;
};

// The logon window of a database kind, implemented by the window layer and
// created by name (suffix "LogonForm"). Programs without a window have none.
class TDBLogonForm : public TRegisteredObject {
 public:
  enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };
  virtual void SetConnection(TDataConnection* connection) = 0;
  virtual void SetLogonOption(TDBLogonOption* option) = 0;
  virtual void SetFormUseMode(TFormUseMode mode) = 0;
  // Shows the window modally; it connects the connection on OK.
  virtual void ShowModal() = 0;
};

// The connection of one database kind with its logon settings, and the ways
// to log on: from a session or batch file, from the command line, from the
// logon window.
class TDBLogon {
 public:
  // Makes the provider known, creates the connection, the logon window (when
  // the program has one) and the logon settings of the kind.
  explicit TDBLogon(const std::string& dbType);
  ~TDBLogon();
  TDBLogon(const TDBLogon&) = delete;
  TDBLogon& operator=(const TDBLogon&) = delete;

  TDataConnection& GetConnection() { return *connection_; }
  TDBLogonOption& GetLogonOption() { return *option_; }
  // Null when the program has no window.
  TDBLogonForm* GetLogonForm() const { return form_.get(); }

  // Throws "Can not via ini login database <folder>. <reason>".
  bool LogonByIni(const std::string& fileName, const std::string& section);
  // Throws "Can not via cmd login database <folder>. <reason>".
  bool LogonByCmdLine(const TNameValueList& params);
  // Throws Exception when the program has no logon window.
  bool LogonByForm();
  void Logoff();
  bool IsConnected() const;
  // Connects when not connected. A failure is shown in a message box while
  // the window runs; otherwise it is logged. Returns the connected state.
  bool EnsureConnected();
  std::string GetConnectionName() const;

 private:
  bool AfterLogonAttempt();

  std::string dbType_;
  std::unique_ptr<TDataConnection> connection_;
  std::unique_ptr<TDBLogonForm> form_;
  std::unique_ptr<TDBLogonOption> option_;
};

// The factory of one database kind (see the top of this file).
class TConnectionDBObjectFactory : public TDBObjectFactory {
 public:
  // A new connection of the kind, login prompt off, provider name set.
  static std::unique_ptr<TDataConnection> CreateConnection(const std::string& dbType);
  static std::unique_ptr<TDBDictionary> CreateDBDictionary(TDataConnection* connection);
  static std::unique_ptr<TConnectionSqlExecutor> CreateSqlExecutor(TDataConnection* connection);
  static std::unique_ptr<TDBHelper> CreateDBHelper(const std::string& dbType);
  // Null when no logon window is registered.
  static std::unique_ptr<TDBLogonForm> CreateLogonForm(const std::string& dbType);
  static std::unique_ptr<TDBLogonOption> CreateDBLogonOption(const std::string& dbType);
  static std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& dbType);
  static std::unique_ptr<TDBLogon> CreateDBLogon(const std::string& dbType);

  // Creates the logon, then the dictionary and the executor for its
  // connection. Connects nothing.
  explicit TConnectionDBObjectFactory(std::string dbType);
  ~TConnectionDBObjectFactory() override;

  virtual const std::string& GetDBType() const { return dbType_; }
  virtual TDBDictionary& GetDBDictionary() { return *dictionary_; }
  virtual TDBLogon& GetDBLogon() { return *logon_; }
  virtual TConnectionSqlExecutor& GetSqlExecutor() { return *executor_; }
  TDataConnection& GetConnection() { return logon_->GetConnection(); }

  // What the application frame asks.
  TLogonOption* LogonOption() override;
  bool Connected() const override;
  std::string DatabaseType() const override { return dbType_; }
  std::string ServerVersion() const override;

 private:
  std::string dbType_;
  std::unique_ptr<TDBLogon> logon_;
  std::unique_ptr<TDBDictionary> dictionary_;
  std::unique_ptr<TConnectionSqlExecutor> executor_;
};

// Creates the conversion objects bound to one connection.
class TConnectionDBConvertObjectFactory : public TDBConvertObjectFactory {
 public:
  explicit TConnectionDBConvertObjectFactory(TDataConnection* connection = nullptr)
      : connection_(connection) {}
  void SetConnection(TDataConnection* connection) { connection_ = connection; }
  TDataConnection* Connection() const { return connection_; }
  // The normalised type of the connection's provider ("DBF").
  std::string GetDBType() const;
  // The kind's table writer (suffix "Writer"), bound to the connection.
  std::unique_ptr<TConnectionDBWriter> CreateWriter() const;
  // The kind's date-format parser; the base parser for kinds without one.
  static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const std::string& dbType);

 private:
  TDataConnection* connection_;
};

// The destination of this process: the factories a test or tool set with
// SetTargetDatabase, else those of the running application; null when there
// are none.
TConnectionDBObjectFactory* TargetDBObjectFactory();
TConnectionDBConvertObjectFactory* TargetDBConvertObjectFactory();
TDataConnection* TargetConnection();
// Neither is owned; null clears the setting.
void SetTargetDatabase(TConnectionDBObjectFactory* factory,
                       TConnectionDBConvertObjectFactory* convertFactory);

// Creates a class of a database kind by name and checks its base class:
// "Can not find class type: <name>" when it is not registered, "Cast Error:
// TObject to <expected>, Real type: <class>" when it is of another kind.
std::unique_ptr<TRegisteredObject> CreateDBObject(const std::string& dbType,
                                                  const std::string& suffix);
[[noreturn]] void RaiseDBObjectCastError(const std::string& expectedClass,
                                         const TRegisteredObject& object);
template <class T>
std::unique_ptr<T> CreateDBObjectAs(const std::string& dbType, const std::string& suffix,
                                    const std::string& expectedClass) {
  std::unique_ptr<TRegisteredObject> object = CreateDBObject(dbType, suffix);
  auto* typed = dynamic_cast<T*>(object.get());
  if (!typed) RaiseDBObjectCastError(expectedClass, *object);
  object.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace tabulith
