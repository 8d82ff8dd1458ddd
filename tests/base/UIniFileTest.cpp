/*
 * Tests the INI file class through real files. The cases cover defaults for a missing file,
 * section and key lookup that ignores case, trimming and quote stripping, and integer parsing.
 * They also cover in-place saving that keeps untouched lines, the value length limit, flattening
 * of line breaks, the encoding chosen on save, and deleting keys and sections. Writes stay in
 * memory until UpdateFile.
 */
#include "UIniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "UException.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;

TEST(IniFileTest, MissingFileReadsDefaultsAndWritesNothingUntilChanged) {
  TTempFolder temp;
  TIniFile ini(temp.File("none.ini"));
  EXPECT_EQ(ini.ReadString("Load", "Key", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Load", "Key", 7), 7);
  // With nothing written, UpdateFile creates no file.
  ini.UpdateFile();
  EXPECT_FALSE(std::filesystem::exists(temp.File("none.ini")));
}

TEST(IniFileTest, HandWrittenFileWithOddSpacingAndCaseReadsBack) {
  TTempFolder temp;
  std::string file = temp.Write("a.ini",
                                "; comment\n"
                                "[ Load ]\n"
                                "  SourceFile =  /data/in.json  \n"
                                "quoted=\"  padded  \"\n"
                                "Flag=2\n"
                                "Hex=$1F\n"
                                "Bad=12x\n"
                                "Empty=\n"
                                "[Other]\n"
                                "sourcefile=other\n");
  TIniFile ini(file);
  // Names match without regard to case, and spaces around names and values are trimmed.
  EXPECT_EQ(ini.ReadString("load", "SOURCEFILE", ""), "/data/in.json");
  // Double quotes are stripped but keep the spaces inside them.
  EXPECT_EQ(ini.ReadString("LOAD", "Quoted", ""), "  padded  ");
  // The value 2 reads as true.
  EXPECT_TRUE(ini.ReadBool("Load", "Flag", false));
  // A "$" prefix is read as hexadecimal, so $1F gives 31. Text that is not wholly a number, like
  // 12x, gives the default.
  EXPECT_EQ(ini.ReadInteger("Load", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Load", "Bad", -1), -1);
  // An empty value still exists, so the default is not used.
  EXPECT_EQ(ini.ReadString("Load", "Empty", "def"), "");
  EXPECT_EQ(ini.ReadString("Other", "SourceFile", ""), "other");
  // Section and key names come back spelled as in the file and in file order, not as they were
  // looked up.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Load", "Other"}));
  EXPECT_EQ(ini.ReadSection("load"),
            (std::vector<std::string>{"SourceFile", "quoted", "Flag", "Hex", "Bad", "Empty"}));
}

TEST(IniFileTest, SaveUpdatesInPlaceAppendsNewKeysAndKeepsTheRest) {
  TTempFolder temp;
  std::string file = temp.Write("s.ini",
                                "[Load]\r\n"
                                "A=1\r\n"
                                "Untouched=keep me\r\n"
                                "\r\n"
                                "[Next]\r\n"
                                "X=y\r\n");
  {
    TIniFile ini(file);
    ini.WriteString("LOAD", "a", "2");
    ini.WriteString("Load", "New", "3");
    ini.WriteBool("Load", "On", true);
    ini.WriteBool("Load", "Off", false);
    ini.WriteString("Added", "K", "v");
    ini.UpdateFile();
  }
  // The existing key keeps its spelling "A" from the file. New keys go after the section's last
  // key and before its blank line, and booleans are written as 1 and 0. A new section is appended
  // after a blank line, and other lines stay unchanged.
  EXPECT_EQ(ReadWholeFile(file),
            "[Load]\r\n"
            "A=2\r\n"
            "Untouched=keep me\r\n"
            "New=3\r\n"
            "On=1\r\n"
            "Off=0\r\n"
            "\r\n"
            "[Next]\r\n"
            "X=y\r\n"
            "\r\n"
            "[Added]\r\n"
            "K=v\r\n");
}

TEST(IniFileTest, LongValuesSurviveUpToTheReadLimit) {
  TTempFolder temp;
  std::string file = temp.File("long.ini");
  std::string value5000(5000, 'v');
  // Reading cuts a value to kMaxValueLength characters, while a value of 5000 stays whole.
  std::string huge(TIniFile::kMaxValueLength + 10, 'h');
  {
    TIniFile ini(file);
    ini.WriteString("S", "Five", value5000);
    ini.WriteString("S", "Huge", huge);
    ini.UpdateFile();
  }
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("S", "Five", ""), value5000);
  EXPECT_EQ(ini.ReadString("S", "Huge", "").size(), TIniFile::kMaxValueLength);
}

TEST(IniFileTest, ValuesCannotBreakTheLineStructure) {
  TTempFolder temp;
  std::string file = temp.File("nl.ini");
  {
    TIniFile ini(file);
    ini.WriteString("S", "K", "a\r\n[Injected]\nB=1");
    ini.UpdateFile();
  }
  TIniFile ini(file);
  EXPECT_FALSE(ini.SectionExists("Injected"));
  // CR and LF in a value each become a space, so CR LF plus LF gives the three spaces here, and no
  // "[Injected]" line reaches the file.
  EXPECT_EQ(ini.ReadString("S", "K", ""), "a  [Injected] B=1");
}

TEST(IniFileTest, EncodingOfNewAndExistingFiles) {
  TTempFolder temp;
  {
    TIniFile ini(temp.File("ansi.ini"));
    ini.WriteString("S", "K", "caf\xC3\xA9");
    ini.UpdateFile();
  }
  // When every character fits the ANSI code page, a new file is written in it without a mark, so é
  // becomes the single byte E9. Reading converts it back to UTF-8.
  EXPECT_EQ(ReadWholeFile(temp.File("ansi.ini")), "[S]\r\nK=caf\xE9\r\n");
  EXPECT_EQ(TIniFile(temp.File("ansi.ini")).ReadString("S", "K", ""), "caf\xC3\xA9");

  // A character the ANSI code page cannot hold must not be lost.
  {
    TIniFile ini(temp.File("wide.ini"));
    ini.WriteString("S", "K", "\xE4\xB8\xAD");
    ini.UpdateFile();
  }
  // When a character does not fit the code page, the file is written as UTF-8 with a mark.
  EXPECT_EQ(ReadWholeFile(temp.File("wide.ini")), "\xEF\xBB\xBF[S]\r\nK=\xE4\xB8\xAD\r\n");
  EXPECT_EQ(TIniFile(temp.File("wide.ini")).ReadString("S", "K", ""), "\xE4\xB8\xAD");

  // A UTF-8 file written by hand stays UTF-8 and keeps its line breaks.
  std::string utf8 = temp.Write("utf8.ini", "[S]\nK=caf\xC3\xA9\n");
  {
    TIniFile ini(utf8);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "caf\xC3\xA9");
    ini.WriteString("S", "L", "\xC3\xBC");
    ini.UpdateFile();
  }
  // A file read as UTF-8 is saved as UTF-8 without a mark, and it keeps its LF breaks for both old
  // and new lines.
  EXPECT_EQ(ReadWholeFile(utf8), "[S]\nK=caf\xC3\xA9\nL=\xC3\xBC\n");
}

TEST(IniFileTest, EraseAndDelete) {
  TTempFolder temp;
  TIniFile ini(temp.File("e.ini"));
  ini.WriteString("A", "k1", "1");
  ini.WriteString("A", "k2", "2");
  ini.WriteString("B", "k", "x");
  ini.DeleteKey("a", "K1");
  ini.EraseSection("b");
  EXPECT_FALSE(ini.ValueExists("A", "k1"));
  EXPECT_TRUE(ini.ValueExists("A", "k2"));
  EXPECT_FALSE(ini.SectionExists("B"));
  // ReadSectionValues gives name=value text for each remaining key.
  EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"k2=2"}));
}

TEST(IniFileTest, UnreadableFileRaises) {
  TTempFolder temp;
  std::filesystem::create_directory(temp.File("dir.ini"));
  EXPECT_FALSE(std::filesystem::is_regular_file(temp.File("dir.ini")));
  // A folder is not a file: it reads as missing, and saving over it fails.
  TIniFile ini(temp.File("dir.ini"));
  ini.WriteString("S", "K", "v");
  // Writing into memory succeeds, and the failure only appears when UpdateFile tries to save.
  EXPECT_THROW(ini.UpdateFile(), EInOutError);
}

}  // namespace
}  // namespace tabulith
