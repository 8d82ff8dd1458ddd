// The main window's small dialogs as the user reaches them: renaming and
// closing tabs, "Database Information", "Options", "Log" and About.
#include "UMainDialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "UConfigSettings.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UMainForm.h"
#include "UPaths.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

// Fixture that opens the main window's dialogs through its actions.
class MainDialogsTest : public test::TUiTest {
 protected:
  // Triggers the action and hands its dialog to `handler`; fails when none
  // opened.
  void WithDialog(TMainForm& form, const char* action, const char* dialogClass,
                  const std::function<void(QWidget*)>& handler) {
    // The action name is streamed into the failure so it shows which action opened no dialog.
    EXPECT_TRUE(test::WithModal(
        dialogClass, [&] { form.Action(action)->trigger(); }, handler))
        << action;
  }
  // Plain text of the named editor inside a dialog.
  static std::string Memo(QWidget* dialog, const char* name) {
    return test::Control<QPlainTextEdit>(dialog, name)->toPlainText().toStdString();
  }
};

TEST_F(MainDialogsTest, TabsAreRenamedAndClosedInOrder) {
  TMainForm form(Context());
  auto* tabs = test::Control<QTabWidget>(&form, "tabPager");
  for (const char* title : {"Query 1", "Query 2", "Query 3"}) {
    auto* window = new QWidget();
    window->setWindowTitle(title);
    form.Pager().AddWindow(window);
  }
  // The last window added becomes current, index 2.
  EXPECT_EQ(tabs->currentIndex(), 2);

  // Renames tab 1 to `typed` through the dialog, answering with `button`.
  auto rename = [&](const std::string& typed, const char* button) {
    // The caption is read before typing, so it names the tab as it was.
    std::string current;
    bool renamed = false;
    EXPECT_TRUE(test::WithModal(
        "tabulith::TRenameTabDlg", [&] { renamed = form.Pager().RenameTab(1); },
        [&](QWidget* dialog) {
          current = test::Control<QLabel>(dialog, "lblCurrent")->text().toStdString();
          test::Control<QLineEdit>(dialog, "edtNewName")->setText(QString::fromStdString(typed));
          test::Control<QPushButton>(dialog, button)->click();
        }));
    return std::make_pair(current, renamed);
  };
  // Cancel leaves the name alone, and so does OK with a name of only spaces.
  EXPECT_EQ(rename("Orders", "btnCancel"),
            std::make_pair(std::string("Current Tab name: Query 2"), false));
  EXPECT_EQ(rename("  ", "btnOK"), std::make_pair(std::string("Current Tab name: Query 2"), false));
  EXPECT_EQ(tabs->tabText(1), "Query 2");
  EXPECT_EQ(rename("Orders", "btnOK"),
            std::make_pair(std::string("Current Tab name: Query 2"), true));
  EXPECT_EQ(tabs->tabText(1), "Orders");
  // Renaming changes both the tab text and the window's title.
  EXPECT_EQ(tabs->widget(1)->windowTitle(), "Orders");

  // Closing the middle tab activates the one before it; closing the first
  // activates the last.
  form.Pager().AddWindow(new QWidget());
  // Four tabs with the new one at index 3 current; closing index 2 makes Orders at index 1
  // current.
  form.Pager().CloseWindow(2);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(tabs->tabText(1), "Orders");
  form.Pager().CloseWindow(0);
  EXPECT_EQ(tabs->currentIndex(), tabs->count() - 1);
  EXPECT_EQ(tabs->count(), 2);
  // Closing every tab hides the tab widget.
  form.Pager().CloseAll();
  EXPECT_FALSE(tabs->isVisibleTo(&form));
}

TEST_F(MainDialogsTest, DatabaseInformationListsTheTargetAndCopiesIt) {
  Logon("dfdBaseIV");
  TMainForm form(Context());
  // Clearing first shows that the later clipboard text came from Copy.
  QApplication::clipboard()->clear();
  std::string shown;
  WithDialog(form, "actDBInfo", "tabulith::TDBInfoDlg", [&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Database Information");
    shown = Memo(dialog, "memInfo");
    test::Control<QPushButton>(dialog, "btnCopy")->click();
    test::Control<QPushButton>(dialog, "btnClose")->click();
  });
  // The block ends with an empty line.
  EXPECT_EQ(shown, "[Target DB]\nDB Type: DBF\nVersion: Direct access\n\n");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), shown);

  // Nothing connected, nothing listed.
  form.Action("actLogoff")->trigger();
  WithDialog(form, "actDBInfo", "tabulith::TDBInfoDlg", [&](QWidget* dialog) {
    shown = Memo(dialog, "memInfo");
    test::Control<QPushButton>(dialog, "btnClose")->click();
  });
  // After logoff the information memo is empty.
  EXPECT_EQ(shown, "");
}

TEST_F(MainDialogsTest, OptionsStoresTheDefaultFieldTypeOnlyOnOk) {
  Logon("dfdBaseIV");
  TMainForm form(Context());
  // Kept to check that Cancel changes nothing.
  std::string before = ConfigSettings().defaultFieldType;
  std::string chosen;
  auto choose = [&](const char* button) {
    WithDialog(form, "actSettings", "tabulith::TOptionsDlg", [&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Options");
      auto* types = test::Control<QComboBox>(dialog, "cbbFieldType");
      ASSERT_GT(types->count(), 1);
      // Any type other than the one shown.
      types->setCurrentIndex(types->currentIndex() == 0 ? 1 : 0);
      chosen = types->currentText().toStdString();
      test::Control<QPushButton>(dialog, button)->click();
    });
  };
  choose("btnCancel");
  EXPECT_EQ(ConfigSettings().defaultFieldType, before);
  choose("btnOK");
  // Choosing the other index should change the text, and this guard checks it really does.
  ASSERT_NE(chosen, before);
  EXPECT_EQ(ConfigSettings().defaultFieldType, chosen);
  // OK also writes the type to DBImport/DefaultFieldType in config.ini under the app data folder.
  EXPECT_EQ(TIniFile(JoinPath(AppDataFolder(), "config.ini"))
                .ReadString("DBImport", "DefaultFieldType", ""),
            chosen);
  // The next time the dialog opens on the stored type.
  WithDialog(form, "actSettings", "tabulith::TOptionsDlg", [&](QWidget* dialog) {
    EXPECT_EQ(test::Control<QComboBox>(dialog, "cbbFieldType")->currentText().toStdString(),
              chosen);
    test::Control<QPushButton>(dialog, "btnCancel")->click();
  });
}

TEST_F(MainDialogsTest, LogAndAboutShowTheirTexts) {
  TMainForm form(Context());
  // Written through the logger, so the log window must show it.
  TLog::GetLogger().Debug("a line for the log window");
  WithDialog(form, "actShowLog", "tabulith::TLogDlg", [&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Log");
    EXPECT_NE(Memo(dialog, "memLog").find("a line for the log window"), std::string::npos);
    dialog->close();
  });

  std::vector<std::string> about = test::Messages([&] { form.Action("actAbout")->trigger(); });
  ASSERT_EQ(about.size(), 1u);
  // rfind from position 0 is a starts-with test.
  EXPECT_EQ(about[0].rfind("Tabulith (", 0), 0u) << about[0];
  EXPECT_NE(about[0].find("\nVersion "), std::string::npos) << about[0];
  // The version line from the version's parts.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"2.5.3.17", "Version 2.5 (Release 3 Build 17)"},
      {"0.1.0", "Version 0.1 (Release 0 Build 0)"}};
  for (const auto& [version, line] : versions) {
    std::string text = AboutText(version);
    // Only the text after the first line break is compared.
    EXPECT_EQ(text.substr(text.find('\n') + 1), line);
  }
}

}  // namespace
}  // namespace tabulith
