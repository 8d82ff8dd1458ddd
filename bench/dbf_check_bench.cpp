// Checks a large table the way `tabulith-dbf check` does: a Visual FoxPro
// table with a memo field and two tags (on a text and a numeric field). The
// table is made once (records appended in one batch, then the tags built);
// the check is timed against reading the same files' bytes with plain I/O
// in the same run, so the figure says what the check costs beyond the disk.
//
//   dbf_check_bench [records] [folder]
//       defaults: 1000000, a folder under /tmp
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "UDBFConnection.h"
#include "UDbfToolCheck.h"

namespace {

using namespace tabulith::dbf;
using namespace tabulith::bench;
namespace tool = tabulith::dbftool;
namespace fs = std::filesystem;

void Exec(TDBFConnection& connection, const std::string& sql) {
  TDBFDirectCommand command(connection);
  command.SetSQL(sql);
  command.Prepare();
  command.Execute();
  command.Close();
}

void MakeTable(const std::string& folder, long records) {
  TDBFConnection connection;
  connection.SetDirect(true);
  connection.SetDatabase(folder);
  connection.SetDBFFormat(dfVisualFoxPro);
  connection.Connect();
  Exec(connection, "create table BIG (ID integer, NAME char(20), AMT numeric(12,2), NOTE memo)");
  TDBFDirectCommand insert(connection);
  insert.SetSQL("insert into BIG values (?, ?, ?, ?)");
  insert.Prepare();
  connection.BeginBatch();
  for (long i = 0; i < records; ++i) {
    insert.BindParam(0, TVariant::FromInt(i));
    insert.BindParam(1, TVariant::FromString("name " + std::to_string((i * 7919) % records)));
    insert.BindParam(2, TVariant::FromFloat((i % 100000) / 100.0));
    insert.BindParam(3, i % 10 == 0 ? TVariant::FromString("note of record " + std::to_string(i))
                                    : TVariant::Null());
    insert.Execute();
  }
  connection.EndBatch();
  insert.Close();
  Exec(connection, "create index NAME on BIG (NAME)");
  Exec(connection, "create index AMT on BIG (AMT)");
  connection.Disconnect();
}

// Reads every byte of the files in 1 MB pieces; returns the byte count.
std::uint64_t ReadPlain(const std::vector<std::string>& files) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  for (const std::string& name : files) {
    std::ifstream in(name, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      total += static_cast<std::uint64_t>(in.gcount());
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  TWorkFolder work("dbf-check-bench", argc > 2 ? argv[2] : nullptr);
  const std::string folder = work.Path().string();
  auto start = Clock::now();
  MakeTable(folder, records);
  std::printf("made %ld records with a memo and two tags in %.1f s\n", records, Seconds(start));
  std::vector<std::string> files = {folder + "/BIG.DBF", folder + "/BIG.FPT", folder + "/BIG.CDX"};

  start = Clock::now();
  std::uint64_t bytes = ReadPlain(files);
  double plain = Seconds(start);
  std::printf("plain read: %.1f MB in %.2f s, %.0f records/s\n", bytes / 1e6, plain,
              records / plain);

  ResetPeakMemory();
  start = Clock::now();
  double cpu = CpuSeconds();
  tool::TCheckReport report = tool::CheckTable(tool::ResolveTable(files[0]));
  double check = Seconds(start);
  cpu = CpuSeconds() - cpu;
  std::printf("check: %zu findings in %.2f s (%.2f s processor), %.0f records/s, peak %.0f MB\n",
              report.Findings.size(), check, cpu, records / check, PeakMemoryMB());
  std::printf("check takes %.1f times the plain read\n", check / plain);
  return report.Clean() ? 0 : 1;
}
