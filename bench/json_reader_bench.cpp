// Measures the JSON source on generated JSON Lines: the parser alone, the data
// reader delivering every column of every row, its peak memory, and the same
// file through jq and Miller when they are installed.
//
//   json_reader_bench [megabytes=200] [folder=/tmp] [nopeers]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "UFile.h"
#include "UJsonParser.h"
#include "UJsonReader.h"

using namespace tabulith;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads VmHWM from /proc/self/status, a Linux figure in kB. Returns -1 when the line is absent.
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Realistic records of about 300 bytes: nested objects, arrays, non-ASCII
// text, dates and decimals.
std::string Record(long i) {
  // Five UTF-8 byte sequences picked by i % 5.
  static const char* kCities[] = {"Z\xC3\xBCrich", "S\xC3\xA3o Paulo", "Krak\xC3\xB3w",
                                  "\xE6\x9D\xB1\xE4\xBA\xAC", "Reykjav\xC3\xADk"};
  // Doubled braces are literal JSON braces, and each {} takes the next argument in order. For i =
  // 3 the amount is 21.03 (3 * 7 % 100000 = 21, 3 % 100 = 3), and the month, day and hour stay
  // within 1 to 12, 1 to 28 and 0 to 23.
  return fmt::format(
      R"({{"id":{},"name":"Zo\u00eb M\u00fcller {}","created":"2024-{:02}-{:02}T{:02}:20:30Z",)"
      R"("amount":{}.{:02},"tags":["t{}","vip"],"address":{{"city":"{}","zip":"{:05}",)"
      R"("geo":{{"lat":{}.{:04},"lon":{}.{:04}}}}},"items":[{{"sku":"A{}","qty":{},"price":9.99}},)"
      R"({{"sku":"B{}","qty":1,"price":19.5}}],"active":{},"note":null}})",
      i, i, 1 + i % 12, 1 + i % 28, i % 24, i * 7 % 100000, i % 100, i % 50, kCities[i % 5],
      i % 99999, 40 + i % 20, i % 10000, i % 180, i % 10000, i, 1 + i % 9, i,
      i % 3 ? "true" : "false");
}

std::pair<std::string, long> Generate(const std::string& folder, long megabytes) {
  // The process id in the name keeps concurrent runs in one folder from sharing a file.
  std::string file = folder + "/tabulith-bench-" + std::to_string(getpid()) + ".jsonl";
  TFileHandle out(file, TFileHandle::Mode::Create);
  std::string buffer;
  long records = 0;
  // The target is in MiB: 200 gives 209715200 bytes. written counts only flushed buffers, so the
  // file can exceed the target by up to the last buffer.
  std::uint64_t written = 0, target = static_cast<std::uint64_t>(megabytes) << 20;
  while (written < target) {
    buffer += Record(records++);
    buffer += '\n';
    // The buffer is flushed once it passes 8 MiB. The remainder is written after the loop.
    if (buffer.size() > (8u << 20)) {
      out.Write(buffer);
      written += buffer.size();
      buffer.clear();
    }
  }
  out.Write(buffer);
  return {file, records};
}

// The parser alone, over the file in pieces of whole lines.
void BenchParser(const std::string& file, double megabytes) {
  TFileHandle in(file, TFileHandle::Mode::Read);
  std::string piece, carry;
  // Chunks are 32 MiB. Only the parse loop below is timed, not the reads.
  std::vector<char> chunk(32u << 20);
  double parseSeconds = 0;
  long records = 0;
  while (std::size_t n = in.Read(chunk.data(), chunk.size())) {
    piece = carry;
    piece.append(chunk.data(), n);
    // Every generated record ends in '\n'. If a piece held none, rfind gives npos, last + 1 wraps
    // to 0, the whole piece carries over and no lines are parsed.
    std::size_t last = piece.rfind('\n');
    carry = piece.substr(last + 1);
    std::string_view lines(piece.data(), last + 1);
    auto start = Clock::now();
    for (std::size_t pos = 0; pos < lines.size();) {
      std::size_t end = lines.find('\n', pos);
      // Only lines that ParseString accepts are counted.
      if (ParseString(lines.substr(pos, end - pos))) ++records;
      pos = end + 1;
    }
    parseSeconds += Seconds(start);
  }
  fmt::print("parser alone:        {:>10.1f} MB/s  ({} records, {:.2f} s)\n",
             megabytes / parseSeconds, records, parseSeconds);
}

// The data reader as the engine drives it; run in a child so its peak memory
// is its own.
void BenchReader(const std::string& file, long records) {
  // The timing includes Open and Close as well as the row loop.
  auto start = Clock::now();
  TJsonReader reader;
  reader.SetFileName(file);
  reader.sublevel = 3;
  reader.Open();
  long rows = 0;
  std::size_t bytes = 0;
  if (reader.RowCount() > 0) reader.GotoIndex(1);
  while (reader.HasNext()) {
    // The value sizes are summed so every column of every row is actually fetched.
    for (int i = 0; i < reader.ColumnCount(); ++i) bytes += reader.FilteredValue(i).size();
    ++rows;
    reader.Next();
  }
  reader.Close();
  double seconds = Seconds(start);
  fmt::print(
      "TJsonReader:         {:>10.0f} rows/s  ({} rows of {} expected, {} columns, {:.2f} s)\n",
      rows / seconds, rows, records, reader.ColumnCount(), seconds);
  fmt::print("reader peak memory:  {:>10.1f} MB\n", PeakMemoryKiB() / 1024.0);
  std::fflush(stdout);
  (void)bytes;
}

// Seconds a shell command takes, or a negative value when it failed.
double TimeCommand(const std::string& command) {
  // std::system returns 0 only when the shell command exits with status 0.
  auto start = Clock::now();
  int status = std::system(command.c_str());
  return status == 0 ? Seconds(start) : -1;
}

bool Installed(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  std::string folder = argc > 2 ? argv[2] : "/tmp";
  // A third argument of exactly "nopeers" skips jq and Miller.
  bool peersWanted = !(argc > 3 && std::string(argv[3]) == "nopeers");
  auto [file, records] = Generate(folder, megabytes);
  // Size in MiB from the file on disk, the unit that MB/s is computed in.
  double size = static_cast<double>(TFileHandle(file, TFileHandle::Mode::Read).Size()) / (1 << 20);
  fmt::print("file: {} ({:.1f} MB, {} records)\n", file, size, records);
  std::system(fmt::format("cat '{}' > /dev/null", file).c_str());  // into the page cache

  BenchParser(file, size);
  // stdout is flushed before fork so text still buffered is not printed a second time by the
  // child.
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    BenchReader(file, records);
    // _Exit leaves the child without running destructors or flushing the inherited stdio buffers
    // again.
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The parent times the reader again because the child's timing is not returned to it.
  auto readerStart = Clock::now();
  {
    // Time the reader once more in this process for the ratios below.
    TJsonReader reader;
    reader.SetFileName(file);
    reader.sublevel = 3;
    reader.Open();
    if (reader.RowCount() > 0) reader.GotoIndex(1);
    while (reader.HasNext()) {
      for (int i = 0; i < reader.ColumnCount(); ++i) (void)reader.FilteredValue(i);
      reader.Next();
    }
  }
  double readerSeconds = Seconds(readerStart);
  // Uses the generated record count, not the rows delivered, so it matches the per-record rate of
  // the peers.
  double readerRate = records / readerSeconds;
  struct Peer {
    const char* program;
    std::string command;
  } peers[] = {
      {"jq", fmt::format("jq -c . '{}' > /dev/null", file)},
      {"mlr", fmt::format("mlr --ijsonl --ocsv cat '{}' > /dev/null", file)},
  };
  for (const auto& peer : peers) {
    if (!peersWanted) break;
    if (!Installed(peer.program)) {
      fmt::print("{:<20} not installed\n", peer.program);
      continue;
    }
    double seconds = TimeCommand(peer.command);
    if (seconds < 0) {
      fmt::print("{:<20} failed\n", peer.program);
      continue;
    }
    double rate = records / seconds;
    // A ratio above 1 means the reader is faster. A reader at 500000 records/s against jq at
    // 100000 gives 5.0x.
    fmt::print("{:<20} {:>10.0f} records/s; TJsonReader is {:.1f}x as fast\n", peer.program, rate,
               readerRate / rate);
  }
  std::remove(file.c_str());
  return 0;
}
