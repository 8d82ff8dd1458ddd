#include "UConvertItem.h"

#include <fmt/printf.h>

#include "UClassName.h"
#include "UConvertMiscOptions.h"
#include "UConvertRowsSelectOptions.h"
#include "UConvertTypeOptions.h"
#include "UDestOptions.h"
#include "UException.h"
#include "ULogger.h"
#include "USourceOptions.h"

namespace tabulith {

namespace {

void LogStep(const char* step) {
  TLog::GetLogger().Debug(step);
}

}  // namespace

TConvertItem::TConvertItem() : badFileCreator_(std::make_unique<TBadFileCreator>()) {}

TConvertItem::~TConvertItem() = default;

int TConvertItem::ErrorsToAllow() const {
  return MiscOptions ? MiscOptions->ErrorsToAllow : 0;
}

bool TConvertItem::NeedConvertData() const {
  return DestOptions && DestOptions->NeedConvertData();
}

void TConvertItem::PrepareWriter() {
  LogStep("DestOptions.PrepareConvert");
  DestOptions->PrepareConvert();
  LogStep("DestOptions.DataWriter");
  dataWriter_ = DestOptions->DataWriter();
}

void TConvertItem::Prepare() {
  TLog::GetLogger().Debug("SourceOptions.PrepareConvert");
  TLog::GetLogger("cmdline").Debug("SourceOptions.PrepareConvert");
  SourceOptions->PrepareConvert();
  LogStep("SourceOptions.DataReader");
  partRowReader_.reset();
  dataReader_ = &SourceOptions->DataReader();

  // An N-to-1 run whose first item failed before its writer was prepared
  // prepares it for the next item instead of writing into nothing.
  if (!DestOptions->IsNTo1 || DestOptions->IsFirstItem || !dataWriter_) {
    PrepareWriter();
  } else if (DestOptions->NeedRefreshAfterNTo1First()) {
    LogStep("SourceOptions.SelectAllColumns");
    SourceOptions->SelectAllColumns();
    LogStep("DestOptions.RefreshAfterNTo1First");
    DestOptions->RefreshAfterNTo1First(SourceOptions->SelectedColumnNames);
    LogStep("DestOptions.DataWriter");
    dataWriter_ = DestOptions->DataWriter();
  }
  if (!dataWriter_) throw Exception("DestOptions.DataWriter: the destination has no writer.");

  LogStep("ConfigDataReaderWithConvertRowsSelectOptions");
  ConfigDataReaderWithConvertRowsSelectOptions();

  if (dataWriter_->NeedInitBySourceTableStruct()) {
    LogStep("FDataWriter.InitBySourceTableStruct");
    dataWriter_->InitBySourceTableStruct(SourceOptions->TableStruct());
  }
  if (IsMultiItem || ConvertTypeOptions->DestType == "Table") {
    if (dataWriter_->NeedReadSourceSample()) {
      LogStep("FDataWriter.ReadSourceSample");
      dataWriter_->ReadSourceSample(SourceOptions->SampleRows);
    }
  }
  TLogger& log = TLog::GetLogger();
  log.Debug(SourceOptions->Description());
  log.Debug(DestOptions->Description());
  log.Debug(dataReader_->DebugInfo());
  log.Debug("DataWriter class " + ClassNameOf(typeid(*dataWriter_)) + "\r\n" +
            " Desc: " + dataWriter_->Description());
}

void TConvertItem::ConfigDataReaderWithConvertRowsSelectOptions() {
  if (!RowsSelectOptions || !RowsSelectOptions->IsPart()) return;
  std::int64_t skip = RowsSelectOptions->SkipRows;
  std::int64_t rows = dataReader_->RowCount();
  if (rows > 0 && rows < skip + 1) {
    throw Exception("Error: Skip rows (" + std::to_string(skip) + ") >= Total rows (" +
                    std::to_string(rows) + ")");
  }
  partRowReader_ =
      std::make_unique<TPartRowDataReader>(*dataReader_, skip + 1, RowsSelectOptions->LoadRows);
  dataReader_ = partRowReader_.get();
}

void TConvertItem::DoAfterDataReaderOpen() {
  badFileCreator_->SetReader(*dataReader_);
  int readCount = dataReader_->ColumnCount();
  int writeCount = static_cast<int>(dataWriter_->FieldNames().size());
  if (writeCount < readCount) {
    throw Exception(fmt::sprintf(
        "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: %d, "
        "SourceOptions.OriginColumnCount: %d. ",
        readCount, writeCount, SourceOptions->SelectedColumnCount(),
        SourceOptions->OriginColumnCount()));
  }
}

}  // namespace tabulith
