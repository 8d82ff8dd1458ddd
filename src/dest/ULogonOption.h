#pragma once

#include <string>
#include <utility>
#include <vector>

#include "UClassRegistry.h"
#include "UNameValueList.h"

// The settings that reach a database, carried between the logon window, the
// registry's list of recent logons, session and batch files ("TargetDB") and
// the command line. TLogonOption keeps the password (decrypted in memory,
// encrypted wherever it is stored); TDBLogonOption adds what every database
// connection has; each database kind adds its own (TDBFDBLogonOption).
//
// Persistence runs base part first: the password keys, then the database
// keys, then the kind's own keys.
namespace tabulith {

class TDataConnection;
class TIniFile;
class TRegistry;

class TLogonOption : public TRegisteredObject {
 public:
  // Virtual operations, in this order.
  // The registry key under which the recent logons of this kind are listed.
  virtual std::string GetRegistryListKey() const = 0;
  // False with ErrorMessage set when the settings cannot work; never throws.
  virtual bool Validate() = 0;
  // The logon remembered under a database name (see GetDatabaseRegistryKey).
  virtual void LoadFromRegistry(const std::string& databaseName);
  virtual void SaveToRegistry(const std::string& databaseName);
  // The settings in a section of a session or batch file; the file is read
  // with its name made absolute, written at once, and kept readable by its
  // owner only, since it holds the (encrypted) password.
  void LoadFromIni(const std::string& fileName, const std::string& section);
  void SaveToIni(const std::string& fileName, const std::string& section);
  virtual void LoadFromIniFile(const TIniFile& ini, const std::string& section);
  // Also makes `ini` owner-only.
  virtual void SaveToIniFile(TIniFile& ini, const std::string& section) const;
  virtual std::string GetDBType() const { return std::string(); }
  // Reads the kind's name=value command-line parameters.
  virtual void ReadCmdLineParams(const TNameValueList& params) = 0;
  // The kind's parameters as they are appended to a generated command line.
  virtual std::string GetCmdLineParams() const = 0;
  // The same for showing, the password replaced by "******".
  virtual std::string GetMaskedCmdLineParams() const { return std::string(); }
  virtual std::string GetDescription() const { return std::string(); }

  // The registry key of one remembered logon: the list key + "\" + the
  // encoded database name.
  std::string GetDatabaseRegistryKey(const std::string& databaseName) const;
  // "\" becomes "//" (a key path cannot hold "\"), and back; the old
  // "_$slash$_" form is read too.
  static std::string EncodeDatabaseName(const std::string& name);
  static std::string DecodeDatabaseName(const std::string& name);
  // The remembered database names, in the order the registry holds them.
  std::vector<std::string> GetRecentDatabases() const;
  // The value "Last" + kind + "Server" of the list key ("" when missing).
  std::string ReadLastDatabase(const std::string& kind = std::string()) const;
  void WriteLastDatabase(const std::string& databaseName, const std::string& kind = std::string());

  std::string Password;  // decrypted
  bool SavePassword = false;
  bool PasswordEncrypted = false;  // as read from storage
  std::string ErrorMessage;

 protected:
  virtual void LoadFromRegistryKey(const TRegistry& registry);
  virtual void SaveToRegistryKey(TRegistry& registry) const;
};

class TDBLogonOption : public TLogonOption {
 public:
  // "Software\Korvane\" + the type name ("PostgreSQL" written "Postgres",
  // "SQL Server" "SqlServer") + "List".
  std::string GetRegistryListKey() const override;
  void LoadFromIniFile(const TIniFile& ini, const std::string& section) override;
  void SaveToIniFile(TIniFile& ini, const std::string& section) const override;
  std::string GetDBType() const override { return GetDBTypeName(); }
  // "DBType: %s, UseSSH: %s, UseUnicode: %s" (UseSSH as -1 or 0).
  std::string GetDescription() const override;

  // Further virtual operations, in this order.
  virtual void LoadFromConnection(const TDataConnection& connection) = 0;
  virtual void ApplyToConnection(TDataConnection& connection) const = 0;
  virtual std::string GetDBTypeName() const = 0;
  // Called once when the logon object is made, and after every logon attempt.
  virtual void InitConnection(TDataConnection& connection) { (void)connection; }
  virtual void AfterLogon(TDataConnection& connection) { (void)connection; }
  // The name a logon is remembered and listed under (see
  // ConnectionDescription): for a DBF folder its path.
  virtual std::string GetConnectionName(const TDataConnection& connection) const;

  // "True"/"False" (also "true"/"false" from the command line; "0" from a
  // registry entry without it); handed to the connection unchanged.
  std::string UseUnicode = "False";
  // Stored only: tunnelling is never used to reach a folder.
  bool UseSSH = false;

 protected:
  void LoadFromRegistryKey(const TRegistry& registry) override;
  void SaveToRegistryKey(TRegistry& registry) const override;
};

// A boolean text as the settings write it ("True", "1", "-1", "yes" ...);
// false when unreadable.
bool ReadBoolText(const std::string& text);

}  // namespace tabulith
