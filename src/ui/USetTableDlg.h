#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "UDataConvertController.h"
#include "UUIPackage.h"
#include "UWizardDlg.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The wizard's destination page: which table of the logged-on folder
// receives the rows and how (load type, update key, the table itself or an
// SQL script file), and the field map that says which source column goes
// into which table field, with its date format and NULLIF text.
namespace tabulith {

class TDBDictionary;
class TSourceOptions;
class TTableDestOptions;
class TDestTableOptions;
class TDestSchemaOptions;

class TSetTableDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TSetTableDlg(QWidget* parent = nullptr);
};

// The schema controls (hidden: a folder of DBF files has no schemas).
class TDestSchemaUIPackage : public TUIPackage {
 public:
  void BindControls(QWidget* page) override;
  QLabel* lblDestSchema = nullptr;
  QComboBox* cbbDestSchema = nullptr;
};

class TDestTableUIPackage : public TUIPackage {
 public:
  void BindControls(QWidget* page) override;
  QWidget* Page = nullptr;
  QComboBox* cbbDestTable = nullptr;
  QPushButton* btnNewTable = nullptr;
  QPushButton* btnRefreshTables = nullptr;
  QComboBox* cbbLoadType = nullptr;
  QLabel* lblUpdateKey = nullptr;
  QComboBox* cbbUpdateKey = nullptr;
  QGroupBox* rgSaveTo = nullptr;
  QLabel* lblSqlFile = nullptr;
  QLineEdit* edtSqlFile = nullptr;
  QPushButton* btnSqlFile = nullptr;
  QLabel* lblEncoding = nullptr;
  QComboBox* cbbEncoding = nullptr;
};

class TFieldMapUIPackage : public TUIPackage {
 public:
  void BindControls(QWidget* page) override;
  QWidget* Page = nullptr;
  QTableWidget* grdFields = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnSelectNone = nullptr;
};

// The behaviour of the table controls: the folder's tables, the update-key
// candidates of the selected table, new tables, and what each choice shows.
class TDestTableView : public QObject {
  Q_OBJECT
 public:
  // Fills the table list from the destination's dictionary.
  explicit TDestTableView(TDestTableUIPackage& ui);
  // Called after every change the user makes.
  std::function<void()> OnChange;

  void SetSchema(const std::string& schema) { schema_ = schema; }
  // Reloads the table list, keeping the selected name.
  void RefreshTables();
  // Selects the name (nothing when it is not listed) and rebuilds the update
  // keys: indexed columns first, then the table's other fields.
  void SelectTable(const std::string& name);
  // Proposes a table for the source and, once created, selects it.
  void NewTable(TSourceOptions* source);
  // "Update Key" only for Update and Upsert.
  void LoadTypeChanged();
  // The file and its encoding only for "SQL File".
  void SaveToChanged();
  std::string SaveTo() const;
  void SetSaveTo(const std::string& text);

 private:
  void FillTables();
  void RebuildKeys();
  void Changed();

  TDestTableUIPackage& ui_;
  TDBDictionary* dictionary_ = nullptr;
  std::string schema_;
};

class TDestSchemaController : public TDataConvertController {
 public:
  TDestSchemaController(TDestSchemaUIPackage& ui, TDestSchemaOptions& model)
      : ui_(ui), model_(model) {}
  void SaveToModel() override;
  void LoadFromModel() override;

 private:
  TDestSchemaUIPackage& ui_;
  TDestSchemaOptions& model_;
};

class TDestTableController : public TDataConvertController {
 public:
  TDestTableController(TDestTableUIPackage& ui, TDestTableOptions& model);
  void SaveToModel() override;
  void LoadFromModel() override;
  void CreateView() override;
  // "select table name", "select load type", "select update key", "enter
  // SQL file name", in this order.
  bool Validate() override;
  void SetSourceOptions(TSourceOptions* source) { source_ = source; }
  // Selects the table named like the source when the folder has it.
  void SourceChanged();
  TDestTableView& View() { return *view_; }

 private:
  TDestTableUIPackage& ui_;
  TDestTableOptions& model_;
  TSourceOptions* source_ = nullptr;
  std::unique_ptr<TDestTableView> view_;
};

// The destination of the type "Table": the schema and table controllers.
class TTableDestController : public TDataConvertController {
 public:
  // Binds the page's controls; neither the options nor the source is owned.
  TTableDestController(QWidget* page, TTableDestOptions& model, TSourceOptions& source);
  ~TTableDestController() override;
  // The table controls into the options, then the live table's structure.
  void SaveToModel() override;
  void LoadFromModel() override;
  bool Validate() override;
  void SourceChanged();
  void SetSource(TSourceOptions& source) { table_->SetSourceOptions(&source); }
  TDestTableController& TableController() { return *table_; }

 private:
  TTableDestOptions& model_;
  TDestSchemaUIPackage schemaUi_;
  TDestTableUIPackage tableUi_;
  std::unique_ptr<TDestSchemaController> schema_;
  std::unique_ptr<TDestTableController> table_;
};

// The field map: one row per source column with "Include", the table field
// it goes into, its date format and its NULLIF text.
class TTableFieldMapController : public QObject, public TDataConvertController {
  Q_OBJECT
 public:
  // Binds the page's controls; neither option object is owned.
  TTableFieldMapController(QWidget* page, TSourceOptions& source, TTableDestOptions& dest,
                           bool showFieldMapOptions);
  // The included rows become the source's selection and the destination's
  // fields, in grid order.
  void SaveToModel() override;
  void LoadFromModel() override;
  // "please select table fields.", "please config field #n", the duplicate
  // field message, then "Please check Update Key: <key>".
  bool Validate() override;
  void SetDestOptions(TTableDestOptions& dest) { dest_ = &dest; }
  void SetSourceOptions(TSourceOptions& source) { source_ = &source; }
  // The date format of the row's sample column for a date field; else empty.
  std::string DetectFormat(const std::string& tableField, int row) const;
  void FillSourceColumns();
  void FillTableFields();
  void SourceChanged();
  void DestChanged();
  // Maps every row by name, then by name with separators made "_", then by
  // position when the counts agree.
  void AutoMap();
  void SelectAll(bool include);

 private:
  bool NeedAutoMap() const;
  void SetTableField(int row, const std::string& field);
  void TableFieldChosen(int row);
  void ShowRowError(const std::string& message, int row);

  TFieldMapUIPackage ui_;
  TSourceOptions* source_;
  TTableDestOptions* dest_;
  std::vector<std::string> tableFields_;
  bool filling_ = false;
};

// The field map grid's columns.
enum TFieldMapColumn { kMapInclude, kMapFileColumn, kMapTableField, kMapFormat, kMapNullIf };

}  // namespace tabulith
