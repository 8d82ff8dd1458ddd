#include "ULogonOption.h"

#include <sys/stat.h>

#include <filesystem>

#include "DestTestSupport.h"
#include "UDBFDBLogonOption.h"
#include "UException.h"
#include "UIniFile.h"
#include "UPasswordCipher.h"
#include "URegistry.h"
#include "UStringUtil.h"

namespace tabulith {
namespace {

using test::TDestTest;

TEST(PasswordCipherTest, RoundTripsUtf8PasswordsInWholeHexBlocks) {
  for (std::string password : {"a", "secret12", "secret123", "pässwörd ✓", "with space "}) {
    std::string stored = EncryptPassword(password, "73519");
    EXPECT_EQ(stored.size() % 16, 0u) << password;
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored;
    EXPECT_EQ(DecryptPassword(stored, "73519"), password);
    // Lower-case digits read as well; another passphrase does not give it back.
    EXPECT_EQ(DecryptPassword(LowerCase(stored), "73519"), password);
    EXPECT_NE(DecryptPassword(stored, "11111"), password);
  }
  EXPECT_EQ(EncryptPassword("", "73519"), "");
  // Eight ASCII characters are one block: their bytes are the plain text.
  EXPECT_EQ(EncryptPassword("secret12", "73519").size(), 16u);
}

TEST(PasswordCipherTest, KnownAnswersFromIndependentTools) {
  // Python's hashlib over the five bytes "7\0" "3\0" "5" (the first five
  // bytes of the passphrase in UTF-16LE), and `openssl enc -des-ecb` with the
  // key "DD1DAB15" over the NUL-padded UTF-8 bytes.
  EXPECT_EQ(PasswordKeyText("73519"), "DD1DAB1562454E1D1F474BD52214AD47");
  EXPECT_EQ(EncryptPassword("secret12", "73519"), "7FC7C3324A2F98AF");
  EXPECT_EQ(EncryptPassword("päss", "73519"), "AA37E85264873836");
}

TEST(PasswordCipherTest, RefusesWhatCannotBeStoredOrRead) {
  EXPECT_THROW(
      {
        try {
          EncryptPassword(std::string("abc\0", 4), "73519");
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
          throw;
        }
      },
      Exception);
  for (std::string bad : {"0G", "ABC", "12 4"}) {
    try {
      DecryptPassword(bad, "73519");
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Error: not a Hex String") << bad;
    }
  }
  // An incomplete last block is ignored.
  std::string stored = EncryptPassword("12345678", "73519");
  EXPECT_EQ(DecryptPassword(stored + "AB", "73519"), "12345678");
}

class LogonOptionTest : public TDestTest {};

TEST_F(LogonOptionTest, RegistryKeepsEachFolderUnderItsEncodedName) {
  TDBFDBLogonOption option;
  option.Database = "C:\\data\\dbf";
  option.Username = "ann";
  option.Password = "pw";
  option.SavePassword = true;
  option.DBFFormat = "dfFoxPro2";
  option.UseUnicode = "True";
  EXPECT_EQ(option.GetDatabaseRegistryKey(option.Database),
            "Software\\Korvane\\DUVArad\\C://data//dbf");
  option.SaveToRegistry(option.Database);
  option.Database = temp_.Path();
  option.SavePassword = false;
  option.SaveToRegistry(option.Database);
  option.WriteLastDatabase(option.Database);

  EXPECT_EQ(option.GetRecentDatabases(), (std::vector<std::string>{"C:\\data\\dbf", temp_.Path()}));
  EXPECT_EQ(option.ReadLastDatabase(), temp_.Path());

  TDBFDBLogonOption loaded;
  loaded.LoadFromRegistry("C:\\data\\dbf");
  EXPECT_EQ(loaded.Username, "ann");
  EXPECT_EQ(loaded.Password, "pw");
  EXPECT_TRUE(loaded.SavePassword);
  EXPECT_EQ(loaded.DBFFormat, "dfFoxPro2");
  EXPECT_EQ(loaded.UseUnicode, "True");
  TDBFDBLogonOption unsaved;
  unsaved.LoadFromRegistry(temp_.Path());
  EXPECT_EQ(unsaved.Password, "");  // not remembered without SavePassword

  // The registry file holds stored passwords: owner only.
  struct stat info {};
  ASSERT_EQ(stat(TRegistry().FileName().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TRegistry registry;
  registry.OpenKey("Software\\Korvane\\DUVArad\\old", true);
  registry.WriteString("Database", "x");
  TDBFDBLogonOption fresh;
  fresh.LoadFromRegistry("old");
  EXPECT_EQ(fresh.DBFFormat, "");  // a registry entry without a format
  EXPECT_EQ(fresh.UseUnicode, "0");
}

TEST_F(LogonOptionTest, SessionSectionStoresThePasswordEncryptedAndOwnerOnly) {
  std::string file = temp_.File("s.jif");
  TDBFDBLogonOption option;
  option.Database = DbFolder();
  option.Password = "geheim";
  option.DBFFormat = "dfVisualFoxPro";
  option.SaveToIni(file, "TargetDB");

  TIniFile ini(file);
  EXPECT_EQ(ini.ReadSection("TargetDB"),
            (std::vector<std::string>{"SavePassword", "PasswordEncrypted", "Password", "UseUnicode",
                                      "UseSSH", "DBType", "Username", "Database", "DBFFormat"}));
  EXPECT_EQ(ini.ReadString("TargetDB", "Password", ""), EncryptPassword("geheim"));
  EXPECT_EQ(ini.ReadString("TargetDB", "DBType", ""), "DBF");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  TDBFDBLogonOption loaded;
  loaded.LoadFromIni(file, "TargetDB");
  EXPECT_EQ(loaded.Password, "geheim");
  EXPECT_EQ(loaded.Database, DbFolder());
  EXPECT_EQ(loaded.DBFFormat, "dfVisualFoxPro");
  EXPECT_EQ(loaded.UseUnicode, "False");

  TDBFDBLogonOption defaults;
  defaults.LoadFromIni(temp_.Write("empty.jif", "[TargetDB]\r\nDatabase=/x\r\n"), "TargetDB");
  EXPECT_EQ(defaults.DBFFormat, "dfdBaseVII");
  EXPECT_EQ(defaults.Password, "");
}

TEST_F(LogonOptionTest, CommandLineParametersBothWays) {
  TNameValueList params;
  params.SetValue("dbf_database", "  /data/x ");
  params.SetValue("dbf_unicode", "TRUE");
  params.SetValue("dbf_username", "u");
  TDBFDBLogonOption option;
  option.ReadCmdLineParams(params);
  EXPECT_EQ(option.Database, "/data/x");
  EXPECT_EQ(option.UseUnicode, "true");
  EXPECT_EQ(option.DBFFormat, "");
  EXPECT_EQ(option.GetCmdLineParams(),
            " dbf_username=\"u\" dbf_password=\"\" dbf_database=\"/data/x\" dbf_format=\"\" "
            "dbf_unicode=\"true\"");
  option.ReadCmdLineParams(TNameValueList());
  EXPECT_EQ(option.UseUnicode, "False");
  EXPECT_EQ(option.GetDescription(), "DBType: DBF, UseSSH: 0, UseUnicode: False, DBFFormat: ");
}

TEST_F(LogonOptionTest, ValidateNamesTheFolder) {
  TDBFDBLogonOption option;
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage, "Please choose DBF path.");
  option.Database = temp_.Write("file.txt", "x");
  EXPECT_FALSE(option.Validate());
  EXPECT_EQ(option.ErrorMessage, "Path " + option.Database + " not exists.");
  option.Database = temp_.Path();
  EXPECT_TRUE(option.Validate());
}

TEST_F(LogonOptionTest, LogonFromTheCommandLineWithoutAFormatOpensEveryTableInItsOwn) {
  std::filesystem::create_directories(DbFolder());
  TNameValueList params;
  params.SetValue("dbf_database", DbFolder());
  TDBLogon& logon = Factory().GetDBLogon();
  EXPECT_TRUE(logon.LogonByCmdLine(params));
  EXPECT_TRUE(logon.IsConnected());
  EXPECT_EQ(logon.GetConnectionName(), DbFolder());
  EXPECT_EQ(Connection().SpecificOption("Direct"), "True");
  EXPECT_EQ(Connection().SpecificOption("DBFFormat"), "dfAuto");
  logon.Logoff();
  EXPECT_FALSE(logon.IsConnected());
  EXPECT_TRUE(logon.EnsureConnected());

  params.SetValue("dbf_database", temp_.File("missing"));
  try {
    logon.LogonByCmdLine(params);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Can not via cmd login database " + temp_.File("missing") + ". ", 0),
              0u)
        << e.what();
  }
}

TEST_F(LogonOptionTest, EnsureConnectedTriesOnceAndReportsWithoutThrowing) {
  TDataConnection& connection = Connection();
  connection.SetDatabase(temp_.File("missing"));
  connection.SetSpecificOption("Direct", "True");
  EXPECT_FALSE(Factory().GetDBLogon().EnsureConnected());  // logged, not raised
  std::filesystem::create_directories(temp_.File("missing"));
  EXPECT_TRUE(Factory().GetDBLogon().EnsureConnected());
}

TEST_F(LogonOptionTest, LogonFromASessionFile) {
  std::filesystem::create_directories(DbFolder());
  TDBFDBLogonOption option;
  option.Database = DbFolder();
  option.DBFFormat = "dfFoxPro2";
  option.SaveToIni(temp_.File("s.jif"), "TargetDB");
  TDBLogon& logon = Factory().GetDBLogon();
  EXPECT_TRUE(logon.LogonByIni(temp_.File("s.jif"), "TargetDB"));
  EXPECT_EQ(Connection().SpecificOption("DBFFormat"), "dfFoxPro2");

  TIniFile bad(temp_.File("bad.jif"));
  bad.WriteString("TargetDB", "Database", DbFolder());
  bad.WriteString("TargetDB", "DBFFormat", "dfNoSuch");
  bad.UpdateFile();
  EXPECT_THROW(logon.LogonByIni(temp_.File("bad.jif"), "TargetDB"), Exception);
}

}  // namespace
}  // namespace tabulith
