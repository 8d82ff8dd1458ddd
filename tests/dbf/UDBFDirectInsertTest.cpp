// A plain INSERT of parameters goes straight to the table's append instead
// of through SQLite. The same rows sent through SQLite (an INSERT ... SELECT
// of the same parameters) must leave byte for byte the same table, memo and
// index files and fail with the same messages.
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDateTime.h"
#include "UStringUtil.h"

namespace tabulith::dbf {
namespace {

namespace fs = std::filesystem;
using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

using TRow = std::vector<TVariant>;

TVariant S(const std::string& text) {
  return TVariant::FromString(text);
}

// Rows for the columns NAME char(10), AMT numeric(10,2), BORN date,
// OK logical, NOTE memo: good values of every kind SQL hands over, values
// the fields must cut or round, and values they refuse.
std::vector<TRow> Rows() {
  const TVariant null;
  const TDateTime leapDay = EncodeDate(2024, 2, 29);
  return {
      {S("Zoë"), TVariant::FromFloat(12.5), TVariant::FromDate(leapDay), TVariant::FromBool(true),
       S("a memo")},
      {S("  blank-led"), S("-999999.99"), S("1900-01-02"), TVariant::FromInt(0), null},
      {null, null, null, null, null},
      {S(""), TVariant::FromInt(7), TVariant::FromDate(leapDay + 0.5), TVariant::FromBool(false),
       S(std::string(513, 'x'))},
      {S("cut to the width"), TVariant::FromCurrencyScaled(1234567), S("2024-03-01"), null,
       TVariant::FromBytes(std::string("b\0y", 3))},
      {TVariant::FromInt(42), TVariant::FromFloat(std::numeric_limits<double>::quiet_NaN()),
       TVariant::Empty(), TVariant::FromInt(1), S("Müller")},
      {S("too wide"), S("10000000.00"), null, null, null},  // refused
      {S("bad date"), null, S("2023-02-29"), null, null},   // refused
      {S("last"), S("0.125"), S("9999-12-31"), TVariant::FromBool(true), S("one\r\ntwo")},
  };
}

struct TFormatCase {
  const char* name;
  TDBFFormat format;
};

class DirectInsertTest : public ::testing::TestWithParam<TFormatCase> {
 protected:
  // A connection to `folder` holding table T with two tags.
  void Open(TDBFConnection& connection, const std::string& folder) {
    fs::create_directories(folder);
    connection.SetDatabase(folder);
    connection.SetDirect(true);
    connection.SetDBFFormat(GetParam().format);
    connection.Connect();
    Run(connection,
        "create table T (NAME char(10), AMT numeric(10,2), BORN date, OK logical, "
        "NOTE memo)");
    if (GetParam().format != dfdBaseIII) {
      Run(connection, "create index T_NAME on T (NAME)");
      Run(connection, "create index T_AMT on T (AMT)");
    }
  }
  static void Run(TDBFConnection& connection, const std::string& sql) {
    TDBFDirectCommand command(connection);
    command.SetSQL(sql);
    command.Execute();
  }
  // Executes the prepared `command` once per row; the message of each
  // failing row (its folder written <folder>), "ok 1" for the others.
  static std::vector<std::string> InsertRows(TDBFDirectCommand& command,
                                             const std::vector<TRow>& rows,
                                             const std::string& folder) {
    std::vector<std::string> results;
    for (const TRow& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) command.BindParam(static_cast<int>(i), row[i]);
      try {
        command.Execute();
        results.push_back("ok " + std::to_string(command.RowsAffected()));
      } catch (const std::exception& e) {
        results.push_back(ReplaceAll(e.what(), folder, "<folder>"));
      }
    }
    return results;
  }
  // Every file of a folder, by name, with its bytes.
  static std::vector<std::pair<std::string, std::string>> Files(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      files.emplace_back(entry.path().filename().string(), ReadWholeFile(entry.path().string()));
    std::sort(files.begin(), files.end());
    return files;
  }

  // Runs the rows through `sql` into a new table in `tableFolder`: once on
  // their own, once as a batch in a transaction (as array inserts run them)
  // and once in a transaction rolled back. The results of the first two.
  std::vector<std::string> InsertEveryWay(const std::string& tableFolder, const std::string& sql,
                                          bool direct) {
    const std::vector<TRow> rows = Rows();
    TDBFConnection connection;
    Open(connection, tableFolder);
    TDBFDirectCommand command(connection);
    command.SetSQL(sql);
    command.Prepare();
    EXPECT_EQ(command.InsertsDirectly(), direct) << sql;
    std::vector<std::string> results = InsertRows(command, rows, tableFolder);
    connection.StartTransaction();
    connection.BeginBatch();
    std::vector<std::string> batch = InsertRows(command, rows, tableFolder);
    connection.EndBatch();
    connection.Commit();
    results.insert(results.end(), batch.begin(), batch.end());
    connection.StartTransaction();
    InsertRows(command, rows, tableFolder);
    connection.Rollback();
    return results;
  }

  TTempFolder folder;
};

TEST_P(DirectInsertTest, WritesWhatTheSqlitePathWrites) {
  const std::string direct = folder.File("direct"), general = folder.File("general");
  std::vector<std::string> directResults = InsertEveryWay(
      direct, "insert into T (NAME, [AMT], BORN, OK, NOTE) values (?, :AMT, ?, ?4, ?)", true);
  // The same parameters through SQLite.
  std::vector<std::string> generalResults = InsertEveryWay(
      general, "insert into T (NAME, [AMT], BORN, OK, NOTE) select ?, :AMT, ?, ?4, ?", false);
  EXPECT_EQ(directResults, generalResults);
  // Two refused rows a round, and the messages say why.
  EXPECT_EQ(std::count_if(directResults.begin(), directResults.end(),
                          [](const std::string& r) { return r.rfind("ok 1", 0) != 0; }),
            4);
  auto directFiles = Files(direct), generalFiles = Files(general);
  ASSERT_EQ(directFiles.size(), generalFiles.size());
  for (std::size_t i = 0; i < directFiles.size(); ++i) {
    EXPECT_EQ(directFiles[i].first, generalFiles[i].first);
    EXPECT_TRUE(directFiles[i].second == generalFiles[i].second)
        << directFiles[i].first << " differs between the two paths";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DirectInsertTest,
                         ::testing::Values(TFormatCase{"dBaseIII", dfdBaseIII},
                                           TFormatCase{"dBaseIV", dfdBaseIV},
                                           TFormatCase{"dBaseVII", dfdBaseVII},
                                           TFormatCase{"FoxPro2", dfFoxPro2},
                                           TFormatCase{"VisualFoxPro", dfVisualFoxPro}),
                         [](const auto& info) { return std::string(info.param.name); });

// Statements the engine leaves to SQLite, and a plan that outlives a change
// of the table under it.
TEST(DirectInsert, OnlyPlainInsertsOfParametersRunDirectly) {
  TTempFolder folder;
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(dfdBaseIV);
  connection.Connect();
  auto run = [&](const std::string& sql) {
    TDBFDirectCommand command(connection);
    command.SetSQL(sql);
    command.Execute();
  };
  run("create table T (A char(5), B numeric(5,0))");
  struct TCase {
    const char* sql;
    bool direct;
  };
  const TCase cases[] = {
      {"insert into T (A, B) values (:A, :B)", true},
      {"INSERT INTO [T] (\"B\") VALUES ($B);", true},
      {"insert into T (A, B) values (:A, 5)", false},             // a literal
      {"insert into T (A, B) values (:A, :B + 1)", false},        // an expression
      {"insert into T values (:A, :B)", false},                   // no column list
      {"insert into T (A, B) values (:A, :B), (:A, :B)", false},  // two rows
      {"insert or replace into T (A, B) values (:A, :B)", false},
  };
  for (const TCase& c : cases) {
    TDBFDirectCommand command(connection);
    command.SetSQL(c.sql);
    command.Prepare();
    EXPECT_EQ(command.InsertsDirectly(), c.direct) << c.sql;
  }

  // The table is rewritten between two executions of the prepared insert:
  // the second row still arrives, in the new file.
  TDBFDirectCommand insert(connection);
  insert.SetSQL("insert into T (A, B) values (?, ?)");
  insert.Prepare();
  insert.BindParam(0, S("one"));
  insert.BindParam(1, TVariant::FromInt(1));
  insert.Execute();
  run("alter table T add C char(3)");
  insert.BindParam(0, S("two"));
  insert.BindParam(1, TVariant::FromInt(2));
  insert.Execute();
  TDBFDirectCommand count(connection);
  count.SetSQL("select count(*), max(B) from T where C is null");
  ASSERT_TRUE(count.Execute());
  EXPECT_EQ(count.ColumnValue(0).AsInt64(), 2);
  EXPECT_EQ(count.ColumnValue(1).AsInt64(), 2);
}

}  // namespace
}  // namespace tabulith::dbf
