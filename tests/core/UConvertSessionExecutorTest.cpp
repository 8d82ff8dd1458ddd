/*
 * Tests for running a conversion session and what it reports. Each fixture test puts in-memory
 * tables and builds a session that reads them into out.csv. It then runs the session through a
 * fresh executor whose outputer writes run.log, and matches the log lines against regular
 * expressions. Cases cover one table, failing rows under an error limit, a set of tables where one
 * fails or the run is stopped, the progress outputer's panel and monitor, and a run inside the
 * window that dumps the session.
 */
#include "UConvertSessionExecutor.h"

#include <gtest/gtest.h>

#include <string_view>

#include "EngineTestSupport.h"
#include "UApp.h"
#include "UBatchOutputer.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "UProcessMessages.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::LogLines;
using test::PutMemoryTable;
using test::TEngineTest;
using test::TextLines;
using test::TMemoryChoiceOptions;
using test::TMemoryTable;

// A pattern per line; the elapsed time is the only part that varies.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  // Line counts must match before any line is compared; each pattern is anchored at both ends, so
  // a line must match in full.
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(RegExIsMatch(lines[i], "^" + patterns[i] + "$"))
        << "line " << i << ": " << lines[i] << "\n   pattern: " << patterns[i];
}

// Escapes regex metacharacters so literal text and paths match as written, e.g. "out.csv" becomes
// "out\.csv".
std::string Quote(const std::string& text) {
  std::string quoted;
  for (char ch : text) {
    if (std::string_view(".^$|()[]{}*+?\\").find(ch) != std::string_view::npos) quoted += '\\';
    quoted += ch;
  }
  return quoted;
}

std::string gReported;
// Report handler keeping the last message; the second argument is ignored.
void RecordReport(const std::string& message, const std::string&) {
  gReported = message;
}

// Four spaces, "Elapsed: " and an HH:MM:SS.mmm time.
const std::string kElapsed = R"(    Elapsed: \d\d:\d\d:\d\d\.\d\d\d)";

class ExecutorTest : public TEngineTest {
 protected:
  // Outputer and executor are kept as members so tests, and the stop handler, can reach the
  // executor during and after Execute; batch may be null.
  bool Run(TConvertSession& session, TBatchOutputer* batch = nullptr) {
    outputer_ = factory_.NewOutputer("", LogFile());
    executor_ = factory_.NewExecutor();
    executor_->SetSession(&session);
    executor_->SetOutputer(outputer_.get());
    executor_->SetBatchOutputer(batch);
    return executor_->Execute();
  }
  std::string LogFile() const { return temp_.File("run.log"); }
  std::string Out() const { return temp_.File("out.csv"); }
  // Builds tables t1 to t<count>, each with column "a" and rows t*10+r, so t2's first row is "21";
  // each table has its own bad file.
  void PutTables(int count, int rows) {
    for (int t = 1; t <= count; ++t) {
      TMemoryTable table{{"a"}, {}, temp_.File("t" + std::to_string(t) + "_bad.txt")};
      for (int r = 1; r <= rows; ++r) table.rows.push_back({std::to_string(t * 10 + r)});
      PutMemoryTable("t" + std::to_string(t), table);
    }
  }

  std::unique_ptr<TOutputer> outputer_;
  std::unique_ptr<TConvertSessionExecutor> executor_;
};

TEST_F(ExecutorTest, OneItemWritesItsLinesInOrder) {
  PutMemoryTable("t", {{"a"}, {{"1"}, {"2"}, {"3"}}, temp_.File("t_bad.txt")});
  auto session = MemorySession("t", Out());
  EXPECT_TRUE(Run(*session));
  ExpectLines(LogLines(LogFile()),
              {"Start Convert", "From Memory: t", Quote("To File: " + Out()),
               "3 records" + kElapsed, "Total Convert Records: 3", "End Convert"});
}

TEST_F(ExecutorTest, FailingRowsAndTheErrorLimitAreReported) {
  TMemoryTable table{
      {"a"}, {{"1"}, {"!write"}, {"!set"}, {"!set"}, {"!set"}, {"6"}}, temp_.File("t_bad.txt")};
  PutMemoryTable("t", table);
  auto session = MemorySession("t", Out(), "marked");
  // Rows 2 to 5 fail. The third failure, at row 5, exceeds the limit of 2, so row 6 is never
  // converted and only row 1 counts.
  session->MiscOptions().ErrorsToAllow = 2;
  EXPECT_FALSE(Run(*session));
  std::string bad = temp_.File("t_bad.txt");
  ExpectLines(
      LogLines(LogFile()),
      {"Start Convert", "Write Data Error, at:  Row 2", "Col: 0  Value: !write  Length: 6", "",
       "Cannot write the row", "Set Value Error, at  Row 3, Col: 0 \\[a\\], Value: !set",
       "Cannot set value !set", "Set Value Error, at  Row 4, Col: 0 \\[a\\], Value: !set",
       "Cannot set value !set", Quote("Maxinum error count (2) exceeded. "),
       Quote("On record index 5, Please see the Bad File: " + bad + "."), "From Memory: t",
       Quote("To File: " + Out()), "1 records" + kElapsed + Quote(".  3 rows can not convert."),
       "Total Convert Records: 1", "End Convert"});
  EXPECT_EQ(TextLines(bad).size(), 4u);
}

TEST_F(ExecutorTest, AFolderWithAFailingItemEndsWithTheSummary) {
  PutTables(3, 2);
  PutMemoryTable("t2", {{"a", "b"}, {{"1", "2"}}, temp_.File("t2_bad.txt")});
  auto session = MemorySetSession({"t1", "t2", "t3"}, Out());
  EXPECT_FALSE(Run(*session));
  // t2 has two columns against the one-column destination opened by t1, so it fails with this
  // message. t3 still converts into the same file under one header.
  std::string fail =
      "ReadColumnCount: 2 > WriteColumnCount: 1, SourceOptions.SelectedColumnCount: 2, "
      "SourceOptions.OriginColumnCount: 2. ";
  ExpectLines(
      LogLines(LogFile()),
      {"Start Convert", "From Memory: t1", Quote("To File: " + Out()), "2 records" + kElapsed,
       "Convert Failed", "ConvertSessionExecutor.Convert GridDataConverter.Execute Exception",
       Quote(fail), "From Memory: t3", Quote("To File: " + Out()), "2 records" + kElapsed,
       "Total Convert Records: 4", "End Convert", "Total 3 files", "Converted 3 files",
       "Succeeded 2 files", Quote("Failed (partly) 1 files"), Quote("Failed (partly) files:"),
       "t2"});
  EXPECT_EQ(TextLines(Out()),
            (std::vector<std::string>{"\"a\"", "\"11\"", "\"12\"", "\"31\"", "\"32\""}));
  auto& choice = dynamic_cast<TMemoryChoiceOptions&>(
      dynamic_cast<TNItemSourceSetOptions&>(session->SourceSetOptions()).Choice());
  EXPECT_EQ(choice.Converted, (std::vector<std::string>{"t1", "t3"}));
  EXPECT_EQ(executor_->FailedItems(), std::vector<std::string>{"t2"});
}

TEST_F(ExecutorTest, StopDuringItemTwoOfFive) {
  PutTables(5, 3);
  auto session = MemorySetSession({"t1", "t2", "t3", "t4", "t5"}, Out());
  TProgressBatchOutputer batch("files");
  bool stopped = false;
  // Stops on the first message-processing call while t2 is current; by then t2 has written one
  // row, which stays in the finished output.
  SetProcessMessagesHandler([&] {
    if (!stopped && session->SourceItemName() == "t2") {
      stopped = true;
      executor_->Stop();
    }
  });
  EXPECT_FALSE(Run(*session, &batch));
  ExpectLines(LogLines(LogFile()),
              {"Start Convert", "From Memory: t1", Quote("To File: " + Out()),
               "3 records" + kElapsed, "Stopped", "From Memory: t2", Quote("To File: " + Out()),
               "1 records" + kElapsed, "Total Convert Records: 4", "End Convert", "Total 5 files",
               "Converted 2 files", "Succeeded 1 files", Quote("Failed (partly) 1 files"),
               Quote("Failed (partly) files:"), "t2"});
  // The destination the two items wrote into is finished and complete.
  EXPECT_EQ(TextLines(Out()),
            (std::vector<std::string>{"\"a\"", "\"11\"", "\"12\"", "\"13\"", "\"21\""}));
  // The stop request is cleared once Execute returns, and the batch counted two items done.
  EXPECT_FALSE(executor_->StopRequested());
  EXPECT_EQ(batch.DoneCount(), 2);
}

TEST_F(ExecutorTest, ItemsAfterAFailedFirstItemStillConvert) {
  PutTables(3, 1);
  TMemoryTable locked({"a"}, {{"x"}});
  // An open error fails the first item; the log ends with its index, and t2 and t3 still convert.
  locked.openError = "I/O error 32";
  PutMemoryTable("t1", locked);
  auto session = MemorySetSession({"t1", "t2", "t3"}, Out());
  EXPECT_FALSE(Run(*session));
  std::vector<std::string> lines = LogLines(LogFile());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Start Convert", "Convert Failed",
                                      "ConvertSessionExecutor.Convert ConvertSession.ConfigOne(0) "
                                      "Exception",
                                      "I/O error 32",
                                      "Please close data file if it is opened in other "
                                      "application."}));
  EXPECT_EQ(lines.back(), "Item on index: 0");
  EXPECT_EQ(TextLines(Out()), (std::vector<std::string>{"\"a\"", "\"21\"", "\"31\""}));
}

TEST_F(ExecutorTest, ProgressOutputerShowsTheFinishLineAndErrors) {
  // Panel that keeps every appended line for comparison.
  struct TPanel : TOutputTextPanel {
    void Clear() override { lines.clear(); }
    void AppendLine(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
  } panel;
  PutMemoryTable("t", {{"a"}, {{"1"}, {"!set"}}, temp_.File("t_bad.txt")});
  auto session = MemorySession("t", Out(), "marked");
  TProgressConvertOutputer outputer(&panel);
  outputer.LogFile = LogFile();
  outputer.ClearOutput();
  TConvertSessionExecutor executor;
  executor.SetSession(session.get());
  executor.SetOutputer(&outputer);
  EXPECT_FALSE(executor.Execute());
  std::string finish =
      "1 records,    Elapsed: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d" +
      Quote(".    From Memory: t,    To File: " + Out() + ".    1 rows can not convert.");
  ExpectLines(
      panel.lines,
      {"Start Convert",
       "Set Value Error, at  Row 2, Col: 0 \\[a\\], Value: !set\r\nCannot set value !set",
       Quote("On record index 3, Please see the Bad File: " + temp_.File("t_bad.txt") + "."),
       finish, "Total Convert Records: 1", "End Convert"});
  // The status text repeats the finish line; with one of two rows converted, the bar is at 1 and
  // shows "50 %".
  EXPECT_TRUE(RegExIsMatch(outputer.Monitor().StatusText(), "^" + finish + "$"));
  EXPECT_EQ(outputer.Monitor().ErrorText(), "Error, please see log.    ");
  EXPECT_EQ(outputer.Monitor().BarPosition(), 1);
  EXPECT_EQ(outputer.Monitor().PercentText(), "50 %");
  std::vector<std::string> logged = LogLines(LogFile());
  // The panel holds the set-value error as one line with an embedded CRLF, which the log file
  // splits into two lines.
  ASSERT_EQ(logged.size(), panel.lines.size() + 1);  // the error text spans two lines
  EXPECT_TRUE(RegExIsMatch(logged[4], "^" + finish + "$")) << logged[4];
}

TEST_F(ExecutorTest, InTheWindowTheSessionIsDumpedAndLoggedErrorsAreReported) {
  PutMemoryTable("t", {{"a"}, {{"!set"}}, temp_.File("t_bad.txt")});
  auto session = MemorySession("t", Out(), "marked");
  TAppHooks hooks;
  // Runs the executor inside the window path, so logged errors are reported when Run ends; the
  // singleton, hooks and report handler are reset right after.
  hooks.runGUI = [&](TApp&) { return Run(*session) ? 0 : 1; };
  SetAppHooks(hooks);
  TExceptionStat::SetReportHandler(&RecordReport);
  gReported.clear();
  TTabulith::SetCommandLine("/opt/tabulith/tabulith", {});
  int code = TTabulith::Instance().Run();
  TApp::FreeInstance();
  SetAppHooks({});
  TExceptionStat::SetReportHandler(nullptr);
  EXPECT_EQ(code, 1);
  // The logged set-value error yields this report, and the session is dumped to recent.mif with
  // its convert type, table and writer kind.
  EXPECT_EQ(gReported, "Convert Has Exception.");
  TIniFile recent(JoinPath(AppDataFolder(), "recent.mif"));
  EXPECT_EQ(recent.ReadString("Load", "ConvertType", ""), "MemoryToTable");
  EXPECT_EQ(recent.ReadString("Load", "MemoryTable", ""), "t");
  EXPECT_EQ(recent.ReadString("Load", "TestWriterKind", ""), "marked");
  EXPECT_TRUE(session->MruList().Items().empty());  // a dump is not a save
}

}  // namespace
}  // namespace tabulith
