#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "UDBObjectFactory.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The logon window of a DBF folder: the folder, its table format, a user name
// and password the folder remembers but does not check, and the list of
// recent logons kept in the registry. Connect tests the settings on the
// connection it is given; in the single-logon mode a successful connect also
// closes the window.
namespace tabulith {

using TFormUseMode = TDBLogonForm::TFormUseMode;

class TDBFLogonForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDBFLogonForm(QWidget* parent = nullptr);

  // Neither is owned. Setting the option first lets SetConnection show the
  // remembered logons.
  void SetLogonOption(TDBLogonOption* option) { option_ = option; }
  // Fills the recent logons and shows the last used one.
  void SetConnection(TDataConnection* connection);
  // Captions and visible controls of the mode.
  void SetFormUseMode(TFormUseMode mode);
  TFormUseMode FormUseMode() const { return mode_; }

  // Virtual operations, in this order.
  // The option's settings into the controls.
  virtual void ShowOption();
  // The controls into the option.
  virtual void ReadOption();
  // Shows "Please input DBF path." or "Path <path> not exists." and focuses
  // the path; false then.
  virtual bool ValidateInput();
  // Connects the connection with the controls' settings. A failure shows
  // "Cannot Connect." and raises the connection's error again.
  virtual void DoConnectConnection();

 private:
  void LoadRecent(const std::string& name);
  void SetStatus(const QString& text, const char* color);

  TDBLogonOption* option_ = nullptr;
  TDataConnection* connection_ = nullptr;
  TFormUseMode mode_ = TFormUseMode::fumSingleLogon;
  QComboBox* cbbRecentDatabases_;
  QLineEdit* edtDbfPath_;
  QComboBox* cbbDBFFormat_;
  QLineEdit* edtUsername_;
  QLineEdit* edtPassword_;
  QCheckBox* chkSavePassword_;
  QCheckBox* chkUseUnicode_;
  QPushButton* btnConnect_;
  QPushButton* btnHelp_;
  QLabel* lblConnect_;
};

// Registers the window as the DBF kind's logon form
// ("UDBFLogonForm.TDBFLogonForm"). The registered object makes the window on
// its first logon (a window needs the running toolkit) and reuses it.
void RegisterDBFLogonForm();

}  // namespace tabulith
