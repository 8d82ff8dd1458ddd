// tabulith-dbf info and sql, run as the real executable.
#include <filesystem>

#include <gtest/gtest.h>

#include "DbfToolTestSupport.h"
#include "TestSupport.h"
#include "UJsonParser.h"
#include "UJsonValue.h"

namespace tabulith::dbftool::test {
namespace {

using tabulith::test::TTempFolder;

// The member `name` of a JSON text as text ("null" for null).
std::string Member(const std::string& json, const std::string& name) {
  TJsonDocumentPtr doc = ParseString(json);
  // Unparsable text gives a null document and an absent member a null value; both yield <missing>,
  // so a bad reply fails the comparison without dereferencing null.
  const TJsonValue* value = doc ? doc->Root()->GetValue(name) : nullptr;
  return value ? value->AsText() : "<missing>";
}

class ToolInfoTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(ToolInfoTest, DescribesFormatFieldsMemoAndTags) {
  TTempFolder folder;
  // Five rows, so the record count and each tag's key count must be 5.
  MakeSampleTable(folder.Path(), GetParam(), 5);
  TToolRun run = RunTool({"info", "--json", TableFile(folder.Path())});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Member(run.Out, "format"), GetParam().Title);
  EXPECT_EQ(Member(run.Out, "records"), "5");
  TJsonDocumentPtr doc = ParseString(run.Out);
  const TJsonValue* fields = doc->Root()->GetValue("fields");
  // Fields come in creation order (NAME, AMT, BORN, OK, NOTE), so index 1 is AMT and index 4 is
  // NOTE.
  ASSERT_EQ(fields->ElementCount(), 5u);
  // The engine makes every field of a new Visual FoxPro table nullable.
  bool vfp = GetParam().Format == dbf::dfVisualFoxPro;
  EXPECT_EQ(fields->Elements(1)->ToString(),
            std::string(R"({"name":"AMT","type":"N","width":8,"decimals":2,"nullable":)") +
                (vfp ? "true}" : "false}"));
  EXPECT_EQ(fields->Elements(4)->GetValue("type")->AsText(), "M");
  const TJsonValue* memo = doc->Root()->GetValue("memo");
  ASSERT_EQ(memo->ValueType(), TJsonValueType::Object);
  bool fox = GetParam().Format == dbf::dfFoxPro2 || GetParam().Format == dbf::dfVisualFoxPro;
  // The FoxPro memo files of these tables use 64-byte blocks, the dBase ones 512-byte blocks.
  EXPECT_EQ(memo->GetValue("blockSize")->AsText(), fox ? "64" : "512");
  const TJsonValue* tags = doc->Root()->GetValue("tags");
  if (GetParam().Format == dbf::dfdBaseIII) {
    // A dBase III sample table has no production index, so it lists no tags.
    EXPECT_EQ(tags->ElementCount(), 0u);
    return;
  }
  ASSERT_EQ(tags->ElementCount(), 2u);
  // The tag directory of a .CDX keeps its tags in name order.
  bool nameFirst = tags->Elements(0)->GetValue("name")->AsText() == "NAME";
  const TJsonValue* name = tags->Elements(nameFirst ? 0 : 1);
  const TJsonValue* amt = tags->Elements(nameFirst ? 1 : 0);
  EXPECT_EQ(name->GetValue("name")->AsText(), "NAME");
  EXPECT_EQ(name->GetValue("expression")->AsText(), "NAME");
  EXPECT_EQ(name->GetValue("keys")->AsText(), "5");
  EXPECT_EQ(name->GetValue("keyType")->AsText(), "C");
  EXPECT_EQ(amt->GetValue("expression")->AsText(), "AMT");
  EXPECT_EQ(amt->GetValue("keyType")->AsText(), "N");
  EXPECT_EQ(amt->GetValue("keys")->AsText(), "5");

  TToolRun text = RunTool({"info", TableFile(folder.Path())});
  ASSERT_EQ(text.Status, 0) << text.Err;
  // The text form aligns labels and columns with fixed padding, so these lines must match exactly,
  // spaces included.
  EXPECT_NE(text.Out.find("Records:        5\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find(vfp ? "  AMT          N     8   2  nullable\n"
                              : "  AMT          N     8   2\n"),
            std::string::npos)
      << text.Out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolInfoTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ToolSqlTest, PrintsResultsAsTextCsvAndJsonLines) {
  TTempFolder folder;
  ASSERT_EQ(RunTool({"sql", "--format", "vfp", folder.Path(),
                     "create table P (ID integer, NAME char(10), PRICE currency, SEEN datetime)"})
                .Status,
            0);
  // Only the create passes --format; the later runs work on the folder's existing table without
  // it.
  TToolRun insert = RunTool({"sql", folder.Path(),
                             "insert into P values (1, 'a, \"b\"', 12.5, '2024-03-05 10:20:30'), "
                             "(2, NULL, -0.0001, NULL)"});
  ASSERT_EQ(insert.Status, 0) << insert.Err;
  EXPECT_EQ(insert.Out, "2 rows affected\n");
  std::string select = "select ID, NAME, PRICE from P order by ID";

  TToolRun text = RunTool({"sql", folder.Path(), select});
  ASSERT_EQ(text.Status, 0) << text.Err;
  // Each column is as wide as its widest header or value, with two spaces between columns and the
  // last column unpadded; NULL prints as NULL here, as an empty field in CSV and as null in JSON.
  EXPECT_EQ(text.Out,
            "ID  NAME    PRICE\n"
            "--  ------  -------\n"
            "1   a, \"b\"  12.5\n"
            "2   NULL    -0.0001\n");
  TToolRun csv = RunTool({"sql", "--csv", folder.Path(), select});
  EXPECT_EQ(csv.Out, "ID,NAME,PRICE\n1,\"a, \"\"b\"\"\",12.5\n2,,-0.0001\n");
  TToolRun json = RunTool({"sql", "--json", folder.Path(), select});
  EXPECT_EQ(json.Out,
            "{\"ID\":1,\"NAME\":\"a, \\\"b\\\"\",\"PRICE\":12.5}\n"
            "{\"ID\":2,\"NAME\":null,\"PRICE\":-0.0001}\n");
}

TEST(ToolSqlTest, RunsAScriptFromStandardInputWithTheEngineCommands) {
  TTempFolder folder;
  // The ';' inside the comment and the one inside 'x;y' do not split statements; after the delete
  // and the pack, only 'z' is left, and the expected output holds only the select's result.
  TToolRun run = RunTool({"sql", "--csv", "--format", "dbase7", folder.Path()},
                         "create table T (A char(5), B numeric(3,0)); -- a comment; with a ';'\n"
                         "insert into T values ('x;y', 1);\n"
                         "insert into T values ('z', 2);\n"
                         "create index A on T (A);\n"
                         "delete from T where B = 1;\n"
                         "pack T;\n"
                         "reindex T;\n"
                         "select count(*) AS N, min(A) AS A from T;\n");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "N,A\n1,z\n");
  // create index wrote dBase VII's production index file.
  EXPECT_TRUE(std::filesystem::exists(folder.File("T.MDX")));
}

TEST(ToolSqlTest, StopsAtAFailingStatementUnlessToldToContinue) {
  TTempFolder folder;
  std::string script =
      "create table T (A char(5)); select * from NOPE; insert into T values ('x');";
  // Without --continue, the script stops at the unknown table NOPE, so the insert never runs and T
  // stays empty.
  TToolRun stop = RunTool({"sql", folder.Path()}, script);
  EXPECT_EQ(stop.Status, 1);
  EXPECT_NE(stop.Err.find("NOPE"), std::string::npos) << stop.Err;
  EXPECT_EQ(RunTool({"sql", "--csv", folder.Path(), "select count(*) AS N from T"}).Out, "N\n0\n");

  // drop table comes first so the create succeeds again; with --continue the insert runs after the
  // failure, but the exit status still reports the failure.
  TToolRun go = RunTool({"sql", "--continue", folder.Path()}, "drop table T; " + script);
  EXPECT_EQ(go.Status, 1);
  EXPECT_EQ(RunTool({"sql", "--csv", folder.Path(), "select count(*) AS N from T"}).Out, "N\n1\n");
}

TEST(ToolUsageTest, WrongUsageExitsWithTwoAndHelpWithZero) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Needle;  // in standard output for 0, in the error text otherwise
  } cases[] = {
      {{}, 2, "Usage: tabulith-dbf COMMAND"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--help"}, 0, "Commands:"},
      {{"info", "--help"}, 0, "Usage: tabulith-dbf info"},
      {{"sql", "--help"}, 0, "Usage: tabulith-dbf sql"},
      {{"info"}, 2, "info takes one table"},
      {{"info", "--bogus", "x"}, 2, "Unknown option --bogus"},
      {{"info", "/nonexistent/T.DBF"}, 2, "No table /nonexistent/T.DBF"},
      {{"sql", "--format"}, 2, "--format needs a value"},
      {{"sql", "--format", "paradox", "."}, 2, "Unknown table format paradox"},
      {{"sql", "--csv", "--json", ".", "select 1"}, 2, "Choose one of --csv and --json"},
  };
  // Usage errors exit with 2 and print their text to standard error; help exits with 0 and prints
  // to standard output.
  for (const TCase& c : cases) {
    TToolRun run = RunTool(c.Args);
    EXPECT_EQ(run.Status, c.Status) << ::testing::PrintToString(c.Args) << run.Err;
    const std::string& text = c.Status == 0 ? run.Out : run.Err;
    EXPECT_NE(text.find(c.Needle), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tabulith::dbftool::test
