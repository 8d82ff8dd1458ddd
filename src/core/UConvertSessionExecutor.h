#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UGridDataConverter.h"

// Runs a whole session: item after item it configures the session's item,
// runs the record loop on it, classifies it as "Success", "Partly" or
// "Failed" and reports through an outputer (and, for several items, a batch
// outputer). An item's failure never stops the run.
namespace tabulith {

class TBatchOutputer;
class TConvertOutputer;
class TConvertSession;
class TOutputer;

class TSessionExecutor {
 public:
  virtual ~TSessionExecutor() = default;
  // The session is not owned and must outlive the run.
  virtual void SetSession(TConvertSession* session) { session_ = session; }
  virtual bool Execute() = 0;
  virtual void Stop() = 0;
  // The outputer is not owned.
  void SetOutputer(TOutputer* outputer) { outputer_ = outputer; }
  TConvertSession* Session() const { return session_; }
  TOutputer* Outputer() const { return outputer_; }

 protected:
  TConvertSession* session_ = nullptr;
  TOutputer* outputer_ = nullptr;
};

class TConvertSessionExecutor : public TSessionExecutor {
 public:
  TConvertSessionExecutor();
  ~TConvertSessionExecutor() override;

  // Runs every item. Returns true only when nothing escaped the item loop and
  // every item converted completely (no failed, partly converted or skipped
  // item), so a caller can tell a clean run from any other.
  bool Execute() override;
  // The current item ends before its next row (it counts as "Partly") and no
  // further item starts. Safe to call from the loop's callbacks.
  void Stop() override;
  virtual void RunItems();

  // The batch outputer is not owned; null for none.
  void SetBatchOutputer(TBatchOutputer* outputer) { batchOutputer_ = outputer; }
  TGridDataConverter& Converter() { return *converter_; }
  bool StopRequested() const { return stopRequested_; }
  int ItemCount() const { return itemCount_; }
  std::int64_t TotalRecords() const { return totalRecords_; }
  const std::vector<std::string>& FailedItems() const { return failedItems_; }
  const std::vector<std::string>& SucceededItems() const { return succeededItems_; }

 private:
  TOutputer& Out();
  void DumpRecentSession();
  void Say(const std::string& text);
  void ItemFailed(const std::exception& error, const std::string& where);
  void ItemResult(const std::string& result);
  void RunItem(int index);
  void FinishOpenWriter();
  void SaySummary(int attempted);

  std::unique_ptr<TGridDataConverter> converter_;
  std::unique_ptr<TOutputer> defaultOutputer_;
  TBatchOutputer* batchOutputer_ = nullptr;
  bool stopRequested_ = false;
  int itemCount_ = 0;
  std::int64_t totalRecords_ = 0;
  std::vector<std::string> failedItems_;
  std::vector<std::string> succeededItems_;
  bool runComplete_ = false;
};

}  // namespace tabulith
