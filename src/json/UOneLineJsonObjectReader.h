#pragma once

#include "UBlockTextReader.h"
#include "UJsonObjectReader.h"

namespace tabulith {

// One JSON object per line. Leading "#" lines are skipped and not counted;
// blank and comment lines further down count as records, as every line does.
class TOneLineJsonObjectReader : public TJsonObjectReader {
 public:
  explicit TOneLineJsonObjectReader(const std::string& fileName);
  void CountRecords() override;
  std::int64_t CurrentLineNumber() const override { return reader_.LinesRead(); }
  bool IsRecordBased() const override { return true; }
  void Reset() override;
  void ReadNext() override;

 private:
  TBlockTextReader reader_;
};

}  // namespace tabulith
