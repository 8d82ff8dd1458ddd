#include "UConsoleOutputer.h"

#include <unistd.h>

#include <fmt/format.h>

#include "UConvertStatus.h"
#include "UDateTime.h"
#include "UValueUtil.h"

namespace tabulith {

namespace {

// The line is rewritten at most this often, so showing it costs nothing.
constexpr double kProgressIntervalMs = 250;

}  // namespace

TConsoleConvertOutputer::TConsoleConvertOutputer(std::FILE* report, std::FILE* progress)
    : report_(report), progress_(progress) {
  if (!progress_ && isatty(STDERR_FILENO)) progress_ = stderr;
}

TConsoleConvertOutputer::~TConsoleConvertOutputer() {
  ClearProgress();
}

void TConsoleConvertOutputer::Output(const std::string& text) {
  if (!LogFile.empty()) {
    TOutputer::Output(text);
    return;
  }
  ClearProgress();
  std::fputs((text + "\n").c_str(), report_);
  std::fflush(report_);
}

void TConsoleConvertOutputer::OnStart(TConvertStatus& status) {
  TLogConvertOutputer::OnStart(status);
  startTick_ = static_cast<double>(TickCount());
  lastShown_ = startTick_;
}

std::string TConsoleConvertOutputer::ProgressText(const TConvertStatus& status, double seconds) {
  double rate = seconds > 0 ? static_cast<double>(status.ConvertedRows) / seconds : 0;
  std::string text = fmt::format("{} rows, {:.0f} rows/s", status.ConvertedRows, rate);
  if (status.TotalRows > 0) {
    double done = static_cast<double>(status.ConvertedRows + status.ErrorRows);
    double percent = 100.0 * done / static_cast<double>(status.TotalRows);
    double left = RemainingTime(done, static_cast<double>(status.TotalRows), seconds * 1000);
    text += fmt::format(", {:.0f}%, {} left", std::min(percent, 100.0),
                        ElapsedText(false, static_cast<std::int64_t>(left)));
  }
  return text;
}

void TConsoleConvertOutputer::OnProgress(TConvertStatus& status) {
  if (!progress_) return;
  double now = static_cast<double>(TickCount());
  if (now - lastShown_ < kProgressIntervalMs) return;
  lastShown_ = now;
  std::string text = ProgressText(status, (now - startTick_) / 1000.0);
  std::string padding(shownWidth_ > text.size() ? shownWidth_ - text.size() : 0, ' ');
  std::fputs(("\r" + text + padding).c_str(), progress_);
  std::fflush(progress_);
  shownWidth_ = text.size();
}

void TConsoleConvertOutputer::OnFinish(TConvertStatus& status) {
  ClearProgress();
  TLogConvertOutputer::OnFinish(status);
}

void TConsoleConvertOutputer::ClearProgress() {
  if (!progress_ || shownWidth_ == 0) return;
  std::string blank(shownWidth_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  std::fputs(blank.c_str(), progress_);
  std::fflush(progress_);
  shownWidth_ = 0;
}

}  // namespace tabulith
