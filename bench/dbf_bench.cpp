// Appends records of about 200 bytes (text, numbers, a date, a logical, and a
// memo in every tenth record) to new tables of dBase III, dBase VII and
// Visual FoxPro, reads them back, and prints records/s, MB/s and peak memory,
// beside the time one large write of the same bytes takes and the speed of
// the Python dbf package writing the same records in the same run.
//
//   dbf_bench [records] [folder]      defaults: 1000000, a folder under /tmp
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "UDBFDBase.h"

namespace {

using namespace tabulith::dbf;
using namespace tabulith::bench;

// Builds one column description; the -1 defaults go into Length and Scale unchanged for types
// named without them, such as date, logical and memo.
TColumnInfo Column(const std::string& name, const std::string& type, int length = -1,
                   int scale = -1) {
  TColumnInfo column;
  column.Name = name;
  column.DataType = type;
  column.Length = length;
  column.Scale = scale;
  return column;
}

// FillValues fills values[0] to values[7] by position in this order, so a column added, moved or
// removed here must be matched there.
const std::vector<TColumnInfo> kColumns = {
    Column("name", "char", 50),      Column("city", "char", 40), Column("amount", "numeric", 14, 2),
    Column("qty", "numeric", 10, 0), Column("born", "date"),     Column("comment", "char", 60),
    Column("ok", "logical"),         Column("note", "memo")};

// Six names picked by i % 6; the Python script keeps the same list in the same order so both write
// identical records.
const char* const kCities[] = {"Berlin", "Zürich", "Lisboa", "Kraków", "Montréal", "Oslo"};

// The record number makes every memo distinct; FillValues calls this only for every tenth record.
std::string Memo(int i) {
  return "Memo text of record " + std::to_string(i) +
         ": a longer comment that does not fit into a character field, "
         "so it goes to the memo file beside the table, about two hundred bytes.";
}

// The values of record i, built the same way for every format.
void FillValues(int i, TVirtualValues& values) {
  // Ranges are chosen so every date is valid: year 1950 to 2009, month 1 to 12, day 1 to 28. For i
  // = 13: year 1963, month 2, day 14, giving "1963-02-14".
  int year = 1950 + i % 60, month = 1 + i % 12, day = 1 + i % 28;
  // The digits are written by hand as "YYYY-MM-DD" plus the closing 0. The year always has four
  // digits because it stays between 1950 and 2009.
  char date[11] = {static_cast<char>('0' + year / 1000),
                   static_cast<char>('0' + year / 100 % 10),
                   static_cast<char>('0' + year / 10 % 10),
                   static_cast<char>('0' + year % 10),
                   '-',
                   static_cast<char>('0' + month / 10),
                   static_cast<char>('0' + month % 10),
                   '-',
                   static_cast<char>('0' + day / 10),
                   static_cast<char>('0' + day % 10),
                   0};
  values[0] = TVirtualValue::Text("Customer number " + std::to_string(i));
  values[1] = TVirtualValue::Text(kCities[i % 6]);
  // The largest value is 99999 * 1.25 = 124998.75, which fits numeric(14,2). For i = 3 it is 3.75.
  values[2] = TVirtualValue::Float((i % 100000) * 1.25);
  values[3] = TVirtualValue::Integer(i % 1000);
  values[4] = TVirtualValue::Text(date);
  values[5] = TVirtualValue::Text("Ordered on the phone, delivery before noon");
  // The logical field takes 0 or 1 and alternates from record to record.
  values[6] = TVirtualValue::Integer(i % 2);
  // The nine records out of ten without a memo get a default-constructed value.
  values[7] = i % 10 == 0 ? TVirtualValue::Text(Memo(i)) : TVirtualValue();
}

// Returns 0 when the file is missing, so a memo file that was never written adds nothing to the
// byte count.
std::uint64_t FileSize(const std::string& name) {
  std::error_code ec;
  auto size = std::filesystem::file_size(name, ec);
  return ec ? 0 : size;
}

// Declared here because OneLargeWrite, defined first, calls it.
double TimeOneWrite(const std::string& fileName, const std::string& buffer);

// Time of one write() of `bytes` bytes to a new file (the best of three).
double OneLargeWrite(const std::string& fileName, std::uint64_t bytes) {
  std::string buffer(bytes, 'x');
  // Starts far above any real timing so the first attempt always replaces it.
  double best = 1e9;
  for (int attempt = 0; attempt < 3; ++attempt) {
    best = std::min(best, TimeOneWrite(fileName, buffer));
  }
  return best;
}

// The timing covers open, the writes and close, but not the removal. The loop continues after
// partial writes and stops on an error or a zero-byte write. There is no fsync, so the figure is
// the time to hand the bytes to the kernel.
double TimeOneWrite(const std::string& fileName, const std::string& buffer) {
  auto start = Clock::now();
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::size_t done = 0;
  while (fd >= 0 && done < buffer.size()) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  double seconds = Seconds(start);
  std::filesystem::remove(fileName);
  return seconds;
}

// bytes is the DBF size plus the memo file size. It sets the MB figures and the size of the single
// comparison write.
struct TResult {
  double appendSeconds = 0, readSeconds = 0, largeWriteSeconds = 0;
  double appendPeakMB = 0, readPeakMB = 0;
  std::uint64_t bytes = 0;
};

// Each phase runs in its own scope, so the table is destroyed before the clock is read. Peak
// memory is reset before each phase so the two peaks are measured apart.
TResult RunFormat(TDBFFormat format, const std::string& folder, const std::string& name,
                  int records) {
  TResult result;
  ResetPeakMemory();
  auto start = Clock::now();
  {
    auto table = TDBFDBase::GetFileClass(format)(folder, name);
    table->SetCodePage(dpWindowsANSILatin1);
    TTableMembers members;
    members.Columns = kColumns;
    table->CreateTable(folder, name, members);
    // Sized once from the table's field count and reused, because FillValues overwrites every slot
    // for each record.
    TVirtualValues values(table->GetFieldCount());
    // All inserts fall between BeginBatch and EndBatch; the append time also includes Close.
    table->BeginBatch();
    for (int i = 0; i < records; ++i) {
      FillValues(i, values);
      table->InsertRecord(values);
    }
    table->EndBatch();
    table->Close();
  }
  result.appendSeconds = Seconds(start);
  result.appendPeakMB = PeakMemoryMB();
  std::string dbf = folder + "/" + name + ".DBF";
  // Visual FoxPro keeps memos in .FPT; the other two formats use .DBT.
  std::string memo = folder + "/" + name + (format == dfVisualFoxPro ? ".FPT" : ".DBT");
  result.bytes = FileSize(dbf) + FileSize(memo);

  ResetPeakMemory();
  start = Clock::now();
  {
    auto table = TDBFDBase::GetFileClass(format)(folder, name);
    table->Prepare();
    table->Open(true, false);
    std::size_t checksum = 0;
    int read = 0;
    // A failed ReadRecord ends the loop early. The count then falls short and is reported below.
    for (table->First(); !table->Eof(); table->Next()) {
      if (!table->ReadRecord()) break;
      for (int f = 0; f < table->GetFieldCount(); ++f) {
        if (table->GetFieldNull(f)) continue;
        TVariant value = table->GetFieldValue(f);
        // Strings and bytes add their length and other values add their number truncated to an
        // integer; null fields add nothing. Every value is used, and a zero total is reported as
        // nothing read.
        bool bytes = value.Type() == TVariantType::String || value.Type() == TVariantType::Bytes;
        checksum += bytes ? value.RawBytes().size() : static_cast<std::size_t>(value.AsFloat());
      }
      ++read;
    }
    if (read != records) std::printf("  read %d records instead of %d\n", read, records);
    if (checksum == 0) std::printf("  nothing read\n");
  }
  result.readSeconds = Seconds(start);
  result.readPeakMB = PeakMemoryMB();
  // Runs after the read peak is taken, so the comparison write's buffer does not count in it. It
  // writes as many bytes as the table files hold.
  result.largeWriteSeconds = OneLargeWrite(folder + "/large.bin", result.bytes);
  return result;
}

// The Python dbf package writing the same records to a dBase III table;
// returns records per second, or 0 when it cannot run.
double PythonRecordsPerSecond(const std::string& folder, int records) {
  // The script rebuilds FillValues' records: the same date formula, the logical as i % 2 == 1, and
  // an empty memo where FillValues leaves the value unset.
  std::string script = folder + "/bench.py";
  std::ofstream(script) << R"(
import sys, time, datetime, dbf
n = int(sys.argv[2])
cities = ['Berlin', 'Zürich', 'Lisboa', 'Kraków', 'Montréal', 'Oslo']
t = dbf.Table(sys.argv[1] + '/py.dbf',
    'name C(50); city C(40); amount N(14,2); qty N(10,0); born D; comment C(60); ok L; note M',
    dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
start = time.perf_counter()
for i in range(n):
    note = ('Memo text of record %d: a longer comment that does not fit into a character field, '
            'so it goes to the memo file beside the table, about two hundred bytes.' % i) if i % 10 == 0 else ''
    t.append(('Customer number %d' % i, cities[i % 6], (i % 100000) * 1.25, i % 1000,
              datetime.date(1950 + i % 60, 1 + i % 12, 1 + i % 28),
              'Ordered on the phone, delivery before noon', i % 2 == 1, note))
t.close()
print(n / (time.perf_counter() - start))
)";
  // The script receives the folder and the record count. stderr is discarded, so a missing
  // interpreter or dbf package shows only as a result of 0.
  std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "' " +
                        std::to_string(records) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[128] = {0};
  // Only the first output line is read; the script prints its rate as one number.
  bool ok = std::fgets(line, sizeof line, pipe) != nullptr;
  int status = pclose(pipe);
  // A missing line or a nonzero exit status both give 0.
  return ok && status == 0 ? std::atof(line) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  TWorkFolder work("dbf-bench", argc > 2 ? argv[2] : nullptr);
  const std::string folder = work.Path().string();
  // Python runs on 1000 to 20000 records. The default 1000000 gives 20000, and 500 gives 1000;
  // rates are compared per record.
  int pythonRecords = std::max(1000, std::min(records, 20000));
  double python = PythonRecordsPerSecond(folder, pythonRecords);
  std::printf("Python dbf package (dBase III, %d records): %.0f records/s\n", pythonRecords,
              python);
  std::printf("%-14s %10s %12s %9s %9s %10s %12s %9s %9s\n", "format", "MB", "append rec/s", "MB/s",
              "x python", "vs 1 write", "read rec/s", "MB/s", "peak MB");
  const std::pair<TDBFFormat, const char*> formats[] = {
      {dfdBaseIII, "dBase III"}, {dfdBaseVII, "dBase VII"}, {dfVisualFoxPro, "Visual FoxPro"}};
  for (const auto& [format, label] : formats) {
    // The name includes the format's enum value, so each format writes its own files in the shared
    // folder.
    TResult r = RunFormat(format, folder, std::string("bench") + std::to_string(format), records);
    double mb = r.bytes / 1e6;
    double appendRate = records / r.appendSeconds;
    // "x python" prints 0 when the script could not run. "vs 1 write" above 1 means appending took
    // longer than one plain write of the same bytes.
    std::printf("%-14s %10.1f %12.0f %9.1f %9.1f %10.2f %12.0f %9.1f %9.1f\n", label, mb,
                appendRate, mb / r.appendSeconds, python > 0 ? appendRate / python : 0.0,
                r.appendSeconds / r.largeWriteSeconds, records / r.readSeconds, mb / r.readSeconds,
                std::max(r.appendPeakMB, r.readPeakMB));
  }
  std::printf("(vs 1 write: append time divided by the time of one write() of the same bytes)\n");
  return 0;
}
