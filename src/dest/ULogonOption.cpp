#include "ULogonOption.h"

#include <filesystem>

#include "UConnectionUtil.h"
#include "UDataConnection.h"
#include "UIniFile.h"
#include "UPasswordCipher.h"
#include "URegistry.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kLastTimeKey = "LastTime";

std::string AbsolutePath(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(fileName, error);
  return error ? fileName : path.string();
}

// The stored form of a password: encrypted, empty for an empty password.
std::string StoredPassword(const std::string& password) {
  return password.empty() ? std::string() : EncryptPassword(password);
}

std::string ReadPassword(const std::string& stored, bool encrypted) {
  return encrypted && !stored.empty() ? DecryptPassword(stored) : stored;
}

}  // namespace

bool ReadBoolText(const std::string& text) {
  std::string t = LowerCase(Trim(text));
  if (t == "true" || t == "yes" || t == "y" || t == "t") return true;
  std::optional<std::int64_t> number = TryStrToInt64(t);
  return number && *number != 0;
}

// ---- TLogonOption

void TLogonOption::LoadFromRegistry(const std::string& databaseName) {
  TRegistry registry;
  registry.OpenKey(GetDatabaseRegistryKey(databaseName), true);
  LoadFromRegistryKey(registry);
}

void TLogonOption::SaveToRegistry(const std::string& databaseName) {
  TRegistry registry;
  registry.OpenKey(GetDatabaseRegistryKey(databaseName), true);
  SaveToRegistryKey(registry);
}

void TLogonOption::LoadFromRegistryKey(const TRegistry& registry) {
  SavePassword = registry.ReadBoolDef("Save Password", false);
  PasswordEncrypted = registry.ReadBoolDef("PasswordEncrypted", false);
  Password = ReadPassword(registry.ReadStringDef("Password", ""), PasswordEncrypted);
}

void TLogonOption::SaveToRegistryKey(TRegistry& registry) const {
  registry.WriteBool("Save Password", SavePassword);
  registry.WriteBool("PasswordEncrypted", true);
  registry.WriteString("Password", SavePassword ? StoredPassword(Password) : std::string());
}

void TLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  TIniFile ini(AbsolutePath(fileName));
  LoadFromIniFile(ini, section);
}

void TLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  TIniFile ini(fileName);
  SaveToIniFile(ini, section);
  ini.UpdateFile();
}

void TLogonOption::LoadFromIniFile(const TIniFile& ini, const std::string& section) {
  SavePassword = ini.ReadBool(section, "SavePassword", false);
  PasswordEncrypted = ini.ReadBool(section, "PasswordEncrypted", false);
  Password = ReadPassword(ini.ReadString(section, "Password", ""), PasswordEncrypted);
}

void TLogonOption::SaveToIniFile(TIniFile& ini, const std::string& section) const {
  ini.SetOwnerOnly(true);
  ini.WriteBool(section, "SavePassword", SavePassword);
  ini.WriteBool(section, "PasswordEncrypted", true);
  // Unattended runs must be able to log on, so a session keeps its password
  // whether or not the logon window remembers it.
  ini.WriteString(section, "Password", StoredPassword(Password));
}

std::string TLogonOption::GetDatabaseRegistryKey(const std::string& databaseName) const {
  return GetRegistryListKey() + "\\" + EncodeDatabaseName(databaseName);
}

std::string TLogonOption::EncodeDatabaseName(const std::string& name) {
  return ReplaceAll(name, "\\", "//");
}

std::string TLogonOption::DecodeDatabaseName(const std::string& name) {
  return ReplaceAll(ReplaceAll(name, "//", "\\"), "_$slash$_", "\\");
}

std::vector<std::string> TLogonOption::GetRecentDatabases() const {
  TRegistry registry;
  registry.OpenKey(GetRegistryListKey(), true);
  std::vector<std::string> names;
  for (const std::string& key : registry.GetKeyNames()) {
    if (key != kLastTimeKey) names.push_back(DecodeDatabaseName(key));
  }
  return names;
}

std::string TLogonOption::ReadLastDatabase(const std::string& kind) const {
  TRegistry registry;
  registry.OpenKey(GetRegistryListKey(), true);
  return registry.ReadStringDef("Last" + kind + "Server", "");
}

void TLogonOption::WriteLastDatabase(const std::string& databaseName, const std::string& kind) {
  TRegistry registry;
  registry.OpenKey(GetRegistryListKey(), true);
  registry.WriteString("Last" + kind + "Server", databaseName);
}

// ---- TDBLogonOption

std::string TDBLogonOption::GetRegistryListKey() const {
  std::string name = GetDBTypeName();
  if (name == "PostgreSQL") name = "Postgres";
  if (name == "SQL Server") name = "SqlServer";
  return "Software\\Korvane\\" + name + "List";
}

void TDBLogonOption::LoadFromRegistryKey(const TRegistry& registry) {
  TLogonOption::LoadFromRegistryKey(registry);
  UseUnicode = registry.ValueExists("UseUnicode")
                   ? (registry.ReadBoolDef("UseUnicode", false) ? "True" : "False")
                   : "0";
  UseSSH = registry.ReadBoolDef("UseSSH", false);
}

void TDBLogonOption::SaveToRegistryKey(TRegistry& registry) const {
  TLogonOption::SaveToRegistryKey(registry);
  registry.WriteBool("UseUnicode", ReadBoolText(UseUnicode));
  registry.WriteBool("UseSSH", UseSSH);
}

void TDBLogonOption::LoadFromIniFile(const TIniFile& ini, const std::string& section) {
  TLogonOption::LoadFromIniFile(ini, section);
  UseUnicode = ini.ReadBool(section, "UseUnicode", false) ? "True" : "False";
  UseSSH = ini.ReadBool(section, "UseSSH", false);
}

void TDBLogonOption::SaveToIniFile(TIniFile& ini, const std::string& section) const {
  TLogonOption::SaveToIniFile(ini, section);
  ini.WriteBool(section, "UseUnicode", ReadBoolText(UseUnicode));
  ini.WriteBool(section, "UseSSH", UseSSH);
  ini.WriteString(section, "DBType", GetDBTypeName());
}

std::string TDBLogonOption::GetDescription() const {
  return "DBType: " + GetDBTypeName() + ", UseSSH: " + (UseSSH ? "-1" : "0") +
         ", UseUnicode: " + UseUnicode;
}

std::string TDBLogonOption::GetConnectionName(const TDataConnection& connection) const {
  return ConnectionDescription(connection);
}

}  // namespace tabulith
