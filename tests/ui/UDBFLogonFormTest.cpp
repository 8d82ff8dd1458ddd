// The DBF logon window: its checks, a connection that is remembered in the
// registry's recent logons, and the captions of its modes.
#include "UDBFLogonForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "UDBFDBLogonOption.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

using Texts = std::vector<std::string>;

// Fixture that builds logon forms over the factory's logon option and the shared connection.
class LogonFormTest : public test::TUiTest {
 protected:
  // Each call replaces the previous form, so a new form reads the option and recent logons as they
  // stand now.
  TDBFLogonForm* NewForm(TFormUseMode mode = TFormUseMode::fumSingleLogon) {
    form_ = std::make_unique<TDBFLogonForm>();
    form_->SetLogonOption(&Factory().GetDBLogon().GetLogonOption());
    form_->SetFormUseMode(mode);
    form_->SetConnection(&Connection());
    return form_.get();
  }
  // Clicks Connect and returns the message boxes it raised.
  Texts Connect() {
    return test::Messages([&] { test::Control<QPushButton>(form_.get(), "btnConnect")->click(); });
  }
  QLineEdit* Path() { return test::Control<QLineEdit>(form_.get(), "edtDbfPath"); }
  QString Status() { return test::Control<QLabel>(form_.get(), "lblConnect")->text(); }

  std::unique_ptr<TDBFLogonForm> form_;
};

TEST_F(LogonFormTest, RefusesAMissingPathAndRemembersAConnection) {
  NewForm();
  EXPECT_EQ(form_->windowTitle(), "Logon - Tabulith");
  EXPECT_EQ(Status(), "Not Connected.");
  // Ten formats are offered, with VisualFoxPro chosen at start and Unicode checked.
  EXPECT_EQ(test::Control<QComboBox>(form_.get(), "cbbDBFFormat")->count(), 10);
  EXPECT_EQ(test::Control<QComboBox>(form_.get(), "cbbDBFFormat")->currentText(), "VisualFoxPro");
  EXPECT_TRUE(test::Control<QCheckBox>(form_.get(), "chkUseUnicode")->isChecked());
  EXPECT_EQ(Connect(), Texts{"Please input DBF path."});
  std::string missing = temp_.File("missing");
  Path()->setText(QString::fromStdString(missing));
  // The message quotes the path exactly as typed.
  EXPECT_EQ(Connect(), Texts{"Path " + missing + " not exists."});
  EXPECT_FALSE(Connection().Connected());

  // The folder is created only now, so the earlier check saw a missing path.
  std::filesystem::create_directories(DbFolder());
  Path()->setText(QString::fromStdString(DbFolder()));
  test::Control<QComboBox>(form_.get(), "cbbDBFFormat")->setCurrentText("dBaseIV");
  test::Control<QLineEdit>(form_.get(), "edtUsername")->setText("ann");
  form_->show();
  EXPECT_TRUE(Connect().empty());
  EXPECT_EQ(Status(), "Connected.");
  EXPECT_TRUE(Connection().Connected());
  // In single logon mode a successful connect hides the form.
  EXPECT_FALSE(form_->isVisible()) << "a single logon closes on success";
  Connection().Disconnect();

  // The next window lists the folder and shows what was used.
  auto& option = dynamic_cast<TDBFDBLogonOption&>(Factory().GetDBLogon().GetLogonOption());
  // Clearing these two fields means the path and format the new form shows cannot come from them,
  // only from the recent logons kept by the successful connect.
  option.Database.clear();
  option.DBFFormat.clear();
  NewForm();
  auto* recent = test::Control<QComboBox>(form_.get(), "cbbRecentDatabases");
  ASSERT_EQ(recent->count(), 1);
  EXPECT_EQ(Path()->text().toStdString(), DbFolder());
  EXPECT_EQ(test::Control<QComboBox>(form_.get(), "cbbDBFFormat")->currentText(), "dBaseIV");
  EXPECT_EQ(test::Control<QLineEdit>(form_.get(), "edtUsername")->text(), "ann");
}

TEST_F(LogonFormTest, ModesChangeCaptionsAndControls) {
  // Config mode turns Connect into "Test Connection" and starts with an empty status.
  NewForm(TFormUseMode::fumConfig);
  EXPECT_EQ(test::Control<QPushButton>(form_.get(), "btnConnect")->text(), "Test Connection");
  EXPECT_EQ(Status(), "");
  std::filesystem::create_directories(DbFolder());
  Path()->setText(QString::fromStdString(DbFolder()));
  form_->show();
  EXPECT_TRUE(Connect().empty());
  // Testing reports "Successful!" and, unlike a single logon, keeps the window open.
  EXPECT_EQ(Status(), "Successful!");
  EXPECT_TRUE(form_->isVisible()) << "testing a connection keeps the window";
  // Switch mode hides the Connect and Help buttons and the status label.
  NewForm(TFormUseMode::fumSwitchLogon);
  EXPECT_TRUE(test::Control<QPushButton>(form_.get(), "btnConnect")->isHidden());
  EXPECT_TRUE(test::Control<QPushButton>(form_.get(), "btnHelp")->isHidden());
  EXPECT_TRUE(test::Control<QLabel>(form_.get(), "lblConnect")->isHidden());
}

}  // namespace
}  // namespace tabulith
