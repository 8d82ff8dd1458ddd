// Builds a production index over a large table and searches it: for a
// dBase VII table (.MDX) and a Visual FoxPro table (.CDX), once with integer
// keys arriving in ascending order and once with random 20-character keys.
// Each tree is built three times: by inserts (records appended in one batch
// to a table created with the tag, so every insert adds its key), by the
// keys added one by one (every tag emptied, then every record read and its
// key added, as a reindex did before it built trees at once) and by a
// reindex of the full table (every key built, sorted and the tree written
// bottom up). After each build it looks up random keys of the table through
// the candidate search a reader runs for "field = value", checks that every
// lookup finds its record, and prints keys/s, lookups/s, peak memory, the
// file sizes and how many times faster the reindex is than the keys added
// one by one.
//
//   dbf_index_bench [records] [lookups] [folder]
//       defaults: 1000000, 100000, a folder under /tmp
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "UDBFDBase.h"

namespace {

using namespace tabulith::dbf;
using namespace tabulith::bench;

constexpr int kTextKeyLength = 20;
constexpr int kOpEqual = 0;

// Elapsed and processor time of one phase.
struct TTimer {
  Clock::time_point Start = Clock::now();
  double CpuStart = CpuSeconds();
  void Stop(double& elapsed, double& cpu) const {
    elapsed = Seconds(Start);
    cpu = CpuSeconds() - CpuStart;
  }
};

std::uint64_t FileSize(const std::filesystem::path& name) {
  std::error_code ec;
  auto size = std::filesystem::file_size(name, ec);
  return ec ? 0 : size;
}

TColumnInfo Column(const std::string& name, const std::string& type, int length = -1) {
  TColumnInfo column;
  column.Name = name;
  column.DataType = type;
  column.Length = length;
  column.NotNull = true;
  return column;
}

// A well-mixed 64-bit number from i (splitmix64), so the random keys can be
// rebuilt from the record number instead of being kept in memory.
std::uint64_t Mix(std::uint64_t i) {
  std::uint64_t z = i + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The text key value of record i: 20 letters, practically unique.
std::string TextValue(int i) {
  std::string text(kTextKeyLength, 'A');
  std::uint64_t a = Mix(static_cast<std::uint64_t>(i));
  std::uint64_t b = Mix(a);
  for (int k = 0; k < kTextKeyLength; ++k) {
    std::uint64_t& source = k < 10 ? a : b;
    text[k] = static_cast<char>('A' + source % 26);
    source /= 26;
  }
  return text;
}

enum class TKeyKind { Integer, Text };

struct TCase {
  TDBFFormat Format;
  const char* FormatLabel;
  const char* IndexExt;
  TKeyKind Kind;
};

// Figures of one tree: how it was built and how it searched.
struct TBuild {
  double buildSeconds = 0, buildCpu = 0;
  double lookupSeconds = 0, lookupCpu = 0;
  std::uint64_t indexBytes = 0;
  int missed = 0;
};

struct TResult {
  TBuild inserts, oneByOne, reindex;
  double peakMB = 0;
  std::uint64_t dbfBytes = 0;
};

// The key field is 0 (ID, integer) or 1 (NAME, C(20)); the tag on it is
// named KEY. Both columns are always written, so every table has the same
// records and only the indexed field differs.
int KeyField(TKeyKind kind) {
  return kind == TKeyKind::Integer ? 0 : 1;
}

void FillValues(int i, TVirtualValues& values) {
  values[0] = TVirtualValue::Integer(i + 1);
  values[1] = TVirtualValue::Text(TextValue(i));
}

TVirtualValue KeyValue(TKeyKind kind, int i) {
  return kind == TKeyKind::Integer ? TVirtualValue::Integer(i + 1)
                                   : TVirtualValue::Text(TextValue(i));
}

// Looks up `lookups` random records by their key; counts the lookups whose
// candidates miss the record.
void RunLookups(TDBFDBase& table, TKeyKind kind, int records, int lookups, TBuild& build) {
  TDBFIndexFile* index = table.IndexFile();
  int tag = index->GetIndexNo("KEY");
  int field = KeyField(kind);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pick(0, records - 1);
  std::string key;
  TTimer timer;
  for (int n = 0; n < lookups; ++n) {
    int i = pick(random);
    key.clear();
    table.GetIndexKeyData(KeyValue(kind, i), field, key, tag);
    std::vector<TRecNo> found = index->CollectCandidates(tag, kOpEqual, key);
    if (std::find(found.begin(), found.end(), i + 1) == found.end()) ++build.missed;
  }
  timer.Stop(build.lookupSeconds, build.lookupCpu);
}

TResult RunCase(const TCase& c, const std::string& folder, int records, int lookups) {
  TResult result;
  std::string name =
      std::string("idx") + std::to_string(c.Format) + (c.Kind == TKeyKind::Integer ? "i" : "c");
  std::filesystem::path base = std::filesystem::path(folder) / name;
  auto table = TDBFDBase::GetFileClass(c.Format)(folder, name);
  table->SetCodePage(dpWindowsANSILatin1);
  TTableMembers members;
  members.Columns = {Column("id", "integer"), Column("name", "char", kTextKeyLength)};
  TConstraintInfo tag;
  tag.ConstraintType = ctPrimaryKey;
  tag.Name = "KEY";
  tag.Columns = {{KeyField(c.Kind), false}};
  members.Constraints = {tag};

  ResetPeakMemory();
  TTimer timer;
  table->CreateTable(folder, name, members);
  TVirtualValues values(table->GetFieldCount());
  table->BeginBatch();
  for (int i = 0; i < records; ++i) {
    FillValues(i, values);
    table->InsertRecord(values);
  }
  table->EndBatch();
  timer.Stop(result.inserts.buildSeconds, result.inserts.buildCpu);
  std::string indexName = base.string() + c.IndexExt;
  result.dbfBytes = FileSize(base.string() + ".DBF");
  result.inserts.indexBytes = FileSize(indexName);
  RunLookups(*table, c.Kind, records, lookups, result.inserts);

  // The keys added one by one: every record read, its keys built as an
  // insert builds them, each added to the emptied tag.
  timer = TTimer();
  TDBFIndexFile* index = table->IndexFile();
  index->ZapIndex();
  for (int i = 0; i < records; ++i) {
    table->SetRecNo(i);
    if (!table->ReadRecord()) break;
    std::vector<std::optional<std::string>> keys = table->CurrentRecordKeys();
    for (std::size_t tag = 0; tag < keys.size(); ++tag) {
      if (keys[tag]) index->Add(static_cast<int>(tag), i + 1, *keys[tag]);
    }
  }
  table->SetRecNo(-1);
  timer.Stop(result.oneByOne.buildSeconds, result.oneByOne.buildCpu);
  result.oneByOne.indexBytes = FileSize(indexName);
  RunLookups(*table, c.Kind, records, lookups, result.oneByOne);

  timer = TTimer();
  table->ReindexTable();
  timer.Stop(result.reindex.buildSeconds, result.reindex.buildCpu);
  result.reindex.indexBytes = FileSize(indexName);
  RunLookups(*table, c.Kind, records, lookups, result.reindex);
  result.peakMB = PeakMemoryMB();
  table->Close();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int lookups = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (records < 1 || lookups < 0) {
    std::fprintf(stderr, "usage: dbf_index_bench [records] [lookups] [folder]\n");
    return 2;
  }
  TWorkFolder work("dbf-index-bench", argc > 3 ? argv[3] : nullptr);
  const std::string folder = work.Path().string();
  std::printf("%d records, %d lookups of random keys (op '=')\n", records, lookups);
  std::printf("%-14s %-9s %-10s %10s %10s %10s %10s %8s %8s %8s %6s %9s\n", "format", "key",
              "build", "keys/s", "keys/cpu-s", "lookups/s", "lkp/cpu-s", "index MB", "DBF MB",
              "peak MB", "missed", "x 1-by-1");
  const TCase cases[] = {
      {dfdBaseVII, "dBase VII", ".MDX", TKeyKind::Integer},
      {dfdBaseVII, "dBase VII", ".MDX", TKeyKind::Text},
      {dfVisualFoxPro, "Visual FoxPro", ".CDX", TKeyKind::Integer},
      {dfVisualFoxPro, "Visual FoxPro", ".CDX", TKeyKind::Text},
  };
  auto rate = [](int count, double seconds) { return seconds > 0 ? count / seconds : 0.0; };
  int failures = 0;
  for (const TCase& c : cases) {
    TResult r = RunCase(c, folder, records, lookups);
    const char* key = c.Kind == TKeyKind::Integer ? "I asc" : "C(20) rnd";
    using TRow = std::pair<const char*, const TBuild&>;
    for (const auto& [label, b] :
         {TRow{"inserts", r.inserts}, TRow{"1-by-1", r.oneByOne}, TRow{"reindex", r.reindex}}) {
      std::printf("%-14s %-9s %-10s %10.0f %10.0f %10.0f %10.0f %8.1f %8.1f %8.1f %6d",
                  c.FormatLabel, key, label, rate(records, b.buildSeconds),
                  rate(records, b.buildCpu), rate(lookups, b.lookupSeconds),
                  rate(lookups, b.lookupCpu), b.indexBytes / 1e6, r.dbfBytes / 1e6, r.peakMB,
                  b.missed);
      if (&b == &r.reindex && b.buildSeconds > 0) {
        std::printf(" %9.1f", r.oneByOne.buildSeconds / b.buildSeconds);
      }
      std::printf("\n");
      failures += b.missed;
    }
    std::fflush(stdout);
  }
  std::printf(
      "(inserts: records appended in one batch, each adding its key; 1-by-1: every tag emptied,\n"
      " then every record's key added to it; reindex: every key built, sorted and each tree\n"
      " written bottom up; x 1-by-1: the reindex's speed over 1-by-1's; keys/cpu-s and\n"
      " lkp/cpu-s: per second of processor time; missed: lookups whose candidates lacked their\n"
      " record; peak MB: whole case)\n");
  return failures == 0 ? 0 : 1;
}
