#pragma once

#include <map>
#include <string>
#include <vector>

#include "UNameValueList.h"
#include "UStringUtil.h"

// The column types proposed for a new destination table: each sampled source
// field's generic type ("ftString", "ftFloat", ...) mapped to a type of the
// destination kind, then adjusted for the destination's table format.
namespace tabulith {

class TGenericFieldTypeMap {
 public:
  TGenericFieldTypeMap();
  // Selects the map of the normalised type ("dbf"); other names leave the
  // selection as it is.
  void SelectMap(const std::string& dbType);
  // The type for a generic type name: DefaultFieldType for "ftString" when it
  // is set, else the map's entry, else the entry of "unknown". Empty before a
  // map is selected.
  std::string MapType(const std::string& genericType) const;

 private:
  std::map<std::string, TNameValueList> maps_;
  const TNameValueList* selected_ = nullptr;
};

// Proposes the new table's name and typed fields.
class TTableCreateHelper {
 public:
  // Maps name=generic-type entries into MappedTypes and adjusts them for the
  // destination. `fractionDigits` gives, per float field, the most digits
  // after the decimal point the sampled values show: those fields get a
  // numeric size that keeps them (20 digits in all).
  void MapSourceTypes(const TNameValueList& sourceTypes, const std::string& dbType,
                      const std::map<std::string, int, TCaseInsensitiveLess>& fractionDigits = {});
  // Runs the destination helper's AdjustFieldTypes over MappedTypes.
  void AdjustForDB(const std::string& dbType);

  std::string Schema;
  std::string TableName;
  TNameValueList MappedTypes;
  std::vector<std::string> FieldNameList;

 private:
  TGenericFieldTypeMap map_;
};

// The most digits after the decimal point among a column's sample values
// (numbers written with "."; other values are ignored).
int FractionDigitsOf(const std::vector<std::vector<std::string>>& rows, int column);

}  // namespace tabulith
