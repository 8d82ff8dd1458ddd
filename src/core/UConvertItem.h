#pragma once

#include <memory>

#include "UBadFileCreator.h"
#include "UDataReader.h"
#include "UDataWriter.h"

// The run-time objects of the item being converted: the options it uses, the
// reader and writer it obtained from them, and its bad-record file. The session
// owns one item and re-targets it for every item it runs; the writer survives
// from item to item, which N-to-1 sessions rely on.
namespace tabulith {

class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TConvertTypeOptions;
class TDestOptions;
class TSourceOptions;

class TConvertItem {
 public:
  TConvertItem();
  ~TConvertItem();
  TConvertItem(const TConvertItem&) = delete;
  TConvertItem& operator=(const TConvertItem&) = delete;

  // Prepares the source (sample, selection, reader) and, for the first item
  // of an N-to-1 session or any other item, the destination writer; applies
  // the rows selection; hands the source structure and sample to the writer.
  // Throws Exception "Error: Skip rows (<n>) >= Total rows (<r>)" and whatever
  // the options, the reader or the writer raise.
  void Prepare();
  // After the reader is open: gives it to the bad-record file and checks that
  // the writer has a field for every column. Throws Exception
  // "ReadColumnCount: ..." when it has fewer.
  void DoAfterDataReaderOpen();
  int ErrorsToAllow() const;
  bool NeedConvertData() const;

  TDataReader* DataReader() const { return dataReader_; }
  TDataWriter* DataWriter() const { return dataWriter_; }
  TBadFileCreator& BadFileCreator() { return *badFileCreator_; }

  TConvertTypeOptions* ConvertTypeOptions = nullptr;
  TSourceOptions* SourceOptions = nullptr;
  TDestOptions* DestOptions = nullptr;
  TConvertRowsSelectOptions* RowsSelectOptions = nullptr;
  TConvertMiscOptions* MiscOptions = nullptr;
  bool IsMultiItem = false;

 private:
  void PrepareWriter();
  void ConfigDataReaderWithConvertRowsSelectOptions();

  TDataReader* dataReader_ = nullptr;
  TDataWriter* dataWriter_ = nullptr;
  std::unique_ptr<TPartRowDataReader> partRowReader_;
  std::unique_ptr<TBadFileCreator> badFileCreator_;
};

}  // namespace tabulith
