#include "UConfigSettings.h"

#include <mutex>

#include "UEncoding.h"
#include "UException.h"
#include "UIniFile.h"
#include "UPaths.h"

namespace tabulith {

namespace {

constexpr std::int64_t kDefaultReadBuffer = 50;

std::mutex gMutex;
bool gLoaded = false;
TConfigSettings gSettings;

}  // namespace

TConfigSettings ReadConfigSettings(const TIniFile& ini) {
  TConfigSettings settings;
  settings.defaultFieldType = ini.ReadString("DBImport", "DefaultFieldType", "");
  settings.readBuffer = ini.ReadInteger("DBRead", "ReadBuffer", kDefaultReadBuffer);
  // Older versions kept the fetch size in [Unload]; it still counts while the
  // newer key holds its default.
  if (settings.readBuffer == kDefaultReadBuffer)
    settings.readBuffer = ini.ReadInteger("Unload", "ReadBuffer", kDefaultReadBuffer);
  settings.notCreateEmptyExportFile = ini.ReadBool("DBExport", "NotCreateEmptyExportFile", false);
  settings.ansiCodePage = ini.ReadString("General", "AnsiCodePage", "");
  settings.passwordPassphrase =
      ini.ReadString("Security", "PasswordPassphrase", kDefaultPasswordPassphrase);
  return settings;
}

std::string ConfigFileName() {
  return JoinPath(AppDataFolder(), kConfigFileName);
}

void LoadConfigSettings() {
  std::string fileName = ConfigFileName();
  TConfigSettings settings = ReadConfigSettings(TIniFile(fileName));
  if (!settings.ansiCodePage.empty()) {
    try {
      SetAnsiCodePage(settings.ansiCodePage);
    } catch (const Exception& e) {
      throw Exception(std::string(e.what()) + " in section [General], key AnsiCodePage of \"" +
                      fileName + "\"");
    }
  }
  std::lock_guard lock(gMutex);
  gSettings = settings;
  gLoaded = true;
}

TConfigSettings ConfigSettings() {
  {
    std::lock_guard lock(gMutex);
    if (gLoaded) return gSettings;
  }
  LoadConfigSettings();
  std::lock_guard lock(gMutex);
  return gSettings;
}

void SetConfigSettings(const TConfigSettings& settings) {
  std::lock_guard lock(gMutex);
  gSettings = settings;
  gLoaded = true;
}

void WriteDefaultFieldType(const std::string& fieldType) {
  TIniFile ini(ConfigFileName());
  ini.WriteString("DBImport", "DefaultFieldType", fieldType);
  ini.UpdateFile();
  std::lock_guard lock(gMutex);
  gSettings.defaultFieldType = fieldType;
}

}  // namespace tabulith
