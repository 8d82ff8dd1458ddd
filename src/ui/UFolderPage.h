#pragma once

#include <QObject>
#include <string>

#include "UDataConvertController.h"
#include "UFolderScanner.h"
#include "UWizardDlg.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The folder page of an N-to-1 session: the folder, which files of it, and
// what happens to them after converting.
namespace tabulith {

class TFolderChoiceOptions;

class TOpenFolderDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TOpenFolderDlg(QWidget* parent = nullptr);
};

class TFolderChoiceController : public QObject, public TDataConvertController {
  Q_OBJECT
 public:
  // Binds the page's controls by name; the options are not owned.
  TFolderChoiceController(QWidget* page, TFolderChoiceOptions& model);
  void SaveToModel() override;
  void LoadFromModel() override;
  // The folder, the move-to folder, then at least one file.
  bool Validate() override;
  // Scans with the page's settings and shows the count and the first file;
  // "No <filter> file in this folder." when nothing matched.
  void Preview();
  const TFolderScanner& Scanner() const { return scanner_; }

 private:
  void SettingsChanged();
  void ShowCounts();

  QWidget* page_;
  TFolderChoiceOptions& model_;
  TFolderScanner scanner_;
  bool scanned_ = false;
  QLineEdit* edtDataFolder_;
  QComboBox* cbbFilter_;
  QCheckBox* chkRecursive_;
  QPushButton* btnPreview_;
  QLabel* lblFileCount_;
  QLabel* lblFirstFile_;
  QCheckBox* chkMoveFiles_;
  QLineEdit* edtMoveToFolder_;
  QCheckBox* chkFileNameAsColumn_;
  QCheckBox* chkWithoutExt_;
};

}  // namespace tabulith
