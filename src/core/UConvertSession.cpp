#include "UConvertSession.h"

#include <filesystem>

#include "UConvertSessionObjectFactory.h"
#include "UException.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UPaths.h"

namespace tabulith {

// ---- TTaskSession

void TTaskSession::AddToMruList(const std::string& fileName) const {
  try {
    MruList().Add(fileName);
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Cannot update the recent session list: ") + e.what());
  }
}

void TTaskSession::SaveToFile(const std::string& fileName) {
  fileName_ = fileName;
  if (FileExists(fileName)) {
    std::error_code error;
    std::filesystem::copy_file(fileName, fileName + ".bak",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      throw EInOutError("Cannot copy file \"" + fileName + "\" to \"" + fileName + ".bak\". " +
                        error.message());
    }
  }
  AddToMruList(fileName);
}

void TTaskSession::LoadFromFile(const std::string& fileName) {
  fileName_ = fileName;
  AddToMruList(fileName);
}

// ---- TConvertSession

TConvertSession::TConvertSession(TConvertSessionObjectFactory& factory,
                                 std::unique_ptr<TConvertTypeOptions> typeOptions)
    : factory_(factory), typeOptions_(std::move(typeOptions)) {
  sourceSetOptions_ = factory_.NewSourceSetOptions(*typeOptions_);
  destSetOptions_ = factory_.NewDestSetOptions(*typeOptions_);
  itemMapOptions_ = factory_.NewItemMapOptions(*typeOptions_);
  rowsSelectOptions_ = std::make_unique<TConvertRowsSelectOptions>();
  miscOptions_ = std::make_unique<TConvertMiscOptions>();
  itemMapOptions_->SetSourceSet(sourceSetOptions_.get());
  itemMapOptions_->SetDestSet(destSetOptions_.get());
  models_ = {typeOptions_.get(),    sourceSetOptions_.get(),  destSetOptions_.get(),
             itemMapOptions_.get(), rowsSelectOptions_.get(), miscOptions_.get()};
  item_ = std::make_unique<TConvertItem>();
}

TConvertSession::~TConvertSession() = default;

std::string TConvertSession::Section() const {
  return sessionFileSetting_.Section.empty() ? kDefaultSessionSection : sessionFileSetting_.Section;
}

void TConvertSession::SaveToFile(const std::string& fileName) {
  TTaskSession::SaveToFile(fileName);
  SaveModels(fileName);
}

void TConvertSession::SaveModels(const std::string& fileName) {
  TIniFile ini(fileName);
  std::string section = Section();
  for (TDataConvertModel* model : models_) model->SaveToFile(ini, section);
  ini.UpdateFile();
}

void TConvertSession::LoadFromFile(const std::string& fileName) {
  TTaskSession::LoadFromFile(fileName);
  TIniFile ini(fileName);
  std::string section = Section();
  for (TDataConvertModel* model : models_) {
    model->LoadFromFile(ini, section);
    model->AfterLoad();
  }
  if (typeOptions_->ConvertType.empty())
    typeOptions_->ConvertType = factory_.ConvertTypeOfExtension(ExtractFileExt(fileName));
}

void TConvertSession::ReadSettings(const std::string& fileName) {
  TIniFile ini(fileName);
  std::string section = Section();
  for (TDataConvertModel* model : models_) model->ReadSettings(ini, section);
  if (typeOptions_->ConvertType.empty())
    typeOptions_->ConvertType = factory_.ConvertTypeOfExtension(ExtractFileExt(fileName));
}

bool TConvertSession::IsSame(const TConvertSession& other) const {
  if (models_.size() != other.models_.size()) return false;
  for (std::size_t i = 0; i < models_.size(); ++i) {
    if (!models_[i]->IsSame(*other.models_[i])) return false;
  }
  return true;
}

int TConvertSession::ItemCount() const {
  return itemMapOptions_->ItemCount();
}

void TConvertSession::ConfigOne(int index) {
  itemMapOptions_->SelectItem(index);
  currentIndex_ = index;
  for (TDataConvertModel* model : models_) TLog::GetLogger().Debug(model->Description());
  TConvertItem& item = *item_;
  item.IsMultiItem = ItemCount() > 1;
  item.ConvertTypeOptions = typeOptions_.get();
  item.SourceOptions = &CurrentSourceOptions();
  item.DestOptions = &CurrentDestOptions();
  item.RowsSelectOptions = rowsSelectOptions_.get();
  item.MiscOptions = miscOptions_.get();
  TSourceOptions& source = CurrentSourceOptions();
  if (source.IsFileSource() && !miscOptions_->LogFile.empty() &&
      miscOptions_->LogFile == source.SourceDesc()) {
    throw Exception("Log File can not set to Source Data File.");
  }
}

bool TConvertSession::NeedConvertData() const {
  return destSetOptions_->DestOptions().NeedConvertData();
}

void TConvertSession::AfterConvertOne(int index) {
  itemMapOptions_->AfterConvertOne(index);
}

std::string TConvertSession::Description() const {
  return "From : " + sourceSetOptions_->Description() + "\r\n" +
         "To : " + destSetOptions_->Description();
}

std::unique_ptr<TConvertSession> TConvertSession::CloneEmpty() const {
  return factory_.NewSession(std::make_unique<TConvertTypeOptions>(*typeOptions_));
}

std::string TConvertSession::SourceItemName() const {
  return sourceSetOptions_->ItemName(currentIndex_);
}

std::string TConvertSession::DestItemName() const {
  return destSetOptions_->DestOptions().GetDestName();
}

}  // namespace tabulith
