#pragma once

#include <memory>
#include <string>

#include "UDataConvertModel.h"
#include "UDestOptions.h"

namespace tabulith {

class TConvertSessionObjectFactory;

// The destination of a session as a set of items.
class TDestSetOptions : public TDataConvertModel {
 public:
  // Creates the destination options of `destType` through the factory.
  TDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType);
  ~TDestSetOptions() override;

  const std::string& DestType() const { return destType_; }
  TDestOptions& DestOptions() { return *destOptions_; }
  const TDestOptions& DestOptions() const { return *destOptions_; }

 protected:
  std::string destType_;
  std::unique_ptr<TDestOptions> destOptions_;
};

// One destination item, used for 1-to-1 and N-to-1 sessions: persistence,
// equality and the item name are the destination options' business.
class T1ItemDestSetOptions : public TDestSetOptions {
 public:
  using TDestSetOptions::TDestSetOptions;
  void SaveToFile(TIniFile& ini, const std::string& section) override;
  // Loads the destination options, then runs their AfterLoad.
  void LoadFromFile(const TIniFile& ini, const std::string& section) override;
  // The destination options' keys only: no table is opened.
  void ReadSettings(const TIniFile& ini, const std::string& section) override;
  bool IsSame(const TDataConvertModel& other) const override;
  std::string ItemName() const { return destOptions_->ItemName(); }
};

}  // namespace tabulith
