#pragma once

#include <string>

#include "UDataConvertModel.h"

// How the items of the source set map to the items of the destination set.
namespace tabulith {

class TSourceSetOptions;
class TDestSetOptions;

class TItemMapOptions : public TDataConvertModel {
 public:
  virtual void SetSourceSet(TSourceSetOptions* sourceSet) { sourceSet_ = sourceSet; }
  virtual void SetDestSet(TDestSetOptions* destSet) { destSet_ = destSet; }
  virtual int ItemCount() const;
  virtual void SelectItem(int index) = 0;
  virtual void AfterConvertOne(int index) { (void)index; }

  TSourceSetOptions* SourceSet() const { return sourceSet_; }
  TDestSetOptions* DestSet() const { return destSet_; }

 protected:
  TSourceSetOptions* sourceSet_ = nullptr;
  TDestSetOptions* destSet_ = nullptr;
};

// One source item into one destination item.
class T1To1ItemMapOptions : public TItemMapOptions {
 public:
  void SelectItem(int index) override { (void)index; }
};

// Every source item into the one destination item: the destination learns
// whether the current item is the first or the last.
class TNTo1ItemMapOptions : public TItemMapOptions {
 public:
  void SelectItem(int index) override;
};

// A pair of item names of an N-to-N map.
struct TItemMapItem {
  int OriginIndex = 0;
  std::string SourceItemName;
  std::string DestItemName;
  bool operator==(const TItemMapItem&) const = default;
};

}  // namespace tabulith
