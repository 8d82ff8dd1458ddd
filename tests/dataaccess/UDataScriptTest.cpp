// Scripts: splitting text into statements, running them in order, and the
// error handler that decides whether a failing statement stops the rest.
#include "UDataScript.h"

#include <gtest/gtest.h>

#include "DataAccessTestSupport.h"

namespace tabulith::test {
namespace {

// Quoted text in any of the four quote styles, and comments, hide semicolons; a doubled single
// quote stays inside the string. Statements are trimmed, a leading line comment is dropped while
// an inner block comment stays, parts holding only comments or blanks yield nothing, and an
// unclosed quote keeps the rest as one statement.
TEST(SplitSqlStatementsTest, SemicolonsEndStatementsOnlyOutsideQuotesAndComments) {
  struct TCase {
    const char* sql;
    std::vector<std::string> statements;
  };
  const TCase cases[] = {
      {"select 1; select 2", {"select 1", "select 2"}},
      {"insert into T values ('a;b', 'it''s; here');\r\nselect 3;",
       {"insert into T values ('a;b', 'it''s; here')", "select 3"}},
      {"select \"x;y\", [p;q], `r;s` from T", {"select \"x;y\", [p;q], `r;s` from T"}},
      {"-- first; comment\nselect 1 /* inner ; */ + 1;", {"select 1 /* inner ; */ + 1"}},
      {"/* only a comment; */ ;; \n ; -- and another", {}},
      {"select 'never closed; still one", {"select 'never closed; still one"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SplitSqlStatements(c.sql), c.statements) << c.sql;
}

class DataScriptTest : public DataAccessTest {
 protected:
  void SetUp() override {
    DataAccessTest::SetUp();
    Connect();
    script.SetConnection(&connection);
    // The second statement fails: the table T exists already.
    script.SetSQL(
        "create table T (A char(10));\n"
        "create table T (B char(1));\n"
        "insert into T values ('after; it')");
  }
  // The handler logs each failure as "statement => message" and gives the fixed answer, so tests
  // can check both what failed and what happened next.
  TScriptErrorHandler Record(TScriptErrorAction answer) {
    return [this, answer](const std::string& statement, const Exception& error) {
      errors.push_back(statement + " => " + error.what());
      return answer;
    };
  }

  TDataScript script;
  std::vector<std::string> errors;
};

TEST_F(DataScriptTest, AllStatementsSucceed) {
  script.SetSQL(
      "create table T (A char(10)); insert into T values ('x'); insert into T values ('y')");
  script.SetErrorHandler(Record(TScriptErrorAction::eaAbort));
  EXPECT_TRUE(script.Execute());
  // ExecutedCount counts the statements run, here all three, and Execute returns true only when
  // none failed.
  EXPECT_EQ(script.ExecutedCount(), 3);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Rows("select A from T order by A"), TRows({{"x"}, {"y"}}));
}

TEST_F(DataScriptTest, HandlerThatContinuesRunsTheRest) {
  script.SetErrorHandler(Record(TScriptErrorAction::eaContinue));
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.ErrorCount(), 1);
  // The failing statement counts as executed, so continuing after it still gives 3; the insert
  // then runs, with its quoted semicolon kept.
  EXPECT_EQ(script.ExecutedCount(), 3);
  EXPECT_EQ(errors,
            (std::vector<std::string>{"create table T (B char(1)) => Table \"T\" already exists"}));
  EXPECT_EQ(Rows("select A from T"), TRows({{"after; it"}}));
}

TEST_F(DataScriptTest, HandlerThatStopsSkipsTheRest) {
  script.SetErrorHandler(Record(TScriptErrorAction::eaAbort));
  EXPECT_FALSE(script.Execute());
  // Aborting stops after the failing second statement, so the count is 2 and the insert never
  // runs, leaving T empty.
  EXPECT_EQ(script.ExecutedCount(), 2);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Rows("select count(*) from T"), TRows({{"0"}}));
}

TEST_F(DataScriptTest, WithoutAHandlerOrFromAThrowingOneTheErrorLeavesExecute) {
  EXPECT_EQ(ErrorOf([&] { script.Execute(); }), "Table \"T\" already exists");
  // The first run already created T, so it is dropped for the second run to fail the same way.
  Exec("drop table T");
  // The way the program's SQL executor reports a failing statement.
  script.SetErrorHandler([](const std::string&, const Exception& error) -> TScriptErrorAction {
    throw Exception(error.what());
  });
  EXPECT_EQ(ErrorOf([&] { script.Execute(); }), "Table \"T\" already exists");
  // The throw ended the script before the insert, so T is empty again.
  EXPECT_EQ(Rows("select count(*) from T"), TRows({{"0"}}));
}

}  // namespace
}  // namespace tabulith::test
