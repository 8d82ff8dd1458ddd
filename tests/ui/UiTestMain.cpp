// The window tests' main: the offscreen platform unless a display is asked
// for, one QApplication for every test, and the window classes registered
// before any destination factory is made.
#include <gtest/gtest.h>
#include <QApplication>

#include "UGuiApp.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName("Tabulith");
  tabulith::RegisterWindowLayer();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
