/*
 * Builds the "Save Session" and "Create Batch File" dialogs. Both use file rows whose browse
 * button fills a line edit from a save dialog. The save dialog turns the typed text into a session
 * file name and saves the session there. When asked, and when a creator exists, it then hands the
 * saved file to the batch creator after closing. The batch dialog edits a TLogonBatchOptions in
 * place: editing the session name presets the log and batch names, and OK or schedule copies all
 * three back, then validates and writes before accepting.
 */
#include "USessionDlgs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "UBatchOptions.h"
#include "UConvertSession.h"
#include "UPaths.h"
#include "USessionManager.h"
#include "UStringUtil.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

// Sets the object name and returns the widget, so creating, naming and placing fit in one
// expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A file edit with a browse button that asks with a save dialog.
QWidget* FileEdit(QWidget* parent, QLineEdit* edit, const char* buttonName, QString filter,
                  QString suffix) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* browse = Named(new QPushButton("...", row), buttonName);
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  // The dialog opens at the edit's current text; a cancelled dialog or an empty selection leaves
  // the text unchanged.
  QObject::connect(browse, &QPushButton::clicked, row, [parent, edit, filter, suffix] {
    QFileDialog dialog(parent, "Choose File", edit->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edit->setText(dialog.selectedFiles().first());
  });
  return row;
}

// Qt filters read "Text (*.x)"; the session kinds keep "Text (*.x)|*.x".
QString QtFilter(const std::string& filter) {
  // Keeps the part before the first '|'. With no '|', find returns npos and substr takes the whole
  // string, so "Session (*.jif)|*.jif" gives "Session (*.jif)" and "Logs (*.log)" stays as it is.
  return QStr(filter.substr(0, filter.find('|')));
}

// A desktop handler exists only on a real display.
bool HasDesktop() {
  // Used to skip opening the written batch file when running under the offscreen platform.
  return QGuiApplication::platformName() != "offscreen";
}

}  // namespace

// ---- TSaveSessionDlg

std::string TSaveSessionDlg::LabelText(const TConvertSession& session) {
  // An unsaved session is labelled by its description instead, with each CRLF replaced by two
  // spaces.
  std::string name = session.FileName().empty() ? ReplaceAll(session.Description(), "\r\n", "  ")
                                                : session.FileName();
  return "Save Session (" + name + ")";
}

TSaveSessionDlg::TSaveSessionDlg(TConvertSession& session, TSessionBatchFileCreator* batchCreator,
                                 QWidget* parent)
    : QDialog(parent), session_(session), batchCreator_(batchCreator) {
  setObjectName("TSaveSessionDlg");
  setWindowTitle("Save Session");
  auto* layout = new QVBoxLayout(this);
  auto* label = Named(new QLabel(QStr(LabelText(session)), this), "lblSession");
  label->setWordWrap(true);
  layout->addWidget(label);
  edtFileName_ = Named(new QLineEdit(QStr(session.FileName()), this), "edtFileName");
  const TSessionFileSetting& setting = session.SessionFileSetting();
  layout->addWidget(FileEdit(this, edtFileName_, "btnFileName", QtFilter(setting.Filter),
                             QStr(setting.DefaultExt)));
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* ok = Named(new QPushButton("OK", this), "btnOK");
  auto* batch = Named(new QPushButton("Save && Make Batch File", this), "btnSaveAndBatch");
  auto* cancel = Named(new QPushButton("Cancel", this), "btnCancel");
  // Without a batch creator the button stays disabled, so Save(true) can only be reached when a
  // creator exists.
  batch->setEnabled(batchCreator_ != nullptr);
  for (QPushButton* button : {ok, batch, cancel}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Save(false); });
  connect(batch, &QPushButton::clicked, this, [this] { Save(true); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 130);
}

void TSaveSessionDlg::Save(bool makeBatchFile) {
  std::string error;
  // SessionFileName reports problems through error rather than by throwing; a non-empty error
  // keeps the dialog open with focus back on the name.
  std::string name = TConvertSessionManager::SessionFileName(
      StdStr(edtFileName_->text()), session_.SessionFileSetting().DefaultExt, error);
  if (!error.empty()) {
    ShowMessage(this, error);
    edtFileName_->setFocus();
    return;
  }
  // When Guarded returns false the save failed, so the dialog returns without accepting and stays
  // open.
  if (!Guarded(this, [&] { session_.SaveToFile(name); })) return;
  // The dialog is accepted before the batch dialog runs, which is why the creator is shown over
  // the parent widget; FileExists makes sure the save actually produced a file.
  accept();
  if (makeBatchFile && batchCreator_ && FileExists(name))
    Guarded(parentWidget(), [&] { batchCreator_->Show(name); });
}

bool SaveSessionAs(TConvertSession& session, TSessionBatchFileCreator* batchCreator,
                   QWidget* parent) {
  // True needs three things: a file name on the session, that file on disk, and an accepted
  // dialog.
  TSaveSessionDlg dialog(session, batchCreator, parent);
  dialog.exec();
  return !session.FileName().empty() && FileExists(session.FileName()) &&
         dialog.result() == QDialog::Accepted;
}

// ---- TLogonBatchFileCreateDlg

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName("TLogonBatchFileCreateDlg");
  setWindowTitle("Create Batch File");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  edtSessionFile_ = Named(new QLineEdit(QStr(options.SessionFile), this), "edtSessionFile");
  edtLogFile_ = Named(new QLineEdit(QStr(options.LogFile), this), "edtLogFile");
  edtBatchFile_ = Named(new QLineEdit(QStr(options.BatchFile), this), "edtBatchFile");
  form->addRow("Session File", FileEdit(this, edtSessionFile_, "btnSessionFile",
                                        "Session files (*.jif *.jin)", "jif"));
  form->addRow("Log File", FileEdit(this, edtLogFile_, "btnLogFile", "Log files (*.log)", "log"));
  form->addRow("Batch File",
               FileEdit(this, edtBatchFile_, "btnBatchFile", "Shell scripts (*.sh)", "sh"));
  layout->addLayout(form);
  // Presetting the session presets the other two names.
  connect(edtSessionFile_, &QLineEdit::editingFinished, this, [this] {
    std::string session = Trim(StdStr(edtSessionFile_->text()));
    if (session.empty() || session == options_.SessionFile) return;
    options_.PresetSessionFile(session);
    edtLogFile_->setText(QStr(options_.LogFile));
    edtBatchFile_->setText(QStr(options_.BatchFile));
  });
  auto* panel = Named(new QGroupBox(this), "pnlTargetDB");
  auto* panelLayout = new QVBoxLayout(panel);
  // The first line of the destination logon text becomes the type label and the rest the
  // parameters. With no newline the parameter label is empty, and with empty text the whole panel
  // is hidden.
  std::string text = options.DestLogonText();
  std::size_t lineBreak = text.find('\n');
  auto* type = Named(new QLabel(QStr(text.substr(0, lineBreak)), panel), "lblTargetDBType");
  auto* params = Named(
      new QLabel(lineBreak == std::string::npos ? QString() : QStr(text.substr(lineBreak + 1)),
                 panel),
      "lblTargetDBParams");
  params->setWordWrap(true);
  panelLayout->addWidget(type);
  panelLayout->addWidget(params);
  panel->setVisible(!text.empty());
  layout->addWidget(panel);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* ok = Named(new QPushButton("OK", this), "btnOK");
  auto* schedule = Named(new QPushButton("Create && Schedule Task", this), "btnSchedule");
  auto* cancel = Named(new QPushButton("Cancel", this), "btnCancel");
  for (QPushButton* button : {ok, schedule, cancel}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] {
    if (!WriteFiles()) return;
    ShowMessage(this, "File " + options_.BatchFile + " Created.");
    // The written batch file is opened only when a desktop handler can exist.
    if (HasDesktop()) QDesktopServices::openUrl(QUrl::fromLocalFile(QStr(options_.BatchFile)));
    accept();
  });
  connect(schedule, &QPushButton::clicked, this, [this] {
    // Writes the same files as OK and then reports that scheduling is not available.
    if (!WriteFiles()) return;
    ShowMessage(this, "File " + options_.BatchFile +
                          " Created. Scheduled tasks are not available in this version yet.");
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(600, 260);
}

bool TLogonBatchFileCreateDlg::WriteFiles() {
  // The trimmed names are copied into the options before validation, so they stay there even when
  // validation fails.
  options_.SessionFile = Trim(StdStr(edtSessionFile_->text()));
  options_.LogFile = Trim(StdStr(edtLogFile_->text()));
  options_.BatchFile = Trim(StdStr(edtBatchFile_->text()));
  if (!options_.Validate()) {
    ShowMessage(this, options_.ErrorText);
    return false;
  }
  return Guarded(this, [this] { options_.WriteFiles(); });
}

void InstallBatchFileDialog() {
  TSessionBatchFileCreator::SetBatchFileDialog([](TLogonBatchOptions& options) {
    // Parented to whichever window is active when the creator asks; the creator gets true only
    // when the dialog is accepted.
    TLogonBatchFileCreateDlg dialog(options, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
  });
}

}  // namespace tabulith
