// The JSON source page on fixture files: the node tree, the preview grid and
// the row count, the settings and the page's checks.
#include "UJsonSourcePage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include "UJsonSourceOptions.h"
#include "UiTestSupport.h"

namespace tabulith {
namespace {

// Plain fixture: the page's controls are bound into the package first, then a controller is built
// over that package and the options it reads and writes.
class JsonSourcePageTest : public ::testing::Test {
 protected:
  JsonSourcePageTest() {
    // Binding must happen before the controller is built, because the controller works on package_
    // from its constructor on.
    package_.BindControls(&page_);
    controller_ = std::make_unique<TJsonSourceController>(package_, options_);
  }
  // Loads a file as the file edit does; returns the messages shown.
  std::vector<std::string> Open(const std::string& name, const std::string& text) {
    std::string path = temp_.Write(name, text);
    return test::Messages([&] { controller_->SetDataFileName(path); });
  }
  std::vector<std::string> Children(QTreeWidgetItem* item) {
    std::vector<std::string> names;
    for (int i = 0; i < item->childCount(); ++i)
      names.push_back(item->child(i)->text(0).toStdString());
    return names;
  }
  // First top-level node of the tree, or null when nothing is loaded.
  QTreeWidgetItem* Root() { return package_.tvNodes->topLevelItem(0); }
  std::string Cell(int row, int column) {
    QTableWidgetItem* item = package_.grdSheet->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
  }
  // Column 0 is skipped because field values start at column 1, as Cell(4, 1) holding id 8 shows
  // below.
  std::vector<std::string> Headers() {
    std::vector<std::string> names;
    for (int c = 1; c < package_.grdSheet->columnCount(); ++c)
      names.push_back(package_.grdSheet->horizontalHeaderItem(c)->text().toStdString());
    return names;
  }
  std::string Rows() { return package_.lblRows->text().toStdString(); }

  test::TTempFolder temp_;
  TOpenJsonDlg page_;
  TJsonSourceUIPackage package_;
  TJsonSourceOptions options_;
  std::unique_ptr<TJsonSourceController> controller_;
};

// 25 JSON lines give a "[]" root with a single "{}" child; the label counts all 25 records while
// the grid shows only 20 rows.
TEST_F(JsonSourcePageTest, JsonLinesShowTheirRecordsWithTheFirstTwentyInTheGrid) {
  std::string lines;
  for (int i = 1; i <= 25; ++i)
    lines += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i) + "\"}\n";
  EXPECT_TRUE(Open("people.jsonl", lines).empty());
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->text(0), "[]");
  EXPECT_EQ(Children(Root()), (std::vector<std::string>{"{}"}));
  EXPECT_EQ(package_.tvNodes->currentItem(), Root());
  EXPECT_EQ(controller_->View().DataItem(), "[]");
  // Child paths join the parent's path, "^" and the index: the first child of "[]" is "[]^0".
  EXPECT_EQ(TJsonSourceView::PathOf(Root()->child(0)), "[]^0");
  EXPECT_EQ(Rows(), "Records: 25 Rows");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(package_.grdSheet->rowCount(), 20);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(19, 1), "20");
  EXPECT_EQ(Cell(19, 2), "n20");
  // The text view shows the file; "File" swaps it for the tree.
  EXPECT_TRUE(package_.edtFileContent->toPlainText().contains("\"n25\""));
  // "File" shows the raw text and hides the tree.
  package_.cbbShowAs->setCurrentText("File");
  EXPECT_TRUE(package_.tvNodes->isHidden());
  EXPECT_FALSE(package_.edtFileContent->isHidden());
}

// A "{}" root with a single member selects that member, so the data item becomes "{}|data" and the
// grid holds its two records.
TEST_F(JsonSourcePageTest, AWholeDocumentSelectsItsOnlyMember) {
  Open("doc.json", "{\"data\":[{\"a\":1},{\"a\":2}]}");
  EXPECT_EQ(Root()->text(0), "{}");
  ASSERT_EQ(Children(Root()), (std::vector<std::string>{"data"}));
  EXPECT_EQ(package_.tvNodes->currentItem(), Root()->child(0));
  EXPECT_EQ(controller_->View().DataItem(), "{}|data");
  EXPECT_EQ(Rows(), "Records: 2 Rows");
  EXPECT_EQ(Cell(1, 1), "2");
  // SaveToModel copies the selected data item into the options.
  controller_->SaveToModel();
  EXPECT_EQ(options_.DataItem, "{}|data");
}

// 25 members are cut to the first 20, m0 to m19, followed by one "..." node: 21 children.
TEST_F(JsonSourcePageTest, AnObjectOfManyMembersShowsTwentyAndAnEllipsis) {
  std::string text = "{";
  for (int i = 0; i < 25; ++i)
    text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  Open("wide.json", text + "}");
  std::vector<std::string> children = Children(Root());
  ASSERT_EQ(children.size(), 21u);
  EXPECT_EQ(children[19], "m19");
  EXPECT_EQ(children[20], "...");
}

// With sublevel 2 and RecordOn "items", each array entry becomes a row: 2 + 3 = 5 rows, the last
// carrying id 8 and sku E under the header "items/sku".
TEST_F(JsonSourcePageTest, RecordOnSplitsNestedArraysAndFlatArrayItemsDisablesIt) {
  Open("orders.jsonl",
       "{\"id\":7,\"items\":[{\"sku\":\"A\"},{\"sku\":\"B\"}]}\n"
       "{\"id\":8,\"items\":[{\"sku\":\"C\"},{\"sku\":\"D\"},{\"sku\":\"E\"}]}\n");
  EXPECT_EQ(Rows(), "Records: 2 Rows");
  package_.cbbSubLevel->setCurrentText("2");
  ASSERT_GE(package_.cbbRecordOn->findText("items"), 0);
  package_.cbbRecordOn->setCurrentText("items");
  EXPECT_EQ(package_.grdSheet->rowCount(), 5);
  EXPECT_EQ(Cell(4, 1), "8");
  EXPECT_EQ(Headers(), (std::vector<std::string>{"id", "items/sku"}));
  EXPECT_EQ(Cell(4, 2), "E");
  controller_->SaveToModel();
  EXPECT_EQ(options_.RecordOn, "items");

  // "Flat Array Items" disables and clears RecordOn; the record count stays at 2.
  package_.cbbArrayDataMode->setCurrentText("Flat Array Items");
  EXPECT_FALSE(package_.cbbRecordOn->isEnabled());
  EXPECT_EQ(package_.cbbRecordOn->currentText(), "");
  EXPECT_EQ(Rows(), "Records: 2 Rows");
}

// 1000 "é" characters are cut to exactly 600 QChars, each still U+00E9, so no character is split.
TEST_F(JsonSourcePageTest, LongValuesAreCutToSixHundredCharactersWithoutBreakingOne) {
  std::string longText;
  for (int i = 0; i < 1000; ++i) longText += "é";
  Open("long.jsonl", "{\"t\":\"" + longText + "\"}\n{\"t\":\"x\"}\n");
  QString shown = package_.grdSheet->item(0, 1)->text();
  EXPECT_EQ(shown.size(), 600);
  EXPECT_EQ(shown, QString(600, QChar(0xE9)));
}

// Validate fails on an empty file name, then on a name whose file does not exist.
TEST_F(JsonSourcePageTest, NextNeedsAnExistingFile) {
  EXPECT_EQ(test::Messages([&] { EXPECT_FALSE(controller_->Validate()); }),
            (std::vector<std::string>{"Please select data file."}));
  std::string missing = temp_.File("none.json");
  package_.edtDataFile->setText(QString::fromStdString(missing));
  EXPECT_EQ(test::Messages([&] { EXPECT_FALSE(controller_->Validate()); }),
            (std::vector<std::string>{"Json File: \"" + missing + "\" not exists."}));
}

// A saved session is restored from the options: data item, sublevel and RecordOn together give 2 +
// 1 = 3 rows.
TEST_F(JsonSourcePageTest, RestoringASessionKeepsItsRecordOn) {
  std::string path =
      temp_.Write("orders.json",
                  "{\"orders\":[{\"id\":7,\"items\":[{\"sku\":\"A\"},{\"sku\":\"B\"}]},"
                  "{\"id\":8,\"items\":[{\"sku\":\"C\"}]}]}");
  options_.SetDataFileName(path);
  options_.SetDataItem("{}|orders");
  options_.Sublevel = 2;
  options_.RecordOn = "items";
  EXPECT_TRUE(test::Messages([&] { controller_->LoadSessionOptions(); }).empty());
  EXPECT_EQ(controller_->View().DataItem(), "{}|orders");
  EXPECT_EQ(package_.cbbSubLevel->currentText(), "2");
  EXPECT_EQ(package_.cbbRecordOn->currentText(), "items");
  EXPECT_EQ(package_.grdSheet->rowCount(), 3);
  controller_->SaveToModel();
  EXPECT_EQ(options_.RecordOn, "items");

  // A path the file does not have is reported.
  options_.SetDataItem("{}|missing");
  EXPECT_EQ(test::Messages([&] { controller_->LoadSessionOptions(); }),
            (std::vector<std::string>{"Node: \"missing\" not exists."}));
}

}  // namespace
}  // namespace tabulith
