#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The process-wide objects the application frame owns, seen from the frame:
// each is built by a later layer (session objects, the destination database,
// session files and batch files) and plugged in through TAppHooks, so the
// frame never depends on the layers above it.
namespace tabulith {

class TApp;
class TLogonOption;  // the logon settings of a database (destination layer)

// Creates the sessions, items and options of each convert type.
class TSessionObjectFactory {
 public:
  virtual ~TSessionObjectFactory() = default;
};

// Creates the per-database objects of one database type and owns its
// connection.
class TDBObjectFactory {
 public:
  virtual ~TDBObjectFactory() = default;
  virtual TLogonOption* LogonOption() = 0;
  virtual bool Connected() const = 0;
  virtual std::string DatabaseType() const = 0;
  virtual std::string ServerVersion() const = 0;
};

// Creates the conversion objects (readers, writers) of one database.
class TDBConvertObjectFactory {
 public:
  virtual ~TDBConvertObjectFactory() = default;
};

// Writes the batch files that run a session with its logon.
class TLogonBatchFileCreator {
 public:
  virtual ~TLogonBatchFileCreator() = default;
  virtual void SetSourceLogonOption(TLogonOption* option) = 0;
  virtual void SetDestLogonOption(TLogonOption* option) = 0;
};

// Loads, saves and remembers session files.
class TSessionManager {
 public:
  virtual ~TSessionManager() = default;
};

// How the layers above the frame plug in. An empty hook means the layer is not
// part of this build: its object is not created, and running the command line
// or the window says so.
struct TAppHooks {
  std::function<std::unique_ptr<TSessionObjectFactory>()> createSessionObjectFactory;
  std::function<std::unique_ptr<TDBObjectFactory>(const std::string& dbType)> createDBObjectFactory;
  std::function<std::unique_ptr<TDBConvertObjectFactory>(TDBObjectFactory* database)>
      createDBConvertObjectFactory;
  std::function<std::unique_ptr<TLogonBatchFileCreator>()> createLogonBatchFileCreator;
  std::function<std::unique_ptr<TSessionManager>(TLogonBatchFileCreator* batchFileCreator)>
      createSessionManager;
  // Runs the unattended conversion; true when everything converted.
  std::function<bool(const std::vector<std::string>& params)> runCommandLine;
  // Opens the main window and returns when it closes, with the exit code.
  std::function<int(TApp& app)> runGUI;
  // Shows the exception report with a message (the window installs it).
  std::function<void(const std::string& message)> showExceptionReport;
};

void SetAppHooks(TAppHooks hooks);
const TAppHooks& AppHooks();

}  // namespace tabulith
