#include "UConvertRowsSelectOptions.h"

#include "UIniFile.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kKeyLoadRowsType = "LoadRowsType";
constexpr const char* kKeyLoadRows = "LoadRows";
constexpr const char* kKeySkipRows = "SkipRows";

}  // namespace

bool TConvertRowsSelectOptions::IsPart() const {
  return SameText(LoadRowsType, kLoadRowsTypePart);
}

void TConvertRowsSelectOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, kKeyLoadRowsType, LoadRowsType);
  ini.WriteInteger(section, kKeyLoadRows, LoadRowsType == kLoadRowsTypeAll ? 0 : LoadRows);
  ini.WriteInteger(section, kKeySkipRows, SkipRows);
}

void TConvertRowsSelectOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  LoadRowsType = ini.ReadString(section, kKeyLoadRowsType, "");
  LoadRows = ini.ReadInteger(section, kKeyLoadRows, 0);
  SkipRows = ini.ReadInteger(section, kKeySkipRows, 0);
}

bool TConvertRowsSelectOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TConvertRowsSelectOptions*>(&other);
  return o && LoadRowsType == o->LoadRowsType && LoadRows == o->LoadRows && SkipRows == o->SkipRows;
}

}  // namespace tabulith
