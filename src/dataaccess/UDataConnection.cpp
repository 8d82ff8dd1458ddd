#include "UDataConnection.h"

#include <algorithm>

#include <fmt/printf.h>

#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith {

TDataConnection::~TDataConnection() {
  // Queries first let go of their statements, then forget this connection.
  ReleaseClients();
  for (TDataConnectionClient* client : std::vector<TDataConnectionClient*>(clients_)) {
    client->ConnectionDestroyed();
  }
  clients_.clear();
  try {
    Disconnect();
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

void TDataConnection::SetProviderName(const std::string& name) {
  if (name == providerName_) return;
  if (engine_) {
    Disconnect();
    engine_.reset();
  }
  providerName_ = name;
}

void TDataConnection::SetDatabase(const std::string& database) {
  // A connection open on another folder would go on serving the old one.
  if (database != database_ && Connected()) Disconnect();
  database_ = database;
  if (engine_) engine_->SetDatabase(database);
}

void TDataConnection::SetUserName(const std::string& userName) {
  userName_ = userName;
  if (engine_) engine_->SetUserName(userName);
}

void TDataConnection::SetPassword(const std::string& password) {
  password_ = password;
  if (engine_) engine_->SetPassword(password);
}

void TDataConnection::SetLoginHandler(std::function<bool(TDataConnection&)> handler) {
  loginHandler_ = std::move(handler);
}

void TDataConnection::ApplyOption(const std::string& name, const std::string& value) {
  // An option may reconnect the engine, which ends every prepared statement.
  if (engine_->Connected()) ReleaseClients();
  if (!engine_->SetOption(name, value)) {
    throw Exception(fmt::sprintf("Unknown option \"%s\" of provider \"%s\"", name, providerName_));
  }
}

void TDataConnection::SetSpecificOption(const std::string& name, const std::string& value) {
  if (!engine_ && FindDataProvider(providerName_)) CreateEngine();
  if (engine_) ApplyOption(name, value);
  auto found = std::find_if(options_.begin(), options_.end(),
                            [&](const auto& option) { return SameText(option.first, name); });
  if (found != options_.end()) {
    found->second = value;
  } else {
    options_.emplace_back(name, value);
  }
}

std::string TDataConnection::SpecificOption(const std::string& name) const {
  for (const auto& [key, value] : options_) {
    if (SameText(key, name)) return value;
  }
  return std::string();
}

bool TDataConnection::HasSpecificOption(const std::string& name) const {
  return std::any_of(options_.begin(), options_.end(),
                     [&](const auto& option) { return SameText(option.first, name); });
}

void TDataConnection::CreateEngine() {
  TDataProvider* provider = FindDataProvider(providerName_);
  if (!provider) {
    throw Exception(fmt::sprintf("Data provider \"%s\" is not registered", providerName_));
  }
  std::unique_ptr<TProviderConnection> engine = provider->CreateConnection();
  engine->SetDatabase(database_);
  engine->SetUserName(userName_);
  engine->SetPassword(password_);
  for (const auto& [name, value] : options_) {
    if (!engine->SetOption(name, value)) {
      throw Exception(
          fmt::sprintf("Unknown option \"%s\" of provider \"%s\"", name, providerName_));
    }
  }
  engine_ = std::move(engine);
}

void TDataConnection::Connect() {
  if (Connected()) return;
  if (!engine_) CreateEngine();
  if (loginPrompt_ && loginHandler_ && !loginHandler_(*this)) throw EAbort();
  engine_->SetDatabase(database_);
  engine_->SetUserName(userName_);
  engine_->SetPassword(password_);
  TLog::GetLogger().Debug(fmt::sprintf("Connecting to %s through provider %s as \"%s\"", database_,
                                       providerName_, userName_));
  engine_->Connect();
}

void TDataConnection::Disconnect() {
  if (!engine_ || !engine_->Connected()) return;
  ReleaseClients();
  engine_->Disconnect();
}

bool TDataConnection::Connected() const {
  return engine_ && engine_->Connected();
}

TProviderConnection& TDataConnection::Engine() {
  if (!Connected()) throw Exception("Connection is not active");
  return *engine_;
}

void TDataConnection::StartTransaction() {
  Engine().StartTransaction();
}

void TDataConnection::Commit() {
  Engine().Commit();
}

void TDataConnection::Rollback() {
  Engine().Rollback();
}

bool TDataConnection::InTransaction() const {
  return Connected() && engine_->InTransaction();
}

void TDataConnection::AddClient(TDataConnectionClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(client);
  }
}

void TDataConnection::RemoveClient(TDataConnectionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void TDataConnection::ReleaseClients() {
  for (TDataConnectionClient* client : clients_) client->ReleaseEngineObjects();
}

}  // namespace tabulith
