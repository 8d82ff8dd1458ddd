/*
 * Builds the wizard's shared window and two of its pages. TWizardDlg lays out a step list on the
 * left, a body layout that each page fills, and Back, Next and Cancel. The buttons and the close
 * box only call the page's OnBack, OnNext and OnClose callbacks, each inside Guarded so an
 * exception becomes an error box. TPreviewSummaryDlg adds the summary, the row limits, the error
 * count, the log file and the preview grid. TOutputDlg adds the progress bar, the output log and
 * its own buttons, which BeginRun and EndRun switch around a conversion run.
 */
#include "UWizardDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "UUIUtil.h"

namespace tabulith {

namespace {

// Names each control so that handlers elsewhere can find it with findChild.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TWizardDlg::TWizardDlg(const char* name, QWidget* parent) : QDialog(parent) {
  setObjectName(name);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  auto* middle = new QHBoxLayout();
  lstSteps_ = Named(new QListWidget(this), "lstSteps");
  lstSteps_->setFixedWidth(150);
  // The step list only shows where the wizard is. It takes no selection and no focus, so it cannot
  // be used to jump between steps.
  lstSteps_->setSelectionMode(QAbstractItemView::NoSelection);
  lstSteps_->setFocusPolicy(Qt::NoFocus);
  middle->addWidget(lstSteps_);
  body_ = new QVBoxLayout();
  middle->addLayout(body_, 1);
  outer->addLayout(middle, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  btnBack = Named(new QPushButton("< Back", this), "btnBack");
  btnNext = Named(new QPushButton("Next >", this), "btnNext");
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  // Next is the default button, so Enter in a field moves forward.
  btnNext->setDefault(true);
  for (QPushButton* button : {btnBack, btnNext, btnCancel}) buttons->addWidget(button);
  outer->addLayout(buttons);
  // A callback that is not set makes its button do nothing.
  connect(btnBack, &QPushButton::clicked, this, [this] {
    if (OnBack) Guarded(this, OnBack);
  });
  connect(btnNext, &QPushButton::clicked, this, [this] {
    if (OnNext) Guarded(this, OnNext);
  });
  // Cancel goes through reject, which Escape also calls, so both end in OnClose and neither closes
  // the dialog directly.
  connect(btnCancel, &QPushButton::clicked, this, &TWizardDlg::reject);
  resize(820, 560);
}

// Each step shows its first text with its second text indented on a line below. Only the step at
// `current` is bold and keeps its colour, and the rest are grey. An out-of-range current, such as
// -1, greys every step and leaves the window title unchanged.
void TWizardDlg::SetSteps(const TStepTitles& steps, int current) {
  lstSteps_->clear();
  for (int i = 0; i < int(steps.size()); ++i) {
    auto* item = new QListWidgetItem(QStr(steps[i].first + "\n  " + steps[i].second), lstSteps_);
    QFont font = item->font();
    font.setBold(i == current);
    item->setFont(font);
    if (i != current) item->setForeground(Qt::gray);
  }
  if (current >= 0 && current < int(steps.size())) setWindowTitle(QStr(steps[current].first));
}

void TWizardDlg::reject() {
  // QDialog::reject is never called, so the dialog stays open unless OnClose hides it.
  if (OnClose) Guarded(this, OnClose);
}

void TWizardDlg::closeEvent(QCloseEvent* event) {
  // The wizard hides its pages itself when it agrees to close.
  event->ignore();
  if (OnClose) Guarded(this, OnClose);
}

// ---- TPreviewSummaryDlg

TPreviewSummaryDlg::TPreviewSummaryDlg(QWidget* parent) : TWizardDlg("TPreviewSummaryDlg", parent) {
  auto* summary = Named(new QPlainTextEdit(this), "memSummary");
  summary->setReadOnly(true);
  summary->setMaximumHeight(70);
  Body()->addWidget(summary);
  auto* form = new QFormLayout();
  auto* rowsLine = new QHBoxLayout();
  auto* rows = Named(new QComboBox(this), "cbbConvertRows");
  rows->addItems({"All", "Part"});
  auto* count = Named(new QSpinBox(this), "edtConvertRows");
  // Row counts go up to 2000000000, which fits in the int a QSpinBox holds.
  count->setRange(0, 2000000000);
  auto* skipLabel = Named(new QLabel("Skip Rows", this), "lblSkipRows");
  auto* skip = Named(new QSpinBox(this), "edtSkipRows");
  skip->setRange(0, 2000000000);
  for (QWidget* widget : std::initializer_list<QWidget*>{rows, count, skipLabel, skip})
    rowsLine->addWidget(widget);
  rowsLine->addStretch();
  form->addRow("Convert Rows ", rowsLine);
  auto* errors = Named(new QSpinBox(this), "edtErrorsToAllow");
  errors->setRange(0, 2000000000);
  form->addRow("Errors to allow", errors);
  auto* logLine = new QHBoxLayout();
  auto* logFile = Named(new QLineEdit(this), "edtLogFile");
  logFile->setReadOnly(true);
  auto* browse = Named(new QPushButton("...", this), "btnLogFile");
  logLine->addWidget(logFile);
  logLine->addWidget(browse);
  form->addRow("Log File", logLine);
  Body()->addLayout(form);
  auto* grid = Named(new QTableWidget(this), "grdPreview");
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  Body()->addWidget(grid, 1);
  // The row count and Skip Rows show only for "Part". Calling partOnly right after connect applies
  // this to the starting "All", so they start hidden.
  auto partOnly = [count, skipLabel, skip](const QString& text) {
    bool part = text == "Part";
    count->setVisible(part);
    skipLabel->setVisible(part);
    skip->setVisible(part);
  };
  connect(rows, &QComboBox::currentTextChanged, this, partOnly);
  partOnly(rows->currentText());
}

// Only the summary text is replaced, and the other controls keep their values.
void TPreviewSummaryDlg::Prepare(const std::string& description) {
  findChild<QPlainTextEdit*>("memSummary")->setPlainText(QStr(description));
}

// ---- TOutputDlg

TOutputDlg::TOutputDlg(QWidget* parent) : TWizardDlg("TOutputDlg", parent) {
  auto* bar = Named(new QProgressBar(this), "pbConvert");
  bar->setRange(0, 100);
  bar->setValue(0);
  Body()->addWidget(bar);
  auto* labels = new QHBoxLayout();
  labels->addWidget(Named(new QLabel(this), "lblMessage"), 1);
  labels->addWidget(Named(new QLabel(this), "lblPercent"));
  Body()->addLayout(labels);
  auto* notify = Named(new QLabel(this), "lblNotify");
  notify->setStyleSheet("color: blue");
  notify->setWordWrap(true);
  Body()->addWidget(notify);
  auto* memo = Named(new QPlainTextEdit(this), "memOutput");
  memo->setReadOnly(true);
  Body()->addWidget(memo, 1);
  auto* buttons = new QHBoxLayout();
  auto* stop = Named(new QPushButton("Stop", this), "btnStop");
  auto* save = Named(new QPushButton("Save Session", this), "btnSaveSession");
  auto* view = Named(new QPushButton("View", this), "btnView");
  auto* close = Named(new QPushButton("Close", this), "btnClose");
  close->setToolTip("Close wizard and see import results");
  for (QPushButton* button : {stop, save, view, close}) buttons->addWidget(button);
  buttons->addStretch();
  Body()->addLayout(buttons);
  stop->setEnabled(false);
  // The output page has no Next or Cancel. Of the shared buttons only Back remains, and BeginRun
  // and EndRun switch it.
  btnNext->setVisible(false);
  btnCancel->setVisible(false);
  // Each button calls its callback, if one is set, inside Guarded.
  connect(stop, &QPushButton::clicked, this, [this] {
    if (OnStop) Guarded(this, OnStop);
  });
  connect(save, &QPushButton::clicked, this, [this] {
    if (OnSaveSession) Guarded(this, OnSaveSession);
  });
  connect(view, &QPushButton::clicked, this, [this] {
    if (OnView) Guarded(this, OnView);
  });
  connect(close, &QPushButton::clicked, this, [this] {
    if (OnCloseButton) Guarded(this, OnCloseButton);
  });
}

// During a run only Stop is enabled, and Back, Close, Save Session and View are off so the run
// cannot be left or saved midway. EndRun reverses each of these and clears running_.
void TOutputDlg::BeginRun() {
  running_ = true;
  btnBack->setEnabled(false);
  for (const char* name : {"btnClose", "btnSaveSession", "btnView"})
    findChild<QPushButton*>(name)->setEnabled(false);
  findChild<QPushButton*>("btnStop")->setEnabled(true);
}

void TOutputDlg::EndRun() {
  running_ = false;
  btnBack->setEnabled(true);
  for (const char* name : {"btnClose", "btnSaveSession", "btnView"})
    findChild<QPushButton*>(name)->setEnabled(true);
  findChild<QPushButton*>("btnStop")->setEnabled(false);
}

}  // namespace tabulith
