#include "UBatchOptions.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "UDBFDBLogonOption.h"
#include "UIniFile.h"
#include "UPasswordCipher.h"

namespace tabulith {
namespace {

TEST(BatchOptionsTest, NamesFollowTheSessionAndAreChecked) {
  TBatchOptions options;
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorText, "Please enter sessoin file name.");
  options.PresetSessionFile("/data/run.v2.jif");
  EXPECT_EQ(options.LogFile, "/data/run.v2.log");
  EXPECT_EQ(options.BatchFile, "/data/run.v2.sh");
  EXPECT_TRUE(options.Validate());
  options.LogFile = "";
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorText, "Please enter log file name.");
  options.LogFile = "/data/run.v2.jif";
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorText, "The log file cannot be the session file.");
  options.LogFile = "/data/l.log";
  options.BatchFile = "/data/../data/run.v2.jif";
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorText, "The batch file cannot be the session file.");
}

TEST(BatchOptionsTest, EveryArgumentIsSingleQuoted) {
  EXPECT_EQ(TBatchOptions::ShellQuote("it's $(x) `y` \"z\""), "'it'\\''s $(x) `y` \"z\"'");
  TBatchOptions options;
  options.ExecutablePath = "/opt/tabulith";
  options.SessionFile = "/s/a b.jif";
  options.LogFile = "/s/a b.log";
  EXPECT_EQ(options.ScriptText(),
            "#!/bin/sh\nexec '/opt/tabulith' 'session=/s/a b.jif' 'logfile=/s/a b.log'\n");
}

TEST(BatchOptionsTest, TheLogonTextNeverShowsThePassword) {
  TDBFDBLogonOption logon;
  logon.Database = "/db";
  logon.Password = "a\"b\" dbf_x=\"c";
  TLogonBatchOptions options;
  options.DestLogonOption = &logon;
  std::string text = options.DestLogonText();
  EXPECT_EQ(text,
            "DBF (Target DB)\ndbf_username=\"\" dbf_password=\"******\" dbf_database=\"/db\" "
            "dbf_format=\"\" dbf_unicode=\"False\"");
}

class BatchScriptTest : public ::testing::Test {
 protected:
  // A session converting data.json into a new table of the folder `db`,
  // all inside `folder`.
  void MakeSession(const std::string& folder) {
    std::filesystem::create_directories(folder + "/db");
    temp_.Write(Relative(folder, "data.json"),
                "{\"id\":1,\"name\":\"a\"}\n{\"id\":2,\"name\":\"b\"}\n");
    temp_.Write(Relative(folder, "create.sql"),
                "create table [t] ([id] numeric(5,0), [name] char(10));\n");
    EXPECT_EQ(test::RunTabulith(folder, {"sql=create.sql", "dbf_database=db"}).exitCode, 0);
    temp_.Write(
        Relative(folder, "s.jif"),
        "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
        "SourceFile=data.json\r\nDestTable=t\r\nLoadType=1\r\nDestFields=ID***|NAME***\r\n");
  }
  std::string Relative(const std::string& folder, const std::string& name) {
    return std::filesystem::relative(folder + "/" + name, temp_.Path()).string();
  }
  // Options writing the script for folder/s.jif with the folder's logon.
  TLogonBatchOptions Options(const std::string& folder, TDBFDBLogonOption& logon) {
    logon.Database = folder + "/db";
    logon.DBFFormat = "dfAuto";
    logon.Password = "pw";
    TLogonBatchOptions options;
    options.DestLogonOption = &logon;
    options.ExecutablePath = TABULITH_EXECUTABLE;
    options.PresetSessionFile(folder + "/s.jif");
    return options;
  }
  test::TTempFolder temp_;
};

TEST_F(BatchScriptTest, TheScriptRunsTheSessionWithTheStoredLogon) {
  std::string folder = temp_.File("work");
  MakeSession(folder);
  TDBFDBLogonOption logon;
  TLogonBatchOptions options = Options(folder, logon);
  ASSERT_TRUE(options.Validate()) << options.ErrorText;
  options.WriteFiles();
  TIniFile session(folder + "/s.jif");
  EXPECT_EQ(session.ReadString("TargetDB", "Password", ""), EncryptPassword("pw"));
  EXPECT_EQ(session.ReadString("TargetDB", "Database", ""), folder + "/db");
  struct stat info {};
  ASSERT_EQ(stat(options.BatchFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((folder + "/s.jif").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // it holds the stored logon now

  test::TRunResult run =
      test::RunShell(temp_.Path(), "sh " + TBatchOptions::ShellQuote(options.BatchFile));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string log = test::ReadWholeFile(folder + "/s.log");
  EXPECT_NE(log.find("Total Convert Records: 2"), std::string::npos) << log;
}

TEST_F(BatchScriptTest, PathsThatLookLikeCommandsRunNothing) {
  std::string folder = temp_.File("x $(touch pwned) `touch pwned2` \"q\" it's");
  MakeSession(folder);
  TDBFDBLogonOption logon;
  TLogonBatchOptions options = Options(folder, logon);
  options.WriteFiles();
  test::TRunResult run =
      test::RunShell(temp_.Path(), "sh " + TBatchOptions::ShellQuote(options.BatchFile));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(temp_.File("pwned")));
  EXPECT_FALSE(std::filesystem::exists(temp_.File("pwned2")));
  EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
  EXPECT_NE(test::ReadWholeFile(options.LogFile).find("Total Convert Records: 2"),
            std::string::npos);
}

}  // namespace
}  // namespace tabulith
