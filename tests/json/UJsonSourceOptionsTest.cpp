#include "UJsonSourceOptions.h"

#include <gtest/gtest.h>

#include "UConvertSessionExecutor.h"
#include "UException.h"
#include "UIniFile.h"
#include "UJsonSessionClasses.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "core/EngineTestSupport.h"

namespace tabulith {
namespace {

using test::LogLines;
using test::ReadWholeFile;
using test::TextLines;

TEST(JsonSourceOptionsTest, DataItemNameOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}|Categories^0", "category"},
      {"{}|orders^0", "order"},
      {"{}|orders", "orders"},
      {"[]|data|Items^3", "Item"},
      {"STATUS^1", "STATU"},
      {"{}|a|PARTIES^0", "party"},
      {"{}|news^2|x", "x"},
      {"data", "data"},
      {"{}|person^0", "person"},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(TJsonSourceOptions::DataItemNameOf(path), name) << path;
}

TEST(JsonSourceOptionsTest, SetDataItemNamesTheItemUnlessItIsTheWholeDocument) {
  TJsonSourceOptions options;
  options.SetDataFileName("/data/shop/orders.json");
  EXPECT_EQ(options.ItemName, "orders");
  EXPECT_EQ(options.SourceItemName(), "orders.json");
  options.SetDataItem("{}");
  EXPECT_EQ(options.ItemName, "orders");
  options.SetDataItem("{}|Categories^0");
  EXPECT_EQ(options.ItemName, "category");
  EXPECT_EQ(options.DataItem, "{}|Categories^0");
}

TEST(JsonSourceOptionsTest, ParametersAndDescription) {
  TJsonSourceOptions options;
  options.SetDataFileName("/d/a.json");
  options.SetParam("URL", "https://example.org/a.json");
  options.SetParam("other", "x");
  EXPECT_EQ(options.GetParam("Url"), "https://example.org/a.json");
  EXPECT_EQ(options.GetParam("DataFile"), "/d/a.json");
  EXPECT_EQ(options.GetParam("other"), "");
  EXPECT_EQ(options.SourceDesc(), "https://example.org/a.json");
  options.SourceUrl.clear();
  EXPECT_EQ(options.SourceDesc(), "/d/a.json");
}

class JsonSourceSessionTest : public test::TEngineTest {
 protected:
  JsonSourceSessionTest() { RegisterJsonSessionClasses(); }
};

TEST_F(JsonSourceSessionTest, KeysRoundTripAndTheOlderDataFileKeyIsRead) {
  std::string data = temp_.Write("d.json", "{\"a\":1}\n");
  TJsonSourceOptions options;
  options.SetDataFileName(data);
  options.DataItem = "{}|x";
  options.Sublevel = 3;
  options.RecordOn = "lines";
  options.ArrayDataMode = "Flat Array Items";
  TIniFile ini(temp_.File("s.jif"));
  options.SaveToFile(ini, "Load");
  EXPECT_FALSE(ini.ValueExists("Load", "DataFile"));
  EXPECT_EQ(
      ini.ReadSection("Load"),
      (std::vector<std::string>{"Columns", "SelectedColumnNames", "MapColumns", "SourceFile",
                                "SourceUrl", "DataItem", "Sublevel", "RecordOn", "ArrayDataMode"}));
  TJsonSourceOptions loaded;
  loaded.LoadFromFile(ini, "Load");
  EXPECT_TRUE(loaded.IsSame(options));
  EXPECT_EQ(loaded.RecordOn, "lines");
  EXPECT_EQ(loaded.ArrayDataMode, "Flat Array Items");
  loaded.Sublevel = 2;
  EXPECT_FALSE(loaded.IsSame(options));

  TIniFile old(temp_.Write("old.jif", "[Load]\r\nDataFile=" + data + "\r\n"));
  TJsonSourceOptions legacy;
  legacy.LoadFromFile(old, "Load");
  EXPECT_EQ(legacy.DataFile, data);
  EXPECT_EQ(legacy.Sublevel, 1);
  EXPECT_EQ(legacy.ArrayDataMode, "Use First Item");
  EXPECT_EQ(legacy.ItemName, "d");
}

TEST_F(JsonSourceSessionTest, SameFileSourceComparesUrlOrFileOnlyForOneItem) {
  TJsonSourceOptions a, b;
  a.SetDataFileName("/x/a.json");
  b.SetDataFileName("/x/b.json");
  EXPECT_FALSE(a.IsSame(b));
  a.SourceUrl = b.SourceUrl = "http://h/x.json";
  EXPECT_TRUE(a.IsSame(b));
  a.SourceUrl.clear();
  a.SetType = b.SetType = "SetTypeNTo1";
  EXPECT_TRUE(a.IsSame(b));
}

// A JSON file converted end to end from a saved session.
class JsonFileConversionTest : public JsonSourceSessionTest {
 protected:
  std::string Session(const std::string& data, const std::string& extra) {
    return temp_.Write("s.jif",
                       "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\n"
                       "DestType=Table\r\nSourceFile=" +
                           data +
                           "\r\nDataItem=[]\r\n"
                           "TestDestFile=" +
                           temp_.File("out.csv") + "\r\nTestWriterKind=marked\r\n" + extra);
  }
  bool Run(const std::string& sessionFile) {
    auto session = factory_.LoadSession(sessionFile);
    auto outputer = factory_.NewOutputer(sessionFile, temp_.File("run.log"));
    auto executor = factory_.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    return executor->Execute();
  }
};

TEST_F(JsonFileConversionTest, EveryRowArrivesAndFailingRowsGoToTheBadFile) {
  std::string text;
  std::vector<std::string> expected{"\"id\",\"name\""};
  for (int i = 1; i <= 60; ++i) {
    if (i == 55) {
      text += "{\"id\": 55, \"name\": \n";  // a record that does not parse
      continue;
    }
    std::string name = i == 7 ? "!set" : "n\\\"" + std::to_string(i);
    text += "{\"id\": " + std::to_string(i) + ", \"name\": \"" + name + "\"}\n";
    if (i != 7)
      expected.push_back("\"" + std::to_string(i) + "\",\"n\"\"" + std::to_string(i) + "\"");
  }
  std::string data = temp_.Write("orders.json", text);
  EXPECT_FALSE(Run(Session(data, "ErrorsToAllow=10\r\n")));

  EXPECT_EQ(TextLines(temp_.File("out.csv")), expected);
  std::string bad = temp_.File("orders_bad.txt");
  EXPECT_EQ(ReadWholeFile(bad), "\xEF\xBB\xBF\"id\",\"name\"\r\n\"7\",\"!set\"\r\n");
  std::vector<std::string> lines = LogLines(temp_.File("run.log"));
  ASSERT_EQ(lines.size(), 12u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Start Convert");
  EXPECT_EQ(lines[1], "Set Value Error, at  Row 7, Col: 1 [name], Value: !set");
  EXPECT_EQ(lines[2], "Cannot set value !set");
  EXPECT_EQ(lines[3], "Read Data Error, at:  Row 55");
  // The reader stands past the last of its 60 rows when the run ends.
  EXPECT_EQ(lines[6], "On record index 61, Please see the Bad File: " + bad + ".");
  EXPECT_EQ(lines[7], "From File: " + data);
  EXPECT_EQ(lines[8], "To File: " + temp_.File("out.csv"));
  EXPECT_EQ(lines[9].substr(0, 25), "58 records    Elapsed: 00");
  EXPECT_EQ(lines[9].substr(lines[9].size() - 26), ".  2 rows can not convert.");
  EXPECT_EQ(lines[10], "Total Convert Records: 58");
  EXPECT_EQ(lines[11], "End Convert");
}

// The reader samples the first records to find the columns and their types:
// a broken one among them is one bad row, and blank lines are no rows at all.
TEST_F(JsonFileConversionTest, ABrokenSecondLineFailsOnlyItsRowAndBlankLinesAreNoRows) {
  std::string data = temp_.Write("lines.json",
                                 "{\"id\": 1, \"name\": \"a\"}\n"
                                 "{\"id\": 2, \"name\": \n"
                                 "{\"id\": 3, \"name\": \"c\"}\r\n"
                                 "\n   \n\t\r\n"
                                 "{\"id\": 4, \"name\": \"d\"}\n\n\n");
  EXPECT_FALSE(Run(Session(data, "ErrorsToAllow=10\r\n")));
  EXPECT_EQ(
      TextLines(temp_.File("out.csv")),
      (std::vector<std::string>{"\"id\",\"name\"", "\"1\",\"a\"", "\"3\",\"c\"", "\"4\",\"d\""}));
  std::vector<std::string> lines = LogLines(temp_.File("run.log"));
  ASSERT_GE(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "Read Data Error, at:  Row 2");
  EXPECT_EQ(lines[2], "Missing element value, at line 1, col 17");
  EXPECT_EQ(lines[3], "Can not parse JSON on line 2");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total Convert Records: 3"), lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(JsonFileConversionTest, TheErrorLimitStopsTheItemWithItsMessage) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "{\"v\": \"" + std::string(i % 2 ? "!set" : "ok") + "\"}\n";
  std::string data = temp_.Write("v.json", text);
  EXPECT_FALSE(Run(Session(data, "ErrorsToAllow=3\r\n")));
  std::vector<std::string> lines = LogLines(temp_.File("run.log"));
  auto at = std::find(lines.begin(), lines.end(), "Maxinum error count (3) exceeded. ");
  ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
  // Four failing rows (1, 3, 5, 7) and the three good rows between them.
  EXPECT_EQ(TextLines(temp_.File("out.csv")).size(), 1u + 3u);
  EXPECT_EQ(TextLines(temp_.File("v_bad.txt")).size(), 1u + 4u);
}

TEST_F(JsonFileConversionTest, AMissingFileStopsTheSessionFromLoading) {
  try {
    factory_.LoadSession(Session(temp_.File("missing.json"), ""));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not find file: " + temp_.File("missing.json"));
  }
}

}  // namespace
}  // namespace tabulith
