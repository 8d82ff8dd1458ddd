#pragma once

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DestTestSupport.h"
#include "UMainForm.h"
#include "UQuintarraSessionObjectFactory.h"

// Driving the windows as a user does: controls found by object name, modal
// windows answered while they are open.
namespace tabulith::test {

// The control of class T named `name` inside `parent` (fails the test when
// missing).
template <class T>
T* Control(QWidget* parent, const char* name) {
  T* control = parent->findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Runs `action`; every message box it opens is recorded and closed with
// `answer` (the box's default button when NoButton). Returns the texts.
std::vector<std::string> Messages(const std::function<void()>& action,
                                  QMessageBox::StandardButton answer = QMessageBox::NoButton);
// Runs `action`; the first modal window of class `className` that opens gets
// `handler` (which must close it). True when one opened.
bool WithModal(const char* className, const std::function<void()>& action,
               const std::function<void(QWidget*)>& handler);

// Runs `action`; every result window of a table creation that opens is
// recorded (its message line) and closed.
std::vector<std::string> SqlMessages(const std::function<void()>& action);
// Presses the destination page's "New Table"; the create-table window gets
// `edit` (may be empty) and then OK. Returns the result windows' messages;
// empty when no create-table window opened.
std::vector<std::string> CreateTableOnPage(QWidget* page,
                                           const std::function<void(QWidget*)>& edit = {});

// A DBF folder "db" as destination, the program's session factory and the
// window context on them; the batch file dialog installed.
class TUiTest : public TDestTest {
 protected:
  TUiTest();
  ~TUiTest() override;
  TWindowContext Context();
  // Creates a table through the destination's SQL executor.
  void CreateTable(const std::string& sql) { Execute(sql); }

  TQuintarraSessionObjectFactory sessions_;
};

}  // namespace tabulith::test
