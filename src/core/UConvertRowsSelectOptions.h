#pragma once

#include <cstdint>
#include <string>

#include "UDataConvertModel.h"

namespace tabulith {

inline constexpr const char* kLoadRowsTypeAll = "All";
inline constexpr const char* kLoadRowsTypePart = "Part";

// Which rows to convert: all, or LoadRows rows after skipping SkipRows.
class TConvertRowsSelectOptions : public TDataConvertModel {
 public:
  // Keys "LoadRowsType", "LoadRows" (0 with "All"), "SkipRows".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  // The type is "Part", in any letter case.
  bool IsPart() const;

  std::string LoadRowsType;
  std::int64_t LoadRows = 0;
  std::int64_t SkipRows = 0;
};

}  // namespace tabulith
