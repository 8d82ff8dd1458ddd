#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "UDataConvertController.h"
#include "UJsonReader.h"
#include "UUIPackage.h"
#include "UWizardDlg.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The JSON source page: the file, its tree of nodes (the selected node holds
// the records), the flattening settings and a live preview of the rows.
namespace tabulith {

class TJsonSourceOptions;

class TOpenJsonDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TOpenJsonDlg(QWidget* parent = nullptr);
};

class TJsonSourceUIPackage : public TUIPackage {
 public:
  void BindControls(QWidget* page) override;
  QWidget* page = nullptr;
  QLineEdit* edtDataFile = nullptr;
  QWidget* btnDataFile = nullptr;
  QComboBox* cbbShowAs = nullptr;
  QTreeWidget* tvNodes = nullptr;
  QPlainTextEdit* edtFileContent = nullptr;
  QComboBox* cbbSubLevel = nullptr;
  QComboBox* cbbRecordOn = nullptr;
  QComboBox* cbbArrayDataMode = nullptr;
  QLabel* lblValueNode = nullptr;
  QLabel* lblRows = nullptr;
  QTableWidget* grdSheet = nullptr;
};

// Browses the file with a reader of its own (the conversion's reader is not
// touched) and keeps the selected data-node path.
class TJsonSourceView : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxChildNodes = 20;
  static constexpr int kPreviewRows = 20;
  static constexpr std::size_t kCellChars = 600;

  explicit TJsonSourceView(TJsonSourceUIPackage& ui);
  // Shows "Json File: "<name>" not exists." for a missing file; otherwise
  // fills the text view and a fresh tree and selects the obvious node.
  void LoadFile(const std::string& fileName);
  const std::string& FileName() const { return fileName_; }
  // Opens the tree along a stored path and selects its node; a path that
  // does not fit the file is reported and stops where it failed.
  void SelectDataItemPath(const std::string& path);
  const std::string& DataItem() const { return dataItem_; }
  // Reads the preview with the page's settings; Record On is left out when
  // `clearRecordOn`, and its list is then refilled from the reader.
  void RefreshPreview(bool clearRecordOn);
  static std::string PathOf(QTreeWidgetItem* item);

  std::function<void()> OnChange;

 private:
  void LoadChildren(QTreeWidgetItem* item);
  void NodeSelected();
  void ConfigureReader(const std::string& recordOn);
  void FillGrid();
  void Changed();

  TJsonSourceUIPackage& ui_;
  TJsonReader reader_;
  std::string fileName_;
  std::string dataItem_;
  bool selecting_ = false;
};

class TJsonSourceController : public TDataConvertController {
 public:
  // The page's controls and the options (not owned).
  TJsonSourceController(TJsonSourceUIPackage& ui, TJsonSourceOptions& model);
  void SaveToModel() override;
  void LoadFromModel() override;
  // With the file edit enabled: "Please select data file." for no file, the
  // missing-file message for a file that is not there.
  bool Validate() override;
  // A file given by another page (download, first file of a folder).
  void SetDataFileName(const std::string& fileName);
  TJsonSourceView& View() { return view_; }

 private:
  TJsonSourceUIPackage& ui_;
  TJsonSourceOptions& model_;
  TJsonSourceView view_;
};

std::string JsonFileMissingMessage(const std::string& fileName);

}  // namespace tabulith
