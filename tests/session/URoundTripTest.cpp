// JSON Lines converted into a table by the real executable and exported
// again by the toolbox give back the values, within what each format holds.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "UBatchOptions.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::RunTabulith;
using test::TRunResult;

// A memo longer than one 512-byte block, ending just past the edge.
const std::string kLongNote = std::string(511, 'x') + "\\u00e9z";
// The JSON escape in kLongNote comes back as the UTF-8 character it names, which takes two bytes,
// so the exported memo is 511 + 2 + 1 = 514 bytes and that character straddles the 512-byte edge.
const std::string kLongNoteOut = std::string(511, 'x') + "\u00e9z";

// Four records, with one empty line between the second and the third. The run's count of 4 checks
// that the empty line is no record. The values sit at the limits of create.sql: "twenty characters
// ok" fills char(20) exactly, 99999999.99 is 11 characters within the width of numeric(12,2),
// -999999999999999 takes all 16 places of numeric(16,0) with its sign, and 2000-02-29 is a leap
// day.
std::string Records() {
  return "{\"name\":\"Zo\\u00eb\",\"amount\":-1234.56,\"cnt\":123456789012,\"born\":\"1999-12-31\","
         "\"at\":\"2024-02-29 13:45:12.345\",\"ok\":true,\"note\":\"line one\\nline two\"}\n"
         "{\"name\":\"  "
         "lead\",\"amount\":0,\"cnt\":0,\"born\":\"1900-01-01\",\"at\":null,\"ok\":false,"
         "\"note\":\"\"}\n"
         "\n"
         "{\"name\":\"\",\"amount\":99999999.99,\"cnt\":-5,\"born\":\"2000-02-29\","
         "\"at\":\"9999-12-31 23:59:59.999\",\"ok\":null,\"note\":null}\n"
         "{\"name\":\"twenty characters ok\",\"amount\":0.01,\"cnt\":-999999999999999,"
         "\"born\":\"1900-01-02\",\"at\":\"1899-12-30 00:00:00\",\"ok\":true,\"note\":\"" +
         kLongNote + "\"}\n";
}

// One storage format under test, with what its export can give back; the four instances at the end
// set it.
struct TFormatCase {
  const char* Format;     // dbf_format
  const char* AtType;     // the date-time column's type; none where the format has none
  bool BlankTextIsNull;   // a field of blanks cannot tell "" from NULL
  bool NamesInUpperCase;  // the format stores field names in upper case
  friend void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.Format; }
};

// Builds the text the toolbox must print for the format: one JSON object per record, keys in field
// order, names upper-cased where the format stores them so. Values come back in the table's
// shapes. Amount 0 comes back as 0.00 because the field has two decimals, and the 1900-01-01 birth
// date comes back as null. Date-times gain a T and milliseconds, so 1899-12-30 00:00:00 reads back
// as 1899-12-30T00:00:00.000.
std::string Expected(const TFormatCase& c) {
  auto name = [&](const char* n) {
    return "\"" + (c.NamesInUpperCase ? UpperCase(n) : std::string(n)) + "\":";
  };
  // Without a date-time column the "at" key and its comma are left out entirely, matching the
  // skipped fifth JSON column.
  auto at = [&](const char* value) { return c.AtType ? name("at") + value + "," : std::string(); };
  // Only the char field of the third record depends on this. The second record's empty memo is
  // expected as "" in every format, and the third record's null memo as null.
  std::string blank = c.BlankTextIsNull ? "null" : "\"\"";
  return "{" + name("name") + "\"Zo\u00eb\"," + name("amount") + "-1234.56," + name("cnt") +
         "123456789012," + name("born") + "\"1999-12-31\"," + at("\"2024-02-29T13:45:12.345\"") +
         name("ok") + "true," + name("note") + "\"line one\\nline two\"}\n" + "{" + name("name") +
         "\"  lead\"," + name("amount") + "0.00," + name("cnt") + "0," + name("born") + "null," +
         at("null") + name("ok") + "false," + name("note") + "\"\"}\n" + "{" + name("name") +
         blank + "," + name("amount") + "99999999.99," + name("cnt") + "-5," + name("born") +
         "\"2000-02-29\"," + at("\"9999-12-31T23:59:59.999\"") + name("ok") + "null," +
         name("note") + "null}\n" + "{" + name("name") + "\"twenty characters ok\"," +
         name("amount") + "0.01," + name("cnt") + "-999999999999999," + name("born") +
         "\"1900-01-02\"," + at("\"1899-12-30T00:00:00.000\"") + name("ok") + "true," +
         name("note") + "\"" + kLongNoteOut + "\"}\n";
}

// Parameterised over TFormatCase, so each format runs the same create, convert and export steps.
class RoundTripTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(RoundTripTest, ExportGivesBackWhatTheConversionStored) {
  const TFormatCase& c = GetParam();
  test::TTempFolder temp;
  temp.Write("data.jsonl", Records());
  // Gives create.sql a fifth column "at" only for formats with a date-time type, so the field
  // order matches the fields list below.
  std::string at = c.AtType ? std::string(", [at] ") + c.AtType : "";
  temp.Write("create.sql",
             "create table [t] ([name] char(20), [amount] numeric(12,2), [cnt] "
             "numeric(16,0), [born] date" +
                 at + ", [ok] logical, [note] memo);\n");
  // The database folder must exist before the run that creates the table in it.
  std::filesystem::create_directories(temp.File("db"));
  // This first run of the executable only executes create.sql against the DBF folder in the chosen
  // format.
  TRunResult created = RunTabulith(temp.Path(), {"dest_sql=create.sql", "dbf_database=db",
                                                 std::string("dbf_format=") + c.Format});
  ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
  // Every JSON column goes to the field of its position; without a date-time
  // field the "at" column (the fifth) is left out.
  std::string fields = c.AtType ? "NAME***|AMOUNT***|CNT***|BORN***|AT***|OK***|NOTE***"
                                : "NAME***|AMOUNT***|CNT***|BORN***|OK***|NOTE***";
  // JSON columns are numbered from 1, so leaving out "at" lists 1 to 4 and then 6 and 7; with no
  // Columns key, each column goes to the field of its position.
  std::string columns = c.AtType ? "" : "Columns=1|2|3|4|6|7\r\n";
  temp.Write("s.jif",
             "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
             "SourceFile=data.jsonl\r\nDestTable=t\r\nLoadType=1\r\n" +
                 columns + "DestFields=" + fields +
                 "\r\n[TargetDB]\r\nDatabase=db\r\n"
                 "DBFFormat=" +
                 c.Format + "\r\n");
  TRunResult run = RunTabulith(temp.Path(), {"session=s.jif"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Four, not five: the empty line in data.jsonl is no record.
  EXPECT_NE(run.out.find("Total Convert Records: 4"), std::string::npos) << run.out;
  // 1900-01-01 stands for "no date": stored as NULL, and the report says so.
  EXPECT_NE(run.out.find("Field \"BORN\": 1 dates 1899-12-31 or 1900-01-01 were stored as NULL"),
            std::string::npos)
      << run.out;

  // The toolbox path and the table file are shell-quoted before they join the command line; the
  // table is read from t.DBF in the database folder.
  TRunResult exported =
      test::RunShell(temp.Path(), TBatchOptions::ShellQuote(TABULITH_DBF_TOOL) + " export " +
                                      TBatchOptions::ShellQuote(temp.File("db/t.DBF")));
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out, Expected(c));
}

// Two formats have a date-time column, and only dfVisualFoxPro keeps "" apart from NULL in a char
// field; each test is named after its Format.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         ::testing::Values(TFormatCase{"dfdBaseIII", nullptr, true, true},
                                           TFormatCase{"dfdBaseVII", "timestamp", true, false},
                                           TFormatCase{"dfFoxPro2", nullptr, true, true},
                                           TFormatCase{"dfVisualFoxPro", "datetime", false, true}),
                         [](const auto& info) { return std::string(info.param.Format); });

}  // namespace
}  // namespace tabulith
