/*
 * Builds the destination-table wizard page and the controllers that bind it to a table
 * destination's options. TSetTableDlg only creates widgets with object names; the UI packages find
 * them again by those names, so the names in the constructor and in BindControls must match.
 * TDestTableView fills the table and key combos from the destination dictionary. The schema and
 * table controllers move control values to and from the options, and TTableDestController joins
 * them to the source. TTableFieldMapController fills the column map from source columns and table
 * fields, auto-maps by name, and writes the included rows back to both sides.
 */
#include "USetTableDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "UConvertSessionObjectFactory.h"
#include "UDBDictionary.h"
#include "UDBObjectFactory.h"
#include "UDateFormatMatcher.h"
#include "USourceOptions.h"
#include "UStringUtil.h"
#include "UTableCreateCommand.h"
#include "UTableDestOptions.h"

namespace tabulith {

namespace {

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Only Update and Upsert match rows by a key, so only these show the update key and require one.
bool IsKeyedLoad(const QString& loadType) {
  return loadType == "Update" || loadType == "Upsert";
}

// Null when there is no target factory; the view then lists no tables or keys.
TDBDictionary* Dictionary() {
  TConnectionDBObjectFactory* destination = TargetDBObjectFactory();
  return destination ? &destination->GetDBDictionary() : nullptr;
}

bool DestinationConnected() {
  TConnectionDBObjectFactory* destination = TargetDBObjectFactory();
  return destination && destination->Connected();
}

// Grid cells hold either a combo widget or a plain item. A combo's current text wins, and an empty
// cell gives "".
std::string CellText(const QTableWidget* grid, int row, int column) {
  if (auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column)))
    return StdStr(combo->currentText());
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? StdStr(item->text()) : std::string();
}

QComboBox* CellCombo(const QTableWidget* grid, int row, int column) {
  return qobject_cast<QComboBox*>(grid->cellWidget(row, column));
}

}  // namespace

// ---- TSetTableDlg

TSetTableDlg::TSetTableDlg(QWidget* parent) : TWizardDlg("TSetTableDlg", parent) {
  // Widgets are only created and named here; their behaviour comes from the controllers that bind
  // them by these object names.
  auto* form = new QFormLayout();
  auto* schemaLabel = Named(new QLabel("Schema", this), "lblDestSchema");
  auto* schema = Named(new QComboBox(this), "cbbDestSchema");
  form->addRow(schemaLabel, schema);
  // A folder of DBF files has no schemas.
  schemaLabel->setVisible(false);
  schema->setVisible(false);

  auto* tableLine = new QHBoxLayout();
  auto* table = Named(new QComboBox(this), "cbbDestTable");
  table->setMinimumWidth(240);
  tableLine->addWidget(table);
  auto* newTable = Named(new QPushButton("New", this), "btnNewTable");
  newTable->setToolTip("Create New Table");
  auto* refresh = Named(new QPushButton("Refresh", this), "btnRefreshTables");
  refresh->setToolTip("Refresh Tables");
  tableLine->addWidget(newTable);
  tableLine->addWidget(refresh);
  tableLine->addStretch();
  form->addRow(Named(new QLabel("Table", this), "lbl3"), tableLine);

  auto* loadType = Named(new QComboBox(this), "cbbLoadType");
  // These texts are compared by IsKeyedLoad and stored as LoadType, so renaming one changes both.
  loadType->addItems({"Append", "Replace", "Update", "Upsert"});
  form->addRow(Named(new QLabel("Load Type ", this), "lbl1"), loadType);
  auto* keyLabel = Named(new QLabel("Update Key", this), "lblUpdateKey");
  auto* key = Named(new QComboBox(this), "cbbUpdateKey");
  key->setEditable(true);
  form->addRow(keyLabel, key);
  // Hidden until LoadTypeChanged sees a keyed load type.
  keyLabel->setVisible(false);
  key->setVisible(false);

  auto* saveTo = Named(new QGroupBox(this), "rgSaveTo");
  auto* saveToLayout = new QHBoxLayout(saveTo);
  // The radio captions double as the SaveTo values that TDestTableView::SaveTo reads back.
  auto* toTable = Named(new QRadioButton(kSaveToTable, saveTo), "rbDatabaseTable");
  toTable->setChecked(true);
  saveToLayout->addWidget(toTable);
  saveToLayout->addWidget(Named(new QRadioButton(kSaveToSqlFile, saveTo), "rbSqlFile"));
  form->addRow(Named(new QLabel("Save To", this), "Label1"), saveTo);
  auto* fileLine = new QHBoxLayout();
  fileLine->addWidget(Named(new QLineEdit(this), "edtSqlFile"));
  fileLine->addWidget(Named(new QPushButton("...", this), "btnSqlFile"));
  form->addRow(Named(new QLabel("SQL File", this), "lblSqlFile"), fileLine);
  auto* encoding = Named(new QComboBox(this), "cbbEncoding");
  encoding->addItems({"ANSI", "UTF-8", "UTF-8 + BOM", "Unicode"});
  form->addRow(Named(new QLabel("Encoding", this), "lblEncoding"), encoding);
  Body()->addLayout(form);

  Body()->addWidget(Named(new QLabel("Columns Map", this), "lbl4"));
  // Five columns addressed by the kMap constants; the last one, NULLIF, takes the remaining width.
  auto* grid = Named(new QTableWidget(0, 5, this), "grdFields");
  grid->setHorizontalHeaderLabels(
      {"Include", "File Column", "Table Field", "Date/Number Format", "NULLIF"});
  grid->setColumnWidth(kMapInclude, 55);
  grid->setColumnWidth(kMapFileColumn, 140);
  grid->setColumnWidth(kMapTableField, 140);
  grid->setColumnWidth(kMapFormat, 150);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setVisible(false);
  Body()->addWidget(grid, 1);
  auto* selectLine = new QHBoxLayout();
  selectLine->addWidget(Named(new QPushButton("Select All", this), "btnSelectAll"));
  selectLine->addWidget(Named(new QPushButton("Select None", this), "btnSelectNone"));
  selectLine->addStretch();
  Body()->addLayout(selectLine);
  resize(760, 560);
}

// ---- UI packages

void TDestSchemaUIPackage::BindControls(QWidget* page) {
  lblDestSchema = FindControl<QLabel>(page, "lblDestSchema");
  cbbDestSchema = FindControl<QComboBox>(page, "cbbDestSchema");
}

void TDestTableUIPackage::BindControls(QWidget* page) {
  // Page is kept so the views can parent file dialogs and messages to it.
  Page = page;
  cbbDestTable = FindControl<QComboBox>(page, "cbbDestTable");
  btnNewTable = FindControl<QPushButton>(page, "btnNewTable");
  btnRefreshTables = FindControl<QPushButton>(page, "btnRefreshTables");
  cbbLoadType = FindControl<QComboBox>(page, "cbbLoadType");
  lblUpdateKey = FindControl<QLabel>(page, "lblUpdateKey");
  cbbUpdateKey = FindControl<QComboBox>(page, "cbbUpdateKey");
  rgSaveTo = FindControl<QGroupBox>(page, "rgSaveTo");
  lblSqlFile = FindControl<QLabel>(page, "lblSqlFile");
  edtSqlFile = FindControl<QLineEdit>(page, "edtSqlFile");
  btnSqlFile = FindControl<QPushButton>(page, "btnSqlFile");
  lblEncoding = FindControl<QLabel>(page, "lblEncoding");
  cbbEncoding = FindControl<QComboBox>(page, "cbbEncoding");
}

void TFieldMapUIPackage::BindControls(QWidget* page) {
  Page = page;
  grdFields = FindControl<QTableWidget>(page, "grdFields");
  btnSelectAll = FindControl<QPushButton>(page, "btnSelectAll");
  btnSelectNone = FindControl<QPushButton>(page, "btnSelectNone");
}

// ---- TDestTableView

TDestTableView::TDestTableView(TDestTableUIPackage& ui) : ui_(ui) {
  // The dictionary and its default schema are read once here; without a target factory the view
  // stays empty and the schema blank.
  dictionary_ = Dictionary();
  if (dictionary_) schema_ = dictionary_->GetDefaultSchema();
  FillTables();
  QWidget* page = ui_.Page;
  connect(ui_.cbbDestTable, &QComboBox::activated, this, [this, page] {
    // Choosing a table rebuilds the keys and notifies the controller, all inside Guarded with the
    // page.
    Guarded(page, [this] { SelectTable(StdStr(ui_.cbbDestTable->currentText())); });
  });
  connect(ui_.btnRefreshTables, &QPushButton::clicked, this,
          [this, page] { Guarded(page, [this] { RefreshTables(); }); });
  connect(ui_.cbbLoadType, &QComboBox::currentIndexChanged, this, [this] { LoadTypeChanged(); });
  for (QRadioButton* button : ui_.rgSaveTo->findChildren<QRadioButton*>())
    connect(button, &QRadioButton::toggled, this, [this] { SaveToChanged(); });
  connect(ui_.btnSqlFile, &QPushButton::clicked, this, [this] {
    // A chosen name with no ".sql" ending and no dot gets ".sql" appended: "query" becomes
    // "query.sql", while "query.txt" stays as it is.
    QString file = QFileDialog::getSaveFileName(ui_.Page, "SQL File", ui_.edtSqlFile->text(),
                                                "SQL files (*.sql)");
    if (file.isEmpty()) return;
    if (!file.endsWith(".sql", Qt::CaseInsensitive) && !file.contains('.')) file += ".sql";
    ui_.edtSqlFile->setText(file);
  });
  // Brings the update key visibility and the SQL file enabling in line with the initial
  // selections.
  LoadTypeChanged();
  SaveToChanged();
}

void TDestTableView::Changed() {
  // OnChange may be unset, and then changes are not reported.
  if (OnChange) OnChange();
}

void TDestTableView::FillTables() {
  ui_.cbbDestTable->clear();
  // With no dictionary or a disconnected destination the combo stays empty. Otherwise nothing is
  // selected, so a table has to be chosen explicitly.
  if (!dictionary_ || !DestinationConnected()) return;
  for (const std::string& name : dictionary_->GetTableNames(schema_))
    ui_.cbbDestTable->addItem(QStr(name));
  ui_.cbbDestTable->setCurrentIndex(-1);
}

void TDestTableView::SelectTable(const std::string& name) {
  // MatchFixedString matches case-insensitively; an empty or unknown name clears the selection,
  // which also leaves the key list empty.
  int index = name.empty() ? -1 : ui_.cbbDestTable->findText(QStr(name), Qt::MatchFixedString);
  ui_.cbbDestTable->setCurrentIndex(index);
  RebuildKeys();
  Changed();
}

void TDestTableView::RebuildKeys() {
  ui_.cbbUpdateKey->clear();
  std::string table = StdStr(ui_.cbbDestTable->currentText());
  if (!dictionary_ || table.empty() || !DestinationConnected()) return;
  // Key candidates come first, then every field not already listed, compared case-insensitively:
  // candidates {ID} with fields {id, NAME} give ID, NAME.
  std::vector<std::string> keys = dictionary_->GetKeyCandidates(schema_, table);
  for (const std::string& field : dictionary_->GetFieldNames(schema_, table)) {
    bool listed = false;
    for (const std::string& key : keys) listed = listed || SameText(key, field);
    if (!listed) keys.push_back(field);
  }
  for (const std::string& key : keys) ui_.cbbUpdateKey->addItem(QStr(key));
  // No key is preselected, so a keyed load needs the user or the model to set one.
  ui_.cbbUpdateKey->setCurrentIndex(-1);
  ui_.cbbUpdateKey->setEditText(QString());
}

void TDestTableView::NewTable(TSourceOptions* source) {
  // The New button's handler runs this inside Guarded, so the throw reaches the page rather than
  // the event loop.
  if (!source) throw Exception("No source to propose a table for");
  // The proposal takes every column of the source, typed from its sample.
  source->SelectAllAndDetectTypes();
  TDestTableCreator creator;
  creator.SetSourceOptions(source);
  // A cancelled creator leaves the list and selection untouched. Otherwise the list is reloaded so
  // the new table can be found and selected.
  if (!creator.Execute()) return;
  std::string name = creator.GetTableName();
  FillTables();
  SelectTable(name);
}

void TDestTableView::RefreshTables() {
  // The table and the typed key are remembered before reloading, because FillTables and
  // RebuildKeys clear both. The key text is put back even when the new list lacks it.
  std::string selected = StdStr(ui_.cbbDestTable->currentText());
  std::string key = StdStr(ui_.cbbUpdateKey->currentText());
  FillTables();
  int index =
      selected.empty() ? -1 : ui_.cbbDestTable->findText(QStr(selected), Qt::MatchFixedString);
  ui_.cbbDestTable->setCurrentIndex(index);
  RebuildKeys();
  ui_.cbbUpdateKey->setEditText(QStr(key));
}

void TDestTableView::LoadTypeChanged() {
  bool keyed = IsKeyedLoad(ui_.cbbLoadType->currentText());
  ui_.lblUpdateKey->setVisible(keyed);
  ui_.cbbUpdateKey->setVisible(keyed);
}

void TDestTableView::SaveToChanged() {
  // The SQL file name and encoding apply only when saving to an SQL file, so they are disabled
  // otherwise.
  bool file = SaveTo() == kSaveToSqlFile;
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_.lblSqlFile, ui_.edtSqlFile, ui_.btnSqlFile, ui_.lblEncoding, ui_.cbbEncoding})
    control->setEnabled(file);
}

std::string TDestTableView::SaveTo() const {
  // The checked radio's caption is the value; with none checked, saving to the table is assumed.
  for (QRadioButton* button : ui_.rgSaveTo->findChildren<QRadioButton*>())
    if (button->isChecked()) return StdStr(button->text());
  return kSaveToTable;
}

void TDestTableView::SetSaveTo(const std::string& text) {
  for (QRadioButton* button : ui_.rgSaveTo->findChildren<QRadioButton*>())
    button->setChecked(SameText(StdStr(button->text()), text.empty() ? kSaveToTable : text));
  SaveToChanged();
}

// ---- TDestSchemaController

void TDestSchemaController::SaveToModel() {
  model_.Schema = StdStr(ui_.cbbDestSchema->currentText());
}

void TDestSchemaController::LoadFromModel() {
  // The match is case-insensitive. An unknown schema falls back to the first entry, and an empty
  // combo leaves nothing selected.
  int index = ui_.cbbDestSchema->findText(QStr(model_.Schema), Qt::MatchFixedString);
  if (index < 0 && ui_.cbbDestSchema->count() > 0) index = 0;
  ui_.cbbDestSchema->setCurrentIndex(index);
}

// ---- TDestTableController

TDestTableController::TDestTableController(TDestTableUIPackage& ui, TDestTableOptions& model)
    : ui_(ui), model_(model) {
  CreateView();
}

void TDestTableController::CreateView() {
  view_ = std::make_unique<TDestTableView>(ui_);
  // View changes are forwarded to the controller's NotifyChange. The New button uses the view as
  // its connection context, so the connection lives exactly as long as the view.
  view_->OnChange = [this] { NotifyChange(); };
  // "Create New Table" proposes a table for the controller's source.
  QObject::connect(ui_.btnNewTable, &QPushButton::clicked, view_.get(),
                   [this] { Guarded(ui_.Page, [this] { view_->NewTable(source_); }); });
}

void TDestTableController::SaveToModel() {
  // Table, key and SQL file name are trimmed; load type and encoding are stored as their combo
  // text.
  model_.DestTable = Trim(StdStr(ui_.cbbDestTable->currentText()));
  model_.LoadType = StdStr(ui_.cbbLoadType->currentText());
  model_.UpdateKey = Trim(StdStr(ui_.cbbUpdateKey->currentText()));
  model_.SaveTo = view_->SaveTo();
  model_.SaveToSqlFile = Trim(StdStr(ui_.edtSqlFile->text()));
  model_.SqlToSqlEncoding = StdStr(ui_.cbbEncoding->currentText());
}

void TDestTableController::LoadFromModel() {
  TSuspend suspend(*this);
  // Order matters: the schema is set before the tables are reloaded for it, and the table is
  // selected before the key text is set, because SelectTable clears the key combo.
  view_->SetSchema(model_.Schema);
  view_->RefreshTables();
  view_->SelectTable(model_.DestTable);
  int index = ui_.cbbLoadType->findText(QStr(model_.LoadType));
  // An unknown stored load type or encoding falls back to the first entry, Append or ANSI.
  ui_.cbbLoadType->setCurrentIndex(index >= 0 ? index : 0);
  ui_.cbbUpdateKey->setEditText(QStr(model_.UpdateKey));
  view_->SetSaveTo(model_.SaveTo);
  ui_.edtSqlFile->setText(QStr(model_.SaveToSqlFile));
  index = ui_.cbbEncoding->findText(QStr(model_.SqlToSqlEncoding));
  ui_.cbbEncoding->setCurrentIndex(index >= 0 ? index : 0);
}

bool TDestTableController::Validate() {
  // Each failure shows the message on the page and focuses the control at fault. The checks run in
  // order: table, load type, key for keyed loads, then the SQL file when saving to one.
  auto fail = [this](const char* message, QWidget* control) {
    ShowMessage(ui_.Page, message);
    control->setFocus();
    return false;
  };
  if (Trim(StdStr(ui_.cbbDestTable->currentText())).empty())
    return fail("select table name", ui_.cbbDestTable);
  if (ui_.cbbLoadType->currentText().isEmpty()) return fail("select load type", ui_.cbbLoadType);
  if (IsKeyedLoad(ui_.cbbLoadType->currentText()) &&
      Trim(StdStr(ui_.cbbUpdateKey->currentText())).empty())
    return fail("select update key", ui_.cbbUpdateKey);
  if (view_->SaveTo() == kSaveToSqlFile && Trim(StdStr(ui_.edtSqlFile->text())).empty())
    return fail("enter SQL file name", ui_.edtSqlFile);
  return true;
}

void TDestTableController::SourceChanged() {
  // The source's item name is selected only when the table list already has it (case-insensitive),
  // so an unmatched name keeps the current choice.
  if (!source_) return;
  std::string name = source_->ItemName;
  if (name.empty() || ui_.cbbDestTable->findText(QStr(name), Qt::MatchFixedString) < 0) return;
  view_->SelectTable(name);
}

// ---- TTableDestController

TTableDestController::TTableDestController(QWidget* page, TTableDestOptions& model,
                                           TSourceOptions& source)
    : model_(model) {
  // Both packages bind to the same page, and each controller works on its own part of the model's
  // options.
  schemaUi_.BindControls(page);
  tableUi_.BindControls(page);
  schema_ = std::make_unique<TDestSchemaController>(schemaUi_, model_.SchemaOptions);
  table_ = std::make_unique<TDestTableController>(tableUi_, model_.TableOptions);
  table_->SetSourceOptions(&source);
  table_->SetOnChange([this] { NotifyChange(); });
  // A schema choice reloads that schema's tables and keeps the selected table when the new schema
  // has one of the same name.
  QObject::connect(schemaUi_.cbbDestSchema, &QComboBox::activated, page, [this, page] {
    Guarded(page, [this] {
      table_->View().SetSchema(StdStr(schemaUi_.cbbDestSchema->currentText()));
      table_->View().RefreshTables();
    });
  });
}

TTableDestController::~TTableDestController() = default;

void TTableDestController::SaveToModel() {
  schema_->SaveToModel();
  table_->SaveToModel();
  // The table options carry their own Schema, copied from the schema controller's value after both
  // have saved.
  model_.TableOptions.Schema = model_.SchemaOptions.Schema;
  // The field map and the writers work on the live table's structure.
  model_.AfterLoad();
}

void TTableDestController::LoadFromModel() {
  TSuspend suspend(*this);
  schema_->LoadFromModel();
  table_->LoadSessionOptions();
  model_.AfterLoad();
}

bool TTableDestController::Validate() {
  return table_->ValidateController();
}

void TTableDestController::SourceChanged() {
  table_->SourceChanged();
}

// ---- TTableFieldMapController

TTableFieldMapController::TTableFieldMapController(QWidget* page, TSourceOptions& source,
                                                   TTableDestOptions& dest,
                                                   bool showFieldMapOptions)
    : source_(&source), dest_(&dest) {
  ui_.BindControls(page);
  // The NULLIF column is shown only when field map options are requested.
  ui_.grdFields->setColumnHidden(kMapNullIf, !showFieldMapOptions);
  connect(ui_.btnSelectAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(ui_.btnSelectNone, &QPushButton::clicked, this, [this] { SelectAll(false); });
  // Edits made while filling_ is set are ignored. The file column is read-only, so changes to it
  // are not treated as user edits.
  connect(ui_.grdFields, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() == kMapFileColumn) return;
    Guarded(ui_.Page, [this] { NotifyChange(); });
  });
}

void TTableFieldMapController::FillSourceColumns() {
  // filling_ holds off change notifications while all rows are rebuilt; any earlier includes and
  // mappings are discarded.
  filling_ = true;
  QTableWidget* grid = ui_.grdFields;
  grid->setRowCount(0);
  // Before the source was sampled only the stored selection names columns.
  const std::vector<std::string>& columns =
      source_->OriginColumns.empty() ? source_->SelectedColumnNames : source_->OriginColumns;
  std::vector<std::string> formats;
  if (const TDateFormatMatcher* matcher = dest_->DateFormatMatcher())
    formats = matcher->FormatChoices();
  // The format column is hidden when there is no date format matcher or it offers no choices.
  grid->setColumnHidden(kMapFormat, formats.empty());
  grid->setRowCount(int(columns.size()));
  for (int row = 0; row < int(columns.size()); ++row) {
    auto* include = new QTableWidgetItem();
    include->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Every row starts included, with NULLIF set to "NULL". Its table field combo stays empty
    // until FillTableFields or SetTableField fills it.
    include->setCheckState(Qt::Checked);
    grid->setItem(row, kMapInclude, include);
    auto* column = new QTableWidgetItem(QStr(columns[std::size_t(row)]));
    column->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, kMapFileColumn, column);
    auto* field = new QComboBox(grid);
    grid->setCellWidget(row, kMapTableField, field);
    // The handler looks up the combo's row when it fires, scanning the grid for the widget,
    // instead of keeping the row it was created in.
    connect(field, &QComboBox::activated, this, [this, field] {
      for (int r = 0; r < ui_.grdFields->rowCount(); ++r)
        if (ui_.grdFields->cellWidget(r, kMapTableField) == field) TableFieldChosen(r);
    });
    auto* format = new QComboBox(grid);
    format->setEditable(true);
    for (const std::string& choice : formats) format->addItem(QStr(choice));
    format->setEditText(QString());
    grid->setCellWidget(row, kMapFormat, format);
    grid->setItem(row, kMapNullIf, new QTableWidgetItem("NULL"));
  }
  filling_ = false;
}

void TTableFieldMapController::FillTableFields() {
  filling_ = true;
  tableFields_ = dest_->GetDBFieldNames();
  for (int row = 0; row < ui_.grdFields->rowCount(); ++row) {
    QComboBox* field = CellCombo(ui_.grdFields, row, kMapTableField);
    std::string current = StdStr(field->currentText());
    field->clear();
    // A blank first entry means unmapped, and the table fields follow it. The previous choice is
    // kept when still listed; otherwise the combo falls back to the blank entry.
    field->addItem(QString());
    for (const std::string& name : tableFields_) field->addItem(QStr(name));
    field->setCurrentIndex(std::max(0, field->findText(QStr(current))));
  }
  filling_ = false;
}

void TTableFieldMapController::SetTableField(int row, const std::string& name) {
  QComboBox* field = CellCombo(ui_.grdFields, row, kMapTableField);
  // A combo that has not been filled yet is filled here the same way FillTableFields does it.
  if (field->count() == 0) {
    field->addItem(QString());
    for (const std::string& table : tableFields_) field->addItem(QStr(table));
  }
  // An empty name selects the blank entry.
  int index = name.empty() ? 0 : field->findText(QStr(name));
  if (index < 0) {
    // A stored field the table no longer has still shows what was stored.
    field->addItem(QStr(name));
    index = field->count() - 1;
  }
  field->setCurrentIndex(index);
}

void TTableFieldMapController::TableFieldChosen(int row) {
  if (filling_) return;
  Guarded(ui_.Page, [this, row] {
    std::string field = CellText(ui_.grdFields, row, kMapTableField);
    // Choosing a field replaces the format text with a suggestion drawn from the sampled rows, or
    // clears it when there is none.
    CellCombo(ui_.grdFields, row, kMapFormat)->setEditText(QStr(DetectFormat(field, row)));
    NotifyChange();
  });
}

std::string TTableFieldMapController::DetectFormat(const std::string& tableField, int row) const {
  const TDateFormatMatcher* matcher = dest_->DateFormatMatcher();
  if (!matcher || tableField.empty()) return std::string();
  return matcher->SuggestFormat(tableField, row, source_->SampleRows);
}

bool TTableFieldMapController::NeedAutoMap() const {
  int rows = ui_.grdFields->rowCount();
  // Auto-mapping runs only when the table has fields and the source has at least as many original
  // columns as the grid has rows. For example, 5 rows with 4 origin columns means no auto-map.
  return !dest_->GetDBFieldNames().empty() && rows > 0 && source_->OriginColumnCount() >= rows;
}

void TTableFieldMapController::SourceChanged() {
  // Like DestChanged, this rebuilds the whole grid, so the user's includes and mappings are
  // replaced.
  FillSourceColumns();
  FillTableFields();
  if (NeedAutoMap()) AutoMap();
}

void TTableFieldMapController::DestChanged() {
  FillSourceColumns();
  FillTableFields();
  if (NeedAutoMap()) AutoMap();
}

void TTableFieldMapController::AutoMap() {
  filling_ = true;
  QTableWidget* grid = ui_.grdFields;
  // A case-insensitive lookup that returns the table's own spelling, or empty when nothing
  // matches.
  auto find = [this](const std::string& name) -> std::string {
    for (const std::string& field : tableFields_)
      if (SameText(field, name)) return field;
    return std::string();
  };
  for (int row = 0; row < grid->rowCount(); ++row) {
    // Each row is first reset to unmapped, with no format and NULLIF back to "NULL".
    SetTableField(row, "");
    CellCombo(grid, row, kMapFormat)->setEditText(QString());
    grid->item(row, kMapNullIf)->setText(QString());
    std::string column = Trim(CellText(grid, row, kMapFileColumn));
    std::string field = find(column);
    grid->item(row, kMapNullIf)->setText("NULL");
    if (field.empty()) {
      // The second try replaces '.', ':', '\\' and '/' with '_', so "Sales.Total" matches a field
      // "Sales_Total".
      std::string plain = column;
      for (char& c : plain)
        if (c == '.' || c == ':' || c == '\\' || c == '/') c = '_';
      field = find(plain);
    }
    // The last resort maps by position, and only when the field count equals the row count: row n
    // gets the nth field.
    if (field.empty() && int(tableFields_.size()) == grid->rowCount())
      field = tableFields_[std::size_t(row)];
    // A row still unmatched stays unmapped, with NULLIF "NULL".
    if (field.empty()) continue;
    SetTableField(row, field);
    CellCombo(grid, row, kMapFormat)->setEditText(QStr(DetectFormat(field, row)));
  }
  filling_ = false;
}

void TTableFieldMapController::SelectAll(bool include) {
  filling_ = true;
  for (int row = 0; row < ui_.grdFields->rowCount(); ++row)
    ui_.grdFields->item(row, kMapInclude)->setCheckState(include ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
  // A single change notification is sent after all rows are set, rather than one per row.
  Guarded(ui_.Page, [this] { NotifyChange(); });
}

void TTableFieldMapController::SaveToModel() {
  // This page has no switch for the column map: it is always on.
  source_->MapColumns = true;
  // Selection and fields are rebuilt from scratch. Each checked row adds one selected source
  // column and one destination field, keeping the rows' order.
  source_->ClearSelection();
  dest_->ClearFields();
  QTableWidget* grid = ui_.grdFields;
  for (int row = 0; row < grid->rowCount(); ++row) {
    if (grid->item(row, kMapInclude)->checkState() != Qt::Checked) continue;
    source_->AddSelected(row, CellText(grid, row, kMapFileColumn));
    TDestItemInfo info;
    info.FieldName = CellText(grid, row, kMapTableField);
    info.Format = CellText(grid, row, kMapFormat);
    info.NullIf = CellText(grid, row, kMapNullIf);
    dest_->AddField(info);
  }
}

void TTableFieldMapController::LoadFromModel() {
  TSuspend suspend(*this);
  // The stored lists are copied before the grid is rebuilt from the source and the table fields.
  std::vector<std::string> selected = source_->SelectedColumnNames;
  std::vector<std::string> fields = dest_->FieldNames;
  TNameValueList formats = dest_->FieldFormats;
  TNameValueList nullIfs = dest_->FieldNullIfs;
  FillSourceColumns();
  FillTableFields();
  // FillSourceColumns and FillTableFields each clear filling_ on return, so it has to be set again
  // for the rows below.
  filling_ = true;
  QTableWidget* grid = ui_.grdFields;
  std::size_t position = 0;
  for (int row = 0; row < grid->rowCount(); ++row) {
    std::string column = CellText(grid, row, kMapFileColumn);
    // An empty stored selection includes every row; otherwise a row is included when its column
    // matches a stored name case-insensitively.
    bool isSelected = selected.empty();
    for (const std::string& name : selected) isSelected = isSelected || SameText(name, column);
    grid->item(row, kMapInclude)->setCheckState(isSelected ? Qt::Checked : Qt::Unchecked);
    // Included rows take the stored fields in order: the nth included row gets the nth field, and
    // rows past the end stay unmapped. Formats and NULLIFs are then looked up by field name.
    if (!isSelected || position >= fields.size()) {
      SetTableField(row, "");
      continue;
    }
    const std::string& field = fields[position++];
    SetTableField(row, field);
    CellCombo(grid, row, kMapFormat)->setEditText(QStr(formats.Value(field)));
    grid->item(row, kMapNullIf)->setText(QStr(nullIfs.Value(field)));
  }
  filling_ = false;
}

void TTableFieldMapController::ShowRowError(const std::string& message, int row) {
  ui_.grdFields->setFocus();
  ui_.grdFields->setCurrentCell(row, kMapTableField);
  ui_.grdFields->selectRow(row);
  ShowMessage(ui_.Page, message);
}

bool TTableFieldMapController::Validate() {
  QTableWidget* grid = ui_.grdFields;
  std::vector<int> included;
  for (int row = 0; row < grid->rowCount(); ++row)
    if (grid->item(row, kMapInclude)->checkState() == Qt::Checked) included.push_back(row);
  if (included.empty()) {
    // With nothing included, the error points at the first row.
    ShowRowError("please select table fields.", 0);
    return false;
  }
  for (int row : included)
    if (Trim(CellText(grid, row, kMapTableField)).empty()) {
      // Rows are reported 1-based.
      ShowRowError("please config field #" + std::to_string(row + 1), row);
      return false;
    }
  // Each pair of included rows is compared once, by exact text, and the error points at the later
  // row. If rows 2 and 5 both map "ID", the message names field #5 and field #2.
  for (std::size_t b = 1; b < included.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      int i = included[a], j = included[b];
      if (CellText(grid, i, kMapTableField) == CellText(grid, j, kMapTableField)) {
        ShowRowError("field #" + std::to_string(j + 1) + " should not same as field #" +
                         std::to_string(i + 1) + " please change it.",
                     j);
        return false;
      }
    }
  // A non-empty update key must exactly match the table field of some included row, so key "ID"
  // with only "id" mapped fails.
  const std::string& key = dest_->GetUpdateKey();
  if (key.empty()) return true;
  for (int row : included)
    if (CellText(grid, row, kMapTableField) == key) return true;
  ShowMessage(ui_.Page, "Please check Update Key: " + key);
  return false;
}

}  // namespace tabulith
