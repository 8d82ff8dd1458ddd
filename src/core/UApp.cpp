/*
 * Implements the application frame as one process-wide singleton. RunApplication loads the
 * settings and stores the arguments through TTabulith::SetCommandLine. The first
 * TTabulith::Instance call then builds the object and runs Initialize, and RunApplication runs it
 * and frees it. The stored command line must be set before that first Instance call, because
 * Instance reads it only then. Run takes the unattended path when there is any parameter;
 * otherwise it attaches an error log and calls RunGUI. The layers above plug in through the global
 * gHooks, and an empty hook leaves its object null or makes that mode fail with a message.
 */
#include "UApp.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "UConfigSettings.h"
#include "UException.h"
#include "ULocaleInfo.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "UValueUtil.h"

namespace tabulith {

namespace {

constexpr const char* kExceptionLogName = "exception.log";
constexpr int kDataAppProgressStepCap = 1000;
constexpr const char* kDestDBShortCode = "Dbf";
constexpr const char* kNoWindowMessage =
    "This build of Tabulith has no window; run it with command-line parameters.";
constexpr const char* kNoCommandLineMessage =
    "This build of Tabulith has no command-line conversion.";

TApp* gInstance = nullptr;
TAppHooks gHooks;
int gProgressStepCap = 0;
bool gUseFloatFieldFormat = false;
std::string gExecutablePath = "tabulith";
std::vector<std::string> gParams;

// "PRETTY_NAME" of /etc/os-release, else the kernel's own description.
std::string OperatingSystemDescription() {
  std::string description;
  // A missing file simply yields no lines. Each matching line overwrites the last, and substr(12)
  // skips the 12 characters of "PRETTY_NAME=", so PRETTY_NAME="A B" gives A B.
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) description = DequoteString(line.substr(12), '"');
  }
  utsname uts{};
  if (uname(&uts) == 0) {
    std::string kernel = std::string(uts.sysname) + " " + uts.release + " " + uts.machine;
    // The kernel text is appended in parentheses, giving "<pretty> (<sysname> <release>
    // <machine>)", or it stands alone when no pretty name was found.
    description = description.empty() ? kernel : description + " (" + kernel + ")";
  }
  // "Linux" is returned only when the file gave nothing and uname failed.
  return description.empty() ? "Linux" : description;
}

void ShowExceptionReport(const std::string& message) {
  // Without an installed report hook, the message goes to standard error.
  if (gHooks.showExceptionReport)
    gHooks.showExceptionReport(message);
  else
    std::cerr << message << std::endl;
}

}  // namespace

void SetAppHooks(TAppHooks hooks) { gHooks = std::move(hooks); }
const TAppHooks& AppHooks() { return gHooks; }

int ProgressStepCap() { return gProgressStepCap; }
void SetProgressStepCap(int cap) { gProgressStepCap = cap; }
bool UseFloatFieldFormatFlag() { return gUseFloatFieldFormat; }

// ---- TApp

TApp::TApp(std::string executablePath, std::vector<std::string> params)
    : appName_(AppNameOf(executablePath)), params_(std::move(params)) {}

// CloseGUILogs does nothing when no log was opened. The global pointer is cleared only when it
// points at this object, so a rejected second instance leaves the registered one reachable.
TApp::~TApp() {
  CloseGUILogs();
  if (gInstance == this) gInstance = nullptr;
}

std::string TApp::AppNameOf(const std::string& executablePath) {
  std::string name = ExtractFileName(executablePath);
  // The first ".exe" anywhere in the name is erased, so "tool.exe" gives "tool" and "x.exe.bak"
  // gives "x.bak".
  if (std::size_t ext = name.find(".exe"); ext != std::string::npos) name.erase(ext, 4);
  return name;
}

void TApp::RegisterSingleton() {
  // A second registration throws EAbort, which RunApplication turns into exit code 1 without
  // printing.
  if (gInstance) throw EAbort();
  gInstance = this;
}

TApp& TApp::Instance() {
  if (!gInstance) throw Exception("TApp not create.");
  return *gInstance;
}

bool TApp::IsGUIMode() { return gInstance && gInstance->isGUI_; }

// Deletion goes through the virtual destructor, so for TTabulith it runs Finalize, and TApp's
// destructor then resets gInstance to null.
void TApp::FreeInstance() { delete gInstance; }

bool TApp::HasCommandLine() const { return !params_.empty(); }

void TApp::InitSettings() {}

bool TApp::RunCommandLine() { return false; }

int TApp::Run() {
  TLog::GetLogger().Debug("Start " + appName_);
  // Settings come first so that both modes see them; for TDataApp this sets the progress cap to
  // 1000.
  InitSettings();
  if (HasCommandLine()) {
    // The unattended run: no window, no error log file. What escapes is logged
    // and ends the process with a failure code.
    try {
      // A false result, like any std::exception, gives exit code 1.
      return RunCommandLine() ? 0 : 1;
    } catch (const std::exception& e) {
      TLog::GetLogger().Debug(e.what());
      std::cerr << e.what() << std::endl;
      return 1;
    }
  }
  // The flag is set before RunGUI so that HandleException shows reports in the window while it
  // runs.
  isGUI_ = true;
  OpenGUILogs();
  int code;
  try {
    code = RunGUI();
  } catch (...) {
    CloseGUILogs();
    isGUI_ = false;
    throw;
  }
  CloseGUILogs();
  isGUI_ = false;
  return code;
}

void TApp::OpenGUILogs() {
  // The log file is named exception.log, in the app data folder of appName_, and receives
  // error-level entries only.
  guiLog_ = std::make_unique<TFileLogAppender>(JoinPath(AppDataFolder(appName_), kExceptionLogName));
  guiLog_->SetLevelError();
  TLog::GetLogger().AddAppender(guiLog_.get());
  TExceptionStat::Open();
}

void TApp::CloseGUILogs() {
  // This guard makes the method safe to call twice, from Run and again from the destructor.
  if (!guiLog_) return;
  TLog::GetLogger().RemoveAppender(guiLog_.get());
  guiLog_.reset();
  TExceptionStat::Close();
}

void TApp::HandleException(const std::exception& error) {
  TLog::GetLogger().Error(error.what());
  if (isGUI_) ShowExceptionReport(error.what());
  // Already reported: the conversion's own error check must not show it again.
  TExceptionStat::Clear();
}

void TApp::GetSystemInfo(std::string& text) const {
  // Text lines are separated by CR LF.
  const TLocaleInfo locale = LocaleInfo();
  text = OperatingSystemDescription();
  text += "\r\nSystem Language: " + locale.languageName;
  text += "\r\nSystem Decimal Separator: " + locale.decimalSeparator;
}

// ---- TDataApp

void TDataApp::InitSettings() { SetProgressStepCap(kDataAppProgressStepCap); }

// ---- TConvertApp

void TConvertApp::Initialize() {
  // Registering first makes a second Initialize throw EAbort before any factory is built, and it
  // makes the object reachable through gInstance during the hook calls.
  RegisterSingleton();
  try {
    sessionObjectFactory_ = CreateSessionObjectFactory();
    // The database objects must exist before the batch file creator, because its logon options
    // come from their factories and are null when a factory is missing.
    InitDBObjects();
    gUseFloatFieldFormat = UseFloatFieldFormat();
    if (gHooks.createLogonBatchFileCreator) {
      batchFileCreator_ = gHooks.createLogonBatchFileCreator();
      batchFileCreator_->SetSourceLogonOption(SourceLogonOption());
      batchFileCreator_->SetDestLogonOption(DestLogonOption());
    }
    // The batch file creator passed here is null when its hook is empty.
    if (gHooks.createSessionManager)
      sessionManager_ = gHooks.createSessionManager(batchFileCreator_.get());
  } catch (const std::exception& e) {
    // When Initialize throws, the unique_ptr in TTabulith::Instance deletes the half-built object,
    // and its destructor clears gInstance.
    ShowExceptionReport(e.what());
    throw EAbort();
  }
}

void TConvertApp::Finalize() {
  // The session object factory is freed first, then the database objects, then the session manager
  // before the batch file creator it was given.
  sessionObjectFactory_.reset();
  FreeDBObjects();
  sessionManager_.reset();
  batchFileCreator_.reset();
}

TConvertApp::~TConvertApp() {
  // The manager was created with the creator's pointer, so it is released first.
  sessionManager_.reset();
  batchFileCreator_.reset();
}

int TConvertApp::Run() { return TDataApp::Run(); }

bool TConvertApp::UseFloatFieldFormat() const { return false; }

// ---- TDBConvertApp

bool TDBConvertApp::RunCommandLine() {
  // Run catches this exception, prints it and returns exit code 1.
  if (!gHooks.runCommandLine) throw Exception(kNoCommandLineMessage);
  return gHooks.runCommandLine(Params());
}

// The stored type is mapped in place through DbTypeOfShortCode.
void TDBConvertApp::InitSourceDBType() { sourceDBType_ = DbTypeOfShortCode(sourceDBType_); }

void TDBConvertApp::InitDestDBType() { destDBType_ = DbTypeOfShortCode(kDestDBShortCode); }

bool TDBConvertApp::IsSameDB() const { return false; }

void TDBConvertApp::InitDBObjects() {
  InitSourceDBType();
  InitDestDBType();
  // The lambda gives a null factory for an empty type or a missing hook, and the later steps
  // accept that null.
  auto create = [](const std::string& dbType) -> std::unique_ptr<TDBObjectFactory> {
    if (dbType.empty() || !gHooks.createDBObjectFactory) return nullptr;
    return gHooks.createDBObjectFactory(dbType);
  };
  sourceDB_ = create(sourceDBType_);
  // When IsSameDB, destDB_ stays empty and DestDBObjectFactory returns the source factory instead.
  if (!IsSameDB()) destDB_ = create(destDBType_);
  if (gHooks.createDBConvertObjectFactory) {
    // The hook may receive a null database, as it does for TQuintarra's cleared source type.
    sourceConvert_ = gHooks.createDBConvertObjectFactory(sourceDB_.get());
    destConvert_ = gHooks.createDBConvertObjectFactory(DestDBObjectFactory());
  }
}

void TDBConvertApp::FreeDBObjects() {
  // The convert factories are released before the database factories they were built from.
  sourceConvert_.reset();
  destConvert_.reset();
  destDB_.reset();
  sourceDB_.reset();
}

TDBObjectFactory* TDBConvertApp::DestDBObjectFactory() const {
  return IsSameDB() ? sourceDB_.get() : destDB_.get();
}

TLogonOption* TDBConvertApp::SourceLogonOption() {
  return sourceDB_ ? sourceDB_->LogonOption() : nullptr;
}

TLogonOption* TDBConvertApp::DestLogonOption() {
  TDBObjectFactory* dest = DestDBObjectFactory();
  return dest ? dest->LogonOption() : nullptr;
}

namespace {

std::string DBInfo(const TDBObjectFactory* db) {
  if (!db || !db->Connected()) return std::string();
  return "DB Type: " + db->DatabaseType() + "\r\nVersion: " + db->ServerVersion();
}

}  // namespace

std::string TDBConvertApp::GetSourceDBInfo() const { return DBInfo(sourceDB_.get()); }
std::string TDBConvertApp::GetDestDBInfo() const { return DBInfo(DestDBObjectFactory()); }

void TDBConvertApp::GetSystemInfo(std::string& text) const {
  TApp::GetSystemInfo(text);
  // Only connected databases add a version line.
  if (sourceDB_ && sourceDB_->Connected()) text += "\r\nSource DB Version: " + sourceDB_->ServerVersion();
  if (const TDBObjectFactory* dest = DestDBObjectFactory(); dest && dest->Connected())
    text += "\r\nDest DB Version: " + dest->ServerVersion();
}

// ---- TQuintarra

int TQuintarra::RunGUI() {
  if (!gHooks.runGUI) {
    std::cerr << kNoWindowMessage << std::endl;
    // Exit code 2 marks a build with no window hook.
    return 2;
  }
  return gHooks.runGUI(*this);
}

// The cleared type makes InitDBObjects leave the source database factory null.
void TQuintarra::InitSourceDBType() { sourceDBType_.clear(); }

std::unique_ptr<TSessionObjectFactory> TQuintarra::CreateSessionObjectFactory() {
  return gHooks.createSessionObjectFactory ? gHooks.createSessionObjectFactory() : nullptr;
}

// ---- TTabulith

void TTabulith::SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> params;
  // argv[0] is the executable path and is not a parameter; when argc is 0 the path falls back to
  // "tabulith".
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  SetCommandLine(argc > 0 ? argv[0] : "tabulith", std::move(params));
}

void TTabulith::SetCommandLine(std::string executablePath, std::vector<std::string> params) {
  gExecutablePath = std::move(executablePath);
  gParams = std::move(params);
}

TTabulith::~TTabulith() { Finalize(); }

TTabulith& TTabulith::Instance() {
  if (!gInstance) {
    // The constructor is private, so the object is built with new rather than make_unique.
    auto app = std::unique_ptr<TTabulith>(new TTabulith(gExecutablePath, gParams));
    app->Initialize();
    app.release();  // owned through the singleton pointer until FreeInstance
  }
  return static_cast<TTabulith&>(*gInstance);
}

// ---- typed accessors

TConvertApp& ConvertApp() {
  // dynamic_cast yields null both when there is no instance and when the instance is of another
  // type.
  auto* app = dynamic_cast<TConvertApp*>(gInstance);
  if (!app) throw Exception("TConvertApp not create.");
  return *app;
}

TDBConvertApp& DBConvertApp() {
  auto* app = dynamic_cast<TDBConvertApp*>(gInstance);
  if (!app) throw Exception("TDBConvertApp not create.");
  return *app;
}

int RunApplication(int argc, const char* const* argv) {
  try {
    LoadConfigSettings();
    TTabulith::SetCommandLine(argc, argv);
    int code = TTabulith::Instance().Run();
    TApp::FreeInstance();
    return code;
  } catch (const EAbort&) {
    TApp::FreeInstance();
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    TApp::FreeInstance();
    return 1;
  }
}

}  // namespace tabulith
