#include "UProgressMonitor.h"

#include <algorithm>

#include <fmt/printf.h>

#include "UApp.h"
#include "UDateTime.h"
#include "UValueUtil.h"

namespace tabulith {

std::int64_t ProgressStepOf(std::int64_t total) {
  std::int64_t step;
  if (total < 100)
    step = 1;
  else if (total < 1000)
    step = 10;
  else if (total <= 9999)
    step = 100;
  else
    step = (total + 99) / 100;
  int cap = ProgressStepCap();
  return cap > 0 ? std::min<std::int64_t>(step, cap) : step;
}

void TGUIProgressMonitor::SetBarMax(std::int64_t max) {
  barMax_ = max;
  if (view_) view_->SetBarMax(max);
}

void TGUIProgressMonitor::SetBarPosition(std::int64_t position) {
  if (totalUnknown_) SetBarMax(position + 1);
  barPosition_ = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(barMax_, 0));
  if (view_) view_->SetBarPosition(barPosition_);
}

void TGUIProgressMonitor::SetPercentText(const std::string& text) {
  percentText_ = text;
  if (view_) view_->SetPercentLabel(text);
}

std::string TGUIProgressMonitor::PercentOf(std::int64_t done) const {
  return fmt::sprintf("%.0f %%", static_cast<double>(done) * 100.0 / static_cast<double>(total_));
}

void TGUIProgressMonitor::SetMax(std::int64_t total) {
  if (total == -1) {
    totalUnknown_ = true;
    SetBarMax(0);
  } else {
    totalUnknown_ = false;
    SetBarMax(total);
  }
  total_ = total;
}

void TGUIProgressMonitor::Progress(std::int64_t done) {
  std::int64_t step = Step == 0 ? 1 : Step;
  if (done % step != 0) return;
  SetBarPosition(done);
  std::string totalText;
  if (total_ <= 0) {
    totalText = "> " + std::to_string(done);
  } else {
    totalText = std::to_string(total_);
    SetPercentText(PercentOf(done));
  }
  double elapsed = static_cast<double>(TickCount()) - StartTick;
  double remaining = RemainingTime(static_cast<double>(done), static_cast<double>(total_), elapsed);
  SetStatusText(std::to_string(done) + " " + UnitWord + " / " + totalText + " " + UnitWord +
                "    Elapsed: " + ElapsedText(false, static_cast<std::int64_t>(elapsed)) +
                "    Remaining: " + ElapsedText(false, static_cast<std::int64_t>(remaining)));
}

void TGUIProgressMonitor::SetFinalPosition(std::int64_t done) {
  SetBarPosition(done);
  if (totalUnknown_) SetBarMax(done);
  if (total_ > 0) SetPercentText(PercentOf(done));
}

void TGUIProgressMonitor::Reset() {
  SetBarPosition(0);
  SetStatusText("");
  SetPercentText("");
  SetErrorText("");
}

void TGUIProgressMonitor::SetErrorText(const std::string& text) {
  errorText_ = text;
  if (view_) view_->SetErrorLabel(text);
}

void TGUIProgressMonitor::SetStatusText(const std::string& text) {
  statusText_ = text;
  if (view_) view_->SetStatusLabel(text);
}

void TGUIProgressMonitor::AppendStatusText(const std::string& text) {
  SetStatusText(statusText_ + "    " + text);
}

}  // namespace tabulith
