#pragma once

#include <cstdint>
#include <string>

// Progress displays. A monitor gets a total, the count done so far and texts,
// and decides what a display shows: the bar position, the percentage, the
// status line with elapsed and remaining time, and the error text. The window
// draws those values through a TProgressView; the logic lives here so it can
// be driven without a window.
namespace tabulith {

class TProgressMonitor {
 public:
  virtual ~TProgressMonitor() = default;
  virtual void SetMax(std::int64_t total) = 0;
  virtual void Progress(std::int64_t done) = 0;
  virtual void SetFinalPosition(std::int64_t done) = 0;
  virtual void Reset() = 0;
  virtual void SetErrorText(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;

  double StartTick = 0;  // milliseconds of the tick counter
  std::int64_t Step = 1;
  std::string UnitWord = "records";
};

// Does nothing (downloads on the command line).
class TMockProgressMonitor : public TProgressMonitor {
 public:
  void SetMax(std::int64_t) override {}
  void Progress(std::int64_t) override {}
  void SetFinalPosition(std::int64_t) override {}
  void Reset() override {}
  void SetErrorText(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
};

// What a window shows for a monitor: a progress bar, a status label, a
// percentage label and an error label (each label's hint repeats its text).
class TProgressView {
 public:
  virtual ~TProgressView() = default;
  virtual void SetBarMax(std::int64_t max) = 0;
  virtual void SetBarPosition(std::int64_t position) = 0;
  virtual void SetStatusLabel(const std::string& text) = 0;
  virtual void SetPercentLabel(const std::string& text) = 0;
  virtual void SetErrorLabel(const std::string& text) = 0;
};

class TGUIProgressMonitor : public TProgressMonitor {
 public:
  // The view is not owned; null shows nothing (the values are still kept).
  explicit TGUIProgressMonitor(TProgressView* view = nullptr) : view_(view) {}
  void SetView(TProgressView* view) { view_ = view; }

  // -1: the total is not known (the bar grows with the count).
  void SetMax(std::int64_t total) override;
  // Shows the count when it is a multiple of Step: bar, percentage and
  // "<done> <unit> / <total> <unit>    Elapsed: hh:mm:ss    Remaining: hh:mm:ss"
  // (the total reads "> <done>" when not known).
  void Progress(std::int64_t done) override;
  void SetFinalPosition(std::int64_t done) override;
  void Reset() override;
  void SetErrorText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  // Appends "    " + text to the status text.
  void AppendStatusText(const std::string& text);

  std::int64_t Total() const { return total_; }
  bool TotalUnknown() const { return totalUnknown_; }
  std::int64_t BarMax() const { return barMax_; }
  std::int64_t BarPosition() const { return barPosition_; }
  const std::string& StatusText() const { return statusText_; }
  const std::string& PercentText() const { return percentText_; }
  const std::string& ErrorText() const { return errorText_; }

 private:
  void SetBarPosition(std::int64_t position);
  void SetBarMax(std::int64_t max);
  void SetPercentText(const std::string& text);
  std::string PercentOf(std::int64_t done) const;

  TProgressView* view_;
  std::int64_t total_ = 0;
  bool totalUnknown_ = false;
  std::int64_t barMax_ = 0;
  std::int64_t barPosition_ = 0;
  std::string statusText_;
  std::string percentText_;
  std::string errorText_;
};

// How often a display of `total` rows refreshes: 1 below 100, 10 below 1000,
// 100 up to 9999, total/100 (rounded up) above, at most ProgressStepCap().
std::int64_t ProgressStepOf(std::int64_t total);

}  // namespace tabulith
