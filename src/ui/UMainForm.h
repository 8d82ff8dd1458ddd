#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The main window: menus, tool bar and actions, the object tree of the
// logged-on DBF folder, and tab pages for child windows. From here the user
// logs on, starts the wizards, opens saved sessions and creates batch files.
namespace tabulith {

class TConnectionDBObjectFactory;
class TConvertSessionObjectFactory;
class TQueryWindow;
class TSessionBatchFileCreator;

// What the windows work with; nothing here is owned by them.
struct TWindowContext {
  TConvertSessionObjectFactory* sessions = nullptr;
  TConnectionDBObjectFactory* destination = nullptr;
  TSessionBatchFileCreator* batchCreator = nullptr;  // may be null
};

// The tabs of the child windows: a tab per window, hidden while there is none.
class TMDIPager : public QObject {
  Q_OBJECT
 public:
  explicit TMDIPager(QTabWidget* tabs);
  // Adds a tab captioned with the window's title; the pager owns the window.
  void AddWindow(QWidget* window);
  void CloseWindow(int index);
  // "Rename Tab Name" for the tab; true when it was renamed.
  bool RenameTab(int index);
  void CloseAll();
  int Count() const;

 private:
  QTabWidget* tabs_;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(TWindowContext context, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The action of that object name; null when there is none.
  QAction* Action(const std::string& name) const;
  bool LoggedOn() const;
  // Logon through the logon window; on success the actions, tree and caption
  // follow. A failed logon leaves everything logged off.
  void Logon();
  void Logoff();
  // The caption, the actions' availability and the object tree after the
  // connection changed outside the window.
  void ConnectionChanged();
  void RefreshTree();

  void New1To1();
  void NewNTo1();
  // Opens a saved session of the convert type in its wizard.
  void OpenSessionFile(const std::string& fileName, const std::string& convertType);
  void ShowLaunchDialog();
  TMDIPager& Pager() { return *pager_; }

  // A query window of the SQL console as a new tab titled `title`; null
  // (after a message) when the console is not installed or the window cannot
  // be made.
  TQueryWindow* OpenQueryWindow(const std::string& title);
  // A query window with the SQL file; the file joins the recent SQL files.
  TQueryWindow* OpenSqlFile(const std::string& fileName);
  // Opens every SQL file the workspace lists, one per line.
  void OpenWorkspaceFile(const std::string& fileName);
  // Writes the files of the open query windows that have one, one per line.
  void SaveWorkspaceFile(const std::string& fileName);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QAction* AddAction(const char* name, const char* caption, void (TMainForm::*slot)());
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateTree();
  void UpdateActions();
  void FirstShow();
  void ChooseSession(const char* ext, const char* filter, const char* convertType);
  void Open1To1Session();
  void OpenNTo1Session();
  void NotAvailable(const std::string& feature);
  void CreateBatchFile();
  void ShowDBInfo();
  void ShowOptions();
  void ShowLog();
  void OpenExceptionFile();
  void ShowContent();
  void ShowAbout();
  void NewQuery();
  void ChooseSqlFile();
  void ChooseWorkspace();
  void ChooseWorkspaceToSave();
  void ViewTableData();
  void DropTable();
  void CreateTable();
  void ViewTableStruct();
  QTreeWidgetItem* SelectedTable() const;

  TWindowContext context_;
  std::map<std::string, QAction*> actions_;
  QTreeWidget* tvDB_ = nullptr;
  QLabel* lblSchema_ = nullptr;
  QComboBox* cbbSchema_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  std::unique_ptr<TMDIPager> pager_;
  QMenu* treeMenu_ = nullptr;
  QAction* actDropTable_ = nullptr;
  QAction* actViewTableStruct_ = nullptr;
  bool shown_ = false;
  bool launchShown_ = false;
};

}  // namespace tabulith
