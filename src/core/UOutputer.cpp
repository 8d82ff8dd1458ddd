#include "UOutputer.h"

#include "UConvertStatus.h"
#include "UDateTime.h"
#include "ULogger.h"
#include "UValueUtil.h"

namespace tabulith {

void TOutputer::Output(const std::string& text) {
  if (!LogFile.empty()) AppendLogLine(LogFile, text);
}

void TConvertOutputer::AttachStatus(TConvertStatus& status) {
  status_ = &status;
  status.OnError = [this](TConvertStatus& s) { OnError(s); };
  status.OnMessage = [this](TConvertStatus& s) { OnMessage(s); };
  status.OnStart = [this](TConvertStatus& s) { OnStart(s); };
  status.OnFinish = [this](TConvertStatus& s) { OnFinish(s); };
  status.OnProgress = [this](TConvertStatus& s) { OnProgress(s); };
}

// ---- TLogConvertOutputer

void TLogConvertOutputer::OnError(TConvertStatus& status) {
  Output(status.ErrorText);
}

void TLogConvertOutputer::OnMessage(TConvertStatus& status) {
  Output(status.Message);
}

void TLogConvertOutputer::OnFinish(TConvertStatus& status) {
  std::string text = std::to_string(status.ConvertedRows) + " records" + "    Elapsed: " +
                     ElapsedText(true, static_cast<std::int64_t>(status.ElapsedMs()));
  if (status.ErrorRows > 0)
    text += ".  " + std::to_string(status.ErrorRows) + " rows can not convert.";
  if (!status.SourceDesc.empty() && !status.DestDesc.empty()) {
    Output(status.SourceDesc);
    Output(status.DestDesc);
  }
  Output(text);
  for (const std::string& note : status.Notes) Output(note);
}

// ---- TProgressConvertOutputer

TProgressConvertOutputer::TProgressConvertOutputer(TOutputTextPanel* panel, TProgressView* view)
    : panel_(panel), monitor_(view) {}

void TProgressConvertOutputer::ClearOutput() {
  if (panel_) panel_->Clear();
  monitor_.Reset();
}

void TProgressConvertOutputer::Output(const std::string& text) {
  if (panel_) panel_->AppendLine(text);
  TOutputer::Output(text);
}

void TProgressConvertOutputer::OnError(TConvertStatus& status) {
  Output(status.ErrorText);
}

void TProgressConvertOutputer::OnStart(TConvertStatus& status) {
  monitor_.StartTick = static_cast<double>(TickCount());
  monitor_.SetMax(status.TotalRows);
  monitor_.Step = ProgressStepOf(status.TotalRows);
  monitor_.Progress(0);
}

void TProgressConvertOutputer::OnProgress(TConvertStatus& status) {
  monitor_.Progress(status.ConvertedRows);
}

void TProgressConvertOutputer::OnFinish(TConvertStatus& status) {
  monitor_.SetMax(status.TotalRows);
  monitor_.SetFinalPosition(status.ConvertedRows);
  std::string text =
      std::to_string(status.ConvertedRows) + " " + monitor_.UnitWord +
      ",    Elapsed: " + ElapsedText(true, static_cast<std::int64_t>(status.ElapsedMs()));
  if (!status.SourceDesc.empty() && !status.DestDesc.empty())
    text += ".    " + status.SourceDesc + ",    " + status.DestDesc;
  text += ".    ";
  if (status.ErrorRows > 0) text += std::to_string(status.ErrorRows) + " rows can not convert.";
  monitor_.SetStatusText(text);
  Output(text);
  for (const std::string& note : status.Notes) Output(note);
  std::string errorText =
      (status.ErrorText.empty() ? std::string() : "Error, please see log.    ") + status.Message;
  if (!errorText.empty()) monitor_.SetErrorText(errorText);
}

}  // namespace tabulith
