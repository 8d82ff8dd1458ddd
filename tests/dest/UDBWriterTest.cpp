#include "UDBWriter.h"

#include "DestTestSupport.h"
#include "UDBDictionary.h"
#include "UDBHelper.h"
#include "UDBWriteExecutor.h"
#include "UException.h"

namespace tabulith {
namespace {

using TRows = std::vector<std::vector<std::string>>;

class DBWriterTest : public test::TDestTest {
 protected:
  DBWriterTest() {
    Logon("dfdBaseIV");
    CreateTable("t");
  }
  void CreateTable(const std::string& name) {
    Execute("create table [" + name +
            "] ([id] numeric(8,0), [name] char(20), [amount] numeric(10,2), [born] date, "
            "[ok] logical)");
  }
  // A writer of the load type into `table`, opened.
  std::unique_ptr<TConnectionDBWriter> Open(const std::string& loadType,
                                            const std::string& table = "t",
                                            const std::string& key = "") {
    structs_.push_back(std::make_unique<TDBTableStruct>());
    TDBTableStruct& s = *structs_.back();
    s.SetFactory(&Factory());
    s.TableName = table;
    s.FillStruct();
    s.LoadType = loadType;
    s.UpdateKey = key;
    std::unique_ptr<TConnectionDBWriter> writer = convert_->CreateWriter();
    writer->SetTableStruct(&s);
    writer->BeforeWork();
    return writer;
  }
  // Hands one row to the writer; false when SetValue or Write failed.
  static bool Put(TConnectionDBWriter& writer, const std::vector<std::string>& values) {
    try {
      writer.NewRecord();
      for (std::size_t i = 0; i < values.size(); ++i)
        writer.SetValue(static_cast<int>(i), values[i]);
      writer.Write();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  static std::vector<std::string> Row(int i) {
    return {std::to_string(i), "n" + std::to_string(i), std::to_string(i) + ".25", "2024-01-02",
            i % 2 ? "true" : "false"};
  }
  TRows Table(const std::string& table = "t") { return Rows("select * from [" + table + "]"); }

  std::vector<std::unique_ptr<TDBTableStruct>> structs_;
};

TEST_F(DBWriterTest, AppendWritesArraysOfAThousandRows) {
  auto writer = Open("Append");
  EXPECT_EQ(writer->Strategy(), "batch_operate");
  EXPECT_TRUE(writer->IsBatchMode());
  EXPECT_EQ(writer->Executor()->BatchSize(), 1000);
  EXPECT_EQ(writer->Description(), "To Table: [t]");
  for (int i = 0; i < 2500; ++i) {
    ASSERT_TRUE(Put(*writer, Row(i)));
    if (i == 998) {
      EXPECT_EQ(Rows("select count(*) from [t]")[0][0], "0");
    } else if (i == 999) {
      EXPECT_EQ(Rows("select count(*) from [t]")[0][0], "1000");
    }
  }
  EXPECT_EQ(Rows("select count(*) from [t]")[0][0], "2000");
  writer->FlushBatch();
  writer->AfterWork();
  EXPECT_EQ(Rows("select count(*) from [t]")[0][0], "2500");
  EXPECT_EQ(Table()[7], (std::vector<std::string>{"7", "n7", "7.25", "2024-01-02", "1"}));
}

// The items of an N-to-1 run share one writer: each item's end flushes a
// part-full array, and the next item's rows must not land beyond the rows
// the next flush executes.
TEST_F(DBWriterTest, RowsAfterAPartFullFlushAreTheirOwn) {
  auto writer = Open("Append");
  ASSERT_TRUE(Put(*writer, Row(1)));
  ASSERT_TRUE(Put(*writer, Row(2)));
  writer->FlushBatch();
  ASSERT_TRUE(Put(*writer, Row(3)));
  writer->FlushBatch();
  writer->AfterWork();
  TRows rows = Rows("select id, name from [t] order by id");
  EXPECT_EQ(rows, (TRows{{"1", "n1"}, {"2", "n2"}, {"3", "n3"}}));
}

// Fields a record leaves unset are null, in arrays whose slots held other
// records' values before, and a record that failed part way leaves none of
// its values to the next one in its slot.
TEST_F(DBWriterTest, FieldsARecordLeavesUnsetAreNull) {
  auto writer = Open("Append");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(Put(*writer, Row(1)));
    ASSERT_TRUE(Put(*writer, {"2", "n2"}));
    ASSERT_FALSE(Put(*writer, {"3", "n3", "not a number", "2024-01-02"}));
    ASSERT_TRUE(Put(*writer, {"4"}));
    ASSERT_TRUE(Put(*writer, {"5", "n5", "5.5"}));
    writer->FlushBatch();
  }
  writer->AfterWork();
  TRows rows = Rows("select id, name, amount, born, ok from [t]");
  const TRows once = {{"1", "n1", "1.25", "2024-01-02", "1"},
                      {"2", "n2", "NULL", "NULL", "NULL"},
                      {"4", "NULL", "NULL", "NULL", "NULL"},
                      {"5", "n5", "5.5", "NULL", "NULL"}};
  TRows expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(rows, expected);
}

TEST_F(DBWriterTest, ArraySizeShrinksWithWideRows) {
  EXPECT_EQ(TBatchOperateExecutor::BatchSizeOfWeight(19), 1000);
  EXPECT_EQ(TBatchOperateExecutor::BatchSizeOfWeight(25), 600);
  EXPECT_EQ(TBatchOperateExecutor::BatchSizeOfWeight(50), 100);
  std::string columns;
  for (int i = 0; i < 10; ++i) columns += "[d" + std::to_string(i) + "] date, ";
  for (int i = 0; i < 5; ++i) columns += "[c" + std::to_string(i) + "] char(5), ";
  Execute("create table [wide] (" + columns.substr(0, columns.size() - 2) + ")");
  auto writer = Open("Append", "wide");
  EXPECT_EQ(writer->Executor()->BatchSize(), 600);  // 10 dates weigh 20, 5 texts 5
  writer->AfterWork();
}

TEST_F(DBWriterTest, ABadRowFailsAloneAndTheOthersStoreTheSameValues) {
  auto writer = Open("Append");
  for (int i = 1; i <= 1000; ++i) {
    std::vector<std::string> row = Row(i);
    if (i == 7) row[2] = "123456789012";  // too wide for numeric(10,2)
    bool ok = Put(*writer, row);
    EXPECT_EQ(ok, i != 1000) << i;  // the array runs, and fails, with the 1000th row
  }
  EXPECT_EQ(writer->BatchErrorCount(), 1);
  EXPECT_EQ(
      writer->BatchErrorMessage().rfind("At: 7, insert into [t] ([ID],[NAME],[AMOUNT],[BORN],[OK]) "
                                        "\r\n  values (7,'n7',123456789012,'2024-01-02',1) \r\n",
                                        0),
      0u)
      << writer->BatchErrorMessage();
  EXPECT_EQ(writer->BatchBadRowsText(), "\r\n7,'n7',123456789012,'2024-01-02',1");
  writer->AfterWork();

  CreateTable("u");
  auto clean = Open("Append", "u");
  for (int i = 1; i <= 1000; ++i) {
    if (i == 7) continue;
    ASSERT_TRUE(Put(*clean, Row(i)));
  }
  clean->FlushBatch();
  clean->AfterWork();
  EXPECT_EQ(Table("t").size(), 999u);
  EXPECT_EQ(Table("t"), Table("u"));
}

// Rows share the writer's value slots (an array's slot, the one row of an
// update-else-insert): a field a row leaves unset is null, and a row that
// fails to convert leaves nothing behind, whatever came into the slot before.
TEST_F(DBWriterTest, AFieldARowLeavesUnsetIsNullWhateverTheSlotHeldBefore) {
  // What a row that sets only its id stores, written alone.
  CreateTable("alone");
  auto alone = Open("Append", "alone");
  ASSERT_TRUE(Put(*alone, {"1"}));
  alone->FlushBatch();
  alone->AfterWork();
  std::vector<std::string> idOnly = Table("alone").at(0);
  for (const char* loadType : {"Append", "Upsert"}) {
    SCOPED_TRACE(loadType);
    const std::string table = std::string("s_") + loadType;
    CreateTable(table);
    auto writer = Open(loadType, table, "id");
    TRows expected;
    for (int i = 1; i <= 2100; ++i) {
      std::vector<std::string> row = {std::to_string(i), "Ünïcödé nämé " + std::to_string(i),
                                      std::to_string(i) + ".75", "2024-02-03", "true"};
      if (i % 3 == 0) {
        EXPECT_TRUE(Put(*writer, row)) << i;
        expected.push_back({row[0], row[1], row[2], "2024-02-03", "1"});
      } else if (i % 3 == 1) {
        EXPECT_TRUE(Put(*writer, {row[0]})) << i;
        expected.push_back(idOnly);
        expected.back()[0] = row[0];
      } else {
        row[2] = "not a number";
        EXPECT_FALSE(Put(*writer, row)) << i;
      }
    }
    writer->FlushBatch();
    writer->AfterWork();
    TRows rows = Rows("select * from [" + table + "] order by id");
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(rows[r], expected[r]) << r;
  }
}

TEST_F(DBWriterTest, ReplaceEmptiesTheTableFirst) {
  Execute("insert into [t] ([id]) values (99)");
  auto writer = Open("Replace");
  ASSERT_TRUE(Put(*writer, Row(1)));
  writer->FlushBatch();
  writer->AfterWork();
  EXPECT_EQ(Rows("select [id] from [t]"), (TRows{{"1"}}));
}

TEST_F(DBWriterTest, UpdateChangesTheRowsOfTheKeyAndReportsUnmatchedRows) {
  Execute("create index id on [t] ([id])");
  auto append = Open("Append");
  for (int i = 1; i <= 3; ++i) Put(*append, Row(i));
  append->FlushBatch();
  append->AfterWork();

  auto writer = Open("Update", "t", "ID");
  EXPECT_EQ(writer->Strategy(), "one_by_one");
  EXPECT_FALSE(writer->IsBatchMode());
  EXPECT_TRUE(Put(*writer, {"2", "two", "(1,234)", "", "no"}));
  EXPECT_TRUE(Put(*writer, {"9", "nine", "1", "", "no"}));
  EXPECT_FALSE(Put(*writer, {"3", "three", "not a number", "", "no"}));
  writer->AfterWork();
  EXPECT_EQ(writer->TakeRunNotes(),
            (std::vector<std::string>{"1 rows found no record with their update key \"ID\"."}));
  EXPECT_EQ(Table(), (TRows{{"1", "n1", "1.25", "2024-01-02", "1"},
                            {"2", "two", "1234", "NULL", "0"},
                            {"3", "n3", "3.25", "2024-01-02", "1"}}));
  // The tag still finds the changed row.
  EXPECT_EQ(Rows("select [name] from [t] where [id] = 2"), (TRows{{"two"}}));
}

TEST_F(DBWriterTest, UpdateAndUpsertWithoutAUsableKeyAreRefusedBeforeTheFirstRow) {
  Execute("insert into [t] ([id], [name]) values (1, 'keep')");
  for (const char* loadType : {"Update", "Upsert"}) {
    for (const char* key : {"", "nosuch"}) {
      try {
        Open(loadType, "t", key);
        ADD_FAILURE() << loadType << " " << key;
      } catch (const Exception& e) {
        std::string text = e.what();
        EXPECT_NE(text.find(loadType), std::string::npos) << text;
        EXPECT_NE(text.find("[t]"), std::string::npos) << text;
      }
    }
  }
  EXPECT_EQ(Rows("select [name] from [t]"), (TRows{{"keep"}}));
}

TEST_F(DBWriterTest, UpsertUpdatesOrInsertsAndAFailedRowLeavesTheNextAlone) {
  Execute("create index id on [t] ([id])");
  Execute("insert into [t] ([id], [name]) values (1, 'old')");
  auto writer = Open("Upsert", "t", "id");
  EXPECT_EQ(writer->Strategy(), "simple_upsert");
  EXPECT_TRUE(Put(*writer, {"1", "new", "", "", "T"}));
  EXPECT_FALSE(Put(*writer, {"2", "bad", "123456789012", "", ""}));
  EXPECT_TRUE(Put(*writer, {"3", "three", "", "", "N"}));
  writer->AfterWork();
  EXPECT_EQ(Rows("select [id], [name], [ok] from [t]"),
            (TRows{{"1", "new", "1"}, {"3", "three", "0"}}));
  EXPECT_EQ(Rows("select [name] from [t] where [id] = 3"), (TRows{{"three"}}));
}

TEST_F(DBWriterTest, NullIfAppliesInEveryStrategy) {
  for (const char* loadType : {"Append", "Upsert", "Update"}) {
    Execute("delete from [t]");
    Execute("insert into [t] ([id], [amount]) values (1, 5)");
    auto writer = Open(loadType, "t", "id");
    static_cast<TTableStruct*>(writer->TableStruct())->FieldNullIfs.SetValue("amount", "0");
    ASSERT_TRUE(Put(*writer, {"1", "x", "0", "", ""}));
    if (writer->IsBatchMode()) writer->FlushBatch();
    writer->AfterWork();
    EXPECT_EQ(Rows("select [amount] from [t] where [name] = 'x'"), (TRows{{"NULL"}})) << loadType;
  }
}

// Names with blanks, brackets, quotes and reserved words stay one name in
// every statement the writers send.
TEST_F(DBWriterTest, AwkwardNamesWorkInEveryStrategy) {
  Connection().Disconnect();
  Logon("dfVisualFoxPro");
  const char* tables[] = {"my table", "a]b", "say \"hi\"", "select", "Grüße"};
  const std::vector<std::string> fields = {"first name", "x]y", "order", "a\"b"};
  TDBFDBHelper quote;
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    Execute("create table " + quote.QuoteName(table) + " (" + quote.QuoteName(fields[0]) +
            " char(10), " + quote.QuoteName(fields[1]) + " numeric(5,0), " +
            quote.QuoteName(fields[2]) + " date, " + quote.QuoteName(fields[3]) + " logical)");
    auto append = Open("Append", table);
    ASSERT_TRUE(Put(*append, {"ann", "1", "2024-01-02", "true"}));
    ASSERT_TRUE(Put(*append, {"bob", "2", "", "false"}));
    append->FlushBatch();
    append->AfterWork();
    auto upsert = Open("Upsert", table, fields[0]);
    ASSERT_TRUE(Put(*upsert, {"bob", "20", "", "T"}));
    ASSERT_TRUE(Put(*upsert, {"cid", "3", "2024-01-03", "N"}));
    upsert->AfterWork();
    auto update = Open("Update", table, fields[0]);
    ASSERT_TRUE(Put(*update, {"ann", "10", "2024-01-01", "false"}));
    update->AfterWork();
    EXPECT_EQ(Rows("select * from " + quote.QuoteName(table)),
              (TRows{{"ann", "10", "2024-01-01", "0"},
                     {"bob", "20", "NULL", "1"},
                     {"cid", "3", "2024-01-03", "0"}}));
    Execute(Factory().GetDBDictionary().GetDropTableSql("", table));
  }
  EXPECT_TRUE(Factory().GetDBDictionary().GetTableNames("").size() == 1);  // only [t] is left
}

TEST_F(DBWriterTest, NoFieldsIsRefused) {
  TDBTableStruct s;
  s.SetFactory(&Factory());
  auto writer = convert_->CreateWriter();
  writer->SetTableStruct(&s);
  try {
    writer->BeforeWork();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "FieldNames is not init.");
  }
}

}  // namespace
}  // namespace tabulith
