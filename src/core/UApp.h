#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UAppObjects.h"

// The application frame: the single object that owns the process. It decides
// between the unattended command line (any parameter at all) and the window
// (no parameter), sets up the logs of that mode, and owns the process-wide
// factories. Each class of the chain adds one layer; TTabulith is the one the
// process creates.
//
// Exit codes: 0 when everything ran; 1 when the command line failed (logon,
// session, an item) or reported an error; what the window returns otherwise.
namespace tabulith {

class TFileLogAppender;

class TApp {
 public:
  virtual ~TApp();
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  virtual bool HasCommandLine() const;
  virtual void InitSettings();
  // The singleton; throws Exception "TApp not create." when there is none.
  static TApp& Instance();
  virtual int Run();
  virtual bool RunCommandLine();
  virtual int RunGUI() = 0;
  virtual void GetSystemInfo(std::string& text) const;

  // Logs an exception nothing else caught; in the window it is also reported.
  void HandleException(const std::exception& error);

  bool IsGUI() const { return isGUI_; }
  const std::string& AppName() const { return appName_; }
  const std::vector<std::string>& Params() const { return params_; }

  // The executable's file name with the first, case-sensitive ".exe" removed.
  static std::string AppNameOf(const std::string& executablePath);
  // True while a singleton exists and its window runs.
  static bool IsGUIMode();
  // Frees the singleton (nothing when there is none).
  static void FreeInstance();

 protected:
  TApp(std::string executablePath, std::vector<std::string> params);
  // Publishes the object as the singleton; throws EAbort when one exists.
  void RegisterSingleton();

 private:
  void OpenGUILogs();
  void CloseGUILogs();

  bool isGUI_ = false;
  std::string appName_;
  std::vector<std::string> params_;
  std::unique_ptr<TFileLogAppender> guiLog_;
};

class TDataApp : public TApp {
 public:
  void InitSettings() override;

 protected:
  using TApp::TApp;
};

class TConvertApp : public TDataApp {
 public:
  ~TConvertApp() override;
  int Run() override;

  virtual void InitDBObjects() = 0;
  virtual void FreeDBObjects() = 0;
  virtual std::unique_ptr<TSessionObjectFactory> CreateSessionObjectFactory() = 0;
  virtual bool UseFloatFieldFormat() const;
  virtual TLogonOption* SourceLogonOption() = 0;
  virtual TLogonOption* DestLogonOption() = 0;

  TSessionObjectFactory* SessionObjectFactory() const { return sessionObjectFactory_.get(); }
  TSessionManager* SessionManager() const { return sessionManager_.get(); }
  TLogonBatchFileCreator* LogonBatchFileCreator() const { return batchFileCreator_.get(); }
  const std::string& SourceDBType() const { return sourceDBType_; }
  const std::string& DestDBType() const { return destDBType_; }

 protected:
  using TDataApp::TDataApp;
  // The construction steps that need the whole chain: the singleton, the
  // factories, the batch file creator and the session manager. A failure is
  // reported and the construction aborts (EAbort).
  void Initialize();
  // Frees what Initialize made, in this order: the session object factory,
  // the database objects, the session manager, the batch file creator. The
  // deepest class calls it from its destructor, while the whole chain exists.
  void Finalize();

  std::string sourceDBType_;
  std::string destDBType_;

 private:
  std::unique_ptr<TSessionObjectFactory> sessionObjectFactory_;
  std::unique_ptr<TSessionManager> sessionManager_;
  std::unique_ptr<TLogonBatchFileCreator> batchFileCreator_;
};

class TDBConvertApp : public TConvertApp {
 public:
  bool RunCommandLine() override;
  void GetSystemInfo(std::string& text) const override;
  void InitDBObjects() override;
  void FreeDBObjects() override;
  TLogonOption* SourceLogonOption() override;
  TLogonOption* DestLogonOption() override;
  virtual void InitSourceDBType();
  virtual void InitDestDBType();
  virtual bool IsSameDB() const;

  // "DB Type: <type>\r\nVersion: <version>" of a connected database, else "".
  std::string GetSourceDBInfo() const;
  std::string GetDestDBInfo() const;

  TDBObjectFactory* SourceDBObjectFactory() const { return sourceDB_.get(); }
  TDBObjectFactory* DestDBObjectFactory() const;
  TDBConvertObjectFactory* SourceDBConvertObjectFactory() const { return sourceConvert_.get(); }
  TDBConvertObjectFactory* DestDBConvertObjectFactory() const { return destConvert_.get(); }

 protected:
  using TConvertApp::TConvertApp;

 private:
  std::unique_ptr<TDBObjectFactory> sourceDB_;
  std::unique_ptr<TDBObjectFactory> destDB_;  // empty when IsSameDB
  std::unique_ptr<TDBConvertObjectFactory> sourceConvert_;
  std::unique_ptr<TDBConvertObjectFactory> destConvert_;
};

// JSON source, database destination.
class TQuintarra : public TDBConvertApp {
 public:
  int RunGUI() override;
  void InitSourceDBType() override;
  std::unique_ptr<TSessionObjectFactory> CreateSessionObjectFactory() override;

 protected:
  using TDBConvertApp::TDBConvertApp;
};

class TTabulith : public TQuintarra {
 public:
  // The application object; the first call builds it from the command line
  // given to SetCommandLine.
  static TTabulith& Instance();
  // Remembers the process's arguments for the first Instance call.
  static void SetCommandLine(int argc, const char* const* argv);
  static void SetCommandLine(std::string executablePath, std::vector<std::string> params);
  ~TTabulith() override;

 private:
  using TQuintarra::TQuintarra;
};

// Typed access to the singleton; each throws when there is none
// ("TConvertApp not create.", "TDBConvertApp not create.").
TConvertApp& ConvertApp();
TDBConvertApp& DBConvertApp();

// Values the frame publishes for the rest of the program.
// The cap on progress steps (1000 once the frame's settings are in place).
int ProgressStepCap();
void SetProgressStepCap(int cap);
bool UseFloatFieldFormatFlag();

// Builds the application, runs it and frees it; returns the exit code. Every
// error that escapes is printed and gives exit code 1.
int RunApplication(int argc, const char* const* argv);

}  // namespace tabulith
