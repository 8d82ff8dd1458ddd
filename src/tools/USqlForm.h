#pragma once

#include <QSyntaxHighlighter>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UDefinedValuesParser.h"
#include "UMruList.h"
#include "UQueryWindow.h"

class QAction;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTextEdit;
class QToolButton;

// The SQL console: a query window over the destination connection. The
// editor's text (or its selection) runs either as a query whose rows fill
// the grid, or as a script of statements whose affected rows are counted.
// DEFINE lines and macros are substituted before every run. Errors never
// leave the window: they are written in red into the message pane.
namespace tabulith {

class TConnectionDBObjectFactory;
class TDataQuery;
class TPanDBGrid;

// The recent SQL files: "Software\Korvane\Tabulith\SqlFileList", at most ten.
class TSqlMruList : public TMruList {
 public:
  TSqlMruList() : TMruList("SqlFileList") {}
};

// Keywords, strings, numbers and comments of SQL text in colour.
class TSqlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override;
};

class TSqlForm : public TQueryWindow {
  Q_OBJECT
 public:
  explicit TSqlForm(QWidget* parent = nullptr);
  ~TSqlForm() override;

  // Binds the query and the scripts to the factory's connection (not owned).
  void BindFactory(TConnectionDBObjectFactory* factory);
  void SetSqlText(const std::string& text) override;
  void LoadSqlFile(const std::string& fileName) override;
  void RunSql() override;
  std::string FileName() const override { return fileName_; }
  // As a centred modal window of its own: runs the text, then waits until
  // the user closes it.
  void RunModal();
  // Writes the editor's text (UTF-8, CR LF) and adds the file to the recent
  // list; throws when the file cannot be written.
  void SaveSqlFile(const std::string& fileName);
  // Rows affected by the statements of the last run.
  std::int64_t AffectedTotal() const { return affected_; }

 private:
  struct TInfoLine {
    std::string text;
    bool error;
  };

  void CreateActions();
  QWidget* CreateToolBar();
  QWidget* CreateGridPanel();
  std::string TextToRun() const;
  // DEFINE values, then the macros the user is asked for.
  std::string PrepareText(const std::string& text);
  std::string AskMacroValue(const std::string& name);
  void RunScript(const std::string& sql);
  void OpenQuery(const std::string& sql);
  std::string CountRecords(const std::string& sql);
  void ShowQueryResult(bool count, double seconds);
  void ReopenQuery();
  void Reconnect();
  void AddInfo(const std::string& text, bool error);
  void RenderInfo();
  void ShowGridPanel(bool grid);
  void CellClicked(int row, int column);
  void MoveTo(int row);
  void CopyGrid();
  void ChooseSqlFile();
  void ChooseFileToSave();
  void FillRecentMenu();

  TConnectionDBObjectFactory* factory_ = nullptr;  // not owned
  std::unique_ptr<TDataQuery> qrySql_;
  TDefinedValuesParser parser_;
  TSqlMruList mru_;
  std::string fileName_;
  std::string lastQuery_;
  bool lastCounted_ = false;
  std::int64_t affected_ = 0;
  std::vector<TInfoLine> info_;

  QPlainTextEdit* edtSql_ = nullptr;
  QToolButton* btnWrap_ = nullptr;
  QToolButton* tbLoad_ = nullptr;
  QToolButton* tbSave_ = nullptr;
  QAction* actRunSql_ = nullptr;
  QAction* actClear_ = nullptr;
  QAction* actCopyGrid_ = nullptr;
  QAction* actPasteGrid_ = nullptr;
  QWidget* pnlGrid_ = nullptr;
  TPanDBGrid* SqlGrid_ = nullptr;
  QWidget* pnlInfo_ = nullptr;
  QTextEdit* memInfo_ = nullptr;
  QStatusBar* SqlStatusBar_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QDialog* textViewer_ = nullptr;  // the "Text" window, made on first use
};

// Installs the console as the main window's query window.
void InstallSqlConsole();

}  // namespace tabulith
