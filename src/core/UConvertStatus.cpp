#include "UConvertStatus.h"

#include "UDateTime.h"

namespace tabulith {

void TConvertStatus::ResetCounters() {
  ConvertedRows = 0;
  ErrorRows = 0;
  Message.clear();
  ErrorText.clear();
  Notes.clear();
}

void TConvertStatus::Start() {
  ResetCounters();
  StartTick = static_cast<double>(TickCount());
  Call(OnStart);
}

void TConvertStatus::Finish() {
  EndTick = static_cast<double>(TickCount());
  Call(OnFinish);
}

double TConvertStatus::ElapsedMs() const {
  return static_cast<double>(TickCount()) - StartTick;
}

void TConvertStatus::AdjustTotal() {
  if (ConvertedRows != TotalRows && ErrorRows == 0) TotalRows = ConvertedRows;
}

}  // namespace tabulith
