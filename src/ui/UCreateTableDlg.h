#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "UDBDictionary.h"
#include "UNameValueList.h"
#include "UTableCreateCommand.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The create-table window: a table name, the columns with their types and
// keys, the indexes, the statements they make, and OK that creates the table
// through the table creator. The same window shows an existing table's
// definition read-only.
namespace tabulith {

class TTableCreator;

// The result of a creation: a message line and the statements that ran.
class TSqlMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSqlMessageForm(QWidget* parent = nullptr);
  // Shows the message and statements modally.
  void ShowMessage(const std::string& message, const std::string& sql);

 private:
  QLabel* txtMessage_;
  QPlainTextEdit* edtSql_;
};

class TCreateTableDlg : public QDialog, public TCreateTableDialog {
  Q_OBJECT
 public:
  explicit TCreateTableDlg(QWidget* parent = nullptr);
  ~TCreateTableDlg() override;

  // The creator's types, the columns it supports and the field-type choices.
  void SetTableCreator(TTableCreator* creator) override;
  // Schema controls only for databases with schemas.
  void SetDictionary(TDBDictionary* dictionary) override;
  void SetTableName(const std::string& name) override;
  std::string GetTableName() const override;
  // name=type rows; each type is also remembered as the name's proposal.
  void SetFields(const TNameValueList& fields) override;
  bool ShowModal() override;
  // One row per field given to SetFields, check boxes off, "Auto Detect".
  void FillFromFields();
  // Shows an existing table's definition.
  void LoadTableInfo(const TTableInfo& info);
  // OK only closes; nothing can be edited.
  void SetReadOnly(bool readOnly);
  bool Created() const { return created_; }

  // Checks the grids; the first failure is shown (its cell selected) and
  // false returned.
  bool ValidateInput();
  // The definition the grids describe.
  std::unique_ptr<TTableInfo> BuildTableInfo() const;
  // The statements of the grids into the SQL view, which replaces the form.
  void ViewSql();
  void ViewForm();

 private:
  void Ok();
  void FieldTypeModeChanged();
  void AddColumnRow(int row, const std::string& name, const std::string& type);
  void AddIndexRow(int row, const std::string& name, const std::string& columns,
                   const std::string& type);
  bool Fail(const std::string& message, QTableWidget* grid, int row, int column);

  TTableCreator* creator_ = nullptr;
  TDBDictionary* dictionary_ = nullptr;
  TNameValueList fields_;
  TNameValueList proposedTypes_;
  std::unique_ptr<TTableInfo> info_;
  bool created_ = false;
  bool readOnly_ = false;
  bool filling_ = false;
  TSqlMessageForm* messageForm_;
  QLineEdit* edtTableName_;
  QLabel* lblSchema_;
  QComboBox* cbbSchema_;
  QComboBox* cbbFieldTypeMode_;
  QTabWidget* pcTable_;
  QTableWidget* grdColumns_;
  QTableWidget* grdIndexes_;
  QStackedWidget* pnlMain_;
  QPlainTextEdit* synSql_;
  QToolButton* btnViewForm_;
};

// Makes the table creation commands use this window.
void InstallCreateTableDialog();

}  // namespace tabulith
