// The "Save Session" and "Create Batch File" dialogs on real files.
#include "USessionDlgs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "UBatchOptions.h"
#include "UConvertSession.h"
#include "UConvertTypeOptions.h"
#include "UDBObjectFactory.h"
#include "UIniFile.h"
#include "ULogonOption.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

// The fixture adds nothing to TUiTest; the tests use its logon, factory, session and
// temporary-file helpers.
class BatchDialogTest : public test::TUiTest {};

TEST_F(BatchDialogTest, WritesTheScriptAndTheLogonOnlyWhenComplete) {
  Logon("dfdBaseIV");
  // The password is set so the test can check that the label masks it and that the script never
  // contains it.
  Factory().GetDBLogon().GetLogonOption().Password = "secret";
  std::string session = temp_.Write("s.jif", "[Load]\r\nConvertType=JsonToTable\r\n");
  TSessionBatchFileCreator creator;
  creator.SetDestLogonOption(&Factory().GetDBLogon().GetLogonOption());
  TLogonBatchOptions options = creator.CreateOptions();
  // A preset session file gives the dialog its default batch name: s.jif becomes s.sh in the same
  // folder, as checked next.
  options.PresetSessionFile(session);
  options.ExecutablePath = "/opt/tabulith/tabulith";
  TLogonBatchFileCreateDlg dialog(options);
  EXPECT_EQ(test::Control<QLineEdit>(&dialog, "edtBatchFile")->text().toStdString(),
            temp_.File("s.sh"));
  std::string shown = test::Control<QLabel>(&dialog, "lblTargetDBParams")->text().toStdString();
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("******"), std::string::npos) << shown;

  // An empty log file name makes OK refuse with a message, and no script is written.
  test::Control<QLineEdit>(&dialog, "edtLogFile")->clear();
  EXPECT_EQ(test::Messages([&] { test::Control<QPushButton>(&dialog, "btnOK")->click(); }),
            (std::vector<std::string>{"Please enter log file name."}));
  EXPECT_FALSE(std::filesystem::exists(temp_.File("s.sh")));

  test::Control<QLineEdit>(&dialog, "edtLogFile")
      ->setText(QString::fromStdString(temp_.File("s.log")));
  EXPECT_EQ(test::Messages([&] { test::Control<QPushButton>(&dialog, "btnOK")->click(); }),
            (std::vector<std::string>{"File " + temp_.File("s.sh") + " Created."}));
  // Only the successful OK accepts the dialog.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::string script = test::ReadWholeFile(temp_.File("s.sh"));
  EXPECT_NE(script.find("/opt/tabulith/tabulith"), std::string::npos) << script;
  EXPECT_NE(script.find(session), std::string::npos) << script;
  EXPECT_EQ(script.find("secret"), std::string::npos) << script;
  TIniFile ini(session);
  // After the batch file is made, the session file also holds TargetDB/Database, set to the
  // logged-on folder.
  EXPECT_EQ(ini.ReadString("TargetDB", "Database", ""), DbFolder());
}

// "Save && Make Batch File" saves the session, then opens the batch file
// dialog for the saved file; without a batch creator only OK saves.
TEST_F(BatchDialogTest, SaveAndMakeBatchFileOpensTheBatchDialogForTheSavedFile) {
  Logon("dfdBaseIV");
  std::unique_ptr<TConvertSession> session =
      sessions_.NewSession(std::make_unique<TConvertTypeOptions>("JsonToTable"));
  {
    // Without a batch creator the Save-and-batch button is disabled. The braces destroy this
    // dialog before the next part.
    TSaveSessionDlg dialog(*session, nullptr);
    EXPECT_FALSE(test::Control<QPushButton>(&dialog, "btnSaveAndBatch")->isEnabled());
  }
  TSessionBatchFileCreator creator;
  creator.SetDestLogonOption(&Factory().GetDBLogon().GetLogonOption());
  std::string file = temp_.File("orders.jif");
  std::vector<std::string> names;
  // Messages wraps WithModal, so the "Created" message raised by the batch dialog is captured in
  // messages.
  std::vector<std::string> messages = test::Messages([&] {
    bool opened = test::WithModal(
        "tabulith::TLogonBatchFileCreateDlg",
        [&] {
          // This dialog lives only inside this callback, and the batch modal opens while its
          // button click is still running.
          TSaveSessionDlg dialog(*session, &creator);
          EXPECT_EQ(test::Control<QPushButton>(&dialog, "btnSaveAndBatch")->text(),
                    "Save && Make Batch File");
          test::Control<QLineEdit>(&dialog, "edtFileName")->setText(QString::fromStdString(file));
          test::Control<QPushButton>(&dialog, "btnSaveAndBatch")->click();
          EXPECT_EQ(dialog.result(), QDialog::Accepted);
        },
        [&](QWidget* batch) {
          // The session is on disk before the batch dialog opens.
          EXPECT_TRUE(std::filesystem::exists(file));
          for (const char* name : {"edtSessionFile", "edtLogFile", "edtBatchFile"})
            names.push_back(test::Control<QLineEdit>(batch, name)->text().toStdString());
          test::Control<QPushButton>(batch, "btnOK")->click();
        });
    EXPECT_TRUE(opened);
  });
  // The batch dialog takes all of its names from the saved file: orders.jif gives orders.log and
  // orders.sh beside it.
  EXPECT_EQ(names,
            (std::vector<std::string>{file, temp_.File("orders.log"), temp_.File("orders.sh")}));
  EXPECT_EQ(messages, (std::vector<std::string>{"File " + temp_.File("orders.sh") + " Created."}));
  // The session keeps the file name it was saved under. The reopened dialog below shows that name
  // in its label and field.
  EXPECT_EQ(session->FileName(), file);
  EXPECT_EQ(TIniFile(file).ReadString("TargetDB", "Database", ""), DbFolder());
  EXPECT_EQ(TIniFile(file).ReadString("Load", "ConvertType", ""), "JsonToTable");
  // Reopened, the dialog names the saved file.
  TSaveSessionDlg again(*session, &creator);
  EXPECT_EQ(test::Control<QLabel>(&again, "lblSession")->text().toStdString(),
            "Save Session (" + file + ")");
  EXPECT_EQ(test::Control<QLineEdit>(&again, "edtFileName")->text().toStdString(), file);
}

}  // namespace
}  // namespace tabulith
