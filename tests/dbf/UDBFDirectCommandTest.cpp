// The engine's own table commands sent as SQL text to a folder connection:
// PACK, ZAP, DROP TABLE, REINDEX, CREATE/DROP INDEX and ALTER TABLE work on
// the files, and the SQL side follows what they did.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UDBFMetaData.h"
#include "UStringUtil.h"

namespace tabulith::dbf {
namespace {

namespace fs = std::filesystem;
using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;
using test::Column;
using TRows = std::vector<std::vector<std::string>>;

std::string Show(const TVariant& v) {
  if (v.IsNull()) return "NULL";
  if (v.Type() == TVariantType::Bytes) return v.RawBytes();
  return v.AsString();
}

TRows Query(TDBFConnection& connection, const std::string& sql) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  TRows rows;
  for (bool row = command.Execute(); row; row = command.Fetch()) {
    std::vector<std::string> values;
    for (int c = 0; c < command.ColumnCount(); ++c) values.push_back(Show(command.ColumnValue(c)));
    rows.push_back(values);
  }
  return rows;
}

void Exec(TDBFConnection& connection, const std::string& sql) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Execute();
}

std::string ErrorOf(TDBFConnection& connection, const std::string& sql) {
  try {
    Exec(connection, sql);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// "NAME TYPE" of every column a select of the table declares.
std::vector<std::string> DeclaredColumns(TDBFConnection& connection, const std::string& table) {
  TDBFDirectCommand command(connection);
  command.SetSQL("select * from " + table + " where 1=0");
  command.Execute();
  std::vector<std::string> columns;
  for (int c = 0; c < command.ColumnCount(); ++c)
    columns.push_back(command.ColumnName(c) + " " + command.ColumnDeclType(c));
  return columns;
}

std::uint32_t HeaderRecordCount(const std::string& file) {
  std::string bytes = ReadWholeFile(file);
  return static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
         static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned char>(bytes[7]) << 24;
}

class DBFDirectCommandTest : public ::testing::Test {
 protected:
  void Connect(TDBFFormat format, TDBFConnectMode mode = cmShared) {
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(format);
    connection.SetConnectMode(mode);
    connection.Connect();
  }
  bool Exists(const std::string& name) { return fs::exists(folder.File(name)); }
  // The field names and live records dbfread finds, "A|B" per line, after
  // a first line with the header's record count.
  std::string Dbfread(const std::string& table) {
    std::string script = folder.Write("read.py",
                                      "import sys, dbfread\n"
                                      "t = dbfread.DBF(sys.argv[1], char_decode_errors='replace')\n"
                                      "print(t.header.numrecords, '|'.join(t.field_names))\n"
                                      "for r in t:\n"
                                      "    print('|'.join(str(v).rstrip() for v in r.values()))\n");
    int status = 0;
    std::string output = test::RunCommand(
        "/usr/bin/python3 '" + script + "' '" + folder.File(table) + "' 2>&1", status);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
  // Rows of the Indexes/IndexColumns metadata of one table, the named
  // columns joined with '|'.
  std::vector<std::string> IndexRows(const std::string& kind, const std::string& table,
                                     const std::vector<std::string>& columns) {
    TDBFMetaData metaData(connection);
    TDBFMetaDataResult result = metaData.Get(kind, {{"TABLE_NAME", table}});
    std::vector<std::string> rows;
    for (const auto& row : result.Rows) {
      std::string text;
      for (const std::string& column : columns) {
        for (std::size_t c = 0; c < result.Columns.size(); ++c) {
          if (result.Columns[c] != column) continue;
          if (!text.empty()) text += "|";
          text += Show(row[c]);
        }
      }
      rows.push_back(text);
    }
    return rows;
  }

  TTempFolder folder;
  TDBFConnection connection;
};

// PACK, PACK DBF and PACK MEMO on a table with a memo field and a deleted
// record: which file is rebuilt, and that every reader sees the same rows.
TEST_F(DBFDirectCommandTest, PackVariantsRebuildTheirFiles) {
  struct TCase {
    const char* sql;
    std::uint32_t recordsLeft;
  } cases[] = {{"pack T", 2}, {"pack dbf T", 2}, {"pack memo T", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TTempFolder caseFolder;
    connection.Disconnect();
    connection.SetDatabase(caseFolder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(dfdBaseIV);
    connection.Connect();
    Exec(connection, "create table T (A char(5), M memo)");
    Exec(connection,
         "insert into T values ('one', 'first memo'), ('two', 'second memo'), "
         "('three', 'third memo')");
    Exec(connection, "delete from T where A = 'two'");
    // With dfAuto the action takes the format from the table file.
    connection.Disconnect();
    connection.SetDBFFormat(dfAuto);
    connection.Connect();
    Exec(connection, c.sql);
    EXPECT_EQ(HeaderRecordCount(caseFolder.File("T.DBF")), c.recordsLeft);
    EXPECT_EQ(Query(connection, "select A, M from T order by A"),
              TRows({{"one", "first memo"}, {"three", "third memo"}}));
    EXPECT_FALSE(fs::exists(caseFolder.File("T.DBF.TMP")));
    EXPECT_FALSE(fs::exists(caseFolder.File("T.TMP")));
    // The table is registered again and takes new rows.
    Exec(connection, "insert into T values ('four', 'fourth memo')");
    EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"3"}}));
  }
}

TEST_F(DBFDirectCommandTest, DbfreadSeesOnlyTheLiveRowsAfterPack) {
  if (!test::HasPythonModule("dbfread"))
    GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  Connect(dfdBaseIII);
  Exec(connection, "create table T (A char(5), B numeric(3,0))");
  Exec(connection, "insert into T values ('a', 1), ('b', 2), ('c', 3), ('d', 4)");
  Exec(connection, "delete from T where B = 2 or B = 4");
  Exec(connection, "pack T");
  EXPECT_EQ(Dbfread("T.DBF"), "2 A|B\na|1\nc|3\n");
}

TEST_F(DBFDirectCommandTest, ZapEmptiesTableAndIndex) {
  Connect(dfVisualFoxPro);
  Exec(connection, "create table T (ID integer primary key, A char(5))");
  const auto emptyIndexSize = fs::file_size(folder.File("T.CDX"));
  Exec(connection, "insert into T values (1, 'a'), (2, 'b')");
  Exec(connection, "zap T");
  EXPECT_EQ(fs::file_size(folder.File("T.CDX")), emptyIndexSize);
  EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"0"}}));
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  std::size_t dataOffset =
      static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  EXPECT_EQ(bytes.size(), dataOffset);  // no end marker in Visual FoxPro
  EXPECT_EQ(HeaderRecordCount(folder.File("T.DBF")), 0u);
  // The tag was emptied with the records: the old keys name no record.
  Exec(connection, "insert into T values (1, 'c')");
  EXPECT_EQ(Query(connection, "select A from T where ID >= 1"), TRows({{"c"}}));
}

TEST_F(DBFDirectCommandTest, DropTableDeletesItsFilesAndForgetsIt) {
  Connect(dfdBaseVII);
  Exec(connection, "create table T (ID integer primary key, NAME char(10), NOTE memo)");
  Exec(connection, "insert into T (NAME, NOTE) values ('x', 'memo text')");
  for (const char* name : {"T.DBF", "T.MDX", "T.DBT"}) EXPECT_TRUE(Exists(name)) << name;
  Exec(connection, "drop table T");
  for (const char* name : {"T.DBF", "T.MDX", "T.DBT"}) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_EQ(ErrorOf(connection, "select * from T"), "no such table: T");
  EXPECT_EQ(ErrorOf(connection, "drop table T"), "Table \"T\" not found");
  TDBFMetaData metaData(connection);
  EXPECT_TRUE(metaData.Get("Tables", {}).Rows.empty());
  // The name is free again.
  Exec(connection, "create table T (A char(2))");
  EXPECT_EQ(Query(connection, "select count(*) from T"), TRows({{"0"}}));
}

// Table names that need quoting live through the engine's own statements
// and through SQL alike.
TEST_F(DBFDirectCommandTest, AwkwardTableNamesWorkWhenQuoted) {
  Connect(dfdBaseIV);
  struct TCase {
    const char* quoted;
    const char* file;
  } cases[] = {
      {"[a b]", "a b.DBF"},       {"\"a b\"", "a b.DBF"},
      {"\"a]b\"", "a]b.DBF"},     {"[a\"b]", "a\"b.DBF"},
      {"\"a\"\"b\"", "a\"b.DBF"}, {"[select]", "select.DBF"},
      {"\"order\"", "order.DBF"}, {"[café au lait]", "café au lait.DBF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    const std::string t = c.quoted;
    Exec(connection, "create table " + t + " ([id] numeric(5,0), [from] char(10))");
    EXPECT_TRUE(Exists(c.file));
    Exec(connection, "create index byfrom on " + t + " ([from])");
    EXPECT_TRUE(Exists(fs::path(c.file).replace_extension(".MDX").string()));
    Exec(connection, "insert into " + t + " ([id], [from]) values (1, 'x'), (2, 'y')");
    Exec(connection, "update " + t + " set [from] = 'z' where [id] = 2");
    Exec(connection, "delete from " + t + " where [from] = 'x'");
    EXPECT_EQ(Query(connection, "select [id], [from] from " + t + " where [from] = 'z'"),
              TRows({{"2", "z"}}));
    Exec(connection, "drop table " + t);
    EXPECT_FALSE(Exists(c.file));
  }
}

// A Visual FoxPro integer primary key numbers the records itself, as an
// AUTOINC field does, whether the key is declared on the column or as a
// table constraint: the field carries the autoincrement flag and counts 1,
// 2, 3. A number the data gives is kept (an insert that names one, an edit
// that changes it), and the counter moves past it.
TEST_F(DBFDirectCommandTest, VisualFoxProIntegerPrimaryKeyCounts) {
  Connect(dfVisualFoxPro);
  for (const char* sql :
       {"create table t ([id] integer, [name] char(5) not null, CONSTRAINT pk_t PRIMARY KEY([id]))",
        "create table t ([id] integer primary key, [name] char(5) not null)"}) {
    SCOPED_TRACE(sql);
    Exec(connection, sql);
    std::string bytes = ReadWholeFile(folder.File("t.DBF"));
    EXPECT_EQ(bytes[32 + 11], 'I');
    EXPECT_EQ(bytes[32 + 18], format::kFPFlagAutoinc | format::kFPFlagBinary);
    for (const char* name : {"a", "b", "c"}) {
      Exec(connection, std::string("insert into t ([name]) values ('") + name + "')");
    }
    Exec(connection, "insert into t ([id], [name]) values (42, 'd')");
    Exec(connection, "update t set [id] = 99 where [name] = 'a'");
    Exec(connection, "update t set [name] = 'bb' where [id] = 2");
    Exec(connection, "insert into t ([name]) values ('e')");
    EXPECT_EQ(Query(connection, "select [id], [name] from t order by [id]"),
              TRows({{"2", "bb"}, {"3", "c"}, {"42", "d"}, {"99", "a"}, {"100", "e"}}));
    EXPECT_EQ(Dbfread("t.DBF"), "5 ID|NAME\n99|a\n2|bb\n3|c\n42|d\n100|e\n");
    Exec(connection, "drop table t");
  }
}

// A folder opened for tables of every kind creates Visual FoxPro tables.
TEST_F(DBFDirectCommandTest, CreateTableInAnAutoFolderMakesAVisualFoxProTable) {
  Connect(dfAuto);
  Exec(connection, "create table t ([when] datetime, [name] char(5))");
  EXPECT_EQ(static_cast<std::uint8_t>(ReadWholeFile(folder.File("t.DBF"))[0]), 0x30);
  Exec(connection, "insert into t values ('2024-03-05 10:20:30.125', 'a')");
  EXPECT_EQ(Query(connection, "select [when], [name] from t"),
            TRows({{"2024-03-05 10:20:30.125", "a"}}));
}

// "drop table a b" once dropped table a; now nothing is touched.
TEST_F(DBFDirectCommandTest, TextAfterTheTableNameIsRefused) {
  Connect(dfdBaseIV);
  Exec(connection, "create table a (x char(1))");
  Exec(connection, "insert into a values ('1')");
  for (const char* sql : {"drop table a b", "zap a b", "pack a b", "reindex a b"}) {
    EXPECT_EQ(ErrorOf(connection, sql), "Unexpected token b") << sql;
  }
  EXPECT_EQ(ErrorOf(connection, "create table c d (x char(1))"), "Unexpected token d");
  EXPECT_EQ(ErrorOf(connection, "create table c (x char(1)) d"), "Unexpected token d");
  EXPECT_EQ(ErrorOf(connection, "alter table a add y char(1) z"), "Unexpected token z");
  EXPECT_EQ(ErrorOf(connection, "create index i on a (x) z"), "Unexpected token z");
  EXPECT_FALSE(Exists("a.MDX"));
  EXPECT_NE(ErrorOf(connection, "select y from a"), "no error");
  EXPECT_FALSE(Exists("c.DBF"));
  EXPECT_FALSE(Exists("c d.DBF"));
  EXPECT_EQ(Query(connection, "select x from a"), TRows({{"1"}}));
}

// A table is a file of the folder; a name that is a path would put it elsewhere.
TEST_F(DBFDirectCommandTest, CreateTableRefusesNamesThatArePaths) {
  Connect(dfdBaseIII);
  fs::create_directory(folder.File("sub"));
  for (const char* name : {"../up", "sub/t", ".", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(connection, std::string("create table \"") + name + "\" (x char(1))"),
              std::string("Invalid table name \"") + name +
                  "\": a table name cannot be empty, \".\" or \"..\", nor contain \"/\"");
  }
  EXPECT_FALSE(fs::exists(fs::path(folder.Path()).parent_path() / "up.DBF"));
  EXPECT_FALSE(Exists("sub/t.DBF"));
  EXPECT_FALSE(Exists("..DBF"));
  EXPECT_FALSE(Exists("...DBF"));
  EXPECT_FALSE(Exists(".DBF"));
}

TEST_F(DBFDirectCommandTest, DropTableWithoutItsMemoFileStillDeletesTheTable) {
  Connect(dfdBaseIV);
  Exec(connection, "create table T (A char(5), M memo)");
  Exec(connection, "insert into T values ('a', 'text')");
  connection.Disconnect();
  fs::remove(folder.File("T.DBT"));
  connection.Connect();
  Exec(connection, "drop table T");
  EXPECT_FALSE(Exists("T.DBF"));
}

// Another process holding the table exclusively keeps it from being dropped.
TEST_F(DBFDirectCommandTest, DropTableLeavesATableAnotherProcessHolds) {
  Connect(dfdBaseIII);
  Exec(connection, "create table T (A char(5))");
  Exec(connection, "insert into T values ('a')");
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    try {
      TDBFConnection other;
      other.SetDatabase(folder.Path());
      other.SetDirect(true);
      other.SetDBFFormat(dfdBaseIII);
      other.SetConnectMode(cmExclusive);
      other.Connect();
      status = Query(other, "select A from T") == TRows({{"a"}}) ? 0 : 2;
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) status = 4;
      if (read(done[0], &byte, 1) != 1) status = 5;
    } catch (...) {
      status = 3;
    }
    _exit(status);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string message = ErrorOf(connection, "drop table T");
  if (write(done[1], &byte, 1) != 1) ADD_FAILURE() << "the child was not released";
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(message, "no error");
  EXPECT_TRUE(Exists("T.DBF"));
  EXPECT_EQ(Query(connection, "select A from T"), TRows({{"a"}}));
}

TEST_F(DBFDirectCommandTest, UnknownTablesAreReportedForEveryAction) {
  Connect(dfdBaseIV);
  for (const char* sql : {"drop table NOPE", "pack NOPE", "zap NOPE", "reindex NOPE",
                          "alter table NOPE add column X char(1)", "create index X on NOPE (X)",
                          "drop index X on NOPE"}) {
    EXPECT_EQ(ErrorOf(connection, sql), "Table \"NOPE\" not found") << sql;
  }
}

// An index file copied back from before the last inserts misses their keys;
// REINDEX builds the tags from the records again.
TEST_F(DBFDirectCommandTest, ReindexRebuildsTheTagsFromTheRecords) {
  Connect(dfVisualFoxPro);
  Exec(connection, "create table T (ID integer primary key, A char(5))");
  Exec(connection, "insert into T values (1, 'a'), (2, 'b')");
  connection.Disconnect();
  fs::copy_file(folder.File("T.CDX"), folder.File("old.cdx"));
  connection.Connect();
  Exec(connection, "insert into T values (3, 'c'), (4, 'd')");
  connection.Disconnect();
  fs::copy_file(folder.File("old.cdx"), folder.File("T.CDX"), fs::copy_options::overwrite_existing);
  std::string stale = ReadWholeFile(folder.File("T.CDX"));
  connection.Connect();
  Exec(connection, "reindex T");
  EXPECT_NE(ReadWholeFile(folder.File("T.CDX")), stale);
  EXPECT_EQ(Query(connection, "select A from T where ID >= 3 order by ID"), TRows({{"c"}, {"d"}}));
  EXPECT_EQ(Query(connection, "select A from T where ID = 4"), TRows({{"d"}}));
}

struct TIndexCase {
  TDBFFormat format;
  const char* indexFile;
};

class DBFIndexCommandTest : public DBFDirectCommandTest,
                            public ::testing::WithParamInterface<TIndexCase> {};

TEST_P(DBFIndexCommandTest, CreateAndDropIndexChangeTheTags) {
  const TIndexCase& c = GetParam();
  Connect(c.format);
  Exec(connection, "create table ORDERS (CUSTNO numeric(5,0), NAME char(10))");
  Exec(connection, "insert into ORDERS values (3, 'c'), (1, 'a'), (2, 'b')");
  EXPECT_FALSE(Exists(c.indexFile));
  Exec(connection, "create index custno on orders (custno)");
  EXPECT_TRUE(Exists(c.indexFile));
  EXPECT_EQ(IndexRows("IndexColumns", "ORDERS", {"COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"}),
            (std::vector<std::string>{"CUSTNO|0|ASC"}));
  // The tag holds the keys of the records that were there before it.
  EXPECT_EQ(Query(connection, "select NAME from ORDERS where CUSTNO >= 2 order by NAME"),
            TRows({{"b"}, {"c"}}));
  Exec(connection, "create index name on ORDERS (NAME)");
  EXPECT_EQ(IndexRows("Indexes", "ORDERS", {"TABLE_NAME", "UNIQUE"}).size(), 2u);
  EXPECT_EQ(ErrorOf(connection, "create index X on ORDERS (NOSUCH)"), "Field NOSUCH not found");

  Exec(connection, "drop index CUSTNO on ORDERS");
  EXPECT_EQ(IndexRows("IndexColumns", "ORDERS", {"COLUMN_NAME"}),
            (std::vector<std::string>{"NAME"}));
  Exec(connection, "drop index name on ORDERS");
  EXPECT_TRUE(IndexRows("Indexes", "ORDERS", {"TABLE_NAME"}).empty());
  // The last tag gone, the index file goes too.
  EXPECT_FALSE(Exists(c.indexFile));
  EXPECT_EQ(Query(connection, "select count(*) from ORDERS where CUSTNO < 3"), TRows({{"2"}}));
}

// CREATE INDEX takes a dBase expression as its key; the tag keeps the keys
// of the rows there before it and of every row written after.
TEST_P(DBFIndexCommandTest, AnIndexOnAnExpressionIsMadeAndKept) {
  const TIndexCase& c = GetParam();
  Connect(c.format);
  Exec(connection, "create table ORDERS (CUSTNO numeric(5,0), NAME char(10))");
  Exec(connection, "insert into ORDERS values (3, 'b'), (1, 'A'), (2, 'c')");
  Exec(connection, "create index uname on ORDERS (UPPER(NAME))");
  Exec(connection, "create unique index byno on ORDERS ([CUSTNO])");
  Exec(connection, "insert into ORDERS values (4, 'a')");
  Exec(connection, "update ORDERS set NAME = 'd' where CUSTNO = 3");
  EXPECT_EQ(ErrorOf(connection, "create index X on ORDERS (UPPER(NOSUCH))"),
            "Field NOSUCH not found");
  EXPECT_EQ(ErrorOf(connection, "create index X on ORDERS (CUSTNO, UPPER(NAME))"),
            "Invalid index expression");
  connection.Disconnect();
  auto table = test::OpenTable(c.format, folder.Path(), "ORDERS");
  auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
  int tag = tree.GetIndexNo("UNAME");
  ASSERT_GE(tag, 0);
  EXPECT_EQ(tree.GetIndexExpressionText(tag), "UPPER(NAME)");
  EXPECT_EQ(tree.GetIndexKeyType(tag), 'C');
  // Visual FoxPro fields may hold NULL: the keys start with the byte that
  // tells NULL from a value.
  std::string marker = c.format == dfVisualFoxPro ? "\x80" : "";
  EXPECT_EQ(tree.GetIndexKeyLength(tag), static_cast<int>(10 + marker.size()));
  std::vector<std::pair<std::string, int>> expected = {{marker + "A         ", 2},
                                                       {marker + "A         ", 4},
                                                       {marker + "C         ", 3},
                                                       {marker + "D         ", 1}};
  EXPECT_EQ(tree.Walk(tag), expected);
  EXPECT_EQ(tree.CheckTree(tag), "");
  EXPECT_GE(tree.GetIndexNo("BYNO"), 0);
}

// A condition selects exactly the rows whose values, as SELECT returns
// them, meet it: blank names and dates read as NULL, so IS NULL finds them
// and "= ''" does not; the same with tags serving the searches.
TEST_P(DBFIndexCommandTest, ConditionsSelectTheRowsSelectShows) {
  const TIndexCase& c = GetParam();
  Connect(c.format);
  Exec(connection, "create table T (NAME char(10), BORN date, AMOUNT numeric(8,2))");
  Exec(connection,
       "insert into T values ('a', '2001-02-03', 1.5), (null, null, null), ('', null, 0), "
       "(' b', '1999-12-31', -2), ('a', '2001-02-03', 0)");
  const char* conditions[] = {"NAME is null",     "NAME is not null",    "NAME = ''",
                              "NAME = 'a'",       "NAME < 'b'",          "BORN is null",
                              "BORN is not null", "BORN < '2000-01-01'", "BORN >= '1999-12-31'",
                              "AMOUNT is null",   "AMOUNT = 0",          "AMOUNT < 1",
                              "AMOUNT > -5"};
  auto expectSame = [&](const std::string& phase) {
    for (const char* condition : conditions) {
      TRows shown = Query(connection, std::string("with m as materialized (select rowid as r, * "
                                                  "from T) select r from m where ") +
                                          condition + " order by r");
      TRows searched = Query(
          connection, std::string("select rowid from T where ") + condition + " order by rowid");
      EXPECT_EQ(searched, shown) << phase << ": " << condition;
    }
  };
  expectSame("without tags");
  EXPECT_EQ(Query(connection, "select count(*) from T where BORN is null"), TRows({{"2"}}));
  Exec(connection, "create index n on T (NAME)");
  Exec(connection, "create index b on T (BORN)");
  Exec(connection, "create index m on T (AMOUNT)");
  expectSame("with tags");
}

INSTANTIATE_TEST_SUITE_P(Formats, DBFIndexCommandTest,
                         ::testing::Values(TIndexCase{dfdBaseIV, "ORDERS.MDX"},
                                           TIndexCase{dfdBaseVII, "ORDERS.MDX"},
                                           TIndexCase{dfFoxPro2, "ORDERS.CDX"},
                                           TIndexCase{dfVisualFoxPro, "ORDERS.CDX"}));

TEST_F(DBFDirectCommandTest, AlterTableChangesTheColumnsSqlAndDbfreadSee) {
  Connect(dfdBaseIV);
  Exec(connection, "create table T (A char(5), B numeric(3,0))");
  Exec(connection, "insert into T values ('one', 1), ('two', 2)");

  Exec(connection, "alter table T add column C char(4)");
  EXPECT_EQ(DeclaredColumns(connection, "T"),
            (std::vector<std::string>{"A VARCHAR(5)", "B BIGINT", "C VARCHAR(4)"}));
  Exec(connection, "update T set C = 'new' where B = 2");
  EXPECT_EQ(Query(connection, "select A, B, C from T order by B"),
            TRows({{"one", "1", "NULL"}, {"two", "2", "new"}}));

  Exec(connection, "alter table T alter column A char(8)");
  EXPECT_EQ(DeclaredColumns(connection, "T"),
            (std::vector<std::string>{"A VARCHAR(8)", "B BIGINT", "C VARCHAR(4)"}));
  Exec(connection, "update T set A = 'longer' where B = 1");

  Exec(connection, "alter table T drop column B");
  EXPECT_EQ(DeclaredColumns(connection, "T"),
            (std::vector<std::string>{"A VARCHAR(8)", "C VARCHAR(4)"}));
  EXPECT_EQ(Query(connection, "select A, C from T order by A"),
            TRows({{"longer", "NULL"}, {"two", "new"}}));
  if (!test::HasPythonModule("dbfread")) return;
  EXPECT_EQ(Dbfread("T.DBF"), "2 A|C\nlonger|\ntwo|new\n");
}

// Visual FoxPro keeps a null bit per nullable field in _NullFlags: the first
// nullable field brings it, dropping the last one takes it away.
TEST_F(DBFDirectCommandTest, AlterTableKeepsTheNullFlagsOfVisualFoxPro) {
  Connect(dfVisualFoxPro);
  Exec(connection, "create table T (A char(5) not null)");
  Exec(connection, "insert into T values ('x')");
  TDBFMetaData metaData(connection);
  Exec(connection, "alter table T add column N numeric(5,0) null");
  Exec(connection, "insert into T values ('y', NULL)");
  Exec(connection, "update T set N = 7 where A = 'x'");
  EXPECT_EQ(Query(connection, "select A, N from T order by A"), TRows({{"x", "7"}, {"y", "NULL"}}));
  Exec(connection, "alter table T drop column N");
  EXPECT_EQ(Query(connection, "select * from T order by A"), TRows({{"x"}, {"y"}}));
  EXPECT_EQ(metaData.Get("Columns", {{"TABLE_NAME", "T"}}).Rows.size(), 1u);
  if (!test::HasPythonModule("dbfread")) return;
  EXPECT_EQ(Dbfread("T.DBF"), "2 A\nx\ny\n");
}

// A failing action leaves the table registered, with its rows, and no
// half-written files beside it.
TEST_F(DBFDirectCommandTest, FailedActionLeavesTheTableUsable) {
  Connect(dfdBaseIII);
  Exec(connection, "create table T (A char(5))");
  Exec(connection, "insert into T values ('a')");
  std::string before = ReadWholeFile(folder.File("T.DBF"));
  EXPECT_NE(ErrorOf(connection, "alter table T add column X nosuchtype(3)"), "no error");
  EXPECT_EQ(ErrorOf(connection, "create index X on T (A)"), "CREAETE INDEX is not supported");
  EXPECT_EQ(ReadWholeFile(folder.File("T.DBF")), before);
  EXPECT_NE(connection.DatabaseObject().Tables().Find("T"), nullptr);
  Exec(connection, "insert into T values ('b')");
  EXPECT_EQ(Query(connection, "select A from T order by A"), TRows({{"a"}, {"b"}}));
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, (std::vector<std::string>{"T.DBF"}));
}

// A statement still reading the table keeps its file: the action waits for
// it to finish, and the reading goes on undisturbed.
TEST_F(DBFDirectCommandTest, ActionOnATableBeingReadIsRefused) {
  Connect(dfdBaseIII);
  Exec(connection, "create table T (A char(5))");
  Exec(connection, "insert into T values ('a'), ('b')");
  Exec(connection, "delete from T where A = 'a'");
  TDBFDirectCommand reading(connection);
  reading.SetSQL("select A from T");
  ASSERT_TRUE(reading.Execute());
  EXPECT_EQ(ErrorOf(connection, "pack T"), "Table \"T\" is in use by a running statement");
  EXPECT_EQ(Show(reading.ColumnValue(0)), "b");
  EXPECT_FALSE(reading.Fetch());
  Exec(connection, "pack T");
  EXPECT_EQ(HeaderRecordCount(folder.File("T.DBF")), 1u);
}

// In cmUnsafe the action leaves the table unregistered; the next statement
// registers it again through its "no such table" retry.
TEST_F(DBFDirectCommandTest, UnsafeModeRegistersTheTableOnNextUse) {
  Connect(dfdBaseIII, cmUnsafe);
  Exec(connection, "create table T (A char(5))");
  Exec(connection, "insert into T values ('a'), ('b')");
  Exec(connection, "delete from T where A = 'a'");
  Exec(connection, "pack T");
  EXPECT_EQ(connection.DatabaseObject().Tables().Find("T"), nullptr);
  EXPECT_EQ(Query(connection, "select A from T"), TRows({{"b"}}));
}

}  // namespace
}  // namespace tabulith::dbf
