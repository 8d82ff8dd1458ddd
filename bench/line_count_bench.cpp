// Throughput of line counting and block reading on a generated file, with
// `wc -l` on the same file in the same run as the yardstick.
//
//   line_count_bench [size in MB, default 1024] [folder, default /tmp]
//
// Writes a UTF-8 file of the given size and a UTF-16LE file of the same size
// (JSON lines of varying length with multi-byte characters), warms the page
// cache with one pass of each reader, then times each reader and `wc -l` and
// prints MB/s and the ratio. The files are deleted at the end.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "UBlockTextReader.h"
#include "UEncoding.h"
#include "UFileUtil.h"
#include "UTxtFileLineCounter.h"

using namespace tabulith;

namespace {

class TRandom {
 public:
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 88172645463325252ULL;
};

// JSON lines of 0 to 400 characters, one in eight of them outside ASCII.
std::string MakeText(std::size_t bytes) {
  static const char* const kWide[] = {"\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE4\xB8\xAD",
                                      "\xF0\x9F\x98\x80"};
  TRandom random;
  std::string text;
  text.reserve(bytes + 1024);
  while (text.size() < bytes) {
    std::size_t length = random.Next() % 401;
    text += "{\"id\":" + std::to_string(text.size()) + ",\"v\":\"";
    for (std::size_t i = 0; i < length; ++i) {
      std::uint64_t r = random.Next();
      if ((r & 7) == 0)
        text += kWide[(r >> 3) % 5];
      else
        text += static_cast<char>('a' + (r >> 3) % 26);
    }
    text += "\"}\n";
  }
  return text;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    std::exit(1);
  }
}

double Seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `rounds` timings.
double Best(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) best = std::min(best, Seconds(run));
  return best;
}

long long WcLines(const std::string& file) {
  std::string command = "wc -l < '" + file + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  long long count = -1;
  if (!pipe || std::fscanf(pipe.get(), "%lld", &count) != 1) return -1;
  return count;
}

long long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

long long ReadAllLines(const std::string& file) {
  TBlockTextReader reader;
  reader.Open(file);
  reader.SetEncodingName("Auto Detect");
  reader.SetStartPosition(0);
  std::size_t bytes = 0;
  while (reader.HasMoreLines()) {
    reader.ReadLine();
    bytes += reader.CurrentLine().size();
  }
  if (bytes == 0) std::printf("(no text read)\n");
  return reader.LinesRead();
}

void Measure(const char* title, const std::string& file, double megabytes) {
  std::printf("\n%s: %s, %.0f MB\n", title, file.c_str(), megabytes);
  // Warm-up: everything in the page cache before timing.
  long long wcCount = WcLines(file);
  long long counted = GetFileLineCount(file);
  std::printf("  lines: wc -l %lld, GetFileLineCount %lld\n", wcCount, counted);

  double wc = Best(3, [&] { WcLines(file); });
  double count = Best(3, [&] { GetFileLineCount(file); });
  std::printf("  wc -l              %8.0f MB/s\n", megabytes / wc);
  std::printf("  GetFileLineCount   %8.0f MB/s   %.2fx wc -l\n", megabytes / count, wc / count);
  for (std::size_t chunk : {std::size_t(1) << 20, std::size_t(64) << 20}) {
    double t = Best(3, [&] { TTxtFileLineCounter(file, chunk).CountLines(); });
    std::printf("    (chunks of %5zu KiB %7.0f MB/s   %.2fx wc -l)\n", chunk >> 10, megabytes / t,
                wc / t);
  }

  long long lines = 0;
  ResetPeakRss();
  long long rssBefore = PeakRssKb();
  double read = Seconds([&] { lines = ReadAllLines(file); });
  std::printf("  TBlockTextReader   %8.0f MB/s   %.2fx wc -l, %lld lines, peak RSS +%lld kB\n",
              megabytes / read, wc / read, lines, PeakRssKb() - rssBefore);
}

}  // namespace

int main(int argc, char** argv) {
  double sizeMb = argc > 1 ? std::atof(argv[1]) : 1024;
  std::string folder = argc > 2 ? argv[2] : "/tmp";
  if (sizeMb <= 0) {
    std::fprintf(stderr, "usage: line_count_bench [size in MB] [folder]\n");
    return 2;
  }
  std::size_t bytes = static_cast<std::size_t>(sizeMb * 1e6);
  std::string base = folder + "/line_count_bench_" + std::to_string(getpid());
  std::string utf8File = base + "_utf8.json", utf16File = base + "_utf16le.json";
  {
    std::string text = MakeText(bytes);
    WriteFile(utf8File, text);
    std::string half = MakeText(bytes / 2);
    WriteFile(utf16File, "\xFF\xFE" + Utf8ToUtf16(half, false));
  }
  Measure("UTF-8", utf8File, bytes / 1e6);
  Measure("UTF-16LE", utf16File, static_cast<double>(GetFileSize64(utf16File)) / 1e6);
  std::remove(utf8File.c_str());
  std::remove(utf16File.c_str());
  return 0;
}
