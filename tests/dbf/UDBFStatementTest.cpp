// Recognising the engine's own statements and parsing column definitions.
#include "UDBFStatement.h"

#include <gtest/gtest.h>

#include "UException.h"

namespace tabulith::dbf {
namespace {

// Only the engine's Exception is caught, so any other exception fails the test rather than
// matching a message.
std::string ErrorOf(const std::string& sql) {
  try {
    TDBFStatementParser::Recognize(sql);
  } catch (const Exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(DBFStatementTest, ColumnDefinitionsWithATablePrimaryKey) {
  // The text mixes CRLF line breaks with blanks before commas, and the parser takes both as white
  // space.
  TDBFStatement s = TDBFStatementParser::Recognize(
      "create table T1 (\r\nID integer not null ,\r\nNAME char(254),\r\nAMT numeric(12,2),\r\n"
      "CONSTRAINT pk_T1 PRIMARY KEY(ID))");
  EXPECT_EQ(s.TableAction, taCreate);
  EXPECT_EQ(s.TableName, "T1");
  ASSERT_EQ(s.Members.Columns.size(), 3u);
  const TColumnInfo& id = s.Members.Columns[0];
  EXPECT_EQ(id.Name, "ID");
  EXPECT_EQ(id.DataType, "integer");
  // -1 marks a size or scale the definition does not give.
  EXPECT_EQ(id.Length, -1);
  EXPECT_TRUE(id.NotNull);
  // An integer column named in the table's primary key becomes an auto-increment column.
  EXPECT_TRUE(id.IsAutoIncrement);
  EXPECT_EQ(s.Members.Columns[1].DataType, "char");
  EXPECT_EQ(s.Members.Columns[1].Length, 254);
  EXPECT_EQ(s.Members.Columns[1].Scale, -1);
  EXPECT_EQ(s.Members.Columns[2].DataType, "numeric");
  EXPECT_EQ(s.Members.Columns[2].Length, 12);
  EXPECT_EQ(s.Members.Columns[2].Scale, 2);
  ASSERT_EQ(s.Members.Constraints.size(), 1u);
  EXPECT_EQ(s.Members.Constraints[0].ConstraintType, ctPrimaryKey);
  // A constraint name given in the SQL is stored in lower case.
  EXPECT_EQ(s.Members.Constraints[0].Name, "pk_t1");
  ASSERT_EQ(s.Members.Constraints[0].Columns.size(), 1u);
  // Constraint columns refer to columns by their index in Columns, not by name.
  EXPECT_EQ(s.Members.Constraints[0].Columns[0].ColumnIndex, 0);
}

TEST(DBFStatementTest, ColumnLevelConstraintsDefaultsAndQuotedNames) {
  // Both "..." and [...] quote names and lose their quotes; the dot in "My.T" stays part of the
  // name.
  TDBFStatement s = TDBFStatementParser::Recognize(
      "CREATE TABLE \"My.T\" (\"ID\" integer primary key, [Code] char(3) unique default 'x', "
      "N autoinc, D double precision not null, UNIQUE (D DESC, Code))");
  EXPECT_EQ(s.TableName, "My.T");
  ASSERT_EQ(s.Members.Columns.size(), 4u);
  // A column-level primary key on an integer column also makes it auto-increment.
  EXPECT_TRUE(s.Members.Columns[0].IsAutoIncrement);
  EXPECT_EQ(s.Members.Columns[1].Name, "Code");
  // The default literal is stored without its single quotes.
  EXPECT_EQ(s.Members.Columns[1].DefaultValue, "x");
  EXPECT_TRUE(s.Members.Columns[2].IsAutoIncrement);
  EXPECT_EQ(s.Members.Columns[3].DataType, "double precision");
  EXPECT_TRUE(s.Members.Columns[3].NotNull);
  // Constraints come in order of appearance: the column-level primary key, the column-level
  // unique, then the table-level UNIQUE.
  ASSERT_EQ(s.Members.Constraints.size(), 3u);
  // Unnamed constraints get lower-case names: pk_ plus the table name, or u_ plus the table name
  // and each column name, joined by underscores.
  EXPECT_EQ(s.Members.Constraints[0].Name, "pk_my.t");
  EXPECT_EQ(s.Members.Constraints[1].Name, "u_my.t_code");
  EXPECT_EQ(s.Members.Constraints[2].Name, "u_my.t_d_code");
  // DESC sets Descending on that constraint column only.
  EXPECT_TRUE(s.Members.Constraints[2].Columns[0].Descending);
  EXPECT_FALSE(s.Members.Constraints[2].Columns[1].Descending);
}

TEST(DBFStatementTest, OtherCommands) {
  // PackMemo and PackDbf come only from a MEMO or DBF word after PACK. "pack memo" alone takes
  // memo as the table name. Doubled quotes inside double quotes give one quote, and a trailing
  // semicolon is dropped.
  struct TCase {
    const char* sql;
    TDBFTableAction action;
    const char* table;
    bool packMemo;
    bool packDbf;
  } cases[] = {
      {"drop table X", taDrop, "X", false, false},
      {"PACK T", taPack, "T", false, false},
      {"pack memo T", taPack, "T", true, false},
      {"pack DBF T", taPack, "T", false, true},
      {"zap \"T\"", taZap, "T", false, false},
      {"reindex T", taReindex, "T", false, false},
      {"drop table [a b];", taDrop, "a b", false, false},
      {"drop table \"a]b\"", taDrop, "a]b", false, false},
      {"drop table \"a\"\"b\"", taDrop, "a\"b", false, false},
      {"zap [select]", taZap, "select", false, false},
      {"pack memo", taPack, "memo", false, false},
      {"pack memo [order]", taPack, "order", true, false},
      {"reindex [café au lait]", taReindex, "café au lait", false, false},
      {"select * from T", taNone, "", false, false},
      {"insert into T values (1)", taNone, "", false, false},
  };
  // Statements the engine does not handle itself come back as taNone with an empty table name, not
  // as an error.
  for (const TCase& c : cases) {
    TDBFStatement s = TDBFStatementParser::Recognize(c.sql);
    // The SQL text is streamed with each failure so the failing case is named.
    EXPECT_EQ(s.TableAction, c.action) << c.sql;
    EXPECT_EQ(s.TableName, c.table) << c.sql;
    EXPECT_EQ(s.PackMemo, c.packMemo) << c.sql;
    EXPECT_EQ(s.PackDbf, c.packDbf) << c.sql;
  }
}

TEST(DBFStatementTest, QuotedTableNamesOfCreateTableAndCreateIndex) {
  // Inside double quotes ']' is an ordinary character and "" is one quote, so the name is a]b "c".
  TDBFStatement s =
      TDBFStatementParser::Recognize("create table \"a]b \"\"c\"\"\" ([select] integer)");
  EXPECT_EQ(s.TableAction, taCreate);
  EXPECT_EQ(s.TableName, "a]b \"c\"");
  ASSERT_EQ(s.Members.Columns.size(), 1u);
  EXPECT_EQ(s.Members.Columns[0].Name, "select");

  // Brackets keep blanks and parentheses inside a table name and inside an index expression.
  s = TDBFStatementParser::Recognize("create index i on [order (x)] ([a b])");
  EXPECT_EQ(s.TableName, "order (x)");
  EXPECT_EQ(s.IndexPieces, std::vector<std::string>{"a b"});
}

TEST(DBFStatementTest, CreateIndexAcceptsBracketsAndUnique) {
  // The index name doubles as the constraint name, and [custno] loses its brackets in IndexPieces.
  TDBFStatement s = TDBFStatementParser::Recognize("create index custno on orders ([custno])");
  EXPECT_EQ(s.TableAction, taCreateIndex);
  EXPECT_EQ(s.TableName, "orders");
  EXPECT_EQ(s.IndexPieces, std::vector<std::string>{"custno"});
  ASSERT_EQ(s.Members.Constraints.size(), 1u);
  EXPECT_EQ(s.Members.Constraints[0].Name, "custno");
  EXPECT_EQ(s.Members.Constraints[0].ConstraintType, ctPrimaryKey);

  // UNIQUE gives ctUnique, and each comma-separated expression is kept as written, function calls
  // included.
  s = TDBFStatementParser::Recognize("create unique index u_t_a on T (A, UPPER(B))");
  EXPECT_EQ(s.TableAction, taCreateIndex);
  EXPECT_EQ(s.Members.Constraints[0].ConstraintType, ctUnique);
  EXPECT_EQ(s.IndexPieces, (std::vector<std::string>{"A", "UPPER(B)"}));

  // Drop index carries only the name, placed in the constraint list.
  s = TDBFStatementParser::Recognize("drop index custno on orders");
  EXPECT_EQ(s.TableAction, taDropIndex);
  EXPECT_EQ(s.Members.Constraints[0].Name, "custno");
}

TEST(DBFStatementTest, AlterColumn) {
  // Blanks after the comma in numeric(10, 2) are allowed.
  TDBFStatement s =
      TDBFStatementParser::Recognize("alter table T add column AMT numeric(10, 2) not null");
  EXPECT_EQ(s.TableAction, taAlter);
  EXPECT_EQ(s.AlterOperation, aoAddField);
  ASSERT_EQ(s.Members.Columns.size(), 1u);
  EXPECT_EQ(s.Members.Columns[0].Name, "AMT");
  EXPECT_EQ(s.Members.Columns[0].DataType, "numeric");
  EXPECT_EQ(s.Members.Columns[0].Length, 10);
  EXPECT_EQ(s.Members.Columns[0].Scale, 2);
  EXPECT_TRUE(s.Members.Columns[0].NotNull);

  // The TABLE and COLUMN words are optional. An int primary key column becomes type AUTOINC,
  // marked auto-increment, and gets a primary key constraint.
  s = TDBFStatementParser::Recognize("ALTER T ADD ID int primary key");
  EXPECT_TRUE(s.Members.Columns[0].IsAutoIncrement);
  EXPECT_EQ(s.Members.Columns[0].DataType, "AUTOINC");
  ASSERT_EQ(s.Members.Constraints.size(), 1u);
  EXPECT_EQ(s.Members.Constraints[0].ConstraintType, ctPrimaryKey);

  // For a drop, the single column holds only the name.
  s = TDBFStatementParser::Recognize("alter table T drop X");
  EXPECT_EQ(s.AlterOperation, aoDropField);
  EXPECT_EQ(s.Members.Columns[0].Name, "X");
}

TEST(DBFStatementTest, MalformedCommandsGiveTheirMessages) {
  // Each case gives the exact message of the exception Recognize throws.
  struct TCase {
    const char* sql;
    const char* message;
  } cases[] = {
      {"create view V as select 1", "Unexpected token view"},
      {"drop trigger X", "Unexpected token trigger"},
      {"create index (a)", "IndexName expected"},
      {"create index i on", "TableName expected"},
      {"create index i on T a", "Invalid index expression"},
      {"create index i on T (a", "Invalid index expression"},
      {"create index i T (a)", "\"ON\" expected instead of \"T\""},
      {"create index i on T (a) b", "Unexpected token b"},
      {"alter table T add A char(3) B", "Unexpected token B"},
      {"alter table T drop A B", "Unexpected token B"},
      {"create table a (x int) b", "Unexpected token b"},
      {"create table a (x int", "\")\" expected at the end of the column list"},
      {"alter table T add A char(3) not 5", "\"NULL\" expected after \"NOT\" instead of \"5\""},
      // One table name only: a name with a blank must be quoted.
      {"drop table a b", "Unexpected token b"},
      {"drop table a; drop table b", "Unexpected token drop"},
      {"drop table if exists a", "Unexpected token exists"},
      {"zap a b", "Unexpected token b"},
      {"pack a [b]", "Unexpected token [b]"},
      {"pack memo a b", "Unexpected token b"},
      {"reindex a b", "Unexpected token b"},
      {"drop index i on a b", "Unexpected token b"},
      {"create table a b (x int)", "Unexpected token b"},
      {"create table a.b c (x int)", "Unexpected token c"},
      {"drop table", "TableName expected"},
      {"zap (a)", "TableName expected"},
  };
  // Tokens after a complete statement are refused, so an unquoted name with a blank, or a second
  // statement after a semicolon, fails.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.sql), c.message) << c.sql;
}

}  // namespace
}  // namespace tabulith::dbf
