/*
 * Tests for the application singleton, from the name taken from the executable path to what Run
 * does with and without parameters. Each fixture test points XDG_CONFIG_HOME at a temporary folder
 * and installs TAppHooks in place of the command-line runner, the window, the database and session
 * factories and the exception report. It then builds TTabulith from a command line and calls Run:
 * any parameter picks the command-line path, and no parameter picks the window path, which writes
 * exception.log. The last test starts the real executable without a display and checks its exit
 * codes and messages.
 */
#include "UApp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "TestSupport.h"
#include "UException.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TScopedEnv;
using test::TTempFolder;

// Database factory stub whose Connected answer is fixed at construction and whose type and version
// strings feed the info texts checked below.
class TFakeDatabase : public TDBObjectFactory {
 public:
  explicit TFakeDatabase(bool connected) : connected_(connected) {}
  TLogonOption* LogonOption() override { return nullptr; }
  bool Connected() const override { return connected_; }
  std::string DatabaseType() const override { return "DBF"; }
  std::string ServerVersion() const override { return "7.0"; }

 private:
  bool connected_;
};

class AppTest : public ::testing::Test {
 protected:
  // Config and logs go under the temporary folder, so exception.log is expected at
  // tabulith/exception.log inside it.
  AppTest() : env_("XDG_CONFIG_HOME", temp_.Path()) {}
  // Frees the singleton and clears the hooks so no test sees the previous test's application or
  // callbacks.
  ~AppTest() override {
    TApp::FreeInstance();
    SetAppHooks({});
  }
  // The command line must be set before Instance is first called, since the singleton is built
  // from it.
  TTabulith& Start(std::vector<std::string> params) {
    TTabulith::SetCommandLine("/opt/tabulith/tabulith", std::move(params));
    return TTabulith::Instance();
  }
  TTempFolder temp_;
  TScopedEnv env_;
};

TEST(AppNameTest, RemovesOnlyTheFirstLowerCaseExe) {
  EXPECT_EQ(TApp::AppNameOf("/usr/bin/tabulith"), "tabulith");
  // Only a lowercase ".exe" is stripped: the uppercase name stays whole, and of "a.exe.exe" one
  // ".exe" is removed and one kept.
  EXPECT_EQ(TApp::AppNameOf("/x/Tabulith.exe"), "Tabulith");
  EXPECT_EQ(TApp::AppNameOf("/x/TABULITH.EXE"), "TABULITH.EXE");
  EXPECT_EQ(TApp::AppNameOf("a.exe.exe"), "a.exe");
}

TEST_F(AppTest, AccessorsRaiseWithoutASingleton) {
  auto message = [](auto accessor) {
    try {
      accessor();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([] { TApp::Instance(); }), "TApp not create.");
  EXPECT_EQ(message([] { ConvertApp(); }), "TConvertApp not create.");
  EXPECT_EQ(message([] { DBConvertApp(); }), "TDBConvertApp not create.");
  EXPECT_FALSE(TApp::IsGUIMode());
}

TEST_F(AppTest, AnyParameterRunsTheCommandLine) {
  std::vector<std::string> seen;
  TAppHooks hooks;
  hooks.runCommandLine = [&](const std::vector<std::string>& params) {
    seen = params;
    EXPECT_FALSE(TApp::IsGUIMode());
    return true;
  };
  hooks.runGUI = [](TApp&) -> int {
    ADD_FAILURE() << "no window in command-line mode";
    return 0;
  };
  SetAppHooks(hooks);
  TTabulith& app = Start({"--unknown-parameter"});
  EXPECT_EQ(&TApp::Instance(), &app);
  EXPECT_EQ(&TTabulith::Instance(), &app);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"--unknown-parameter"}));
  // In command-line mode the progress step cap is 1000, and a run without errors writes no
  // exception.log.
  EXPECT_EQ(ProgressStepCap(), 1000);
  EXPECT_FALSE(std::filesystem::exists(temp_.File("tabulith/exception.log")));
}

TEST_F(AppTest, CommandLineFailuresGiveAFailureCodeAndAreLogged) {
  TAppHooks hooks;
  bool fail = true;
  hooks.runCommandLine = [&](const std::vector<std::string>&) -> bool {
    if (fail) throw Exception("logon failed: no folder");
    return false;
  };
  SetAppHooks(hooks);
  TTabulith& app = Start({"session=a.jif"});
  // Clearing first means the searches below match only lines from this Run.
  TDebugHelper::ClearDebugLog();
  EXPECT_EQ(app.Run(), 1);
  std::string log = TDebugHelper::GetDebugLog();
  EXPECT_NE(log.find("[debug]\tStart tabulith"), std::string::npos);
  EXPECT_NE(log.find("[debug]\tlogon failed: no folder"), std::string::npos);
  // A throwing runner and one returning false both give exit code 1.
  fail = false;
  EXPECT_EQ(app.Run(), 1);  // a conversion that reports failure
}

TEST_F(AppTest, NoParameterRunsTheWindowWithItsErrorLogs) {
  TAppHooks hooks;
  std::string reported;
  hooks.showExceptionReport = [&](const std::string& message) { reported = message; };
  hooks.runGUI = [&](TApp& app) {
    EXPECT_TRUE(app.IsGUI());
    EXPECT_TRUE(TApp::IsGUIMode());
    // HandleException passes the message to showExceptionReport and clears the error statistics;
    // the error logged next sets them again.
    app.HandleException(Exception("window failure"));
    EXPECT_FALSE(TExceptionStat::HasErrors());  // reported once, then cleared
    TLog::GetLogger().Error("conversion error");
    EXPECT_TRUE(TExceptionStat::HasErrors());
    return 0;
  };
  SetAppHooks(hooks);
  TTabulith& app = Start({});
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(reported, "window failure");
  // After Run the window flag is off and the statistics log is closed, so the error logged at the
  // end leaves the file unchanged.
  EXPECT_FALSE(app.IsGUI());
  EXPECT_FALSE(TExceptionStat::HasErrors());  // the statistics log is closed
  std::string log = ReadWholeFile(temp_.File("tabulith/exception.log"));
  // Each entry holds "] [error]", a tab, the message and CRLF.
  EXPECT_NE(log.find("] [error]\twindow failure\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] [error]\tconversion error\r\n"), std::string::npos) << log;
  TLog::GetLogger().Error("after the window closed");
  EXPECT_EQ(ReadWholeFile(temp_.File("tabulith/exception.log")), log);
}

TEST_F(AppTest, DestinationDatabaseIsCreatedForDbf) {
  std::vector<std::string> created;
  TAppHooks hooks;
  hooks.createDBObjectFactory = [&](const std::string& type) {
    created.push_back(type);
    return std::make_unique<TFakeDatabase>(true);
  };
  SetAppHooks(hooks);
  TTabulith& app = Start({"x"});
  // A parameter builds only the destination factory, of type "Dbf"; the source has no type,
  // factory or info text.
  EXPECT_EQ(created, (std::vector<std::string>{"Dbf"}));
  EXPECT_EQ(app.SourceDBType(), "");
  EXPECT_EQ(app.DestDBType(), "Dbf");
  EXPECT_EQ(app.SourceDBObjectFactory(), nullptr);
  ASSERT_NE(app.DestDBObjectFactory(), nullptr);
  EXPECT_EQ(app.GetSourceDBInfo(), "");
  // Joins DatabaseType and ServerVersion with CRLF.
  EXPECT_EQ(app.GetDestDBInfo(), "DB Type: DBF\r\nVersion: 7.0");
  std::string info;
  app.GetSystemInfo(info);
  std::vector<std::string> lines = SplitLines(info);
  // Four lines; the first is not checked.
  ASSERT_EQ(lines.size(), 4u) << info;
  EXPECT_TRUE(lines[1].starts_with("System Language: ")) << info;
  EXPECT_EQ(lines[2], "System Decimal Separator: .");
  EXPECT_EQ(lines[3], "Dest DB Version: 7.0");
}

TEST_F(AppTest, FailureWhileBuildingIsReportedAndAborts) {
  TAppHooks hooks;
  std::string reported;
  hooks.createSessionObjectFactory = []() -> std::unique_ptr<TSessionObjectFactory> {
    throw Exception("factory failed");
  };
  hooks.showExceptionReport = [&](const std::string& message) { reported = message; };
  SetAppHooks(hooks);
  // A throw while building the singleton is reported, turned into EAbort, and leaves no instance
  // behind.
  EXPECT_THROW(Start({"x"}), EAbort);
  EXPECT_EQ(reported, "factory failed");
  EXPECT_THROW(TApp::Instance(), Exception);
}

// The real executable, as a user starts it.
struct TRunResult {
  int exitCode;
  std::string output;
};

// Unsets the display variables so no window can open, sets the config home and merges stderr into
// the output. The exit code is -1 when popen fails or the process did not exit normally.
TRunResult RunExecutable(const std::string& arguments, const std::string& configHome) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" +
                        configHome + "' '" TABULITH_EXECUTABLE "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  TRunResult result{-1, ""};
  if (!pipe) return result;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ExecutableTest, SaysWhatItCannotDo) {
  TTempFolder temp;
  TRunResult window = RunExecutable("", temp.Path());
  EXPECT_NE(window.exitCode, 0);
  // Without a display the window cannot open, and it says what to do.
  EXPECT_EQ(window.output,
            "Tabulith cannot open its window: there is no display. Run it with command-line "
            "parameters (see tabulith --help).\n");
  // An argument that is no parameter is refused with the list of the known ones.
  TRunResult commandLine = RunExecutable("anything", temp.Path());
  // "anything" is not name=value, so it is refused with exit code 1.
  EXPECT_EQ(commandLine.exitCode, 1);
  EXPECT_EQ(
      commandLine.output.rfind("Unknown parameter \"anything\". Parameters are name=value", 0), 0u)
      << commandLine.output;
  // An invalid AnsiCodePage in Tabulith/config.ini also gives exit code 1, with a message naming
  // the key.
  temp.Write("Tabulith/config.ini", "[General]\nAnsiCodePage=nonsense\n");
  TRunResult badConfig = RunExecutable("anything", temp.Path());
  EXPECT_EQ(badConfig.exitCode, 1);
  EXPECT_NE(badConfig.output.find("AnsiCodePage"), std::string::npos) << badConfig.output;
}

}  // namespace
}  // namespace tabulith
