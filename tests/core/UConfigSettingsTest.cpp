/*
 * Tests for reading the config settings: key values and the read-buffer rule from a given ini
 * file, defaults and the file location under XDG_CONFIG_HOME, and writing the default field type
 * back. The last test checks that the AnsiCodePage setting is applied or rejected.
 */
#include "UConfigSettings.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UEncoding.h"
#include "UException.h"
#include "UIniFile.h"

namespace tabulith {
namespace {

using test::TScopedEnv;
using test::TTempFolder;

// The default is 50. A DBRead ReadBuffer other than 50 wins; otherwise Unload's value is used, and
// a non-number counts as missing. For example, DBRead 70 with Unload 200 gives 70, but DBRead 50
// with Unload 200 gives 200.
TEST(ConfigSettingsTest, KeysAndTheReadBufferRule) {
  TTempFolder temp;
  struct Case {
    const char* text;
    std::int64_t readBuffer;
  } cases[] = {
      {"", 50},
      {"[DBRead]\nReadBuffer=50\n[Unload]\nReadBuffer=200\n", 200},
      {"[DBRead]\nReadBuffer=70\n[Unload]\nReadBuffer=200\n", 70},
      {"[Unload]\nReadBuffer=300\n", 300},
      {"[DBRead]\nReadBuffer=abc\n", 50},
  };
  for (const auto& c : cases) {
    TConfigSettings settings = ReadConfigSettings(TIniFile(temp.Write("config.ini", c.text)));
    EXPECT_EQ(settings.readBuffer, c.readBuffer) << c.text;
  }
  TConfigSettings settings = ReadConfigSettings(TIniFile(temp.Write(
      "config.ini", "[DBImport]\nDefaultFieldType=varchar(100)\n[DBExport]\nNotCreateEmptyExportFile=1\n")));
  EXPECT_EQ(settings.defaultFieldType, "varchar(100)");
  EXPECT_TRUE(settings.notCreateEmptyExportFile);
}

TEST(ConfigSettingsTest, MissingFileGivesDefaults) {
  TTempFolder temp;
  TScopedEnv env("XDG_CONFIG_HOME", temp.Path());
  LoadConfigSettings();
  EXPECT_EQ(ConfigSettings().defaultFieldType, "");
  EXPECT_EQ(ConfigSettings().readBuffer, 50);
  EXPECT_FALSE(ConfigSettings().notCreateEmptyExportFile);
  // The file lives at XDG_CONFIG_HOME/Tabulith/config.ini; writing the field type updates both the
  // loaded settings and the file.
  EXPECT_EQ(ConfigFileName(), temp.Path() + "/Tabulith/config.ini");
  WriteDefaultFieldType("text");
  EXPECT_EQ(ConfigSettings().defaultFieldType, "text");
  EXPECT_EQ(ReadConfigSettings(TIniFile(ConfigFileName())).defaultFieldType, "text");
}

TEST(ConfigSettingsTest, AnsiCodePageSettingIsAppliedOrRejected) {
  TTempFolder temp;
  TScopedEnv env("XDG_CONFIG_HOME", temp.Path());
  temp.Write("Tabulith/config.ini", "[General]\nAnsiCodePage=1251\n");
  LoadConfigSettings();
  // Code page 1251 becomes the name "CP1251"; an invalid value throws an Exception naming the key
  // and the file.
  EXPECT_EQ(AnsiCodePage(), "CP1251");
  temp.Write("Tabulith/config.ini", "[General]\nAnsiCodePage=bogus\n");
  try {
    LoadConfigSettings();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("AnsiCodePage"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("config.ini"), std::string::npos) << e.what();
  }
  // The code page is process-wide, so it is set back for later tests.
  SetAnsiCodePage("1252");
}

}  // namespace
}  // namespace tabulith
