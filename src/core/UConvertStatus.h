#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The counters and texts of the record loop, and the five callbacks through
// which progress and errors leave it. An absent callback is not called.
namespace tabulith {

class TConvertStatus {
 public:
  using TCallback = std::function<void(TConvertStatus&)>;

  // Counters to 0, texts cleared, StartTick now, then OnStart.
  void Start();
  // EndTick now, then OnFinish.
  void Finish();
  double ElapsedMs() const;
  // When rows converted differ from the total and no row failed, the total
  // becomes the converted count (a reader's estimate is corrected).
  void AdjustTotal();
  void ResetCounters();

  void CallError() { Call(OnError); }
  void CallMessage() { Call(OnMessage); }
  void CallProgress() { Call(OnProgress); }

  TCallback OnStart;
  TCallback OnFinish;
  TCallback OnError;
  TCallback OnMessage;
  TCallback OnProgress;

  std::int64_t TotalRows = -1;  // -1: unknown
  std::int64_t ConvertedRows = 0;
  std::int64_t ErrorRows = 0;
  double StartTick = 0;
  double EndTick = 0;
  std::string Message;    // why the loop stopped early
  std::string ErrorText;  // the last error
  std::string SourceDesc;
  std::string DestDesc;
  // The writer's notes on values it stored changed (see TDataWriter::TakeRunNotes);
  // the outputers report them with the totals.
  std::vector<std::string> Notes;

 private:
  void Call(const TCallback& callback) {
    if (callback) callback(*this);
  }
};

}  // namespace tabulith
