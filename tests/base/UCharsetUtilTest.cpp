/*
 * Checks the charset helpers against small files in a temporary folder: the byte-order mark read
 * from a file and from a byte string, the charset named for each mark, the guess made from zero
 * bytes when there is no mark, and the error for a file that cannot be opened. Each case feeds the
 * same bytes to the file reader and the in-memory reader, so the two must agree.
 */
#include "UCharsetUtil.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UException.h"

namespace tabulith {
namespace {

using test::TTempFolder;
using namespace std::string_literals;

// Without a mark, four bytes are needed for the guess. Zeros at offsets 1 and 3 give "Unicode",
// and zeros at offsets 0 and 2 give big endian. Four zero bytes land on big endian. A partial mark
// such as EF BB counts as no mark.
TEST(CharsetUtilTest, DetectsTheEncodingFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    const char* bom;
    const char* charset;
  } cases[] = {
      {"", "", "UTF-8"},
      {"{", "", "UTF-8"},
      {"\xEF\xBB", "", "UTF-8"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF", "UTF-8"},
      {"\xEF\xBB\xBF{\"a\":1}", "\xEF\xBB\xBF", "UTF-8"},
      {"\xFF\xFE", "\xFF\xFE", "Unicode"},
      {"\xFF\xFE{\0\r\0"s, "\xFF\xFE", "Unicode"},
      {"\xFE\xFF\0{"s, "\xFE\xFF", "Unicode Big Endian"},
      {std::string("{\0\r\0", 4), "", "Unicode"},
      {std::string("\0{\0\r", 4), "", "Unicode Big Endian"},
      {std::string("\0\0\0\0", 4), "", "Unicode Big Endian"},
      {std::string("{\0\r", 3), "", "UTF-8"},  // too short for the zero-byte guess
      {"{\"a\":1}", "", "UTF-8"},
      {"caf\xE9", "", "UTF-8"},  // ANSI bytes too: the readers fall back per block
  };
  TTempFolder temp;
  int index = 0;
  for (const auto& c : cases) {
    std::string file = temp.Write("f" + std::to_string(index++), c.bytes);
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(GetFileBom(file), c.bom);
    EXPECT_EQ(GetBomOfBytes(c.bytes), c.bom);
    EXPECT_EQ(GetFileCharset(file), c.charset);
  }
}

TEST(CharsetUtilTest, NamesTheEncodingOfEachMark) {
  EXPECT_EQ(GetCharsetByBom("\xEF\xBB\xBF"), "UTF-8");
  EXPECT_EQ(GetCharsetByBom("\xFF\xFE"), "Unicode");
  EXPECT_EQ(GetCharsetByBom("\xFE\xFF"), "Unicode Big Endian");
  EXPECT_EQ(GetCharsetByBom(""), "Ansi");
  EXPECT_EQ(GetCharsetByBom("\xEF\xBB"), "Ansi");
}

TEST(CharsetUtilTest, GuessIgnoresTheMark) {
  TTempFolder temp;
  // A UTF-16 mark followed by ASCII units: bytes 1 and 3 are not both zero.
  EXPECT_EQ(GuessCharsetWithoutBom(temp.Write("le", std::string("\xFF\xFE{\0", 4))), "UTF-8");
  // Here bytes 0 and 2 are zero, which is read as big-endian units.
  EXPECT_EQ(GuessCharsetWithoutBom(temp.Write("be", std::string("\0[\0\n", 4))),
            "Unicode Big Endian");
}

// A path that cannot exist raises EInOutError instead of giving an empty mark or a default
// charset.
TEST(CharsetUtilTest, MissingFileFailsToOpen) {
  EXPECT_THROW(GetFileBom("/nonexistent/dir/file.json"), EInOutError);
  EXPECT_THROW(GetFileCharset("/nonexistent/dir/file.json"), EInOutError);
}

}  // namespace
}  // namespace tabulith
