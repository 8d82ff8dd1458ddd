// Prints how fast date formats are detected and values normalised.
//
//   date_detect_bench [values]   (default 1000000 per measurement)
//
// The values are a mix of what JSON sources typically carry in date-ish
// columns: ISO dates and date-times, US dates, epoch-like numbers and plain
// words, each kind a quarter of the mix, generated with varying digits so
// no two neighbouring values are the same text.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "UDBFDateFormatParser.h"
#include "UDateFormatDetector.h"

namespace {

using namespace tabulith;

// One kind of value: its label in the report and its generated texts.
struct TKind {
  const char* name;
  std::vector<std::string> values;
};

// All four kinds grow together from the fixed seed 42, one value each per i, so every run measures
// the same texts and main can interleave them by index.
std::vector<TKind> MakeValues(std::size_t perKind) {
  std::mt19937 random(42);
  // Returns an integer in [low, high], both ends included; pick(1, 12) is 1 + random() % 12.
  auto pick = [&](int low, int high) {
    return low + static_cast<int>(random() % (high - low + 1));
  };
  const char* words[] = {"hello", "Berlin", "approved",         "N/A", "John Smith", "pending",
                         "true",  "null",   "Customer service", "ok"};
  std::vector<TKind> kinds = {
      {"ISO dates", {}}, {"US dates", {}}, {"epoch-like numbers", {}}, {"plain words", {}}};
  for (std::size_t i = 0; i < perKind; ++i) {
    // Days stop at 28, so every month and day pair is a real date.
    int y = pick(1990, 2030), m = pick(1, 12), d = pick(1, 28);
    int hh = pick(0, 23), mi = pick(0, 59), ss = pick(0, 59);
    // i % 3 cycles the ISO kind through a plain date, a date-time with a space, and a date-time
    // with milliseconds and Z.
    switch (i % 3) {
      case 0:
        kinds[0].values.push_back(fmt::format("{:04}-{:02}-{:02}", y, m, d));
        break;
      case 1:
        kinds[0].values.push_back(
            fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, m, d, hh, mi, ss));
        break;
      default:
        kinds[0].values.push_back(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", y, m, d,
                                              hh, mi, ss, pick(0, 999)));
    }
    // Even i gives zero-padded MM/DD/YYYY; odd i gives unpadded month and day with a 12-hour time,
    // AM when i % 4 == 1 and PM when i % 4 == 3.
    if (i % 2 == 0)
      kinds[1].values.push_back(fmt::format("{:02}/{:02}/{:04}", m, d, y));
    else
      kinds[1].values.push_back(fmt::format("{}/{}/{:04} {}:{:02}:{:02} {}", m, d, y, pick(1, 12),
                                            mi, ss, i % 4 == 1 ? "AM" : "PM"));
    // Ten-digit numbers, the same with three zeros appended (thirteen digits), or five-digit
    // numbers from 30000 to 50000, in turn.
    switch (i % 3) {
      case 0:
        kinds[2].values.push_back(std::to_string(pick(1000000000, 1900000000)));
        break;
      case 1:
        kinds[2].values.push_back(std::to_string(pick(1000000000, 1900000000)) + "000");
        break;
      default:
        kinds[2].values.push_back(std::to_string(pick(30000, 50000)));
    }
    const char* word = words[i % std::size(words)];
    // When i is a multiple of 5, the index is appended; i = 10 gives "hello 10".
    kinds[3].values.push_back(i % 5 ? std::string(word) : fmt::format("{} {}", word, i));
  }
  return kinds;
}

// Runs work once and returns its wall-clock seconds on the steady clock.
template <typename TWork>
double Seconds(TWork work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, std::size_t count, double seconds) {
  std::printf("%-46s %12.0f /s  %8.1f ns each\n", what, count / seconds, seconds * 1e9 / count);
}

}  // namespace

int main(int argc, char** argv) {
  // Each kind gets total / 4 values, so total is rounded down to a multiple of four; 10 gives 2
  // per kind and 8 in the mix.
  std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::vector<TKind> kinds = MakeValues(total / 4);
  std::vector<std::string> mix;
  // The mix runs ISO, US, epoch, word for index 0, then the same for index 1, so neighbouring
  // values differ in kind.
  for (std::size_t i = 0; i < total / 4; ++i)
    for (const TKind& kind : kinds) mix.push_back(kind.values[i]);

  TDateFormatDetector detector;
  // Every result's length is added here and printed at the end, so each call's output is used.
  std::size_t checksum = 0;
  // This call comes before any timing, so the first measured loop does not carry the cost of the
  // detector's first call.
  detector.DetectFormat("warm-up");

  std::printf("Date format detection, %zu values\n", mix.size());
  Report("detect, mixed values", mix.size(), Seconds([&] {
           for (const auto& v : mix) checksum += detector.DetectFormat(v).size();
         }));
  for (const TKind& kind : kinds) {
    Report(fmt::format("detect, {}", kind.name).c_str(), kind.values.size(), Seconds([&] {
             for (const auto& v : kind.values) checksum += detector.DetectFormat(v).size();
           }));
  }
  // Timed over the same mix as the first line, so the two rates compare directly.
  Report("detect, mixed values, every expression tried", mix.size(), Seconds([&] {
           for (const auto& v : mix) checksum += detector.DetectFormatExhaustive(v).size();
         }));

  TDBFDateFormatParser parser;
  Report("normalise, \"detect per record\", mixed values", mix.size(), Seconds([&] {
           for (const auto& v : mix)
             checksum += parser.NormalizeDateValue(v, kDetectPerRecord).size();
         }));
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}
