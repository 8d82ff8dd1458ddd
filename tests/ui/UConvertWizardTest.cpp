// Both wizards driven page by page with their real buttons: page order,
// Back, Next and their messages, a run into a real DBF folder read back by
// dbfread, Stop during a run, and saving and reloading the session.
#include "UConvertWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <clocale>
#include <filesystem>

#include "UConvertSession.h"
#include "UConvertTypeOptions.h"
#include "UIniFile.h"
#include "UJsonSourceOptions.h"
#include "ULogger.h"
#include "UQueryWindow.h"
#include "UStringUtil.h"
#include "UTableDestOptions.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

class WizardTest : public test::TUiTest {
 protected:
  WizardTest() { Logon("dfdBaseIV"); }
  ~WizardTest() override { std::setlocale(LC_ALL, "C"); }

  std::unique_ptr<TConvertWizard> Wizard(const std::string& convertType) {
    return NewConvertWizard(Context(), std::make_unique<TConvertTypeOptions>(convertType), nullptr);
  }
  std::string Page(TConvertWizard& wizard) {
    TWizardDlg* page = wizard.VisiblePage();
    return page ? page->objectName().toStdString() : "<none>";
  }
  std::vector<std::string> Next(TConvertWizard& wizard) {
    return test::Messages([&] { wizard.VisiblePage()->btnNext->click(); });
  }
  QPushButton* Button(TConvertWizard& wizard, const char* name) {
    return test::Control<QPushButton>(wizard.VisiblePage(), name);
  }
  // From the JSON page to the summary, creating the table from the source.
  void ToSummary(TConvertWizard& wizard, const std::string& file) {
    wizard.Start();
    ASSERT_EQ(Page(wizard), "TOpenJsonDlg");
    auto* edit = test::Control<QLineEdit>(wizard.VisiblePage(), "edtDataFile");
    edit->setText(QString::fromStdString(file));
    emit edit->editingFinished();
    ASSERT_TRUE(Next(wizard).empty());
    ASSERT_EQ(Page(wizard), "TSetTableDlg");
    ASSERT_EQ(test::CreateTableOnPage(wizard.VisiblePage()),
              (std::vector<std::string>{"Table created."}));
    ASSERT_TRUE(Next(wizard).empty());
    ASSERT_EQ(Page(wizard), "TPreviewSummaryDlg");
  }
  // The table's file, whatever letter case the engine gave its name.
  std::string TableFile(const std::string& table) {
    for (const auto& entry : std::filesystem::directory_iterator(DbFolder()))
      if (UpperCase(entry.path().filename().string()) == UpperCase(table) + ".DBF")
        return entry.path().string();
    return DbFile(table + ".dbf");
  }
  std::string Output(TConvertWizard& wizard) {
    return test::Control<QPlainTextEdit>(&wizard.OutputPage(), "memOutput")
        ->toPlainText()
        .toStdString();
  }
  // "Save Session" on the output page, naming the file in the dialog.
  void SaveThroughDialog(TConvertWizard& wizard, const std::string& file) {
    bool saved = test::WithModal(
        "tabulith::TSaveSessionDlg", [&] { Button(wizard, "btnSaveSession")->click(); },
        [&](QWidget* dialog) {
          test::Control<QLineEdit>(dialog, "edtFileName")->setText(QString::fromStdString(file));
          test::Control<QPushButton>(dialog, "btnOK")->click();
        });
    ASSERT_TRUE(saved);
    ASSERT_TRUE(std::filesystem::exists(file));
  }
  std::string People(int rows) {
    std::string text;
    for (int i = 1; i <= rows; ++i)
      text += "{\"id\":" + std::to_string(i) + ",\"name\":\"Zoë " + std::to_string(i) +
              "\",\"amount\":" + std::to_string(i) + ".25}\n";
    return text;
  }
};

TEST_F(WizardTest, OneToOnePagesInOrderWithTheirMessages) {
  auto wizard = Wizard("JsonToTable");
  wizard->Start();
  EXPECT_EQ(Page(*wizard), "TOpenJsonDlg");
  EXPECT_EQ(wizard->VisiblePage()->windowTitle(), "Source");
  EXPECT_TRUE(wizard->VisiblePage()->btnBack->isHidden());
  EXPECT_EQ(Next(*wizard), (std::vector<std::string>{"Please select data file."}));
  EXPECT_EQ(Page(*wizard), "TOpenJsonDlg");

  std::string file = temp_.Write("people.jsonl", People(3));
  auto* edit = test::Control<QLineEdit>(wizard->VisiblePage(), "edtDataFile");
  edit->setText(QString::fromStdString(file));
  emit edit->editingFinished();
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(Page(*wizard), "TSetTableDlg");
  EXPECT_EQ(wizard->VisiblePage()->windowTitle(), "Target");
  EXPECT_EQ(Next(*wizard), (std::vector<std::string>{"select table name"}));

  wizard->VisiblePage()->btnBack->click();
  EXPECT_EQ(Page(*wizard), "TOpenJsonDlg");
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(test::CreateTableOnPage(wizard->VisiblePage()),
            (std::vector<std::string>{"Table created."}));
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(Page(*wizard), "TPreviewSummaryDlg");
  std::string summary = test::Control<QPlainTextEdit>(wizard->VisiblePage(), "memSummary")
                            ->toPlainText()
                            .toStdString();
  EXPECT_NE(summary.find("people.jsonl"), std::string::npos) << summary;
  EXPECT_NE(UpperCase(summary).find("TABLE: PEOPLE"), std::string::npos) << summary;

  // Cancel closes every page.
  wizard->VisiblePage()->btnCancel->click();
  EXPECT_TRUE(wizard->Closed());
  EXPECT_EQ(wizard->VisiblePage(), nullptr);
}

TEST_F(WizardTest, ARunFromTheWizardWritesATableOthersRead) {
  // A decimal-comma locale, as the toolkit would set it from the user's
  // environment, must not change how numbers are read.
  bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  auto wizard = Wizard("JsonToTable");
  ToSummary(*wizard, temp_.Write("people.jsonl", People(3)));
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(Page(*wizard), "TOutputDlg");
  std::string output = Output(*wizard);
  EXPECT_NE(output.find("Converting..."), std::string::npos) << output;
  EXPECT_NE(output.find("Total Convert Records: 3"), std::string::npos) << output;
  EXPECT_TRUE(Button(*wizard, "btnClose")->isEnabled());
  EXPECT_FALSE(Button(*wizard, "btnStop")->isEnabled());
  std::setlocale(LC_ALL, "C");
  if (!test::PythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  test::TRecordTexts records = test::ReadWithDbfread(TableFile("people"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["NAME"], "Zoë 1");
  EXPECT_EQ(records[2]["ID"], "3");
  EXPECT_EQ(records[1]["AMOUNT"], "2.25") << (german ? "under de_DE.UTF-8" : "under C");
}

// A query window that records what the wizard asks of it.
class TRecordingQueryWindow : public TQueryWindow {
 public:
  using TQueryWindow::TQueryWindow;
  void SetSqlText(const std::string& text) override { sql = text; }
  void LoadSqlFile(const std::string&) override {}
  void RunSql() override { ++runs; }
  std::string FileName() const override { return ""; }
  std::string sql;
  int runs = 0;
};

// The output page's View opens the table's rows in a query window of the
// installed console; without a console it says that it is not available.
TEST_F(WizardTest, ViewShowsTheConvertedTableInAQueryWindow) {
  auto wizard = Wizard("JsonToTable");
  ToSummary(*wizard, temp_.Write("people.jsonl", People(2)));
  EXPECT_TRUE(Next(*wizard).empty());
  ASSERT_EQ(Page(*wizard), "TOutputDlg");

  std::string sql;
  int runs = 0;
  SetQueryWindowMaker([](TConnectionDBObjectFactory*, QWidget* parent) {
    return new TRecordingQueryWindow(parent);
  });
  bool shown = test::WithModal(
      "QDialog", [&] { Button(*wizard, "btnView")->click(); },
      [&](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), "frmViewData");
        auto* window = dialog->findChild<TRecordingQueryWindow*>();
        ASSERT_NE(window, nullptr);
        sql = window->sql;
        runs = window->runs;
        dialog->close();
      });
  SetQueryWindowMaker({});
  EXPECT_TRUE(shown);
  EXPECT_NE(LowerCase(sql).find("select"), std::string::npos) << sql;
  EXPECT_NE(LowerCase(sql).find("people"), std::string::npos) << sql;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(
      test::Messages([&] { Button(*wizard, "btnView")->click(); }),
      (std::vector<std::string>{"Viewing the table's data is not available in this version yet."}));
}

TEST_F(WizardTest, StopEndsTheRunAndClosingDuringItIsRefused) {
  auto wizard = Wizard("JsonToTable");
  ToSummary(*wizard, temp_.Write("people.jsonl", People(3000)));
  bool duringRunChecked = false;
  // Fires inside the run, while the record loop lets the window work.
  QTimer::singleShot(0, [&] {
    TOutputDlg& page = wizard->OutputPage();
    EXPECT_TRUE(wizard->Running());
    EXPECT_FALSE(page.btnBack->isEnabled());
    EXPECT_FALSE(test::Control<QPushButton>(&page, "btnClose")->isEnabled());
    EXPECT_FALSE(test::Control<QPushButton>(&page, "btnSaveSession")->isEnabled());
    // The title bar's close is refused while the loop runs in the page.
    page.close();
    EXPECT_TRUE(page.isVisible());
    EXPECT_FALSE(wizard->Closed());
    test::Control<QPushButton>(&page, "btnStop")->click();
    duringRunChecked = true;
  });
  Next(*wizard);
  EXPECT_TRUE(duringRunChecked);
  EXPECT_FALSE(wizard->Running());
  std::string output = Output(*wizard);
  EXPECT_NE(output.find("Stopped"), std::string::npos) << output;
  EXPECT_TRUE(Button(*wizard, "btnClose")->isEnabled());
  test::TRecordTexts records = test::PythonHasModule("dbfread")
                                   ? test::ReadWithDbfread(TableFile("people"))
                                   : test::TRecordTexts{};
  if (!records.empty()) {
    EXPECT_LT(records.size(), 3000u);
  }
}

TEST_F(WizardTest, ASavedSessionReopensOnTheSummaryWithEveryPageFilled) {
  std::string file =
      temp_.Write("orders.json",
                  "{\"orders\":[{\"id\":7,\"items\":[{\"sku\":\"A\"},{\"sku\":\"B\"}]},"
                  "{\"id\":8,\"items\":[{\"sku\":\"C\"}]}]}");
  std::string sessionFile = temp_.File("orders.jif");
  {
    auto wizard = Wizard("JsonToTable");
    wizard->Start();
    auto* edit = test::Control<QLineEdit>(wizard->VisiblePage(), "edtDataFile");
    edit->setText(QString::fromStdString(file));
    emit edit->editingFinished();
    test::Control<QComboBox>(wizard->VisiblePage(), "cbbSubLevel")->setCurrentText("2");
    auto* recordOn = test::Control<QComboBox>(wizard->VisiblePage(), "cbbRecordOn");
    ASSERT_GE(recordOn->findText("items"), 0);
    recordOn->setCurrentText("items");
    ASSERT_TRUE(Next(*wizard).empty());
    test::CreateTableOnPage(wizard->VisiblePage());
    ASSERT_TRUE(Next(*wizard).empty());
    ASSERT_TRUE(Next(*wizard).empty());
    ASSERT_EQ(Page(*wizard), "TOutputDlg");
    EXPECT_NE(Output(*wizard).find("Total Convert Records: 3"), std::string::npos)
        << Output(*wizard);
    SaveThroughDialog(*wizard, sessionFile);
    // Saved and unchanged: Close does not ask.
    EXPECT_TRUE(test::Messages([&] { Button(*wizard, "btnClose")->click(); }).empty());
    EXPECT_TRUE(wizard->Closed());
  }
  auto wizard = Wizard("JsonToTable");
  wizard->LoadSessionAndStart(sessionFile);
  EXPECT_EQ(Page(*wizard), "TPreviewSummaryDlg");
  TWizardDlg* jsonPage = wizard->Pages()[0];
  EXPECT_EQ(test::Control<QLineEdit>(jsonPage, "edtDataFile")->text().toStdString(), file);
  EXPECT_EQ(test::Control<QComboBox>(jsonPage, "cbbRecordOn")->currentText(), "items");
  EXPECT_EQ(test::Control<QComboBox>(wizard->Pages()[1], "cbbDestTable")->currentText().toUpper(),
            "ORDERS");
  auto& source = dynamic_cast<TJsonSourceOptions&>(wizard->Session().CurrentSourceOptions());
  EXPECT_EQ(source.RecordOn, "items");
  // Running the reopened session keeps its Record On: three rows again.
  ASSERT_TRUE(Next(*wizard).empty());
  EXPECT_NE(Output(*wizard).find("Total Convert Records: 3"), std::string::npos) << Output(*wizard);
}

// Close compares the session with its file; when that cannot be done the
// session counts as changed and the user is asked, never closed silently.
TEST_F(WizardTest, CloseAsksWhenTheSessionCannotBeCompared) {
  std::string data = temp_.Write("people.jsonl", People(2));
  {
    auto wizard = Wizard("JsonToTable");
    ToSummary(*wizard, data);
    ASSERT_TRUE(Next(*wizard).empty());
    std::string sessionFile = temp_.File("broken.jif");
    SaveThroughDialog(*wizard, sessionFile);
    // The saved file no longer reads.
    TIniFile ini(sessionFile);
    ini.WriteString("Load", "DestFields", "A*a");
    ini.UpdateFile();
    EXPECT_EQ(test::Messages([&] { Button(*wizard, "btnClose")->click(); }, QMessageBox::No),
              (std::vector<std::string>{"Save changed session now?\r\n" + sessionFile}));
    EXPECT_TRUE(wizard->Closed());
  }
  auto wizard = Wizard("JsonToTable");
  ToSummary(*wizard, temp_.Write("staff.jsonl", People(2)));
  ASSERT_TRUE(Next(*wizard).empty());
  std::string sessionFile = temp_.File("staff.jif");
  SaveThroughDialog(*wizard, sessionFile);
  // The table the pages name has gone from the folder: the pages cannot be
  // stored into the session for the comparison.
  Factory().GetConnection().Disconnect();
  std::filesystem::remove(TableFile("staff"));
  TDebugHelper::ClearDebugLog();
  EXPECT_EQ(test::Messages([&] { Button(*wizard, "btnClose")->click(); }, QMessageBox::No),
            (std::vector<std::string>{"Save changed session now?\r\n" + sessionFile}));
  EXPECT_NE(TDebugHelper::GetDebugLog().find(".SaveSessionOptions, "), std::string::npos);
  EXPECT_TRUE(wizard->Closed());
}

TEST_F(WizardTest, NToOnePagesStartWithTheFolder) {
  std::filesystem::create_directories(temp_.File("in"));
  temp_.Write("in/a.json", People(2));
  temp_.Write("in/b.json", People(3));
  auto wizard = Wizard("JsonSetToTable");
  wizard->Start();
  EXPECT_EQ(Page(*wizard), "TOpenFolderDlg");
  EXPECT_EQ(wizard->VisiblePage()->windowTitle(), "Open Source");
  EXPECT_EQ(Next(*wizard), (std::vector<std::string>{"Please select data folder."}));
  QWidget* page = wizard->VisiblePage();
  test::Control<QLineEdit>(page, "edtDataFolder")
      ->setText(QString::fromStdString(temp_.File("in")));
  auto* move = test::Control<QCheckBox>(page, "chkMoveFiles");
  auto* target = test::Control<QLineEdit>(page, "edtMoveToFolder");
  EXPECT_FALSE(target->isEnabled());
  move->setChecked(true);
  EXPECT_TRUE(target->isEnabled());
  EXPECT_EQ(Next(*wizard), (std::vector<std::string>{"Please select Move To Folder."}));
  target->setText(QString::fromStdString(temp_.File("in")));
  EXPECT_EQ(Next(*wizard),
            (std::vector<std::string>{"The Move To Folder can not same to Data Folder."}));
  move->setChecked(false);
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(Page(*wizard), "TOpenJsonDlg");
  EXPECT_EQ(wizard->VisiblePage()->windowTitle(), "Source Config");
  auto* edit = test::Control<QLineEdit>(wizard->VisiblePage(), "edtDataFile");
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(edit->text().toStdString(), temp_.File("in/a.json"));
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(Page(*wizard), "TSetTableDlg");
  wizard->VisiblePage()->btnBack->click();
  EXPECT_EQ(Page(*wizard), "TOpenJsonDlg");
}

}  // namespace
}  // namespace tabulith
