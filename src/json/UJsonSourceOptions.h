#pragma once

#include <string>

#include "UFileSourceOptions.h"
#include "UJsonReader.h"

// The options of a JSON source: the file (or URL) and the four settings of the
// JSON reader (see TJsonReader).
namespace tabulith {

class TJsonSourceOptions : public TFileSourceOptions {
 public:
  // The file keys, then "DataItem", "Sublevel", "RecordOn", "ArrayDataMode".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // The file keys, then the reader settings ("Sublevel" 1 and
  // "ArrayDataMode" "Use First Item" when missing). LoadFromFile reads them
  // through here before it downloads a URL source.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  void CreateDataReader() override;
  // Points the reader at the file and gives it the settings. A file of a set
  // converted each into its own table uses its first node when the stored
  // DataItem gives no column in it.
  void ConfigDataReader() override;

  // Stores the path; a path naming a node also names the item.
  void SetDataItem(const std::string& path);
  // The item name of a data-node path: its last segment; an array element's
  // name is made singular ("{}|Categories^0" gives "category").
  static std::string DataItemNameOf(const std::string& path);
  TJsonReader& JsonReader();

  std::string DataItem;
  int Sublevel = 1;
  std::string RecordOn;
  std::string ArrayDataMode = kArrayDataModeUseFirstItem;
};

}  // namespace tabulith
