#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "UDBObjectFactory.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

// The small modal dialogs of the main window.
namespace tabulith {

class TDBLogonOption;
class TDataConnection;

// "Select Convert Type": where the source of a new 1-to-1 session comes from
// ("File" or "Url"). Only the "From" group is used by this program.
class TSelectSourceFileTypeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectSourceFileTypeDlg(QWidget* parent = nullptr);
  // "File" or "Url".
  std::string FromType() const;

 private:
  QRadioButton* rbFile_;
  QRadioButton* rbUrl_;
};

// "Start a task - Tabulith": the wizards and the saved sessions, with the
// recent session files of each kind.
class TStartTaskDlg : public QDialog {
  Q_OBJECT
 public:
  struct TActions {
    std::function<void()> wizard1To1, wizardNTo1, session1To1, sessionNTo1;
    // Opens a recent file of the 1-to-1 or the N-to-1 list.
    std::function<void(const std::string&)> recent1To1, recentNTo1;
  };
  // The recent lists are read now, from the registry lists of both kinds.
  TStartTaskDlg(TActions actions, QWidget* parent = nullptr);

  // The launch flag: "NotShowLaunch" under "Software\Korvane\Tabulith".
  static bool NotShowLaunch();
  static void WriteNotShowLaunch(bool value);

 private:
  void RunAndClose(const std::function<void()>& action);
  QWidget* SessionRow(const char* linkName, const char* caption, const char* arrowName,
                      const std::vector<std::string>& recent, std::function<void()> action,
                      std::function<void(const std::string&)> open);

  TActions actions_;
};

// "Rename Tab Name".
class TRenameTabDlg : public QDialog {
  Q_OBJECT
 public:
  TRenameTabDlg(const std::string& current, QWidget* parent = nullptr);
  std::string NewName() const;

 private:
  QLineEdit* edtNewName_;
};

// "Database Information": one block per connected database; "Copy" puts the
// text on the clipboard.
class TDBInfoDlg : public QDialog {
  Q_OBJECT
 public:
  TDBInfoDlg(const std::string& text, QWidget* parent = nullptr);
  // "[Target DB]\r\nDB Type: <type>\r\nVersion: <version>\r\n\r\n" for a
  // connected destination; empty otherwise.
  static std::string InfoText(TDBObjectFactory* destination);
};

// "Options": the default field type of new tables.
class TOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  // The types of the destination kind, the current default preselected.
  TOptionsDlg(const std::vector<std::string>& types, const std::string& current,
              QWidget* parent = nullptr);
  std::string FieldType() const;

 private:
  QComboBox* cbbFieldType_;
};

// "Log": the debug memory log.
class TLogDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TLogDlg(QWidget* parent = nullptr);
};

// The About box's text: "Tabulith (<architecture the program was built
// for>)", then "Version <major>.<minor> (Release <patch> Build <tweak>)" from
// a dotted version (missing parts read 0).
std::string AboutText(const std::string& version);

// Registers the window classes created by name.
void RegisterWindowClasses();

}  // namespace tabulith
