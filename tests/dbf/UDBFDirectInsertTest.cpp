// A plain INSERT of parameters goes straight to the table's append instead
// of through SQLite, and a plain UPDATE of parameters on one condition
// straight to the records the table's search finds. The same rows sent
// through SQLite (an INSERT ... SELECT of the same parameters; an UPDATE
// whose parameters carry a no-op "+") must leave byte for byte the same
// table, memo and index files and fail with the same messages.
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

void RunSql(TDBFConnection& connection, const std::string& sql) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Execute();
}

// Executes the prepared `command` once per row; the message of each
// failing row (its folder written <folder>), "ok n" (rows changed) for the
// others.
std::vector<std::string> RunRows(TDBFDirectCommand& command, const std::vector<TRow>& rows,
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
std::vector<std::pair<std::string, std::string>> Files(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    files.emplace_back(entry.path().filename().string(), ReadWholeFile(entry.path().string()));
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the prepared `command` over the rows three ways: one by one, as a
// batch in a transaction (as the converter runs its rows) and in a
// transaction rolled back. The results of the first two.
std::vector<std::string> RunEveryWay(TDBFConnection& connection, TDBFDirectCommand& command,
                                     const std::vector<TRow>& rows, const std::string& folder) {
  std::vector<std::string> results = RunRows(command, rows, folder);
  connection.StartTransaction();
  connection.BeginBatch();
  std::vector<std::string> batch = RunRows(command, rows, folder);
  connection.EndBatch();
  connection.Commit();
  results.insert(results.end(), batch.begin(), batch.end());
  connection.StartTransaction();
  RunRows(command, rows, folder);
  connection.Rollback();
  return results;
}

// The two folders hold the same files, byte for byte.
void ExpectSameFiles(const std::string& direct, const std::string& general) {
  auto directFiles = Files(direct), generalFiles = Files(general);
  ASSERT_EQ(directFiles.size(), generalFiles.size());
  for (std::size_t i = 0; i < directFiles.size(); ++i) {
    EXPECT_EQ(directFiles[i].first, generalFiles[i].first);
    EXPECT_TRUE(directFiles[i].second == generalFiles[i].second)
        << directFiles[i].first << " differs between the two paths";
  }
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
    RunSql(connection,
           "create table T (NAME char(10), AMT numeric(10,2), BORN date, OK logical, "
           "NOTE memo)");
    if (GetParam().format != dfdBaseIII) {
      RunSql(connection, "create index T_NAME on T (NAME)");
      RunSql(connection, "create index T_AMT on T (AMT)");
    }
  }
  // Runs the rows through `sql` into a new table in `tableFolder` every way
  // (RunEveryWay).
  std::vector<std::string> InsertEveryWay(const std::string& tableFolder, const std::string& sql,
                                          bool direct) {
    const std::vector<TRow> rows = Rows();
    TDBFConnection connection;
    Open(connection, tableFolder);
    TDBFDirectCommand command(connection);
    command.SetSQL(sql);
    command.Prepare();
    EXPECT_EQ(command.InsertsDirectly(), direct) << sql;
    return RunEveryWay(connection, command, rows, tableFolder);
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
  ExpectSameFiles(direct, general);
}

INSTANTIATE_TEST_SUITE_P(Formats, DirectInsertTest,
                         ::testing::Values(TFormatCase{"dBaseIII", dfdBaseIII},
                                           TFormatCase{"dBaseIV", dfdBaseIV},
                                           TFormatCase{"dBaseVII", dfdBaseVII},
                                           TFormatCase{"FoxPro2", dfFoxPro2},
                                           TFormatCase{"VisualFoxPro", dfVisualFoxPro}),
                         [](const auto& info) { return std::string(info.param.name); });

// Columns beyond NAME, AMT, BORN, OK and NOTE, each format's own kinds, for
// the values an update carries over unchanged; and the literals of two
// rows for them.
struct TUpdateFormatCase {
  const char* name;
  TDBFFormat format;
  const char* extraColumns;
  const char* extraValues[2];
};

class DirectUpdateTest : public ::testing::TestWithParam<TUpdateFormatCase> {
 protected:
  // Table T keyed on K (with duplicates and a NULL) with tags on K, NAME and
  // AMT, holding rows of every kind.
  static void Open(TDBFConnection& connection, const std::string& folder) {
    const TUpdateFormatCase& c = GetParam();
    fs::create_directories(folder);
    connection.SetDatabase(folder);
    connection.SetDirect(true);
    connection.SetDBFFormat(c.format);
    connection.Connect();
    RunSql(connection, std::string("create table T (K numeric(6,0), NAME char(10), AMT "
                                   "numeric(10,2), BORN date, OK logical, NOTE memo") +
                           c.extraColumns + ")");
    if (c.format != dfdBaseIII) {
      for (const char* column : {"K", "NAME", "AMT"}) {
        RunSql(connection, std::string("create index T_") + column + " on T (" + column + ")");
      }
    }
    const char* rows[] = {
        "1, 'Zoë', 1.25, '2024-02-29', 1, 'first memo'",
        "2, 'two', -3, '1999-12-31', 0, null",
        "2, 'Zoë ', null, null, null, 'memo two'",
        "3, '', 0.5, '2024-02-29', 1, ''",
        "2, 'zoë', 99999.99, '2000-01-01', null, 'three'",
        "null, 'no key', 7, '2024-02-29', 0, 'keyless'",
        "4, 'four', 4, null, 1, null",
        "5, 'five', 5, '2030-06-15', 0, 'five'",
    };
    int n = 0;
    for (const char* row : rows) {
      RunSql(connection,
             std::string("insert into T values (") + row + c.extraValues[n++ % 2] + ")");
    }
  }

  // Runs each statement over its rows (the last value of a row is the
  // condition's) every way (RunEveryWay), one statement after the other.
  static std::vector<std::string> UpdateEveryWay(
      const std::string& tableFolder,
      const std::vector<std::pair<std::string, std::vector<TRow>>>& statements, bool direct) {
    TDBFConnection connection;
    Open(connection, tableFolder);
    std::vector<std::string> results;
    for (const auto& [sql, rows] : statements) {
      TDBFDirectCommand command(connection);
      command.SetSQL(sql);
      command.Prepare();
      EXPECT_EQ(command.UpdatesDirectly(), direct) << sql;
      std::vector<std::string> these = RunEveryWay(connection, command, rows, tableFolder);
      results.insert(results.end(), these.begin(), these.end());
    }
    return results;
  }

  TTempFolder folder;
};

TEST_P(DirectUpdateTest, WritesWhatTheSqlitePathWrites) {
  const TVariant null;
  const TDateTime leapDay = EncodeDate(2024, 2, 29);
  // Keys matching three records, one, none, NULL; keys of other types than
  // the field's; values the fields cut, round or refuse.
  const std::vector<TRow> byKey = {
      {S("Zoë"), TVariant::FromFloat(12.5), S("a memo"), TVariant::FromInt(2)},
      {S("none"), TVariant::FromInt(1), null, TVariant::FromInt(9)},
      {S("text key"), S("-0.5"), S(std::string(513, 'x')), S("3")},
      {S("float key"), TVariant::FromCurrencyScaled(1234567), null, TVariant::FromFloat(4.0)},
      {S("null key"), TVariant::FromInt(1), S("n"), null},
      {S("cut to the width"), S("10000000.00"), null, TVariant::FromInt(1)},  // refused
      {TVariant::FromInt(42), TVariant::FromFloat(std::numeric_limits<double>::quiet_NaN()),
       TVariant::FromBytes(std::string("b\0y", 3)), TVariant::FromInt(5)},
      {null, TVariant::FromFloat(0.125), S("one\r\ntwo"), TVariant::FromInt(2)},
  };
  // A tagged text key: case, trailing blanks and the empty text.
  const std::vector<TRow> byName = {
      {TVariant::FromInt(8), S("Zoë")},
      {TVariant::FromInt(9), S("zoë")},
      {TVariant::FromInt(10), S("Zoë ")},
      {TVariant::FromInt(11), S("")},
  };
  // A field without a tag: the search reads every record.
  const std::vector<TRow> byDate = {
      {TVariant::FromBool(false), TVariant::FromDate(leapDay)},
      {TVariant::FromInt(1), S("1999-12-31")},
      {null, S("2023-02-29")},
  };
  auto statements = [&](const std::string& p) {
    return std::vector<std::pair<std::string, std::vector<TRow>>>{
        {"update T set NAME = " + p + "?, [AMT]=" + p + ":AMT, NOTE = " + p + "? where K = " + p +
             "?",
         byKey},
        {"UPDATE \"T\" SET AMT = " + p + "?1 WHERE NAME = " + p + "?2;", byName},
        {"update T set OK = " + p + "$ok where BORN = " + p + "$born", byDate},
    };
  };
  const std::string direct = folder.File("direct"), general = folder.File("general");
  std::vector<std::string> directResults = UpdateEveryWay(direct, statements(""), true);
  std::vector<std::string> generalResults = UpdateEveryWay(general, statements("+"), false);
  EXPECT_EQ(directResults, generalResults);
  // Each statement changed something, and the refused row says why.
  EXPECT_NE(std::find(directResults.begin(), directResults.end(), "ok 3"), directResults.end());
  EXPECT_EQ(std::count_if(directResults.begin(), directResults.end(),
                          [](const std::string& r) { return r.rfind("ok", 0) != 0; }),
            2);
  ExpectSameFiles(direct, general);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DirectUpdateTest,
    ::testing::Values(
        TUpdateFormatCase{"dBaseIII", dfdBaseIII, "", {"", ""}},
        TUpdateFormatCase{"dBaseIV", dfdBaseIV, ", F float(12,3)", {", 1.5", ", null"}},
        TUpdateFormatCase{"dBaseVII",
                          dfdBaseVII,
                          ", D double, I integer, TS timestamp, A autoinc",
                          {", 0.1, -7, '2024-02-29 12:34:56', null", ", null, null, null, null"}},
        TUpdateFormatCase{"FoxPro2", dfFoxPro2, ", F float(12,3)", {", 1.5", ", null"}},
        TUpdateFormatCase{"VisualFoxPro",
                          dfVisualFoxPro,
                          ", D double, I integer, T datetime, C currency, V varchar(10), W blob",
                          {", 0.1, -7, '2024-02-29 12:34:56', 12.3456, 'vär ', x'00ff'",
                           ", null, null, null, null, null, null"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Statements the engine leaves to SQLite, and a plan that outlives a change
// of the table under it.
TEST(DirectInsert, OnlyPlainStatementsOfParametersRunDirectly) {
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
  const TCase updates[] = {
      {"update T set A = :A where B = :B", true},
      {"UPDATE [T] SET \"A\"=?, B=? WHERE A=?;", true},
      {"update T set A = 'x' where B = :B", false},            // a literal
      {"update T set A = :A where B = :B + 1", false},         // an expression
      {"update T set A = :A", false},                          // no condition
      {"update T set A = :A where B > :B", false},             // not an equality
      {"update T set A = :A where B = :B and A = :A", false},  // two conditions
      {"update T set A = :A where :B = B", false},             // the value first
      {"update T set A = :A, A = :B where B = :B", false},     // a column set twice
      {"update or replace T set A = :A where B = :B", false},
      {"update T set A = :A where NOPE = :B", false},  // no such field
  };
  for (const TCase& c : updates) {
    TDBFDirectCommand command(connection);
    command.SetSQL(c.sql);
    try {
      command.Prepare();
    } catch (const std::exception&) {
      // SQLite refuses what it cannot run; nothing is planned for it.
    }
    EXPECT_EQ(command.UpdatesDirectly(), c.direct) << c.sql;
    EXPECT_FALSE(command.InsertsDirectly()) << c.sql;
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
  // Values bound where they stand are still read when the statement is
  // planned again, and a copy bound after one of them replaces it.
  const TVariant kept = S("thr");
  const TVariant keptNumber = TVariant::FromInt(3);
  insert.BindParamKept(0, kept);
  insert.BindParamKept(1, keptNumber);
  run("alter table T add E char(3)");
  insert.Execute();
  insert.BindParam(1, TVariant::FromInt(4));
  insert.Execute();
  TDBFDirectCommand count(connection);
  count.SetSQL("select count(*), max(B), group_concat(A || B) from T where C is null");
  ASSERT_TRUE(count.Execute());
  EXPECT_EQ(count.ColumnValue(0).AsInt64(), 4);
  EXPECT_EQ(count.ColumnValue(1).AsInt64(), 4);
  EXPECT_EQ(count.ColumnValue(2).AsString(), "one1,two2,thr3,thr4");
  count.Close();

  // The same for a prepared update: planned again for the new file, and
  // left to SQLite once the table is gone.
  TDBFDirectCommand update(connection);
  update.SetSQL("update T set C = ? where B = ?");
  update.Prepare();
  ASSERT_TRUE(update.UpdatesDirectly());
  update.BindParam(0, S("x"));
  update.BindParam(1, TVariant::FromInt(1));
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 1);
  run("alter table T add D char(3)");
  update.BindParam(0, S("y"));
  update.BindParam(1, TVariant::FromInt(2));
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 1);
  count.SetSQL("select group_concat(C) from T where D is null");
  ASSERT_TRUE(count.Execute());
  EXPECT_EQ(count.ColumnValue(0).AsString(), "x,y");
  count.Close();
  run("drop table T");
  update.BindParam(0, S("z"));
  update.BindParam(1, TVariant::FromInt(1));
  EXPECT_THROW(update.Execute(), ESQLiteError);
}

// An insert that names some of the fields, run again and again: each row
// leaves the others empty, and a field the table numbers itself (an integer
// primary key of Visual FoxPro, an AUTOINC of dBase VII) counts on, exactly
// as through SQLite, even though the table writes the number it gave into
// the row it was handed.
TEST(DirectInsert, FieldsAnInsertLeavesOutStayEmptyRowAfterRow) {
  TTempFolder folder;
  struct TCase {
    TDBFFormat format;
    const char* table;
  };
  const TCase cases[] = {
      {dfVisualFoxPro, "create table T (ID integer primary key, NAME char(5), AMT numeric(6,2))"},
      {dfdBaseVII, "create table T (ID autoinc, NAME char(5), AMT numeric(6,2))"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string direct = folder.File(std::to_string(c.format) + "-direct");
    const std::string general = folder.File(std::to_string(c.format) + "-general");
    std::vector<std::string> results;
    for (const std::string& where : {direct, general}) {
      const bool isDirect = where == direct;
      fs::create_directories(where);
      TDBFConnection connection;
      connection.SetDatabase(where);
      connection.SetDirect(true);
      connection.SetDBFFormat(c.format);
      connection.Connect();
      RunSql(connection, c.table);
      TDBFDirectCommand insert(connection);
      insert.SetSQL(isDirect ? "insert into T (NAME) values (?)" : "insert into T (NAME) select ?");
      insert.Prepare();
      EXPECT_EQ(insert.InsertsDirectly(), isDirect);
      connection.StartTransaction();
      connection.BeginBatch();
      EXPECT_EQ(RunRows(insert, {{S("a")}, {S("b")}, {S("c")}}, where),
                std::vector<std::string>(3, "ok 1"));
      connection.EndBatch();
      connection.Commit();
      TDBFDirectCommand select(connection);
      select.SetSQL("select group_concat(ID || NAME || ifnull(AMT, '-')) from T");
      ASSERT_TRUE(select.Execute());
      results.push_back(select.ColumnValue(0).AsString());
      select.Close();
      connection.Disconnect();
    }
    EXPECT_EQ(results, std::vector<std::string>({"1a-,2b-,3c-", "1a-,2b-,3c-"}));
    ExpectSameFiles(direct, general);
  }
}

}  // namespace
}  // namespace tabulith::dbf
