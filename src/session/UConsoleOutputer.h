#pragma once

#include <cstdio>
#include <string>

#include "UOutputer.h"

// The run report of the command line: into the log file when one is given,
// otherwise onto standard output, where a terminal user expects it. While
// standard error is a terminal, a long run also shows a progress line there
// (rows, rows/s, and percent and time left when the row count is known),
// rewritten in place and cleared before any other line.
namespace tabulith {

class TConsoleConvertOutputer : public TLogConvertOutputer {
 public:
  // `progress` (not owned, may be null) receives the progress line; by
  // default standard error when it is a terminal, else nothing.
  explicit TConsoleConvertOutputer(std::FILE* report = stdout, std::FILE* progress = nullptr);
  ~TConsoleConvertOutputer() override;

  void Output(const std::string& text) override;
  void OnStart(TConvertStatus& status) override;
  void OnProgress(TConvertStatus& status) override;
  void OnFinish(TConvertStatus& status) override;

  // The progress text for a status after `seconds` (exposed for tests).
  static std::string ProgressText(const TConvertStatus& status, double seconds);

 private:
  void ClearProgress();

  std::FILE* report_;
  std::FILE* progress_;
  double startTick_ = 0;
  double lastShown_ = 0;
  std::size_t shownWidth_ = 0;
};

}  // namespace tabulith
