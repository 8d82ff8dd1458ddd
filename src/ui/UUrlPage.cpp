/*
 * Builds the wizard's URL page and runs its download. When the user types a URL, the page proposes
 * a Save To path in the program's data folder. Save File runs the downloader, which reports
 * through the monitor built on this dialog, and Stop asks it to halt. The progress overrides at
 * the end write the bar and the three labels, which they find by object name. Validate moves on
 * only when the Save To file exists and the bar is full, and it retries the download once when the
 * bar is short.
 */
#include "UUrlPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "UException.h"
#include "UFileUtil.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

// Sets the object name that SaveFile and the label setters later look the widget up by. Returning
// the widget lets creation and naming share one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TOpenUrlDlg::TOpenUrlDlg(std::string sourceType, QWidget* parent)
    : TWizardDlg("TOpenUrlDlg", parent), sourceType_(std::move(sourceType)), monitor_(this) {
  monitor_.UnitWord = "bytes";
  downloader_.SetProgressMonitor(&monitor_);
  auto* form = new QFormLayout();
  edtUrl_ = Named(new QLineEdit(this), "edtUrl");
  form->addRow("Url:", edtUrl_);
  edtSaveToFileName_ = Named(new QLineEdit(this), "edtSaveToFileName");
  form->addRow("Save To: ", edtSaveToFileName_);
  auto* buttons = new QHBoxLayout();
  auto* save = Named(new QPushButton("Save File", this), "btnSaveFile");
  auto* stop = Named(new QPushButton("Stop", this), "btnStopSave");
  stop->setToolTip("Stop Save");
  stop->setEnabled(false);
  buttons->addWidget(save);
  buttons->addWidget(stop);
  buttons->addStretch();
  form->addRow(buttons);
  pgSaveFile_ = Named(new QProgressBar(this), "pgSaveFile");
  pgSaveFile_->setRange(0, 100);
  pgSaveFile_->setValue(0);
  form->addRow(pgSaveFile_);
  form->addRow(Named(new QLabel(this), "lblPercent"));
  form->addRow(Named(new QLabel(this), "lblMessage"));
  auto* notify = Named(new QLabel(this), "lblNotify");
  notify->setStyleSheet("color: blue");
  form->addRow(notify);
  Body()->addLayout(form);
  Body()->addStretch();
  // Only user edits (textEdited, not setText) propose a name, so SetUrlAndFile keeps the file it
  // is given. A folder that cannot be created shows an error box instead of leaving the slot.
  connect(edtUrl_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Guarded(this, [&] { edtSaveToFileName_->setText(QStr(ProposedFileName(StdStr(text)))); });
  });
  connect(save, &QPushButton::clicked, this, [this] { SaveFile(); });
  connect(stop, &QPushButton::clicked, this, [this] {
    downloader_.Stop();
    monitor_.SetStatusText("Download Stopped.");
  });
}

std::string TOpenUrlDlg::ProposedFileName(const std::string& url) const {
  std::string folder = AppDataFolder("Tabulith");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!DirectoryExists(folder)) throw Exception("Cannot create \"" + folder + "\"");
  // For a URL ending in /data/sales.csv?x=1, the text after the last '/' is "sales.csv?x=1".
  // Dropping the query gives "sales.csv", and cutting the extension gives "sales".
  std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
  name = name.substr(0, name.find('?'));
  // A URL ending in '/' or with nothing before '?' leaves an empty name, so "a" is used instead.
  if (name.empty()) name = "a";
  std::size_t dot = name.rfind('.');
  // Requiring dot > 0 keeps a name such as ".data" whole instead of emptying it.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  // "Excel" maps to "xls". Any other type is lowercased, so "Json" becomes "json".
  std::string ext = sourceType_ == "Excel" ? "xls" : LowerCase(sourceType_);
  return JoinPath(folder, name + "." + ext);
}

bool TOpenUrlDlg::CheckInput() {
  if (Trim(Url()).empty()) {
    ShowMessage(this, "Please enter URL.");
    edtUrl_->setFocus();
    return false;
  }
  if (Trim(SaveTo()).empty()) {
    ShowMessage(this, "Please enter \"Save To\" filename.");
    edtSaveToFileName_->setFocus();
    return false;
  }
  return true;
}

void TOpenUrlDlg::SaveFile() {
  if (!CheckInput()) return;
  // The buttons are found by the names the constructor gave them. Save stays off and Stop on for
  // the length of the download, and both are restored afterwards.
  auto* save = findChild<QPushButton*>("btnSaveFile");
  auto* stop = findChild<QPushButton*>("btnStopSave");
  save->setEnabled(false);
  stop->setEnabled(true);
  // The error is held until the busy cursor is gone and the buttons are back, so the error box
  // never shows under the wait cursor.
  std::string failure;
  {
    TBusyCursor busy;
    try {
      // The URL and path are trimmed here as in CheckInput, so stray spaces in the fields never
      // reach the downloader.
      downloader_.Download(Trim(Url()), Trim(SaveTo()));
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  save->setEnabled(true);
  stop->setEnabled(false);
  if (!failure.empty()) ShowError(this, failure);
}

bool TOpenUrlDlg::Validate() {
  if (!CheckInput()) return false;
  std::string file = Trim(SaveTo());
  if (!FileExists(file)) {
    ShowMessage(this, "File " + file + " not exists.");
    return false;
  }
  // A bar short of its maximum means the download did not finish. One more attempt is made, and if
  // the bar is still short the page refuses to go on.
  if (pgSaveFile_->value() < pgSaveFile_->maximum()) SaveFile();
  if (pgSaveFile_->value() < pgSaveFile_->maximum()) {
    ShowMessage(this, "Download not complete, please try again.");
    return false;
  }
  return true;
}

std::string TOpenUrlDlg::Url() const {
  return StdStr(edtUrl_->text());
}
std::string TOpenUrlDlg::SaveTo() const {
  return StdStr(edtSaveToFileName_->text());
}

void TOpenUrlDlg::SetUrlAndFile(const std::string& url, const std::string& file) {
  edtUrl_->setText(QStr(url));
  edtSaveToFileName_->setText(QStr(file));
}

void TOpenUrlDlg::SetBarMax(std::int64_t max) {
  // The range is capped at 2^30 so a large byte count fits the bar's int. SetBarPosition clamps to
  // this same maximum, so a capped bar can still reach full and pass Validate.
  pgSaveFile_->setRange(0, int(std::min<std::int64_t>(max, 1 << 30)));
}
void TOpenUrlDlg::SetBarPosition(std::int64_t position) {
  pgSaveFile_->setValue(int(std::min<std::int64_t>(position, pgSaveFile_->maximum())));
}
void TOpenUrlDlg::SetStatusLabel(const std::string& text) {
  // These names must match the ones the constructor set on the labels.
  findChild<QLabel*>("lblMessage")->setText(QStr(text));
}
void TOpenUrlDlg::SetPercentLabel(const std::string& text) {
  findChild<QLabel*>("lblPercent")->setText(QStr(text));
}
void TOpenUrlDlg::SetErrorLabel(const std::string& text) {
  findChild<QLabel*>("lblNotify")->setText(QStr(text));
}

}  // namespace tabulith
