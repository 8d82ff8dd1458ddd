#include "UGridDataConverter.h"

#include "UBadFileCreator.h"
#include "UConfigSettings.h"
#include "UConvertItem.h"
#include "UDataReader.h"
#include "UDataWriter.h"
#include "UDestOptions.h"
#include "UEncoding.h"
#include "UException.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

void LogDebug(const std::string& text) {
  TLog::GetLogger().Debug(text);
}

void LogInitStep(const char* step) {
  LogDebug(std::string("TGridDataConverter.Init ") + step);
}

void LogStartStep(const char* step) {
  LogDebug(std::string("TGridDataConverter.StartConvert ") + step);
}

}  // namespace

bool TGridDataConverter::IsNTo1() const {
  return item_->DestOptions->IsNTo1;
}
bool TGridDataConverter::IsFirstItem() const {
  return item_->DestOptions->IsFirstItem;
}
bool TGridDataConverter::IsLastItem() const {
  return item_->DestOptions->IsLastItem;
}

void TGridDataConverter::Init() {
  // Counters of the previous item must not leak into an item that fails or
  // is skipped before its status is started.
  Status().ResetCounters();
  Status().SourceDesc.clear();
  Status().DestDesc.clear();
  reader_ = nullptr;
  badFileCreator_ = nullptr;
  currentRowUnread_ = false;

  LogInitStep("ConvertItem.Prepare");
  item_->Prepare();
  LogInitStep("DataReader");
  reader_ = item_->DataReader();
  LogInitStep("DataWriter");
  writer_ = item_->DataWriter();
  LogInitStep("BadFileCreator");
  badFileCreator_ = &item_->BadFileCreator();
  SetMaxErrors(item_->ErrorsToAllow());
  Status().SourceDesc = reader_->Description();
  Status().DestDesc = writer_->Description();
  LogDebug("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1");
  LogInitStep("DataReader.Open");
  reader_->Open();
  LogInitStep("ConvertItem.DoAfterDataReaderOpen");
  item_->DoAfterDataReaderOpen();
  LogInitStep("BadFileCreator.StartCreate");
  badFileCreator_->StartCreate();
  columnCount_ = reader_->ColumnCount();
}

bool TGridDataConverter::SkipConversion() {
  return reader_->RowCount() == 0 && ConfigSettings().notCreateEmptyExportFile;
}

void TGridDataConverter::CalcTotalRows() {
  Status().TotalRows = reader_->RowCount();
  LogDebug("CalcTotalRows: " + std::to_string(Status().TotalRows));
}

void TGridDataConverter::StartConvert() {
  ClearStopped();
  ResetLoggedErrors();
  CalcTotalRows();
  Status().Start();
  try {
    // An N-to-1 writer is opened once, for the first item; a writer that a
    // failed first item never opened is opened by the next item.
    if (!IsNTo1() || IsFirstItem() || openWriter_ != writer_) {
      LogStartStep("DataWriter.BeforeWork");
      if (openWriter_ && openWriter_ != writer_) FinishOpenWriter();
      writer_->BeforeWork();
      openWriter_ = writer_;
    }
    LogStartStep("DataReader.GotoIndex");
    if (!reader_->IsRowCountUnknown() && reader_->RowCount() > 0) reader_->GotoIndex(1);
    LogStartStep("Done");
  } catch (const std::exception& e) {
    ReportError(e);
    throw Exception(e.what());
  }
}

bool TGridDataConverter::HasNext() {
  return reader_->HasNext();
}

bool TGridDataConverter::IsRowCountUnknown() {
  return reader_->IsRowCountUnknown();
}

std::int64_t TGridDataConverter::CurrentIndex() {
  return reader_->RowIndex();
}

void TGridDataConverter::Next() {
  try {
    reader_->Next();
  } catch (const std::exception& e) {
    HandleReadError(e);
    currentRowUnread_ = true;
  }
}

void TGridDataConverter::ConvertOneRecord() {
  if (currentRowUnread_) {
    // Its failure is counted already; converting it would write a row made
    // of whatever the reader had left behind.
    currentRowUnread_ = false;
    return;
  }
  writer_->NewRecord();
  for (int i = 0; i < columnCount_; ++i) {
    const std::string* text = nullptr;
    try {
      text = &reader_->FilteredValueText(i, text_);
    } catch (const std::exception& e) {
      LogDebug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" + std::to_string(i) +
               ")");
      HandleReadError(e);
      return;
    }
    try {
      writer_->SetValue(i, *text);
    } catch (const std::exception& e) {
      LogDebug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" + std::to_string(i) +
               ")");
      HandleSetValueError(i, *text, e);
      return;
    }
  }
  try {
    writer_->Write();
  } catch (const std::exception& e) {
    LogWriteError(e);
    HandleWriteError(e);
  }
}

void TGridDataConverter::LogWriteError(const std::exception& error) {
  std::int64_t errors = Status().ErrorRows;
  if (errors < kDetailedWriteErrors) {
    LogDebug("TGridDataConverter.ConvertOneRecord DataWriter.Write " + reader_->PositionText() +
             ": " + error.what());
  } else if (errors == kDetailedWriteErrors) {
    LogDebug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
  }
}

void TGridDataConverter::AfterLoop() {
  if (!writer_->IsBatchMode()) return;
  try {
    writer_->FlushBatch();
  } catch (const std::exception& e) {
    HandleWriteError(e);
  }
  // Also after a failed flush: the rows it lost must leave the converted count.
  UpdateProgress(true);
}

void TGridDataConverter::EndConvert() {
  if (!IsNTo1() || IsLastItem()) {
    LogDebug("TGridDataConverter.EndConvert DataWriter.AfterWork");
    openWriter_ = nullptr;
    try {
      writer_->AfterWork();
    } catch (const std::exception& e) {
      // A destination that cannot be finished has not received the rows: the
      // item fails rather than counting as converted.
      ReportError(e);
      throw;
    }
  }
  LogDebug("TGridDataConverter.EndConvert Done");
  Status().Notes = writer_->TakeRunNotes();
  for (const std::string& note : Status().Notes) TLog::GetLogger().Info(note);
  if (badFileCreator_->HasBadRows())
    ReportError(Exception("Please see the Bad File: " + badFileCreator_->BadFileName() + "."));
  if (!IsStopped()) Status().AdjustTotal();
  Status().Finish();
}

void TGridDataConverter::AfterWork() {
  if (badFileCreator_) badFileCreator_->Finish();
  if (reader_) reader_->Close();
}

bool TGridDataConverter::FinishOpenWriter() {
  if (!openWriter_) return false;
  TDataWriter* writer = openWriter_;
  openWriter_ = nullptr;
  LogDebug("TGridDataConverter.FinishOpenWriter DataWriter.AfterWork");
  writer->AfterWork();
  return true;
}

void TGridDataConverter::HandleReadError(const std::exception& error) {
  Status().ErrorRows += 1;
  RecordError("Read Data Error, at: " + reader_->PositionText(), error);
}

void TGridDataConverter::HandleSetValueError(int column, const std::string& text,
                                             const std::exception& error) {
  Status().ErrorRows += 1;
  RecordError("Set Value Error, at " + reader_->PositionText() +
                  ", Col: " + std::to_string(column) + " [" + reader_->ColumnName(column) + "]" +
                  ", Value: " + text,
              error);
  badFileCreator_->WriteBadRow();
}

std::string TGridDataConverter::WriteErrorDetails() {
  std::string text = "Write Data Error, at: " + reader_->PositionText() + "\r\n";
  for (int i = 0; i < columnCount_; ++i) {
    std::string value = Trim(reader_->Value(i));
    text += "Col: " + std::to_string(i) + "  Value: " + value +
            "  Length: " + std::to_string(Utf8Length(value)) + "\r\n";
  }
  return text;
}

void TGridDataConverter::HandleWriteError(const std::exception& error) {
  std::string message;
  if (writer_->IsBatchMode()) {
    Status().ErrorRows += writer_->BatchErrorCount();
    message = writer_->BatchErrorMessage();
    badFileCreator_->AppendBadText(writer_->BatchBadRowsText());
  } else {
    Status().ErrorRows += 1;
    message = WriteErrorDetails();
    badFileCreator_->WriteBadRow();
  }
  RecordError(message, error);
}

void TGridDataConverter::RecordError(const std::string& text, const std::exception& error) {
  Status().ErrorText = text + "\r\n" + error.what();
  Status().CallError();
  if (ShouldLogError()) TLog::GetLogger().Error(error.what());
}

void TGridDataConverter::ReportError(const std::exception& error) {
  Status().ErrorText = "On record index " + std::to_string(CurrentIndex()) + ", " + error.what();
  Status().CallError();
  TLog::GetLogger().Error(error.what());
}

}  // namespace tabulith
