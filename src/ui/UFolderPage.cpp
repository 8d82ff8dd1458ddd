/*
 * Builds the folder page and the controller bound to it by object name. TOpenFolderDlg only lays
 * out named widgets; TFolderChoiceController looks them up, wires enable toggles and change
 * handlers, and keeps a TFolderScanner whose result is cached in scanned_. An edit to the folder,
 * the filter or the recursion flag discards the scan. Preview or Validate then scans again, and
 * Validate rejects the page when nothing matches. SaveToModel and LoadFromModel copy values
 * between the controls and the TFolderChoiceOptions.
 */
#include "UFolderPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

#include "UFolderChoiceOptions.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "UUIPackage.h"

namespace tabulith {

namespace {

// Sets the object name that FindControl later looks up, and returns the widget so it can be
// created inline.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// After Trim, strips trailing slashes but keeps a lone "/". For example, "/data//" becomes "/data"
// and "/" stays "/".
std::string Cleaned(const std::string& folder) {
  std::string text = Trim(folder);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

TOpenFolderDlg::TOpenFolderDlg(QWidget* parent) : TWizardDlg("TOpenFolderDlg", parent) {
  auto* form = new QFormLayout();
  // Each object name given here must match a FindControl lookup in TFolderChoiceController, which
  // binds to the widgets only by name.
  form->addRow("Data Folder", Named(new QLineEdit(this), "edtDataFolder"));
  auto* filterLine = new QHBoxLayout();
  auto* filter = Named(new QComboBox(this), "cbbFilter");
  // Editable, so a mask other than the three listed ones can be typed in.
  filter->setEditable(true);
  filter->addItems({"*.json", "*.dat", "*.*"});
  filterLine->addWidget(filter);
  filterLine->addWidget(Named(new QCheckBox("Recursive Folders", this), "chkRecursive"));
  filterLine->addWidget(Named(new QPushButton("Preview", this), "btnPreview"));
  filterLine->addStretch();
  form->addRow("Filter", filterLine);
  form->addRow(Named(new QLabel("Files :", this), "lblFileCount"));
  form->addRow(Named(new QLabel("First File :", this), "lblFirstFile"));
  form->addRow(
      Named(new QCheckBox("After Converting, move successful files to another folder", this),
            "chkMoveFiles"));
  auto* moveLabel = Named(new QLabel("Move To Folder", this), "lblMoveToFolder");
  form->addRow(moveLabel, Named(new QLineEdit(this), "edtMoveToFolder"));
  form->addRow(Named(new QCheckBox("FileName As Column", this), "chkFileNameAsColumn"));
  form->addRow(Named(new QCheckBox("Without File Ext", this), "chkWithoutExt"));
  Body()->addLayout(form);
  Body()->addStretch();
}

TFolderChoiceController::TFolderChoiceController(QWidget* page, TFolderChoiceOptions& model)
    : page_(page), model_(model) {
  edtDataFolder_ = FindControl<QLineEdit>(page, "edtDataFolder");
  cbbFilter_ = FindControl<QComboBox>(page, "cbbFilter");
  chkRecursive_ = FindControl<QCheckBox>(page, "chkRecursive");
  btnPreview_ = FindControl<QPushButton>(page, "btnPreview");
  lblFileCount_ = FindControl<QLabel>(page, "lblFileCount");
  lblFirstFile_ = FindControl<QLabel>(page, "lblFirstFile");
  chkMoveFiles_ = FindControl<QCheckBox>(page, "chkMoveFiles");
  edtMoveToFolder_ = FindControl<QLineEdit>(page, "edtMoveToFolder");
  chkFileNameAsColumn_ = FindControl<QCheckBox>(page, "chkFileNameAsColumn");
  chkWithoutExt_ = FindControl<QCheckBox>(page, "chkWithoutExt");
  // Both dependent controls start disabled; the two connections below enable each one only while
  // its checkbox is ticked. Because setChecked emits toggled only on a real change, a loaded true
  // value enables them.
  edtMoveToFolder_->setEnabled(false);
  chkWithoutExt_->setEnabled(false);
  connect(chkMoveFiles_, &QCheckBox::toggled, edtMoveToFolder_, &QWidget::setEnabled);
  connect(chkFileNameAsColumn_, &QCheckBox::toggled, chkWithoutExt_, &QWidget::setEnabled);
  // Only the folder, the filter and the recursion flag feed the scan, so only their edits
  // invalidate it.
  connect(edtDataFolder_, &QLineEdit::textChanged, this, [this] { SettingsChanged(); });
  connect(cbbFilter_, &QComboBox::currentTextChanged, this, [this] { SettingsChanged(); });
  connect(chkRecursive_, &QCheckBox::toggled, this, [this] { SettingsChanged(); });
  connect(btnPreview_, &QPushButton::clicked, this,
          [this] { Guarded(page_, [this] { Preview(); }); });
}

// Drops the cached scan and resets both labels even while suspended. The hint under the Preview
// button, shown for 5000 ms when the button is visible, is skipped while suspended.
void TFolderChoiceController::SettingsChanged() {
  scanner_.Reset();
  scanned_ = false;
  lblFileCount_->setText("Files :");
  lblFirstFile_->setText("First File :");
  if (Suspended()) return;
  btnPreview_->setToolTip("Click \"Preview\" button to see the chanage");
  if (btnPreview_->isVisible())
    QToolTip::showText(btnPreview_->mapToGlobal(QPoint(0, btnPreview_->height())),
                       btnPreview_->toolTip(), btnPreview_, QRect(), 5000);
}

void TFolderChoiceController::ShowCounts() {
  lblFileCount_->setText(QStr("Files : " + std::to_string(scanner_.Count())));
  lblFirstFile_->setText(QStr("First File : " + scanner_.FirstFile()));
}

void TFolderChoiceController::Preview() {
  QToolTip::hideText();
  // Cleaned the same way as in SaveToModel and Validate, so the scanned folder matches the stored
  // one.
  scanner_.SetFolder(Cleaned(StdStr(edtDataFolder_->text())));
  scanner_.SetMask(StdStr(cbbFilter_->currentText()));
  scanner_.SetRecursive(chkRecursive_->isChecked());
  scanner_.Scan();
  scanned_ = true;
  ShowCounts();
  // Only a scan that found files counts as a change. An empty result shows a message and leaves
  // the model untouched.
  if (scanner_.Count() == 0)
    ShowMessage(page_, "No " + StdStr(cbbFilter_->currentText()) + " file in this folder.");
  else
    NotifyChange();
}

void TFolderChoiceController::SaveToModel() {
  model_.DataFolder = Cleaned(StdStr(edtDataFolder_->text()));
  model_.Filter = StdStr(cbbFilter_->currentText());
  model_.Recursive = chkRecursive_->isChecked();
  model_.FileNameAsColumn = chkFileNameAsColumn_->isChecked();
  model_.WithoutExt = chkWithoutExt_->isChecked();
  model_.MoveFiles = chkMoveFiles_->isChecked();
  model_.MoveToFolder = Cleaned(StdStr(edtMoveToFolder_->text()));
}

void TFolderChoiceController::LoadFromModel() {
  // While suspended, the signal handlers still reset the scan and labels but show no hint. For
  // that reason the labels are written last, from the model's stored count and first file.
  TSuspend suspend(*this);
  edtDataFolder_->setText(QStr(model_.DataFolder));
  if (model_.DataFolder.empty()) {
    ShowMessage(page_, "Please select a data folder.");
    edtDataFolder_->setFocus();
  }
  // An empty stored filter keeps the combo's current text, which is the first listed mask on a
  // fresh page.
  if (!model_.Filter.empty()) cbbFilter_->setCurrentText(QStr(model_.Filter));
  chkRecursive_->setChecked(model_.Recursive);
  chkFileNameAsColumn_->setChecked(model_.FileNameAsColumn);
  chkWithoutExt_->setChecked(model_.WithoutExt);
  chkMoveFiles_->setChecked(model_.MoveFiles);
  edtMoveToFolder_->setText(QStr(model_.MoveToFolder));
  lblFileCount_->setText(QStr("Files : " + std::to_string(model_.ItemCount())));
  lblFirstFile_->setText(QStr("First File : " + model_.FirstItemFile()));
}

bool TFolderChoiceController::Validate() {
  std::string folder = Cleaned(StdStr(edtDataFolder_->text()));
  if (folder.empty()) {
    ShowMessage(page_, "Please select data folder.");
    edtDataFolder_->setFocus();
    return false;
  }
  // The checks run in order: empty target, target missing on disk, then target equal to the data
  // folder. Both paths are cleaned, so "/a/" and "/a" count as the same folder.
  if (chkMoveFiles_->isChecked()) {
    std::string target = Cleaned(StdStr(edtMoveToFolder_->text()));
    std::string message;
    if (target.empty())
      message = "Please select Move To Folder.";
    else if (!DirectoryExists(target))
      message = "The Move To Folder \"" + target + "\" not exists.";
    else if (target == folder)
      message = "The Move To Folder can not same to Data Folder.";
    if (!message.empty()) {
      ShowMessage(page_, message);
      edtMoveToFolder_->setFocus();
      return false;
    }
  }
  // Scans only when no scan is cached, for example after SettingsChanged or when Preview was never
  // pressed.
  if (!scanned_) {
    scanner_.SetFolder(folder);
    scanner_.SetMask(StdStr(cbbFilter_->currentText()));
    scanner_.SetRecursive(chkRecursive_->isChecked());
    scanner_.Scan();
    scanned_ = true;
    ShowCounts();
  }
  // An empty scan fails here without a message of its own, unlike in Preview.
  if (scanner_.Count() == 0) {
    edtDataFolder_->setFocus();
    return false;
  }
  return true;
}

}  // namespace tabulith
