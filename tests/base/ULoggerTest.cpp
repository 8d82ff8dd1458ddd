/*
 * Exercises the logging layer through its public calls. Messages from named loggers reach each
 * attached appender, which filters them by level and adds a level prefix. Memory, file and
 * debug-log appenders add time stamps and CR LF, and file appenders write whole lines even from
 * two threads. TExceptionStat collects error messages only between Open and Close and hands them
 * to a report handler.
 */
#include "ULogger.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;

// Records what it receives, without time stamps.
class TRecordingAppender : public TLogAppender {
 public:
  // Stores the text exactly as the logger passes it, so the expectations can compare the level
  // prefix and message without a time stamp.
  void Append(const std::string& text) override { received.push_back(text); }
  std::vector<std::string> received;
};

// Attaches an appender to a logger for one test.
struct TAttached {
  // Logger references from GetLogger are reused across calls and tests. Removing the stack
  // appender in the destructor keeps a logger from holding a pointer to an appender that no longer
  // exists.
  TAttached(TLogger& logger, TLogAppender& appender) : logger(logger), appender(appender) {
    logger.AddAppender(&appender);
  }
  ~TAttached() { logger.RemoveAppender(&appender); }
  TLogger& logger;
  TLogAppender& appender;
};

TEST(LoggerTest, LevelsFilterAndPrefixEachAppender) {
  TLogger& logger = TLog::GetLogger("LevelsTest");
  TRecordingAppender info, error;
  info.SetLevelInfo();
  error.SetLevelError();
  TAttached a(logger, info), b(logger, error);
  logger.Debug("d");
  logger.Info("i");
  logger.Error("e");
  // The expectations below show level 7 reaching even the error-level appender while being
  // labelled "[debug]".
  logger.Log(7, "seven");
  logger.Log(kLogWarn, "w");
  logger.Log(kLogFatal, "f");
  // "d" is below the info appender's level and is dropped. For the error appender, "i" and "w" are
  // dropped as well.
  EXPECT_EQ(info.received, (std::vector<std::string>{"[info]\ti", "[error]\te", "[debug]\tseven",
                                                     "[warn]\tw", "[fatal]\tf"}));
  EXPECT_EQ(error.received, (std::vector<std::string>{"[error]\te", "[debug]\tseven", "[fatal]\tf"}));
}

TEST(LoggerTest, NamesIgnoreCase) {
  // A logger asked for with no name is the same object as "GLOBAL".
  EXPECT_EQ(&TLog::GetLogger("GLOBAL"), &TLog::GetLogger());
  EXPECT_EQ(&TLog::GetLogger("cmdLine"), &TLog::GetLogger("cmdline"));
  EXPECT_NE(&TLog::GetLogger("cmdline"), &TLog::GetLogger());
}

TEST(LoggerTest, DebugLogReceivesGlobalMessages) {
  TLog::GetLogger().Debug("debug helper probe");
  // Only the part from the tab after the time stamp onward is matched, including the CR LF ending.
  EXPECT_NE(TDebugHelper::GetDebugLog().find("\t[debug]\tdebug helper probe\r\n"), std::string::npos);
  TDebugHelper::AddProcessedFile("/a.json");
  EXPECT_TRUE(TDebugHelper::IsFileProcessed("/a.json"));
  // Clearing the debug log also forgets the processed files.
  TDebugHelper::ClearDebugLog();
  EXPECT_FALSE(TDebugHelper::IsFileProcessed("/a.json"));
  EXPECT_EQ(TDebugHelper::GetDebugLog(), "");
}

// Each append stores 10 characters plus CR LF, which is 12 bytes. After 1000 appends that is 12000
// bytes, far over the 1024 limit, yet nothing is cut until the 1001st append.
TEST(LoggerTest, MemoryAppenderTrimsOnEvery1001stAppend) {
  TMemoryLogAppender appender(1024);
  for (int i = 0; i < 1000; ++i) appender.Append("0123456789");
  EXPECT_EQ(appender.LineCount(), 1000u);  // not cut yet
  appender.Append("0123456789");
  std::string text = appender.GetText();
  EXPECT_EQ(text.size(), 1024u);
  // The cut text is exactly 1024 bytes: a run of dots, then the newest lines, ending with the last
  // one.
  EXPECT_EQ(text.substr(0, 6), "......");
  EXPECT_EQ(text.substr(text.size() - 12), "0123456789\r\n");
  // Between trims the text grows again beyond the limit.
  for (int i = 0; i < 100; ++i) appender.Append("0123456789");
  EXPECT_GT(appender.GetText().size(), 1024u);
}

TEST(LoggerTest, MemoryAppenderLineFormat) {
  TMemoryLogAppender appender;
  appender.Append("[info]\thello");
  EXPECT_TRUE(RegExIsMatch(appender.GetText(),
                           R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\t\[info\]\thello\r\n$)"));
  appender.Clear();
  EXPECT_EQ(appender.GetText(), "");
}

TEST(LoggerTest, FileAppenderWritesStampedAnsiLines) {
  TTempFolder temp;
  TFileLogAppender appender(temp.File("run.log"));
  appender.SetLevelInfo();
  TLogger& logger = TLog::GetLogger("cmdline-test");
  TAttached attached(logger, appender);
  // "é" is sent as its two UTF-8 bytes. The file holds the single byte E9, so the file appender
  // re-encodes to a one-byte code page.
  logger.Info("caf\xC3\xA9");
  // Debug is below the info level, so the file holds one line and substr(26) below is exactly that
  // line's text.
  logger.Debug("not written");
  std::string written = ReadWholeFile(temp.File("run.log"));
  // A stamp such as "[2024-03-05 10:11:12:345] " is 26 characters: 1 bracket, 10 for the date, 1
  // space, 12 for the time, the closing bracket and a space.
  EXPECT_TRUE(RegExIsMatch(written.substr(0, 26), R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] $)"));
  EXPECT_EQ(written.substr(26), "[info]\tcaf\xE9\r\n");
  TFileLogAppender silent("");
  // Passes only if the append does not throw.
  silent.Append("dropped");  // an empty file name drops messages
}

TEST(LoggerTest, UnwritableLogFileRaises) {
  EXPECT_THROW(AppendLogLine("/nonexistent/folder/x.log", "text"), EInOutError);
}

// Two threads each write 200 lines through their own appender to the same file. Each line is 2001
// characters: a tag and 2000 x's.
TEST(LoggerTest, ConcurrentFileAppendersWriteWholeLines) {
  TTempFolder temp;
  const std::string file = temp.File("shared.log");
  const std::string longText(2000, 'x');
  auto writer = [&](char tag) {
    TFileLogAppender appender(file);
    for (int i = 0; i < 200; ++i) appender.Append(std::string(1, tag) + longText);
  };
  std::thread t1(writer, 'a'), t2(writer, 'b');
  t1.join();
  t2.join();
  std::vector<std::string> lines = SplitLines(ReadWholeFile(file));
  // Every line must be 26 + 1 + 2000 = 2027 characters, with only x's after position 27, so no two
  // writes were interleaved inside a line.
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), 26u + 1 + longText.size());
    EXPECT_EQ(line.substr(27), longText);
  }
}

// Errors count only between Open and Close, and messages below the error level never count.
TEST(LoggerTest, ExceptionStatCollectsErrorsOnlyWhileOpen) {
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TLog::GetLogger().Error("before open");
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TExceptionStat::Open();
  TLog::GetLogger().Info("info is below the threshold");
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TLog::GetLogger().Error("Convert failed");
  EXPECT_TRUE(TExceptionStat::HasErrors());

  // Static, so the lambda can write it without a capture.
  static std::string reported;
  TExceptionStat::SetReportHandler(
      [](const std::string& message, const std::string& details) { reported = message + "|" + details; });
  TExceptionStat::ReportIfErrors("Convert Has Exception.");
  // 23 is the 22 characters of the message plus the "|" separator. The details hold the collected
  // error line.
  EXPECT_EQ(reported.substr(0, 23), "Convert Has Exception.|");
  EXPECT_NE(reported.find("[error]\tConvert failed"), std::string::npos);
  // Reporting clears the collected errors, so the second ReportIfErrors calls no handler.
  EXPECT_FALSE(TExceptionStat::HasErrors());
  reported.clear();
  TExceptionStat::ReportIfErrors("again");
  EXPECT_EQ(reported, "");
  // Removing the handler and closing keeps this test's state out of later tests.
  TExceptionStat::SetReportHandler(nullptr);
  TExceptionStat::Close();
  TLog::GetLogger().Error("after close");
  EXPECT_FALSE(TExceptionStat::HasErrors());
}

}  // namespace
}  // namespace tabulith
