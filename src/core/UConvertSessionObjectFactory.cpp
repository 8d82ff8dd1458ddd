#include "UConvertSessionObjectFactory.h"

#include "UApp.h"
#include "UConvertSession.h"
#include "UConvertSessionExecutor.h"
#include "UDestOptions.h"
#include "UDestSetOptions.h"
#include "UException.h"
#include "UItemMapOptions.h"
#include "UOutputer.h"
#include "UPaths.h"
#include "USourceOptions.h"
#include "USourceSetChoiceOptions.h"
#include "USourceSetOptions.h"

namespace tabulith {

namespace {

constexpr const char* kFactoryPrefix = "TConvertSessionObjectFactory.";

[[noreturn]] void RaiseNoSetType(const std::string& operation, const TConvertTypeOptions& type) {
  throw Exception(kFactoryPrefix + operation + " Error ConvertTypeOptions: " + type.Description());
}

}  // namespace

TConvertSessionObjectFactory::~TConvertSessionObjectFactory() = default;

void TConvertSessionObjectFactory::RegisterAll() {
  RegisterSessionTypes();
  RegisterSessionFileSettings();
  RegisterExtraTypes();
  RegisterClasses();
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& path) const {
  std::string ext = ExtractFileExt(path);
  for (const auto& [extension, type] : sessionTypes_) {
    if (extension == ext) return true;
  }
  return false;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::LoadSession(
    const std::string& path) {
  std::unique_ptr<TConvertTypeOptions> type = TConvertTypeOptions::FromSessionFile(path);
  if (!type)
    type = std::make_unique<TConvertTypeOptions>(ConvertTypeOfExtension(ExtractFileExt(path)));
  std::unique_ptr<TConvertSession> session = NewSession(std::move(type));
  session->LoadFromFile(path);
  return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::NewExecutor() {
  return std::make_unique<TConvertSessionExecutor>();
}

std::unique_ptr<TOutputer> TConvertSessionObjectFactory::NewOutputer(const std::string&,
                                                                     const std::string& logFile) {
  auto outputer = std::make_unique<TLogConvertOutputer>();
  outputer->LogFile = logFile;
  return outputer;
}

std::string TConvertSessionObjectFactory::TypeClass(const TRoleRegistry& registry,
                                                    const std::string& operation,
                                                    const std::string& typeLabel,
                                                    const std::string& type,
                                                    const std::string& role) {
  std::string detail = " " + typeLabel + "/ClassType: " + type + "/" + role;
  auto roleList = registry.find(role);
  if (roleList == registry.end())
    throw Exception(kFactoryPrefix + operation + " TryGetValue False Error" + detail);
  std::string key = type == "Csv" || type == "Tsv" ? "Txt" : type;
  auto found = roleList->second.find(key);
  if (found == roleList->second.end() || found->second.empty())
    throw Exception(kFactoryPrefix + operation + " Result Empty Error" + detail);
  return found->second;
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& type,
                                                             const std::string& role) const {
  return TypeClass(sourceRegistry_, "GetSourceTypeClass", "SourceType", type, role);
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& type,
                                                           const std::string& role) const {
  return TypeClass(destRegistry_, "GetDestTypeClass", "DestType", type, role);
}

std::unique_ptr<TSourceOptions> TConvertSessionObjectFactory::NewSourceOptions(
    const std::string& type) const {
  return CreateClassByName<TSourceOptions>(GetSourceTypeClass(type, kRoleSourceOptions),
                                           "TSourceOptions");
}

std::unique_ptr<TSourceSetChoiceOptions> TConvertSessionObjectFactory::NewSourceSetChoiceOptions(
    const std::string& type) const {
  return CreateClassByName<TSourceSetChoiceOptions>(
      GetSourceTypeClass(type, kRoleSourceSetChoiceOptions), "TSourceSetChoiceOptions");
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(
    const std::string& type) const {
  return CreateClassByName<TDestOptions>(GetDestTypeClass(type, kRoleDestOptions), "TDestOptions");
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(
    const TConvertTypeOptions& type) {
  if (type.Is1To1()) return std::make_unique<T1ItemSourceSetOptions>(*this, type.SourceType);
  std::string itemType = TConvertTypeOptions::ItemTypeOf(type.SourceType);
  if (type.IsNTo1()) return std::make_unique<TNItemSourceSetOptions>(*this, itemType, kSetTypeNTo1);
  if (type.IsNToN()) return std::make_unique<TNItemSourceSetOptions>(*this, itemType, kSetTypeNToN);
  RaiseNoSetType("NewSourceSetOptions", type);
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(
    const TConvertTypeOptions& type) {
  // Sessions that write each item into its own destination item are not part
  // of this program; their destination sets are refused like unknown kinds.
  if (type.Is1To1() || type.IsNTo1())
    return std::make_unique<T1ItemDestSetOptions>(*this, type.DestType);
  RaiseNoSetType("NewDestSetOptions", type);
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(
    const TConvertTypeOptions& type) const {
  if (type.Is1To1()) return std::make_unique<T1To1ItemMapOptions>();
  if (type.IsNTo1()) return std::make_unique<TNTo1ItemMapOptions>();
  RaiseNoSetType("NewItemMapOptions", type);
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(
    std::unique_ptr<TConvertTypeOptions> type) {
  std::string convertType = type->ConvertType;
  auto session = std::make_unique<TConvertSession>(*this, std::move(type));
  session->SetSessionFileSetting(SessionFileSettingOf(convertType));
  return session;
}

std::string TConvertSessionObjectFactory::ConvertTypeOfExtension(
    const std::string& extension) const {
  for (const auto& [ext, type] : sessionTypes_) {
    if (SameText(ext, extension)) return type;
  }
  return std::string();
}

TSessionFileSetting TConvertSessionObjectFactory::SessionFileSettingOf(
    const std::string& convertType) const {
  auto found = sessionFileSettings_.find(convertType);
  return found == sessionFileSettings_.end() ? TSessionFileSetting{} : found->second;
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& type) {
  static const char* const kFileTypes[] = {"Txt",   "Csv", "Tsv",  "Ini",
                                           "Excel", "Xml", "Json", "Rdf"};
  for (const char* fileType : kFileTypes) {
    if (type == fileType) return true;
  }
  return false;
}

void TConvertSessionObjectFactory::RegisterSessionType(const std::string& extension,
                                                       const std::string& convertType) {
  for (auto& [ext, type] : sessionTypes_) {
    if (ext == extension) {
      type = convertType;
      return;
    }
  }
  sessionTypes_.emplace_back(extension, convertType);
}

void TConvertSessionObjectFactory::RegisterSessionFileSetting(const std::string& convertType,
                                                              TSessionFileSetting setting) {
  sessionFileSettings_[convertType] = std::move(setting);
}

void TConvertSessionObjectFactory::RegisterSourceClass(const std::string& type,
                                                       const std::string& role,
                                                       const std::string& className) {
  sourceRegistry_[role][type] = className;
}

void TConvertSessionObjectFactory::RegisterDestClass(const std::string& type,
                                                     const std::string& role,
                                                     const std::string& className) {
  destRegistry_[role][type] = className;
}

TConvertSessionObjectFactory& GlobalSessionObjectFactory() {
  auto* factory = dynamic_cast<TConvertSessionObjectFactory*>(ConvertApp().SessionObjectFactory());
  if (!factory) throw Exception("No session object factory.");
  return *factory;
}

}  // namespace tabulith
