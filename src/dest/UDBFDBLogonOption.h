#pragma once

#include "ULogonOption.h"

// The logon of a DBF destination: the folder and its table format, plus a user
// name and password the folder does not check but remembers.
namespace tabulith {

inline constexpr const char* kDBFLogonListKey = "Software\\Korvane\\DUVArad";
inline constexpr const char* kIniDefaultDBFFormat = "dfdBaseVII";

class TDBFDBLogonOption : public TDBLogonOption {
 public:
  std::string GetRegistryListKey() const override { return kDBFLogonListKey; }
  // "Please choose DBF path." or "Path <folder> not exists." when the folder
  // is empty or not an existing directory.
  bool Validate() override;
  void LoadFromIniFile(const TIniFile& ini, const std::string& section) override;
  void SaveToIniFile(TIniFile& ini, const std::string& section) const override;
  // dbf_username, dbf_password, dbf_database, dbf_format (each trimmed) and
  // dbf_unicode (trimmed, lower case, "False" when empty).
  void ReadCmdLineParams(const TNameValueList& params) override;
  // ` dbf_username="…" dbf_password="…" dbf_database="…" dbf_format="…"
  // dbf_unicode="…"`, the password in plain text.
  std::string GetCmdLineParams() const override;
  std::string GetMaskedCmdLineParams() const override;
  // The same five parameters as name/value pairs, for a writer that quotes
  // them for its own shell.
  std::vector<std::pair<std::string, std::string>> CmdLineParamPairs() const;
  // The base description + ", DBFFormat: " + DBFFormat.
  std::string GetDescription() const override;
  void LoadFromConnection(const TDataConnection& connection) override;
  // Folder, user and password, then the options DBFFormat ("dfAuto" when
  // empty: every table opens in its own format), UseUnicode, and Direct,
  // IgnoreDataErrors, IgnoreMetadataErrors set to "True".
  void ApplyToConnection(TDataConnection& connection) const override;
  std::string GetDBTypeName() const override { return "DBF"; }

  std::string Username;
  std::string Database;   // the folder
  std::string DBFFormat;  // "dfAuto", "dfdBaseIII", ...

 protected:
  void LoadFromRegistryKey(const TRegistry& registry) override;
  void SaveToRegistryKey(TRegistry& registry) const override;
};

}  // namespace tabulith
