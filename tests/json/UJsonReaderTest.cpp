#include "UJsonReader.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UException.h"
#include "UJsonNodeCache.h"
#include "UJsonValue.h"
#include "ULogger.h"

namespace tabulith {
namespace {

using test::TTempFolder;

struct TSettings {
  TSettings(std::string item = "", int level = 1, std::string on = "",
            std::string mode = kArrayDataModeUseFirstItem)
      : dataItem(std::move(item)), sublevel(level), recordOn(std::move(on)),
        arrayDataMode(std::move(mode)) {}
  std::string dataItem;
  int sublevel;
  std::string recordOn;
  std::string arrayDataMode;
};

struct TTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::int64_t rowCount = 0;
};

void Configure(TJsonReader& reader, const std::string& file, const TSettings& s) {
  reader.SetFileName(file);
  reader.dataItem = s.dataItem;
  reader.sublevel = s.sublevel;
  reader.recordOn = s.recordOn;
  reader.arrayDataMode = s.arrayDataMode;
}

std::vector<std::string> CurrentRow(TJsonReader& reader) {
  std::vector<std::string> row;
  for (int i = 0; i < reader.ColumnCount(); ++i) row.push_back(reader.Value(i));
  return row;
}

// Reads every row the way the conversion engine does.
TTable ReadAll(const std::string& file, const TSettings& settings) {
  TJsonReader reader;
  Configure(reader, file, settings);
  reader.Open();
  TTable table;
  table.rowCount = reader.RowCount();
  for (int i = 0; i < reader.ColumnCount(); ++i) table.columns.push_back(reader.ColumnName(i));
  if (reader.RowCount() > 0) reader.GotoIndex(1);
  while (reader.HasNext()) {
    table.rows.push_back(CurrentRow(reader));
    reader.Next();
  }
  reader.Close();
  return table;
}

using TRows = std::vector<std::vector<std::string>>;
using TNames = std::vector<std::string>;

class JsonReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { TJsonNodeCache::Clear(); }
  std::string Write(const std::string& name, const std::string& text) {
    return temp_.Write(name, text);
  }
  TTempFolder temp_;
};

TEST_F(JsonReaderTest, DataItemAndSublevel) {
  std::string file = Write("d.json", R"({"data":[{"a":1,"b":{"c":2}},{"a":3}]})");
  TTable one = ReadAll(file, {"{}|data", 1});
  EXPECT_EQ(one.columns, (TNames{"a", "b"}));
  EXPECT_EQ(one.rows, (TRows{{"1", "{\"c\":2}"}, {"3", ""}}));
  EXPECT_EQ(one.rowCount, 2);
  TTable two = ReadAll(file, {"{}|data", 2});
  TJsonReader reader;
  Configure(reader, file, {"{}|data", 1});
  reader.Open();
  reader.GotoIndex(1);
  reader.Next();
  reader.Next();
  EXPECT_FALSE(reader.HasNext());
  EXPECT_EQ(reader.RowIndex(), 3);  // moved past the last row
  EXPECT_EQ(two.columns, (TNames{"a", "b/c"}));
  EXPECT_EQ(two.rows, (TRows{{"1", "2"}, {"3", ""}}));
}

TEST_F(JsonReaderTest, ArrayDataModes) {
  std::string file = Write("t.json", "{\"id\":1,\"tags\":[\"x\",\"y\"]}\n{\"id\":2,\"tags\":[\"z\"]}\n");
  TTable first = ReadAll(file, {"", 2, "", kArrayDataModeUseFirstItem});
  EXPECT_EQ(first.columns, (TNames{"id", "tags"}));
  EXPECT_EQ(first.rows, (TRows{{"1", "x"}, {"2", "z"}}));
  TTable flat = ReadAll(file, {"", 2, "", kArrayDataModeFlatArrayItems});
  EXPECT_EQ(flat.columns, (TNames{"id", "tags/0", "tags/1"}));
  EXPECT_EQ(flat.rows, (TRows{{"1", "x", "y"}, {"2", "z", ""}}));
}

TEST_F(JsonReaderTest, FlatArraysStopAtTwentyElements) {
  std::string items;
  for (int i = 0; i < 25; ++i) items += (i ? "," : "") + std::string("{\"v\":") + std::to_string(i) + "}";
  std::string file = Write("f.json", "{\"id\":1,\"list\":[" + items + "]}\n{\"id\":2,\"list\":[]}\n");
  TTable flat = ReadAll(file, {"", 3, "", kArrayDataModeFlatArrayItems});
  ASSERT_EQ(flat.columns.size(), 21u);
  EXPECT_EQ(flat.columns[1], "list/0/v");
  EXPECT_EQ(flat.columns[20], "list/19/v");
  EXPECT_EQ(flat.rows[0][20], "19");
}

TEST_F(JsonReaderTest, RecordOnRepeatsTheItemForEachElement) {
  std::string file = Write("r.json",
                           "{\"order\":7,\"items\":[{\"sku\":\"A\"},{\"sku\":\"B\"}]}\n"
                           "{\"order\":8,\"items\":[{\"sku\":\"C\"},{\"sku\":\"D\"},{\"sku\":\"E\"}]}\n"
                           "{\"order\":9,\"items\":[{\"sku\":\"F\"}]}\n");
  TTable table = ReadAll(file, {"", 2, "items"});
  EXPECT_EQ(table.columns, (TNames{"order", "items/sku"}));
  EXPECT_EQ(table.rows, (TRows{{"7", "A"}, {"7", "B"}, {"8", "C"}, {"8", "D"}, {"8", "E"}, {"9", "F"}}));
  TJsonReader reader;
  Configure(reader, file, {"", 2, "items"});
  reader.Open();
  EXPECT_TRUE(reader.IsRowCountUnknown());  // later records' arrays differ in length
  EXPECT_EQ(reader.RecordOnChoices(), (TNames{"", "items"}));
}

TEST_F(JsonReaderTest, RecordOnInADocumentCountsEveryItemsArray) {
  std::string file = Write("r.json",
                           R"({"orders":[{"order":7,"items":[{"sku":"A"},{"sku":"B"}]},)"
                           R"({"order":8,"items":[{"sku":"C"},{"sku":"D"},{"sku":"E"}]}]})");
  TTable table = ReadAll(file, {"{}|orders", 2, "items"});
  EXPECT_EQ(table.rowCount, 5);
  EXPECT_EQ(table.rows.size(), 5u);
  EXPECT_EQ(table.rows[4], (TNames{"8", "E"}));
}

TEST_F(JsonReaderTest, NullMissingAndCaseVariants) {
  std::string file = Write("n.json", "{\"a\":null,\"Name\":\"x\",\"name\":\"y\"}\n{\"b\":true}\n");
  TTable table = ReadAll(file, {});
  EXPECT_EQ(table.columns, (TNames{"a", "Name", "b"}));
  EXPECT_EQ(table.rows, (TRows{{"null", "y", ""}, {"", "", "true"}}));
}

TEST_F(JsonReaderTest, ColumnsComeFromTheFirstFiftyRecords) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "{\"a\":" + std::to_string(i) + (i == 3 ? ",\"b\":1" : "") + "}\n";
  text += "{\"a\":50,\"late\":1}\n";
  TTable table = ReadAll(Write("s.json", text), {});
  EXPECT_EQ(table.columns, (TNames{"a", "b"}));
  EXPECT_EQ(table.rows.size(), 51u);
  EXPECT_EQ(table.rows[50], (TNames{"50", ""}));
}

TEST_F(JsonReaderTest, ItemsOfADocumentArrayAreSampledLikeRecords) {
  TTable table = ReadAll(Write("a.json", R"([{"a":1},{"a":2,"b":"x"}])"), {});
  EXPECT_EQ(table.columns, (TNames{"a", "b"}));
  EXPECT_EQ(table.rows, (TRows{{"1", ""}, {"2", "x"}}));
}

TEST_F(JsonReaderTest, BadRecordInTheMiddleFailsOnlyItsRow) {
  std::string text;
  for (int i = 1; i <= 52; ++i) text += "{\"a\":" + std::to_string(i) + "}\n";
  text += "{\"a\":oops}\n{\"a\":54}\n";
  TJsonReader reader;
  Configure(reader, Write("bad.json", text), {});
  reader.Open();
  reader.GotoIndex(1);
  std::vector<std::string> seen;
  std::vector<std::string> errors;
  while (reader.HasNext()) {
    seen.push_back(reader.Value(0));
    try {
      reader.Next();
    } catch (const Exception& e) {
      errors.push_back(e.Message());
      seen.push_back("<bad row " + std::to_string(reader.RowIndex()) + ">");
      reader.Next();
    }
  }
  ASSERT_EQ(seen.size(), 54u);
  EXPECT_EQ(seen[51], "52");
  EXPECT_EQ(seen[52], "<bad row 53>");
  EXPECT_EQ(seen[53], "54");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "Invalid value start character \"o\", at line 1, col 6\r\nCan not parse JSON on line 53");
  EXPECT_NE(TDebugHelper::GetDebugLog().find("Text: {\"a\":oops}"), std::string::npos);
}

TEST_F(JsonReaderTest, BadRecordAmongTheSampledOnesFailsOpen) {
  TJsonReader reader;
  Configure(reader, Write("early.json", "{\"a\":1}\n{\"a\":1}\n{\"a\":oops}\n"), {});
  try {
    reader.Open();
    FAIL();
  } catch (const EJsonParseError& e) {
    EXPECT_STREQ(e.what(), "Invalid value start character \"o\", at line 1, col 6");
  }
}

TEST_F(JsonReaderTest, GotoIndexGivesTheSameValuesAsNext) {
  std::string file = Write("g.json", "{\"a\":1,\"l\":[{\"x\":1},{\"x\":2}]}\n{\"a\":2,\"l\":[{\"x\":3}]}\n");
  TSettings settings{"", 2, "l"};
  TTable all = ReadAll(file, settings);
  ASSERT_EQ(all.rows.size(), 3u);
  for (std::int64_t n = 1; n <= 3; ++n) {
    TJsonReader reader;
    Configure(reader, file, settings);
    reader.Open();
    reader.GotoIndex(n);
    EXPECT_EQ(reader.RowIndex(), n);
    EXPECT_EQ(CurrentRow(reader), all.rows[static_cast<std::size_t>(n - 1)]) << n;
  }
}

TEST_F(JsonReaderTest, DocumentArrayGotoIndexOneAndIndexedDataItems) {
  std::string file = Write("arr.json", R"([{"a":"first"},{"a":"second"}])");
  TJsonReader reader;
  Configure(reader, file, {"[]"});
  reader.Open();
  reader.GotoIndex(1);
  EXPECT_EQ(reader.Value(0), "first");
  EXPECT_EQ(ReadAll(file, {"[]^1"}).rows, (TRows{{"second"}}));
  std::string lines = Write("l.json", "{\"k\":{\"v\":1}}\n{\"k\":{\"v\":2}}\n");
  EXPECT_EQ(ReadAll(lines, {"[]^1|k"}).rows, (TRows{{"2"}}));
}

TEST_F(JsonReaderTest, ScalarsAndTreeLists) {
  std::string file = Write("s.json", R"({"total":42,"data":[1,2],"meta":{"x":1}})");
  TTable total = ReadAll(file, {"{}|total"});
  EXPECT_EQ(total.columns, (TNames{"total"}));
  EXPECT_EQ(total.rows, (TRows{{"42"}}));
  TJsonReader reader;
  Configure(reader, file, {"{}"});
  reader.Open();
  EXPECT_EQ(reader.ChildNodeNames(), (TNames{"total", "data", "meta"}));
  reader.Close();
  EXPECT_EQ(reader.GetFirstNodeName(), "total");
  EXPECT_TRUE(reader.TestDataItem("{}|meta"));
  EXPECT_FALSE(reader.TestDataItem("{}|missing"));
}

TEST_F(JsonReaderTest, FileChecksAndFileNameColumn) {
  TJsonReader reader;
  try {
    reader.SetFileName(temp_.File("none.json"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not find file: " + temp_.File("none.json"));
  }
  std::string empty = Write("empty.json", "");
  EXPECT_THROW(reader.SetFileName(empty), Exception);
  std::string file = Write("orders.json", "{\"a\":1,\"b\":2,\"c\":3}\n{\"a\":4,\"b\":5,\"c\":6}\n");
  reader.SetFileName(file);
  reader.SetAddFileNameColumn(true);
  reader.SetFileNameWithoutExt(true);
  reader.Open();
  reader.GotoIndex(1);
  EXPECT_EQ(reader.ColumnCount(), 4);
  EXPECT_EQ(reader.ColumnName(3), "FileName");
  EXPECT_EQ(reader.Value(3), "orders");
  EXPECT_EQ(reader.BadFileName(), temp_.File("orders_bad.txt"));
  EXPECT_EQ(reader.Description(), "From File: " + file);
}

}  // namespace
}  // namespace tabulith
