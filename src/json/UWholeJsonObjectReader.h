#pragma once

#include "UJsonObjectReader.h"

namespace tabulith {

// The whole file is one JSON document and the only record. Creating the
// reader parses the file (with the repair step when the plain parse fails).
class TWholeJsonObjectReader : public TJsonObjectReader {
 public:
  // Throws EJsonParseError or Exception with the message of the failure.
  explicit TWholeJsonObjectReader(const std::string& fileName);
  // Shares the document parsed by `scan`; reads nothing.
  TWholeJsonObjectReader(const std::string& fileName, const TJsonFileScan& scan);
  void CountRecords() override { recordCount_ = 1; }
  std::int64_t CurrentLineNumber() const override { return 1; }
  bool IsRecordBased() const override { return false; }
  void Reset() override { recordIndex_ = 0; }
  void ReadNext() override { ++recordIndex_; }

 protected:
  TJsonLayout Layout() const override { return TJsonLayout::Whole; }
};

}  // namespace tabulith
