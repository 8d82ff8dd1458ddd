#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UConvertStatus.h"

// The record loop as a template with a fixed order of steps: Init; unless
// SkipConversion, StartConvert, the loop over the rows and EndConvert; and
// AfterWork always, also when a step raised (the exception then continues to
// the caller). Before every row the loop stops on request, when the error
// limit is exceeded, or past the last row of a known row count; after every
// row it reports progress and lets the window process its messages.
namespace tabulith {

inline constexpr const char* kStepHasNext = "HasNext";
inline constexpr const char* kStepConvertOneRecord = "ConvertOneRecord";
inline constexpr const char* kStepDoAfterConvertSome = "DoAfterConvertSome";
inline constexpr const char* kStepNext = "Next";

class TIterativeConverter {
 public:
  TIterativeConverter();
  virtual ~TIterativeConverter();
  TIterativeConverter(const TIterativeConverter&) = delete;
  TIterativeConverter& operator=(const TIterativeConverter&) = delete;

  // Runs the steps; returns true. Exceptions from the steps propagate.
  bool Execute();
  // The loop ends before the next row.
  void Stop() { stopped_ = true; }
  bool IsStopped() const { return stopped_; }

  TConvertStatus& Status() { return *status_; }
  const TConvertStatus& Status() const { return *status_; }
  int MaxErrors() const { return maxErrors_; }
  void SetMaxErrors(int value) { maxErrors_ = value; }
  int LoggedErrors() const { return loggedErrors_; }
  std::int64_t LoopCount() const { return loopCount_; }
  // The step being executed: "HasNext", "ConvertOneRecord",
  // "DoAfterConvertSome" or "Next".
  const std::string& Step() const { return step_; }

 protected:
  virtual void Init() = 0;
  virtual void StartConvert() = 0;
  virtual void AfterLoop() {}
  virtual void EndConvert() = 0;
  virtual void AfterWork() {}
  virtual bool SkipConversion() { return false; }
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual void ConvertOneRecord() = 0;
  virtual bool IsRowCountUnknown() = 0;
  virtual void CalcTotalRows() = 0;
  virtual std::int64_t CurrentIndex() = 0;

  // ConvertedRows from the current row index and the failed rows (one less
  // after the last row); then OnProgress and the window's messages.
  void UpdateProgress(bool afterLast);
  void ClearStopped() { stopped_ = false; }
  void ResetLoggedErrors() { loggedErrors_ = 0; }
  // Counts an error the error log received; the first few only are logged.
  bool ShouldLogError() { return loggedErrors_++ < kLoggedErrorLimit; }

  static constexpr int kLoggedErrorLimit = 5;

 private:
  void RunLoop();
  bool ShouldStop();

  bool stopped_ = false;
  int maxErrors_ = 0;
  std::unique_ptr<TConvertStatus> status_;
  int loggedErrors_ = 0;
  std::int64_t loopCount_ = 0;
  std::string step_;
};

}  // namespace tabulith
