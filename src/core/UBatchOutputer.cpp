/*
 * Reports per-item results of a multi-item session in one of two ways. The grid outputer finds the
 * item's row by its source name and writes the result, row count and destination into that row's
 * cells, colouring the result cell. The progress outputer counts items that did not fail and feeds
 * that count to a TGUIProgressMonitor. For each item, callers start with BeginItem and then send
 * the destination, rows and result.
 */
#include "UBatchOutputer.h"

#include "UDateTime.h"
#include "UStringUtil.h"

namespace tabulith {

TResultColor ResultColorOf(const std::string& result) {
  // Any text other than the three known results is drawn in Olive.
  if (result == kItemResultFailed) return TResultColor::Red;
  if (result == kItemResultPartly) return TResultColor::Purple;
  if (result == kItemResultSuccess) return TResultColor::Green;
  return TResultColor::Olive;
}

// ---- TGridBatchOutputer

TGridBatchOutputer::TGridBatchOutputer(TBatchGrid& grid, int sourceColumn, int resultColumn,
                                       int rowsColumn, int destColumn)
    : grid_(grid),
      sourceColumn_(sourceColumn),
      resultColumn_(resultColumn),
      rowsColumn_(rowsColumn),
      destColumn_(destColumn) {}

void TGridBatchOutputer::BeginItem(const std::string& sourceItemName) {
  // The row is reset before the search, so when the name is not found Put ignores every later
  // value for this item.
  currentRow_ = -1;
  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (grid_.CellText(sourceColumn_, row) == sourceItemName) {
      currentRow_ = row;
      return;
    }
  }
  // The case-insensitive pass runs only when no row matched exactly, so for "a.json" with rows
  // "A.json" and "a.json" the second row wins.
  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (SameText(grid_.CellText(sourceColumn_, row), sourceItemName)) {
      currentRow_ = row;
      return;
    }
  }
}

void TGridBatchOutputer::Put(int column, const std::string& text) {
  if (currentRow_ < 0) return;
  // The value becomes a choice of the list column before it is set in the cell.
  if (grid_.IsListColumn(column)) grid_.AddChoice(column, text);
  grid_.SetCellText(column, currentRow_, text);
}

void TGridBatchOutputer::SetItemResult(const std::string& result) {
  Put(resultColumn_, result);
  if (currentRow_ >= 0) grid_.SetCellColor(resultColumn_, currentRow_, ResultColorOf(result));
}

void TGridBatchOutputer::SetItemRows(std::int64_t count) {
  Put(rowsColumn_, std::to_string(count));
}

void TGridBatchOutputer::SetItemDest(const std::string& destItemName) {
  Put(destColumn_, destItemName);
}

void TGridBatchOutputer::Reset() {
  for (int row = 0; row < grid_.RowCount(); ++row) {
    // The destination column is left as it was.
    grid_.SetCellText(resultColumn_, row, "");
    grid_.SetCellText(rowsColumn_, row, "");
  }
}

// ---- TProgressBatchOutputer

TProgressBatchOutputer::TProgressBatchOutputer(const std::string& unitWord, TProgressView* view)
    : monitor_(view) {
  monitor_.UnitWord = unitWord;
  monitor_.Step = 1;
}

void TProgressBatchOutputer::Reset() {
  monitor_.Reset();
  // The start tick is taken after the monitor reset.
  monitor_.StartTick = static_cast<double>(TickCount());
  done_ = 0;
  rows_ = 0;
}

void TProgressBatchOutputer::SetItemCount(int count) {
  monitor_.SetMax(count);
  // The step only grows above 1000 items: 2500 gives (2500+99)/100 = 25 and 1001 gives 11, while
  // 1000 keeps a step of 1.
  if (count > 1000) monitor_.Step = (count + 99) / 100;
}

void TProgressBatchOutputer::BeginItem(const std::string& sourceItemName) {
  sourceName_ = sourceItemName;
  destName_.clear();
  rows_ = 0;
}

void TProgressBatchOutputer::Refresh() {
  // Nothing is drawn until the current item has both a source and a destination name, and only the
  // done count is passed on.
  if (!sourceName_.empty() && !destName_.empty()) monitor_.Progress(done_);
}

void TProgressBatchOutputer::SetItemResult(const std::string& result) {
  // "Partly" and any unknown text count as done; only "Failed" does not.
  if (result != kItemResultFailed) ++done_;
  Refresh();
}

void TProgressBatchOutputer::SetItemRows(std::int64_t count) {
  rows_ = count;
  Refresh();
}

void TProgressBatchOutputer::SetItemDest(const std::string& destItemName) {
  destName_ = destItemName;
  Refresh();
}

void TProgressBatchOutputer::Finish(std::int64_t totalRecords) {
  monitor_.AppendStatusText("Total Records: " + std::to_string(totalRecords));
}

}  // namespace tabulith
