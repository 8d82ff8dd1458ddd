/*
 * Helpers that drive the windows from a test by running an action that may open a modal window,
 * while a QTimer ticking every 5 ms finds the active modal widget and answers it. The timer keeps
 * firing because the modal window's own event loop runs inside action(). Messages and SqlMessages
 * mark each window they handle with an "answered" property so it is not counted twice. WithModal
 * hands only the first window of a class to its handler. CreateTableOnPage nests SqlMessages
 * inside WithModal, and TUiTest builds the window context from the session and destination
 * factories.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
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
    // A box that stays visible for a tick after its button is clicked is skipped here, so its text
    // is recorded once.
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    texts.push_back(box->text().toStdString());
    if (qEnvironmentVariableIsSet("TABULITH_TEST_SHOW_MESSAGES"))
      fprintf(stderr, "MESSAGE: %s\n", texts.back().c_str());
    QAbstractButton* button = answer == QMessageBox::NoButton
                                  ? static_cast<QAbstractButton*>(box->defaultButton())
                                  : box->button(answer);
    // When the box has no button matching `answer`, or no default button, its first button is
    // pressed so the box still closes.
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
    // `opened` keeps the handler to one call, even if the same window is still visible on a later
    // tick.
    if (opened || !modal || !modal->isVisible() || !modal->inherits(className)) return;
    opened = true;
    handler(modal);
  });
  timer.start();
  action();
  return opened;
}

std::vector<std::string> SqlMessages(const std::function<void()>& action) {
  std::vector<std::string> texts;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* form = QApplication::activeModalWidget();
    if (!form || !form->isVisible() || !form->inherits("tabulith::TSqlMessageForm") ||
        form->property("answered").toBool())
      return;
    form->setProperty("answered", true);
    auto* label = form->findChild<QLabel*>("txtMessage");
    texts.push_back(label ? label->text().toStdString() : std::string());
    if (auto* close = form->findChild<QPushButton*>("btnClose")) close->click();
    // The flag is cleared after the close, so a later showing of the same window is recorded
    // again.
    form->setProperty("answered", false);
  });
  timer.start();
  action();
  return texts;
}

std::vector<std::string> CreateTableOnPage(QWidget* page,
                                           const std::function<void(QWidget*)>& edit) {
  std::vector<std::string> results;
  bool opened = WithModal(
      "tabulith::TCreateTableDlg",
      [&] { results = SqlMessages([&] { Control<QPushButton>(page, "btnNewTable")->click(); }); },
      [&](QWidget* dialog) {
        if (edit) edit(dialog);
        Control<QPushButton>(dialog, "btnOK")->click();
        // A refused creation keeps the window open.
        if (dialog->isVisible()) Control<QPushButton>(dialog, "btnCancel")->click();
      });
  EXPECT_TRUE(opened);
  return results;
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
