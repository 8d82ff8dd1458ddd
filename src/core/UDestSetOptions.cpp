#include "UDestSetOptions.h"

#include "UConvertSessionObjectFactory.h"

namespace tabulith {

TDestSetOptions::TDestSetOptions(TConvertSessionObjectFactory& factory, std::string destType)
    : destType_(std::move(destType)), destOptions_(factory.NewDestOptions(destType_)) {}

TDestSetOptions::~TDestSetOptions() = default;

void T1ItemDestSetOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  destOptions_->SaveToFile(ini, section);
}

void T1ItemDestSetOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  destOptions_->LoadFromFile(ini, section);
  destOptions_->AfterLoad();
}

void T1ItemDestSetOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  destOptions_->ReadSettings(ini, section);
}

bool T1ItemDestSetOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const T1ItemDestSetOptions*>(&other);
  return o && destOptions_->IsSame(*o->destOptions_);
}

}  // namespace tabulith
