#pragma once

#include "UDateFormatMatcher.h"
#include "UTableStruct.h"

namespace tabulith {

// The matcher of file destinations: every field may hold dates, and a column
// is proposed the display name of its raw detected format unless that is no
// date ("Cannot Detect", a spreadsheet serial number or "yyyymm").
class TFileDateFormatMatcher : public TDateFormatMatcher {
 public:
  // The structure is not owned and must outlive the matcher.
  explicit TFileDateFormatMatcher(TTableStruct& tableStruct) : tableStruct_(tableStruct) {}

  TDateFormatParser* Parser() const override { return &tableStruct_.DateFormatParser(); }
  std::string MatchColumnFormat(int index, const TSampleRows& rows) const override;
  bool IsEnabled() const override { return true; }
  bool IsDateColumn(std::string_view) const override { return true; }

 private:
  TTableStruct& tableStruct_;
};

}  // namespace tabulith
