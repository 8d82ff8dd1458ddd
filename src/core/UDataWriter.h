#pragma once

#include <string>
#include <vector>

#include "UDateFormatParser.h"

// The writer side of the conversion engine. The engine calls, per item:
// FieldNames (their number must be at least the reader's column count),
// optionally InitBySourceTableStruct and ReadSourceSample while preparing,
// BeforeWork; per row NewRecord, SetValue for every column, Write; FlushBatch
// after the last row when the writer is in batch mode; AfterWork. Failures are
// exceptions with a message; the engine classifies them by the operation that
// raised.
namespace tabulith {

class TTableStruct;

class TDataWriter {
 public:
  virtual ~TDataWriter() = default;

  // Destination field names, in the order SetValue indexes them.
  virtual const std::vector<std::string>& FieldNames() const = 0;
  // Opens and prepares the destination.
  virtual void BeforeWork() {}
  // Finishes and closes the destination.
  virtual void AfterWork() {}
  // Starts an output row.
  virtual void NewRecord() {}
  // Sets field `index` of the current row.
  virtual void SetValue(int index, const std::string& text) {
    (void)index;
    (void)text;
  }
  // Writes (or queues) the current row.
  virtual void Write() {}
  // Rows are buffered and their errors surface at FlushBatch.
  virtual bool IsBatchMode() const { return false; }
  // The failed rows of the last flush, as text for the bad-record file.
  virtual std::string BatchBadRowsText() const { return std::string(); }
  virtual std::string BatchErrorMessage() const { return std::string(); }
  // How many rows failed in the last flush.
  virtual int BatchErrorCount() const { return 0; }
  virtual void FlushBatch() {}
  // "To File: <path>", "To Table: <name>" and the like.
  virtual std::string Description() const { return std::string(); }
  virtual bool NeedInitBySourceTableStruct() const { return true; }
  virtual void InitBySourceTableStruct(const TTableStruct& tableStruct) { (void)tableStruct; }
  virtual bool NeedReadSourceSample() const { return false; }
  virtual void ReadSourceSample(const TSampleRows& rows) { (void)rows; }
  // What changed in the values stored since the last call (times of day a
  // date field cannot hold, texts cut to a field's width), one line each, as
  // the run report shows them; the counts start again. Asked for at the end
  // of every item, after the last rows were flushed.
  virtual std::vector<std::string> TakeRunNotes() { return {}; }

  // "DataWriter class <class>\r\n Desc: <Description>".
  std::string DebugInfo() const;
};

}  // namespace tabulith
