// The create-table window on a real DBF folder: what it shows for the DBF
// kind, its checks, View SQL, the field-type choice, and a creation whose
// files exist afterwards with the fields asked for.
#include "UCreateTableDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>

#include "UDBDictionary.h"
#include "UStringUtil.h"
#include "UTableCreator.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

using Texts = std::vector<std::string>;

class CreateTableTest : public test::TUiTest {
 protected:
  // Fixture: logs on to a dBaseIV folder, builds a DBF table creator that runs its SQL through the
  // factory's executor, and gives that creator and the dictionary to the dialog before any test
  // touches it.
  CreateTableTest() {
    Logon("dfdBaseIV");
    creator_ = TConnectionDBObjectFactory::CreateTableCreator("DBF");
    creator_->SetSqlExecutor(&Factory().GetSqlExecutor());
    dialog_.SetTableCreator(creator_.get());
    dialog_.SetDictionary(&Factory().GetDBDictionary());
  }
  // Column 0 holds the field name, column 1 a type combo box and column 4 the primary key check
  // box, as the tests below use them.
  QTableWidget* Columns() { return test::Control<QTableWidget>(&dialog_, "grdColumns"); }
  // Yields null if the cell at column 1 holds no combo box, because qobject_cast returns null on a
  // type mismatch.
  QComboBox* Type(int row) { return qobject_cast<QComboBox*>(Columns()->cellWidget(row, 1)); }
  // Relies on Insert Column making the new row current, so the name and type go into the row just
  // added.
  void AddColumn(const std::string& name, const std::string& type) {
    test::Control<QPushButton>(&dialog_, "btnInsertColumn")->click();
    int row = Columns()->currentRow();
    Columns()->item(row, 0)->setText(QString::fromStdString(name));
    Type(row)->setCurrentText(QString::fromStdString(type));
  }
  // OK with the result window closed; the message boxes and results shown.
  Texts Ok() {
    // Message boxes raised by the click come first and the collected SQL results are appended
    // after them, so a test compares one list in that order.
    Texts all;
    Texts results = test::SqlMessages([&] {
      all = test::Messages([&] { test::Control<QPushButton>(&dialog_, "btnOK")->click(); });
    });
    all.insert(all.end(), results.begin(), results.end());
    return all;
  }

  // Declared before dialog_, so it is destroyed after the dialog that holds its raw pointer.
  std::unique_ptr<TTableCreator> creator_;
  TCreateTableDlg dialog_;
};

// For DBF only the name, type and primary key columns stay visible; Default, Not Null and the
// auto-increment column are hidden, and so is the schema choice.
TEST_F(CreateTableTest, ShowsOnlyWhatADBFTableHas) {
  QTableWidget* columns = Columns();
  EXPECT_FALSE(columns->isColumnHidden(0));
  EXPECT_FALSE(columns->isColumnHidden(1));
  EXPECT_TRUE(columns->isColumnHidden(2)) << "Default";
  EXPECT_TRUE(columns->isColumnHidden(3)) << "Not Null";
  EXPECT_FALSE(columns->isColumnHidden(4)) << "Primary Key";
  EXPECT_TRUE(columns->isColumnHidden(5)) << "Auto Increament";
  EXPECT_TRUE(test::Control<QTabWidget>(&dialog_, "pcTable")->isTabVisible(1));
  EXPECT_TRUE(test::Control<QComboBox>(&dialog_, "cbbSchema")->isHidden());
  auto* mode = test::Control<QComboBox>(&dialog_, "cbbFieldTypeMode");
  EXPECT_EQ(mode->itemText(0), "Auto Detect");
  EXPECT_GE(mode->count(), 2);
}

// Each Ok() stops at the first failing check, so every step adds just enough to get past the
// message before it.
TEST_F(CreateTableTest, ChecksComeFirstAndAMemoKeyIsRefused) {
  EXPECT_EQ(Ok(), Texts{"Please input Table Name"});
  test::Control<QLineEdit>(&dialog_, "edtTableName")->setText("notes");
  EXPECT_EQ(Ok(), Texts{"No Field, Please add"});
  AddColumn("ID", "Integer");
  AddColumn("", "Memo");
  // Rows are reported from 1 while the grid is indexed from 0: the nameless second row is "Row: 2"
  // and becomes current row 1.
  EXPECT_EQ(Ok(), Texts{"Please input Field Name, Row: 2"});
  EXPECT_EQ(Columns()->currentRow(), 1);
  Columns()->item(1, 0)->setText("BODY");
  Columns()->item(1, 4)->setCheckState(Qt::Checked);
  EXPECT_EQ(Ok(), Texts{"can not set primary key to data type Memo"});
  // The dialog clears the refused key mark itself.
  EXPECT_EQ(Columns()->item(1, 4)->checkState(), Qt::Unchecked);
  AddColumn("ID", "Date");
  // The third row repeats "ID" from the first, and both rows are named 1-based.
  EXPECT_EQ(Ok(), Texts{"Duplicate column name \"ID\" at row 1 and row 3"});
  // Delete removes the current row, which is the duplicate just added, leaving two rows.
  test::Control<QPushButton>(&dialog_, "btnDeleteColumn")->click();
  EXPECT_EQ(Columns()->rowCount(), 2);
  // With no current cell, delete shows a message and removes nothing.
  Columns()->setCurrentCell(-1, -1);
  EXPECT_EQ(
      test::Messages([&] { test::Control<QPushButton>(&dialog_, "btnDeleteColumn")->click(); }),
      Texts{"Please select the COLUMN you want to delete."});
  test::Control<QPushButton>(&dialog_, "btnInsertIndex")->click();
  // An index row is checked only after every column passes, and an empty index name is refused.
  EXPECT_EQ(Ok(), Texts{"Please input Index Name, Row: 1"});
  test::Control<QPushButton>(&dialog_, "btnDeleteIndex")->click();
  // What the engine refuses is shown, and the window stays for a change.
  dialog_.show();
  // Every dialog check now passes, so the single message comes from the engine and quotes the
  // "Integer" type; the window stays open, nothing counts as created and no notes.dbf appears.
  Texts refused = Ok();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("\"Integer\""), std::string::npos) << refused[0];
  EXPECT_TRUE(dialog_.isVisible());
  EXPECT_FALSE(dialog_.Created());
  EXPECT_FALSE(std::filesystem::exists(DbFile("notes.dbf")));
}

// SetFields fills rows in the order added: ID is row 0, NAME row 1, NOTE row 2.
TEST_F(CreateTableTest, CreatesTheTableAskedFor) {
  dialog_.SetTableName("people");
  TNameValueList fields;
  fields.Add("ID", "numeric(5,0)");
  fields.Add("NAME", "char(30)");
  fields.Add("NOTE", "Memo");
  dialog_.SetFields(fields);
  // A type for every row, then back to the proposal.
  auto* mode = test::Control<QComboBox>(&dialog_, "cbbFieldTypeMode");
  // Index 1 of the mode combo forces one type onto every row; index 0 ("Auto Detect") brings back
  // each row's proposed type.
  mode->setCurrentIndex(1);
  EXPECT_EQ(Type(0)->currentText(), mode->itemText(1));
  EXPECT_EQ(Type(2)->currentText(), mode->itemText(1));
  mode->setCurrentIndex(0);
  EXPECT_EQ(Type(0)->currentText(), "numeric(5,0)");
  EXPECT_EQ(Type(2)->currentText(), "Memo");
  // A key on ID plus the index added below later give the two key candidates checked at the end.
  Columns()->item(0, 4)->setCheckState(Qt::Checked);
  test::Control<QPushButton>(&dialog_, "btnInsertIndex")->click();
  auto* indexes = test::Control<QTableWidget>(&dialog_, "grdIndexes");
  indexes->item(0, 0)->setText("NAME");
  indexes->item(0, 1)->setText("NAME");

  // ViewSql fills the SQL editor and makes it the current page of pnlMain; ViewForm switches away
  // from it again.
  dialog_.ViewSql();
  auto* sql = test::Control<QPlainTextEdit>(&dialog_, "synSql");
  std::string text = sql->toPlainText().toStdString();
  EXPECT_TRUE(StartsText("create table", text)) << text;
  EXPECT_NE(text.find("index"), std::string::npos) << text;
  EXPECT_EQ(test::Control<QStackedWidget>(&dialog_, "pnlMain")->currentWidget(), sql);
  dialog_.ViewForm();
  EXPECT_NE(test::Control<QStackedWidget>(&dialog_, "pnlMain")->currentWidget(), sql);

  dialog_.show();
  // Success reports "Table created." and closes the window.
  EXPECT_EQ(Ok(), Texts{"Table created."});
  EXPECT_TRUE(dialog_.Created());
  EXPECT_FALSE(dialog_.isVisible());
  std::filesystem::path dbf, memo;
  for (const auto& entry : std::filesystem::directory_iterator(DbFolder())) {
    // Names are compared in upper case so the check does not depend on the case of the files
    // written.
    std::string name = UpperCase(entry.path().filename().string());
    if (name == "PEOPLE.DBF") dbf = entry.path();
    if (name == "PEOPLE.DBT") memo = entry.path();
  }
  EXPECT_FALSE(dbf.empty());
  EXPECT_FALSE(memo.empty()) << "a memo field has its memo file";
  Texts names;
  // An empty schema name is passed because a DBF folder has no schemas.
  for (const std::string& name : Factory().GetDBDictionary().GetFieldNames(std::string(), "people"))
    names.push_back(UpperCase(name));
  EXPECT_EQ(names, (Texts{"ID", "NAME", "NOTE"}));
  EXPECT_EQ(Factory().GetDBDictionary().GetKeyCandidates(std::string(), "people").size(), 2u)
      << "the key and the index";
}

// A table made by SQL is loaded and made read-only: its type combos are disabled, and OK closes
// the window without messages and without creating anything.
TEST_F(CreateTableTest, AnExistingTableIsShownReadOnly) {
  CreateTable("create table shown (CODE char(8), QTY numeric(6,2))");
  std::unique_ptr<TTableInfo> info =
      Factory().GetDBDictionary().GetTableInfo(std::string(), "shown");
  dialog_.LoadTableInfo(*info);
  dialog_.SetReadOnly(true);
  ASSERT_EQ(Columns()->rowCount(), 2);
  EXPECT_EQ(Columns()->item(0, 0)->text().toUpper(), "CODE");
  EXPECT_FALSE(Type(1)->isEnabled());
  dialog_.show();
  EXPECT_TRUE(Ok().empty());
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_FALSE(dialog_.Created());
}

}  // namespace
}  // namespace tabulith
