// The main window driven through its actions and dialogs.
#include "UMainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "UMainDialogs.h"
#include "UMruList.h"
#include "URegistry.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

// The fixture adds helpers that drive a TMainForm through its actions and read back two things:
// which actions are enabled and which tables the object tree lists.
class MainFormTest : public test::TUiTest {
 protected:
  // Logs on through the logon window, typing the folder.
  std::vector<std::string> LogonThroughWindow(TMainForm& form, const std::string& folder) {
    // The helper returns the message boxes raised while the logon action runs, so a refused logon
    // returns its message and an accepted one returns an empty vector.
    std::vector<std::string> messages;
    bool opened = test::WithModal(
        "tabulith::TDBFLogonForm",
        [&] { messages = test::Messages([&] { form.Action("actLogon")->trigger(); }); },
        [&](QWidget* dialog) {
          test::Control<QLineEdit>(dialog, "edtDbfPath")->setText(QString::fromStdString(folder));
          // The folder is typed and dBaseIV is chosen before Connect, so each logon through this
          // helper opens a dBaseIV folder.
          test::Control<QComboBox>(dialog, "cbbDBFFormat")->setCurrentText("dBaseIV");
          test::Control<QPushButton>(dialog, "btnConnect")->click();
          // A refused logon keeps the window open.
          if (dialog->isVisible()) test::Control<QPushButton>(dialog, "btnCancel")->click();
        });
    // The test fails at this point if the logon window never appeared, because then nothing was
    // typed and the returned messages say nothing about the logon.
    EXPECT_TRUE(opened);
    return messages;
  }
  // The helper returns the listed actions that are enabled, in the fixed order of the list. That
  // lets tests compare against an exact vector; actAbout is left out of the list, so it is never
  // reported.
  std::vector<std::string> Enabled(TMainForm& form) {
    std::vector<std::string> names;
    for (const char* name :
         {"actLogon", "actLogoff", "act1To1", "actNTo1", "actOpen1To1Session", "actOpenNTo1Session",
          "actQuery", "actOpenSql", "actOpenWorkspace", "actSaveWorkspace", "actCreateBatchFile",
          "actViewTableData", "actExit"})
      if (form.Action(name)->isEnabled()) names.push_back(name);
    return names;
  }
  // The helper reads the children of the first child of the tree's first top-level item, which the
  // tests treat as the tables node; the second child holds the views.
  std::vector<std::string> Tables(TMainForm& form) {
    auto* tree = test::Control<QTreeWidget>(&form, "tvDB");
    std::vector<std::string> names;
    // After logoff the tree has no top-level item, so the helper returns an empty list instead of
    // dereferencing a null item.
    if (tree->topLevelItemCount() == 0) return names;
    QTreeWidgetItem* tables = tree->topLevelItem(0)->child(0);
    for (int i = 0; i < tables->childCount(); ++i)
      names.push_back(tables->child(i)->text(0).toStdString());
    return names;
  }
};

TEST_F(MainFormTest, ActionsAndCaptionFollowTheLogon) {
  TMainForm form(Context());
  EXPECT_EQ(form.windowTitle(), "Tabulith");
  // While logged off, only Logon and Exit are enabled, in the order the Enabled list checks them.
  EXPECT_EQ(Enabled(form), (std::vector<std::string>{"actLogon", "actExit"}));

  // A folder that does not exist is refused and leaves the window logged off.
  std::vector<std::string> refused = LogonThroughWindow(form, temp_.File("missing"));
  // ASSERT_EQ stops the test here so that refused[0] below is never read from an empty vector.
  ASSERT_EQ(refused.size(), 1u);
  // The message text is streamed on failure, so a wording change shows up in the test output.
  EXPECT_NE(refused[0].find("not exists"), std::string::npos) << refused[0];
  EXPECT_FALSE(form.LoggedOn());
  EXPECT_EQ(Enabled(form), (std::vector<std::string>{"actLogon", "actExit"}));

  // The folder is created only now, so the same logon that was refused above succeeds on the
  // second try.
  std::filesystem::create_directories(DbFolder());
  EXPECT_TRUE(LogonThroughWindow(form, DbFolder()).empty());
  ASSERT_TRUE(form.LoggedOn());
  EXPECT_EQ(form.windowTitle(), "Tabulith");
  std::vector<std::string> on = Enabled(form);
  // 12 of the 13 checked names are enabled, and the next line proves that the one left out is
  // actLogon.
  EXPECT_EQ(on.size(), 12u);
  EXPECT_EQ(std::find(on.begin(), on.end(), "actLogon"), on.end());

  form.Action("actLogoff")->trigger();
  // The caption gains the "Not Logged On" suffix only after logoff; while logged on it stays
  // plain, as checked above.
  EXPECT_EQ(form.windowTitle(), "Tabulith -- Not Logged On");
  EXPECT_EQ(Enabled(form), (std::vector<std::string>{"actLogon", "actExit"}));
  // Logoff also empties the object tree, so Tables takes its early return.
  EXPECT_TRUE(Tables(form).empty());
}

// Every action is looked up by name, and its text must match exactly; ASSERT_NE ends the test
// before a missing action would be dereferenced.
TEST_F(MainFormTest, ActionCaptions) {
  TMainForm form(Context());
  const std::vector<std::pair<const char*, const char*>> captions = {
      {"actLogon", "Logon"},
      {"actLogoff", "Logoff"},
      {"act1To1", "Import 1 File to 1 Table"},
      {"actNTo1", "Import N Files to 1 Table"},
      {"actOpen1To1Session", "Open 1 To 1 Session"},
      {"actOpenNTo1Session", "Open N To 1 Session"},
      {"actQuery", "Sql Query"},
      {"actOpenSql", "Open Sql File"},
      {"actOpenWorkspace", "Open Workspace"},
      {"actSaveWorkspace", "Save Workspace"},
      {"actCreateBatchFile", "Create Batch File"},
      {"actViewTableData", "View Table Data"},
      {"actExit", "Exit"},
      {"actAbout", "About Tabulith"}};
  for (const auto& [name, caption] : captions) {
    ASSERT_NE(form.Action(name), nullptr) << name;
    EXPECT_EQ(form.Action(name)->text().toStdString(), caption);
  }
}

// Both tables exist before the form is built, so the tree must list them at construction without a
// refresh.
TEST_F(MainFormTest, ObjectTreeListsTablesAndDropsOne) {
  Logon("dfdBaseIV");
  CreateTable("create table people (id numeric(5,0))");
  CreateTable("create table orders (id numeric(5,0))");
  TMainForm form(Context());
  std::vector<std::string> tables = Tables(form);
  // The tree's order is not part of the check, so the names are sorted first; they come back in
  // upper case although they were created in lower case.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"ORDERS", "PEOPLE"}));

  auto* tree = test::Control<QTreeWidget>(&form, "tvDB");
  QAction* drop = form.findChild<QAction*>("actDropTable");
  // Selecting a node that is no table has to disable the drop action.
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));  // "Views" is no table
  EXPECT_FALSE(drop->isEnabled());
  QList<QTreeWidgetItem*> people = tree->findItems("PEOPLE", Qt::MatchExactly | Qt::MatchRecursive);
  // The recursive exact search must find PEOPLE once, so the view node cannot hold a second item
  // with that name.
  ASSERT_EQ(people.size(), 1);
  tree->setCurrentItem(people[0]);
  ASSERT_TRUE(drop->isEnabled());
  // Cancel keeps the table; OK drops it.
  EXPECT_EQ(test::Messages([&] { drop->trigger(); }, QMessageBox::Cancel),
            (std::vector<std::string>{"Drop table PEOPLE?"}));
  // The Cancel answer to the confirmation leaves both tables in the tree.
  EXPECT_EQ(Tables(form).size(), 2u);
  test::Messages([&] { drop->trigger(); }, QMessageBox::Ok);
  EXPECT_EQ(Tables(form), (std::vector<std::string>{"ORDERS"}));

  // The top-level database node is no table or view, so View Table Data warns instead of opening
  // anything.
  tree->setCurrentItem(tree->topLevelItem(0));
  EXPECT_EQ(test::Messages([&] { form.Action("actViewTableData")->trigger(); }),
            (std::vector<std::string>{"Please select a table or view."}));
}

TEST_F(MainFormTest, CreateTableAndViewTableStructUseTheCreateTableWindow) {
  Logon("dfdBaseIV");
  TMainForm form(Context());
  auto* tree = test::Control<QTreeWidget>(&form, "tvDB");
  std::vector<std::string> results;
  bool opened = test::WithModal(
      "tabulith::TCreateTableDlg",
      [&] {
        // The results hold the messages produced while the create-table action runs, and the modal
        // is handled in the callback below.
        results = test::SqlMessages([&] { form.findChild<QAction*>("actCreateTable")->trigger(); });
      },
      [&](QWidget* dialog) {
        test::Control<QLineEdit>(dialog, "edtTableName")->setText("stock");
        test::Control<QPushButton>(dialog, "btnInsertColumn")->click();
        auto* columns = test::Control<QTableWidget>(dialog, "grdColumns");
        columns->item(0, 0)->setText("SKU");
        // Column 1 of the new row holds a combo box cell widget that picks the type.
        qobject_cast<QComboBox*>(columns->cellWidget(0, 1))->setCurrentText("char(12)");
        test::Control<QPushButton>(dialog, "btnOK")->click();
        // If OK leaves the dialog open, Cancel closes it, so the action can return and the
        // mismatch shows up in the results check.
        if (dialog->isVisible()) test::Control<QPushButton>(dialog, "btnCancel")->click();
      });
  ASSERT_TRUE(opened);
  EXPECT_EQ(results, (std::vector<std::string>{"Table created."}));
  // After creation the tree selects the new table. The struct action below relies on that
  // selection to know which table to show.
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(tree->currentItem()->text(0).toUpper(), "STOCK");

  bool shown = test::WithModal(
      "tabulith::TCreateTableDlg",
      [&] { form.findChild<QAction*>("actViewTableStruct")->trigger(); },
      [&](QWidget* dialog) {
        auto* columns = test::Control<QTableWidget>(dialog, "grdColumns");
        // The struct view lists the one column made above.
        EXPECT_EQ(columns->rowCount(), 1);
        EXPECT_EQ(columns->item(0, 0)->text().toUpper(), "SKU");
        EXPECT_TRUE(test::Control<QLineEdit>(dialog, "edtTableName")->isReadOnly());
        test::Control<QPushButton>(dialog, "btnOK")->click();
        // OK on the read-only view closes the dialog.
        EXPECT_FALSE(dialog->isVisible());
      });
  EXPECT_TRUE(shown);
}

TEST_F(MainFormTest, LaunchDialogWritesItsFlagAndListsRecentSessions) {
  // The flag is reset first, so the checkbox starts in a known state whatever earlier runs stored.
  TStartTaskDlg::WriteNotShowLaunch(false);
  // Two entries are added; b.jif is added last.
  TMruList("1To1SessionList").Add("/data/a.jif");
  TMruList("1To1SessionList").Add("/data/b.jif");
  std::vector<std::string> opened;
  TStartTaskDlg::TActions actions;
  actions.recent1To1 = [&](const std::string& file) { opened.push_back(file); };
  TStartTaskDlg dialog(actions);
  auto* box = test::Control<QCheckBox>(&dialog, "chkNotShow");
  EXPECT_TRUE(box->isChecked());  // the flag is off
  box->click();                   // unchecked: the dialog shows again next time
  // The raw registry value is read, so the test checks the stored text and not only the
  // NotShowLaunch accessor.
  auto stored = [] {
    TRegistry registry;
    EXPECT_TRUE(registry.OpenKey("Software\\Korvane\\Tabulith", false));
    return registry.ReadString("NotShowLaunch");
  };
  // An unchecked box stores "0", and a checked one stores "-1", as the second click shows.
  EXPECT_EQ(stored(), "0");
  EXPECT_FALSE(TStartTaskDlg::NotShowLaunch());
  box->click();
  EXPECT_EQ(stored(), "-1");
  EXPECT_TRUE(TStartTaskDlg::NotShowLaunch());

  auto* arrow = test::Control<QToolButton>(&dialog, "btnRecent1To1");
  ASSERT_NE(arrow->menu(), nullptr);
  QList<QAction*> entries = arrow->menu()->actions();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->text(), "/data/b.jif");  // the latest first
  // Triggering the second entry (a.jif) passes its path to the recent1To1 callback.
  entries[1]->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{"/data/a.jif"}));
}

}  // namespace
}  // namespace tabulith
