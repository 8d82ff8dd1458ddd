#include "UFolderChoiceOptions.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "UException.h"
#include "UFileSourceOptions.h"
#include "UFileUtil.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UPaths.h"

namespace tabulith {

namespace {

constexpr const char* kKeyDataFolder = "DataFolder";
constexpr const char* kKeyRecursive = "Recursive";
constexpr const char* kKeyFilter = "Filter";
constexpr const char* kKeyLegacyExt = "Ext";
constexpr const char* kKeyMoveFiles = "MoveFiles";
constexpr const char* kKeyMoveToFolder = "MoveToFolder";

std::string WithoutLeadingSeparators(std::string text) {
  std::size_t start = text.find_first_not_of('/');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// A rename that never replaces a file already at the target.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

void TFolderChoiceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteString(section, kKeyDataFolder, DataFolder);
  ini.WriteBool(section, kKeyRecursive, Recursive);
  ini.WriteString(section, kKeyFilter, Filter);
  ini.WriteBool(section, kKeyMoveFiles, MoveFiles);
  ini.WriteString(section, kKeyMoveToFolder, MoveToFolder);
}

void TFolderChoiceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  ReadSettings(ini, section);
  AfterLoad();
}

void TFolderChoiceOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  DataFolder = ResolveRelativeTo(ini.FileName(), ini.ReadString(section, kKeyDataFolder, ""));
  Recursive = ini.ReadBool(section, kKeyRecursive, false);
  Filter = ini.ReadString(section, kKeyFilter, "");
  if (Filter.empty()) {
    std::string ext = ini.ReadString(section, kKeyLegacyExt, "");
    Filter = !ext.empty() && ext != "all" ? "*." + ext : "*.*";
  }
  MoveFiles = ini.ReadBool(section, kKeyMoveFiles, false);
  MoveToFolder = ResolveRelativeTo(ini.FileName(), ini.ReadString(section, kKeyMoveToFolder, ""));
}

bool TFolderChoiceOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TFolderChoiceOptions*>(&other);
  return o && DataFolder == o->DataFolder && Filter == o->Filter && Recursive == o->Recursive;
}

void TFolderChoiceOptions::Refresh() {
  scanner_.Reset();
  scanner_.SetFolder(DataFolder);
  scanner_.SetMask(Filter);
  scanner_.SetRecursive(Recursive);
  if (!DataFolder.empty()) scanner_.Scan();
  itemNames_.clear();
  for (const std::string& file : scanner_.Files()) itemNames_.push_back(ToItemName(file));
}

std::string TFolderChoiceOptions::ToItemName(const std::string& path) const {
  if (DataFolder.empty()) return path;
  std::size_t at = path.find(DataFolder);
  if (at == std::string::npos) return path;
  return WithoutLeadingSeparators(path.substr(at + DataFolder.size()));
}

std::string TFolderChoiceOptions::ToItemPath(const std::string& name) const {
  if (!DataFolder.empty() && name.find(DataFolder) != std::string::npos) return name;
  std::string folder =
      DataFolder.empty() || DataFolder.back() == '/' ? DataFolder : DataFolder + "/";
  return folder + WithoutLeadingSeparators(name);
}

std::string TFolderChoiceOptions::ItemBaseName(const std::string& path) const {
  return FileNameWithoutExt(ToItemName(path));
}

int TFolderChoiceOptions::IndexOfItem(const std::string& name) const {
  std::string path = ToItemPath(name);
  const std::vector<std::string>& files = scanner_.Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] == path) return static_cast<int>(i);
  }
  return -1;
}

void TFolderChoiceOptions::ConfigureSourceItem(TSourceOptions& sourceOptions, int index) {
  auto* fileOptions = dynamic_cast<TFileSourceOptions*>(&sourceOptions);
  if (!fileOptions) throw Exception("The folder source needs file source options.");
  if (index < 0 || index >= ItemCount())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  fileOptions->AddFileNameColumn = FileNameAsColumn;
  fileOptions->FileNameWithoutExt = WithoutExt;
  fileOptions->SetFileName(scanner_.Files()[static_cast<std::size_t>(index)]);
}

void TFolderChoiceOptions::AfterConvertAll(const std::vector<std::string>& convertedFiles) {
  if (!MoveFiles) return;
  for (const std::string& from : convertedFiles) {
    std::string to = JoinPath(MoveToFolder, ExtractFileName(from));
    std::string line = "Move file " + from + " to " + to;
    TLog::GetLogger().Debug(line);
    TLog::GetLogger("cmdline").Info(line);
    MoveWithoutReplacing(from, to);
  }
}

}  // namespace tabulith
