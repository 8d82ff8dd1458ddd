#include "UDBFDBLogonOption.h"

#include <filesystem>

#include "UDataConnection.h"
#include "UIniFile.h"
#include "UPaths.h"
#include "URegistry.h"
#include "UStringUtil.h"

namespace tabulith {

bool TDBFDBLogonOption::Validate() {
  ErrorMessage.clear();
  if (Database.empty()) {
    ErrorMessage = "Please choose DBF path.";
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(Database, error)) {
    ErrorMessage = "Path " + Database + " not exists.";
    return false;
  }
  return true;
}

void TDBFDBLogonOption::LoadFromRegistryKey(const TRegistry& registry) {
  TDBLogonOption::LoadFromRegistryKey(registry);
  Username = registry.ReadStringDef("Username", "");
  Database = registry.ReadStringDef("Database", "");
  DBFFormat = registry.ReadStringDef("DBFFormat", "");
}

void TDBFDBLogonOption::SaveToRegistryKey(TRegistry& registry) const {
  TDBLogonOption::SaveToRegistryKey(registry);
  registry.WriteString("Username", Username);
  registry.WriteString("Database", Database);
  registry.WriteString("DBFFormat", DBFFormat);
}

void TDBFDBLogonOption::LoadFromIniFile(const TIniFile& ini, const std::string& section) {
  TDBLogonOption::LoadFromIniFile(ini, section);
  Username = ini.ReadString(section, "Username", "");
  // A relative folder counts from the session file's folder.
  Database = ResolveRelativeTo(ini.FileName(), ini.ReadString(section, "Database", ""));
  DBFFormat = ini.ReadString(section, "DBFFormat", kIniDefaultDBFFormat);
}

void TDBFDBLogonOption::SaveToIniFile(TIniFile& ini, const std::string& section) const {
  TDBLogonOption::SaveToIniFile(ini, section);
  ini.WriteString(section, "Username", Username);
  ini.WriteString(section, "Database", Database);
  ini.WriteString(section, "DBFFormat", DBFFormat);
}

void TDBFDBLogonOption::ReadCmdLineParams(const TNameValueList& params) {
  Username = Trim(params.Value("dbf_username"));
  Password = Trim(params.Value("dbf_password"));
  Database = Trim(params.Value("dbf_database"));
  DBFFormat = Trim(params.Value("dbf_format"));
  UseUnicode = LowerCase(Trim(params.Value("dbf_unicode")));
  if (UseUnicode.empty()) UseUnicode = "False";
}

std::vector<std::pair<std::string, std::string>> TDBFDBLogonOption::CmdLineParamPairs() const {
  return {{"dbf_username", Username},
          {"dbf_password", Password},
          {"dbf_database", Database},
          {"dbf_format", DBFFormat},
          {"dbf_unicode", UseUnicode}};
}

std::string TDBFDBLogonOption::GetCmdLineParams() const {
  std::string text;
  for (const auto& [name, value] : CmdLineParamPairs()) text += " " + name + "=\"" + value + "\"";
  return text;
}

std::string TDBFDBLogonOption::GetMaskedCmdLineParams() const {
  std::string text;
  for (const auto& [name, value] : CmdLineParamPairs())
    text += " " + name + "=\"" + (name == "dbf_password" ? std::string("******") : value) + "\"";
  return text;
}

std::string TDBFDBLogonOption::GetDescription() const {
  return TDBLogonOption::GetDescription() + ", DBFFormat: " + DBFFormat;
}

void TDBFDBLogonOption::LoadFromConnection(const TDataConnection& connection) {
  Username = connection.UserName();
  Password = connection.Password();
  Database = connection.Database();
  DBFFormat = connection.SpecificOption("DBFFormat");
  UseUnicode = connection.SpecificOption("UseUnicode");
}

void TDBFDBLogonOption::ApplyToConnection(TDataConnection& connection) const {
  connection.SetDatabase(Database);
  connection.SetUserName(Username);
  connection.SetPassword(Password);
  // The engine refuses an empty format. Without one every table is opened
  // in its own format (and new tables are Visual FoxPro tables).
  connection.SetSpecificOption("DBFFormat", DBFFormat.empty() ? "dfAuto" : DBFFormat);
  connection.SetSpecificOption("UseUnicode", UseUnicode);
  connection.SetSpecificOption("Direct", "True");
  connection.SetSpecificOption("IgnoreDataErrors", "True");
  connection.SetSpecificOption("IgnoreMetadataErrors", "True");
}

}  // namespace tabulith
