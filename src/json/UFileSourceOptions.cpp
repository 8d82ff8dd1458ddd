#include "UFileSourceOptions.h"

#include "UApp.h"
#include "UException.h"
#include "UFileDownloader.h"
#include "UFileReader.h"
#include "UFileUtil.h"
#include "UIniFile.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UProgressMonitor.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kKeySourceFile = "SourceFile";
constexpr const char* kKeySourceUrl = "SourceUrl";
constexpr const char* kKeyLegacyDataFile = "DataFile";

}  // namespace

void TFileSourceOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  TSourceOptions::SaveToFile(ini, section);
  ini.WriteString(section, kKeySourceFile, DataFile);
  ini.WriteString(section, kKeySourceUrl, SourceUrl);
}

void TFileSourceOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  ReadSettings(ini, section);
  if (!SourceUrl.empty() && (!TApp::IsGUIMode() || !FileExists(DataFile))) DownloadSourceFile();
}

void TFileSourceOptions::ReadSettings(const TIniFile& ini, const std::string& section) {
  // The base's LoadFromFile reads keys only; its ReadSettings would come back here.
  TSourceOptions::LoadFromFile(ini, section);
  // A relative path counts from the session file's folder.
  SetDataFileName(ResolveRelativeTo(ini.FileName(), ini.ReadString(section, kKeySourceFile, "")));
  if (DataFile.empty())
    SetDataFileName(
        ResolveRelativeTo(ini.FileName(), ini.ReadString(section, kKeyLegacyDataFile, "")));
  SourceUrl = ini.ReadString(section, kKeySourceUrl, "");
}

bool TFileSourceOptions::IsSame(const TDataConvertModel& other) const {
  if (!TSourceOptions::IsSame(other)) return false;
  if (SetType != kSetType1To1) return true;
  const auto& o = dynamic_cast<const TFileSourceOptions&>(other);
  if (!SourceUrl.empty()) return SourceUrl == o.SourceUrl;
  return DataFile == o.DataFile;
}

TFileReader& TFileSourceOptions::FileReader() {
  auto* reader = dynamic_cast<TFileReader*>(&DataReaderObject());
  if (!reader) throw Exception("The source reader is not a file reader.");
  return *reader;
}

void TFileSourceOptions::ConfigDataReader() {
  TFileReader& reader = FileReader();
  reader.SetAddFileNameColumn(AddFileNameColumn);
  reader.SetFileNameWithoutExt(FileNameWithoutExt);
}

std::string TFileSourceOptions::SourceItemName() const {
  return ExtractFileName(DataFile);
}

void TFileSourceOptions::SetDataFileName(const std::string& path) {
  DataFile = path;
  ItemName = tabulith::FileNameWithoutExt(ExtractFileName(path));
}

void TFileSourceOptions::SetParam(const std::string& name, const std::string& value) {
  if (LowerCase(name) == "url") SourceUrl = value;
}

std::string TFileSourceOptions::GetParam(const std::string& name) const {
  std::string lower = LowerCase(name);
  if (lower == "url") return SourceUrl;
  if (lower == "datafile") return DataFile;
  return std::string();
}

void TFileSourceOptions::DownloadSourceFile() {
  TLogger& log = TLog::GetLogger("cmdline");
  log.Info("Start download");
  log.Info("From " + SourceUrl);
  log.Info("To " + DataFile);
  bool failed = false;
  std::string error;
  {
    TMockProgressMonitor monitor;
    TFileDownloader downloader;
    downloader.SetProgressMonitor(&monitor);
    try {
      downloader.Download(SourceUrl, DataFile);
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
  }
  log.Info("End download");
  if (failed) throw Exception("Download exception: " + error);
}

}  // namespace tabulith
