#include "UJsonSourceOptions.h"

#include "UIniFile.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kKeyDataItem = "DataItem";
constexpr const char* kKeySublevel = "Sublevel";
constexpr const char* kKeyRecordOn = "RecordOn";
constexpr const char* kKeyArrayDataMode = "ArrayDataMode";

// Whether a data-node path names a node of its own ("{}" and "[]" stand for
// the whole document and its records; an empty path means the records too).
bool NamesANode(const std::string& path) {
  return !path.empty() && path != "{}" && path != "[]";
}

}  // namespace

void TJsonSourceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  TFileSourceOptions::SaveToFile(ini, section);
  ini.WriteString(section, kKeyDataItem, DataItem);
  ini.WriteInteger(section, kKeySublevel, Sublevel);
  ini.WriteString(section, kKeyRecordOn, RecordOn);
  ini.WriteString(section, kKeyArrayDataMode, ArrayDataMode);
}

void TJsonSourceOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  TFileSourceOptions::ReadSettings(ini, section);
  SetDataItem(ini.ReadString(section, kKeyDataItem, ""));
  Sublevel = static_cast<int>(ini.ReadInteger(section, kKeySublevel, 1));
  RecordOn = ini.ReadString(section, kKeyRecordOn, "");
  ArrayDataMode = ini.ReadString(section, kKeyArrayDataMode, kArrayDataModeUseFirstItem);
}

bool TJsonSourceOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TJsonSourceOptions*>(&other);
  if (!o || DataItem != o->DataItem || Sublevel != o->Sublevel || RecordOn != o->RecordOn ||
      ArrayDataMode != o->ArrayDataMode)
    return false;
  return TFileSourceOptions::IsSame(other);
}

void TJsonSourceOptions::CreateDataReader() {
  SetDataReaderObject(std::make_unique<TJsonReader>());
}

TJsonReader& TJsonSourceOptions::JsonReader() {
  return static_cast<TJsonReader&>(DataReaderObject());
}

void TJsonSourceOptions::ConfigDataReader() {
  TFileSourceOptions::ConfigDataReader();
  TJsonReader& reader = JsonReader();
  reader.SetFileName(GetFileName());
  if (SetType != kSetTypeNToN || reader.TestDataItem(DataItem))
    reader.dataItem = DataItem;
  else
    reader.dataItem = reader.GetFirstNodeName();
  reader.sublevel = Sublevel;
  reader.recordOn = RecordOn;
  reader.arrayDataMode = ArrayDataMode;
  if (NamesANode(reader.dataItem)) ItemName = DataItemNameOf(reader.dataItem);
}

void TJsonSourceOptions::SetDataItem(const std::string& path) {
  DataItem = path;
  if (NamesANode(path)) ItemName = DataItemNameOf(path);
}

std::string TJsonSourceOptions::DataItemNameOf(const std::string& path) {
  std::size_t bar = path.rfind('|');
  std::string name = bar == std::string::npos ? path : path.substr(bar + 1);
  std::size_t caret = name.find('^');
  if (caret == std::string::npos) return name;
  name = name.substr(0, caret);
  if (EndsText("ies", name)) return LowerCase(name.substr(0, name.size() - 3)) + "y";
  if (EndsText("s", name)) return name.substr(0, name.size() - 1);
  return name;
}

}  // namespace tabulith
