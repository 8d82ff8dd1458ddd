#pragma once

#include <optional>

#include "UBlockTextReader.h"
#include "UJsonObjectReader.h"

namespace tabulith {

// Pretty-printed objects one after another: a record runs from a line "{" to
// a line "}" or "}," that is followed (past blank and comment lines) by the
// next record's "{", or to the end of the file. Lines between a closing brace
// and the next "{" that are not blank or comments (a closing "]") are dropped.
// The record count is the number of records the file really holds.
class TMultipleLineJsonObjectReader : public TJsonObjectReader {
 public:
  // Scans the file: counts its records and parses the first.
  explicit TMultipleLineJsonObjectReader(const std::string& fileName);
  // Takes the count and first record from `scan`.
  TMultipleLineJsonObjectReader(const std::string& fileName, const TJsonFileScan& scan);
  void CountRecords() override;
  std::int64_t CurrentLineNumber() const override { return reader_.LinesRead(); }
  bool IsRecordBased() const override { return true; }
  void Reset() override;
  void ReadNext() override;

 protected:
  TJsonLayout Layout() const override { return TJsonLayout::MultipleLine; }

 private:
  void OpenFile();
  // Reads one record; appends its lines to `text` unless it is null.
  void ReadRecord(std::string* text);
  TBlockTextReader reader_;
  std::optional<std::string> pendingLine_;
};

}  // namespace tabulith
