#pragma once

#include <cstdint>
#include <string>

// The per-user settings of config.ini in the application-data folder
// "Tabulith". A missing file means every default. The values are read once at
// program start and kept process-wide.
namespace tabulith {

class TIniFile;

// The passphrase this program has always shipped with; stored passwords
// written by any build with the same setting can be read back.
inline constexpr const char* kDefaultPasswordPassphrase = "73519";

struct TConfigSettings {
  // [DBImport] DefaultFieldType: the field type of created tables' columns.
  std::string defaultFieldType;
  // [DBRead] ReadBuffer, or [Unload] ReadBuffer when the first is exactly 50.
  std::int64_t readBuffer = 50;
  // [DBExport] NotCreateEmptyExportFile: skip items whose reader has no rows.
  bool notCreateEmptyExportFile = false;
  // [General] AnsiCodePage: the code page of "ANSI" files ("1252" when empty).
  std::string ansiCodePage;
  // [Security] PasswordPassphrase: the five digits the stored-password key is
  // made from. Never logged.
  std::string passwordPassphrase = kDefaultPasswordPassphrase;
};

inline constexpr const char* kConfigFileName = "config.ini";

// Reads the settings from an INI file.
TConfigSettings ReadConfigSettings(const TIniFile& ini);

// The path of config.ini (creates the application-data folder).
std::string ConfigFileName();

// Reads config.ini once and applies the ANSI code page. Throws Exception
// naming the file when the code page setting is unknown, so a wrong setting
// never silently changes how files are decoded.
void LoadConfigSettings();
// A copy of the process-wide settings (loaded on first use when
// LoadConfigSettings was not called): the options dialog may replace them
// while a run on another thread reads them.
TConfigSettings ConfigSettings();
// Replaces the process-wide settings (tests, the options dialog).
void SetConfigSettings(const TConfigSettings& settings);
// Stores DefaultFieldType in config.ini and in the process-wide settings.
void WriteDefaultFieldType(const std::string& fieldType);

}  // namespace tabulith
