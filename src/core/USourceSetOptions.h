#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UDataConvertModel.h"
#include "USourceOptions.h"
#include "USourceSetChoiceOptions.h"

// The source of a session as a set of items: one item (a file or URL) or the
// items of a set choice (the files of a folder), each read through the same
// source options.
namespace tabulith {

class TConvertSessionObjectFactory;

class TSourceSetOptions : public TDataConvertModel {
 public:
  // Creates the source options of `sourceType` through the factory.
  TSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType);
  ~TSourceSetOptions() override;

  virtual void AfterConvertAll(const std::vector<std::string>& convertedItems) {
    (void)convertedItems;
  }
  // Makes item `index` the current one.
  virtual void SelectItem(int index) = 0;
  virtual int ItemCount() const = 0;
  virtual std::string ItemName(int index) const = 0;

  const std::string& SourceType() const { return sourceType_; }
  TSourceOptions& SourceOptions() { return *sourceOptions_; }
  const TSourceOptions& SourceOptions() const { return *sourceOptions_; }

 protected:
  std::string sourceType_;
  std::unique_ptr<TSourceOptions> sourceOptions_;
};

// One source item: everything is the source options' business.
class T1ItemSourceSetOptions : public TSourceSetOptions {
 public:
  using TSourceSetOptions::TSourceSetOptions;
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Loads the source options, then samples the source.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  // The source options' keys only.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  void SelectItem(int index) override { (void)index; }
  int ItemCount() const override { return 1; }
  std::string ItemName(int index) const override;
};

// The items of a set choice, all read through one source options object.
class TNItemSourceSetOptions : public TSourceSetOptions {
 public:
  // `itemType` is the type of one item ("Json"); `setType` is
  // kSetTypeNTo1 or kSetTypeNToN and is given to the source options.
  TNItemSourceSetOptions(TConvertSessionObjectFactory& factory, const std::string& itemType,
                         std::string setType);
  ~TNItemSourceSetOptions() override;

  // Writes the choice's keys, then the source options'.
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Loads the choice; then the source options (for N-to-1 always, otherwise
  // only when the file holds "MapColumns="); then samples the choice's first
  // item. A set without items is not sampled.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  // The choice's keys and, on the same condition, the source options' keys.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  void AfterConvertAll(const std::vector<std::string>& convertedItems) override;
  // Points the source options at item `index`, clears the selection when the
  // columns are not mapped (so each item converts its own columns; not for
  // N-to-N), and samples the item.
  void SelectItem(int index) override;
  int ItemCount() const override;
  std::string ItemName(int index) const override;

  const std::string& SetType() const { return setType_; }
  TSourceSetChoiceOptions& Choice() { return *choice_; }
  const TSourceSetChoiceOptions& Choice() const { return *choice_; }

 private:
  // Whether the file's section holds the source options' keys.
  bool HasSourceOptionKeys(const TIniFile& ini) const;

  std::string setType_;
  std::unique_ptr<TSourceSetChoiceOptions> choice_;
};

}  // namespace tabulith
