#include "URegistry.h"

#include "UException.h"
#include "UIniFile.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kRegistryFileName = "registry.ini";

// Key paths may be written with or without a leading backslash.
std::string NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

TRegistry::TRegistry() : TRegistry(JoinPath(AppDataFolder(), kRegistryFileName)) {}

TRegistry::TRegistry(std::string fileName) : fileName_(std::move(fileName)) {}

TRegistry::~TRegistry() = default;

void TRegistry::Reload() const {
  ini_ = std::make_unique<TIniFile>(fileName_);
  ini_->SetOwnerOnly(true);
}

bool TRegistry::OpenKey(std::string_view keyPath, bool canCreate) {
  Reload();
  std::string path = NormalizeKeyPath(keyPath);
  if (!canCreate && !ini_->SectionExists(path)) return false;
  currentPath_ = path;
  return true;
}

void TRegistry::CloseKey() {
  currentPath_.clear();
  ini_.reset();
}

bool TRegistry::KeyExists(std::string_view keyPath) const {
  Reload();
  return ini_->SectionExists(NormalizeKeyPath(keyPath));
}

void TRegistry::DeleteKey(std::string_view keyPath) {
  Reload();
  ini_->EraseSection(NormalizeKeyPath(keyPath));
  ini_->UpdateFile();
}

bool TRegistry::ValueExists(std::string_view name) const {
  return ini_ && ini_->ValueExists(currentPath_, name);
}

std::vector<std::string> TRegistry::GetValueNames() const {
  return ini_ ? ini_->ReadSection(currentPath_) : std::vector<std::string>{};
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!ini_) return names;
  std::string prefix = currentPath_.empty() ? std::string() : currentPath_ + "\\";
  for (const std::string& section : ini_->ReadSections()) {
    if (section.size() <= prefix.size() || !StartsText(prefix, section)) continue;
    std::string name = section.substr(prefix.size());
    name = name.substr(0, name.find('\\'));
    bool seen = false;
    for (const std::string& known : names) seen = seen || SameText(known, name);
    if (!name.empty() && !seen) names.push_back(name);
  }
  return names;
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (!ValueExists(name)) return false;
  ini_->DeleteKey(currentPath_, name);
  ini_->UpdateFile();
  return true;
}

std::string TRegistry::ReadString(std::string_view name) const {
  if (!ValueExists(name)) throw Exception("Invalid data type for '" + std::string(name) + "'");
  return ini_->ReadString(currentPath_, name, "");
}

std::string TRegistry::ReadStringDef(std::string_view name, std::string_view def) const {
  return ValueExists(name) ? ini_->ReadString(currentPath_, name, def) : std::string(def);
}

std::int64_t TRegistry::ReadIntegerDef(std::string_view name, std::int64_t def) const {
  return ini_ ? ini_->ReadInteger(currentPath_, name, def) : def;
}

bool TRegistry::ReadBoolDef(std::string_view name, bool def) const {
  return ini_ ? ini_->ReadBool(currentPath_, name, def) : def;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  if (!ini_) throw Exception("No registry key is open");
  ini_->WriteString(currentPath_, name, value);
  ini_->UpdateFile();
}

void TRegistry::WriteInteger(std::string_view name, std::int64_t value) {
  WriteString(name, std::to_string(value));
}

void TRegistry::WriteBool(std::string_view name, bool value) {
  WriteString(name, value ? "1" : "0");
}

}  // namespace tabulith
