/*
 * Checks TJsonReader, which turns a JSON file into rows and columns. Configure sets the file name
 * and the dataItem, sublevel, recordOn and arrayDataMode fields. Open samples records to fix the
 * columns and count the rows. GotoIndex(1), Value, HasNext and Next then walk the rows as the
 * conversion engine does, and Close ends the read. Files are either one record per line,
 * pretty-printed records, or one document whose data item selects the rows. The cases cover column
 * paths, array modes, RecordOn repetition, per-row parse errors, blank lines, reading ahead on a
 * second thread, several readers of one file and the shared TJsonNodeCache.
 */
#include "UJsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "TestSupport.h"
#include "UDataReader.h"
#include "UException.h"
#include "UJsonNodeCache.h"
#include "UJsonValue.h"
#include "ULogger.h"

namespace tabulith {
namespace {

using test::TTempFolder;

struct TSettings {
  // Defaults are the whole record, sublevel 1, no RecordOn and first-item array mode, so {} gives
  // plain settings.
  TSettings(std::string item = "", int level = 1, std::string on = "",
            std::string mode = kArrayDataModeUseFirstItem)
      : dataItem(std::move(item)),
        sublevel(level),
        recordOn(std::move(on)),
        arrayDataMode(std::move(mode)) {}
  std::string dataItem;
  int sublevel;
  std::string recordOn;
  std::string arrayDataMode;
};

struct TTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // What RowCount reported after Open, kept apart from the rows actually walked.
  std::int64_t rowCount = 0;
};

void Configure(TJsonReader& reader, const std::string& file, const TSettings& s) {
  // SetFileName comes first because it checks the file and can throw; the public fields are then
  // set before Open reads them.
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
  // Rows are numbered from 1, and an empty result is not moved into.
  if (reader.RowCount() > 0) reader.GotoIndex(1);
  // HasNext stays true while the reader stands on a row, and Next after the last row leaves it
  // past the end.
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
  // The node cache is shared across readers, so it is cleared to keep scans of earlier tests from
  // being reused.
  void SetUp() override { TJsonNodeCache::Clear(); }
  std::string Write(const std::string& name, const std::string& text) {
    return temp_.Write(name, text);
  }
  TTempFolder temp_;
};

TEST_F(JsonReaderTest, DataItemAndSublevel) {
  std::string file = Write("d.json", R"({"data":[{"a":1,"b":{"c":2}},{"a":3}]})");
  // "{}|data" selects the data array of the root object. Sublevel 1 keeps the nested object b as
  // JSON text, and a member a record lacks reads as "".
  TTable one = ReadAll(file, {"{}|data", 1});
  EXPECT_EQ(one.columns, (TNames{"a", "b"}));
  EXPECT_EQ(one.rows, (TRows{{"1", "{\"c\":2}"}, {"3", ""}}));
  EXPECT_EQ(one.rowCount, 2);
  // Sublevel 2 flattens one more level, naming the column by path: b/c.
  TTable two = ReadAll(file, {"{}|data", 2});
  TJsonReader reader;
  Configure(reader, file, {"{}|data", 1});
  reader.Open();
  reader.GotoIndex(1);
  reader.Next();
  reader.Next();
  EXPECT_FALSE(reader.HasNext());
  // Two rows and two Next calls leave the index one past the last row.
  EXPECT_EQ(reader.RowIndex(), 3);  // moved past the last row
  EXPECT_EQ(two.columns, (TNames{"a", "b/c"}));
  EXPECT_EQ(two.rows, (TRows{{"1", "2"}, {"3", ""}}));
}

TEST_F(JsonReaderTest, ArrayDataModes) {
  std::string file =
      Write("t.json", "{\"id\":1,\"tags\":[\"x\",\"y\"]}\n{\"id\":2,\"tags\":[\"z\"]}\n");
  // First-item mode puts only the first array element into the tags column. Flat mode gives one
  // column per index, and "" where a record's array is shorter.
  TTable first = ReadAll(file, {"", 2, "", kArrayDataModeUseFirstItem});
  EXPECT_EQ(first.columns, (TNames{"id", "tags"}));
  EXPECT_EQ(first.rows, (TRows{{"1", "x"}, {"2", "z"}}));
  TTable flat = ReadAll(file, {"", 2, "", kArrayDataModeFlatArrayItems});
  EXPECT_EQ(flat.columns, (TNames{"id", "tags/0", "tags/1"}));
  EXPECT_EQ(flat.rows, (TRows{{"1", "x", "y"}, {"2", "z", ""}}));
}

// 25 elements give columns only for indices 0..19; with id that makes 21 columns, and element 19's
// value is "19".
TEST_F(JsonReaderTest, FlatArraysStopAtTwentyElements) {
  std::string items;
  for (int i = 0; i < 25; ++i)
    items += (i ? "," : "") + std::string("{\"v\":") + std::to_string(i) + "}";
  std::string file =
      Write("f.json", "{\"id\":1,\"list\":[" + items + "]}\n{\"id\":2,\"list\":[]}\n");
  TTable flat = ReadAll(file, {"", 3, "", kArrayDataModeFlatArrayItems});
  ASSERT_EQ(flat.columns.size(), 21u);
  EXPECT_EQ(flat.columns[1], "list/0/v");
  EXPECT_EQ(flat.columns[20], "list/19/v");
  EXPECT_EQ(flat.rows[0][20], "19");
}

TEST_F(JsonReaderTest, RecordOnRepeatsTheItemForEachElement) {
  std::string file =
      Write("r.json",
            "{\"order\":7,\"items\":[{\"sku\":\"A\"},{\"sku\":\"B\"}]}\n"
            "{\"order\":8,\"items\":[{\"sku\":\"C\"},{\"sku\":\"D\"},{\"sku\":\"E\"}]}\n"
            "{\"order\":9,\"items\":[{\"sku\":\"F\"}]}\n");
  // Each element of items becomes a row that repeats the record's other members: 2 + 3 + 1
  // elements give 6 rows.
  TTable table = ReadAll(file, {"", 2, "items"});
  EXPECT_EQ(table.columns, (TNames{"order", "items/sku"}));
  EXPECT_EQ(table.rows,
            (TRows{{"7", "A"}, {"7", "B"}, {"8", "C"}, {"8", "D"}, {"8", "E"}, {"9", "F"}}));
  TJsonReader reader;
  Configure(reader, file, {"", 2, "items"});
  reader.Open();
  EXPECT_TRUE(reader.IsRowCountUnknown());  // later records' arrays differ in length
  // The choices are "" for no repetition, then each array member that sampling found.
  EXPECT_EQ(reader.RecordOnChoices(), (TNames{"", "items"}));
}

// Inside one document every items array is counted, so RowCount is known: 2 + 3 = 5.
TEST_F(JsonReaderTest, RecordOnInADocumentCountsEveryItemsArray) {
  std::string file =
      Write("r.json", R"({"orders":[{"order":7,"items":[{"sku":"A"},{"sku":"B"}]},)"
                      R"({"order":8,"items":[{"sku":"C"},{"sku":"D"},{"sku":"E"}]}]})");
  TTable table = ReadAll(file, {"{}|orders", 2, "items"});
  EXPECT_EQ(table.rowCount, 5);
  EXPECT_EQ(table.rows.size(), 5u);
  EXPECT_EQ(table.rows[4], (TNames{"8", "E"}));
}

TEST_F(JsonReaderTest, NullMissingAndCaseVariants) {
  std::string file = Write("n.json", "{\"a\":null,\"Name\":\"x\",\"name\":\"y\"}\n{\"b\":true}\n");
  // null reads as the text "null", and an absent member as "". Names differing only in case share
  // one column, spelled as first seen, and it shows "y" from the later member.
  TTable table = ReadAll(file, {});
  EXPECT_EQ(table.columns, (TNames{"a", "Name", "b"}));
  EXPECT_EQ(table.rows, (TRows{{"null", "y", ""}, {"", "", "true"}}));
}

// Only the first 50 records choose columns. b from record 4 is kept, late from record 51 is
// dropped, and record 51 is still read as a row.
TEST_F(JsonReaderTest, ColumnsComeFromTheFirstFiftyRecords) {
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += "{\"a\":" + std::to_string(i) + (i == 3 ? ",\"b\":1" : "") + "}\n";
  text += "{\"a\":50,\"late\":1}\n";
  TTable table = ReadAll(Write("s.json", text), {});
  EXPECT_EQ(table.columns, (TNames{"a", "b"}));
  EXPECT_EQ(table.rows.size(), 51u);
  EXPECT_EQ(table.rows[50], (TNames{"50", ""}));
}

TEST_F(JsonReaderTest, ItemsOfADocumentArrayAreSampledLikeRecords) {
  // Items of a top-level array are sampled like records, so b from the second item becomes a
  // column.
  TTable table = ReadAll(Write("a.json", R"([{"a":1},{"a":2,"b":"x"}])"), {});
  EXPECT_EQ(table.columns, (TNames{"a", "b"}));
  EXPECT_EQ(table.rows, (TRows{{"1", ""}, {"2", "x"}}));
}

TEST_F(JsonReaderTest, BadRecordInTheMiddleFailsOnlyItsRow) {
  std::string text;
  for (int i = 1; i <= 52; ++i) text += "{\"a\":" + std::to_string(i) + "}\n";
  // Records 1..52 are valid, the 53rd does not parse and the 54th is valid again.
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
      // Next throws when it moves onto the broken record. RowIndex already shows 53 by then, so
      // the second Next moves on to 54.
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
  // The parser's message is followed by the file line of the record; its column is counted within
  // that record's own line. The record text goes to the debug log.
  EXPECT_EQ(
      errors[0],
      "Invalid value start character \"o\", at line 1, col 6\r\nCan not parse JSON on line 53");
  EXPECT_NE(TDebugHelper::GetDebugLog().find("Text: {\"a\":oops}"), std::string::npos);
}

// What a reader gives for its current row: the values, or the error text.
std::string RowOrError(TJsonReader& reader) {
  try {
    // Value itself throws while the reader stands on a broken row.
    std::string row;
    for (int i = 0; i < reader.ColumnCount(); ++i) row += (i ? "|" : "") + reader.Value(i);
    return row;
  } catch (const Exception& e) {
    return "error: " + e.Message();
  }
}

// Every row the way the conversion engine reads it: a row whose Next fails is
// the error text.
std::vector<std::string> RowsOrErrors(TJsonReader& reader) {
  std::vector<std::string> rows;
  // The first row is read right after GotoIndex(1). After each Next a row is recorded only if one
  // remains. When Next throws, its message stands for that row and the loop goes on.
  reader.GotoIndex(1);
  rows.push_back(RowOrError(reader));
  while (reader.HasNext()) {
    try {
      reader.Next();
      if (reader.HasNext()) rows.push_back(RowOrError(reader));
    } catch (const Exception& e) {
      rows.push_back("error: " + e.Message());
    }
  }
  return rows;
}

TEST_F(JsonReaderTest, BadRecordsAmongTheSampledOnesFailOnlyTheirRows) {
  // Blank lines count in the line numbers the messages give, not as rows.
  std::string file = Write(
      "early.json", "{\"a\":oops}\n{\"a\":2,\"b\":\"x\"}\n\n{\"a\":3}\n{\"a\":[1,}\n{\"a\":5}\n");
  TJsonReader reader;
  Configure(reader, file, {});
  reader.Open();
  EXPECT_EQ(reader.ColumnNames(), (TNames{"a", "b"}));
  // Five rows, because the blank line is not one.
  EXPECT_EQ(reader.RowCount(), 5);
  const std::string first =
      "error: Invalid value start character \"o\", at line 1, col 6\r\nCan not parse JSON on line "
      "1";
  EXPECT_EQ(RowOrError(reader), first);  // Open stands on the broken first row
  EXPECT_EQ(RowsOrErrors(reader),
            (TNames{first, "2|x", "3|",
                    "error: Invalid array termination character \"}\", at line 1, col 9\r\n"
                    "Can not parse JSON on line 5",
                    "5|"}));
  // Going to a row passes the broken ones before it.
  reader.GotoIndex(3);
  EXPECT_EQ(RowOrError(reader), "3|");
  reader.GotoIndex(4);
  // Row 4 is the broken record, so reaching it yields an error instead of values.
  EXPECT_EQ(RowOrError(reader).substr(0, 6), "error:");
  EXPECT_NE(TDebugHelper::GetDebugLog().find("Text: {\"a\":[1,}"), std::string::npos);
}

TEST_F(JsonReaderTest, SamplingPassesOverRecordsThatDoNotParse) {
  TJsonReader reader;
  Configure(reader,
            Write("s.json", "{\"a\":oops}\n{\"a\":2}\n{\"a\":oops}\n{\"a\":4}\n{\"a\":!}\n"), {});
  // OpenFirst samples up to 10 rows and silently passes over records that do not parse. Here that
  // leaves 2 and 4, then the end, since the last record is also broken.
  reader.OpenFirst(10);
  std::vector<std::string> values{reader.Value(0)};
  for (int i = 0; i < 3; ++i) {
    reader.Next();  // never throws while sampling
    values.push_back(reader.HasNext() ? reader.Value(0) : "<end>");
  }
  EXPECT_EQ(values, (TNames{"2", "4", "<end>", "<end>"}));
  // A plain Open reads every row again, reporting the broken ones.
  reader.Open();
  // The first record is broken, so the row Open stands on reports it.
  EXPECT_EQ(RowOrError(reader).substr(0, 6), "error:");
}

TEST_F(JsonReaderTest, BlankLinesAreNoRows) {
  // Lines holding only spaces, tabs or carriage returns are skipped. A lone \r also ends a record,
  // so {"a":3}\r{"a":4} gives two rows.
  std::string file =
      Write("blank.json", "\n{\"a\":1}\n  \n\t\r\n{\"a\":2}\r\n\r\r\n{\"a\":3}\r{\"a\":4}\n\n \n");
  TTable table = ReadAll(file, {});
  EXPECT_EQ(table.rowCount, 4);
  EXPECT_EQ(table.rows, (TRows{{"1"}, {"2"}, {"3"}, {"4"}}));
}

// n records {"n":1} ... one per line, or pretty-printed.
std::string NumberedRecords(int n, bool pretty) {
  // Pretty records span three lines each, so their file lines differ from their row numbers.
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += pretty ? "{\n  \"n\": " + std::to_string(i) + "\n}\n"
                   : "{\"n\":" + std::to_string(i) + "}\n";
  return text;
}

TNames Numbers(int from, int to) {
  // Inclusive range as decimal strings, for comparison with first-column values.
  TNames numbers;
  for (int i = from; i <= to; ++i) numbers.push_back(std::to_string(i));
  return numbers;
}

// Reads up to `count` rows' first value, the way the engine moves.
TNames Take(TJsonReader& reader, int count) {
  TNames values;
  // Stops early once the reader is past the last row; each value is read before Next moves on.
  for (int i = 0; i < count && reader.HasNext(); ++i) {
    values.push_back(reader.Value(0));
    reader.Next();
  }
  return values;
}

// Records read ahead on a second thread give exactly the rows, errors and
// positions that reading them one by one gives: broken records (the first,
// ones in the middle, the last), blank lines, records whose arrays repeat the
// row (RecordOn), both layouts, and jumps back and forth with GotoIndex.
TEST_F(JsonReaderTest, ReadingAheadGivesTheRowsReadingOneByOneGives) {
  // Records 2..1500. Every 97th is broken by an unclosed array, and every 3rd has an empty l
  // array, which changes the RecordOn rows. A blank line follows every 50th record, and the text
  // ends in an unfinished record.
  auto records = [](bool pretty) {
    // A broken first record is one the line layout takes; the pretty-printed
    // layout is only recognised from a first record that parses.
    std::string text = pretty ? "{\n  \"id\": 1\n}\n" : "{\"id\":oops}\n";
    for (int i = 2; i <= 1500; ++i) {
      std::string id = std::to_string(i);
      std::string record =
          i % 97 == 0 ? "{\"id\":" + id + ",\"l\":[1,}"
                      : "{\"id\":" + id + ",\"o\":{\"x\":\"v" + id + "\"},\"l\":[" +
                            (i % 3 == 0 ? std::string() : "{\"y\":1},{\"y\":" + id + "}") + "]}";
      if (pretty && i % 97 != 0) {
        record = "{\n  \"id\": " + id + ",\n  \"o\": {\"x\": \"v" + id + "\"},\n  \"l\": [" +
                 (i % 3 == 0 ? std::string() : "{\"y\":1},{\"y\":" + id + "}") + "]\n}";
      }
      text += record + "\n";
      if (i % 50 == 0) text += "\n";
    }
    return text + "{\"id\":\n";
  };
  // Collects every row or error and the row count. It then jumps to rows 3, 1200 and 40, recording
  // the position and row before and after up to 700 Next calls. Errors thrown by those calls are
  // dropped.
  auto read = [](const std::string& file, const TSettings& settings, bool readAhead) {
    TJsonReader reader;
    Configure(reader, file, settings);
    reader.readAhead = readAhead;
    reader.Open();
    TNames rows = RowsOrErrors(reader);
    rows.push_back("count " + std::to_string(reader.RowCount()));
    // Back to an early row, then on past the read-ahead's reach, then a
    // later row read from there.
    for (std::int64_t row : {3, 1200, 40}) {
      reader.GotoIndex(row);
      rows.push_back(std::to_string(reader.RowIndex()) + ": " + RowOrError(reader));
      for (int n = 0; n < 700 && reader.HasNext(); ++n) {
        try {
          reader.Next();
        } catch (const Exception&) {
        }
      }
      rows.push_back(std::to_string(reader.RowIndex()) + ": " + RowOrError(reader));
    }
    reader.Close();
    return rows;
  };
  for (bool pretty : {false, true}) {
    std::string file = Write(pretty ? "pretty.json" : "lines.json", records(pretty));
    // Plain records, then every element of l repeated as a row.
    for (const TSettings& settings : {TSettings{"", 2}, TSettings{"", 2, "l"}}) {
      TNames oneByOne = read(file, settings, false);
      TNames ahead = read(file, settings, true);
      EXPECT_GT(oneByOne.size(), 1400u);
      EXPECT_EQ(ahead, oneByOne) << (pretty ? "pretty" : "lines") << " " << settings.recordOn;
      // In the pretty-printed layout a broken one-line record joins the next.
      if (!pretty) {
        // The multiples of 97 up to 1500 run from 97 to 1455, which is 15 broken records, each an
        // error row.
        EXPECT_GE(std::count_if(oneByOne.begin(), oneByOne.end(),
                                [](const std::string& r) { return r.rfind("error:", 0) == 0; }),
                  15);
      }
    }
  }
}

// In both layouts, two readers of one file must each see 1..30 in order. They interleave 10 then 5
// rows, then alternate 1 and 3 rows at a time.
TEST_F(JsonReaderTest, ReadersOfOneFileKeepTheirOwnPlace) {
  for (bool pretty : {false, true}) {
    std::string file = Write(pretty ? "p.json" : "l.json", NumberedRecords(30, pretty));
    TJsonReader first, second;
    Configure(first, file, {});
    Configure(second, file, {});
    first.Open();
    first.GotoIndex(1);
    TNames firstRows = Take(first, 10);
    // A second reader of the same file opens and reads while the first is
    // halfway, then they take turns at different paces.
    second.Open();
    second.GotoIndex(1);
    TNames secondRows = Take(second, 5);
    while (first.HasNext() || second.HasNext()) {
      for (const std::string& v : Take(first, 1)) firstRows.push_back(v);
      for (const std::string& v : Take(second, 3)) secondRows.push_back(v);
    }
    EXPECT_EQ(firstRows, Numbers(1, 30)) << pretty;
    EXPECT_EQ(secondRows, Numbers(1, 30)) << pretty;
  }
}

TEST_F(JsonReaderTest, ReadersInSeveralThreadsEachGetEveryRow) {
  const std::string files[] = {Write("l.json", NumberedRecords(300, false)),
                               Write("p.json", NumberedRecords(300, true))};
  TRows expected;
  for (const std::string& n : Numbers(1, 300)) expected.push_back({n});
  // Each thread writes only its own failures slot, and the slots are checked after the join.
  constexpr int kThreads = 6;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < 4; ++round) {
          // Scans are dropped and made again while the others read.
          if (t == 0) TJsonNodeCache::Clear();
          const std::string& file = files[(t + round) % 2];
          if (ReadAll(file, {}).rows != expected) failures[t] += file + " ";
        }
      } catch (const std::exception& e) {
        failures[t] += e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << t;
}

TEST_F(JsonReaderTest, GotoIndexGivesTheSameValuesAsNext) {
  std::string file =
      Write("g.json", "{\"a\":1,\"l\":[{\"x\":1},{\"x\":2}]}\n{\"a\":2,\"l\":[{\"x\":3}]}\n");
  // With RecordOn l the rows are (1,1), (1,2) and (2,3). Jumping straight to each must match
  // walking there with Next.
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
  // "[]" selects the top-level array, and its first row is the first item.
  Configure(reader, file, {"[]"});
  reader.Open();
  reader.GotoIndex(1);
  EXPECT_EQ(reader.Value(0), "first");
  // "[]^1" picks the element at index 1 (from 0), the second item. In a line file "[]^1|k" picks
  // record index 1, then its k member.
  EXPECT_EQ(ReadAll(file, {"[]^1"}).rows, (TRows{{"second"}}));
  std::string lines = Write("l.json", "{\"k\":{\"v\":1}}\n{\"k\":{\"v\":2}}\n");
  EXPECT_EQ(ReadAll(lines, {"[]^1|k"}).rows, (TRows{{"2"}}));
}

TEST_F(JsonReaderTest, ScalarsAndTreeLists) {
  std::string file = Write("s.json", R"({"total":42,"data":[1,2],"meta":{"x":1}})");
  // A data item naming a scalar gives one column, named after the member, and one row.
  TTable total = ReadAll(file, {"{}|total"});
  EXPECT_EQ(total.columns, (TNames{"total"}));
  EXPECT_EQ(total.rows, (TRows{{"42"}}));
  TJsonReader reader;
  Configure(reader, file, {"{}"});
  reader.Open();
  // ChildNodeNames lists the selected node's members in file order; the two calls after Close
  // still answer.
  EXPECT_EQ(reader.ChildNodeNames(), (TNames{"total", "data", "meta"}));
  reader.Close();
  EXPECT_EQ(reader.GetFirstNodeName(), "total");
  EXPECT_TRUE(reader.TestDataItem("{}|meta"));
  EXPECT_FALSE(reader.TestDataItem("{}|missing"));
}

TEST_F(JsonReaderTest, FileChecksAndFileNameColumn) {
  TJsonReader reader;
  try {
    // A missing file is refused by SetFileName itself, with this message; an empty file also
    // throws.
    reader.SetFileName(temp_.File("none.json"));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not find file: " + temp_.File("none.json"));
  }
  std::string empty = Write("empty.json", "");
  EXPECT_THROW(reader.SetFileName(empty), Exception);
  std::string file = Write("orders.json", "{\"a\":1,\"b\":2,\"c\":3}\n{\"a\":4,\"b\":5,\"c\":6}\n");
  reader.SetFileName(file);
  // The file-name column comes after the three data columns. Without its extension it reads
  // "orders". The bad-row file sits beside the input as the base name plus "_bad.txt".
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

// The engine takes each value as the reader's own text or through one buffer
// it keeps: every column, the file's name, a member a record lacks and a
// column the selection leaves empty must come out as FilteredValue gives
// them, whatever the buffer held.
TEST_F(JsonReaderTest, ValuesTakenWithoutACopyAreThoseOfFilteredValue) {
  // The long first value fills the buffer, so a shorter later value would show leftover text if
  // the buffer were not fully replaced.
  std::string file = Write("orders.json",
                           "{\"a\":\"a long first text that fills the buffer\",\"b\":2}\n"
                           "{\"a\":\"x\"}\n{\"b\":5}\n");
  TJsonReader reader;
  reader.SetFileName(file);
  reader.SetAddFileNameColumn(true);
  reader.Open();
  reader.GotoIndex(1);
  // The selection lists columns 2, -1, 1 and 0. Column 2 is the file name here with its extension,
  // and -1 is a column left empty.
  TPartColumnDataReader selected(reader, {"2", "-1", "1", "0"});
  std::string buffer(300, '#');
  std::vector<std::vector<std::string>> seen;
  while (reader.HasNext() && seen.size() < 3) {
    std::vector<std::string> row;
    for (TDataReader* r : std::initializer_list<TDataReader*>{&reader, &selected}) {
      for (int i = 0; i < r->ColumnCount(); ++i) {
        // The reference returned may be the reader's own text or the buffer; either way it must
        // equal FilteredValue.
        const std::string& text = r->FilteredValueText(i, buffer);
        EXPECT_EQ(text, r->FilteredValue(i)) << "row " << seen.size() << " column " << i;
        row.push_back(text);
      }
    }
    seen.push_back(row);
    reader.Next();
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1],
            (std::vector<std::string>{"x", "", "orders.json", "orders.json", "", "", "x"}));
  EXPECT_EQ(seen[2],
            (std::vector<std::string>{"", "5", "orders.json", "orders.json", "", "5", ""}));
}

}  // namespace
}  // namespace tabulith
