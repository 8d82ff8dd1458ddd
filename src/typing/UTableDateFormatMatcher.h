#pragma once

#include "UDateFormatMatcher.h"
#include "UTableStruct.h"

namespace tabulith {

// The matcher of table destinations: a field is a date column when its type
// in the structure is a date/time type; the column's format is the parser's
// DetectColumnFormat.
class TTableDateFormatMatcher : public TDateFormatMatcher {
 public:
  // The structure is not owned and must outlive the matcher.
  explicit TTableDateFormatMatcher(TTableStruct& tableStruct) : tableStruct_(tableStruct) {}

  TDateFormatParser* Parser() const override { return &tableStruct_.DateFormatParser(); }
  bool IsEnabled() const override { return true; }
  bool IsDateColumn(std::string_view fieldName) const override {
    return tableStruct_.IsDateTimeField(fieldName);
  }

 private:
  TTableStruct& tableStruct_;
};

}  // namespace tabulith
