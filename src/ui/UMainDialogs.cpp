/*
 * Builds the small modal dialogs of the main window, plus helpers for the About text and
 * window-class registration. Each dialog creates its widgets in its constructor as Qt children, so
 * the dialog owns and deletes them. The caller runs exec() and then reads a getter such as
 * FromType, NewName or FieldType. The start-task dialog works differently: it runs a
 * caller-supplied callback and closes itself, and it reads and writes the launch flag in the
 * program's registry key.
 */
#include "UMainDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include <fmt/printf.h>

#include "UClassRegistry.h"
#include "UDBFDBLogonOption.h"
#include "UDBFLogonForm.h"
#include "UDataConnection.h"
#include "ULogger.h"
#include "UMruList.h"
#include "URegistry.h"
#include "UStringUtil.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

// NotShowLaunch and WriteNotShowLaunch both use this key and value name, so the flag is read from
// the same place it is written.
constexpr const char* kAppKey = "Software\\Korvane\\Tabulith";
constexpr const char* kNotShowLaunch = "NotShowLaunch";

// Creates a push button owned by parent and gives it an object name, so it can later be found by
// name with findChild.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// OK and Cancel, named btnOK and btnCancel.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(dialog);
  box->addButton(Button(box, "btnOK", "OK"), QDialogButtonBox::AcceptRole);
  box->addButton(Button(box, "btnCancel", "Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

}  // namespace

// ---- TSelectSourceFileTypeDlg

TSelectSourceFileTypeDlg::TSelectSourceFileTypeDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TSelectSourceFileTypeDlg");
  setWindowTitle("Select Convert Type");
  auto* group = new QGroupBox("From", this);
  group->setObjectName("grpFrom");
  // Both radio buttons share one group box, so Qt keeps them mutually exclusive; File starts
  // checked, so exactly one is checked when the dialog opens.
  rbFile_ = new QRadioButton("File", group);
  rbFile_->setObjectName("rbFile");
  rbUrl_ = new QRadioButton("Url", group);
  rbUrl_->setObjectName("rbUrl");
  rbFile_->setChecked(true);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(rbFile_);
  groupLayout->addWidget(rbUrl_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(OkCancel(this));
}

std::string TSelectSourceFileTypeDlg::FromType() const {
  // Any state other than Url being checked reads as File, so the result is always one of the two
  // strings.
  return rbUrl_->isChecked() ? "Url" : "File";
}

// ---- TStartTaskDlg

bool TStartTaskDlg::NotShowLaunch() {
  // Reads the flag leniently. A missing key or value gives false. After trimming, true or yes
  // (compared by SameText) gives true; otherwise the text must parse as an integer and be
  // non-zero. For example, -1 gives true, while 0 and an unparsable word such as on both give
  // false.
  TRegistry registry;
  if (!registry.OpenKey(kAppKey, false) || !registry.ValueExists(kNotShowLaunch)) return false;
  std::string text = Trim(registry.ReadString(kNotShowLaunch));
  if (SameText(text, "true") || SameText(text, "yes")) return true;
  std::optional<std::int64_t> number = TryStrToInt64(text);
  return number && *number != 0;
}

// Writes -1 or 0, which NotShowLaunch reads back as true and false. The key is opened with true
// here but with false when reading, and nothing is written when OpenKey fails.
void TStartTaskDlg::WriteNotShowLaunch(bool value) {
  TRegistry registry;
  if (registry.OpenKey(kAppKey, true)) registry.WriteString(kNotShowLaunch, value ? "-1" : "0");
}

TStartTaskDlg::TStartTaskDlg(TActions actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)) {
  setObjectName("TStartTaskDlg");
  setWindowTitle("Start a task - Tabulith");
  auto* layout = new QVBoxLayout(this);

  auto* wizards = new QGroupBox("Wizard Import", this);
  wizards->setObjectName("grpWizard");
  auto* wizardLayout = new QVBoxLayout(wizards);
  auto* link1 = Button(wizards, "lnkWizard1To1", "Wizard - 1 File To 1 Table");
  auto* linkN = Button(wizards, "lnkWizardNTo1", "Wizard - N Files To 1 Table ");
  for (QPushButton* link : {link1, linkN}) {
    link->setFlat(true);
    wizardLayout->addWidget(link);
  }
  connect(link1, &QPushButton::clicked, this, [this] { RunAndClose(actions_.wizard1To1); });
  connect(linkN, &QPushButton::clicked, this, [this] { RunAndClose(actions_.wizardNTo1); });
  layout->addWidget(wizards);

  auto* sessions = new QGroupBox("Open Saved Session", this);
  sessions->setObjectName("grpSession");
  auto* sessionLayout = new QVBoxLayout(sessions);
  // Each kind's MRU list is read once, here, so entries added while the dialog is open appear only
  // in a dialog created later.
  sessionLayout->addWidget(SessionRow("lnkSession1To1", "Session - 1 File To 1 Table",
                                      "btnRecent1To1", TMruList("1To1SessionList").Items(),
                                      actions_.session1To1, actions_.recent1To1));
  sessionLayout->addWidget(SessionRow("lnkSessionNTo1", "Session - N Files To 1 Table",
                                      "btnRecentNTo1", TMruList("NTo1SessionList").Items(),
                                      actions_.sessionNTo1, actions_.recentNTo1));
  layout->addWidget(sessions);

  auto* bottom = new QHBoxLayout();
  auto* notShow = new QCheckBox("Do not show on start", this);
  notShow->setObjectName("chkNotShow");
  notShow->setChecked(!NotShowLaunch());
  // The box and the flag disagree on purpose: the box as first shown says
  // what the flag would become.
  connect(notShow, &QCheckBox::clicked, this, [](bool checked) { WriteNotShowLaunch(checked); });
  auto* close = Button(this, "btnClose", "Close");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(notShow);
  bottom->addStretch();
  bottom->addWidget(close);
  layout->addLayout(bottom);
}

// Builds one row: a flat link and a split tool button both run action, and the button's drop-down
// menu lists the recent files, each passing its path to open. The std::function objects are copied
// into the lambdas, so the row does not depend on the arguments' lifetime. An empty recent list
// leaves the menu empty.
QWidget* TStartTaskDlg::SessionRow(const char* linkName, const char* caption, const char* arrowName,
                                   const std::vector<std::string>& recent,
                                   std::function<void()> action,
                                   std::function<void(const std::string&)> open) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* link = Button(row, linkName, caption);
  link->setFlat(true);
  connect(link, &QPushButton::clicked, this, [this, action] { RunAndClose(action); });
  auto* arrow = new QToolButton(row);
  arrow->setObjectName(arrowName);
  arrow->setText("...");
  arrow->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(arrow);
  for (const std::string& file : recent) {
    QAction* entry = menu->addAction(QStr(file));
    // file is captured by value per entry, so each menu item opens its own path; if open is empty
    // the entry still closes the dialog without opening anything.
    connect(entry, &QAction::triggered, this, [this, open, file] {
      RunAndClose([open, file] {
        if (open) open(file);
      });
    });
  }
  arrow->setMenu(menu);
  connect(arrow, &QToolButton::clicked, this, [this, action] { RunAndClose(action); });
  layout->addWidget(link);
  layout->addWidget(arrow);
  layout->addStretch();
  return row;
}

// Runs the task through Guarded while the dialog is still open, then accepts it; an empty action
// just closes the dialog with Accepted.
void TStartTaskDlg::RunAndClose(const std::function<void()>& action) {
  if (action) Guarded(this, action);
  accept();
}

// ---- TRenameTabDlg

TRenameTabDlg::TRenameTabDlg(const std::string& current, QWidget* parent) : QDialog(parent) {
  setObjectName("TRenameTabDlg");
  setWindowTitle("Rename Tab Name");
  auto* layout = new QVBoxLayout(this);
  // The current name is shown in the label and also prefilled in the edit, so accepting without
  // typing returns it unchanged.
  auto* label = new QLabel(QStr("Current Tab name: " + current), this);
  label->setObjectName("lblCurrent");
  layout->addWidget(label);
  layout->addWidget(new QLabel("New Tab name: ", this));
  edtNewName_ = new QLineEdit(QStr(current), this);
  edtNewName_->setObjectName("edtNewName");
  layout->addWidget(edtNewName_);
  layout->addWidget(OkCancel(this));
}

// Returns the edit's raw text; trimming and rejecting a blank name are left to the caller.
std::string TRenameTabDlg::NewName() const {
  return StdStr(edtNewName_->text());
}

// ---- TDBInfoDlg

std::string TDBInfoDlg::InfoText(TDBObjectFactory* destination) {
  // The null and connection checks come first, so DatabaseType and ServerVersion are only asked of
  // a connected factory.
  if (!destination || !destination->Connected()) return std::string();
  return "[Target DB]\r\nDB Type: " + destination->DatabaseType() +
         "\r\nVersion: " + destination->ServerVersion() + "\r\n\r\n";
}

TDBInfoDlg::TDBInfoDlg(const std::string& text, QWidget* parent) : QDialog(parent) {
  setObjectName("TDBInfoDlg");
  setWindowTitle("Database Information");
  auto* layout = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("memInfo");
  memo->setReadOnly(true);
  memo->setPlainText(QStr(text));
  layout->addWidget(memo);
  auto* buttons = new QHBoxLayout();
  auto* copy = Button(this, "btnCopy", "Copy");
  // The memo is a child of the dialog, which is also the connection's context, so the captured
  // pointer is valid whenever the lambda runs; the whole text is copied, not just a selection.
  connect(copy, &QPushButton::clicked, this,
          [memo] { QApplication::clipboard()->setText(memo->toPlainText()); });
  auto* close = Button(this, "btnClose", "Close");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addStretch();
  buttons->addWidget(copy);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

// ---- TOptionsDlg

TOptionsDlg::TOptionsDlg(const std::vector<std::string>& types, const std::string& current,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName("TOptionsDlg");
  setWindowTitle("Options");
  auto* layout = new QFormLayout(this);
  cbbFieldType_ = new QComboBox(this);
  cbbFieldType_->setObjectName("cbbFieldType");
  for (const std::string& type : types) cbbFieldType_->addItem(QStr(type));
  // MatchFixedString compares case-insensitively, so a stored varchar still selects VARCHAR. When
  // nothing matches, the combo keeps its first item; with no types it stays empty and FieldType
  // returns an empty string.
  int index = cbbFieldType_->findText(QStr(current), Qt::MatchFixedString);
  if (index >= 0) cbbFieldType_->setCurrentIndex(index);
  layout->addRow("Default Field Type", cbbFieldType_);
  layout->addRow(OkCancel(this));
}

std::string TOptionsDlg::FieldType() const {
  return StdStr(cbbFieldType_->currentText());
}

// ---- TLogDlg

TLogDlg::TLogDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TLogDlg");
  setWindowTitle("Log");
  auto* layout = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("memLog");
  memo->setReadOnly(true);
  // The log text is copied once here, so the memo does not show later log entries.
  memo->setPlainText(QStr(TDebugHelper::GetDebugLog()));
  layout->addWidget(memo);
  resize(700, 450);
}

// Splits on dots, pads to four parts and turns empty parts into 0. For 2.5 the parts become 2, 5,
// empty, empty, then 2, 5, 0, 0, giving Version 2.5 (Release 0 Build 0); parts beyond the fourth
// are ignored.
std::string AboutText(const std::string& version) {
  std::vector<std::string> parts = SplitString(version, ".");
  parts.resize(std::max<std::size_t>(parts.size(), 4));
  for (std::string& part : parts)
    if (part.empty()) part = "0";
  // buildCpuArchitecture reports the architecture the program was built for, such as x86_64, not
  // that of the running machine.
  return "Tabulith (" + StdStr(QSysInfo::buildCpuArchitecture()) + ")\n" +
         fmt::sprintf("Version %s.%s (Release %s Build %s)", parts[0], parts[1], parts[2],
                      parts[3]);
}

// Only the DBF logon form is registered here.
void RegisterWindowClasses() {
  RegisterDBFLogonForm();
}

}  // namespace tabulith
