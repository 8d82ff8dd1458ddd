#include "UFieldTypeMap.h"

#include <algorithm>

#include <fmt/format.h>

#include "UConfigSettings.h"
#include "UDBHelper.h"
#include "UDBObjectFactory.h"
#include "UDecimalText.h"
#include "ULogger.h"
#include "UValueUtil.h"

namespace tabulith {

namespace {

// Numbers proposed for float fields keep this many digits in all.
constexpr int kProposedNumericWidth = 20;
// At most this many of them after the decimal point.
constexpr int kMaxProposedScale = 15;

TNameValueList DbfMap() {
  TNameValueList map;
  const std::pair<const char*, const char*> entries[] = {{"integer", "integer"},
                                                         {"largeint", "numeric"},
                                                         {"bytes", "varchar(254)"},
                                                         {"boolean", "logical"},
                                                         {"string", "varchar(254)"},
                                                         {"datetime", "datetime"},
                                                         {"date", "date"},
                                                         {"time", "datetime"},
                                                         {"float", "float"},
                                                         {"blob", "blob"},
                                                         {"widestring", "varchar(254)"},
                                                         {"memo", "memo"},
                                                         {"unknown", "varchar(254)"},
                                                         {"timestamp", "datetime"}};
  for (const auto& [generic, type] : entries) map.Add(generic, type);
  return map;
}

std::string ListText(const TNameValueList& list) {
  std::string text;
  for (const std::string& line : list.Texts()) text += line + "\r\n";
  return text;
}

}  // namespace

TGenericFieldTypeMap::TGenericFieldTypeMap() {
  // The other destination kinds of the shared code have maps of their own;
  // this program only ever writes into DBF folders.
  maps_["dbf"] = DbfMap();
}

void TGenericFieldTypeMap::SelectMap(const std::string& dbType) {
  auto found = maps_.find(LowerCase(NormalizeDbTypeName(dbType)));
  if (found != maps_.end()) selected_ = &found->second;
}

std::string TGenericFieldTypeMap::MapType(const std::string& genericType) const {
  if (!selected_) return std::string();
  std::string name = ReplaceAll(LowerCase(genericType), "ft", "");
  const std::string defaultType = ConfigSettings().defaultFieldType;
  if (name == "string" && !defaultType.empty()) return defaultType;
  std::string type = selected_->Value(name);
  return type.empty() ? selected_->Value("unknown") : type;
}

void TTableCreateHelper::MapSourceTypes(
    const TNameValueList& sourceTypes, const std::string& dbType,
    const std::map<std::string, int, TCaseInsensitiveLess>& fractionDigits) {
  map_.SelectMap(dbType);
  TLog::GetLogger().Debug("Source DB Type: Query");
  TLog::GetLogger().Debug(ListText(sourceTypes));
  MappedTypes.Clear();
  for (int i = 0; i < sourceTypes.Count(); ++i) {
    const std::string& name = sourceTypes.Name(i);
    std::string type = map_.MapType(sourceTypes.ValueFromIndex(i));
    // A bare float or numeric would keep no decimals at all in a DBF field.
    auto digits = fractionDigits.find(name);
    if (digits != fractionDigits.end() && digits->second > 0 &&
        (SameText(type, "float") || SameText(type, "numeric"))) {
      int scale = std::min(digits->second, kMaxProposedScale);
      type += fmt::format("({},{})", kProposedNumericWidth, scale);
    }
    MappedTypes.SetValue(name, type);
  }
  AdjustForDB(dbType);
  TLog::GetLogger().Debug("Dest DB Type: " + dbType);
  TLog::GetLogger().Debug(ListText(MappedTypes));
}

void TTableCreateHelper::AdjustForDB(const std::string& dbType) {
  std::unique_ptr<TDBHelper> helper = TConnectionDBObjectFactory::CreateDBHelper(dbType);
  helper->AdjustFieldTypes(MappedTypes);
}

int FractionDigitsOf(const std::vector<std::vector<std::string>>& rows, int column) {
  int most = 0;
  for (const auto& row : rows) {
    if (column < 0 || static_cast<std::size_t>(column) >= row.size()) continue;
    std::string value = Trim(row[static_cast<std::size_t>(column)]);
    if (!TryReadDecimal(value, ".")) continue;
    std::size_t point = value.find('.');
    if (point == std::string::npos) continue;
    std::size_t end = value.find_first_of("eE", point);
    if (end == std::string::npos) end = value.size();
    most = std::max(most, static_cast<int>(end - point - 1));
  }
  return most;
}

}  // namespace tabulith
