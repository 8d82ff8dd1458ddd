#include "UFieldType.h"

namespace tabulith {

const char* FieldTypeName(TFieldType type) {
  static constexpr const char* kNames[] = {
      "ftUnknown",    "ftString",      "ftSmallint",    "ftInteger",   "ftWord",
      "ftBoolean",    "ftFloat",       "ftCurrency",    "ftBCD",       "ftDate",
      "ftTime",       "ftDateTime",    "ftBytes",       "ftVarBytes",  "ftAutoInc",
      "ftBlob",       "ftMemo",        "ftGraphic",     "ftFmtMemo",   "ftParadoxOle",
      "ftDBaseOle",   "ftTypedBinary", "ftCursor",      "ftFixedChar", "ftWideString",
      "ftLargeint",   "ftADT",         "ftArray",       "ftReference", "ftDataSet",
      "ftOraBlob",    "ftOraClob",     "ftVariant",     "ftInterface", "ftIDispatch",
      "ftGuid",       "ftTimeStamp",   "ftFMTBcd",      "ftFixedWideChar", "ftWideMemo",
      "ftOraTimeStamp", "ftOraInterval", "ftLongWord",  "ftShortint",  "ftByte",
      "ftExtended",   "ftConnection",  "ftParams",      "ftStream",    "ftTimeStampOffset",
      "ftObject",     "ftSingle"};
  auto index = static_cast<std::size_t>(type);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "ftUnknown";
}

bool IsBinaryFieldType(TFieldType type) {
  using enum TFieldType;
  return type == ftVarBytes || type == ftBlob || type == ftGraphic || type == ftOraBlob;
}

bool IsMemoFieldType(TFieldType type) {
  using enum TFieldType;
  return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

bool IsLobFieldType(TFieldType type) { return IsBinaryFieldType(type) || IsMemoFieldType(type); }

bool IsDateTimeFieldType(TFieldType type) {
  using enum TFieldType;
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp ||
         type == ftTimeStampOffset;
}

bool IsNumberFieldType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftShortint:
      return true;
    default:
      return false;
  }
}

}  // namespace tabulith
