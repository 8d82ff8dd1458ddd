#include "USourceSetOptions.h"

#include "UConvertSessionObjectFactory.h"
#include "UFileUtil.h"
#include "UIniFile.h"
#include "UPaths.h"

namespace tabulith {

TSourceSetOptions::TSourceSetOptions(TConvertSessionObjectFactory& factory, std::string sourceType)
    : sourceType_(std::move(sourceType)), sourceOptions_(factory.NewSourceOptions(sourceType_)) {}

TSourceSetOptions::~TSourceSetOptions() = default;

// ---- T1ItemSourceSetOptions

void T1ItemSourceSetOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  sourceOptions_->SaveToFile(ini, section);
}

void T1ItemSourceSetOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  sourceOptions_->LoadFromFile(ini, section);
  sourceOptions_->ReadSourceSample();
}

void T1ItemSourceSetOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  sourceOptions_->ReadSettings(ini, section);
}

bool T1ItemSourceSetOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const T1ItemSourceSetOptions*>(&other);
  return o && sourceOptions_->IsSame(*o->sourceOptions_);
}

std::string T1ItemSourceSetOptions::ItemName(int) const {
  return sourceOptions_->SourceDesc();
}

// ---- TNItemSourceSetOptions

TNItemSourceSetOptions::TNItemSourceSetOptions(TConvertSessionObjectFactory& factory,
                                               const std::string& itemType, std::string setType)
    : TSourceSetOptions(factory, itemType),
      setType_(std::move(setType)),
      choice_(factory.NewSourceSetChoiceOptions(itemType)) {
  sourceOptions_->SetType = setType_;
}

TNItemSourceSetOptions::~TNItemSourceSetOptions() = default;

void TNItemSourceSetOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  choice_->SaveToFile(ini, section);
  sourceOptions_->SaveToFile(ini, section);
}

bool TNItemSourceSetOptions::HasSourceOptionKeys(const TIniFile& ini) const {
  if (setType_ == kSetTypeNTo1) return true;
  std::string text = FileExists(ini.FileName()) ? LoadTextFile(ini.FileName()) : std::string();
  return text.find("MapColumns=") != std::string::npos;
}

void TNItemSourceSetOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  choice_->LoadFromFile(ini, section);
  if (HasSourceOptionKeys(ini)) sourceOptions_->LoadFromFile(ini, section);
  // An empty folder has nothing to sample; its run simply converts no item.
  std::string first = choice_->FirstItemFile();
  if (first.empty()) return;
  sourceOptions_->SetFileName(first);
  sourceOptions_->ReadSourceSample();
}

void TNItemSourceSetOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  choice_->ReadSettings(ini, section);
  if (HasSourceOptionKeys(ini)) sourceOptions_->ReadSettings(ini, section);
}

bool TNItemSourceSetOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TNItemSourceSetOptions*>(&other);
  return o && choice_->IsSame(*o->choice_) && sourceOptions_->IsSame(*o->sourceOptions_);
}

void TNItemSourceSetOptions::AfterConvertAll(const std::vector<std::string>& convertedItems) {
  choice_->AfterConvertAll(convertedItems);
}

void TNItemSourceSetOptions::SelectItem(int index) {
  choice_->ConfigureSourceItem(*sourceOptions_, index);
  if (setType_ != kSetTypeNToN && !sourceOptions_->MapColumns) sourceOptions_->ClearSelection();
  sourceOptions_->ReadSourceSample();
}

int TNItemSourceSetOptions::ItemCount() const {
  return choice_->ItemCount();
}

std::string TNItemSourceSetOptions::ItemName(int index) const {
  std::vector<std::string> names = choice_->ItemNames();
  return index >= 0 && index < static_cast<int>(names.size())
             ? names[static_cast<std::size_t>(index)]
             : std::string();
}

}  // namespace tabulith
