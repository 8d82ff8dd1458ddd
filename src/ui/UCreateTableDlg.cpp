/*
 * Implements a dialog for designing a table. It has a columns grid and an indexes grid, a stacked
 * view that swaps the form for the generated SQL, and a small window that shows a creation result
 * together with its SQL. A table creator supplies the type names, which grid parts are shown, and
 * the name checks, and it builds and runs the SQL; a dictionary supplies the schema names. Rows
 * come either from proposed fields or from an existing table's info, and the filling_ flag keeps
 * the change handlers quiet while code fills the grids. OK validates every row, turns the grids
 * into table info and asks the creator to create the table.
 */
#include "UCreateTableDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "UStringUtil.h"
#include "UTableCreator.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

// Column indexes of the two grids; each must match the order of the headers given to NewGrid.
enum TColumnCell { kFieldName, kDataType, kDefault, kNotNull, kPrimaryKey, kAutoIncrement };
enum TIndexCell { kIndexName, kIndexColumns, kIndexType };

template <class T>
T* Named(T* widget, const char* name) {
  // Object names let findChild locate these widgets later, as SetReadOnly does for the buttons.
  widget->setObjectName(name);
  return widget;
}

QTableWidgetItem* CheckItem(bool checked) {
  auto* item = new QTableWidgetItem();
  // No ItemIsEditable flag: check cells can only be toggled, not typed into.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

bool Checked(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  // A cell without an item counts as unchecked.
  return item && item->checkState() == Qt::Checked;
}

void SetChecked(QTableWidget* grid, int row, int column, bool checked) {
  if (QTableWidgetItem* item = grid->item(row, column))
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// A cell's text, whether it holds an item or a combo box.
std::string CellText(const QTableWidget* grid, int row, int column) {
  // Data type and index type cells are combo boxes set as cell widgets, not items, so their text
  // comes from the combo.
  if (auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column)))
    return StdStr(combo->currentText());
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? StdStr(item->text()) : std::string();
}

QComboBox* CellCombo(QTableWidget* grid, int row, int column) {
  return qobject_cast<QComboBox*>(grid->cellWidget(row, column));
}

QTableWidget* NewGrid(QWidget* parent, const char* name, const QStringList& headers) {
  auto* grid = Named(new QTableWidget(0, int(headers.size()), parent), name);
  grid->setHorizontalHeaderLabels(headers);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

// The row after the selected one, or after the first row.
int InsertPosition(const QTableWidget* grid) {
  int current = grid->currentRow();
  // An empty grid inserts at row 0. With three rows and row 1 selected the new row is 2; with no
  // selection it is 1.
  if (grid->rowCount() == 0) return 0;
  return (current >= 0 ? current : 0) + 1;
}

}  // namespace

// ---- TSqlMessageForm

TSqlMessageForm::TSqlMessageForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TSqlMessageForm");
  setWindowTitle("Sql Message");
  auto* layout = new QVBoxLayout(this);
  txtMessage_ = Named(new QLabel(this), "txtMessage");
  txtMessage_->setWordWrap(true);
  edtSql_ = Named(new QPlainTextEdit(this), "edtSql");
  edtSql_->setReadOnly(true);
  auto* close = Named(new QPushButton("Close", this), "btnClose");
  // Close accepts the dialog, which ends the exec in ShowMessage.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(txtMessage_);
  layout->addWidget(edtSql_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  resize(560, 320);
}

// "\r\n" becomes "\n" in both texts; exec blocks until the window closes.
void TSqlMessageForm::ShowMessage(const std::string& message, const std::string& sql) {
  txtMessage_->setText(QStr(ReplaceAll(message, "\r\n", "\n")));
  edtSql_->setPlainText(QStr(ReplaceAll(sql, "\r\n", "\n")));
  exec();
}

// ---- TCreateTableDlg

TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TCreateTableDlg");
  setWindowTitle("Create Table");
  // A child of this dialog, so Qt frees it together with the dialog; the same form is reused for
  // every result.
  messageForm_ = new TSqlMessageForm(this);
  auto* layout = new QVBoxLayout(this);
  // Page 0 of pnlMain_ is the design form and page 1 the SQL text; ViewForm relies on the form
  // being index 0.
  pnlMain_ = Named(new QStackedWidget(this), "pnlMain");
  auto* design = Named(new QWidget(pnlMain_), "pnlDesign");
  auto* designLayout = new QVBoxLayout(design);
  designLayout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout();
  edtTableName_ = Named(new QLineEdit(design), "edtTableName");
  form->addRow("Table Name", edtTableName_);
  lblSchema_ = Named(new QLabel("Schema", design), "lblSchema");
  cbbSchema_ = Named(new QComboBox(design), "cbbSchema");
  form->addRow(lblSchema_, cbbSchema_);
  cbbFieldTypeMode_ = Named(new QComboBox(design), "cbbFieldTypeMode");
  form->addRow(Named(new QLabel("Field Type ", design), "lblFieldTypeMode"), cbbFieldTypeMode_);
  designLayout->addLayout(form);

  pcTable_ = Named(new QTabWidget(design), "pcTable");
  auto* columnsTab = Named(new QWidget(pcTable_), "tabColumns");
  auto* columnsLayout = new QVBoxLayout(columnsTab);
  grdColumns_ = NewGrid(
      columnsTab, "grdColumns",
      {"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"});
  grdColumns_->setColumnWidth(kFieldName, 180);
  grdColumns_->setColumnWidth(kDataType, 150);
  columnsLayout->addWidget(grdColumns_);
  auto* columnButtons = new QHBoxLayout();
  auto* insertColumn = Named(new QPushButton("Insert Column", columnsTab), "btnInsertColumn");
  auto* deleteColumn = Named(new QPushButton("Delete Column", columnsTab), "btnDeleteColumn");
  columnButtons->addWidget(insertColumn);
  columnButtons->addWidget(deleteColumn);
  columnButtons->addStretch();
  columnsLayout->addLayout(columnButtons);
  pcTable_->addTab(columnsTab, "Columns");

  auto* indexesTab = Named(new QWidget(pcTable_), "tabIndexes");
  auto* indexesLayout = new QVBoxLayout(indexesTab);
  grdIndexes_ = NewGrid(indexesTab, "grdIndexes", {"Index Name", "Columns", "Index Type"});
  grdIndexes_->setColumnWidth(kIndexName, 160);
  grdIndexes_->setColumnWidth(kIndexColumns, 200);
  indexesLayout->addWidget(grdIndexes_);
  auto* indexButtons = new QHBoxLayout();
  auto* insertIndex = Named(new QPushButton("+", indexesTab), "btnInsertIndex");
  insertIndex->setToolTip("Insert Column");
  auto* deleteIndex = Named(new QPushButton("-", indexesTab), "btnDeleteIndex");
  deleteIndex->setToolTip("Delete Column");
  indexButtons->addWidget(insertIndex);
  indexButtons->addWidget(deleteIndex);
  indexButtons->addStretch();
  indexesLayout->addLayout(indexButtons);
  pcTable_->addTab(indexesTab, "Indexes");
  designLayout->addWidget(pcTable_);
  pnlMain_->addWidget(design);
  synSql_ = Named(new QPlainTextEdit(pnlMain_), "synSql");
  synSql_->setReadOnly(true);
  pnlMain_->addWidget(synSql_);
  layout->addWidget(pnlMain_);

  auto* buttons = new QHBoxLayout();
  btnViewForm_ = Named(new QToolButton(this), "btnViewForm");
  btnViewForm_->setText("View Form");
  btnViewForm_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(btnViewForm_);
  // View SQL runs under Guarded, like OK, because ViewSql throws without a creator; View Form only
  // switches back.
  menu->addAction("View SQL", this, [this] { Guarded(this, [this] { ViewSql(); }); })
      ->setObjectName("actViewSql");
  menu->addAction("View Form", this, [this] { ViewForm(); })->setObjectName("actViewForm");
  btnViewForm_->setMenu(menu);
  connect(btnViewForm_, &QToolButton::clicked, this, [this] { ViewForm(); });
  auto* ok = Named(new QPushButton("OK", this), "btnOK");
  ok->setDefault(true);
  auto* cancel = Named(new QPushButton("Cancel", this), "btnCancel");
  buttons->addWidget(btnViewForm_);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, [this] { Guarded(this, [this] { Ok(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Mode changes caused by code while filling_ is set are ignored, so a refill does not overwrite
  // row types.
  connect(cbbFieldTypeMode_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) FieldTypeModeChanged();
  });
  connect(grdColumns_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // A column that may hold nulls can be neither key nor counter.
    if (filling_ || item->column() != kNotNull || item->checkState() == Qt::Checked) return;
    SetChecked(grdColumns_, item->row(), kPrimaryKey, false);
    SetChecked(grdColumns_, item->row(), kAutoIncrement, false);
  });
  connect(insertColumn, &QPushButton::clicked, this, [this] {
    int row = InsertPosition(grdColumns_);
    // New rows take the creator's default type, or no type without a creator.
    AddColumnRow(row, "", creator_ ? creator_->DefaultType() : "");
    grdColumns_->setCurrentCell(row, kFieldName);
  });
  connect(deleteColumn, &QPushButton::clicked, this, [this] {
    // Deletion needs a selected row; otherwise the user is told to pick one.
    if (grdColumns_->currentRow() < 0)
      return tabulith::ShowMessage(this, "Please select the COLUMN you want to delete.");
    grdColumns_->removeRow(grdColumns_->currentRow());
  });
  connect(insertIndex, &QPushButton::clicked, this, [this] {
    int row = InsertPosition(grdIndexes_);
    // New index rows start as NON_UNIQUE with an empty name and columns, which ValidateInput
    // rejects until they are filled.
    AddIndexRow(row, "", "", "NON_UNIQUE");
    grdIndexes_->setCurrentCell(row, kIndexName);
  });
  connect(deleteIndex, &QPushButton::clicked, this, [this] {
    if (grdIndexes_->currentRow() < 0)
      return tabulith::ShowMessage(this, "Please select the INDEX you want to delete.");
    grdIndexes_->removeRow(grdIndexes_->currentRow());
  });
  resize(680, 480);
}

// The creator may already be gone (its owner frees it first); it keeps a
// pointer to the last definition but never reads it after the window.
TCreateTableDlg::~TCreateTableDlg() = default;

// Hides the grid parts the creator does not support; tab 1 is the indexes tab. The type mode list
// is rebuilt with kAutoDetect at index 0 and then the creator's choices, with filling_ set so
// existing rows keep their types. A null creator changes nothing.
void TCreateTableDlg::SetTableCreator(TTableCreator* creator) {
  creator_ = creator;
  if (!creator_) return;
  grdColumns_->setColumnHidden(kAutoIncrement, !creator_->ShowAutoIncrement());
  grdColumns_->setColumnHidden(kDefault, !creator_->ShowDefaultValue());
  grdColumns_->setColumnHidden(kNotNull, !creator_->ShowNotNull());
  pcTable_->setTabVisible(1, creator_->ShowIndexes());
  filling_ = true;
  cbbFieldTypeMode_->clear();
  cbbFieldTypeMode_->addItem(kAutoDetect);
  for (const std::string& type : creator_->DefaultTypeChoices())
    cbbFieldTypeMode_->addItem(QStr(type));
  filling_ = false;
}

void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary) {
  dictionary_ = dictionary;
  // The schema list is cleared either way, so without schemas BuildTableInfo reads an empty
  // schema.
  bool schemas = dictionary_ && dictionary_->HasSchemas();
  lblSchema_->setVisible(schemas);
  cbbSchema_->setVisible(schemas);
  cbbSchema_->clear();
  if (!schemas) return;
  for (const std::string& name : dictionary_->GetSchemaNames()) cbbSchema_->addItem(QStr(name));
  cbbSchema_->setCurrentText(QStr(dictionary_->GetDefaultSchema()));
}

void TCreateTableDlg::SetTableName(const std::string& name) {
  edtTableName_->setText(QStr(name));
}

std::string TCreateTableDlg::GetTableName() const {
  return Trim(StdStr(edtTableName_->text()));
}

// Keeps a copy of the fields, each a name with its proposed type, and refills the grid from it.
void TCreateTableDlg::SetFields(const TNameValueList& fields) {
  fields_ = fields;
  FillFromFields();
}

void TCreateTableDlg::AddColumnRow(int row, const std::string& name, const std::string& type) {
  // filling_ is saved and restored instead of cleared, so a call from FillFromFields or
  // LoadTableInfo keeps their flag set and the itemChanged signals from setItem are ignored.
  bool wasFilling = filling_;
  filling_ = true;
  grdColumns_->insertRow(row);
  grdColumns_->setItem(row, kFieldName, new QTableWidgetItem(QStr(name)));
  auto* types = new QComboBox(grdColumns_);
  // Editable, so any type name can be typed in; disabled while the dialog is read-only.
  types->setEditable(true);
  if (creator_)
    for (const std::string& typeName : creator_->TypeNames()) types->addItem(QStr(typeName));
  types->setCurrentText(QStr(type));
  types->setEnabled(!readOnly_);
  grdColumns_->setCellWidget(row, kDataType, types);
  grdColumns_->setItem(row, kDefault, new QTableWidgetItem());
  grdColumns_->setItem(row, kNotNull, CheckItem(false));
  grdColumns_->setItem(row, kPrimaryKey, CheckItem(false));
  grdColumns_->setItem(row, kAutoIncrement, CheckItem(false));
  filling_ = wasFilling;
}

void TCreateTableDlg::AddIndexRow(int row, const std::string& name, const std::string& columns,
                                  const std::string& type) {
  grdIndexes_->insertRow(row);
  grdIndexes_->setItem(row, kIndexName, new QTableWidgetItem(QStr(name)));
  grdIndexes_->setItem(row, kIndexColumns, new QTableWidgetItem(QStr(columns)));
  // Not editable: an index type is only ever "UNIQUE" or "NON_UNIQUE".
  auto* types = new QComboBox(grdIndexes_);
  types->addItems({"UNIQUE", "NON_UNIQUE"});
  types->setCurrentText(QStr(type));
  types->setEnabled(!readOnly_);
  grdIndexes_->setCellWidget(row, kIndexType, types);
}

// Every field becomes a row, and its proposed type is remembered under its name. The mode is reset
// to index 0 while filling_ is set, so FieldTypeModeChanged does not run.
void TCreateTableDlg::FillFromFields() {
  filling_ = true;
  grdColumns_->setRowCount(0);
  proposedTypes_.Clear();
  for (int i = 0; i < fields_.Count(); ++i) {
    AddColumnRow(i, fields_.Name(i), fields_.ValueFromIndex(i));
    proposedTypes_.SetValue(fields_.Name(i), fields_.ValueFromIndex(i));
  }
  cbbFieldTypeMode_->setCurrentIndex(0);
  filling_ = false;
}

void TCreateTableDlg::FieldTypeModeChanged() {
  // Index 0 (kAutoDetect), or -1 for an empty combo, gives rows their proposed types back. Any
  // other choice sets every row to the chosen type.
  bool automatic = cbbFieldTypeMode_->currentIndex() <= 0;
  std::string chosen = StdStr(cbbFieldTypeMode_->currentText());
  for (int row = 0; row < grdColumns_->rowCount(); ++row) {
    QComboBox* type = CellCombo(grdColumns_, row, kDataType);
    if (!type) continue;
    // Proposals are looked up by the row's current trimmed name, so a renamed row loses its
    // proposal.
    std::string name = Trim(CellText(grdColumns_, row, kFieldName));
    if (automatic) {
      // A row added by hand has no proposal and keeps what it shows.
      if (proposedTypes_.IndexOfName(name) >= 0)
        type->setCurrentText(QStr(proposedTypes_.Value(name)));
    } else {
      type->setCurrentText(QStr(chosen));
    }
  }
}

// Fills the whole form from an existing table, the schema only when its combo is shown. Not-null
// comes from the text in NotNulls through ReadBool; the other flags come from TFieldInfo.
void TCreateTableDlg::LoadTableInfo(const TTableInfo& info) {
  filling_ = true;
  edtTableName_->setText(QStr(info.TableName));
  if (cbbSchema_->isVisible()) cbbSchema_->setCurrentText(QStr(info.Schema));
  grdColumns_->setRowCount(0);
  for (std::size_t i = 0; i < info.FieldNames.size(); ++i) {
    TFieldInfo field;
    field.LoadFrom(info, info.FieldNames[i]);
    int row = int(i);
    AddColumnRow(row, field.Name, field.FieldType);
    // AddColumnRow has just created this item, so item() is not null here.
    grdColumns_->item(row, kDefault)->setText(QStr(field.DefaultValue));
    SetChecked(grdColumns_, row, kNotNull, TTableInfo::ReadBool(info.NotNulls.Value(field.Name)));
    SetChecked(grdColumns_, row, kPrimaryKey, field.PrimaryKey);
    SetChecked(grdColumns_, row, kAutoIncrement, field.AutoIncrement);
  }
  grdIndexes_->setRowCount(0);
  // Each index row pairs the index's columns with the type found under the same index name.
  for (int i = 0; i < info.IndexColumns.Count(); ++i)
    AddIndexRow(i, info.IndexColumns.Name(i), info.IndexColumns.ValueFromIndex(i),
                info.IndexTypes.Value(info.IndexColumns.Name(i)));
  filling_ = false;
}

void TCreateTableDlg::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  edtTableName_->setReadOnly(readOnly);
  cbbSchema_->setEnabled(!readOnly);
  cbbFieldTypeMode_->setEnabled(!readOnly);
  // Edit triggers block typing into items and combos are disabled. Only items that carry a check
  // state lose or regain ItemIsUserCheckable, so text cells keep their flags. Combos added later
  // follow readOnly_.
  auto triggers = readOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers;
  for (QTableWidget* grid : {grdColumns_, grdIndexes_}) {
    grid->setEditTriggers(triggers);
    for (int row = 0; row < grid->rowCount(); ++row)
      for (int column = 0; column < grid->columnCount(); ++column) {
        if (QWidget* cell = grid->cellWidget(row, column)) cell->setEnabled(!readOnly);
        if (QTableWidgetItem* item = grid->item(row, column)) {
          Qt::ItemFlags flags = item->flags();
          if (item->data(Qt::CheckStateRole).isValid())
            item->setFlags(readOnly ? flags & ~Qt::ItemIsUserCheckable
                                    : flags | Qt::ItemIsUserCheckable);
        }
      }
  }
  // The buttons are found by the object names Named gave them in the constructor.
  for (const char* name :
       {"btnInsertColumn", "btnDeleteColumn", "btnInsertIndex", "btnDeleteIndex"})
    if (auto* button = findChild<QPushButton*>(name)) button->setEnabled(!readOnly);
  if (readOnly) setWindowTitle("Table Struct");
}

// Switches to the tab holding the grid, selects the bad cell and shows the message. It returns
// false so callers can return it directly.
bool TCreateTableDlg::Fail(const std::string& message, QTableWidget* grid, int row, int column) {
  if (grid) {
    pcTable_->setCurrentWidget(grid->parentWidget());
    grid->setCurrentCell(row, column);
  }
  tabulith::ShowMessage(this, message);
  return false;
}

// Checks run in order and stop at the first failure: the table name, the creator's name check, at
// least one column, then each column, then each index. Row numbers in the messages are 1-based.
bool TCreateTableDlg::ValidateInput() {
  std::string table = GetTableName();
  if (table.empty()) {
    edtTableName_->setFocus();
    return Fail("Please input Table Name", nullptr, 0, 0);
  }
  if (creator_) {
    std::string error = creator_->ValidateTableName(table);
    if (!error.empty()) {
      edtTableName_->setFocus();
      return Fail(error, nullptr, 0, 0);
    }
  }
  if (grdColumns_->rowCount() == 0) {
    pcTable_->setCurrentIndex(0);
    return Fail("No Field, Please add", nullptr, 0, 0);
  }
  for (int i = 0; i < grdColumns_->rowCount(); ++i) {
    std::string r = std::to_string(i + 1);
    std::string name = Trim(CellText(grdColumns_, i, kFieldName));
    std::string type = Trim(CellText(grdColumns_, i, kDataType));
    if (name.empty()) return Fail("Please input Field Name, Row: " + r, grdColumns_, i, kFieldName);
    if (creator_) {
      std::string error = creator_->ValidateFieldName(name);
      if (!error.empty()) return Fail(error + " Row: " + r, grdColumns_, i, kFieldName);
    }
    if (type.empty()) return Fail("Please select Data Type, Row: " + r, grdColumns_, i, kDataType);
    // A key on a type the creator lists as unkeyable is unchecked and reported, with the type
    // compared by SameText.
    if (creator_ && Checked(grdColumns_, i, kPrimaryKey))
      for (const std::string& noKey : creator_->NoKeyTypes())
        if (SameText(noKey, type)) {
          SetChecked(grdColumns_, i, kPrimaryKey, false);
          return Fail("can not set primary key to data type " + type, grdColumns_, i, kPrimaryKey);
        }
    // Names are trimmed and compared exactly with every earlier row, so "id" at rows 1 and 3 is
    // reported on row 3 as "at row 1 and row 3".
    for (int j = 0; j < i; ++j)
      if (Trim(CellText(grdColumns_, j, kFieldName)) == name)
        return Fail("Duplicate column name \"" + name + "\" at row " + std::to_string(j + 1) +
                        " and row " + r,
                    grdColumns_, i, kFieldName);
  }
  for (int i = 0; i < grdIndexes_->rowCount(); ++i) {
    std::string r = std::to_string(i + 1);
    std::string name = Trim(CellText(grdIndexes_, i, kIndexName));
    if (name.empty()) return Fail("Please input Index Name, Row: " + r, grdIndexes_, i, kIndexName);
    if (creator_) {
      std::string error = creator_->ValidateIndexName(name);
      if (!error.empty()) return Fail(error + " Row: " + r, grdIndexes_, i, kIndexName);
    }
    if (Trim(CellText(grdIndexes_, i, kIndexColumns)).empty())
      return Fail("Please input Columns, Row: " + r, grdIndexes_, i, kIndexColumns);
    for (int j = 0; j < i; ++j)
      if (Trim(CellText(grdIndexes_, j, kIndexName)) == name)
        return Fail("Duplicate index name \"" + name + "\" at row " + std::to_string(j + 1) +
                        " and row " + r,
                    grdIndexes_, i, kIndexName);
  }
  return true;
}

// Each column is stored under its trimmed name in the per-attribute lists, with its flags as
// BoolText, while FieldNames keeps the grid order. Any index type other than "UNIQUE" is stored as
// "NON_UNIQUE".
std::unique_ptr<TTableInfo> TCreateTableDlg::BuildTableInfo() const {
  auto info = std::make_unique<TTableInfo>();
  info->Schema = StdStr(cbbSchema_->currentText());
  info->TableName = GetTableName();
  for (int i = 0; i < grdColumns_->rowCount(); ++i) {
    std::string name = Trim(CellText(grdColumns_, i, kFieldName));
    info->FieldNames.push_back(name);
    info->FieldTypes.SetValue(name, Trim(CellText(grdColumns_, i, kDataType)));
    info->NotNulls.SetValue(name, TTableInfo::BoolText(Checked(grdColumns_, i, kNotNull)));
    info->PrimaryKeys.SetValue(name, TTableInfo::BoolText(Checked(grdColumns_, i, kPrimaryKey)));
    info->AutoIncrements.SetValue(name,
                                  TTableInfo::BoolText(Checked(grdColumns_, i, kAutoIncrement)));
    info->DefaultValues.SetValue(name, Trim(CellText(grdColumns_, i, kDefault)));
  }
  for (int i = 0; i < grdIndexes_->rowCount(); ++i) {
    std::string name = Trim(CellText(grdIndexes_, i, kIndexName));
    info->IndexColumns.SetValue(name, Trim(CellText(grdIndexes_, i, kIndexColumns)));
    info->IndexTypes.SetValue(
        name, CellText(grdIndexes_, i, kIndexType) == "UNIQUE" ? "UNIQUE" : "NON_UNIQUE");
  }
  return info;
}

void TCreateTableDlg::ViewSql() {
  if (!creator_) throw Exception("No table creator");
  // The SQL is built from the grids without validation. info_ owns the info handed to the creator
  // by pointer and stays alive until it is replaced.
  info_ = BuildTableInfo();
  creator_->SetTableInfo(info_.get());
  creator_->BuildSql();
  synSql_->setPlainText(QStr(ReplaceAll(creator_->GetSqlText(), "\r\n", "\n")));
  pnlMain_->setCurrentWidget(synSql_);
}

void TCreateTableDlg::ViewForm() {
  pnlMain_->setCurrentIndex(0);
}

void TCreateTableDlg::Ok() {
  // A read-only dialog only closes. Otherwise a failed validation keeps the dialog open, and after
  // CreateTable the result and each index error are shown with the SQL.
  if (readOnly_) return accept();
  if (!creator_) throw Exception("No table creator");
  if (!ValidateInput()) return;
  info_ = BuildTableInfo();
  creator_->SetTableInfo(info_.get());
  created_ = creator_->CreateTable();
  // A table whose index failed exists all the same: it counts as created,
  // and the failure is shown with the result.
  std::string message = created_ ? "Table created." : "Table create failed.";
  for (const std::string& error : creator_->IndexErrors()) message += "\r\n" + error;
  messageForm_->ShowMessage(message, creator_->GetSqlText());
  if (created_) accept();
}

bool TCreateTableDlg::ShowModal() {
  // created_ is reset for every showing, so the result is true only when OK created the table
  // during this showing.
  created_ = false;
  exec();
  return created_;
}

void InstallCreateTableDialog() {
  // Each dialog the factory makes is parented to the window that is active at that moment.
  SetCreateTableDialogFactory(
      [] { return std::make_unique<TCreateTableDlg>(QApplication::activeWindow()); });
}

}  // namespace tabulith
