/*
 * Builds the DBF logon dialog and moves logon settings between a logon option object and its
 * controls. SetConnection fills the recent list from the option and loads the last used entry
 * through LoadRecent and ShowOption. Connect validates the folder, writes the controls back with
 * ReadOption, applies the option to the connection and connects. Only a successful connect saves
 * the settings under the connection's name and marks them as last used. A registered host makes
 * the dialog on its first ShowModal and then passes it the option, the mode and the connection, in
 * that order, on every call.
 */
#include "UDBFLogonForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "UDBFDBLogonOption.h"
#include "ULogger.h"
#include "UStringUtil.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

// ReadOption stores the chosen text with a "df" prefix and ShowOption strips it again; "Auto" at
// index 0 is the fallback for a stored format that is not in the list.
constexpr const char* kFormats[] = {"Auto",    "dBaseIII",     "dBaseIV",  "dBaseV",   "dBaseVII",
                                    "FoxPro2", "VisualFoxPro", "HiPerSix", "Codebase", "Clipper"};

// Returns the widget it was given, so a control can be created, named and stored in one
// expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Every mode except the configuration mode counts as a logon; in the configuration mode the button
// only tests the settings.
bool LogonMode(TFormUseMode mode) {
  return mode != TFormUseMode::fumConfig;
}

}  // namespace

TDBFLogonForm::TDBFLogonForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TDBFLogonForm");
  setWindowTitle("Logon");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  cbbRecentDatabases_ = Named(new QComboBox(this), "cbbRecentDatabases");
  form->addRow("Recent Databases", cbbRecentDatabases_);
  auto* pathLine = new QHBoxLayout();
  edtDbfPath_ = Named(new QLineEdit(this), "edtDbfPath");
  auto* browse = Named(new QPushButton("...", this), "btnBrowseDbfPath");
  connect(browse, &QPushButton::clicked, this, [this] {
    // The chooser opens at the current path text; cancelling it returns an empty string, which
    // leaves the path unchanged.
    QString folder = QFileDialog::getExistingDirectory(this, "DBF Path", edtDbfPath_->text());
    if (!folder.isEmpty()) edtDbfPath_->setText(folder);
  });
  pathLine->addWidget(edtDbfPath_);
  pathLine->addWidget(browse);
  form->addRow("DBF Path", pathLine);
  cbbDBFFormat_ = Named(new QComboBox(this), "cbbDBFFormat");
  for (const char* format : kFormats) cbbDBFFormat_->addItem(format);
  form->addRow("DBF Format", cbbDBFFormat_);
  edtUsername_ = Named(new QLineEdit(this), "edtUsername");
  form->addRow("Username", edtUsername_);
  edtPassword_ = Named(new QLineEdit(this), "edtPassword");
  edtPassword_->setEchoMode(QLineEdit::Password);
  form->addRow("Password", edtPassword_);
  chkSavePassword_ = Named(new QCheckBox("Save Password", this), "chkSavePassword");
  chkUseUnicode_ = Named(new QCheckBox("Use Unicode", this), "chkUseUnicode");
  chkUseUnicode_->setChecked(true);
  form->addRow(chkSavePassword_);
  form->addRow(chkUseUnicode_);
  layout->addLayout(form);
  lblConnect_ = Named(new QLabel("Not Connected.", this), "lblConnect");
  layout->addWidget(lblConnect_);
  auto* buttons = new QHBoxLayout();
  btnConnect_ = Named(new QPushButton("Connect", this), "btnConnect");
  btnConnect_->setDefault(true);
  btnHelp_ = Named(new QPushButton("Help", this), "btnHelp");
  auto* close = Named(new QPushButton("Cancel", this), "btnCancel");
  buttons->addWidget(btnHelp_);
  buttons->addStretch();
  buttons->addWidget(btnConnect_);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnConnect_, &QPushButton::clicked, this,
          [this] { Guarded(this, [this] { DoConnectConnection(); }); });
  connect(btnHelp_, &QPushButton::clicked, this, [this] {
    // The program's help is its README; there is no compiled help file.
    ShowMessage(this, "A help file is not available in this version yet.");
  });
  // In Qt, activated fires only when the user picks an entry, not on setCurrentIndex, so
  // SetConnection loads its selection itself.
  connect(cbbRecentDatabases_, &QComboBox::activated, this, [this] {
    Guarded(this, [this] { LoadRecent(StdStr(cbbRecentDatabases_->currentText())); });
  });
}

void TDBFLogonForm::SetFormUseMode(TFormUseMode mode) {
  mode_ = mode;
  bool logon = LogonMode(mode);
  btnConnect_->setText(logon ? "Connect" : "Test Connection");
  // Widens the button for the longer "Test Connection" caption; 0 removes that minimum again in
  // the other modes.
  btnConnect_->setMinimumWidth(
      mode == TFormUseMode::fumConfig ? btnConnect_->sizeHint().width() + 16 : 0);
  if (mode == TFormUseMode::fumSingleLogon) setWindowTitle("Logon - Tabulith");
  bool switching = mode == TFormUseMode::fumSwitchLogon;
  btnConnect_->setVisible(!switching);
  btnHelp_->setVisible(!switching);
  lblConnect_->setVisible(!switching);
  // The configuration mode starts with an empty status line.
  SetStatus(logon ? "Not Connected." : "", "black");
}

void TDBFLogonForm::SetConnection(TDataConnection* connection) {
  connection_ = connection;
  // Cleared on every call, so reusing the dialog does not duplicate entries; with no option the
  // list stays empty.
  cbbRecentDatabases_->clear();
  if (!option_) return;
  std::vector<std::string> recent = option_->GetRecentDatabases();
  for (const std::string& name : recent) cbbRecentDatabases_->addItem(QStr(name));
  if (recent.empty()) {
    // Nothing remembered: new folders get Visual FoxPro tables.
    cbbDBFFormat_->setCurrentText("VisualFoxPro");
    return;
  }
  std::string last = option_->ReadLastDatabase();
  int index = cbbRecentDatabases_->findText(QStr(last));
  // findText gives -1 when the last database is not in the list; the first entry is loaded then.
  cbbRecentDatabases_->setCurrentIndex(index >= 0 ? index : 0);
  LoadRecent(StdStr(cbbRecentDatabases_->currentText()));
}

void TDBFLogonForm::LoadRecent(const std::string& name) {
  // Skips an empty name, such as the text of an empty list.
  if (!option_ || name.empty()) return;
  option_->LoadFromRegistry(name);
  ShowOption();
}

void TDBFLogonForm::ShowOption() {
  auto* dbf = dynamic_cast<TDBFDBLogonOption*>(option_);
  // A non-DBF option leaves the controls untouched here, while ReadOption raises an error for it.
  if (!dbf) return;
  edtUsername_->setText(QStr(dbf->Username));
  edtDbfPath_->setText(QStr(dbf->Database));
  std::string format = dbf->DBFFormat;
  // For example, "dfFoxPro2" becomes "FoxPro2"; MatchFixedString also matches it
  // case-insensitively, so "dffoxpro2" finds the same entry.
  if (StartsText("df", format)) format.erase(0, 2);
  int index = cbbDBFFormat_->findText(QStr(format), Qt::MatchFixedString);
  cbbDBFFormat_->setCurrentIndex(index >= 0 ? index : 0);
  // UseUnicode is kept as text, written as "True" or "False" by ReadOption.
  chkUseUnicode_->setChecked(ReadBoolText(dbf->UseUnicode));
  edtPassword_->setText(QStr(dbf->Password));
  chkSavePassword_->setChecked(dbf->SavePassword);
}

void TDBFLogonForm::ReadOption() {
  auto* dbf = dynamic_cast<TDBFDBLogonOption*>(option_);
  if (!dbf) throw Exception("The DBF logon window needs a DBF logon option.");
  dbf->Username = Trim(StdStr(edtUsername_->text()));
  dbf->Password = Trim(StdStr(edtPassword_->text()));
  dbf->Database = Trim(StdStr(edtDbfPath_->text()));
  dbf->SavePassword = chkSavePassword_->isChecked();
  // For example, "VisualFoxPro" is stored as "dfVisualFoxPro".
  dbf->DBFFormat = "df" + StdStr(cbbDBFFormat_->currentText());
  dbf->UseUnicode = chkUseUnicode_->isChecked() ? "True" : "False";
}

bool TDBFLogonForm::ValidateInput() {
  std::string path = Trim(StdStr(edtDbfPath_->text()));
  std::string error;
  std::error_code failure;
  if (path.empty())
    error = "Please input DBF path.";
  else if (!std::filesystem::is_directory(path, failure))
    error = "Path " + path + " not exists.";
  if (error.empty()) return true;
  ShowMessage(this, error);
  edtDbfPath_->setFocus();
  return false;
}

void TDBFLogonForm::SetStatus(const QString& text, const char* color) {
  lblConnect_->setText(text);
  lblConnect_->setStyleSheet(QString("color: %1").arg(color));
}

void TDBFLogonForm::DoConnectConnection() {
  // Validation runs before the option and connection check, so a bad path is reported even without
  // a connection.
  if (!ValidateInput()) return;
  if (!option_ || !connection_) throw Exception("The logon window has no connection.");
  SetStatus("Connecting ...", "black");
  try {
    // The busy cursor lasts only for the try block, so it is gone before the status changes.
    TBusyCursor busy;
    ReadOption();
    option_->ApplyToConnection(*connection_);
    connection_->Connect();
  } catch (const std::exception&) {
    SetStatus("Cannot Connect.", "red");
    // The status stays red while the caller receives the original error.
    throw;
  }
  // Saving happens only after a successful connect, so a failed attempt never changes the
  // remembered logons.
  std::string name = option_->GetConnectionName(*connection_);
  option_->SaveToRegistry(name);
  option_->WriteLastDatabase(name);
  TLog::GetLogger().Debug(option_->GetDescription());
  SetStatus(mode_ == TFormUseMode::fumConfig ? "Successful!" : "Connected.", "green");
  // The configuration and switch modes keep the window open after connecting.
  if (mode_ == TFormUseMode::fumSingleLogon) accept();
}

namespace {

// What the logon object holds: the window is made when first shown.
class TDBFLogonFormHost : public TDBLogonForm {
 public:
  ~TDBFLogonFormHost() override {
    // A window cannot be freed once the toolkit has gone; the process ends.
    if (!QCoreApplication::instance()) (void)form_.release();
  }
  void SetConnection(TDataConnection* connection) override { connection_ = connection; }
  void SetLogonOption(TDBLogonOption* option) override { option_ = option; }
  void SetFormUseMode(TFormUseMode mode) override { mode_ = mode; }
  void ShowModal() override {
    // A later logon reuses the same window; the option must be set before SetConnection reads the
    // recent list.
    if (!form_) form_ = std::make_unique<TDBFLogonForm>();
    form_->SetLogonOption(option_);
    form_->SetFormUseMode(mode_);
    form_->SetConnection(connection_);
    form_->exec();
  }

 private:
  std::unique_ptr<TDBFLogonForm> form_;
  TDataConnection* connection_ = nullptr;
  TDBLogonOption* option_ = nullptr;
  TFormUseMode mode_ = TFormUseMode::fumSingleLogon;
};

}  // namespace

void RegisterDBFLogonForm() {
  // Each call of the factory makes a new host; no widget exists until that host's ShowModal.
  TClassRegistry::Register("UDBFLogonForm.TDBFLogonForm",
                           [] { return std::make_unique<TDBFLogonFormHost>(); });
}

}  // namespace tabulith
