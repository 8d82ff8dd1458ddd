/*
 * Tests the progress step rule, the GUI progress monitor as it draws into a view, and the two
 * batch outputers. TRecordingView and TFakeGrid stand in for the widgets and record every call, so
 * the tests can check the bar, the labels, the cell texts and the row colours after each step.
 */
#include "UProgressMonitor.h"

#include <gtest/gtest.h>

#include <map>

#include "UApp.h"
#include "UBatchOutputer.h"
#include "UDateTime.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

// The cap is set to 1000 first. Totals below 100 give step 1, totals from 100 to 999 give 10, and
// totals from 1000 to 10000 give 100. Above 10000 the step is total/100 rounded up (10001 gives
// 101), up to the cap of 1000.
TEST(ProgressMonitorTest, StepRule) {
  SetProgressStepCap(1000);
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-1, 1},      {0, 1},         {99, 1},         {100, 10},    {250, 10},
      {999, 10},    {1000, 100},    {9999, 100},     {10000, 100}, {10001, 101},
      {50000, 500}, {100000, 1000}, {5000000, 1000},
  };
  for (const auto& [total, step] : cases) EXPECT_EQ(ProgressStepOf(total), step) << total;
}

class TRecordingView : public TProgressView {
 public:
  void SetBarMax(std::int64_t max) override { barMax = max; }
  void SetBarPosition(std::int64_t position) override { positions.push_back(position); }
  void SetStatusLabel(const std::string& text) override { status = text; }
  void SetPercentLabel(const std::string& text) override { percent = text; }
  void SetErrorLabel(const std::string& text) override { error = text; }
  // -2 marks a bar maximum that was never set.
  std::int64_t barMax = -2;
  std::vector<std::int64_t> positions;
  std::string status, percent, error;
};

// A total of 250 gives step 10. Position 105 is not a multiple of 10, so nothing is drawn. At 100
// the bar is set and the percentage is 100/250 = 40 %.
TEST(ProgressMonitorTest, KnownTotalShowsPercentageAndTimes) {
  TRecordingView view;
  TGUIProgressMonitor monitor(&view);
  monitor.StartTick = static_cast<double>(TickCount());
  monitor.SetMax(250);
  monitor.Step = ProgressStepOf(250);
  monitor.Progress(105);  // not a multiple of the step: nothing shown
  EXPECT_TRUE(view.positions.empty());
  monitor.Progress(100);
  EXPECT_EQ(view.barMax, 250);
  EXPECT_EQ(view.positions, std::vector<std::int64_t>{100});
  EXPECT_EQ(view.percent, "40 %");
  EXPECT_TRUE(RegExIsMatch(view.status,
                           R"(^100 records / 250 records    Elapsed: \d\d:\d\d:\d\d    )"
                           R"(Remaining: \d\d:\d\d:\d\d$)"))
      << view.status;
  // A final position of 300 is capped at 250 on the bar, but the percentage still shows 300/250 =
  // 120 %.
  monitor.SetFinalPosition(300);  // clamped to the bar
  EXPECT_EQ(view.positions.back(), 250);
  EXPECT_EQ(view.percent, "120 %");
}

// For an unknown total (-1) and for a total of 0 alike, the percentage stays blank and the status
// shows the count as a lower bound.
TEST(ProgressMonitorTest, UnknownOrEmptyTotalShowsTheCountAsLowerBound) {
  for (std::int64_t total : {-1, 0}) {
    TRecordingView view;
    TGUIProgressMonitor monitor(&view);
    monitor.UnitWord = "rows";
    monitor.SetMax(total);
    monitor.Step = 0;  // counts as 1
    monitor.Progress(7);
    EXPECT_EQ(view.percent, "") << total;
    EXPECT_EQ(view.status.rfind("7 rows / > 7 rows    Elapsed: ", 0), 0u) << view.status;
    EXPECT_EQ(monitor.TotalUnknown(), total == -1);
    // With an unknown total the bar maximum stays one above the count (7 gives 8), until the final
    // position sets both to 9. With a total of 0 the bar stays at 0.
    if (total == -1) {
      // The bar grows with the count.
      EXPECT_EQ(view.barMax, 8);
      EXPECT_EQ(view.positions.back(), 7);
      monitor.SetFinalPosition(9);
      EXPECT_EQ(view.barMax, 9);
      EXPECT_EQ(view.positions.back(), 9);
    } else {
      EXPECT_EQ(view.positions.back(), 0);
    }
  }
}

TEST(ProgressMonitorTest, ResetClearsTheLabelsAndAppendAddsToTheStatus) {
  TRecordingView view;
  TGUIProgressMonitor monitor(&view);
  monitor.SetMax(10);
  monitor.Progress(5);
  monitor.SetErrorText("bad");
  monitor.Reset();
  EXPECT_EQ(view.positions.back(), 0);
  EXPECT_EQ(view.status, "");
  EXPECT_EQ(view.percent, "");
  EXPECT_EQ(view.error, "");
  monitor.SetStatusText("a");
  // Appended status text is joined to the existing text with four spaces.
  monitor.AppendStatusText("b");
  EXPECT_EQ(view.status, "a    b");
}

// Grid columns 0 to 3 hold name, result, rows and destination; only column 3 takes list choices.
class TFakeGrid : public TBatchGrid {
 public:
  explicit TFakeGrid(std::vector<std::string> names) {
    for (auto& name : names) cells.push_back({name, "", "", ""});
  }
  int RowCount() const override { return static_cast<int>(cells.size()); }
  std::string CellText(int column, int row) const override { return cells[row][column]; }
  void SetCellText(int column, int row, const std::string& text) override {
    cells[row][column] = text;
  }
  bool IsListColumn(int column) const override { return column == 3; }
  void AddChoice(int, const std::string& text) override { choices.push_back(text); }
  void SetCellColor(int, int row, TResultColor color) override { colors[row] = color; }
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> choices;
  std::map<int, TResultColor> colors;
};

// The exact name b.json wins over B.json, while A.JSON finds a.json by ignoring case. Partly turns
// the row purple and Failed turns it red. A name with no row leaves no current row, so setting a
// result changes nothing. Reset clears the result and row count but keeps the destination.
TEST(BatchOutputerTest, GridFindsTheItemRowAndColoursTheResult) {
  TFakeGrid grid({"a.json", "B.json", "b.json"});
  TGridBatchOutputer outputer(grid, 0, 1, 2, 3);
  outputer.BeginItem("b.json");
  EXPECT_EQ(outputer.CurrentRow(), 2);  // the exact name wins
  outputer.SetItemResult("Partly");
  outputer.SetItemRows(12);
  outputer.SetItemDest("T1");
  EXPECT_EQ(grid.cells[2], (std::vector<std::string>{"b.json", "Partly", "12", "T1"}));
  EXPECT_EQ(grid.colors[2], TResultColor::Purple);
  EXPECT_EQ(grid.choices, std::vector<std::string>{"T1"});
  outputer.BeginItem("A.JSON");
  EXPECT_EQ(outputer.CurrentRow(), 0);
  outputer.SetItemResult("Failed");
  EXPECT_EQ(grid.colors[0], TResultColor::Red);
  outputer.BeginItem("missing");
  outputer.SetItemResult("Success");  // no current row: nothing changes
  EXPECT_EQ(grid.colors.size(), 2u);
  outputer.Reset();
  EXPECT_EQ(grid.cells[2], (std::vector<std::string>{"b.json", "", "", "T1"}));
  EXPECT_EQ(ResultColorOf("Success"), TResultColor::Green);
  EXPECT_EQ(ResultColorOf("other"), TResultColor::Olive);
}

// Success and Partly count as done while Failed does not, so three items give 2 done. Finish
// appends the total record count to the status, and 2500 items give a step of 25.
TEST(BatchOutputerTest, ProgressCountsItemsThatDidNotFail) {
  TRecordingView view;
  TProgressBatchOutputer outputer("files", &view);
  outputer.Reset();
  outputer.SetItemCount(3);
  const char* results[] = {"Success", "Failed", "Partly"};
  for (const char* result : results) {
    outputer.BeginItem("f");
    outputer.SetItemResult(result);
    outputer.SetItemDest("t");
  }
  EXPECT_EQ(outputer.DoneCount(), 2);
  EXPECT_EQ(view.status.rfind("2 files / 3 files", 0), 0u) << view.status;
  outputer.Finish(42);
  EXPECT_NE(view.status.find("    Total Records: 42"), std::string::npos);
  outputer.SetItemCount(2500);
  EXPECT_EQ(outputer.Monitor().Step, 25);
  outputer.ShowMessage("oops");
  EXPECT_EQ(view.error, "oops");
}

}  // namespace
}  // namespace tabulith
