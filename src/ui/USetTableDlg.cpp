#include "USetTableDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "UDBDictionary.h"
#include "UDBObjectFactory.h"
#include "USourceOptions.h"
#include "UStringUtil.h"
#include "UTableCreateCommand.h"
#include "UTableDestOptions.h"
#include "UUIPackage.h"

namespace tabulith {

namespace {

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TSetTableDlg::TSetTableDlg(QWidget* parent) : TWizardDlg("TSetTableDlg", parent) {
  auto* form = new QFormLayout();
  auto* tableLine = new QHBoxLayout();
  auto* table = Named(new QComboBox(this), "cbbTable");
  table->setEditable(true);
  table->setMinimumWidth(240);
  tableLine->addWidget(table);
  tableLine->addWidget(Named(new QPushButton("New Table", this), "btnNewTable"));
  tableLine->addStretch();
  form->addRow("Table", tableLine);
  auto* loadType = Named(new QComboBox(this), "cbbLoadType");
  loadType->addItems({"Append", "Replace", "Update", "Upsert"});
  form->addRow("Load Type", loadType);
  form->addRow("Update Key", Named(new QLineEdit(this), "edtUpdateKey"));
  auto* note = Named(new QLabel(this), "lblFieldMapNote");
  note->setWordWrap(true);
  note->setText(
      "The table's fields receive the source's columns in order. Mapping columns to fields "
      "by hand and editing the new table's definition are not available in this version yet.");
  form->addRow(note);
  Body()->addLayout(form);
  Body()->addStretch();
}

TTableDestController::TTableDestController(QWidget* page, TTableDestOptions& model,
                                           TSourceOptions& source)
    : page_(page), model_(model), source_(&source) {
  cbbTable_ = FindControl<QComboBox>(page, "cbbTable");
  cbbLoadType_ = FindControl<QComboBox>(page, "cbbLoadType");
  edtUpdateKey_ = FindControl<QLineEdit>(page, "edtUpdateKey");
  auto* newTable = FindControl<QPushButton>(page, "btnNewTable");
  connect(newTable, &QPushButton::clicked, this,
          [this] { Guarded(page_, [this] { NewTable(); }); });
}

void TTableDestController::RefreshTables() {
  QString typed = cbbTable_->currentText();
  cbbTable_->clear();
  if (TConnectionDBObjectFactory* destination = TargetDBObjectFactory();
      destination && destination->Connected())
    for (const std::string& name : destination->GetDBDictionary().GetTableNames(std::string()))
      cbbTable_->addItem(QStr(name));
  cbbTable_->setCurrentText(typed);
}

void TTableDestController::NewTable() {
  // The new table takes every column of the source, typed from its sample.
  source_->SelectAllAndDetectTypes();
  TDestTableCreator creator;
  creator.SetSourceOptions(source_);
  if (!creator.Execute()) return;
  RefreshTables();
  cbbTable_->setCurrentText(QStr(creator.GetTableName()));
  NotifyChange();
}

void TTableDestController::SaveToModel() {
  std::string table = Trim(StdStr(cbbTable_->currentText()));
  bool tableChanged = !SameText(table, model_.TableOptions.DestTable);
  model_.TableOptions.DestTable = table;
  model_.TableOptions.LoadType = StdStr(cbbLoadType_->currentText());
  model_.TableOptions.UpdateKey = Trim(StdStr(edtUpdateKey_->text()));
  if (table.empty()) return;
  if (tableChanged || model_.FieldNames.empty()) {
    model_.AfterLoad();
    model_.ResetFieldMap();
  }
}

void TTableDestController::LoadFromModel() {
  RefreshTables();
  cbbTable_->setCurrentText(QStr(model_.TableOptions.DestTable));
  int index = cbbLoadType_->findText(QStr(model_.TableOptions.LoadType));
  cbbLoadType_->setCurrentIndex(index >= 0 ? index : 0);
  edtUpdateKey_->setText(QStr(model_.TableOptions.UpdateKey));
}

bool TTableDestController::Validate() {
  if (Trim(StdStr(cbbTable_->currentText())).empty()) {
    ShowMessage(page_, "Please select a table.");
    cbbTable_->setFocus();
    return false;
  }
  QString loadType = cbbLoadType_->currentText();
  if ((loadType == "Update" || loadType == "Upsert") &&
      Trim(StdStr(edtUpdateKey_->text())).empty()) {
    ShowMessage(page_, "Please enter the update key.");
    edtUpdateKey_->setFocus();
    return false;
  }
  return true;
}

}  // namespace tabulith
