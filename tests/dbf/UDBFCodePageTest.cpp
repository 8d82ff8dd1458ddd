#include <gtest/gtest.h>

#include "UDBFCodePage.h"
#include "UEncoding.h"

namespace tabulith::dbf {
namespace {

TEST(DBFCodePageTest, DBase7DriverNames) {
  EXPECT_EQ(DBase7DriverName(dpDefault), "DBWINUS0");
  EXPECT_EQ(DBase7DriverName(dpUnitedStatesOEM), "DB437US0");
  EXPECT_EQ(DBase7DriverName(dpCentralEuropeanANSI), "DBWINCZ0");
  EXPECT_EQ(DBase7DriverName(dpFrenchCanadianDOS), "DB863");
  EXPECT_EQ(DBase7DriverName(dpRussianMacintosh), "DB10007RU0");
}

TEST(DBFCodePageTest, DriverNamesReadBack) {
  EXPECT_EQ(CodePageOfDriverName("DB437US0"), 437);
  EXPECT_EQ(CodePageOfDriverName("db866ru0"), 866);
  EXPECT_EQ(CodePageOfDriverName("DBWIN1251"), 1251);
  EXPECT_EQ(CodePageOfDriverName("DBWINUS0"), 0);
  // The names written for the Windows code pages read back as their pages.
  EXPECT_EQ(CodePageOfDriverName("DBWINRU0"), 1251);
  EXPECT_EQ(CodePageOfDriverName("dbwincz0"), 1250);
  EXPECT_EQ(CodePageOfDriverName("XX437"), 0);
  EXPECT_EQ(CodePageOfDriverName("DB"), 0);
}

TEST(DBFCodePageTest, DriverBytesReadBack) {
  EXPECT_EQ(CodePageOfDriverByte(0x03), 1252);
  EXPECT_EQ(CodePageOfDriverByte(0x58), 1252);
  EXPECT_EQ(CodePageOfDriverByte(0x6A), 737);
  EXPECT_EQ(CodePageOfDriverByte(0x86), 737);
  EXPECT_EQ(CodePageOfDriverByte(0xC9), 1251);
  EXPECT_EQ(CodePageOfDriverByte(0x00), 0);
  EXPECT_EQ(CodePageOfDriverByte(0xFF), 0);
}

TEST(DBFCodePageTest, NamesAndBytes) {
  ASSERT_TRUE(CodePageFromName("dpGreekMacintosh").has_value());
  EXPECT_EQ(CodePageInfo(*CodePageFromName("dpgreekmacintosh")).DriverByte, 0x98);
  EXPECT_EQ(CodePageInfo(dpWindowsANSILatin1).CodePage, 1252);
  EXPECT_FALSE(CodePageFromName("dpKlingon").has_value());
}

// New tables are written in the ANSI code page unless told otherwise, and
// their header says so.
TEST(DBFCodePageTest, TheAnsiSettingHasItsCodePageEntry) {
  std::string old = AnsiCodePage();
  SetAnsiCodePage("1251");
  EXPECT_EQ(CodePageOfAnsiSetting(), dpCyrillicANSI);
  SetAnsiCodePage("1252");
  EXPECT_EQ(CodePageOfAnsiSetting(), dpWindowsANSILatin1);
  SetAnsiCodePage(old);
}

}  // namespace
}  // namespace tabulith::dbf
