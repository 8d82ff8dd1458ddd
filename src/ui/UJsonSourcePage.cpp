/*
 * Builds the JSON source page and its browsing logic. TOpenJsonDlg lays out named widgets and
 * TJsonSourceUIPackage finds them by name. TJsonSourceView browses the file with its own
 * TJsonReader: tree nodes are filled lazily as they expand, the selected node becomes the
 * data-item path, and the grid previews up to kPreviewRows rows. TJsonSourceController wires the
 * file edit and the browse button to the view, sends the view's changes into NotifyChange, and
 * copies file, path and flattening settings to and from TJsonSourceOptions. The selecting_ flag
 * keeps changes made by the code from running the user-change handlers.
 */
#include "UJsonSourcePage.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>

#include "UFileLineCountCache.h"
#include "UFileUtil.h"
#include "UJsonFormatDetector.h"
#include "UJsonObjectReader.h"
#include "UJsonSourceOptions.h"
#include "UPaths.h"
#include "UStringUtil.h"
#include "UTextPreview.h"

namespace tabulith {

namespace {

// A QFileDialog filter list; entries are separated by ";;".
constexpr const char* kFileFilter =
    "JSON files (*.json);;JSON Lines files (*.jsonl);;Data files (*.dat);;All files (*)";

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Selects the entry of a list equal to `text`; false when it has none.
bool SelectText(QComboBox* box, const std::string& text) {
  // Qt::MatchFixedString compares without regard to case, so "file" would select "File".
  int index = box->findText(QStr(text), Qt::MatchFixedString);
  if (index < 0) return false;
  box->setCurrentIndex(index);
  return true;
}

// Marks a tree node whose children were already read, so expanding it again adds no duplicates.
constexpr int kLoadedRole = Qt::UserRole + 1;

}  // namespace

std::string JsonFileMissingMessage(const std::string& fileName) {
  return "Json File: \"" + fileName + "\" not exists.";
}

// ---- TOpenJsonDlg

TOpenJsonDlg::TOpenJsonDlg(QWidget* parent) : TWizardDlg("TOpenJsonDlg", parent) {
  auto* fileLine = new QHBoxLayout();
  fileLine->addWidget(Named(new QLabel("Open a JSON file", this), "lblDataFile"));
  fileLine->addWidget(Named(new QLineEdit(this), "edtDataFile"), 1);
  fileLine->addWidget(Named(new QPushButton("...", this), "btnDataFile"));
  Body()->addLayout(fileLine);

  auto* settings = new QHBoxLayout();
  auto* showAs = Named(new QComboBox(this), "cbbShowAs");
  // The handler in TJsonSourceView compares against "Struct" to choose between the tree and the
  // raw text.
  showAs->addItems({"Struct", "File"});
  auto* subLevel = Named(new QComboBox(this), "cbbSubLevel");
  // Only levels 1 to 10 exist, so a stored level outside that range cannot be selected on load.
  for (int i = 1; i <= 10; ++i) subLevel->addItem(QString::number(i));
  auto* recordOn = Named(new QComboBox(this), "cbbRecordOn");
  recordOn->setMinimumWidth(120);
  auto* arrayMode = Named(new QComboBox(this), "cbbArrayDataMode");
  arrayMode->addItems({kArrayDataModeUseFirstItem, kArrayDataModeFlatArrayItems});
  settings->addWidget(showAs);
  settings->addWidget(new QLabel("To Sublevel", this));
  settings->addWidget(subLevel);
  settings->addWidget(new QLabel("Record On", this));
  settings->addWidget(recordOn);
  settings->addWidget(new QLabel("Array Data", this));
  settings->addWidget(arrayMode);
  settings->addStretch();
  Body()->addLayout(settings);

  auto* splitter = new QSplitter(this);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* tree = Named(new QTreeWidget(left), "tvNodes");
  tree->setHeaderHidden(true);
  auto* content = Named(new QPlainTextEdit(left), "edtFileContent");
  content->setReadOnly(true);
  content->setLineWrapMode(QPlainTextEdit::NoWrap);
  // "Struct" is current from the start and currentTextChanged fires only on a change, so the
  // initial visibility must be set here.
  content->setVisible(false);
  leftLayout->addWidget(tree);
  leftLayout->addWidget(content);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* labels = new QHBoxLayout();
  labels->addWidget(Named(new QLabel("Value Node:", right), "lblValueNode"), 1);
  labels->addWidget(Named(new QLabel("Records:", right), "lblRows"));
  rightLayout->addLayout(labels);
  auto* grid = Named(new QTableWidget(right), "grdSheet");
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  rightLayout->addWidget(grid);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 2);
  Body()->addWidget(splitter, 1);
}

// ---- TJsonSourceUIPackage

void TJsonSourceUIPackage::BindControls(QWidget* p) {
  page = p;
  edtDataFile = FindControl<QLineEdit>(p, "edtDataFile");
  btnDataFile = FindControl<QPushButton>(p, "btnDataFile");
  cbbShowAs = FindControl<QComboBox>(p, "cbbShowAs");
  tvNodes = FindControl<QTreeWidget>(p, "tvNodes");
  edtFileContent = FindControl<QPlainTextEdit>(p, "edtFileContent");
  cbbSubLevel = FindControl<QComboBox>(p, "cbbSubLevel");
  cbbRecordOn = FindControl<QComboBox>(p, "cbbRecordOn");
  cbbArrayDataMode = FindControl<QComboBox>(p, "cbbArrayDataMode");
  lblValueNode = FindControl<QLabel>(p, "lblValueNode");
  lblRows = FindControl<QLabel>(p, "lblRows");
  grdSheet = FindControl<QTableWidget>(p, "grdSheet");
}

// ---- TJsonSourceView

TJsonSourceView::TJsonSourceView(TJsonSourceUIPackage& ui) : ui_(ui) {
  connect(ui_.cbbShowAs, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    bool tree = text == "Struct";
    ui_.tvNodes->setVisible(tree);
    ui_.edtFileContent->setVisible(!tree);
  });
  // Expanding a node is what reads its children; see LoadChildren.
  connect(ui_.tvNodes, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { Guarded(ui_.page, [&] { LoadChildren(item); }); });
  connect(ui_.tvNodes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item && !selecting_) Guarded(ui_.page, [&] { NodeSelected(); });
  });
  // A change of sublevel or array mode can change the columns, so the Record On list is rebuilt. A
  // change of Record On itself keeps its list.
  auto refreshCleared = [this] {
    if (selecting_) return;
    Guarded(ui_.page, [&] {
      RefreshPreview(true);
      Changed();
    });
  };
  connect(ui_.cbbSubLevel, &QComboBox::currentIndexChanged, this, refreshCleared);
  connect(ui_.cbbArrayDataMode, &QComboBox::currentIndexChanged, this, refreshCleared);
  connect(ui_.cbbRecordOn, &QComboBox::currentIndexChanged, this, [this] {
    if (selecting_) return;
    Guarded(ui_.page, [&] {
      RefreshPreview(false);
      Changed();
    });
  });
}

void TJsonSourceView::Changed() {
  if (OnChange) OnChange();
}

void TJsonSourceView::LoadFile(const std::string& fileName) {
  if (!FileExists(fileName)) {
    ShowMessage(ui_.page, JsonFileMissingMessage(fileName));
    return;
  }
  TBusyCursor busy;
  fileName_ = fileName;
  dataItem_.clear();
  ui_.edtFileContent->setPlainText(
      QStr(GetFilePreviewText(fileName, TFileLineCountCache::GetLineCount(fileName))));
  // Clearing the tree changes the current item; the flag stops that from running NodeSelected.
  selecting_ = true;
  ui_.tvNodes->clear();
  // An empty file is never treated as records. Otherwise the root is "[]" for an array,
  // one-object-per-line or multi-line-object file, and "{}" for any other file.
  bool records = GetFileSize64(fileName) > 0 &&
                 (IsJsonArrayFile(fileName) || TJsonFormatDetector::IsOneLinePerObject(fileName) ||
                  TJsonFormatDetector::IsMultipleLinePerObject(fileName));
  auto* root = new QTreeWidgetItem(ui_.tvNodes, {records ? "[]" : "{}"});
  // Shows the expand arrow before any child exists, so the lazy load can be triggered.
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  selecting_ = false;
  root->setExpanded(true);  // loads the children
  QTreeWidgetItem* select = nullptr;
  // For records whose first child is an object, that record is opened and the root selected. A
  // non-record file with exactly one top-level child selects that child.
  if (records && root->childCount() > 0 && root->child(0)->text(0) == "{}") {
    root->child(0)->setExpanded(true);
    select = root;
  } else if (!records && root->childCount() == 1) {
    select = root->child(0);
  }
  // selecting_ is already false here, so this fires NodeSelected, which sets dataItem_, refreshes
  // the preview and reports a change.
  if (select) ui_.tvNodes->setCurrentItem(select);
  ui_.tvNodes->scrollToTop();
}

void TJsonSourceView::LoadChildren(QTreeWidgetItem* item) {
  if (item->data(0, kLoadedRole).toBool()) return;
  item->setData(0, kLoadedRole, true);
  reader_.Close();
  reader_.SetFileName(fileName_);
  // The reader is opened at the node's path with Record On cleared, only to list the child names.
  reader_.dataItem = PathOf(item);
  reader_.recordOn.clear();
  reader_.Open();
  std::vector<std::string> names = reader_.ChildNodeNames();
  reader_.Close();
  bool wasSelecting = selecting_;
  selecting_ = true;
  int counted = 0;
  for (const std::string& name : names) {
    // Only names other than "{}" count toward kMaxChildNodes. Once 20 have been added, the next
    // name of any kind becomes a "..." item and the loop ends; 25 named children give 20 items
    // plus "...".
    if (counted == kMaxChildNodes) {
      new QTreeWidgetItem(item, {"..."});
      break;
    }
    auto* child = new QTreeWidgetItem(item, {QStr(name)});
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (name != "{}") ++counted;
  }
  // A node without children drops its arrow so it no longer looks expandable.
  if (names.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  selecting_ = wasSelecting;
}

// Joins names with "|" and writes record items ("{}" or "...") as "^" plus their index in the
// parent. For example, the third "{}" under "data" under the root "{}" gives "{}|data^2".
std::string TJsonSourceView::PathOf(QTreeWidgetItem* item) {
  std::string text = StdStr(item->text(0));
  QTreeWidgetItem* parent = item->parent();
  if (!parent) return text;
  if (text == "{}" || text == "...")
    return PathOf(parent) + "^" + std::to_string(parent->indexOfChild(item));
  return PathOf(parent) + "|" + text;
}

void TJsonSourceView::NodeSelected() {
  QTreeWidgetItem* item = ui_.tvNodes->currentItem();
  // The "..." placeholder is not a data node, so selecting it keeps the old path.
  if (!item || item->text(0) == "...") return;
  dataItem_ = PathOf(item);
  RefreshPreview(true);
  Changed();
}

void TJsonSourceView::ConfigureReader(const std::string& recordOn) {
  reader_.Close();
  reader_.SetFileName(fileName_);
  reader_.dataItem = dataItem_;
  reader_.sublevel = ui_.cbbSubLevel->currentText().toInt();
  reader_.arrayDataMode = StdStr(ui_.cbbArrayDataMode->currentText());
  reader_.recordOn = recordOn;
}

void TJsonSourceView::RefreshPreview(bool clearRecordOn) {
  if (fileName_.empty()) return;
  TBusyCursor busy;
  // Record On can only be chosen in use-first-item mode; the combo is disabled otherwise.
  bool useFirst = ui_.cbbArrayDataMode->currentText() == kArrayDataModeUseFirstItem;
  ConfigureReader(clearRecordOn ? std::string() : StdStr(ui_.cbbRecordOn->currentText()));
  reader_.Open();
  if (clearRecordOn) {
    bool wasSelecting = selecting_;
    selecting_ = true;
    // Refilling the list would fire the Record On handler without the flag. Index -1 leaves no
    // choice selected, so an empty Record On is saved until the user picks one.
    ui_.cbbRecordOn->clear();
    for (const std::string& choice : reader_.RecordOnChoices())
      ui_.cbbRecordOn->addItem(QStr(choice));
    ui_.cbbRecordOn->setCurrentIndex(-1);
    selecting_ = wasSelecting;
  }
  ui_.cbbRecordOn->setEnabled(useFirst);
  ui_.lblValueNode->setText(QStr("Value Node: " + reader_.DataItemName()));
  ui_.lblRows->setText(QStr("Records: " + std::to_string(reader_.RowCount()) + " Rows"));
  FillGrid();
  reader_.Close();
}

void TJsonSourceView::FillGrid() {
  QTableWidget* grid = ui_.grdSheet;
  int columns = reader_.ColumnCount();
  // Shows at most kPreviewRows (20) rows even when the reader reports more.
  int rows = int(std::min<std::int64_t>(reader_.RowCount(), kPreviewRows));
  grid->clear();
  // Column 0 holds the 1-based row number, so there is one more column than the reader reports.
  grid->setColumnCount(columns + 1);
  QStringList headers{""};
  for (int c = 0; c < columns; ++c) headers << QStr(reader_.ColumnName(c));
  grid->setHorizontalHeaderLabels(headers);
  grid->setRowCount(0);
  if (reader_.RowCount() > 0) reader_.GotoIndex(1);
  // Also runs when the row count is unknown, until HasNext is false or 20 rows are shown. Next is
  // not called after the last previewed row.
  for (int r = 0; (rows > 0 || reader_.IsRowCountUnknown()) && r < kPreviewRows; ++r) {
    if (!reader_.HasNext()) break;
    grid->insertRow(r);
    grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    for (int c = 0; c < columns; ++c)
      grid->setItem(r, c + 1, new QTableWidgetItem(QStr(CutToChars(reader_.Value(c), kCellChars))));
    if (r + 1 < kPreviewRows) reader_.Next();
  }
  grid->resizeColumnsToContents();
  // Column widths are capped at 300 pixels after the fit to contents.
  for (int c = 0; c <= columns; ++c)
    if (grid->columnWidth(c) > 300) grid->setColumnWidth(c, 300);
}

// Walks the path one "|" segment at a time. For "{}|data^2|name", "{}" matches the root and is
// skipped, "data^2" opens child "data" and steps into its third child, and "name" opens the child
// of that name.
void TJsonSourceView::SelectDataItemPath(const std::string& path) {
  QTreeWidgetItem* node = ui_.tvNodes->topLevelItem(0);
  if (!node) return;
  selecting_ = true;
  // Clears selecting_ on every return path, including the early ones that report an error.
  struct TRestore {
    bool& flag;
    ~TRestore() { flag = false; }
  } restore{selecting_};
  LoadChildren(node);
  node->setExpanded(true);
  std::vector<std::string> segments = SplitString(path, "|");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& segment = segments[i];
    std::size_t caret = segment.find('^');
    std::string name = segment.substr(0, caret);
    int index = caret == std::string::npos ? 0 : std::atoi(segment.substr(caret + 1).c_str());
    QTreeWidgetItem* child = nullptr;
    if (i == 0 && name == StdStr(node->text(0))) {
      // The root itself; an index picks one of its records.
      if (caret == std::string::npos) continue;
      child = node;
    } else if (segment == "{}" || segment == "[]" || segment.empty()) {
      continue;
    } else {
      for (int c = 0; c < node->childCount() && !child; ++c)
        if (StdStr(node->child(c)->text(0)) == name) child = node->child(c);
    }
    if (!child) {
      ShowMessage(ui_.page, "Node: \"" + name + "\" not exists.");
      return;
    }
    LoadChildren(child);
    child->setExpanded(true);
    if (caret == std::string::npos) {
      node = child;
      continue;
    }
    // The index is 0-based; a child with 2 children and index 2 is reported.
    if (child->childCount() < index + 1) {
      ShowMessage(ui_.page, "Node \"" + name + "\" child count is " +
                                std::to_string(child->childCount()) + ", index is " +
                                std::to_string(index));
      return;
    }
    node = child->child(index);
    LoadChildren(node);
    node->setExpanded(true);
  }
  // Selected while selecting_ is still set, so NodeSelected does not run and no preview is drawn;
  // the caller refreshes it.
  ui_.tvNodes->setCurrentItem(node);
  // An empty path stores the path of the node reached instead of staying empty.
  dataItem_ = path.empty() ? PathOf(node) : path;
}

// ---- TJsonSourceController

TJsonSourceController::TJsonSourceController(TJsonSourceUIPackage& ui, TJsonSourceOptions& model)
    : ui_(ui), model_(model), view_(ui) {
  // View changes go through NotifyChange, so they are dropped while the controller is suspended
  // during a session load.
  view_.OnChange = [this] { NotifyChange(); };
  // The file can be picked only in a 1-to-1 session; Validate accepts the page when the edit is
  // disabled.
  ui_.edtDataFile->setEnabled(model_.SetType == kSetType1To1);
  ui_.btnDataFile->setEnabled(model_.SetType == kSetType1To1);
  QObject::connect(ui_.edtDataFile, &QLineEdit::editingFinished, &view_, [this] {
    std::string name = Trim(StdStr(ui_.edtDataFile->text()));
    // Skips an empty name or the file already loaded, so leaving the edit without a change does
    // not reload it.
    if (name.empty() || name == view_.FileName()) return;
    Guarded(ui_.page, [&] {
      view_.LoadFile(name);
      NotifyChange();
    });
  });
  QObject::connect(static_cast<QPushButton*>(ui_.btnDataFile), &QPushButton::clicked, &view_,
                   [this] {
                     QString chosen = QFileDialog::getOpenFileName(
                         ui_.page, "Open a JSON file", ui_.edtDataFile->text(), kFileFilter);
                     if (chosen.isEmpty()) return;
                     ui_.edtDataFile->setText(chosen);
                     // Reuses the editingFinished handler so a browsed file loads the same way as
                     // a typed one.
                     emit ui_.edtDataFile->editingFinished();
                   });
}

void TJsonSourceController::SetDataFileName(const std::string& fileName) {
  ui_.edtDataFile->setText(QStr(fileName));
  view_.LoadFile(fileName);
  NotifyChange();
}

void TJsonSourceController::SaveToModel() {
  std::string file = Trim(StdStr(ui_.edtDataFile->text()));
  // SetDataFileName is called only when the text differs from the stored file.
  if (file != model_.DataFile) model_.SetDataFileName(file);
  model_.SetDataItem(view_.DataItem());
  model_.Sublevel = ui_.cbbSubLevel->currentText().toInt();
  model_.RecordOn = StdStr(ui_.cbbRecordOn->currentText());
  model_.ArrayDataMode = StdStr(ui_.cbbArrayDataMode->currentText());
}

void TJsonSourceController::LoadFromModel() {
  ui_.edtDataFile->setText(QStr(model_.DataFile));
  if (model_.DataFile.empty()) return;
  view_.LoadFile(model_.DataFile);
  // LoadFile returns early for a missing file and leaves FileName unchanged, so the rest of the
  // load is skipped.
  if (view_.FileName() != model_.DataFile) return;
  view_.SelectDataItemPath(model_.DataItem);
  if (!SelectText(ui_.cbbSubLevel, std::to_string(model_.Sublevel)))
    ShowMessage(ui_.page, "Can not set SubLevel to \"" + std::to_string(model_.Sublevel) + "\".");
  if (!model_.ArrayDataMode.empty() && !SelectText(ui_.cbbArrayDataMode, model_.ArrayDataMode))
    ShowMessage(ui_.page, "Can not set Array Data \"" + model_.ArrayDataMode + "\".");
  // Record On last: the refresh after the other settings empties its list,
  // and the session's choice must survive it.
  view_.RefreshPreview(true);
  if (!model_.RecordOn.empty()) {
    if (SelectText(ui_.cbbRecordOn, model_.RecordOn))
      view_.RefreshPreview(false);
    else
      ShowMessage(ui_.page, "Can not set Record On \"" + model_.RecordOn + "\".");
  }
}

// Checks the file only; tree and setting choices are not checked here.
bool TJsonSourceController::Validate() {
  if (!ui_.edtDataFile->isEnabled()) return true;
  std::string name = Trim(StdStr(ui_.edtDataFile->text()));
  if (name.empty()) {
    ShowMessage(ui_.page, "Please select data file.");
    ui_.edtDataFile->setFocus();
    return false;
  }
  if (!FileExists(name)) {
    ShowMessage(ui_.page, JsonFileMissingMessage(name));
    ui_.edtDataFile->setFocus();
    return false;
  }
  // Loads a typed name that was never loaded, so the view matches the edit before the page is
  // left.
  if (name != view_.FileName()) view_.LoadFile(name);
  return true;
}

}  // namespace tabulith
