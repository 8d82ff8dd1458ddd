#include "UConvertMiscOptions.h"

#include <fmt/format.h>

#include "UDateTime.h"
#include "UIniFile.h"
#include "UPaths.h"

namespace tabulith {

namespace {

constexpr const char* kKeyErrorsToAllow = "ErrorsToAllow";
constexpr const char* kKeyLogFile = "LogFile";

}  // namespace

void TConvertMiscOptions::SaveToFile(TIniFile& ini, const std::string& section) {
  ini.WriteInteger(section, kKeyErrorsToAllow, ErrorsToAllow);
  ini.WriteString(section, kKeyLogFile, LogFile);
}

void TConvertMiscOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
  ErrorsToAllow =
      static_cast<int>(ini.ReadInteger(section, kKeyErrorsToAllow, kLoadedErrorsToAllow));
  LogFile = ResolveRelativeTo(ini.FileName(), ini.ReadString(section, kKeyLogFile, ""));
}

bool TConvertMiscOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TConvertMiscOptions*>(&other);
  return o && ErrorsToAllow == o->ErrorsToAllow && LogFile == o->LogFile;
}

std::string TConvertMiscOptions::ProposedLogFile() {
  TDateTimeParts now = NowParts();
  return JoinPath(AppDataFolder(),
                  fmt::format("{:04}{:02}{:02}.log", now.year, now.month, now.day));
}

}  // namespace tabulith
