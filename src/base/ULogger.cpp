#include "ULogger.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "UDateTime.h"
#include "UEncoding.h"
#include "UFile.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kGlobalLoggerName = "Global";
constexpr int kTrimEveryAppends = 999;

// Serialises the loggers' appender lists and deliveries, so a logger can be
// used from any thread.
std::recursive_mutex& LogMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The one lock for every write of a log line to a file.
std::mutex& FileLineMutex() {
  static std::mutex mutex;
  return mutex;
}

struct TRegistryState {
  std::map<std::string, std::unique_ptr<TLogger>, TCaseInsensitiveLess> loggers;
  TMemoryLogAppender debugAppender{TDebugHelper::kDebugLogSize};
  std::unordered_set<std::string> processedFiles;
  std::unique_ptr<TMemoryLogAppender> exceptionStat;
  TExceptionStat::ReportHandler reportHandler = nullptr;
};

TLogger& FindOrAdd(TRegistryState& state, std::string_view name) {
  auto it = state.loggers.find(name);
  if (it == state.loggers.end())
    it = state.loggers.emplace(std::string(name), std::make_unique<TLogger>(std::string(name))).first;
  return *it->second;
}

// Created on first use: the registry, then the always-on debug log attached to
// "Global" at level debug.
TRegistryState& State() {
  static TRegistryState* state = [] {
    auto* s = new TRegistryState;  // lives until the process ends; loggers may log from atexit
    s->debugAppender.SetLevelDebug();
    FindOrAdd(*s, kGlobalLoggerName).AddAppender(&s->debugAppender);
    return s;
  }();
  return *state;
}

}  // namespace

const char* LogLevelPrefix(TLogLevel level) {
  switch (level) {
    case kLogInfo: return "[info]\t";
    case kLogWarn: return "[warn]\t";
    case kLogError: return "[error]\t";
    case kLogFatal: return "[fatal]\t";
    default: return "[debug]\t";
  }
}

void TFileLogAppender::Append(const std::string& text) {
  if (fileName_.empty()) return;
  AppendLogLine(fileName_, text);
}

void TMemoryLogAppender::Append(const std::string& text) {
  std::string line = LogTimestamp();
  line += '\t';
  line += text;
  lines_.push_back(std::move(line));
  if (maxSize_ == 0) return;
  if (appendCounter_ > kTrimEveryAppends) {
    appendCounter_ = 0;
    TrimToMaxSize();
  } else {
    ++appendCounter_;
  }
}

void TMemoryLogAppender::TrimToMaxSize() {
  std::string text = GetText();
  if (Utf8Length(text) <= maxSize_) return;
  std::string kept = "......";
  kept += Utf8Right(text, maxSize_ > 6 ? maxSize_ - 6 : 0);
  lines_ = SplitLines(kept);
}

std::string TMemoryLogAppender::GetText() const {
  std::size_t size = 0;
  for (const auto& line : lines_) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TMemoryLogAppender::Clear() {
  lines_.clear();
  appendCounter_ = 0;
}

void TLogger::AddAppender(TLogAppender* appender) {
  std::lock_guard lock(LogMutex());
  if (appender && !HasAppender(appender)) appenders_.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender) {
  std::lock_guard lock(LogMutex());
  appenders_.erase(std::remove(appenders_.begin(), appenders_.end(), appender), appenders_.end());
}

bool TLogger::HasAppender(const TLogAppender* appender) const {
  std::lock_guard lock(LogMutex());
  return std::find(appenders_.begin(), appenders_.end(), appender) != appenders_.end();
}

void TLogger::Log(TLogLevel level, std::string_view text) {
  std::lock_guard lock(LogMutex());
  for (TLogAppender* appender : appenders_) {
    if (level < appender->Level()) continue;
    std::string line = LogLevelPrefix(level);
    line += text;
    appender->Append(line);
  }
}

TLogger& TLog::GetLogger() { return GetLogger(kGlobalLoggerName); }

TLogger& TLog::GetLogger(std::string_view name) {
  std::lock_guard lock(LogMutex());
  return FindOrAdd(State(), name);
}

void AppendLogLine(const std::string& fileName, std::string_view text) {
  std::string line(1, '[');
  line += LogTimestamp();
  line += "] ";
  line += text;
  line += "\r\n";
  std::string bytes = Utf8ToAnsi(line);
  std::lock_guard lock(FileLineMutex());
  TFileHandle file(fileName, TFileHandle::Mode::Append);
  file.Write(bytes);
  file.Close();
}

std::string TDebugHelper::GetDebugLog() {
  std::lock_guard lock(LogMutex());
  return State().debugAppender.GetText();
}

void TDebugHelper::ClearDebugLog() {
  std::lock_guard lock(LogMutex());
  State().debugAppender.Clear();
  State().processedFiles.clear();
}

void TDebugHelper::AddProcessedFile(const std::string& fileName) {
  std::lock_guard lock(LogMutex());
  State().processedFiles.insert(fileName);
}

bool TDebugHelper::IsFileProcessed(const std::string& fileName) {
  std::lock_guard lock(LogMutex());
  return State().processedFiles.count(fileName) > 0;
}

TMemoryLogAppender& TDebugHelper::Appender() { return State().debugAppender; }

void TExceptionStat::Open() {
  std::lock_guard lock(LogMutex());
  auto& state = State();
  if (state.exceptionStat) return;
  state.exceptionStat = std::make_unique<TMemoryLogAppender>(kSize);
  state.exceptionStat->SetLevelError();
  TLog::GetLogger().AddAppender(state.exceptionStat.get());
}

void TExceptionStat::Close() {
  std::lock_guard lock(LogMutex());
  auto& state = State();
  if (!state.exceptionStat) return;
  TLog::GetLogger().RemoveAppender(state.exceptionStat.get());
  state.exceptionStat.reset();
}

bool TExceptionStat::HasErrors() {
  std::lock_guard lock(LogMutex());
  return State().exceptionStat && State().exceptionStat->LineCount() > 0;
}

void TExceptionStat::Clear() {
  std::lock_guard lock(LogMutex());
  if (State().exceptionStat) State().exceptionStat->Clear();
}

std::string TExceptionStat::GetText() {
  std::lock_guard lock(LogMutex());
  return State().exceptionStat ? State().exceptionStat->GetText() : std::string();
}

void TExceptionStat::ReportIfErrors(const std::string& message) {
  if (!HasErrors()) return;
  ReportHandler handler;
  {
    std::lock_guard lock(LogMutex());
    handler = State().reportHandler;
  }
  if (handler) handler(message, GetText());
  Clear();
}

void TExceptionStat::SetReportHandler(ReportHandler handler) {
  std::lock_guard lock(LogMutex());
  State().reportHandler = handler;
}

}  // namespace tabulith
