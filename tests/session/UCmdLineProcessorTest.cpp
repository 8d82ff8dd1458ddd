// The command line, run as the real executable on real folders.
#include "UCmdLineProcessor.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "UConsoleOutputer.h"
#include "UConvertStatus.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::RunTabulith;
using test::TRunResult;

constexpr const char* kRecords =
    "{\"id\":1,\"name\":\"Zoë\",\"amount\":12.5,\"born\":\"1990-05-17\"}\n"
    "{\"id\":2,\"name\":\"Åke\",\"amount\":-0.25,\"born\":\"2001-12-31\"}\n"
    "{\"id\":3,\"name\":\"O'Neil\",\"amount\":1000,\"born\":null}\n";

class CmdLineTest : public ::testing::Test {
 protected:
  CmdLineTest() {
    std::filesystem::create_directories(temp_.File("db"));
    temp_.Write("data.json", kRecords);
    temp_.Write("create.sql",
                "create table [people] ([id] numeric(5,0), [name] char(20), [amount] "
                "numeric(10,2), [born] date);\n"
                "create table [others] ([id] numeric(5,0), [name] char(20), [amount] "
                "numeric(10,2), [born] date);\n");
    TRunResult created = Run({"dest_sql=create.sql", "dbf_database=db", "dbf_format=dfdBaseIV"});
    EXPECT_EQ(created.exitCode, 0) << created.err;
  }
  TRunResult Run(const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {}) {
    return RunTabulith(temp_.Path(), args, environment);
  }
  // A session of data.json into `table`, logging on to `database` from its
  // TargetDB section (none when empty).
  std::string Session(const std::string& name, const std::string& table,
                      const std::string& database = "db", const std::string& data = "data.json") {
    std::string text =
        "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
        "SourceFile=" +
        data + "\r\nDestTable=" + table +
        "\r\nLoadType=1\r\nDestFields=ID***|NAME***|AMOUNT***|BORN*date*auto detect*\r\n";
    if (!database.empty())
      text += "[TargetDB]\r\nDatabase=" + database + "\r\nDBFFormat=dfdBaseIV\r\n";
    return temp_.Write(name, text);
  }
  std::string Log() { return test::ReadWholeFile(temp_.File("run.log")); }
  std::vector<std::string> Ids(const std::string& table) {
    std::vector<std::string> ids;
    for (auto& record : test::ReadWithDbfread(temp_.File("db/" + table + ".DBF")))
      ids.push_back(record["ID"]);
    return ids;
  }

  test::TTempFolder temp_;
};

TEST_F(CmdLineTest, RunsASessionLoggingOnFromItsTargetSection) {
  Session("s.jif", "people");
  TRunResult run = Run({"session=s.jif", "logfile=run.log"});
  EXPECT_EQ(run.exitCode, 0) << Log();
  std::string log = Log();
  for (const char* line : {"Start Convert", "To Table: [people]", "3 records",
                           "Total Convert Records: 3", "End Convert", "[info]\ts.jif"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  if (!test::PythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  auto records = test::ReadWithDbfread(temp_.File("db/people.DBF"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["NAME"], "Zoë");
  EXPECT_EQ(records[1]["AMOUNT"], "-0.25");
  EXPECT_EQ(records[2]["BORN"], "NULL");
}

TEST_F(CmdLineTest, LogonParametersReplaceTheSessionsSection) {
  Session("s.jif", "people", "missing");
  EXPECT_EQ(Run({"session=s.jif", "logfile=run.log"}).exitCode, 1);
  EXPECT_NE(Log().find("Can not via ini login database"), std::string::npos) << Log();
  TRunResult run =
      Run({"session=s.jif", "dbf_database=db", "dbf_format=dfdBaseIV", "dbf_password=secret"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Total Convert Records: 3"), std::string::npos) << run.out;
  // The password may come from the environment instead.
  EXPECT_EQ(Run({"session=s.jif", "dbf_database=db"}, {"TABULITH_DBF_PASSWORD=secret"}).exitCode,
            0);
}

TEST_F(CmdLineTest, RelativePathsCountFromTheSessionsFolder) {
  std::filesystem::create_directories(temp_.File("elsewhere"));
  Session("sub/s.jif", "people", "../db", "../data.json");
  TRunResult run = test::RunTabulith(temp_.File("elsewhere"), {"session=../sub/s.jif"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Total Convert Records: 3"), std::string::npos) << run.out;
}

TEST_F(CmdLineTest, AWorkspaceRunsEachSession) {
  Session("a.jif", "people", "");
  Session("sessions/b.jif", "others", "", "../data.json");
  temp_.Write("list.txt", "  a.jif \r\n\r\nsessions/b.jif\r\n");
  TRunResult noLogon = Run({"workspace=list.txt", "logfile=run.log"});
  EXPECT_EQ(noLogon.exitCode, 1);
  EXPECT_NE(Log().find("[error]\tCan not logon Target DB, no cmd params, no ini values."),
            std::string::npos)
      << Log();
  TRunResult run = Run({"workspace=list.txt", "dbf_database=db", "dbf_format=dfdBaseIV"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  if (!test::PythonHasModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(Ids("people"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Ids("others"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(CmdLineTest, SqlScriptsRunAgainstTheFolderAndPrintQueries) {
  temp_.Write("q.sql",
              "insert into [people] ([id], [name]) values (7, 'seven');\n"
              "select [id], [name] from [people];\n");
  TRunResult run = Run({"sql=q.sql", "dbf_database=db"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ID\tNAME\n7\tseven\n");
  temp_.Write("bad.sql", "select [nosuch] from [people];\nselect count(*) from [people];\n");
  TRunResult bad = Run({"dest_sql=bad.sql", "dbf_database=db", "logfile=run.log"});
  EXPECT_EQ(bad.exitCode, 1);
  std::string log = Log();
  EXPECT_NE(log.find("[error]\tRun sql error: select [nosuch] from [people]"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[info]\tend execute sql."), std::string::npos) << log;
  EXPECT_NE(log.find("] 1\r\n"), std::string::npos) << log;  // the next statement still ran
}

TEST_F(CmdLineTest, EachFailureIsLoggedAndEndsWithANonZeroCode) {
  Session("s.jif", "people");
  Session("S.JIF.txt", "people");
  temp_.Write("upper.JIF", test::ReadWholeFile(temp_.File("s.jif")));
  Session("missing-table.jif", "nosuch");
  struct TCase {
    std::vector<std::string> args;
    std::string logLine;
  };
  const std::vector<TCase> cases = {
      {{"session=nosuch.jif", "dbf_database=db"}, "[error]\tsession file: nosuch.jif not exists."},
      {{"session=upper.JIF", "dbf_database=db"}, "[error]\tinvalid session file: upper.JIF"},
      {{"workspace=none.txt", "dbf_database=db"}, "[error]\tworkspace file: none.txt not exists."},
      {{"session=s.jif", "dbf_database=" + temp_.File("nowhere")},
       "Can not via cmd login database"},
      {{"session=missing-table.jif"}, "[error]\t"},
      {{"dbf_database=db"}, "[error]\tNothing to run"},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove(temp_.File("run.log"));
    std::vector<std::string> args = c.args;
    args.push_back("logfile=run.log");
    TRunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_NE(Log().find(c.logLine), std::string::npos) << c.args[0] << "\n" << Log();
  }
}

TEST_F(CmdLineTest, HelpVersionAndUnknownParameters) {
  TRunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, CmdLineUsage());
  EXPECT_EQ(Run({"-h"}).exitCode, 0);
  TRunResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tabulith ", 0), 0u) << version.out;
  TRunResult unknown = Run({"sesion=s.jif"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("Unknown parameter \"sesion=s.jif\""), std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.err.find("session, workspace, logfile"), std::string::npos) << unknown.err;
}

TEST(ConsoleOutputerTest, ProgressShowsRatePercentAndTimeLeft) {
  TConvertStatus status;
  status.ConvertedRows = 500;
  status.TotalRows = -1;
  EXPECT_EQ(TConsoleConvertOutputer::ProgressText(status, 10), "500 rows, 50 rows/s");
  status.TotalRows = 1000;
  EXPECT_EQ(TConsoleConvertOutputer::ProgressText(status, 10),
            "500 rows, 50 rows/s, 50%, 00:00:10 left");
}

TEST(ConsoleOutputerTest, ReportLinesGoToTheStreamWithoutALogFile) {
  std::FILE* report = std::tmpfile();
  std::FILE* progress = std::tmpfile();
  {
    TConsoleConvertOutputer outputer(report, progress);
    TConvertStatus status;
    outputer.AttachStatus(status);
    status.Start();
    status.ConvertedRows = 3;
    status.Finish();
    outputer.Output("End Convert");
  }
  std::rewind(report);
  char buffer[256] = {};
  std::string text(buffer, std::fread(buffer, 1, sizeof buffer - 1, report));
  EXPECT_NE(text.find("3 records    Elapsed: "), std::string::npos) << text;
  EXPECT_NE(text.find("End Convert\n"), std::string::npos) << text;
  std::fclose(report);
  std::fclose(progress);
}

}  // namespace
}  // namespace tabulith
