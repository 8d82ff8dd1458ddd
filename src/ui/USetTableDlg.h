#pragma once

#include <QObject>

#include "UDataConvertController.h"
#include "UWizardDlg.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The destination step until the full destination page exists: the table of
// the logged-on folder (an existing one, or a new one made from the source's
// columns), the load type and the update key. The table's fields take the
// selected source columns in order.
namespace tabulith {

class TSourceOptions;
class TTableDestOptions;

class TSetTableDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TSetTableDlg(QWidget* parent = nullptr);
};

class TTableDestController : public QObject, public TDataConvertController {
  Q_OBJECT
 public:
  // Neither the options nor the source are owned; the source is the one
  // whose columns a new table gets.
  TTableDestController(QWidget* page, TTableDestOptions& model, TSourceOptions& source);
  void SaveToModel() override;
  void LoadFromModel() override;
  // "Please select a table." without a table; "Please enter the update
  // key." for Update and Upsert without one.
  bool Validate() override;
  // The tables of the folder, keeping the typed name.
  void RefreshTables();
  // Creates the proposed table for the source's columns and selects it.
  void NewTable();
  void SetSource(TSourceOptions& source) { source_ = &source; }

 private:
  QWidget* page_;
  TTableDestOptions& model_;
  TSourceOptions* source_;
  QComboBox* cbbTable_;
  QComboBox* cbbLoadType_;
  QLineEdit* edtUpdateKey_;
};

}  // namespace tabulith
