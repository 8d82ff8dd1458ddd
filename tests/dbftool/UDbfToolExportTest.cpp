// tabulith-dbf export: values go out with their types, in every format.
#include <gtest/gtest.h>

#include "DbfToolTestSupport.h"
#include "TestSupport.h"

namespace tabulith::dbftool::test {
namespace {

using tabulith::test::TTempFolder;

// One table per format: the SQL that makes it, the SQL that fills it, and the exact JSON Lines
// export expected from it.
struct TRoundTrip {
  const char* Format;
  const char* Create;
  const char* Insert;
  const char* Expected;  // JSON Lines export
  friend void PrintTo(const TRoundTrip& c, std::ostream* out) { *out << c.Format; }
};

// Values written through SQL come back from export as the JSON they stand
// for, within what each field type holds (numbers keep their stored
// decimals, texts their field width).
const TRoundTrip kRoundTrips[] = {
    {"dbase3", "create table T (NAME char(8), AMT numeric(10,3), BORN date, OK logical, NOTE memo)",
     "insert into T values ('Zoë \"q\"', -12.5, '2024-02-29', 1, 'line1\nline2'),"
     " ('', 0, NULL, 0, NULL)",
     "{\"NAME\":\"Zo\u00EB \\\"q\\\"\",\"AMT\":-12.500,\"BORN\":\"2024-02-29\",\"OK\":true,"
     "\"NOTE\":\"line1\\nline2\"}\n"
     // A blank text reads as NULL where the format has no null flags.
     "{\"NAME\":null,\"AMT\":0.000,\"BORN\":null,\"OK\":false,\"NOTE\":null}\n"},
    {"dbase7",
     "create table T (ID integer, AMT numeric(20,0), R double, AT timestamp, OK logical, NOTE "
     "memo)",
     "insert into T values (-7, 123456789012345678, 0.1, '2024-03-05 10:20:30', NULL, 'x'),"
     " (NULL, NULL, NULL, NULL, 0, NULL)",
     "{\"ID\":-7,\"AMT\":123456789012345678,\"R\":0.1,\"AT\":\"2024-03-05T10:20:30.000\","
     "\"OK\":null,\"NOTE\":\"x\"}\n"
     "{\"ID\":null,\"AMT\":null,\"R\":null,\"AT\":null,\"OK\":false,\"NOTE\":null}\n"},
    {"foxpro2", "create table T (NAME char(5), F float(12,4), BORN date, NOTE memo)",
     "insert into T values ('abc', 3.25, '1999-12-31', 'memo'), ('x', -0.0001, NULL, NULL)",
     "{\"NAME\":\"abc\",\"F\":3.2500,\"BORN\":\"1999-12-31\",\"NOTE\":\"memo\"}\n"
     "{\"NAME\":\"x\",\"F\":-0.0001,\"BORN\":null,\"NOTE\":null}\n"},
    {"vfp",
     "create table T (ID integer, PRICE currency, SEEN datetime, OK logical, NOTE memo, BIN blob)",
     "insert into T values (1, 12.3456, '2024-03-05 10:20:30', 1, 'note', X'00FF10'),"
     " (NULL, NULL, NULL, NULL, NULL, NULL)",
     "{\"ID\":1,\"PRICE\":12.3456,\"SEEN\":\"2024-03-05T10:20:30.000\",\"OK\":true,"
     "\"NOTE\":\"note\",\"BIN\":\"AP8Q\"}\n"
     "{\"ID\":null,\"PRICE\":null,\"SEEN\":null,\"OK\":null,\"NOTE\":null,\"BIN\":null}\n"},
};

class ToolExportTest : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(ToolExportTest, GivesBackTheValuesWritten) {
  TTempFolder folder;
  TToolRun made = RunTool({"sql", "--format", GetParam().Format, folder.Path()},
                          std::string(GetParam().Create) + ";\n" + GetParam().Insert + ";\n");
  ASSERT_EQ(made.Status, 0) << made.Err;
  TToolRun run = RunTool({"export", folder.File("T.DBF")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // AMT numeric(10,3) keeps three decimals (-12.5 gives -12.500), numeric(20,0) keeps an 18-digit
  // integer exact, and the blob bytes 00 FF 10 come out in base64 as AP8Q.
  EXPECT_EQ(run.Out, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolExportTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.Format); });

TEST(ToolExportCsvTest, WritesCsvLeavesDeletedRecordsOutAndWritesToAFile) {
  TTempFolder folder;
  TToolRun made = RunTool({"sql", "--format", "dbase3", folder.Path()},
                          "create table T (NAME char(10), N numeric(5,1));"
                          "insert into T values ('a,b', 1.5), ('gone', 2), ('say \"hi\"', NULL);"
                          "delete from T where N = 2;");
  ASSERT_EQ(made.Status, 0) << made.Err;
  // The table is named without its .DBF extension. In CSV, a value holding a comma or quote is
  // quoted with its quotes doubled, NULL becomes an empty field, and the deleted 'gone' record is
  // left out.
  TToolRun csv = RunTool({"export", "--csv", folder.File("T")});
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out, "NAME,N\n\"a,b\",1.5\n\"say \"\"hi\"\"\",\n");
  TToolRun all =
      RunTool({"export", "--deleted", "--output", folder.File("out.jsonl"), folder.File("T.DBF")});
  ASSERT_EQ(all.Status, 0) << all.Err;
  // With --output, the records go to the file and nothing goes to standard output; --deleted
  // brings 'gone' back, its 2 shown with the single decimal of numeric(5,1).
  EXPECT_EQ(all.Out, "");
  EXPECT_EQ(tabulith::test::ReadWholeFile(folder.File("out.jsonl")),
            "{\"NAME\":\"a,b\",\"N\":1.5}\n{\"NAME\":\"gone\",\"N\":2.0}\n"
            "{\"NAME\":\"say \\\"hi\\\"\",\"N\":null}\n");
}

}  // namespace
}  // namespace tabulith::dbftool::test
