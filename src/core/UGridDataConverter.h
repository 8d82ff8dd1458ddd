#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "UIterativeConverter.h"

// The record loop over a session item: rows of the item's reader are copied
// column by column, as text, into the item's writer. A row that fails is
// counted, reported through OnError and, unless reading it failed, written to
// the item's bad-record file; it never aborts the item. Failures while
// preparing, opening or starting abort the item (the exception reaches the
// caller).
namespace tabulith {

class TBadFileCreator;
class TConvertItem;
class TDataReader;
class TDataWriter;

class TGridDataConverter : public TIterativeConverter {
 public:
  // Lines of write errors logged in detail per item.
  static constexpr std::int64_t kDetailedWriteErrors = 20;

  // The item to run (not owned).
  void SetItem(TConvertItem* item) { item_ = item; }
  TConvertItem* Item() const { return item_; }
  int ColumnCount() const { return columnCount_; }
  // Finishes a writer that an N-to-1 run opened but whose last item did not
  // finish it (the run was stopped or the last item failed). Returns false
  // when there was none; throws what the writer's AfterWork throws.
  bool FinishOpenWriter();

 protected:
  void Init() override;
  void StartConvert() override;
  void AfterLoop() override;
  void EndConvert() override;
  void AfterWork() override;
  bool SkipConversion() override;
  bool HasNext() override;
  void Next() override;
  void ConvertOneRecord() override;
  bool IsRowCountUnknown() override;
  void CalcTotalRows() override;
  std::int64_t CurrentIndex() override;

 private:
  bool IsNTo1() const;
  bool IsFirstItem() const;
  bool IsLastItem() const;
  void LogWriteError(const std::exception& error);
  void HandleReadError(const std::exception& error);
  void HandleSetValueError(int column, const std::string& text, const std::exception& error);
  void HandleWriteError(const std::exception& error);
  std::string WriteErrorDetails();
  void RecordError(const std::string& text, const std::exception& error);
  void ReportError(const std::exception& error);

  TConvertItem* item_ = nullptr;
  TDataReader* reader_ = nullptr;
  TDataWriter* writer_ = nullptr;
  TBadFileCreator* badFileCreator_ = nullptr;
  int columnCount_ = 0;
  // The writer whose BeforeWork ran and whose AfterWork has not.
  TDataWriter* openWriter_ = nullptr;
  // The reader failed to move to the current row: it is not converted.
  bool currentRowUnread_ = false;
  // A value the reader does not keep as text is handed over from here; its
  // memory serves every such value.
  std::string text_;
};

}  // namespace tabulith
