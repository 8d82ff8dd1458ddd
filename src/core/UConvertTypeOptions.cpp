#include "UConvertTypeOptions.h"

#include <fmt/printf.h>

#include "UFileUtil.h"
#include "UIniFile.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kKeyConvertType = "ConvertType";
constexpr const char* kKeySourceType = "SourceType";
constexpr const char* kKeyDestType = "DestType";
constexpr const char* kKeySourceStoreType = "SourceStoreType";

}  // namespace

TConvertTypeOptions::TConvertTypeOptions(const std::string& convertType)
    : ConvertType(convertType) {
  std::size_t to = convertType.find("To");
  if (to == std::string::npos) return;
  SourceType = convertType.substr(0, to);
  DestType = convertType.substr(to + 2);
}

std::string TConvertTypeOptions::FindSessionSection(std::string_view fileText) {
  static constexpr std::pair<const char*, const char*> kSections[] = {
      {"[load]", "Load"},     {"[unload]", "Unload"},   {"[import]", "Import"},
      {"[export]", "Export"}, {"[convert]", "Convert"},
  };
  std::string lower = LowerCase(fileText);
  for (const auto& [marker, name] : kSections) {
    if (lower.find(marker) != std::string::npos) return name;
  }
  return std::string();
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::FromSessionFile(
    const std::string& fileName) {
  std::string section;
  try {
    section = FindSessionSection(LoadTextFile(fileName));
  } catch (const std::exception&) {
    return nullptr;
  }
  if (section.empty()) return nullptr;
  TIniFile ini(fileName);
  auto options = std::make_unique<TConvertTypeOptions>();
  options->LoadFromFile(ini, section);
  if (options->SourceType.empty() || options->DestType.empty()) return nullptr;
  return options;
}

void TConvertTypeOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, kKeyConvertType, ConvertType);
  ini.WriteString(section, kKeySourceType, SourceType);
  ini.WriteString(section, kKeyDestType, DestType);
  ini.WriteString(section, kKeySourceStoreType, SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  ConvertType = ini.ReadString(section, kKeyConvertType, "");
  SourceType = ini.ReadString(section, kKeySourceType, "");
  DestType = ini.ReadString(section, kKeyDestType, "");
  SourceStoreType = ini.ReadString(section, kKeySourceStoreType, "");
}

bool TConvertTypeOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TConvertTypeOptions*>(&other);
  return o && ConvertType == o->ConvertType && SourceType == o->SourceType &&
         DestType == o->DestType && SourceStoreType == o->SourceStoreType;
}

std::string TConvertTypeOptions::Description() const {
  return fmt::sprintf("ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s",
                      ConvertType, SourceType, DestType, SourceStoreType);
}

bool TConvertTypeOptions::IsSetType(std::string_view type) {
  return type.find("Set") != std::string_view::npos;
}

std::string TConvertTypeOptions::ItemTypeOf(std::string_view type) {
  return std::string(type.substr(0, type.find("Set")));
}

std::string TConvertTypeOptions::SetKindWordOf(std::string_view sourceType) {
  if (sourceType == "TableSet") return "tables";
  if (sourceType == "MongoCollectionSet") return "collections";
  return "files";
}

}  // namespace tabulith
