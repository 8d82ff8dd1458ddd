/*
 * Runs the main window: a tree of the destination database's tables and views on the left and a
 * tab pager of query windows on the right. Every command is a named QAction kept in actions_.
 * These are built before the menus, toolbar and tree menu that look them up by name, and
 * UpdateActions enables them according to LoggedOn. Logon and Logoff call ConnectionChanged only
 * when the state really changed, and that method reloads the tree or clears it and closes all
 * tabs. On the first show, a zero timer runs FirstShow, which tries to log on and then offers the
 * start-task dialog.
 */
#include "UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>

#include "UBatchOptions.h"
#include "UConfigSettings.h"
#include "UConvertTypeOptions.h"
#include "UConvertWizard.h"
#include "UCreateTableDlg.h"
#include "UDBDictionary.h"
#include "UDBObjectFactory.h"
#include "UFileUtil.h"
#include "UMainDialogs.h"
#include "UMruList.h"
#include "UPaths.h"
#include "UQueryWindow.h"
#include "UStringUtil.h"
#include "UTableCreateCommand.h"
#include "UTableCreator.h"
#include "UUIUtil.h"

namespace tabulith {

namespace {

constexpr const char* kCaption = "Tabulith";
constexpr const char* kCaptionLoggedOff = "Tabulith -- Not Logged On";
constexpr const char* kTables = "Tables";
constexpr const char* kViews = "Views";
// The recent SQL files, shared with the console's own list.
constexpr const char* kSqlFileList = "SqlFileList";
// Workspace files are plain text with one SQL file path per line, as written by SaveWorkspaceFile
// and read by OpenWorkspaceFile.
constexpr const char* kWorkspaceFilter = "Workspace (*.txt);;All Files (*)";

}  // namespace

// ---- TMDIPager

TMDIPager::TMDIPager(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {
  // The tab widget stays hidden until AddWindow adds the first window, and CloseWindow hides it
  // again when the last one goes.
  tabs_->setVisible(false);
  tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tabs_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right-click outside any tab gives -1 and shows no menu. The index is captured by value and
    // menu.exec blocks until a choice is made, so the command acts on the tab that was clicked.
    int index = tabs_->tabBar()->tabAt(at);
    if (index < 0) return;
    QMenu menu;
    menu.addAction("Close", [this, index] { CloseWindow(index); });
    menu.addAction("Rename", [this, index] { RenameTab(index); });
    menu.exec(tabs_->tabBar()->mapToGlobal(at));
  });
}

void TMDIPager::AddWindow(QWidget* window) {
  // The tab text comes from the window title, so callers set the title before adding; the new tab
  // becomes current and the widget is made visible.
  int index = tabs_->addTab(window, window->windowTitle());
  tabs_->setCurrentIndex(index);
  tabs_->setVisible(true);
}

void TMDIPager::CloseWindow(int index) {
  QWidget* window = tabs_->widget(index);
  if (!window) return;
  tabs_->removeTab(index);
  // deleteLater defers the deletion to the event loop, so a window can be closed from one of its
  // own slots without being destroyed mid-call.
  window->deleteLater();
  if (tabs_->count() == 0) {
    tabs_->setVisible(false);
    return;
  }
  // The tab before the closed one, or the last when the first was closed.
  tabs_->setCurrentIndex(index > 0 ? index - 1 : tabs_->count() - 1);
}

// Returns false for an invalid index, a cancelled dialog or a name that is blank after trimming.
// Otherwise both the tab text and the window title get the new name, so later reads of either
// agree.
bool TMDIPager::RenameTab(int index) {
  QWidget* window = tabs_->widget(index);
  if (!window) return false;
  TRenameTabDlg dialog(StdStr(tabs_->tabText(index)), tabs_);
  if (dialog.exec() != QDialog::Accepted) return false;
  std::string name = Trim(dialog.NewName());
  if (name.empty()) return false;
  tabs_->setTabText(index, QStr(name));
  window->setWindowTitle(QStr(name));
  return true;
}

// Closes from the last tab down, so the index passed is always in range; each step reselects a
// tab, and the final step hides the widget.
void TMDIPager::CloseAll() {
  while (tabs_->count() > 0) CloseWindow(tabs_->count() - 1);
}

int TMDIPager::Count() const {
  return tabs_->count();
}

// ---- TMainForm

TMainForm::TMainForm(TWindowContext context, QWidget* parent)
    : QMainWindow(parent), context_(context) {
  setObjectName("TMainForm");
  setWindowTitle(kCaption);
  // Actions come first because CreateMenus, CreateToolBar and CreateTree all look them up in
  // actions_ by name.
  CreateActions();
  CreateMenus();
  CreateToolBar();
  // CreateTree must run before the layout below, which adds lblSchema_, cbbSchema_ and tvDB_.
  CreateTree();
  auto* splitter = new QSplitter(this);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(lblSchema_);
  leftLayout->addWidget(cbbSchema_);
  leftLayout->addWidget(tvDB_);
  tabs_ = new QTabWidget(splitter);
  tabs_->setObjectName("tabPager");
  pager_ = std::make_unique<TMDIPager>(tabs_);
  splitter->addWidget(left);
  splitter->addWidget(tabs_);
  // Stretch factor 1 on the tab side means the tabs, not the tree, take the extra width when the
  // window grows.
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);
  resize(900, 600);
  // Actions are set for the current state before anything is shown; the tree is loaded only if the
  // destination is already connected.
  UpdateActions();
  if (LoggedOn()) RefreshTree();
}

TMainForm::~TMainForm() = default;

// Registers an action under name in actions_, replacing any earlier one with the same name. With a
// slot, triggering calls it through Guarded. With nullptr nothing is connected, and the caller
// connects the action itself, as CreateActions does for Exit and the unavailable features.
QAction* TMainForm::AddAction(const char* name, const char* caption, void (TMainForm::*slot)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (slot)
    connect(action, &QAction::triggered, this,
            [this, slot] { Guarded(this, [&] { (this->*slot)(); }); });
  actions_[name] = action;
  return action;
}

void TMainForm::CreateActions() {
  AddAction("actLogon", "Logon", &TMainForm::Logon);
  AddAction("actLogoff", "Logoff", &TMainForm::Logoff);
  AddAction("act1To1", "Import 1 File to 1 Table", &TMainForm::New1To1);
  AddAction("actNTo1", "Import N Files to 1 Table", &TMainForm::NewNTo1);
  AddAction("actOpen1To1Session", "Open 1 To 1 Session", &TMainForm::Open1To1Session);
  AddAction("actOpenNTo1Session", "Open N To 1 Session", &TMainForm::OpenNTo1Session);
  AddAction("actQuery", "Sql Query", &TMainForm::NewQuery);
  AddAction("actOpenSql", "Open Sql File", &TMainForm::ChooseSqlFile);
  AddAction("actOpenWorkspace", "Open Workspace", &TMainForm::ChooseWorkspace);
  AddAction("actSaveWorkspace", "Save Workspace", &TMainForm::ChooseWorkspaceToSave);
  AddAction("actCreateBatchFile", "Create Batch File", &TMainForm::CreateBatchFile);
  AddAction("actViewTableData", "View Table Data", &TMainForm::ViewTableData);
  connect(AddAction("actExit", "Exit", nullptr), &QAction::triggered, this, &QWidget::close);
  AddAction("actDBInfo", "Database Information", &TMainForm::ShowDBInfo);
  AddAction("actSettings", "Settings", &TMainForm::ShowOptions);
  AddAction("actShowLog", "Show Log", &TMainForm::ShowLog);
  AddAction("actOpenExceptionFile", "Open Exception File", &TMainForm::OpenExceptionFile);
  AddAction("actContent", "Content", &TMainForm::ShowContent);
  AddAction("actAbout", "About Tabulith", &TMainForm::ShowAbout);
  AddAction("actSelectTask", "Select Task", &TMainForm::ShowLaunchDialog);
  // These four actions only report through NotAvailable that the feature is missing.
  connect(AddAction("actScheduledTasks", "Scheduled Tasks", nullptr), &QAction::triggered, this,
          [this] { NotAvailable("Scheduled tasks"); });
  connect(AddAction("actHomepage", "Homepage", nullptr), &QAction::triggered, this,
          [this] { NotAvailable("A homepage"); });
  connect(AddAction("actSupportEmail", "Support Email", nullptr), &QAction::triggered, this,
          [this] { NotAvailable("A support address"); });
  connect(AddAction("actCheckUpdate", "Check Update", nullptr), &QAction::triggered, this,
          [this] { NotAvailable("The update check"); });
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu("File");
  for (const char* name :
       {"act1To1", "actNTo1", "actQuery", "actOpenSql", "actOpen1To1Session", "actOpenNTo1Session"})
    file->addAction(actions_[name]);
  file->addSeparator();
  file->addAction(actions_["actExit"]);
  QMenu* database = menuBar()->addMenu("Database");
  for (const char* name : {"actLogon", "actLogoff", "actDBInfo"})
    database->addAction(actions_[name]);
  QMenu* tools = menuBar()->addMenu("Tools");
  tools->addAction(actions_["actCreateBatchFile"]);
  tools->addAction(actions_["actScheduledTasks"]);
  menuBar()->addMenu("Options")->addAction(actions_["actSettings"]);
  QMenu* window = menuBar()->addMenu("Window");
  // Closes the current tab only when there is one; with no tabs, currentIndex would be -1.
  window->addAction("C&lose", this, [this] {
    if (pager_->Count() > 0) pager_->CloseWindow(tabs_->currentIndex());
  });
  QMenu* help = menuBar()->addMenu("Help");
  for (const char* name : {"actContent", "actShowLog", "actOpenExceptionFile", "actHomepage",
                           "actSupportEmail", "actCheckUpdate"})
    help->addAction(actions_[name]);
  help->addSeparator();
  help->addAction(actions_["actAbout"]);
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("tbMain");
  bar->addAction(actions_["actLogon"]);
  bar->addAction(actions_["actLogoff"]);
  // InstantPopup makes the button open its menu on press; the button has no action of its own.
  auto* import = new QToolButton(bar);
  import->setObjectName("btnImportJson");
  import->setText("Import JSON");
  import->setPopupMode(QToolButton::InstantPopup);
  auto* importMenu = new QMenu(import);
  importMenu->addAction(actions_["act1To1"]);
  importMenu->addAction(actions_["actNTo1"]);
  import->setMenu(importMenu);
  bar->addWidget(import);
  bar->addAction(actions_["actQuery"]);
  auto* session = new QToolButton(bar);
  session->setObjectName("btnSession");
  session->setText("Session");
  session->setPopupMode(QToolButton::InstantPopup);
  auto* sessionMenu = new QMenu(session);
  sessionMenu->addAction(actions_["actOpen1To1Session"]);
  sessionMenu->addAction(actions_["actOpenNTo1Session"]);
  session->setMenu(sessionMenu);
  bar->addWidget(session);
  bar->addAction(actions_["actSelectTask"]);
}

void TMainForm::CreateTree() {
  lblSchema_ = new QLabel("Schema", this);
  lblSchema_->setObjectName("lblSchema");
  cbbSchema_ = new QComboBox(this);
  cbbSchema_->setObjectName("cbbSchema");
  // A folder of DBF files has no schemas.
  lblSchema_->setVisible(false);
  cbbSchema_->setVisible(false);
  tvDB_ = new QTreeWidget(this);
  tvDB_->setObjectName("tvDB");
  tvDB_->setHeaderHidden(true);
  tvDB_->setContextMenuPolicy(Qt::CustomContextMenu);
  treeMenu_ = new QMenu(this);
  QAction* refresh = treeMenu_->addAction("Refresh", this, [this] { RefreshTree(); });
  refresh->setObjectName("actRefreshTree");
  refresh->setToolTip("Refresh Object Tree");
  QAction* create = treeMenu_->addAction("Create Table", this,
                                         [this] { Guarded(this, [this] { CreateTable(); }); });
  create->setObjectName("actCreateTable");
  create->setToolTip("Create New Table");
  actDropTable_ =
      treeMenu_->addAction("Drop Table", this, [this] { Guarded(this, [this] { DropTable(); }); });
  actDropTable_->setObjectName("actDropTable");
  actViewTableStruct_ = treeMenu_->addAction(
      "View Table Struct", this, [this] { Guarded(this, [this] { ViewTableStruct(); }); });
  actViewTableStruct_->setObjectName("actViewTableStruct");
  // The tree menu reuses the main View Table Data action, so it shares that action's enabled state
  // and its Guarded wrapper.
  treeMenu_->addAction(actions_["actViewTableData"]);
  treeMenu_->addSeparator();
  treeMenu_->addAction(actions_["act1To1"]);
  treeMenu_->addAction(actions_["actNTo1"]);
  connect(tvDB_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { treeMenu_->exec(tvDB_->viewport()->mapToGlobal(at)); });
  // A double-click goes through the same action as the menu entry.
  connect(tvDB_, &QTreeWidget::itemDoubleClicked, this,
          [this] { actions_["actViewTableData"]->trigger(); });
  // Drop and View Struct are enabled only while SelectedTable finds a table. Both start disabled,
  // since the tree has no current item yet.
  connect(tvDB_, &QTreeWidget::currentItemChanged, this, [this] {
    bool table = SelectedTable() != nullptr;
    actDropTable_->setEnabled(table);
    actViewTableStruct_->setEnabled(table);
  });
  actDropTable_->setEnabled(false);
  actViewTableStruct_->setEnabled(false);
}

// Unlike operator[], find does not insert, so an unknown name gives nullptr.
QAction* TMainForm::Action(const std::string& name) const {
  auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

bool TMainForm::LoggedOn() const {
  // A null destination counts as logged off.
  return context_.destination && context_.destination->Connected();
}

void TMainForm::UpdateActions() {
  // The listed actions follow the logon state, and Logon follows its opposite. Actions not listed,
  // such as DBInfo, Settings and Select Task, are never changed here and stay enabled.
  bool on = LoggedOn();
  for (const char* name : {"actLogoff", "act1To1", "actNTo1", "actOpen1To1Session",
                           "actOpenNTo1Session", "actQuery", "actOpenSql", "actOpenWorkspace",
                           "actSaveWorkspace", "actCreateBatchFile", "actViewTableData"})
    actions_[name]->setEnabled(on);
  actions_["actLogon"]->setEnabled(!on);
}

// After logoff, the tree is cleared and every query tab closed, since those windows were opened on
// the destination.
void TMainForm::ConnectionChanged() {
  UpdateActions();
  if (LoggedOn()) {
    setWindowTitle(kCaption);
    RefreshTree();
  } else {
    setWindowTitle(kCaptionLoggedOff);
    tvDB_->clear();
    pager_->CloseAll();
  }
}

void TMainForm::Logon() {
  // Throws when there is no destination. ConnectionChanged runs only if the factory is connected
  // after LogonByForm, so a cancelled logon changes nothing.
  if (!context_.destination) throw Exception("No destination database.");
  context_.destination->GetDBLogon().LogonByForm();
  if (LoggedOn()) ConnectionChanged();
}

// Without a destination this does nothing; if the factory is still connected after Logoff, the
// window is left as it was.
void TMainForm::Logoff() {
  if (!context_.destination) return;
  context_.destination->GetDBLogon().Logoff();
  if (!LoggedOn()) ConnectionChanged();
}

// Builds a tree of fixed depth: the connection name as root, Tables and Views folders under it,
// and one item per object name below them. SelectedTable, ViewTableData and CreateTable rely on
// this shape. The root and folders are built before the Guarded block, so they exist whatever the
// dictionary calls do.
void TMainForm::RefreshTree() {
  tvDB_->clear();
  if (!LoggedOn()) return;
  auto* root =
      new QTreeWidgetItem(tvDB_, {QStr(context_.destination->GetDBLogon().GetConnectionName())});
  auto* tables = new QTreeWidgetItem(root, {kTables});
  auto* views = new QTreeWidgetItem(root, {kViews});
  TDBDictionary& dictionary = context_.destination->GetDBDictionary();
  Guarded(this, [&] {
    // An empty string is passed as the schema name in every dictionary call of this file.
    for (const std::string& name : dictionary.GetTableNames(std::string()))
      new QTreeWidgetItem(tables, {QStr(name)});
    for (const std::string& name : dictionary.GetViewNames(std::string()))
      new QTreeWidgetItem(views, {QStr(name)});
  });
  tvDB_->expandAll();
}

// Returns the current item only when it sits two levels down under the Tables folder; the root,
// the folders and any view give nullptr.
QTreeWidgetItem* TMainForm::SelectedTable() const {
  QTreeWidgetItem* item = tvDB_->currentItem();
  if (!item || !item->parent() || !item->parent()->parent()) return nullptr;
  return item->parent()->text(0) == kTables ? item : nullptr;
}

void TMainForm::DropTable() {
  QTreeWidgetItem* table = SelectedTable();
  if (!table) return ShowMessage(this, "Please select a table.");
  std::string name = StdStr(table->text(0));
  if (!AskOkCancel(this, "Drop table " + name + "?")) return;
  // The drop runs only after the user confirms. The tree is reloaded afterwards, which also clears
  // the current item.
  context_.destination->GetSqlExecutor().Execute(
      context_.destination->GetDBDictionary().GetDropTableSql(std::string(), name));
  RefreshTree();
}

// Execute yields the created table's name, or an empty string when nothing was created, in which
// case the tree is left alone.
void TMainForm::CreateTable() {
  if (!LoggedOn()) return ShowMessage(this, "Please logon first.");
  TNewTableCreator creator;
  std::string created = creator.Execute();
  if (created.empty()) return;
  RefreshTree();
  // The new table becomes the current item of the tree.
  QTreeWidgetItem* tables = tvDB_->topLevelItemCount() ? tvDB_->topLevelItem(0)->child(0) : nullptr;
  // child(0) of the root is the Tables folder, because RefreshTree adds it before Views. The loop
  // does not stop at a match, so with names equal under SameText the last one becomes current.
  for (int i = 0; tables && i < tables->childCount(); ++i)
    if (SameText(StdStr(tables->child(i)->text(0)), created))
      tvDB_->setCurrentItem(tables->child(i));
}

void TMainForm::ViewTableStruct() {
  QTreeWidgetItem* table = SelectedTable();
  if (!table) return ShowMessage(this, "Please select a table.");
  TDBDictionary& dictionary = context_.destination->GetDBDictionary();
  // creator is declared before dialog, so it is destroyed after the dialog that holds its raw
  // pointer.
  std::unique_ptr<TTableInfo> info = dictionary.GetTableInfo(std::string(), StdStr(table->text(0)));
  std::unique_ptr<TTableCreator> creator =
      TConnectionDBObjectFactory::CreateTableCreator(context_.destination->GetDBType());
  TCreateTableDlg dialog(this);
  dialog.SetTableCreator(creator.get());
  dialog.SetDictionary(&dictionary);
  dialog.LoadTableInfo(*info);
  dialog.SetReadOnly(true);
  dialog.exec();
}

void TMainForm::ViewTableData() {
  QTreeWidgetItem* item = tvDB_->currentItem();
  // Any item two levels deep is accepted, so views open as well as tables.
  bool object = item && item->parent() && item->parent()->parent();
  if (!object) return ShowMessage(this, "Please select a table or view.");
  std::string name = StdStr(item->text(0));
  TQueryWindow* window = OpenQueryWindow(name);
  if (!window) return;
  // The SELECT text is set and run only when OpenQueryWindow returned a window; on nullptr the
  // user has already been told why.
  window->SetSqlText(context_.destination->GetDBDictionary().GetSelectSql(std::string(), name));
  window->RunSql();
}

// Returns nullptr without throwing in every failure case: no query window maker, an exception from
// NewQueryWindow (shown in a System Error box), or a null window. The title is set before
// AddWindow because the tab text is taken from it.
TQueryWindow* TMainForm::OpenQueryWindow(const std::string& title) {
  if (!HasQueryWindowMaker()) {
    NotAvailable("The SQL console");
    return nullptr;
  }
  TQueryWindow* window = nullptr;
  try {
    window = NewQueryWindow(context_.destination, tabs_);
  } catch (const std::exception& error) {
    QMessageBox::critical(this, "System Error", QStr(error.what()));
    return nullptr;
  }
  if (!window) return nullptr;
  window->setWindowTitle(QStr(title));
  pager_->AddWindow(window);
  return window;
}

TQueryWindow* TMainForm::OpenSqlFile(const std::string& fileName) {
  // The tab is titled with the file's name only, without its folder.
  TQueryWindow* window = OpenQueryWindow(ExtractFileName(fileName));
  if (!window) return nullptr;
  try {
    window->LoadSqlFile(fileName);
  } catch (...) {
    // No empty tab stays behind for a file that cannot be read.
    pager_->CloseWindow(tabs_->indexOf(window));
    throw;
  }
  // The path joins the recent SQL list only after LoadSqlFile succeeded.
  TMruList(kSqlFileList).Add(fileName);
  return window;
}

void TMainForm::NewQuery() {
  OpenQueryWindow(" Query");
}

void TMainForm::ChooseSqlFile() {
  QFileDialog dialog(this, "Open Sql File");
  dialog.setObjectName("dlgOpenSql");
  dialog.setDefaultSuffix("sql");
  dialog.setNameFilter("Sql File (*.sql)");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenSqlFile(StdStr(dialog.selectedFiles().first()));
}

// Throws when the workspace cannot be opened. Each non-blank line, trimmed, goes to OpenSqlFile in
// its own tab, so every path read is also added to the recent SQL list.
void TMainForm::OpenWorkspaceFile(const std::string& fileName) {
  std::ifstream in(fileName);
  if (!in) throw Exception("File " + fileName + " not exists.");
  std::string line;
  while (std::getline(in, line)) {
    std::string file = Trim(line);
    // One unreadable file does not keep the others closed.
    if (!file.empty()) Guarded(this, [&] { OpenSqlFile(file); });
  }
}

// Saves only tabs that are query windows with a file name. Unsaved queries and other widgets are
// skipped, and when there are none the file is written empty. Binary mode keeps the \n separators
// unchanged, and a failed flush throws.
void TMainForm::SaveWorkspaceFile(const std::string& fileName) {
  std::string text;
  for (int i = 0; i < tabs_->count(); ++i) {
    auto* window = dynamic_cast<TQueryWindow*>(tabs_->widget(i));
    if (window && !window->FileName().empty()) text += window->FileName() + "\n";
  }
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw Exception("Cannot write " + fileName);
}

void TMainForm::ChooseWorkspace() {
  QFileDialog dialog(this, "Open Workspace");
  dialog.setObjectName("dlgOpenWorkspace");
  dialog.setNameFilter(kWorkspaceFilter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenWorkspaceFile(StdStr(dialog.selectedFiles().first()));
}

void TMainForm::ChooseWorkspaceToSave() {
  QFileDialog dialog(this, "Save Workspace");
  dialog.setObjectName("dlgSaveWorkspace");
  dialog.setNameFilter(kWorkspaceFilter);
  dialog.setDefaultSuffix("txt");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveWorkspaceFile(StdStr(dialog.selectedFiles().first()));
}

void TMainForm::NotAvailable(const std::string& feature) {
  ShowMessage(this, feature + " is not available in this version yet.");
}

// The source type is asked first; cancelling returns before any wizard is made. The tree is
// reloaded once the wizard's Show returns.
void TMainForm::New1To1() {
  TSelectSourceFileTypeDlg select(this);
  if (select.exec() != QDialog::Accepted) return;
  auto type = std::make_unique<TConvertTypeOptions>("JsonToTable");
  type->SourceStoreType = select.FromType();
  auto wizard = NewConvertWizard(context_, std::move(type), this);
  wizard->Show();
  raise();
  RefreshTree();
}

void TMainForm::NewNTo1() {
  auto wizard =
      NewConvertWizard(context_, std::make_unique<TConvertTypeOptions>("JsonSetToTable"), this);
  wizard->Show();
  raise();
  RefreshTree();
}

// Starts from the given convert type. When FromSessionFile returns stored options, their source
// store type replaces the default. The wizard then gets LoadSession instead of Show.
void TMainForm::OpenSessionFile(const std::string& fileName, const std::string& convertType) {
  auto type = std::make_unique<TConvertTypeOptions>(convertType);
  if (auto stored = TConvertTypeOptions::FromSessionFile(fileName))
    type->SourceStoreType = stored->SourceStoreType;
  auto wizard = NewConvertWizard(context_, std::move(type), this);
  wizard->LoadSession(fileName);
  raise();
  RefreshTree();
}

// Shared by the two session commands: 1-to-1 passes jif and JsonToTable, N-to-1 passes jin and
// JsonSetToTable. These are the same type names that ShowLaunchDialog uses for recent files.
void TMainForm::ChooseSession(const char* ext, const char* filter, const char* convertType) {
  QFileDialog dialog(this, "Open Session");
  dialog.setObjectName("dlgOpenSession");
  dialog.setDefaultSuffix(ext);
  dialog.setNameFilter(filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenSessionFile(StdStr(dialog.selectedFiles().first()), convertType);
}

void TMainForm::Open1To1Session() {
  ChooseSession("jif", "1 To 1 Json Import Session (*.jif)", "JsonToTable");
}

void TMainForm::OpenNTo1Session() {
  ChooseSession("jin", "N To 1 Json Import Session (*.jin)", "JsonSetToTable");
}

void TMainForm::CreateBatchFile() {
  // Without a batch creator in the context, the user gets the not-available message.
  if (!context_.batchCreator) return NotAvailable("Batch files");
  context_.batchCreator->Show();
}

void TMainForm::ShowDBInfo() {
  // When not connected, InfoText is empty and the dialog opens with an empty memo.
  TDBInfoDlg dialog(TDBInfoDlg::InfoText(context_.destination), this);
  dialog.exec();
}

void TMainForm::ShowOptions() {
  std::vector<std::string> types;
  // Without a destination the type list stays empty. The temporary creator lives until the end of
  // the statement, after TypeNames has been copied into types. Only an accepted dialog writes the
  // new default.
  if (context_.destination)
    types = TConnectionDBObjectFactory::CreateTableCreator(context_.destination->GetDBType())
                ->TypeNames();
  TOptionsDlg dialog(types, ConfigSettings().defaultFieldType, this);
  if (dialog.exec() == QDialog::Accepted) WriteDefaultFieldType(dialog.FieldType());
}

void TMainForm::ShowLog() {
  TLogDlg dialog(this);
  dialog.exec();
}

void TMainForm::OpenExceptionFile() {
  // A missing file is reported; an existing one is opened with the desktop's default handler.
  std::string file = JoinPath(AppDataFolder("Tabulith"), "exception.log");
  if (!FileExists(file)) return ShowMessage(this, "File " + file + " not exists.");
  QDesktopServices::openUrl(QUrl::fromLocalFile(QStr(file)));
}

void TMainForm::ShowContent() {
  // The program's help is its README; there is no compiled help file.
  NotAvailable("A help file");
}

void TMainForm::ShowAbout() {
  // The version string comes from TABULITH_VERSION and is formatted by AboutText.
  QMessageBox::about(this, "About Tabulith", QStr(AboutText(TABULITH_VERSION)));
}

void TMainForm::ShowLaunchDialog() {
  // The callbacks capture this, and the dialog is local and modal, so none of them outlives the
  // form. Each recent entry opens its file with the convert type of its own list.
  TStartTaskDlg::TActions actions;
  actions.wizard1To1 = [this] { New1To1(); };
  actions.wizardNTo1 = [this] { NewNTo1(); };
  actions.session1To1 = [this] { Open1To1Session(); };
  actions.sessionNTo1 = [this] { OpenNTo1Session(); };
  actions.recent1To1 = [this](const std::string& file) { OpenSessionFile(file, "JsonToTable"); };
  actions.recentNTo1 = [this](const std::string& file) { OpenSessionFile(file, "JsonSetToTable"); };
  TStartTaskDlg dialog(std::move(actions), this);
  dialog.exec();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // showEvent fires on every show, so shown_ makes the first-show work run once.
  if (shown_) return;
  shown_ = true;
  // After the window is up, so the logon and launch windows have a parent
  // to stand over.
  QTimer::singleShot(0, this, [this] { FirstShow(); });
}

void TMainForm::FirstShow() {
  // Logon runs inside Guarded. The launch dialog appears only once logged on, and never when the
  // NotShowLaunch flag is set. launchShown_ is set before the dialog opens, so it appears at most
  // once per form.
  if (!LoggedOn()) Guarded(this, [this] { Logon(); });
  if (LoggedOn() && !launchShown_ && !TStartTaskDlg::NotShowLaunch()) {
    launchShown_ = true;
    ShowLaunchDialog();
  }
}

}  // namespace tabulith
