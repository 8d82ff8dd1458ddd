// The destination page inside the wizard: its checks and their order, the
// update key, the field map's automatic mapping and its checks, new tables
// made in the create-table window, and whole runs of both wizards whose
// tables dbfread reads back.
#include "USetTableDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <filesystem>

#include "UConvertSession.h"
#include "UConvertTypeOptions.h"
#include "UConvertWizard.h"
#include "UStringUtil.h"
#include "UTableDestOptions.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

using Texts = std::vector<std::string>;

// Each test of this fixture starts logged on to a dBaseIV folder.
class SetTableTest : public test::TUiTest {
 protected:
  SetTableTest() { Logon("dfdBaseIV"); }

  // The helper builds a wizard for the given convert type but does not start it.
  std::unique_ptr<TConvertWizard> Wizard(const std::string& convertType) {
    return NewConvertWizard(Context(), std::make_unique<TConvertTypeOptions>(convertType), nullptr);
  }
  // The 1-to-1 wizard on the destination page for a JSON file.
  std::unique_ptr<TConvertWizard> OnDestPage(const std::string& file, const char* subLevel = "") {
    auto wizard = Wizard("JsonToTable");
    wizard->Start();
    auto* edit = test::Control<QLineEdit>(wizard->VisiblePage(), "edtDataFile");
    edit->setText(QString::fromStdString(file));
    // setText does not emit editingFinished, so it is emitted here, as leaving the field would.
    emit edit->editingFinished();
    // Nested objects become columns of their own.
    if (*subLevel)
      test::Control<QComboBox>(wizard->VisiblePage(), "cbbSubLevel")->setCurrentText(subLevel);
    // Next from the source page must raise no message and must land on the destination page.
    EXPECT_TRUE(Next(*wizard).empty());
    EXPECT_EQ(wizard->VisiblePage(), &wizard->DestPage());
    return wizard;
  }
  // The helper clicks Next on whichever page is visible and returns the message texts raised.
  Texts Next(TConvertWizard& wizard) {
    return test::Messages([&] { wizard.VisiblePage()->btnNext->click(); });
  }
  QWidget* Dest(TConvertWizard& wizard) { return &wizard.DestPage(); }
  QComboBox* Combo(TConvertWizard& wizard, const char* name) {
    return test::Control<QComboBox>(Dest(wizard), name);
  }
  QTableWidget* Grid(TConvertWizard& wizard) {
    return test::Control<QTableWidget>(Dest(wizard), "grdFields");
  }
  // Chooses a listed table as the user does.
  void ChooseTable(TConvertWizard& wizard, const std::string& name) {
    QComboBox* tables = Combo(wizard, "cbbDestTable");
    // MatchFixedString compares without case, so "people" finds a table listed as PEOPLE.
    int index = tables->findText(QString::fromStdString(name), Qt::MatchFixedString);
    ASSERT_GE(index, 0) << name;
    tables->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is emitted here, as a user's pick
    // would.
    emit tables->activated(index);
  }
  // Per grid row: include flag, file column, table field, format, NULLIF.
  std::vector<Texts> Map(TConvertWizard& wizard) {
    QTableWidget* grid = Grid(wizard);
    std::vector<Texts> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
      auto combo = [&](int c) {
        return qobject_cast<QComboBox*>(grid->cellWidget(r, c))->currentText().toStdString();
      };
      rows.push_back({grid->item(r, kMapInclude)->checkState() == Qt::Checked ? "x" : "-",
                      grid->item(r, kMapFileColumn)->text().toStdString(), combo(kMapTableField),
                      combo(kMapFormat), grid->item(r, kMapNullIf)->text().toStdString()});
    }
    return rows;
  }
  // The helper selects the table field by exact text; if the field is not listed, findText gives
  // -1 and the combo is cleared.
  void SetField(TConvertWizard& wizard, int row, const std::string& field) {
    auto* combo = qobject_cast<QComboBox*>(Grid(wizard)->cellWidget(row, kMapTableField));
    combo->setCurrentIndex(combo->findText(QString::fromStdString(field)));
  }
  // The table's .dbf file is found by a case-insensitive name match, because its case on disk can
  // differ. If nothing matches, the plain table name with .dbf is used.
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
};

TEST_F(SetTableTest, DestinationChecksComeInOrderAndTheKeyShowsOnlyForKeyedLoads) {
  CreateTable("create table people (ID numeric(5,0), NAME char(20))");
  Execute("create index NAME on people ([NAME])");
  auto wizard = OnDestPage(temp_.Write("staff.jsonl", "{\"id\":1,\"name\":\"A\"}\n"));
  QComboBox* loadType = Combo(*wizard, "cbbLoadType");
  QComboBox* key = Combo(*wizard, "cbbUpdateKey");
  // Append is the default load type, so the update key stays hidden until a keyed load type is
  // chosen.
  EXPECT_EQ(loadType->currentText(), "Append");
  EXPECT_TRUE(key->isHidden());
  EXPECT_TRUE(test::Control<QWidget>(Dest(*wizard), "cbbDestSchema")->isHidden());
  // With no table chosen, the table check fails first, before any key or SQL file check.
  EXPECT_EQ(Next(*wizard), Texts{"select table name"});

  ChooseTable(*wizard, "people");
  // The indexed column leads the key candidates, the other fields follow.
  ASSERT_EQ(key->count(), 2);
  EXPECT_EQ(key->itemText(0).toUpper(), "NAME");
  EXPECT_EQ(key->itemText(1).toUpper(), "ID");
  for (const char* type : {"Update", "Upsert"}) {
    loadType->setCurrentText(type);
    EXPECT_FALSE(key->isHidden()) << type;
    EXPECT_FALSE(test::Control<QWidget>(Dest(*wizard), "lblUpdateKey")->isHidden());
    // Both keyed types refuse Next while the key is empty.
    EXPECT_EQ(Next(*wizard), Texts{"select update key"}) << type;
  }
  loadType->setCurrentText("Append");
  EXPECT_TRUE(key->isHidden());

  auto* edtSqlFile = test::Control<QLineEdit>(Dest(*wizard), "edtSqlFile");
  EXPECT_FALSE(edtSqlFile->isEnabled());
  test::Control<QRadioButton>(Dest(*wizard), "rbSqlFile")->setChecked(true);
  EXPECT_TRUE(edtSqlFile->isEnabled());
  EXPECT_TRUE(Combo(*wizard, "cbbEncoding")->isEnabled());
  // The SQL file mode enables the name and encoding fields and refuses Next while the name is
  // empty.
  EXPECT_EQ(Next(*wizard), Texts{"enter SQL file name"});
  test::Control<QRadioButton>(Dest(*wizard), "rbDatabaseTable")->setChecked(true);
  EXPECT_FALSE(edtSqlFile->isEnabled());
  // Back in table mode with Append and a chosen table, every check passes and the summary page
  // follows.
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_EQ(wizard->VisiblePage(), &wizard->SummaryPage());
}

TEST_F(SetTableTest, FieldMapMapsByNameByPlainNameAndByPosition) {
  CreateTable("create table orders (NAME char(20), ADDR_CITY char(20), BORN date)");
  CreateTable("create table other (F1 char(10), F2 char(10), F3 char(10))");
  // The file is named like a table of the folder: that table is preselected.
  auto wizard = OnDestPage(
      temp_.Write(
          "orders.json",
          "[{\"Name\":\"Ann\",\"addr\":{\"city\":\"Oslo\"},\"born\":\"2001-02-03\",\"extra\":1}]"),
      "2");
  EXPECT_EQ(Combo(*wizard, "cbbDestTable")->currentText().toUpper(), "ORDERS");
  std::vector<Texts> map = Map(*wizard);
  ASSERT_EQ(map.size(), 4u);
  // The file's "Name" maps to NAME because names are matched without case.
  EXPECT_EQ(map[0], (Texts{"x", "Name", "NAME", "", "NULL"}));
  EXPECT_EQ(map[1][1], "addr/city");
  // The path addr/city maps to the field ADDR_CITY.
  EXPECT_EQ(map[1][2], "ADDR_CITY");
  EXPECT_EQ(map[2][2], "BORN");
  EXPECT_FALSE(map[2][3].empty()) << "a date field gets the column's detected format";
  EXPECT_EQ(map[3], (Texts{"x", "extra", "", "", "NULL"}));
  // The unmapped column is the first failure; left out, the page goes on.
  EXPECT_EQ(Next(*wizard), Texts{"please config field #4"});
  Grid(*wizard)->item(3, kMapInclude)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(Next(*wizard).empty());
  auto& dest = dynamic_cast<TTableDestOptions&>(wizard->Session().CurrentDestOptions());
  // Only the included rows reach the options, in grid order, with the file columns and table
  // fields kept in step.
  EXPECT_EQ(dest.FieldNames, (Texts{"NAME", "ADDR_CITY", "BORN"}));
  EXPECT_EQ(wizard->Session().CurrentSourceOptions().GetSelectedColumnNames(),
            (Texts{"Name", "addr/city", "born"}));
  // Back returns to the destination page, where the next part chooses another table.
  wizard->VisiblePage()->btnBack->click();

  // No names match, but the counts do: fields are taken by position.
  ChooseTable(*wizard, "other");
  // Row 4 is included again, so there are four file columns against the table's fields.
  Grid(*wizard)->item(3, kMapInclude)->setCheckState(Qt::Checked);
  map = Map(*wizard);
  ASSERT_EQ(map.size(), 4u);
  // The table other has three fields for four columns, so no name matches, the counts differ and
  // nothing is mapped.
  EXPECT_EQ(map[0][2], "");
  CreateTable("create table four (F1 char(10), F2 char(10), F3 char(10), F4 char(10))");
  // The refresh reloads the table list, so the table just created can be chosen.
  test::Control<QPushButton>(Dest(*wizard), "btnRefreshTables")->click();
  ChooseTable(*wizard, "four");
  map = Map(*wizard);
  // With four fields for four columns and no name match, the mapping goes by position: F1 takes
  // row 0 and F4 takes row 3.
  EXPECT_EQ(map[0][2], "F1");
  EXPECT_EQ(map[3][2], "F4");
}

TEST_F(SetTableTest, FieldMapChecksTheIncludedRowsAndTheUpdateKey) {
  CreateTable("create table t (A char(5), B char(5), C char(5), D char(5), E char(5))");
  auto wizard = OnDestPage(
      temp_.Write("t.jsonl", "{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\",\"d\":\"4\",\"e\":\"5\"}\n"));
  EXPECT_EQ(Combo(*wizard, "cbbDestTable")->currentText().toUpper(), "T");
  // Select None clears every include flag, so Next finds no field to load.
  test::Control<QPushButton>(Dest(*wizard), "btnSelectNone")->click();
  EXPECT_EQ(Map(*wizard)[2][0], "-");
  EXPECT_EQ(Next(*wizard), Texts{"please select table fields."});
  test::Control<QPushButton>(Dest(*wizard), "btnSelectAll")->click();
  // Row 4 (field #5 in the message, which counts from one) is set to B, which row 1 (field #2)
  // already uses.
  SetField(*wizard, 4, "B");
  EXPECT_EQ(Next(*wizard), Texts{"field #5 should not same as field #2 please change it."});
  // The check also moves the grid to the offending row.
  EXPECT_EQ(Grid(*wizard)->currentRow(), 4);
  SetField(*wizard, 4, "E");
  Combo(*wizard, "cbbLoadType")->setCurrentText("Update");
  Combo(*wizard, "cbbUpdateKey")->setEditText("C");
  Grid(*wizard)->item(2, kMapInclude)->setCheckState(Qt::Unchecked);
  // Update needs its key column among the included rows, and unchecking C breaks that.
  EXPECT_EQ(Next(*wizard), Texts{"Please check Update Key: C"});
  Grid(*wizard)->item(2, kMapInclude)->setCheckState(Qt::Checked);
  EXPECT_TRUE(Next(*wizard).empty());
}

// The index names a column that does not exist, so building it fails while the table itself is
// still made.
TEST_F(SetTableTest, ATableWhoseIndexFailedCountsAsCreated) {
  auto wizard = OnDestPage(temp_.Write("items.jsonl", "{\"sku\":\"A1\",\"qty\":2}\n"));
  Texts results = test::CreateTableOnPage(Dest(*wizard), [](QWidget* dialog) {
    test::Control<QPushButton>(dialog, "btnInsertIndex")->click();
    auto* indexes = test::Control<QTableWidget>(dialog, "grdIndexes");
    indexes->item(0, 0)->setText("BADIDX");
    indexes->item(0, 1)->setText("NOSUCH");
  });
  ASSERT_EQ(results.size(), 1u);
  // The single message starts with the success text and then names the failing column.
  EXPECT_TRUE(StartsText("Table created.", results[0])) << results[0];
  EXPECT_NE(results[0].find("NOSUCH"), std::string::npos) << results[0];
  // The page shows the new table, mapped, and the next OK is not needed.
  EXPECT_EQ(Combo(*wizard, "cbbDestTable")->currentText().toUpper(), "ITEMS");
  EXPECT_EQ(Map(*wizard)[1][2], "QTY");
  EXPECT_TRUE(std::filesystem::exists(TableFile("items")));
  // The new table is already chosen and mapped, so Next passes without more input.
  EXPECT_TRUE(Next(*wizard).empty());
}

TEST_F(SetTableTest, SqlFileOutputWritesTheStatementsInTheChosenEncoding) {
  CreateTable("create table people (ID numeric(5,0), NAME char(20))");
  auto wizard = OnDestPage(temp_.Write("people.jsonl", "{\"id\":1,\"name\":\"Zoë\"}\n"));
  test::Control<QRadioButton>(Dest(*wizard), "rbSqlFile")->setChecked(true);
  std::string script = temp_.File("people.sql");
  test::Control<QLineEdit>(Dest(*wizard), "edtSqlFile")->setText(QString::fromStdString(script));
  // UTF-8 is chosen so the non-ASCII name must appear unchanged in the script.
  Combo(*wizard, "cbbEncoding")->setCurrentText("UTF-8");
  EXPECT_TRUE(Next(*wizard).empty());
  auto& dest = dynamic_cast<TTableDestOptions&>(wizard->Session().CurrentDestOptions());
  EXPECT_TRUE(dest.IsSqlFile());
  EXPECT_EQ(dest.GetSqlEncoding(), "UTF-8");
  // The second Next, from the summary page, runs the conversion that writes the script; on failure
  // the output page text is printed.
  EXPECT_TRUE(Next(*wizard).empty());
  ASSERT_TRUE(std::filesystem::exists(script)) << Output(*wizard);
  std::string text = test::ReadWholeFile(script);
  EXPECT_NE(text.find("Zoë"), std::string::npos) << text;
  EXPECT_NE(LowerCase(text).find("insert into"), std::string::npos) << text;
  // In SQL file mode the rows go only to the script, so the table stays empty.
  EXPECT_TRUE(Rows("select * from people").empty()) << "the table itself is left alone";
}

TEST_F(SetTableTest, OneToOneRunThroughEveryPage) {
  auto wizard = OnDestPage(
      temp_.Write("people.jsonl", "{\"id\":1,\"name\":\"Zoë\"}\n{\"id\":2,\"name\":null}\n"));
  // The proposal is edited: the name column becomes a memo.
  Texts results = test::CreateTableOnPage(Dest(*wizard), [](QWidget* dialog) {
    auto* columns = test::Control<QTableWidget>(dialog, "grdColumns");
    ASSERT_EQ(columns->rowCount(), 2);
    // Row 1 of the proposal is the name column, and its type is set to Memo.
    qobject_cast<QComboBox*>(columns->cellWidget(1, 1))->setCurrentText("Memo");
  });
  EXPECT_EQ(results, Texts{"Table created."});
  // The first Next goes from the destination page to the summary page; the second runs the load,
  // which reports two records.
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_NE(Output(*wizard).find("Total Convert Records: 2"), std::string::npos) << Output(*wizard);
  // The checks after this point need the dbfread module, so without it the test is skipped after
  // the run itself has been checked.
  if (!test::PythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  test::TRecordTexts records = test::ReadWithDbfread(TableFile("people"));
  ASSERT_EQ(records.size(), 2u);
  // The second record's name is null, so only its ID is checked.
  EXPECT_EQ(records[0]["NAME"], "Zoë");
  EXPECT_EQ(records[1]["ID"], "2");
}

TEST_F(SetTableTest, NToOneRunOverAFolderThroughEveryPage) {
  std::filesystem::create_directories(temp_.File("in"));
  temp_.Write("in/a.json", "{\"code\":\"a1\",\"n\":1}\n{\"code\":\"a2\",\"n\":2}\n");
  temp_.Write("in/b.json", "{\"code\":\"b1\",\"n\":3}\n");
  auto wizard = Wizard("JsonSetToTable");
  wizard->Start();
  test::Control<QLineEdit>(wizard->VisiblePage(), "edtDataFolder")
      ->setText(QString::fromStdString(temp_.File("in")));
  // Two pages with no messages lead from the folder to the destination page.
  ASSERT_TRUE(Next(*wizard).empty());
  ASSERT_TRUE(Next(*wizard).empty());
  ASSERT_EQ(wizard->VisiblePage(), &wizard->DestPage());
  Texts results = test::CreateTableOnPage(Dest(*wizard), [](QWidget* dialog) {
    test::Control<QLineEdit>(dialog, "edtTableName")->setText("codes");
  });
  EXPECT_EQ(results, Texts{"Table created."});
  EXPECT_EQ(Combo(*wizard, "cbbDestTable")->currentText().toUpper(), "CODES");
  EXPECT_EQ(Map(*wizard)[0][2], "CODE");
  EXPECT_TRUE(Next(*wizard).empty());
  EXPECT_TRUE(Next(*wizard).empty());
  if (!test::PythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  test::TRecordTexts records = test::ReadWithDbfread(TableFile("codes"));
  // The three records are the two from a.json and the one from b.json.
  ASSERT_EQ(records.size(), 3u) << Output(*wizard);
  EXPECT_EQ(records[0]["CODE"], "a1");
  // Record 2 is b1, so the files are loaded with a.json before b.json.
  EXPECT_EQ(records[2]["CODE"], "b1");
  EXPECT_EQ(records[2]["N"], "3");
}

}  // namespace
}  // namespace tabulith
