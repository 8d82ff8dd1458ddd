// Reads files of about 300 MB in UTF-8, UTF-16LE and UTF-16BE with the block
// reader and checks every line, the line count against `wc -l`, and that the
// memory the reading needs stays near one block. It runs in its own process
// so that no other test changes the memory figures.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "TextFileTestUtil.h"
#include "UBlockTextReader.h"
#include "UTxtFileLineCounter.h"

// Freed memory must go back to the allocator at once, or the sanitizer's
// quarantine would be measured instead of the reader.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=0";
}

namespace tabulith {
namespace {

constexpr std::uint64_t kTargetUtf8Size = 300'000'000;

// Characters of the generated text with their three encodings. None has a
// UTF-16 unit with a 0A byte, so only real line breaks count as lines.
struct TCharForms {
  std::string utf8, le, be;
};

std::vector<TCharForms> BuildAlphabet() {
  std::vector<std::string> chars;
  for (char c = ' '; c <= '~'; ++c) chars.emplace_back(1, c);
  for (const char* c : {"\xC3\xA9", "\xC3\x9F", "\xD0\x96", "\xE2\x82\xAC", "\xE4\xB8\xAD",
                        "\xE3\x81\xB2", "\xF0\x9F\x98\x80", "\xF0\x9D\x84\x9E"})
    chars.emplace_back(c);
  std::vector<TCharForms> alphabet;
  for (const auto& c : chars) alphabet.push_back({c, Utf8ToUtf16(c, false), Utf8ToUtf16(c, true)});
  return alphabet;
}

// The same pseudo-random sequence of lines every time: mostly short lines of
// up to 200 characters, one in ten ending in CR LF, and now and then a line of
// several megabytes that crosses block boundaries.
class TLineSource {
 public:
  explicit TLineSource(const std::vector<TCharForms>& alphabet)
      : alphabet_(alphabet), random_(2024) {}

  // Calls `put` with the alphabet index of each character of the next line;
  // returns whether the line ends in CR LF.
  template <typename TPut>
  bool Next(TPut&& put) {
    std::size_t length;
    if (line_ % 400000 == 7) {
      length = 1500000 + random_.Below(1500000);
    } else {
      length = random_.Below(201);
    }
    ++line_;
    const std::size_t ascii = 95;
    const std::size_t others = alphabet_.size() - ascii;
    for (std::size_t i = 0; i < length; ++i) {
      std::uint64_t r = random_.Next();
      put((r & 7) == 0 ? ascii + static_cast<std::size_t>((r >> 3) % others)
                       : static_cast<std::size_t>((r >> 3) % ascii));
    }
    return random_.Below(10) == 0;
  }

 private:
  const std::vector<TCharForms>& alphabet_;
  test::TTestRandom random_;
  std::uint64_t line_ = 0;
};

// Appends bytes to a file through a large buffer.
class TBufferedFile {
 public:
  explicit TBufferedFile(const std::string& name) : out_(name, std::ios::binary) {
    buffer_.reserve(kSize + 64);
  }
  ~TBufferedFile() { Flush(); }
  void Put(const std::string& bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kSize) Flush();
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    written_ += buffer_.size();
    buffer_.clear();
  }
  bool Good() const { return static_cast<bool>(out_); }
  std::uint64_t Written() const { return written_ + buffer_.size(); }

 private:
  static constexpr std::size_t kSize = 8 << 20;
  std::ofstream out_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

struct TGenerated {
  std::vector<std::uint64_t> lineHashes;
  std::vector<std::pair<std::size_t, std::string>> samples;  // index and full text
  std::size_t longLines = 0;
};

std::uint64_t LineHash(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

TGenerated Generate(const std::vector<TCharForms>& alphabet, const std::string& utf8Name,
                    const std::string& leName, const std::string& beName) {
  TGenerated generated;
  TBufferedFile utf8(utf8Name), le(leName), be(beName);
  le.Put("\xFF\xFE");
  be.Put("\xFE\xFF");
  TLineSource source(alphabet);
  std::string line;
  const TCharForms crlf{"\r\n", Utf8ToUtf16("\r\n", false), Utf8ToUtf16("\r\n", true)};
  const TCharForms lf{"\n", Utf8ToUtf16("\n", false), Utf8ToUtf16("\n", true)};
  while (utf8.Written() < kTargetUtf8Size) {
    line.clear();
    bool withCr = source.Next([&](std::size_t c) {
      const TCharForms& forms = alphabet[c];
      line += forms.utf8;
      le.Put(forms.le);
      be.Put(forms.be);
    });
    utf8.Put(line);
    const TCharForms& end = withCr ? crlf : lf;
    utf8.Put(end.utf8);
    le.Put(end.le);
    be.Put(end.be);
    std::size_t index = generated.lineHashes.size();
    generated.lineHashes.push_back(LineHash(line));
    if (line.size() > TBlockTextReader::kBlockSize / 2) ++generated.longLines;
    if (index % 250000 == 3 || line.size() > TBlockTextReader::kBlockSize / 2)
      generated.samples.emplace_back(index, line);
  }
  utf8.Flush();
  le.Flush();
  be.Flush();
  EXPECT_TRUE(utf8.Good() && le.Good() && be.Good());
  return generated;
}

std::int64_t WcLineCount(const std::string& file) {
  std::string command = "wc -l < '" + file + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  long long count = -1;
  if (std::fscanf(pipe.get(), "%lld", &count) != 1) return -1;
  return count;
}

// A field of /proc/self/status in kB.
std::int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  return -1;
}

// Starts a new peak for VmHWM.
bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

struct TReadResult {
  std::size_t lines = 0;
  std::size_t mismatches = 0;
  std::size_t firstMismatch = 0;
  std::int64_t memoryGrowthKb = 0;
};

TReadResult ReadAndCompare(const std::string& file, const TGenerated& generated) {
  TReadResult result;
  std::int64_t before = StatusKb("VmRSS:");
  EXPECT_TRUE(ResetPeakMemory()) << "cannot reset the peak memory figure";
  {
    TBlockTextReader reader;
    reader.Open(file);
    reader.SetEncodingName("Auto Detect");
    reader.SetStartPosition(0);
    std::size_t sample = 0;
    while (reader.HasMoreLines()) {
      reader.ReadLine();
      const std::string& line = reader.CurrentLine();
      std::size_t index = result.lines++;
      bool same =
          index < generated.lineHashes.size() && LineHash(line) == generated.lineHashes[index];
      if (sample < generated.samples.size() && generated.samples[sample].first == index) {
        same = same && line == generated.samples[sample].second;
        ++sample;
      }
      if (!same && result.mismatches++ == 0) result.firstMismatch = index;
    }
    EXPECT_EQ(reader.LinesRead(), static_cast<std::int64_t>(result.lines));
  }
  result.memoryGrowthKb = StatusKb("VmHWM:") - before;
  return result;
}

TEST(BlockTextReaderBigFileTest, ReadsLargeFilesLineByLineInLittleMemory) {
  test::TTempFolder temp;
  const std::string utf8 = temp.File("big-utf8.json");
  const std::string le = temp.File("big-utf16le.json");
  const std::string be = temp.File("big-utf16be.json");
  std::vector<TCharForms> alphabet = BuildAlphabet();
  TGenerated generated = Generate(alphabet, utf8, le, be);
  ASSERT_GE(generated.longLines, 1u);

  std::int64_t wcLines = WcLineCount(utf8);
  ASSERT_GT(wcLines, 0) << "wc -l did not run";
  EXPECT_EQ(static_cast<std::size_t>(wcLines), generated.lineHashes.size());

  for (const std::string& file : {utf8, le, be}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(GetFileLineCount(file), wcLines);
    TReadResult result = ReadAndCompare(file, generated);
    EXPECT_EQ(static_cast<std::int64_t>(result.lines), wcLines);
    EXPECT_EQ(result.mismatches, 0u) << "first differing line: " << result.firstMismatch;
    // One 4 MiB block, its decoded text and the longest line (about 6 MB,
    // held as pieces, block text and current line) need a few tens of MB;
    // reading the file whole would need hundreds.
    std::printf("%s: %zu lines, memory growth while reading %lld kB\n", file.c_str(), result.lines,
                static_cast<long long>(result.memoryGrowthKb));
    EXPECT_LT(result.memoryGrowthKb, 64 * 1024);
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace tabulith
