#pragma once

#include <string>
#include <vector>

#include "UFolderScanner.h"
#include "USourceSetChoiceOptions.h"

// The files of a folder as the items of a source set. Items are named by their
// path relative to the folder ("sub/x.json"). The file list is built when the
// options are loaded (or refreshed), not between items, so files that appear
// during a run wait for the next run. Converted files can be moved to another
// folder afterwards.
namespace tabulith {

class TFolderChoiceOptions : public TSourceSetChoiceOptions {
 public:
  // Keys "DataFolder", "Recursive", "Filter", "MoveFiles", "MoveToFolder".
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // An empty "Filter" is taken from the older "Ext": "*." + its value, or
  // "*.*" for an empty value or "all". Refreshes the file list.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  // The same keys without scanning the folder.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  // DataFolder, Filter and Recursive are equal.
  bool IsSame(const TDataConvertModel& other) const override;
  // Refreshes the file list.
  void AfterLoad() override { Refresh(); }

  std::string ToItemName(const std::string& path) const override;
  std::string ToItemPath(const std::string& name) const override;
  std::string FirstItemFile() const override { return scanner_.FirstFile(); }
  int ItemCount() const override { return scanner_.Count(); }
  // Points file source options at found file `index`; throws Exception when
  // the options are not file source options or the index is out of range.
  void ConfigureSourceItem(TSourceOptions& sourceOptions, int index) override;
  int IndexOfItem(const std::string& name) const override;
  std::vector<std::string> ItemNames() const override { return itemNames_; }
  std::string GetSetName() const override { return DataFolder; }
  std::string ItemBaseName(const std::string& path) const override;
  // With MoveFiles, moves each file to MoveToFolder (a rename; a file already
  // there is not replaced) and logs "Move file <from> to <to>". Never raises.
  void AfterConvertAll(const std::vector<std::string>& convertedFiles) override;

  // Scans DataFolder with Filter and Recursive and names the items.
  void Refresh();
  const std::vector<std::string>& Files() const { return scanner_.Files(); }

  std::string DataFolder;
  std::string Filter;
  bool Recursive = false;
  bool FileNameAsColumn = false;
  bool WithoutExt = false;
  bool MoveFiles = false;
  std::string MoveToFolder;

 private:
  TFolderScanner scanner_;
  std::vector<std::string> itemNames_;
};

}  // namespace tabulith
