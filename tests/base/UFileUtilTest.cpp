/*
 * Exercises the file helpers: size text with its unit and the locale's decimal separator, size and
 * write time of missing files, and loading text of any detected encoding as UTF-8 with CR LF
 * breaks. It also covers keeping the last lines of a file, writing and appending, and the name and
 * folder helpers.
 */
#include "UFileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "UException.h"
#include "ULocaleInfo.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;

// The unit changes at each power of 1024, with three decimals. 1073741823 bytes is 1023.99999 MB,
// which rounds to "1024.000 MB". The GB text is right-aligned in eight characters before the unit.
TEST(FileUtilTest, SizeTextUsesTheUnitOfTheRange) {
  struct Case {
    std::uint32_t size;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.000 KB"},
      {1048575, "1023.999 KB"},
      {1048576, "1.000 MB"},
      {1073741823, "1024.000 MB"},
      {1073741824, "   1.000 GB"},
      {4294967295u, "   4.000 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
}

TEST(FileUtilTest, SizeTextFollowsTheDecimalSeparator) {
  // The locale is global, so it is put back at the end. EXPECT does not return early, so the
  // restore runs even when the check fails.
  TLocaleInfo saved = LocaleInfo();
  TLocaleInfo comma = saved;
  comma.decimalSeparator = ",";
  SetLocaleInfo(comma);
  EXPECT_EQ(FileSizeText(1536), "1,500 KB");
  SetLocaleInfo(saved);
}

TEST(FileUtilTest, SizeAndTimeOfMissingFileAreZero) {
  EXPECT_EQ(GetFileSize("/nonexistent/file"), 0u);
  EXPECT_EQ(GetFileLastWriteTime("/nonexistent/file"), 0.0);
  TTempFolder temp;
  std::string file = temp.Write("a.txt", std::string(1023, 'x'));
  EXPECT_EQ(GetFileSizeText(file), "1023 Bytes");
  EXPECT_GT(GetFileLastWriteTime(file), EncodeDate(2020, 1, 1));
}

TEST(FileUtilTest, LoadTextFileDecodesAndNormalisesLineBreaks) {
  TTempFolder temp;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bom.txt", "\xEF\xBB\xBF" "caf\xC3\xA9\nx"},
      {"utf8.txt", "caf\xC3\xA9\rx"},
      {"ansi.txt", "caf\xE9\r\nx"},
      {"utf16.txt", std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\n\0x\0", 14)},
  };
  // The four inputs are UTF-8 with a mark and LF, bare UTF-8 with CR, ANSI with CR LF, and
  // UTF-16LE with LF. All of them must come out as the same UTF-8 text with CR LF breaks.
  for (const auto& c : cases)
    EXPECT_EQ(LoadTextFile(temp.Write(c.name, c.bytes)), "caf\xC3\xA9\r\nx") << c.name;
}

TEST(FileUtilTest, TailTextKeepsTheLastLines) {
  TTempFolder temp;
  std::string file = temp.Write("t.txt", "1\n2\n3\n4\n5\n");
  // When lines are dropped, the kept lines are rebuilt with CR LF breaks.
  EXPECT_EQ(ReadTailText(file, 2), "4\r\n5\r\n");
  EXPECT_EQ(ReadTailText(file, 5), "1\n2\n3\n4\n5\n");  // unchanged when short enough
  // Reading stops at the zero byte, so the last line seen is "b".
  std::string withZero = temp.Write("z.txt", std::string("a\nb\0c\nd\n", 8));
  EXPECT_EQ(ReadTailText(withZero, 1), "b\r\n");
}

TEST(FileUtilTest, WriteAppendAndTryWrite) {
  TTempFolder temp;
  std::string file = temp.File("out.txt");
  AppendTextFile("one", file);
  AppendTextFile("two", file);
  EXPECT_EQ(ReadWholeFile(file), "one\r\ntwo\r\n");
  WriteTextFile("new", file);
  EXPECT_EQ(ReadWholeFile(file), "new\r\n");
  WriteTextFile("ignored", "");  // no file name, nothing to do
  // TryWriteTextFile reports instead of raising: it returns an empty string on success, and on
  // failure a message that names the file.
  EXPECT_EQ(TryWriteTextFile("x", temp.File("out.txt")), "");
  std::string error = TryWriteTextFile("x", temp.File("missing/dir/out.txt"));
  EXPECT_NE(error.find("missing/dir/out.txt"), std::string::npos) << error;
}

TEST(FileUtilTest, NamesAndFolders) {
  EXPECT_EQ(FileNameWithoutExt("/a.b/c.json"), "/a.b/c");
  EXPECT_EQ(FileNameWithoutExt("/a.b/c"), "/a.b/c");
  TTempFolder temp;
  CreateFolderPath(temp.File("x/y/z"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.File("x/y/z")));
  std::string blocker = temp.Write("f", "x");
  // A regular file standing in the path blocks folder creation and raises Exception.
  EXPECT_THROW(CreateFolderPath(blocker + "/sub"), Exception);
}

}  // namespace
}  // namespace tabulith
