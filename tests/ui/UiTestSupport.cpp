#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "UJsonSessionClasses.h"
#include "USessionDlgs.h"

namespace tabulith::test {

std::vector<std::string> Messages(const std::function<void()>& action,
                                  QMessageBox::StandardButton answer) {
  std::vector<std::string> texts;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    texts.push_back(box->text().toStdString());
    if (qEnvironmentVariableIsSet("TABULITH_TEST_SHOW_MESSAGES"))
      fprintf(stderr, "MESSAGE: %s\n", texts.back().c_str());
    QAbstractButton* button = answer == QMessageBox::NoButton
                                  ? static_cast<QAbstractButton*>(box->defaultButton())
                                  : box->button(answer);
    if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button) button->click();
  });
  timer.start();
  action();
  return texts;
}

bool WithModal(const char* className, const std::function<void()>& action,
               const std::function<void(QWidget*)>& handler) {
  bool opened = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (opened || !modal || !modal->isVisible() || !modal->inherits(className)) return;
    opened = true;
    handler(modal);
  });
  timer.start();
  action();
  return opened;
}

TUiTest::TUiTest() {
  RegisterJsonSessionClasses();
  InstallBatchFileDialog();
}

TUiTest::~TUiTest() = default;

TWindowContext TUiTest::Context() {
  TWindowContext context;
  context.sessions = &sessions_;
  context.destination = &Factory();
  return context;
}

}  // namespace tabulith::test
