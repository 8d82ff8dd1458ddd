#include "UGuiApp.h"

#include <QApplication>
#include <clocale>
#include <cstdio>

#include "UApp.h"
#include "UBatchOptions.h"
#include "UConvertSessionObjectFactory.h"
#include "UCreateTableDlg.h"
#include "UDBObjectFactory.h"
#include "UMainDialogs.h"
#include "UMainForm.h"
#include "USessionDlgs.h"

namespace tabulith {

void RegisterWindowLayer() {
  RegisterWindowClasses();
  InstallCreateTableDialog();
}

int RunMainWindow(TApp& app) {
  (void)app;
  // Without a display the toolkit would abort; say what to do instead.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(kNoDisplayMessage, stderr);
    return 2;
  }
  static int argc = 1;
  static char name[] = "tabulith";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  // The toolkit takes the process locale from the environment; numbers and
  // dates in the files we read do not follow the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationDisplayName("Tabulith");
  InstallBatchFileDialog();
  TWindowContext context;
  context.sessions = &GlobalSessionObjectFactory();
  context.destination = TargetDBObjectFactory();
  context.batchCreator =
      dynamic_cast<TSessionBatchFileCreator*>(ConvertApp().LogonBatchFileCreator());
  TMainForm form(context);
  form.show();
  return application.exec();
}

}  // namespace tabulith
