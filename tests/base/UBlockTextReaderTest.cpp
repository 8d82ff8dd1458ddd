/*
 * Checks TBlockTextReader against ExpectedLines, an independent split of the same text. It covers
 * every encoding form at block sizes from 16 bytes to the full block, and lines, CR LF pairs and
 * multi-byte characters placed across a 4 MiB edge. It also covers a block of invalid UTF-8 read
 * as ANSI, byte-order marks, how encoding names resolve and are logged, and restarting through
 * Reset, SetStartPosition and a file cut short. Several tests run each case with the reader's
 * default memory copy limit and with 0, and expect the same lines both ways.
 */
#include "UBlockTextReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "TestSupport.h"
#include "TextFileTestUtil.h"
#include "UEncoding.h"
#include "UException.h"
#include "ULogger.h"

namespace tabulith {
namespace {

using namespace std::string_literals;
using test::EncodeText;
using test::ExpectedLines;
using test::FormName;
using test::ReadAllLines;
using test::RemainingLines;
using test::TTempFolder;
using test::TTextForm;

constexpr std::size_t kBlock = TBlockTextReader::kBlockSize;

// Short lines with one-, two-, three- and four-byte characters (U+1F600 is a
// UTF-16 surrogate pair) and all three kinds of line break.
std::string MixedText(std::uint64_t seed, int lineCount) {
  static const char* const kChars[] = {
      "a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // LF is listed twice, so it ends about half of the lines and CR LF and lone CR about a quarter
  // each.
  static const char* const kBreaks[] = {"\n", "\r\n", "\r", "\n"};
  test::TTestRandom random(seed);
  std::string text;
  for (int line = 0; line < lineCount; ++line) {
    // About one line in six gets up to 119 characters and the rest up to 11, so empty and short
    // lines are common.
    std::size_t length = random.Below(6) == 0 ? random.Below(120) : random.Below(12);
    for (std::size_t i = 0; i < length; ++i) text += kChars[random.Below(6)];
    text += kBreaks[random.Below(4)];
  }
  return text;
}

TEST(BlockTextReaderTest, ReadsTheLinesOfEveryEncodingAtAnyBlockSize) {
  // Covers a missing final break ("a"), breaks alone, CR LF beside an empty line, and a lone CR at
  // the very end, which ends "x" and adds no empty line. The last text puts a 700-character line
  // ending in a surrogate pair next to CR LF.
  const std::string texts[] = {
      "",
      "a",
      "a\n",
      "\n",
      "\n\n",
      "a\r\nb\r\n",
      "a\rb\rc",
      "a\r\n\r\nb",
      "x\r",
      "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80\nend",
      MixedText(1, 300),
      MixedText(2, 40) + std::string(700, 'L') + "\xF0\x9F\x98\x80\r\n" + std::string(333, 'M') +
          "\rend",
  };
  const TTextForm forms[] = {TTextForm::Utf8, TTextForm::Utf8Bom, TTextForm::Utf16LeBom,
                             TTextForm::Utf16BeBom};
  // The sizes 16 to 19 and 31 put block edges at many offsets within UTF-16 units, CR LF pairs and
  // four-byte characters; kBlock is the reader's default.
  const std::size_t blockSizes[] = {16, 17, 18, 19, 31, 64, 1000, kBlock};
  TTempFolder temp;
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    for (TTextForm form : forms) {
      // A file of nothing but a byte-order mark holds one empty line, as it
      // counts one line.
      std::vector<std::string> expected = ExpectedLines(texts[t]);
      if (texts[t].empty() && form != TTextForm::Utf8) expected = {""};
      std::string file = temp.Write("t.txt", EncodeText(texts[t], form));
      for (std::size_t blockSize : blockSizes) {
        for (std::uint64_t memoryLimit : {TBlockTextReader::kMemoryCopyLimit, std::uint64_t(0)}) {
          SCOPED_TRACE(testing::Message() << "text " << t << ", " << FormName(form) << ", block "
                                          << blockSize << ", memory limit " << memoryLimit);
          EXPECT_EQ(ReadAllLines(file, "Auto Detect", blockSize, memoryLimit), expected);
        }
      }
    }
  }
}

// Builds a text in which `special` starts `offset` bytes into the encoded file
// (ASCII filler lines before it), followed by `after`.
std::string TextWithAt(TTextForm form, std::uint64_t offset, std::string_view special,
                       std::string_view after) {
  // Used only with plain UTF-8 (no mark, 1-byte units) and UTF-16 with its 2-byte mark.
  std::size_t bomSize = form == TTextForm::Utf8 ? 0 : 2;
  std::size_t unit = form == TTextForm::Utf8 ? 1 : 2;
  // For UTF-16LE at offset kBlock - 2: (4194304 - 2 - 2) / 2 = 2097150 filler characters. With the
  // mark, they fill 4194302 bytes, so `special` starts at byte 4194302.
  std::size_t fillerChars = static_cast<std::size_t>((offset - bomSize) / unit);
  std::string text;
  text.reserve(fillerChars + special.size() + after.size());
  while (text.size() + 100 <= fillerChars) text += std::string(99, 'f') + "\n";
  text += std::string(fillerChars - text.size(), 'g');
  text += special;
  text += after;
  return text;
}

TEST(BlockTextReaderTest, FourMegabyteBoundarySplitsNothing) {
  // offset counts encoded bytes, mark included, so kBlock - 1 in UTF-8 puts the first byte of
  // `special` last in the first block.
  struct Case {
    const char* name;
    TTextForm form;
    std::uint64_t offset;  // where `special` starts; the boundary is at 4 MiB
    std::string special;
    std::string after;
  } cases[] = {
      {"line straddling", TTextForm::Utf8, kBlock - 50, std::string(100, 's'), "\ntail\n"},
      {"CR LF split", TTextForm::Utf8, kBlock - 1, "\r\n", "next"},
      {"lone CR at boundary", TTextForm::Utf8, kBlock - 1, "\r", "b\n"},
      {"three-byte character split", TTextForm::Utf8, kBlock - 1, "\xE2\x82\xAC\xE2\x82\xAC", "\n"},
      {"four-byte character split", TTextForm::Utf8, kBlock - 2, "\xF0\x9F\x98\x80", "x\r\n"},
      {"line longer than a block", TTextForm::Utf8, 1000,
       std::string(5000000, 'v') + "\xE2\x82\xAC", "\nlast"},
      {"UTF-16LE surrogate pair split", TTextForm::Utf16LeBom, kBlock - 2, "\xF0\x9F\x98\x80",
       "\n"},
      {"UTF-16BE surrogate pair split", TTextForm::Utf16BeBom, kBlock - 2, "\xF0\x9F\x98\x80",
       "\n"},
      {"UTF-16LE CR LF split", TTextForm::Utf16LeBom, kBlock - 2, "\r\n", "next\n"},
      {"UTF-16BE CR LF split", TTextForm::Utf16BeBom, kBlock - 2, "\r\n", "next\n"},
      {"UTF-16LE line straddling", TTextForm::Utf16LeBom, kBlock - 40, std::string(40, 's'),
       "\r\n"},
  };
  TTempFolder temp;
  for (const auto& c : cases) {
    std::string text = TextWithAt(c.form, c.offset, c.special, c.after);
    std::string file = temp.Write("boundary.txt", EncodeText(text, c.form));
    // Built from the UTF-8 text before encoding, so the expected lines are UTF-8 for every form.
    std::vector<std::string> expected = ExpectedLines(text);
    for (std::uint64_t memoryLimit : {TBlockTextReader::kMemoryCopyLimit, std::uint64_t(0)}) {
      SCOPED_TRACE(testing::Message() << c.name << ", memory limit " << memoryLimit);
      std::vector<std::string> lines = ReadAllLines(file, "Auto Detect", kBlock, memoryLimit);
      ASSERT_EQ(lines.size(), expected.size());
      // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing lines of several
      // megabytes. The size assertion before it ends the case early when the counts differ.
      EXPECT_TRUE(lines == expected);
    }
  }
}

TEST(BlockTextReaderTest, InvalidUtf8BlockIsReadAsAnsi) {
  // Lines of "café" in UTF-8 (6 bytes with the LF); one line in the second
  // block holds é as the single ANSI byte E9.
  const std::string utf8Line = "caf\xC3\xA9\n";
  // 4194304 / 6 gives 699050 whole lines in the first block; the next line straddles its edge.
  const std::size_t firstBlockLines = kBlock / utf8Line.size();
  std::string text;
  for (std::size_t i = 0; i < firstBlockLines + 10; ++i) text += utf8Line;
  const std::size_t badLine = firstBlockLines + 10;
  text += "caf\xE9\n";
  for (std::size_t i = 0; i < firstBlockLines + 100; ++i) text += utf8Line;
  TTempFolder temp;
  std::string file = temp.Write("mixed.txt", text);

  TBlockTextReader reader;
  reader.Open(file);
  // An empty name leaves the choice to the reader; the checks below expect it per block, with
  // valid blocks staying UTF-8.
  reader.SetEncodingName("");
  reader.SetStartPosition(0);
  std::size_t index = 0, utf8Lines = 0, ansiReadLines = 0;
  while (reader.HasMoreLines()) {
    reader.ReadLine();
    const std::string& line = reader.CurrentLine();
    if (index == badLine) {
      EXPECT_EQ(line, "caf\xC3\xA9");  // E9 decoded with the ANSI code page
    } else if (line == "caf\xC3\xA9") {
      ++utf8Lines;
      // Lines decoded as UTF-8 must lie in the first block or past the second.
      EXPECT_TRUE(index < firstBlockLines || index > 2 * firstBlockLines) << index;
    } else {
      ++ansiReadLines;
      EXPECT_EQ(line, "caf\xC3\x83\xC2\xA9") << index;  // UTF-8 bytes taken for ANSI
      // The bounds leave room for the lines that straddle the edges of the second block.
      EXPECT_TRUE(index >= firstBlockLines && index < 2 * firstBlockLines + 2) << index;
    }
    ++index;
  }
  // firstBlockLines + 10 good lines, the bad line, then firstBlockLines + 100 more.
  EXPECT_EQ(index, 2 * firstBlockLines + 111);
  // The whole second block, and only it, fell back to ANSI.
  EXPECT_GT(ansiReadLines, firstBlockLines - 2);
  EXPECT_GT(utf8Lines, firstBlockLines);
}

TEST(BlockTextReaderTest, MarkIsDroppedOnlyAtTheStart) {
  TTempFolder temp;
  const std::string text = "{\"a\":\"caf\xC3\xA9\"}\n{\"b\":1}\n";
  // With no name given, the mark or its absence chooses the decoding. All three files must give
  // the same lines, so the mark never reaches the first line.
  auto plain = ReadAllLines(temp.Write("plain", text), "");
  auto withBom = ReadAllLines(temp.Write("bom", EncodeText(text, TTextForm::Utf8Bom)), "");
  auto le = ReadAllLines(temp.Write("le", EncodeText(text, TTextForm::Utf16LeBom)), "");
  EXPECT_EQ(plain, ExpectedLines(text));
  EXPECT_EQ(withBom, plain);
  EXPECT_EQ(le, plain);
  // U+FEFF inside the first line is data, not a mark.
  const std::string inner =
      "ab\xEF\xBB\xBF"
      "cd\n\xEF\xBB\xBFx\n";
  EXPECT_EQ(ReadAllLines(temp.Write("inner", inner), ""), ExpectedLines(inner));
  // A file holding only the mark has one empty line.
  EXPECT_EQ(ReadAllLines(temp.Write("only", "\xEF\xBB\xBF"), ""), std::vector<std::string>{""});
}

class TLogCapture {
 public:
  // The appender is attached to the shared logger for the capture's lifetime. The destructor body
  // removes it before the member appender_ itself is destroyed.
  TLogCapture() { TLog::GetLogger().AddAppender(&appender_); }
  ~TLogCapture() { TLog::GetLogger().RemoveAppender(&appender_); }
  std::string Text() const { return appender_.GetText(); }

 private:
  TMemoryLogAppender appender_;
};

TEST(BlockTextReaderTest, EncodingNameResolvesAndIsLogged) {
  struct Case {
    std::string bytes;
    std::string name;
    const char* resolved;
    std::vector<std::string> lines;
  } cases[] = {
      {"caf\xC3\xA9\n", "", "UTF-8", {"caf\xC3\xA9"}},
      {"caf\xC3\xA9\n", "Auto Detect", "UTF-8", {"caf\xC3\xA9"}},
      {"caf\xE9\n", "Auto Detect", "UTF-8", {"caf\xC3\xA9"}},  // invalid UTF-8: ANSI
      {"caf\xC3\xA9\n", "Ansi", "Ansi", {"caf\xC3\x83\xC2\xA9"}},
      {"caf\xC3\xA9\n", "Windows-1252", "Windows-1252", {"caf\xC3\x83\xC2\xA9"}},
      {"\xFF\xFE"
       "a\0\n\0b\0"s,
       "",
       "Unicode",
       {"a", "b"}},
      {"\xFE\xFF\0a\0\n\0b"s, "Auto Detect", "Unicode Big Endian", {"a", "b"}},
      {"{\0\r\0\n\0}\0"s, "", "Unicode", {"{", "}"}},
      {"\0{\0\r\0\n\0}"s, "", "Unicode Big Endian", {"{", "}"}},
      {"{\0\r\0\n\0}\0"s, "UTF-8", "UTF-8", {"{\0"s, "\0"s, "\0}\0"s}},
      {"a\0\n\0"s, "Unicode", "Unicode", {"a"}},
  };
  TTempFolder temp;
  // Among the cases: "caf\xE9" resolves to UTF-8 yet is read as ANSI, and UTF-16 without a mark is
  // found from where its NUL bytes sit. Forcing UTF-8 on such bytes keeps the NULs and splits CR
  // and LF apart, giving "{\0", "\0" and "\0}\0".
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " as \"" + c.name + "\"");
    std::string file = temp.Write("enc.txt", c.bytes);
    TLogCapture log;
    TBlockTextReader reader;
    reader.Open(file);
    // A newly opened reader reports "Auto Detect" until a name is set.
    EXPECT_EQ(reader.EncodingName(), "Auto Detect");
    reader.SetEncodingName(c.name);
    EXPECT_EQ(reader.EncodingName(), c.resolved);
    // The resolved name is logged at debug level, ending in CR LF.
    EXPECT_THAT(log.Text(), testing::HasSubstr("[debug]\tBlockTextReader EncodingName "s +
                                               c.resolved + "\r\n"));
    // ReadAllLines opens a reader of its own, so this checks how the given name decodes the whole
    // file.
    EXPECT_EQ(ReadAllLines(file, c.name), c.lines);
  }
}

TEST(BlockTextReaderTest, EmptyFileHasNoLines) {
  TTempFolder temp;
  TBlockTextReader reader;
  reader.Open(temp.Write("empty.json", ""));
  reader.SetEncodingName("");
  reader.SetStartPosition(0);
  EXPECT_FALSE(reader.HasMoreLines());
  // Reading past the end leaves the current line empty and the count at 0.
  reader.ReadLine();
  EXPECT_EQ(reader.CurrentLine(), "");
  EXPECT_EQ(reader.LinesRead(), 0);
}

TEST(BlockTextReaderTest, ResetAndStartPositionRestartReading) {
  TTempFolder temp;
  const std::string text = "one\r\ntwo\nthree\rfour";
  for (std::uint64_t memoryLimit : {TBlockTextReader::kMemoryCopyLimit, std::uint64_t(0)}) {
    // A 16-byte block makes the 19-byte text span two blocks.
    TBlockTextReader reader(16, memoryLimit);
    reader.Open(temp.Write("r.txt", text));
    reader.SetEncodingName("UTF-8");
    reader.SetStartPosition(0);
    reader.ReadLine();
    reader.ReadLine();
    EXPECT_EQ(reader.CurrentLine(), "two");
    EXPECT_EQ(reader.LinesRead(), 2);
    // Reset returns to the start position and clears the line count.
    reader.Reset();
    EXPECT_EQ(reader.LinesRead(), 0);
    reader.ReadLine();
    EXPECT_EQ(reader.CurrentLine(), "one");

    // After a new start position, Reset returns there rather than to byte 0, as the last check
    // shows.
    reader.SetStartPosition(text.find("three"));
    std::vector<std::string> rest;
    while (reader.HasMoreLines()) {
      reader.ReadLine();
      rest.push_back(reader.CurrentLine());
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"three", "four"}));
    // LinesRead counts from the start position, so "three" and "four" make 2.
    EXPECT_EQ(reader.LinesRead(), 2);
    reader.ReadLine();  // past the end
    EXPECT_EQ(reader.CurrentLine(), "");
    reader.Reset();
    reader.ReadLine();
    EXPECT_EQ(reader.CurrentLine(), "three");
  }
}

// Reading again from the start after any number of lines, within the first
// block or past it, gives every line again; after a change of encoding the
// lines are those of the new encoding.
TEST(BlockTextReaderTest, ResetAfterAnyLineReadsEverythingAgain) {
  TTempFolder temp;
  const std::string text = MixedText(7, 60);
  const std::string file = temp.Write("again.txt", text);
  const std::vector<std::string> all = ExpectedLines(text);
  for (std::size_t blockSize : {std::size_t(64), kBlock}) {
    for (std::uint64_t memoryLimit : {TBlockTextReader::kMemoryCopyLimit, std::uint64_t(0)}) {
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", memory limit " << memoryLimit);
      TBlockTextReader reader(blockSize, memoryLimit);
      reader.Open(file);
      reader.SetEncodingName("UTF-8");
      // all.size() + 1 reads once past the end before Reset.
      for (std::size_t read : {std::size_t(0), std::size_t(1), std::size_t(5), all.size() - 1,
                               all.size(), all.size() + 1}) {
        for (std::size_t i = 0; i < read; ++i) reader.ReadLine();
        reader.Reset();
        EXPECT_EQ(RemainingLines(reader), all) << read;
        reader.Reset();
      }
      TBlockTextReader ansi(blockSize, memoryLimit);
      ansi.Open(file);
      ansi.SetEncodingName("ANSI");
      const std::vector<std::string> allAnsi = RemainingLines(ansi);
      // MixedText holds multi-byte characters, so ANSI must decode it differently from UTF-8.
      ASSERT_NE(allAnsi, all);
      reader.ReadLine();
      // The name changes after a line was read. Reset must then decode again as ANSI instead of
      // handing back the UTF-8 lines.
      reader.SetEncodingName("ANSI");
      reader.Reset();
      EXPECT_EQ(RemainingLines(reader), allAnsi);
    }
  }
}

// A file held in memory is read as far as reading goes: a jump ahead reads
// what lies before it, a jump back reads nothing again, and a file cut short
// after it was opened ends where it now ends, as when it is read block by
// block.
TEST(BlockTextReaderTest, JumpsAndAFileCutShortReadTheSameInMemoryAndFromTheFile) {
  TTempFolder temp;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  const std::vector<std::string> all = ExpectedLines(text);
  const std::size_t middle = text.find("line 120");
  const std::vector<std::string> fromMiddle(all.begin() + 120, all.end());
  for (std::size_t blockSize : {std::size_t(16), std::size_t(64), kBlock}) {
    for (std::uint64_t memoryLimit : {TBlockTextReader::kMemoryCopyLimit, std::uint64_t(0)}) {
      SCOPED_TRACE(testing::Message() << "block " << blockSize << ", memory limit " << memoryLimit);
      std::string file = temp.Write("jumps.txt", text);
      TBlockTextReader reader(blockSize, memoryLimit);
      reader.Open(file);
      reader.SetEncodingName("UTF-8");
      auto linesFrom = [&](std::uint64_t start) {
        reader.SetStartPosition(start);
        return RemainingLines(reader);
      };
      EXPECT_EQ(linesFrom(middle), fromMiddle);
      EXPECT_EQ(linesFrom(0), all);
      EXPECT_EQ(linesFrom(middle), fromMiddle);

      reader.Open(file);
      reader.SetEncodingName("UTF-8");
      reader.SetStartPosition(0);
      reader.ReadLine();
      ASSERT_EQ(reader.CurrentLine(), "line 0");
      const std::size_t cut = text.find("line 150");
      ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(cut)), 0);
      const std::vector<std::string> rest = RemainingLines(reader);
      // A block of 4 MiB took the whole file before the cut; smaller ones
      // stop at it.
      ASSERT_EQ(rest.size(), blockSize == kBlock ? 199u : 149u);
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 1));
    }
  }
}

TEST(BlockTextReaderTest, MissingFileFailsToOpen) {
  TBlockTextReader reader;
  try {
    reader.Open("/nonexistent/folder/data.json");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // The message must quote the path that could not be opened.
    EXPECT_THAT(e.what(), testing::HasSubstr("Cannot open file \"/nonexistent/folder/data.json\""));
  }
}

}  // namespace
}  // namespace tabulith
