// SQL through the folder connection: virtual tables over real table files in
// a temporary folder, the engine's own commands, transactions, and the
// sharing of a folder between two processes.
#include "UDBFConnection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFFileClass.h"
#include "UDBFFunctions.h"
#include "UDBFVirtualConnection.h"
#include "UMDXFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;
using tabulith::test::WriteWholeFile;
using test::Column;
using TRows = std::vector<std::vector<std::string>>;

std::string Show(const TVariant& v) {
  if (v.IsNull()) return "NULL";
  if (v.Type() == TVariantType::Bytes) return "blob:" + v.RawBytes();
  return v.AsString();
}

// Runs one statement with positional parameters and returns its rows.
TRows Query(TDBFConnection& connection, const std::string& sql,
            const std::vector<TVariant>& params = {}) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Prepare();
  for (std::size_t i = 0; i < params.size(); ++i) command.BindParam(static_cast<int>(i), params[i]);
  TRows rows;
  for (bool row = command.Execute(); row; row = command.Fetch()) {
    std::vector<std::string> values;
    for (int c = 0; c < command.ColumnCount(); ++c) values.push_back(Show(command.ColumnValue(c)));
    rows.push_back(values);
  }
  return rows;
}

std::int64_t Exec(TDBFConnection& connection, const std::string& sql,
                  const std::vector<TVariant>& params = {}) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Prepare();
  for (std::size_t i = 0; i < params.size(); ++i) command.BindParam(static_cast<int>(i), params[i]);
  command.Execute();
  return command.RowsAffected();
}

std::string ErrorOf(TDBFConnection& connection, const std::string& sql,
                    const std::vector<TVariant>& params = {}) {
  try {
    Exec(connection, sql, params);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

void ConnectTo(TDBFConnection& connection, const std::string& folder, TDBFFormat format,
               TDBFConnectMode mode = cmShared) {
  connection.SetDatabase(folder);
  connection.SetDirect(true);
  connection.SetDBFFormat(format);
  connection.SetConnectMode(mode);
  connection.Connect();
}

// A table T (A C(5), B N(3,0)) in `folder`, and `connection` to it.
void ConnectToNewTable(TDBFConnection& connection, const TTempFolder& folder, TDBFFormat format,
                       TDBFConnectMode mode) {
  test::CreateTable(format, folder.Path(), "T",
                    {Column("A", "char", 5), Column("B", "numeric", 3, 0)});
  ConnectTo(connection, folder.Path() + "/", format, mode);
}

// The exit status of `work` run in a child process (3 when it throws).
int StatusInChild(const std::function<int()>& work) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int status = 3;
    try {
      status = work();
    } catch (...) {
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DBFConnectionTest : public ::testing::Test {
 protected:
  void Connect(TDBFFormat format = dfdBaseIII, TDBFConnectMode mode = cmShared) {
    ConnectTo(connection, folder.Path() + "/", format, mode);
  }
  // T with A C(5) and B N(3,0), dBase III.
  void MakeTable(TDBFFormat format = dfdBaseIII, const std::string& name = "T") {
    test::CreateTable(format, folder.Path(), name,
                      {Column("A", "char", 5), Column("B", "numeric", 3, 0)});
  }
  std::string FileBytes(const std::string& name) { return ReadWholeFile(folder.File(name)); }

  TTempFolder folder;
  TDBFConnection connection;
};

TEST_F(DBFConnectionTest, ConnectingNeedsAnExistingFolder) {
  connection.SetDatabase(folder.Path() + "/missing");
  connection.SetDirect(true);
  try {
    connection.Connect();
    FAIL() << "connected to a missing folder";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + folder.Path() + "/missing\" is not a valid path");
  }
  EXPECT_FALSE(connection.Connected());
}

TEST_F(DBFConnectionTest, TablesAreTheDbfFilesInAnyLetterCase) {
  MakeTable(dfdBaseIII, "a");
  std::filesystem::rename(folder.File("a.DBF"), folder.File("a.dbf"));
  MakeTable(dfdBaseIII, "B");
  folder.Write("c.txt", "not a table");
  Connect();
  std::vector<std::string> names;
  for (const auto& table : connection.DatabaseObject().Tables().Items())
    names.push_back(table->TableName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(connection.Database(), folder.Path());
  EXPECT_EQ(Query(connection, "select count(*) from a"), TRows({{"0"}}));
}

// A program may switch the process to a locale with a decimal comma (the
// window's toolkit does); numbers in SQL text, expressions and fields are
// still read with ".".
TEST_F(DBFConnectionTest, NumbersReadTheSameUnderADecimalCommaLocale) {
  std::string old = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh makes it)";
  struct TRestore {
    std::string locale;
    ~TRestore() { std::setlocale(LC_ALL, locale.c_str()); }
  } restore{old};
  test::CreateTable(dfdBaseIII, folder.Path(), "T",
                    {Column("A", "numeric", 6, 2), Column("N", "char", 5)});
  Connect();
  Exec(connection, "insert into T values (1.25, '1.5')");
  Exec(connection, "insert into T values (2.5, '0.5')");
  EXPECT_EQ(Query(connection, "select A from T where A > '1.5'"), TRows({{"2.5"}}));
  EXPECT_EQ(Query(connection, "select VAL(N) from T"), TRows({{"1.5"}, {"0.5"}}));
  EXPECT_EQ(Query(connection, "select A from T where A > 1.3"), TRows({{"2.5"}}));
}

// Every real date-time is stored, none that is not: 1899-12-30 00:00:00 is
// day zero of the date-time numbers and must not become "no value"; an
// impossible one is refused instead of becoming another moment.
TEST_F(DBFConnectionTest, DateTimesAreStoredExactlyOrRefused) {
  for (auto [format, type] :
       {std::pair{dfdBaseVII, "timestamp"}, std::pair{dfVisualFoxPro, "datetime"}}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder tables;
    test::CreateTable(format, tables.Path(), "T",
                      {Column("ID", "numeric", 3, 0), Column("W", type)});
    connection.SetDatabase(tables.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(format);
    connection.Connect();
    Exec(connection, "insert into T values (1, '1899-12-30 00:00:00')");
    Exec(connection, "insert into T values (2, ?)",
         {TVariant::FromString("9999-12-31 23:59:59.999")});
    EXPECT_EQ(ErrorOf(connection, "insert into T values (3, '2023-02-29 10:00:00')"),
              "Invalid data for the field \"W\".\r\n" + tables.File("T.DBF"));
    EXPECT_EQ(Query(connection, "select ID, W from T"),
              TRows({{"1", "1899-12-30 00:00:00"}, {"2", "9999-12-31 23:59:59.999"}}));
    EXPECT_EQ(Query(connection, "select ID from T where W is null"), TRows({}));
    connection.Disconnect();
  }
}

// A dBase VII table names its code page in its header ("DBWINRU0" for 1251);
// it is read back in that code page whatever the connection's default.
TEST_F(DBFConnectionTest, DBaseVIITablesReadInTheirOwnCodePage) {
  test::CreateTable(dfdBaseVII, folder.Path(), "T", {Column("NAME", "char", 10)}, dpCyrillicANSI);
  Connect(dfdBaseVII);
  Exec(connection, "insert into T values ('Привет')");
  connection.Disconnect();
  std::string bytes = FileBytes("T.DBF");
  EXPECT_EQ(bytes.substr(32, 9), std::string("DBWINRU0\0", 9));
  Connect(dfdBaseVII);
  EXPECT_EQ(Query(connection, "select NAME from T"), TRows({{"Привет"}}));
}

// Visual FoxPro varchar and varbinary values keep exactly their bytes: the
// length is stored, so trailing blanks are data, and empty is not NULL.
TEST_F(DBFConnectionTest, VisualFoxProVariableFieldsKeepTheirValues) {
  test::CreateTable(
      dfVisualFoxPro, folder.Path(), "T",
      {Column("ID", "numeric", 3, 0), Column("V", "varchar", 10), Column("Q", "varbinary", 10)});
  Connect(dfVisualFoxPro);
  Exec(connection, "insert into T values (1, ?, ?)",
       {TVariant::FromString("ab  "), TVariant::FromBytes(std::string("\0 \0", 3))});
  Exec(connection, "insert into T values (2, ?, ?)",
       {TVariant::FromString(""), TVariant::FromBytes("")});
  Exec(connection, "insert into T values (3, null, null)");
  EXPECT_EQ(
      Query(connection, "select ID, length(V), hex(Q), V is null, Q is null from T"),
      TRows(
          {{"1", "4", "002000", "0", "0"}, {"2", "0", "", "0", "0"}, {"3", "NULL", "", "1", "1"}}));
}

TEST_F(DBFConnectionTest, InsertUpdateDeleteWriteTheRecords) {
  MakeTable();
  Connect();
  EXPECT_EQ(Exec(connection, "insert into T (A, B) values ('x', 1)"), 1);
  EXPECT_EQ(Query(connection, "select last_insert_rowid()"), TRows({{"1"}}));
  std::string bytes = FileBytes("T.DBF");
  std::size_t dataOffset =
      static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  EXPECT_EQ(bytes.substr(dataOffset, 9), " x      1");
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 1);  // record count

  EXPECT_EQ(Exec(connection, "update T set B = 2 where A = 'x'"), 1);
  EXPECT_EQ(Query(connection, "select A, B from T"), TRows({{"x", "2"}}));
  EXPECT_EQ(Exec(connection, "delete from T where B = 2"), 1);
  bytes = FileBytes("T.DBF");
  EXPECT_EQ(bytes[dataOffset], '*');
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 1);  // still counted in the header
  EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"0"}}));
  // A deleted record is never matched again.
  EXPECT_EQ(Exec(connection, "update T set B = 3 where A = 'x'"), 0);
}

TEST_F(DBFConnectionTest, ParametersCarryValuesNotSqlText) {
  MakeTable();
  Connect();
  Exec(connection, "insert into T (A, B) values (?, ?)",
       {TVariant::FromString("o'k;"), TVariant::FromInt(7)});
  EXPECT_EQ(Query(connection, "select A, B from T where A = ?", {TVariant::FromString("o'k;")}),
            TRows({{"o'k;", "7"}}));
}

TEST_F(DBFConnectionTest, EmptySelectDeclaresTheColumnTypes) {
  test::CreateTable(dfdBaseIII, folder.Path(), "T",
                    {Column("AMT", "numeric", 10, 2), Column("QTY", "numeric", 10, 0),
                     Column("DAY", "date"), Column("NAME", "char", 12), Column("OK", "logical")});
  Connect();
  TDBFDirectCommand command(connection);
  command.SetSQL("select * from T where 1=0");
  EXPECT_FALSE(command.Execute());
  ASSERT_EQ(command.ColumnCount(), 5);
  std::vector<std::string> types;
  for (int c = 0; c < 5; ++c)
    types.push_back(command.ColumnName(c) + " " + command.ColumnDeclType(c));
  EXPECT_EQ(types, (std::vector<std::string>{"AMT NUMERIC(10, 2)", "QTY BIGINT", "DAY DATE",
                                             "NAME VARCHAR(12)", "OK BOOLEAN"}));
}

TEST_F(DBFConnectionTest, DatesTravelAsTextAndCompareWithText) {
  test::CreateTable(dfdBaseIII, folder.Path(), "T",
                    {Column("ID", "numeric", 3, 0), Column("DAY", "date")});
  Connect();
  Exec(connection, "insert into T values (1, '2024-03-05'), (2, '20240306'), (3, NULL)");
  std::string bytes = FileBytes("T.DBF");
  EXPECT_NE(bytes.find("20240305"), std::string::npos);
  EXPECT_EQ(Query(connection, "select ID, DAY from T where DAY = '2024-03-05'"),
            TRows({{"1", "2024-03-05"}}));
  EXPECT_EQ(Query(connection, "select ID from T where DAY > '2024-03-05'"), TRows({{"2"}}));
  EXPECT_EQ(Query(connection, "select ID from T where DAY <= '2024-03-06' order by ID"),
            TRows({{"1"}, {"2"}}));
}

// Every comparison SQLite hands down gives the rows SQLite itself would find.
TEST_F(DBFConnectionTest, PushedDownConditionsMatchSqliteOwnFiltering) {
  MakeTable();
  Connect();
  const char* names[] = {"a", "b", "c", "bb", "a "};
  for (int i = 0; i < 10; ++i) {
    Exec(connection, "insert into T values (?, ?)",
         {TVariant::FromString(names[i % 5]), TVariant::FromInt(i % 4)});
  }
  Exec(connection, "delete from T where rowid = 3");
  for (const char* op : {"=", ">", "<", ">=", "<=", "<>"}) {
    // Text given for a number field counts as that number, the way the
    // column's numeric affinity would have it.
    const std::pair<const char*, const char*> conditions[] = {
        {"A", "'b'"}, {"B", "2"}, {"B", "'2'"}};
    for (const auto& [column, value] : conditions) {
      std::string pushed = std::string("select rowid from T where ") + column + " " + op + " " +
                           value + " order by rowid";
      // The unary + keeps SQLite from handing the condition to the table.
      std::string own = std::string("select rowid from T where +") + column + " " + op + " " +
                        (std::string(value) == "'2'" ? "2" : value) + " order by rowid";
      EXPECT_EQ(Query(connection, pushed), Query(connection, own)) << pushed;
    }
  }
  EXPECT_EQ(Query(connection, "select A from T where rowid = 2"), TRows({{"b"}}));
  EXPECT_EQ(Query(connection, "select A from T where rowid = 3"), TRows());
}

TEST_F(DBFConnectionTest, LocalIndexFindsTheSameRowsAndReadsFewerRecords) {
  MakeTable();
  {
    Connect();
    for (int i = 0; i < 200; ++i)
      Exec(connection, "insert into T values (?, ?)",
           {TVariant::FromString(std::to_string(i % 50)), TVariant::FromInt(i % 7)});
    connection.Disconnect();
  }
  std::vector<std::string> queries;
  for (const char* op : {"=", ">", "<", ">=", "<="})
    queries.push_back(std::string("select rowid from T where B ") + op + " 3 order by rowid");
  queries.push_back("select rowid from T where A = '7' order by rowid");
  std::vector<TRows> scanned;
  for (const std::string& q : queries) scanned.push_back(Query((Connect(), connection), q));
  connection.Disconnect();
  connection.SetIndexOnReading(ikLocal);
  Connect();
  for (std::size_t i = 0; i < queries.size(); ++i)
    EXPECT_EQ(Query(connection, queries[i]), scanned[i]) << queries[i];
  TDBFData& data = *connection.DatabaseObject().Tables().Find("T")->VirtualTable->Data;
  std::int64_t before = data.RecordsRead();
  Query(connection, "select rowid from T where A = '7'");
  // The index was built already; the equality reads only the 4 matches.
  EXPECT_EQ(data.RecordsRead() - before, 4);
  Exec(connection, "insert into T values ('7', 1)");
  EXPECT_EQ(Query(connection, "select count(*) from T where A = '7'"), TRows({{"5"}}));
}

// T has tags on NAME, N and D named after their fields, and one named ETAG
// on E; U holds the same records without any index.
class DBFIndexedSearchTest : public DBFConnectionTest,
                             public ::testing::WithParamInterface<TDBFFormat> {
 protected:
  static constexpr int kRecords = 240;

  void MakeTables() {
    const std::vector<TColumnInfo> columns = {Column("NAME", "char", 8),
                                              Column("N", "numeric", 8, 2), Column("D", "date"),
                                              Column("E", "date")};
    TTableMembers indexed;
    indexed.Columns = columns;
    const char* tags[] = {"NAME", "N", "D", "ETAG"};
    for (int i = 0; i < 4; ++i) {
      TConstraintInfo tag;
      tag.ConstraintType = ctPrimaryKey;
      tag.Name = tags[i];
      tag.Columns = {{i, false}};
      indexed.Constraints.push_back(tag);
    }
    TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T")
        ->CreateTable(folder.Path(), "T", indexed);
    test::CreateTable(GetParam(), folder.Path(), "U", columns);
  }
  // The same rows into both tables: repeated and blank names, negative,
  // rounded and missing numbers, dates with gaps; then edits and deletes.
  void FillTables() {
    const char* names[] = {"alpha", "beta", "b", "beta2", "", "zeta", "Alpha", "a b", "betabeta"};
    for (int i = 0; i < kRecords; ++i) {
      TVariant name = i % 17 == 0 ? TVariant::Null() : TVariant::FromString(names[i % 9]);
      TVariant number = i % 13 == 0   ? TVariant::Null()
                        : i % 11 == 0 ? TVariant::FromFloat(2.567)
                                      : TVariant::FromFloat((i * 37 % 101 - 50) / 4.0);
      TVariant day = i % 19 == 0 ? TVariant::Null()
                                 : TVariant::FromString(fmt::format("2024-03-{:02d}", i % 28 + 1));
      for (const char* table : {"T", "U"})
        Exec(connection, std::string("insert into ") + table + " values (?, ?, ?, ?)",
             {name, number, day, day});
    }
    for (const char* table : {"T", "U"}) {
      Exec(connection,
           std::string("update ") + table + " set N = 7, NAME = 'beta' where rowid % 10 = 3");
      Exec(connection, std::string("delete from ") + table + " where rowid % 23 = 5");
    }
  }
  std::int64_t RecordsRead(const std::string& sql) {
    TDBFData& data = *connection.DatabaseObject().Tables().Find("T")->VirtualTable->Data;
    std::int64_t before = data.RecordsRead();
    Query(connection, sql);
    return data.RecordsRead() - before;
  }
  // Every condition gives on T the rows it gives on U.
  void ExpectSameRows(const std::vector<std::string>& conditions) {
    for (const std::string& condition : conditions) {
      auto rows = [&](const char* table) {
        return Query(connection, std::string("select rowid, NAME, N, D from ") + table + " where " +
                                     condition + " order by rowid");
      };
      EXPECT_EQ(rows("T"), rows("U")) << condition;
    }
  }
};

TEST_P(DBFIndexedSearchTest, TagsFindTheRowsOfAFullScanAndReadFewerRecords) {
  MakeTables();
  Connect(GetParam());
  FillTables();
  std::vector<std::string> conditions;
  const char* values[][2] = {{"NAME", "'beta'"},
                             {"NAME", "'b'"},
                             {"NAME", "'betabetabeta'"},
                             {"NAME", "'Alpha'"},
                             {"NAME", "''"},
                             {"NAME", "'a'"},
                             {"N", "-3.25"},
                             {"N", "0"},
                             {"N", "2.57"},
                             {"N", "2.5"},
                             {"N", "7"},
                             {"N", "'7'"},
                             {"N", "1e30"},
                             {"D", "'2024-03-05'"},
                             {"D", "'2024-03-05 12:00:00'"},
                             {"D", "'2024-02-01'"},
                             {"E", "'2024-03-05'"}};
  for (const char* op : {"=", ">", "<", ">=", "<=", "<>"}) {
    for (const auto& [column, value] : values)
      conditions.push_back(std::string(column) + " " + op + " " + value);
  }
  conditions.push_back("NAME >= 'b' and N < 3");
  conditions.push_back("D = '2024-03-05' and N > 0 and NAME <= 'beta'");
  conditions.push_back("N > 0 and N < 2");
  ExpectSameRows(conditions);

  // A selective condition on each served field reads a few records only.
  for (const char* condition : {"NAME = 'zeta'", "N = 7", "D = '2024-03-05'"})
    EXPECT_LT(RecordsRead(std::string("select rowid from T where ") + condition), kRecords / 4)
        << condition;
  // A tag on the bare field serves whatever it is called.
  EXPECT_LT(RecordsRead("select rowid from T where E = '2024-03-05'"), kRecords / 4);
}

// Undoing an edit restores the old value in the record, and the search
// through the tag finds the record under it again.
TEST_P(DBFIndexedSearchTest, RolledBackEditsAreFoundThroughTheTags) {
  MakeTables();
  Connect(GetParam());
  FillTables();
  connection.StartTransaction();
  for (const char* table : {"T", "U"}) {
    Exec(connection, std::string("update ") + table + " set N = 99, NAME = 'new' where N = 7");
    Exec(connection, std::string("insert into ") + table + " values ('added', 7, NULL, NULL)");
  }
  connection.Rollback();
  ExpectSameRows({"N = 7", "N = 99", "NAME = 'beta'", "NAME = 'new'", "NAME >= 'added'"});
  EXPECT_FALSE(Query(connection, "select rowid from T where N = 7").empty());
}

// A unique tag (written by another tool) keeps one record per key, so it
// cannot answer a search: the duplicates it leaves out are found all the same.
TEST_F(DBFConnectionTest, UniqueTagsDoNotHideDuplicateRows) {
  Connect(dfdBaseIV);
  Exec(connection, "create table T (A char(5))");
  Exec(connection, "create index A on T (A)");
  connection.Disconnect();
  std::string bytes = FileBytes("T.MDX");
  const std::size_t entry = mdx::kTagTableOffset + mdx::kTagSizeV2;
  std::size_t header = (static_cast<unsigned char>(bytes[entry]) |
                        static_cast<unsigned char>(bytes[entry + 1]) << 8) *
                       mdx::kPageSize;
  bytes[header + mdx::kIdxKeyFormat] |= mdx::kKeyFormatUnique;
  folder.Write("T.MDX", bytes);
  Connect(dfdBaseIV);
  Exec(connection, "insert into T values ('x'), ('y'), ('x')");
  EXPECT_EQ(Query(connection, "select rowid from T where A = 'x' order by rowid"),
            TRows({{"1"}, {"3"}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, DBFIndexedSearchTest,
                         ::testing::Values(dfdBaseIV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro),
                         [](const auto& info) { return std::string(DBFFormatName(info.param)); });

TEST_F(DBFConnectionTest, BadValuesFailWithTheEngineMessageAndWriteNothing) {
  test::CreateTable(dfdBaseVII, folder.Path(), "T",
                    {Column("N", "integer"), Column("B", "numeric", 3, 0)});
  Connect(dfdBaseVII);
  EXPECT_EQ(ErrorOf(connection, "insert into T (N) values (-2147483648)"),
            "Integer value $80000000 not allowed");
  EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"0"}}));
  std::string syntax = ErrorOf(connection, "selec * from T");
  EXPECT_EQ(syntax, "near \"selec\": syntax error");
  EXPECT_EQ(ErrorOf(connection, "select * from NOPE"), "no such table: NOPE");
  // The table is still registered and usable.
  Exec(connection, "insert into T (N, B) values (5, 1)");
  EXPECT_EQ(Query(connection, "select N, B from T"), TRows({{"5", "1"}}));
}

TEST_F(DBFConnectionTest, TableCopiedAfterConnectingIsFoundOnFirstUse) {
  Connect();
  EXPECT_TRUE(connection.DatabaseObject().Tables().Items().empty());
  TTempFolder other;
  test::CreateTable(dfdBaseIII, other.Path(), "NEWTABLE", {Column("A", "char", 3)});
  std::filesystem::copy_file(other.File("NEWTABLE.DBF"), folder.File("NEWTABLE.DBF"));
  EXPECT_EQ(Query(connection, "select count(*) from newtable"), TRows({{"0"}}));
  EXPECT_NE(connection.DatabaseObject().Tables().Find("NEWTABLE"), nullptr);
  // Qualified with the folder's schema as well.
  EXPECT_EQ(Query(connection, "select count(*) from \"" + folder.Path() + "\".NEWTABLE"),
            TRows({{"0"}}));
}

TEST_F(DBFConnectionTest, CreateTableBuildsTheFileAndRegistersIt) {
  Connect();
  Exec(connection,
       "create table T1 (\r\nID numeric(5,0) not null ,\r\nNAME char(20),\r\nAMT numeric(12,2))");
  EXPECT_TRUE(std::filesystem::exists(folder.File("T1.DBF")));
  Exec(connection, "insert into T1 values (1, 'abc', 12.5)");
  EXPECT_EQ(Query(connection, "select ID, NAME, AMT from T1"), TRows({{"1", "abc", "12.5"}}));
  EXPECT_EQ(ErrorOf(connection, "create table t1 (A char(1))"), "Table \"t1\" already exists");
  EXPECT_EQ(ErrorOf(connection, "create view V as select 1"), "Unexpected token view");
}

TEST_F(DBFConnectionTest, CreateTableOverAnUnusedExistingFileFails) {
  MakeTable(dfdBaseIII, "X");
  Connect();
  EXPECT_EQ(ErrorOf(connection, "create table X (A char(1))"), "Table \"X\" already exists");
  EXPECT_EQ(Query(connection, "select count(*) from X"), TRows({{"0"}}));
}

TEST_F(DBFConnectionTest, FailedCreateTableLeavesNoFiles) {
  Connect();
  std::string message = ErrorOf(connection, "create table BAD (A nosuchtype(3))");
  EXPECT_NE(message, "no error");
  EXPECT_FALSE(std::filesystem::exists(folder.File("BAD.DBF")));
  EXPECT_EQ(connection.DatabaseObject().Tables().Find("BAD"), nullptr);
}

TEST_F(DBFConnectionTest, RollbackUndoesInsertsEditsAndDeletes) {
  MakeTable();
  Connect();
  Exec(connection, "insert into T values ('keep', 1), ('gone', 2)");
  connection.StartTransaction();
  Exec(connection, "insert into T values ('new', 3)");
  Exec(connection, "update T set B = 9 where A = 'keep'");
  Exec(connection, "delete from T where A = 'gone'");
  connection.Rollback();
  EXPECT_EQ(Query(connection, "select A, B from T order by A"),
            TRows({{"gone", "2"}, {"keep", "1"}}));
  connection.StartTransaction();
  Exec(connection, "insert into T values ('new', 3)");
  connection.Commit();
  EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"3"}}));
}

// A header counting more records than the file holds (a stopped append, a
// damaged count) gives the records that are there, and an insert follows
// them.
TEST_F(DBFConnectionTest, ARecordCountBeyondTheFileGivesTheRecordsThatAreThere) {
  for (std::uint32_t count : {5u, 0xFFFFFFFFu}) {
    MakeTable(dfVisualFoxPro);
    Connect(dfVisualFoxPro);
    Exec(connection, "insert into T values ('a', 1), ('b', 2), ('c', 3)");
    connection.Disconnect();
    std::string bytes = FileBytes("T.DBF");
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    WriteWholeFile(folder.File("T.DBF"), bytes);

    Connect(dfVisualFoxPro);
    EXPECT_EQ(Query(connection, "select count(*), sum(B) from T"), TRows({{"3", "6"}})) << count;
    Exec(connection, "insert into T values ('d', 4)");
    EXPECT_EQ(Query(connection, "select rowid, A from T where B = 4"), TRows({{"4", "d"}}));
    connection.Disconnect();
    EXPECT_EQ(static_cast<unsigned char>(FileBytes("T.DBF")[4]), 4);
    std::filesystem::remove(folder.File("T.DBF"));
  }
}

// A damaged table the transaction never touches does not stop it, and a
// table first used inside the transaction is rolled back with the others.
TEST_F(DBFConnectionTest, ATransactionTakesInOnlyTheTablesItsStatementsUse) {
  MakeTable();
  WriteWholeFile(folder.File("BROKEN.DBF"), "not a table at all");
  Connect();
  Query(connection, "select count(*) from T");  // lists the folder's tables
  MakeTable(dfdBaseIII, "U");
  connection.StartTransaction();
  Exec(connection, "insert into T values ('a', 1)");
  Exec(connection, "insert into U values ('b', 2)");
  connection.Rollback();
  EXPECT_EQ(Query(connection, "select (select count(*) from T), (select count(*) from U)"),
            TRows({{"0", "0"}}));
  connection.StartTransaction();
  Exec(connection, "insert into U values ('c', 3)");
  connection.Commit();
  EXPECT_EQ(Query(connection, "select A from U"), TRows({{"c"}}));
}

TEST_F(DBFConnectionTest, BatchedInsertsReachTheFileWhenTheBatchEnds) {
  MakeTable();
  Connect();
  connection.BeginBatch();
  for (int i = 0; i < 5; ++i)
    Exec(connection, "insert into T values (?, ?)",
         {TVariant::FromString("r"), TVariant::FromInt(i)});
  connection.EndBatch();
  EXPECT_EQ(static_cast<unsigned char>(FileBytes("T.DBF")[4]), 5);
  EXPECT_EQ(Query(connection, "select sum(B) from T"), TRows({{"10"}}));
}

// Inside a transaction the rows reach the file as they are inserted, and
// the header counts them for other readers once the transaction ends; in
// cmUnsafe, where others may write too, every insert is counted at once.
TEST_F(DBFConnectionTest, ReadersSeeTheRowsOfATransactionAtItsEnd) {
  for (TDBFConnectMode mode : {cmShared, cmExclusive, cmUnsafe}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TTempFolder tables;
    TDBFConnection writer;
    ConnectToNewTable(writer, tables, dfdBaseIV, mode);
    auto onDisk = [&] {
      return static_cast<unsigned char>(ReadWholeFile(tables.File("T.DBF"))[4]);
    };
    Exec(writer, "insert into T values ('a', 1)");
    writer.StartTransaction();
    for (int i = 2; i <= 4; ++i)
      Exec(writer, "insert into T values (?, ?)",
           {TVariant::FromString("r"), TVariant::FromInt(i)});
    // The transaction's own statements see its rows.
    EXPECT_EQ(Query(writer, "select count(*), sum(B) from T"), TRows({{"4", "10"}}));
    EXPECT_EQ(onDisk(), mode == cmUnsafe ? 4 : 1);
    writer.Commit();
    EXPECT_EQ(onDisk(), 4);

    // Undone inserts are counted and marked deleted, as before.
    writer.StartTransaction();
    Exec(writer, "insert into T values ('x', 5)");
    writer.Rollback();
    EXPECT_EQ(onDisk(), 5);
    EXPECT_EQ(Query(writer, "select count(*), sum(B) from T"), TRows({{"4", "10"}}));

    // Closing in the middle of a transaction writes the count too.
    writer.StartTransaction();
    Exec(writer, "insert into T values ('y', 6)");
    writer.Disconnect();
    EXPECT_EQ(onDisk(), 6);
    EXPECT_EQ(ReadWholeFile(tables.File("T.DBF")).size(), 32 + 2 * 32 + 1 + 6 * 9 + 1u);
  }
}

// A table held open inside a transaction keeps other writers out unless the
// connection is unsafe; there a row another process appends between two
// statements is seen by the next one.
TEST_F(DBFConnectionTest, ATransactionSeesRowsAppendedMeanwhileOnlyInUnsafeMode) {
  for (TDBFConnectMode mode : {cmShared, cmUnsafe}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TTempFolder tables;
    TDBFConnection writer;
    ConnectToNewTable(writer, tables, dfdBaseIII, mode);
    writer.StartTransaction();
    Exec(writer, "insert into T values ('mum', 1)");
    int status = StatusInChild([&] {
      TDBFConnection other;
      ConnectTo(other, tables.Path(), dfdBaseIII, cmUnsafe);
      Exec(other, "insert into T values ('kid', 2)");
      return 0;
    });
    EXPECT_EQ(status, mode == cmUnsafe ? 0 : 3);
    EXPECT_EQ(Query(writer, "select A from T order by rowid"),
              mode == cmUnsafe ? TRows({{"mum"}, {"kid"}}) : TRows({{"mum"}}));
    writer.Commit();
  }
}

TEST_F(DBFConnectionTest, ChangingTheFormatDisconnects) {
  Connect();
  connection.SetDBFFormat(dfVisualFoxPro);
  EXPECT_FALSE(connection.Connected());
}

// A second process writes to the same folder between our statements.
TEST_F(DBFConnectionTest, TwoProcessesInSharedModeSeeEachOthersRows) {
  MakeTable();
  Connect();
  Exec(connection, "insert into T values ('mum', 1)");
  int status = StatusInChild([&] {
    TDBFConnection other;
    ConnectTo(other, folder.Path(), dfdBaseIII);
    bool sawParent = Query(other, "select count(*) from T") == TRows({{"1"}});
    Exec(other, "insert into T values ('kid', 2)");
    return sawParent ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Query(connection, "select A from T order by B"), TRows({{"mum"}, {"kid"}}));
}

TEST_F(DBFConnectionTest, DbfreadSeesWhatSqlWrote) {
  if (!test::HasPythonModule("dbfread"))
    GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  MakeTable(dfVisualFoxPro);
  Connect(dfVisualFoxPro);
  Exec(connection, "insert into T values ('one', 1), ('two', 2), ('three', 3)");
  Exec(connection, "update T set A = 'TWO' where B = 2");
  Exec(connection, "delete from T where B = 3");
  std::string script = folder.Write("read.py",
                                    "import sys, dbfread\n"
                                    "for r in dbfread.DBF(sys.argv[1]):\n"
                                    "    print(r['A'].rstrip() + '=' + str(int(r['B'])))\n");
  int status = 0;
  std::string output = test::RunCommand(
      "/usr/bin/python3 '" + script + "' '" + folder.File("T.DBF") + "' 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "one=1\nTWO=2\n");
}

// Numbers reach N fields with every digit whether bound as integers, text
// or doubles, or written in the SQL text.
TEST_F(DBFConnectionTest, NumbersFromSqlKeepTheirDigits) {
  test::CreateTable(dfdBaseIII, folder.Path(), "T",
                    {Column("ID", "numeric", 1, 0), Column("V", "numeric", 22, 2)});
  Connect();
  Exec(connection, "insert into T values (1, ?)", {TVariant::FromInt(123456789012345678)});
  Exec(connection, "insert into T values (2, ?)",
       {TVariant::FromString("-123456789012345678.125")});
  Exec(connection, "insert into T values (3, ?)", {TVariant::FromFloat(2.675)});
  Exec(connection, "insert into T values (4, 123456789012345678), (5, '1e15'), (6, 1E-7)");
  std::string bytes = FileBytes("T.DBF");
  const std::size_t data = 32 + 2 * 32 + 1, recordLength = 1 + 1 + 22;
  std::vector<std::string> stored;
  for (std::size_t row = 0; row < 6; ++row) {
    stored.push_back(bytes.substr(data + row * recordLength + 2, 22));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{" 123456789012345678.00", "-123456789012345678.13",
                                              "                  2.68", " 123456789012345678.00",
                                              "   1000000000000000.00", "                  0.00"}));
}

// Date-time text reaches dBase VII timestamps and Visual FoxPro datetimes
// with its time of day and milliseconds, whether bound or written in the
// SQL text; a plain date means midnight. dbfread reads the Visual FoxPro
// table; it cannot read dBase VII descriptors, so the timestamps are decoded
// by hand there (milliseconds since 0001-01-01 counted from one day).
TEST_F(DBFConnectionTest, DateTimeTextKeepsItsTimeOfDay) {
  if (!test::HasPythonModule("dbfread"))
    GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"2024-03-05 14:07:09", "2024-03-05 14:07:09.000"},
      {"2024-03-05 14:07:09.123", "2024-03-05 14:07:09.123"},
      {"2024-03-05", "2024-03-05 00:00:00.000"},
      {"1999-12-31 23:59:59.999", "1999-12-31 23:59:59.999"},
  };
  struct TCase {
    TDBFFormat format;
    const char* type;
    const char* script;
  } cases[] = {
      {dfVisualFoxPro, "datetime",
       "import sys, dbfread\n"
       "for r in dbfread.DBF(sys.argv[1]):\n"
       "    print(r['ID'], r['WHEN'].isoformat(' ', 'milliseconds'))\n"},
      {dfdBaseVII, "timestamp",
       "import sys, struct, datetime\n"
       "data = open(sys.argv[1], 'rb').read()\n"
       "count, start, size = struct.unpack('<IHH', data[4:12])\n"
       "for n in range(count):\n"
       "    rec = data[start + n * size:start + (n + 1) * size]\n"
       "    ms = struct.unpack('>d', rec[4:12])[0]\n"
       "    when = datetime.datetime(1, 1, 1) + datetime.timedelta(milliseconds=ms - 86400000)\n"
       "    print(int(rec[1:4]), when.isoformat(' ', 'milliseconds'))\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(DBFFormatName(c.format));
    TTempFolder tables;
    test::CreateTable(c.format, tables.Path(), "T",
                      {Column("ID", "numeric", 3, 0), Column("WHEN", c.type)});
    connection.SetDatabase(tables.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(c.format);
    connection.Connect();
    std::string expected;
    int id = 0;
    for (const auto& [text, shown] : values) {
      Exec(connection, "insert into T values (?, ?)",
           {TVariant::FromInt(++id), TVariant::FromString(text)});
      expected += std::to_string(id) + " " + shown + "\n";
      Exec(connection, fmt::format("insert into T values ({}, '{}')", ++id, text));
      expected += std::to_string(id) + " " + shown + "\n";
    }
    connection.Disconnect();
    std::string script = tables.Write("read.py", c.script);
    int status = 0;
    std::string output = test::RunCommand(
        "/usr/bin/python3 '" + script + "' '" + tables.File("T.DBF") + "' 2>&1", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, expected);
  }
}

TEST_F(DBFConnectionTest, EveryLibraryFunctionIsCallableFromSql) {
  Connect();
  const TDBFFunctions& functions = TDBFFunctions::Instance();
  ASSERT_GT(functions.Count(), 0);
  for (int i = 0; i < functions.Count(); ++i) {
    const TDBFFunctionInfo& info = functions.GetFunctionInfo(i);
    std::string sql = "select " + info.FFunctionName + "(";
    for (int a = 0; a < info.FArgumentCount; ++a) sql += a == 0 ? "NULL" : ", NULL";
    sql += ")";
    std::string message = ErrorOf(connection, sql);
    EXPECT_EQ(message.find("no such function"), std::string::npos) << sql << ": " << message;
    EXPECT_EQ(message.find("wrong number of arguments"), std::string::npos)
        << sql << ": " << message;
  }
}

TEST_F(DBFConnectionTest, LibraryFunctionsGiveTheirResultsInSql) {
  MakeTable();
  Connect();
  Exec(connection, "insert into T values ('ab', 5)");
  struct TCase {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"select PADL(A, 5) from T", "   ab"},     {"select PADR(A, 4, '*') from T", "ab**"},
      {"select UPPER(A) from T", "AB"},          {"select STR(B, 4) from T", "   5"},
      {"select DTOS('2024-03-05')", "20240305"}, {"select MAX(2, 3)", "3"},
      {"select ALLTRIM('  x  ')", "x"},          {"select REPLICATE('ab', 3)", "ababab"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Query(connection, c.sql), TRows({{c.expected}})) << c.sql;
  }
  EXPECT_EQ(ErrorOf(connection, "select MAX('a', 'b')"),
            "Invalid type of argument #1 for function MAX");
}

// Search plans travel as text that SQLite keeps with each statement and
// frees with it; the text gives back the plan exactly, and text that is no
// plan is refused instead of being read as one.
TEST(SearchPlanTest, PlansRoundTripThroughTheirTextAndBadTextIsRefused) {
  TVirtualConstraint plan;
  plan.LocalIndexNo = 2;
  plan.LocalIndexItem = 1;
  plan.Items.resize(3);
  plan.Items[0].FieldIndex = kRowIdFieldIndex;
  plan.Items[0].ArgIndex = 1;
  plan.Items[1].FieldIndex = 4;
  plan.Items[1].ArgIndex = 2;
  plan.Items[1].Operation = voLessOrEqual;
  plan.Items[1].SimpleFieldType = true;
  // Items[2] stays unused, as for a condition SQLite cannot hand over.
  TVirtualConstraint back = DecodeSearchPlan(EncodeSearchPlan(plan).c_str());
  EXPECT_EQ(back.LocalIndexNo, 2);
  EXPECT_EQ(back.LocalIndexItem, 1);
  ASSERT_EQ(back.Items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.Items[i].FieldIndex, plan.Items[i].FieldIndex);
    EXPECT_EQ(back.Items[i].ArgIndex, plan.Items[i].ArgIndex);
    EXPECT_EQ(back.Items[i].Operation, plan.Items[i].Operation);
    EXPECT_EQ(back.Items[i].SimpleFieldType, plan.Items[i].SimpleFieldType);
  }
  for (const char* bad :
       {"", "1 2", "-1 -1 1 3 1", "-1 -1 1 3 1 0 0 9", "-1 5 1 3 1 0 0", "-1 -1 -2", "x"}) {
    SCOPED_TRACE(bad);
    try {
      DecodeSearchPlan(bad);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("Unknown search plan \"") + bad + "\"");
    }
  }
}

}  // namespace
}  // namespace tabulith::dbf
