#pragma once

#include <cstdint>
#include <string>

#include "UProgressMonitor.h"

// Per-item results of a session with several items: a grid of the items or a
// second progress display.
namespace tabulith {

inline constexpr const char* kItemResultSuccess = "Success";
inline constexpr const char* kItemResultPartly = "Partly";
inline constexpr const char* kItemResultFailed = "Failed";

class TBatchOutputer {
 public:
  virtual ~TBatchOutputer() = default;
  virtual void BeginItem(const std::string& sourceItemName) = 0;
  virtual void SetItemResult(const std::string& result) = 0;
  virtual void SetItemRows(std::int64_t count) = 0;
  virtual void SetItemDest(const std::string& destItemName) = 0;
  virtual void Reset() = 0;
  virtual void SetItemCount(int count) = 0;
  virtual void Finish(std::int64_t totalRecords) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

// The colour a result cell is drawn in.
enum class TResultColor { Red, Purple, Green, Olive };
TResultColor ResultColorOf(const std::string& result);

// The grid of the output page that lists a session's items, one per row.
class TBatchGrid {
 public:
  virtual ~TBatchGrid() = default;
  virtual int RowCount() const = 0;
  virtual std::string CellText(int column, int row) const = 0;
  virtual void SetCellText(int column, int row, const std::string& text) = 0;
  // A list column offers choices; a value put into it becomes one.
  virtual bool IsListColumn(int column) const = 0;
  virtual void AddChoice(int column, const std::string& text) = 0;
  virtual void SetCellColor(int column, int row, TResultColor color) = 0;
};

class TGridBatchOutputer : public TBatchOutputer {
 public:
  // The grid is not owned.
  TGridBatchOutputer(TBatchGrid& grid, int sourceColumn, int resultColumn, int rowsColumn,
                     int destColumn);
  // Makes current the row whose source cell equals the name (exactly, else
  // ignoring letter case); no row is current when none does.
  void BeginItem(const std::string& sourceItemName) override;
  void SetItemResult(const std::string& result) override;
  void SetItemRows(std::int64_t count) override;
  void SetItemDest(const std::string& destItemName) override;
  // Empties the result and rows cells of every row.
  void Reset() override;
  void SetItemCount(int) override {}
  void Finish(std::int64_t) override {}
  void ShowMessage(const std::string&) override {}

  int CurrentRow() const { return currentRow_; }

 private:
  void Put(int column, const std::string& text);

  TBatchGrid& grid_;
  int sourceColumn_;
  int resultColumn_;
  int rowsColumn_;
  int destColumn_;
  int currentRow_ = -1;
};

// A second progress display counting items instead of records.
class TProgressBatchOutputer : public TBatchOutputer {
 public:
  // `unitWord` is the set's plural word ("files"); the view is not owned.
  explicit TProgressBatchOutputer(const std::string& unitWord, TProgressView* view = nullptr);
  void BeginItem(const std::string& sourceItemName) override;
  // Counts the item as done unless it failed, then refreshes.
  void SetItemResult(const std::string& result) override;
  void SetItemRows(std::int64_t count) override;
  void SetItemDest(const std::string& destItemName) override;
  void Reset() override;
  // Sets the total; above 1000 items the display refreshes every n/100 items.
  void SetItemCount(int count) override;
  // Appends "    Total Records: <n>" to the status text.
  void Finish(std::int64_t totalRecords) override;
  void ShowMessage(const std::string& text) override { monitor_.SetErrorText(text); }

  TGUIProgressMonitor& Monitor() { return monitor_; }
  std::int64_t DoneCount() const { return done_; }

 private:
  void Refresh();

  TGUIProgressMonitor monitor_;
  std::int64_t done_ = 0;
  std::string sourceName_;
  std::string destName_;
  std::int64_t rows_ = 0;
};

}  // namespace tabulith
