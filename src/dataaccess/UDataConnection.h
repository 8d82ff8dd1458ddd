#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UDataProvider.h"

// A database connection of the connection layer: the provider by name, the
// database, logon data and the provider's specific options by name. The
// engine connection is created from the registered provider at the first
// option set or at Connect; until then options are only kept.
//
// Queries bound to a connection are told when it disconnects (or changes
// an option that may disconnect the engine) and drop their prepared
// statements, which they prepare again on next use. A connection must
// outlive the queries bound to it, or they are told it is gone.
namespace tabulith {

class TDataConnection;

// Something that holds engine objects of a connection (a query).
class TDataConnectionClient {
 public:
  virtual ~TDataConnectionClient() = default;
  // The engine is about to drop its statements: release every command.
  virtual void ReleaseEngineObjects() = 0;
  // The connection is being destroyed.
  virtual void ConnectionDestroyed() = 0;
};

class TDataConnection {
 public:
  TDataConnection() = default;
  ~TDataConnection();
  TDataConnection(const TDataConnection&) = delete;
  TDataConnection& operator=(const TDataConnection&) = delete;

  const std::string& ProviderName() const { return providerName_; }
  // Disconnects and drops the engine connection when the name changes.
  void SetProviderName(const std::string& name);
  const std::string& Database() const { return database_; }
  // Disconnects first when the connection is open on another database.
  void SetDatabase(const std::string& database);
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& userName);
  // Kept in memory only; never written to a log.
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& password);
  // Kept for display; a folder database has no server.
  const std::string& Server() const { return server_; }
  void SetServer(const std::string& server) { server_ = server; }
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }

  // With LoginPrompt on, Connect first calls the login handler (when one is
  // set), which may fill user name and password; a handler answering false
  // cancels the connect with EAbort.
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }
  void SetLoginHandler(std::function<bool(TDataConnection&)> handler);

  // Sets a provider option by name (names compared ignoring case). When the
  // provider is registered the option is applied to the engine at once: an
  // unknown name fails with "Unknown option \"%s\" of provider \"%s\"", a
  // bad value with the engine's message, and the option is then not kept.
  // Otherwise the option is kept and checked at Connect.
  void SetSpecificOption(const std::string& name, const std::string& value);
  // The text set for the option; empty when it was never set.
  std::string SpecificOption(const std::string& name) const;
  bool HasSpecificOption(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& SpecificOptions() const {
    return options_;
  }

  // Creates the engine connection when needed, applies database, logon and
  // options, and connects. Fails with "Data provider \"%s\" is not
  // registered" (an empty name included) or with the engine's message.
  void Connect();
  void Disconnect();
  bool Connected() const;

  // Fail with "Connection is not active" when not connected.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // The connected engine; fails with "Connection is not active".
  TProviderConnection& Engine();
  void AddClient(TDataConnectionClient* client);
  void RemoveClient(TDataConnectionClient* client);

 private:
  void CreateEngine();
  void ApplyOption(const std::string& name, const std::string& value);
  void ReleaseClients();

  std::string providerName_;
  std::string database_;
  std::string userName_;
  std::string password_;
  std::string server_;
  int port_ = 0;
  bool loginPrompt_ = true;
  std::function<bool(TDataConnection&)> loginHandler_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::unique_ptr<TProviderConnection> engine_;
  std::vector<TDataConnectionClient*> clients_;
};

}  // namespace tabulith
