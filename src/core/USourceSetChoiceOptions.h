#pragma once

#include <string>
#include <vector>

#include "UDataConvertModel.h"

// The choice of the items of a source set (the files of a folder, say): which
// items there are, how each is named, and how the source options are pointed
// at one of them.
namespace tabulith {

class TSourceOptions;

class TSourceSetChoiceOptions : public TDataConvertModel {
 public:
  // The item name of a full path (unchanged here).
  virtual std::string ToItemName(const std::string& path) const { return path; }
  // The full path of an item name (unchanged here).
  virtual std::string ToItemPath(const std::string& name) const { return name; }
  // The item the source options are sampled on before a run.
  virtual std::string FirstItemFile() const = 0;
  virtual int ItemCount() const = 0;
  // Points the source options at item `index`.
  virtual void ConfigureSourceItem(TSourceOptions& sourceOptions, int index) = 0;
  virtual int IndexOfItem(const std::string& name) const = 0;
  virtual std::vector<std::string> ItemNames() const = 0;
  virtual std::string GetSetName() const = 0;
  virtual std::string ItemBaseName(const std::string& path) const { return path; }
  // Runs after the whole set with the items that converted without errors.
  virtual void AfterConvertAll(const std::vector<std::string>& convertedItems) {
    (void)convertedItems;
  }
};

}  // namespace tabulith
