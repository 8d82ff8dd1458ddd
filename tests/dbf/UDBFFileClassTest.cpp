// Telling the variants apart: the version byte decides where it names one
// variant; 0x03, which dBase III, IV, V, Clipper and FoxPro 2 all write, is
// told apart by the rest of the file and what lies beside it.
#include "UDBFFileClass.h"

#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDBFFormat.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;
namespace f = format;

// A header and descriptors of `letters`, the first descriptor carrying the
// index-tag flag when `tagFlag`, and `padding` bytes after the terminator.
std::string TableBytes(std::uint8_t version, std::uint8_t flags, const std::string& letters,
                       bool tagFlag = false, std::size_t padding = 0) {
  std::string bytes(32, '\0');
  bytes[0] = static_cast<char>(version);
  bytes[28] = static_cast<char>(flags);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    std::string descriptor(32, '\0');
    descriptor[0] = static_cast<char>('A' + i);
    descriptor[11] = letters[i];
    descriptor[31] = tagFlag && i == 0 ? 1 : 0;
    bytes += descriptor;
  }
  bytes += '\r';
  bytes.append(padding, '\0');
  f::PutLE16(&bytes[8], static_cast<std::uint16_t>(bytes.size()));
  return bytes;
}

TEST(DBFFileClassTest, VersionZeroThreeIsToldApartByTheRestOfTheFile) {
  TFormatHints none;
  TFormatHints cdx;
  cdx.Cdx = true;
  TFormatHints mdx;
  mdx.Mdx = true;
  TFormatHints fpt;
  fpt.Fpt = true;
  struct TCase {
    const char* what;
    std::string bytes;
    TFormatHints hints;
    TDBFFormat expected;
  } cases[] = {
      {"nothing else", TableBytes(0x03, 0, "CN"), none, dfdBaseIII},
      {"the FoxPro memo flag", TableBytes(0x03, 0x02, "CN"), none, dfFoxPro2},
      {"the 264-byte area", TableBytes(0x03, 0, "CN", false, 264), none, dfFoxPro2},
      {"a flagged index, a .CDX beside", TableBytes(0x03, 0x01, "CN"), cdx, dfFoxPro2},
      {"a flagged index, an .MDX beside", TableBytes(0x03, 0x01, "CN"), mdx, dfdBaseV},
      {"a descriptor's tag flag", TableBytes(0x03, 0x01, "CN", true), none, dfdBaseV},
      {"a flagged index that is not there", TableBytes(0x03, 0x01, "CN"), none, dfdBaseIII},
      {"an .FPT memo file beside", TableBytes(0x03, 0, "CM"), fpt, dfFoxPro2},
      {"an index file without the flag", TableBytes(0x03, 0, "CN"), cdx, dfdBaseIII},
      {"a dBase IV letter", TableBytes(0x03, 0, "CF"), none, dfdBaseV},
      // Where the version byte names the variant, it decides: FoxPro 2 has
      // F (float) fields too, and reads '?' and blanks as NULL.
      {"FoxPro 2 with a memo and an F field", TableBytes(0xF5, 0x02, "CFLM"), none, dfFoxPro2},
      {"FoxPro 2 as earlier versions wrote it", TableBytes(0x75, 0, "CN"), none, dfFoxPro2},
      {"FoxPro 2 with a letter it lacks", TableBytes(0xF5, 0x02, "CIM"), none, dfFoxPro2},
      {"dBase IV with a memo", TableBytes(0x8B, 0, "CFM"), cdx, dfdBaseV},
      {"dBase IV with a letter it lacks", TableBytes(0x8B, 0, "CTM"), none, dfdBaseV},
      {"Visual FoxPro", TableBytes(0x30, 0, "CI"), mdx, dfVisualFoxPro},
      {"Visual FoxPro with dBase letters only", TableBytes(0x30, 0, "CFN"), none, dfVisualFoxPro},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DetectDBFFormatFromBytes(c.bytes, c.hints), c.expected) << c.what;
  }
}

// The variants write the version bytes their own programs write, and the
// tables they write (with and without memo and index files) are detected as
// what they are.
TEST(DBFFileClassTest, TablesOfEveryVariantAreDetectedAsWritten) {
  struct TCase {
    TDBFFormat format;
    bool memo;
    bool tag;
    std::uint8_t version;
    TDBFFormat detected;
  } cases[] = {
      {dfFoxPro2, false, false, 0x03, dfFoxPro2},   {dfFoxPro2, true, false, 0xF5, dfFoxPro2},
      {dfFoxPro2, false, true, 0x03, dfFoxPro2},    {dfCodebase, false, true, 0x03, dfFoxPro2},
      {dfdBaseIV, false, true, 0x03, dfdBaseV},     {dfdBaseIV, true, false, 0x8B, dfdBaseV},
      {dfdBaseIII, false, false, 0x03, dfdBaseIII}, {dfClipper, false, false, 0x03, dfdBaseIII},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(DBFFormatName(c.format) + (c.memo ? " memo" : "") + (c.tag ? " tag" : ""));
    TTempFolder folder;
    auto table = TDBFDBase::GetFileClass(c.format)(folder.Path(), "T");
    TTableMembers members;
    members.Columns = {Column("NAME", "char", 10)};
    if (c.memo) members.Columns.push_back(Column("NOTE", "memo"));
    if (c.tag) members.Constraints = {{ctPrimaryKey, "", {{0}}}};
    table->CreateTable(folder.Path(), "T", members);
    table->Close();
    EXPECT_EQ(static_cast<std::uint8_t>(ReadWholeFile(folder.File("T.DBF"))[0]), c.version);
    EXPECT_EQ(DetectDBFFormat(folder.File("T.DBF"), dfAuto), c.detected);
  }
}

// A FoxPro 2 table with a memo (0xF5) and an F field opens as FoxPro 2:
// the unset logical '?' and a blank number read as NULL.
TEST(DBFFileClassTest, AFoxProTwoTableWithAFloatFieldReadsItsNulls) {
  TTempFolder folder;
  {
    auto table = CreateTable(
        dfFoxPro2, folder.Path(), "T",
        {Column("NOTE", "memo"), Column("AMOUNT", "float", 10, 2), Column("OK", "logical")});
    TVirtualValues values{Text("x"), TVirtualValue(), TVirtualValue()};
    table->InsertRecord(values);
  }
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  ASSERT_EQ(static_cast<std::uint8_t>(bytes[0]), 0xF5);
  std::size_t record = f::GetLE16(bytes.data() + 8);
  bytes[record + 1 + 10 + 10] = '?';
  folder.Write("T.DBF", bytes);
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(dfAuto);
  connection.Connect();
  TDBFDirectCommand command(connection);
  command.SetSQL("select AMOUNT is null, OK is null from T");
  ASSERT_TRUE(command.Execute());
  EXPECT_EQ(command.ColumnValue(0).AsString(), "1");
  EXPECT_EQ(command.ColumnValue(1).AsString(), "1");
}

}  // namespace
}  // namespace tabulith::dbf::test
