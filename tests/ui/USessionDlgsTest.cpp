// The "Create Batch File" dialog on real files.
#include "USessionDlgs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "UBatchOptions.h"
#include "UDBObjectFactory.h"
#include "UIniFile.h"
#include "ULogonOption.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

class BatchDialogTest : public test::TUiTest {};

TEST_F(BatchDialogTest, WritesTheScriptAndTheLogonOnlyWhenComplete) {
  Logon("dfdBaseIV");
  Factory().GetDBLogon().GetLogonOption().Password = "secret";
  std::string session = temp_.Write("s.jif", "[Load]\r\nConvertType=JsonToTable\r\n");
  TSessionBatchFileCreator creator;
  creator.SetDestLogonOption(&Factory().GetDBLogon().GetLogonOption());
  TLogonBatchOptions options = creator.CreateOptions();
  options.PresetSessionFile(session);
  options.ExecutablePath = "/opt/tabulith/tabulith";
  TLogonBatchFileCreateDlg dialog(options);
  EXPECT_EQ(test::Control<QLineEdit>(&dialog, "edtBatchFile")->text().toStdString(),
            temp_.File("s.sh"));
  std::string shown = test::Control<QLabel>(&dialog, "lblTargetDBParams")->text().toStdString();
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("******"), std::string::npos) << shown;

  test::Control<QLineEdit>(&dialog, "edtLogFile")->clear();
  EXPECT_EQ(test::Messages([&] { test::Control<QPushButton>(&dialog, "btnOK")->click(); }),
            (std::vector<std::string>{"Please enter log file name."}));
  EXPECT_FALSE(std::filesystem::exists(temp_.File("s.sh")));

  test::Control<QLineEdit>(&dialog, "edtLogFile")
      ->setText(QString::fromStdString(temp_.File("s.log")));
  EXPECT_EQ(test::Messages([&] { test::Control<QPushButton>(&dialog, "btnOK")->click(); }),
            (std::vector<std::string>{"File " + temp_.File("s.sh") + " Created."}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::string script = test::ReadWholeFile(temp_.File("s.sh"));
  EXPECT_NE(script.find("/opt/tabulith/tabulith"), std::string::npos) << script;
  EXPECT_NE(script.find(session), std::string::npos) << script;
  EXPECT_EQ(script.find("secret"), std::string::npos) << script;
  TIniFile ini(session);
  EXPECT_EQ(ini.ReadString("TargetDB", "Database", ""), DbFolder());
}

}  // namespace
}  // namespace tabulith
