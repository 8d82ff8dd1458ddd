#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Named loggers with appenders. A logger hands a message to every appender
// whose threshold the message level reaches, prefixed by the level's text.
// Loggers own only their list; appenders belong to whoever created them and
// must be detached (RemoveAppender) before they are destroyed.
namespace tabulith {

using TLogLevel = std::uint8_t;
inline constexpr TLogLevel kLogDebug = 0;
inline constexpr TLogLevel kLogInfo = 1;
inline constexpr TLogLevel kLogWarn = 2;
inline constexpr TLogLevel kLogError = 3;
inline constexpr TLogLevel kLogFatal = 4;

// "[debug]\t" ... "[fatal]\t"; any other value gets the debug prefix.
const char* LogLevelPrefix(TLogLevel level);

class TLogAppender {
 public:
  virtual ~TLogAppender() = default;
  virtual void Append(const std::string& text) = 0;
  TLogLevel Level() const { return level_; }
  void SetLevel(TLogLevel level) { level_ = level; }
  void SetLevelDebug() { level_ = kLogDebug; }
  void SetLevelInfo() { level_ = kLogInfo; }
  void SetLevelError() { level_ = kLogError; }

 private:
  TLogLevel level_ = kLogDebug;
};

// Appends time-stamped lines to a text file through AppendLogLine. An empty
// file name drops every message.
class TFileLogAppender : public TLogAppender {
 public:
  explicit TFileLogAppender(std::string fileName) : fileName_(std::move(fileName)) {}
  void Append(const std::string& text) override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// Keeps the lines in memory, each stamped with the local time. With a size
// limit the text is cut back to its last characters on every 1001st append;
// between cuts it may grow beyond the limit (joining and splitting on every
// message would cost too much for the debug log).
class TMemoryLogAppender : public TLogAppender {
 public:
  explicit TMemoryLogAppender(std::size_t maxSize = 0) : maxSize_(maxSize) {}
  void Append(const std::string& text) override;
  // Every line followed by "\r\n".
  std::string GetText() const;
  void Clear();
  std::size_t MaxSize() const { return maxSize_; }
  void SetMaxSize(std::size_t size) { maxSize_ = size; }
  std::size_t LineCount() const { return lines_.size(); }

 private:
  void TrimToMaxSize();
  std::vector<std::string> lines_;
  std::size_t maxSize_;
  int appendCounter_ = 0;
};

class TLogger {
 public:
  explicit TLogger(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void AddAppender(TLogAppender* appender);
  void RemoveAppender(TLogAppender* appender);
  bool HasAppender(const TLogAppender* appender) const;
  void Log(TLogLevel level, std::string_view text);
  void Debug(std::string_view text) { Log(kLogDebug, text); }
  void Info(std::string_view text) { Log(kLogInfo, text); }
  void Warn(std::string_view text) { Log(kLogWarn, text); }
  void Error(std::string_view text) { Log(kLogError, text); }

 private:
  std::string name_;
  std::vector<TLogAppender*> appenders_;
};

// The process-wide registry of loggers; names ignore letter case.
class TLog {
 public:
  static TLogger& GetLogger();  // "Global"
  static TLogger& GetLogger(std::string_view name);
};

// Writes "[yyyy-mm-dd hh:mm:ss:zzz] " + text + CR LF to the file in the ANSI
// code page, opening and closing it for every line, under one process-wide
// lock. Throws EInOutError when the file cannot be opened or written.
void AppendLogLine(const std::string& fileName, std::string_view text);

// The always-on debug log (a memory appender of 524288 characters on "Global")
// and the set of input files whose details were already logged.
class TDebugHelper {
 public:
  static constexpr std::size_t kDebugLogSize = 524288;
  static std::string GetDebugLog();
  static void ClearDebugLog();
  static void AddProcessedFile(const std::string& fileName);
  static bool IsFileProcessed(const std::string& fileName);
  static TMemoryLogAppender& Appender();
};

// The small error log of interactive mode: tells after a conversion whether any
// error was logged. Does not exist in command-line mode.
class TExceptionStat {
 public:
  static constexpr std::size_t kSize = 1024;
  static void Open();
  static void Close();
  static bool HasErrors();
  static void Clear();
  // When errors were logged: shows `message` through the report handler (the
  // window installs one), then clears.
  static void ReportIfErrors(const std::string& message);
  using ReportHandler = void (*)(const std::string& message, const std::string& details);
  static void SetReportHandler(ReportHandler handler);
  static std::string GetText();
};

}  // namespace tabulith
