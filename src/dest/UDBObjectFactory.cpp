#include "UDBObjectFactory.h"

#include "UApp.h"
#include "UClassName.h"
#include "UConnectionUtil.h"
#include "UDBDictionary.h"
#include "UDBFDataProvider.h"
#include "UDBFDateFormatParser.h"
#include "UDBHelper.h"
#include "UDBWriter.h"
#include "UDataQuery.h"
#include "UException.h"
#include "ULogger.h"
#include "ULogonOption.h"
#include "UTableCreator.h"
#include "UValueUtil.h"

namespace tabulith {

namespace {

TConnectionDBObjectFactory* gTargetFactory = nullptr;
TConnectionDBConvertObjectFactory* gTargetConvertFactory = nullptr;

// The provider component of a normalised type is made known to the
// connection layer by name; the connection layer keeps it for the process.
void RegisterProvider(const std::string& normalizedType) {
  std::string name = normalizedType;
  if (name == "Postgres") name = "PostgreSQL";
  if (name == "Mysql") name = "MySQL";
  if (name == "MsSql") name = "SQLServer";
  if (name == "Sqlite") name = "SQLite";
  if (name == "Dbf") name = "DBF";
  std::string qualified = name + "DataProvider.T" + name + "DataProvider";
  if (name == "DBF") {
    RegisterDBFDataProvider();
    return;
  }
  TLog::GetLogger().Error("Can not find class type: " + qualified);
  throw Exception("Can not find class type: " + qualified);
}

bool IsAppRunning() {
  try {
    TApp::Instance();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<TRegisteredObject> CreateDBObject(const std::string& dbType,
                                                  const std::string& suffix) {
  return TClassRegistry::Create(QualifiedClassName(dbType, suffix));
}

void RaiseDBObjectCastError(const std::string& expectedClass, const TRegisteredObject& object) {
  throw Exception("Cast Error: TObject to " + expectedClass +
                  ", Real type: " + ClassNameOf(typeid(object)));
}

// ---- TConnectionSqlExecutor

TConnectionSqlExecutor::TConnectionSqlExecutor() {
  script_.SetErrorHandler([this](const std::string&, const Exception& error) -> TScriptErrorAction {
    success_ = false;
    throw Exception(error.what());
  });
}

bool TConnectionSqlExecutor::Execute(const std::string& sqlText) {
  TLog::GetLogger().Debug(sqlText);
  success_ = true;
  if (!connection_) throw Exception("No database connection");
  script_.SetConnection(connection_);
  script_.SetSQL(sqlText);
  script_.Execute();
  if (success_) ReopenIfDbf(*connection_);
  return success_;
}

// ---- TDBLogon

TDBLogon::TDBLogon(const std::string& dbType) : dbType_(dbType) {
  RegisterProvider(NormalizeDbTypeName(dbType));
  connection_ = TConnectionDBObjectFactory::CreateConnection(dbType);
  form_ = TConnectionDBObjectFactory::CreateLogonForm(dbType);
  option_ = TConnectionDBObjectFactory::CreateDBLogonOption(dbType);
  if (form_) form_->SetLogonOption(option_.get());
  option_->InitConnection(*connection_);
}

TDBLogon::~TDBLogon() {
  form_.reset();
  option_.reset();
  connection_.reset();
}

bool TDBLogon::AfterLogonAttempt() {
  bool connected = connection_->Connected();
  option_->AfterLogon(*connection_);
  return connected;
}

bool TDBLogon::LogonByIni(const std::string& fileName, const std::string& section) {
  try {
    option_->LoadFromIni(fileName, section);
    option_->ApplyToConnection(*connection_);
    connection_->Connect();
  } catch (const std::exception& e) {
    throw Exception("Can not via ini login database " + connection_->Database() + ". " + e.what());
  }
  return AfterLogonAttempt();
}

bool TDBLogon::LogonByCmdLine(const TNameValueList& params) {
  try {
    option_->ReadCmdLineParams(params);
    option_->ApplyToConnection(*connection_);
    connection_->Connect();
  } catch (const std::exception& e) {
    throw Exception("Can not via cmd login database " + connection_->Database() + ". " + e.what());
  }
  return AfterLogonAttempt();
}

bool TDBLogon::LogonByForm() {
  if (!form_) throw Exception("This program has no logon window.");
  form_->SetConnection(connection_.get());
  form_->SetFormUseMode(TDBLogonForm::TFormUseMode::fumSingleLogon);
  form_->ShowModal();
  return AfterLogonAttempt();
}

void TDBLogon::Logoff() {
  connection_->Disconnect();
}

bool TDBLogon::IsConnected() const {
  return connection_->Connected();
}

bool TDBLogon::EnsureConnected() {
  std::unique_ptr<TDBHelper> helper =
      TConnectionDBObjectFactory::CreateDBHelper(connection_->ProviderName());
  std::string testSql = helper->GetConnectionTestSql();
  bool connected = connection_->Connected();
  if (connected && !testSql.empty()) {
    try {
      TDataQuery query(connection_.get());
      query.SetSQL(testSql);
      query.Open();
    } catch (const std::exception&) {
      connected = false;
    }
  }
  if (connected) return true;
  try {
    connection_->Connect();
  } catch (const std::exception& e) {
    std::string message =
        "Can not connect to database " + connection_->Database() + ". " + e.what();
    if (TApp::IsGUIMode() && AppHooks().showExceptionReport)
      AppHooks().showExceptionReport(message);
    else
      TLog::GetLogger().Error(message);
  }
  return connection_->Connected();
}

std::string TDBLogon::GetConnectionName() const {
  return option_->GetConnectionName(*connection_);
}

// ---- TConnectionDBObjectFactory

std::unique_ptr<TDataConnection> TConnectionDBObjectFactory::CreateConnection(
    const std::string& dbType) {
  auto connection = std::make_unique<TDataConnection>();
  connection->SetLoginPrompt(false);
  connection->SetProviderName(GetProviderName(NormalizeDbTypeName(dbType)));
  return connection;
}

std::unique_ptr<TDBDictionary> TConnectionDBObjectFactory::CreateDBDictionary(
    TDataConnection* connection) {
  auto dictionary =
      CreateDBObjectAs<TDBDictionary>(connection->ProviderName(), "DBDictionary", "TDBDictionary");
  dictionary->SetConnection(connection);
  return dictionary;
}

std::unique_ptr<TConnectionSqlExecutor> TConnectionDBObjectFactory::CreateSqlExecutor(
    TDataConnection* connection) {
  auto executor = std::make_unique<TConnectionSqlExecutor>();
  executor->SetConnection(connection);
  return executor;
}

std::unique_ptr<TDBHelper> TConnectionDBObjectFactory::CreateDBHelper(const std::string& dbType) {
  return CreateDBObjectAs<TDBHelper>(dbType, "DBHelper", "TDBHelper");
}

std::unique_ptr<TDBLogonForm> TConnectionDBObjectFactory::CreateLogonForm(
    const std::string& dbType) {
  if (!TClassRegistry::IsRegistered(QualifiedClassName(dbType, "LogonForm"))) return nullptr;
  return CreateDBObjectAs<TDBLogonForm>(dbType, "LogonForm", "TDBLogonForm");
}

std::unique_ptr<TDBLogonOption> TConnectionDBObjectFactory::CreateDBLogonOption(
    const std::string& dbType) {
  return CreateDBObjectAs<TDBLogonOption>(dbType, "DBLogonOption", "TDBLogonOption");
}

std::unique_ptr<TTableCreator> TConnectionDBObjectFactory::CreateTableCreator(
    const std::string& dbType) {
  return CreateDBObjectAs<TTableCreator>(dbType, "TableCreator", "TTableCreator");
}

std::unique_ptr<TDBLogon> TConnectionDBObjectFactory::CreateDBLogon(const std::string& dbType) {
  return std::make_unique<TDBLogon>(dbType);
}

TConnectionDBObjectFactory::TConnectionDBObjectFactory(std::string dbType)
    : dbType_(std::move(dbType)) {
  logon_ = CreateDBLogon(dbType_);
  dictionary_ = CreateDBDictionary(&logon_->GetConnection());
  executor_ = CreateSqlExecutor(&logon_->GetConnection());
}

TConnectionDBObjectFactory::~TConnectionDBObjectFactory() {
  if (gTargetFactory == this) gTargetFactory = nullptr;
  executor_.reset();
  dictionary_.reset();
  logon_.reset();
}

TLogonOption* TConnectionDBObjectFactory::LogonOption() {
  return &logon_->GetLogonOption();
}

bool TConnectionDBObjectFactory::Connected() const {
  return logon_->IsConnected();
}

std::string TConnectionDBObjectFactory::ServerVersion() const {
  return NormalizeDbTypeName(dbType_) == "DBF" ? "Direct access" : std::string();
}

// ---- TConnectionDBConvertObjectFactory

std::string TConnectionDBConvertObjectFactory::GetDBType() const {
  return connection_ ? NormalizeDbTypeName(connection_->ProviderName()) : std::string();
}

std::unique_ptr<TConnectionDBWriter> TConnectionDBConvertObjectFactory::CreateWriter() const {
  if (!connection_) throw Exception("No database connection");
  auto writer = CreateDBObjectAs<TConnectionDBWriter>(GetDBType(), "Writer", "TConnectionDBWriter");
  writer->SetConnection(connection_);
  return writer;
}

std::unique_ptr<TDateFormatParser> TConnectionDBConvertObjectFactory::CreateDateFormatParser(
    const std::string& dbType) {
  if (NormalizeDbTypeName(dbType) == "DBF") return std::make_unique<TDBFDateFormatParser>();
  return nullptr;
}

// ---- the process's destination

TConnectionDBObjectFactory* TargetDBObjectFactory() {
  if (gTargetFactory) return gTargetFactory;
  if (!IsAppRunning()) return nullptr;
  return dynamic_cast<TConnectionDBObjectFactory*>(DBConvertApp().DestDBObjectFactory());
}

TConnectionDBConvertObjectFactory* TargetDBConvertObjectFactory() {
  if (gTargetConvertFactory) return gTargetConvertFactory;
  if (!IsAppRunning()) return nullptr;
  return dynamic_cast<TConnectionDBConvertObjectFactory*>(
      DBConvertApp().DestDBConvertObjectFactory());
}

TDataConnection* TargetConnection() {
  TConnectionDBObjectFactory* factory = TargetDBObjectFactory();
  return factory ? &factory->GetConnection() : nullptr;
}

void SetTargetDatabase(TConnectionDBObjectFactory* factory,
                       TConnectionDBConvertObjectFactory* convertFactory) {
  gTargetFactory = factory;
  gTargetConvertFactory = convertFactory;
}

}  // namespace tabulith
