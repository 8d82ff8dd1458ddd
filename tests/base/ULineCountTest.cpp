/*
 * Checks line counting at two levels. The vector routines that count LF bytes and LF code units
 * are compared with plain loops on random data at many offsets and lengths, and on runs long
 * enough to overflow narrow counters. Whole files in UTF-8 and both UTF-16 byte orders are then
 * counted with the default chunk size and tiny ones. Finally, the per-file cache is checked to
 * keep its count while size and write time stay the same.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "TextFileTestUtil.h"
#include "UFileLineCountCache.h"
#include "UTxtFileLineCounter.h"

namespace tabulith {
namespace {

using namespace std::string_literals;
using test::TTempFolder;

// Reference count that tests each byte for LF, one at a time.
std::uint64_t ScalarLineFeeds(std::string_view bytes) {
  std::uint64_t count = 0;
  for (char c : bytes) count += c == '\n';
  return count;
}

// Reference count of two-byte units at even offsets from the view's start, where a trailing odd
// byte is ignored. Little endian looks for 0A 00 and big endian for 00 0A.
std::uint64_t ScalarLineFeedUnits(std::string_view bytes, bool bigEndian) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    count += bigEndian ? (bytes[i] == 0 && bytes[i + 1] == '\n')
                       : (bytes[i] == '\n' && bytes[i + 1] == 0);
  return count;
}

TEST(LineCountTest, VectorScanCountsLikeTheScalarLoop) {
  // A fixed seed makes any failure repeat.
  test::TTestRandom random(7);
  std::string bytes(5000, '\0');
  // Mostly LF and zero bytes, so that units 0A 00 and 00 0A occur at both
  // even and odd offsets.
  const char alphabet[] = {'\n', '\0', 'a', '\n', '\0', '\x0A'};
  for (char& c : bytes) c = alphabet[random.Below(sizeof alphabet)];
  // Starts from 0 to 69 move the view across alignments. Lengths just below, at and above 64 and
  // 128 reach the edges of each 64-byte step.
  for (std::size_t start = 0; start < 70; ++start) {
    for (std::size_t length :
         {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
          std::size_t(127), std::size_t(129), std::size_t(4900)}) {
      std::string_view view = std::string_view(bytes).substr(start, length);
      SCOPED_TRACE(testing::Message() << "start " << start << ", length " << length);
      EXPECT_EQ(CountLineFeedBytes(view), ScalarLineFeeds(view));
      EXPECT_EQ(CountLineFeedUnits(view, false), ScalarLineFeedUnits(view, false));
      EXPECT_EQ(CountLineFeedUnits(view, true), ScalarLineFeedUnits(view, true));
    }
  }
}

TEST(LineCountTest, LaneCountersDoNotOverflow) {
  // Every byte a line feed: each lane counter fills up many times over.
  std::string feeds(1000003, '\n');
  EXPECT_EQ(CountLineFeedBytes(feeds), feeds.size());
  std::string units;
  // 2600000 units are 5200000 bytes, or 81250 steps of 64 bytes.
  for (int i = 0; i < 2600000; ++i) units += "\n\0"s;  // more than 65535 steps of 64 bytes
  EXPECT_EQ(CountLineFeedUnits(units, false), 2600000u);
  // The same bytes hold no 00 0A unit at even offsets. Dropping the first byte realigns them,
  // leaving 2599999 units.
  EXPECT_EQ(CountLineFeedUnits(units, true), 0u);
  EXPECT_EQ(CountLineFeedUnits(std::string_view(units).substr(1), true), 2599999u);
}

// A final line counts even without an LF. A single zero byte right after the last LF adds no line,
// but a lone zero byte or two zeros do. A mark with nothing after it counts as one line.
TEST(LineCountTest, CountsLinesOfFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t lines;
  } cases[] = {
      {"empty", "", 0},
      {"one unterminated line", "a", 1},
      {"one terminated line", "a\n", 1},
      {"unterminated last line", "a\nb", 2},
      {"CR LF", "a\r\nb\r\n", 2},
      {"empty lines", "\n\n\n", 3},
      {"zero byte after the last LF", "a\n\0"s, 1},
      {"single zero byte", "\0"s, 1},
      {"zero byte not after LF", "a\n\0\0"s, 2},
      {"UTF-8 with mark", "\xEF\xBB\xBFx\ny\n", 2},
      {"UTF-16LE with mark", "\xFF\xFEx\0\n\0y\0"s, 2},
      {"UTF-16LE terminated", "\xFF\xFEx\0\n\0"s, 1},
      {"UTF-16BE with mark", "\xFE\xFF\0x\0\n\0y"s, 2},
      {"UTF-16BE terminated", "\xFE\xFF\0x\0\n"s, 1},
      {"UTF-16LE without mark", "{\0\n\0}\0\n\0"s, 2},
      {"UTF-16BE without mark", "\0{\0\n\0}\0\n"s, 2},
      // U+0A30 U+3000 in UTF-16LE: bytes 30 0A 00 30 hold 0A 00 at an odd offset.
      {"misaligned LF unit", "\xFF\xFE\x30\x0A\x00\x30\n\0"s, 1},
      {"only a UTF-16 mark", "\xFF\xFE", 1},
  };
  TTempFolder temp;
  for (const auto& c : cases) {
    std::string file = temp.Write(c.name, c.bytes);
    EXPECT_EQ(GetFileLineCount(file), c.lines) << c.name;
    // Tiny chunks: the final-line rule must see the file's last bytes even
    // when the last read returns a single byte.
    for (std::size_t chunk : {2, 8})
      EXPECT_EQ(TTxtFileLineCounter(file, chunk).CountLines(), c.lines)
          << c.name << " chunk " << chunk;
  }
  // A missing file counts as zero lines instead of raising.
  EXPECT_EQ(GetFileLineCount("/nonexistent/file.json"), 0);
}

TEST(LineCountTest, CountsAcrossChunks) {
  std::string text;
  // This builds 3000 lines of 0 to 36 x's, with every fifth line ending in CR LF. With the
  // unterminated "end", the count is 3001.
  for (int i = 0; i < 3000; ++i) text += std::string(i % 37, 'x') + (i % 5 ? "\n" : "\r\n");
  text += "end";
  TTempFolder temp;
  std::string utf8 = temp.Write("u8", text);
  std::string le = temp.Write("le", test::EncodeText(text, test::TTextForm::Utf16LeBom));
  std::string be = temp.Write("be", test::EncodeText(text, test::TTextForm::Utf16BeBom));
  // Chunk 7 is odd, so UTF-16 units and CR LF pairs straddle chunk edges.
  for (std::size_t chunk :
       {std::size_t(7), std::size_t(64), std::size_t(4096), TTxtFileLineCounter::kChunkSize}) {
    EXPECT_EQ(TTxtFileLineCounter(utf8, chunk).CountLines(), 3001) << chunk;
    EXPECT_EQ(TTxtFileLineCounter(le, chunk).CountLines(), 3001) << chunk;
    EXPECT_EQ(TTxtFileLineCounter(be, chunk).CountLines(), 3001) << chunk;
  }
}

TEST(LineCountTest, CacheRecountsWhenTheWriteTimeChanges) {
  TTempFolder temp;
  std::string file = temp.Write("cached.json", "{}\n{}\n{}\n");
  auto firstTime = std::filesystem::last_write_time(file);
  EXPECT_EQ(TFileLineCountCache::GetLineCount(file), 3);

  // Same size and same write time: the cached count stands.
  temp.Write("cached.json", "{}\n{}\n\n\n\n");
  // The new content also has 9 bytes, and resetting the write time makes the file look unchanged.
  std::filesystem::last_write_time(file, firstTime);
  EXPECT_EQ(TFileLineCountCache::GetLineCount(file), 3);
  // The same file under another spelling of its name is the same entry.
  EXPECT_EQ(TFileLineCountCache::GetLineCount(temp.Path() + "/./cached.json"), 3);

  std::filesystem::last_write_time(file, firstTime + std::chrono::seconds(5));
  // A different write time forces a recount, and the five LF bytes give 5.
  EXPECT_EQ(TFileLineCountCache::GetLineCount(file), 5);

  std::filesystem::remove(file);
  // A removed file counts 0, and the new one-byte file without an LF is recounted as 1.
  EXPECT_EQ(TFileLineCountCache::GetLineCount(file), 0);
  temp.Write("cached.json", "x");
  EXPECT_EQ(TFileLineCountCache::GetLineCount(file), 1);
}

}  // namespace
}  // namespace tabulith
