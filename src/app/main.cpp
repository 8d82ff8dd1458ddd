// The tabulith executable: without parameters it opens the window, with any
// parameter it runs the unattended command line.
#include <memory>

#include "UApp.h"
#include "UDestinationClasses.h"
#include "UJsonSessionClasses.h"
#include "UQuintarraSessionObjectFactory.h"

int main(int argc, char** argv) {
  // The layers above the frame plug in here: the JSON source's and the table
  // destination's option classes, the session object factory that creates
  // them by name, and the destination database.
  tabulith::RegisterJsonSessionClasses();
  tabulith::RegisterDestinationClasses();
  tabulith::TAppHooks hooks = tabulith::AppHooks();
  tabulith::InstallDestinationHooks(hooks);
  hooks.createSessionObjectFactory = [] {
    return std::make_unique<tabulith::TQuintarraSessionObjectFactory>();
  };
  tabulith::SetAppHooks(std::move(hooks));
  return tabulith::RunApplication(argc, argv);
}
