#include "UIterativeConverter.h"

#include "ULogger.h"
#include "UProcessMessages.h"

namespace tabulith {

TIterativeConverter::TIterativeConverter() : status_(std::make_unique<TConvertStatus>()) {}

TIterativeConverter::~TIterativeConverter() = default;

bool TIterativeConverter::Execute() {
  try {
    Init();
    if (!SkipConversion()) {
      StartConvert();
      RunLoop();
      EndConvert();
    }
  } catch (...) {
    try {
      AfterWork();
    } catch (const std::exception& e) {
      // The step's error is the one the caller needs; this one is only noted.
      TLog::GetLogger().Debug(std::string("AfterWork: ") + e.what());
    }
    throw;
  }
  AfterWork();
  return true;
}

void TIterativeConverter::RunLoop() {
  loopCount_ = 0;
  step_ = kStepHasNext;
  while (HasNext() && !ShouldStop()) {
    step_ = kStepConvertOneRecord;
    ConvertOneRecord();
    step_ = kStepDoAfterConvertSome;
    UpdateProgress(false);
    step_ = kStepNext;
    Next();
    ++loopCount_;
  }
  AfterLoop();
}

bool TIterativeConverter::ShouldStop() {
  if (stopped_) return true;
  TConvertStatus& status = *status_;
  if (maxErrors_ > 0 && status.ErrorRows > maxErrors_) {
    status.Message = "Maxinum error count (" + std::to_string(maxErrors_) + ") exceeded. ";
    TLog::GetLogger().Info(status.Message);
    status.CallMessage();
    return true;
  }
  if (!IsRowCountUnknown()) {
    // A known count of no rows ends the range too: a row window of zero rows
    // over a reader that still has rows must not read them.
    if (status.TotalRows < CurrentIndex() || status.TotalRows <= 0) return true;
  }
  return false;
}

void TIterativeConverter::UpdateProgress(bool afterLast) {
  TConvertStatus& status = *status_;
  std::int64_t converted = CurrentIndex() - status.ErrorRows - (afterLast ? 1 : 0);
  status.ConvertedRows = converted < 0 ? 0 : converted;
  status.CallProgress();
  ProcessMessages();
}

}  // namespace tabulith
