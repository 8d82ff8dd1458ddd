#pragma once

// The values a store changed to hold them (texts cut to a field, characters
// its code page lacks, numbers rounded), added up per field over a run with
// the first row of each, for the run report.

#include <cstdint>
#include <string>
#include <vector>

#include "UValueChangeLog.h"

namespace tabulith {

class TStoredChangeTally {
 public:
  // The log the store notes its changes in; nullptr when it keeps none.
  void SetLog(TValueChangeLog* log);
  bool HasLog() const { return log_ != nullptr; }
  // Adds what the store noted since the last call: rows just written, where
  // the store's mark m stands for row firstRowNumber + m.
  void Collect(std::int64_t firstRowNumber);
  // Forgets what the store noted for rows that were undone since.
  void Drop();
  // One report line per field and kind, fields named as `fieldNames` spell
  // them (compared ignoring case); the tally starts again.
  std::vector<std::string> TakeNotes(const std::vector<std::string>& fieldNames);

 private:
  TValueChangeLog* log_ = nullptr;
  std::int64_t seen_ = 0;              // the log's total when last collected
  std::vector<TValueChange> changes_;  // FirstMark holds a row number
};

}  // namespace tabulith
