// SQL through the connection layer: inserts rows (integer id, char name,
// numeric amount, date) with TDataQuery array binding in batches of 1,000
// into new dBase III, dBase VII and Visual FoxPro tables of a DBF folder,
// then counts them with a full scan, looks rows up by id (an index on id
// where the format has index files), and updates 10% of the rows. The same
// work runs in the same process on a plain SQLite table in a file, through
// the sqlite3 C API with a prepared statement and transactions of 1,000
// rows, so the ratio shows what the virtual-table path costs.
//
//   sql_bench [rows] [folder] [formats]
//     defaults: 1000000, a folder under /tmp, "dfdBaseIII,dfdBaseVII,dfVisualFoxPro"
//     (a shorter list of those names runs only them, for profiling one)
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "UDBFDataProvider.h"
#include "UDataConnection.h"
#include "UDataQuery.h"

namespace {

using namespace tabulith;
using namespace tabulith::bench;

// Rows per array Execute on the DBF side and per transaction on the SQLite side; 2,500 rows run as
// batches of 1,000, 1,000 and 500.
constexpr int kBatch = 1000;
// Time limit for the DBF lookup loop only; the SQLite loop always does every requested lookup.
constexpr double kLookupSeconds = 5.0;

// One row's values, reused for every row; date holds "YYYY-MM-DD" plus its terminator, 11 of its
// 16 bytes.
struct TRow {
  std::int64_t id;
  std::string name;
  double amount;
  char date[16];
};

// The values of row i, the same for every target.
void FillRow(int i, TRow& row) {
  // Ids run 1..rows, so row i has id i+1. For i = 123456: amount 23456 * 1.25 = 29320, date
  // 1986-01-05 (123456 % 60 = 36, % 12 = 0, % 28 = 4).
  row.id = i + 1;
  row.name = "Customer " + std::to_string(i);
  row.amount = (i % 100000) * 1.25;
  std::snprintf(row.date, sizeof row.date, "%04d-%02d-%02d", 1950 + i % 60, 1 + i % 12, 1 + i % 28);
}

// lookups counts the lookups actually done, which for DBF can be fewer than requested. counted and
// updated are compared with the expected values in Print.
struct TResult {
  double insertSeconds = 0, scanSeconds = 0, lookupSeconds = 0, updateSeconds = 0;
  double insertCpuSeconds = 0;
  int lookups = 0;  // done
  std::int64_t counted = 0, updated = 0;
  double peakMB = 0;
};

// The fixed seed gives SQLite and every DBF target the same id sequence. Ids fall in [1, rows] and
// may repeat.
std::vector<std::int64_t> LookupIds(int rows, int count) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::int64_t> pick(1, rows);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < count; ++i) ids.push_back(pick(random));
  return ids;
}

// --- DBF through the connection layer ---

TResult RunDbf(const std::string& format, bool indexed, const std::string& folder, int rows,
               int lookups) {
  TResult result;
  // Each format gets its own folder from main, so every run creates table B afresh.
  std::filesystem::create_directories(folder);
  // Resetting here makes peakMB cover this target alone, not the SQLite run before it.
  ResetPeakMemory();
  TDataConnection connection;
  connection.SetProviderName("DBF");
  connection.SetLoginPrompt(false);
  connection.SetDatabase(folder);
  connection.SetSpecificOption("Direct", "True");
  connection.SetSpecificOption("DBFFormat", format);
  connection.SetSpecificOption("IgnoreDataErrors", "True");
  connection.SetSpecificOption("IgnoreMetadataErrors", "True");
  connection.Connect();
  TDataQuery query(&connection);
  // Only indexed formats get a primary key, so only they can look up ids without scanning.
  query.SetSQL(std::string("create table B (ID numeric(10,0), NAME char(30), AMOUNT numeric(12,2), "
                           "BORN date") +
               (indexed ? ", PRIMARY KEY (ID))" : ")"));
  query.Execute();

  auto start = Clock::now();
  double cpu = CpuSeconds();
  query.SetSQL("insert into B (ID, NAME, AMOUNT, BORN) values (:ID, :NAME, :AMOUNT, :BORN)");
  // All four parameters hold kBatch slots. The final batch fills only its first n slots and passes
  // n to Execute.
  query.SetArraySize(kBatch);
  TDataParam& id = query.ParamByName("ID");
  TDataParam& name = query.ParamByName("NAME");
  TDataParam& amount = query.ParamByName("AMOUNT");
  TDataParam& born = query.ParamByName("BORN");
  // Types are set once, before any values; the date goes in as "YYYY-MM-DD" text.
  id.SetDataType(TFieldType::ftInteger);
  name.SetDataType(TFieldType::ftString);
  amount.SetDataType(TFieldType::ftFloat);
  born.SetDataType(TFieldType::ftString);
  TRow row;
  for (int done = 0; done < rows;) {
    int n = std::min(kBatch, rows - done);
    for (int slot = 0; slot < n; ++slot) {
      FillRow(done + slot, row);
      id.SetValue(TDataValue::FromInt(row.id), slot);
      name.SetValue(TDataValue::FromString(row.name), slot);
      amount.SetValue(TDataValue::FromFloat(row.amount), slot);
      born.SetValue(TDataValue::FromString(row.date), slot);
    }
    query.Execute(n);
    done += n;
  }
  result.insertSeconds = Seconds(start);
  result.insertCpuSeconds = CpuSeconds() - cpu;

  // Back to single-row parameters before the queries that follow.
  query.SetArraySize(1);
  start = Clock::now();
  query.SetSQL("select count(*), sum(AMOUNT) from B");
  query.Open();
  // Only the count is kept. The sum makes the scan read AMOUNT for every row.
  result.counted = query.Fields()[0].Value().AsInt64();
  query.Close();
  result.scanSeconds = Seconds(start);

  start = Clock::now();
  query.SetSQL("select NAME from B where ID = :ID");
  query.ParamByName("ID").SetDataType(TFieldType::ftInteger);
  result.lookups = 0;
  // The time is checked before each lookup, so at least one runs whenever any are requested.
  for (std::int64_t wanted : LookupIds(rows, lookups)) {
    // Without a usable index every lookup scans the table; a few are enough.
    if (Seconds(start) > kLookupSeconds) break;
    ++result.lookups;
    query.ParamByName("ID").SetValue(TDataValue::FromInt(wanted));
    query.Open();
    // Because id = i + 1, the expected name uses wanted - 1; id 42 must read "Customer 41".
    if (query.Eof() || query.Fields()[0].AsString() != "Customer " + std::to_string(wanted - 1)) {
      std::printf("  lookup of id %lld found the wrong row\n", static_cast<long long>(wanted));
    }
    query.Close();
  }
  result.lookupSeconds = Seconds(start);

  start = Clock::now();
  // Matches ids 10, 20, 30 and so on: 100,000 of 1,000,000 rows, or 2 of 25, matching the rows /
  // 10 check in Print.
  query.SetSQL("update B set AMOUNT = AMOUNT + 1 where ID % 10 = 0");
  query.Execute();
  result.updated = query.RowsAffected();
  result.updateSeconds = Seconds(start);
  // Read after all four steps, so the peak covers the whole target.
  result.peakMB = PeakMemoryMB();
  return result;
}

// --- plain SQLite ---

void Check(int code, sqlite3* db, const char* what) {
  // sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so this one check serves open,
  // prepare, exec and step alike. Failures throw, and main catches them.
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

void Exec(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

TResult RunSqlite(const std::string& file, int rows, int lookups) {
  TResult result;
  ResetPeakMemory();
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  // The DBF engine does not sync its files either.
  Exec(db, "PRAGMA synchronous=OFF");
  // The index exists before the inserts, so insert time includes maintaining it, as the DBF
  // primary key does.
  Exec(db,
       "create table B (ID integer, NAME varchar(30), AMOUNT numeric(12,2), BORN date);"
       "create index B_ID on B (ID)");
  auto start = Clock::now();
  double cpu = CpuSeconds();
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "insert into B (ID, NAME, AMOUNT, BORN) values (?, ?, ?, ?)", -1,
                           &insert, nullptr),
        db, "prepare insert");
  TRow row;
  for (int done = 0; done < rows;) {
    int n = std::min(kBatch, rows - done);
    // One transaction per batch of kBatch rows.
    Exec(db, "begin");
    for (int slot = 0; slot < n; ++slot) {
      FillRow(done + slot, row);
      sqlite3_bind_int64(insert, 1, row.id);
      // SQLITE_TRANSIENT makes SQLite copy the text, since the next FillRow overwrites row.name.
      sqlite3_bind_text(insert, 2, row.name.c_str(), static_cast<int>(row.name.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, row.amount);
      // Always 10 bytes: years 1950 to 2009 and zero-padded month and day.
      sqlite3_bind_text(insert, 4, row.date, 10, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db, "insert");
      // Reset lets the statement run again; all four values are bound anew for each row.
      sqlite3_reset(insert);
    }
    Exec(db, "commit");
    done += n;
  }
  sqlite3_finalize(insert);
  result.insertSeconds = Seconds(start);
  result.insertCpuSeconds = CpuSeconds() - cpu;

  start = Clock::now();
  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db, "select count(*), sum(AMOUNT) from B", -1, &scan, nullptr), db,
        "prepare scan");
  Check(sqlite3_step(scan), db, "scan");
  // The aggregate query returns exactly one row, so one step reaches it.
  result.counted = sqlite3_column_int64(scan, 0);
  sqlite3_finalize(scan);
  result.scanSeconds = Seconds(start);

  start = Clock::now();
  sqlite3_stmt* lookup = nullptr;
  Check(sqlite3_prepare_v2(db, "select NAME from B where ID = ?", -1, &lookup, nullptr), db,
        "prepare lookup");
  for (std::int64_t wanted : LookupIds(rows, lookups)) {
    sqlite3_bind_int64(lookup, 1, wanted);
    // Only checks that a row exists, unlike the DBF side, which also compares the name.
    if (sqlite3_step(lookup) != SQLITE_ROW) std::printf("  sqlite lookup found nothing\n");
    sqlite3_reset(lookup);
  }
  sqlite3_finalize(lookup);
  result.lookups = lookups;
  result.lookupSeconds = Seconds(start);

  start = Clock::now();
  Exec(db, "update B set AMOUNT = AMOUNT + 1 where ID % 10 = 0");
  // sqlite3_changes counts the rows changed by the update just run.
  result.updated = sqlite3_changes(db);
  result.updateSeconds = Seconds(start);
  sqlite3_close(db);
  result.peakMB = PeakMemoryMB();
  return result;
}

void Print(const char* label, const TResult& r, int rows, const TResult* sqlite) {
  // Rates are rows or operations per second. "x sqlite" is SQLite's insert time over this
  // target's: 2 s against 8 s prints 0.25, and the SQLite row itself prints 1.00.
  double insertRate = rows / r.insertSeconds;
  std::printf("%-14s %12.0f %8.2f %12.0f %12.0f %12.0f %9.1f\n", label, insertRate,
              sqlite ? sqlite->insertSeconds / r.insertSeconds : 1.0, rows / r.scanSeconds,
              r.lookups / r.lookupSeconds, r.updated / r.updateSeconds, r.peakMB);
  std::printf(
      "  seconds: insert %.2f (cpu %.2f, x sqlite %.2f), scan %.2f, %d lookups %.2f, update %.2f\n",
      r.insertSeconds, r.insertCpuSeconds,
      sqlite ? sqlite->insertCpuSeconds / r.insertCpuSeconds : 1.0, r.scanSeconds, r.lookups,
      r.lookupSeconds, r.updateSeconds);
  // Reported only on mismatch, such as a lookup cut short by data loss or an update hitting the
  // wrong rows.
  if (r.counted != rows || r.updated != rows / 10) {
    std::printf("  counted %lld rows and updated %lld, expected %d and %d\n",
                static_cast<long long>(r.counted), static_cast<long long>(r.updated), rows,
                rows / 10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as it is printed, even when output is piped.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  std::string formats = argc > 3 ? argv[3] : "dfdBaseIII,dfdBaseVII,dfVisualFoxPro";
  TWorkFolder work("sql-bench", argc > 2 ? argv[2] : nullptr);
  const std::string folder = work.Path().string();
  // Must precede any connection whose provider name is "DBF".
  RegisterDBFDataProvider();
  try {
    // SQLite runs first so its result can serve as the reference in every DBF row.
    TResult sqlite = RunSqlite(folder + "/plain.sqlite", rows, 10000);
    std::printf("%d rows, array binding in batches of %d; up to 10000 lookups by id in %.0f s\n",
                rows, kBatch, kLookupSeconds);
    std::printf("%-14s %12s %8s %12s %12s %12s %9s\n", "target", "insert row/s", "x sqlite",
                "scan row/s", "lookup/s", "update row/s", "peak MB");
    Print("SQLite file", sqlite, rows, nullptr);
    struct TTarget {
      const char* label;
      const char* format;
      bool indexed;
    };
    const TTarget targets[] = {{"dBase III", "dfdBaseIII", false},
                               {"dBase VII", "dfdBaseVII", true},
                               {"Visual FoxPro", "dfVisualFoxPro", true}};
    for (const TTarget& target : targets) {
      // Wrapping both sides in commas matches whole names only: "dfdBaseVII" selects
      // ",dfdBaseVII," but never ",dfdBaseIII,".
      if (("," + formats + ",").find(std::string(",") + target.format + ",") == std::string::npos) {
        continue;
      }
      TResult r = RunDbf(target.format, target.indexed, folder + "/" + target.format, rows, 10000);
      Print(target.label, r, rows, &sqlite);
    }
  } catch (const std::exception& e) {
    // A failure in any run skips the remaining targets and exits with 1.
    std::printf("failed: %s\n", e.what());
    return 1;
  }
  // Unlike the per-target peaks, this figure spans the whole process.
  std::printf(
      "(x sqlite: SQLite's insert time divided by this target's; peak MB per target,\n"
      " %.1f MB for the whole run by getrusage)\n",
      LifetimePeakMB());
  return 0;
}
