// The tabulith executable: without parameters it opens the window, with any
// parameter it runs the unattended command line.
#include <memory>

#include "UApp.h"
#include "UBatchOptions.h"
#include "UCmdLineProcessor.h"
#include "UDBObjectFactory.h"
#include "UDestinationClasses.h"
#include "UGuiApp.h"
#include "UJsonSessionClasses.h"
#include "UQuintarraSessionObjectFactory.h"
#include "USessionManager.h"
#include "USqlForm.h"

int main(int argc, char** argv) {
  using namespace tabulith;
  // The layers above the frame plug in here: the JSON source's and the table
  // destination's option classes, the session object factory that creates
  // them by name, the destination database, batch files, session files,
  // the command line, the window and its SQL console.
  RegisterJsonSessionClasses();
  RegisterDestinationClasses();
  RegisterWindowLayer();
  InstallSqlConsole();
  TAppHooks hooks = AppHooks();
  InstallDestinationHooks(hooks);
  hooks.createSessionObjectFactory = [] {
    return std::make_unique<TQuintarraSessionObjectFactory>();
  };
  hooks.createLogonBatchFileCreator = [] { return std::make_unique<TSessionBatchFileCreator>(); };
  hooks.createSessionManager = [](TLogonBatchFileCreator*) {
    return std::make_unique<TConvertSessionManager>();
  };
  hooks.runCommandLine = [](const std::vector<std::string>& params) {
    return RunConvertCommandLine(params, GlobalSessionObjectFactory(), TargetDBObjectFactory());
  };
  hooks.runGUI = [](TApp& app) { return RunMainWindow(app); };
  SetAppHooks(std::move(hooks));
  return RunApplication(argc, argv);
}
