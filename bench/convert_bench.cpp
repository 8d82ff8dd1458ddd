// Measures whole conversions as the command line runs a saved session: the
// session executor reads generated JSON Lines records (nested objects, an
// array, non-ASCII text, decimals, dates, date-times, truth values) and
// writes them into a DBF table.
//   case 1: every record appended to a new dBase III table, created as the
//           program proposes it for the file (timed: the session run only);
//           the same records through ogr2ogr into a shapefile's .dbf in the
//           same run, once from GeoJSON Sequence and once from a GeoJSON
//           FeatureCollection (the form whose nested objects GDAL flattens).
//   case 2: an upsert keyed on ID of every record into a dBase VII table with
//           an index tag on ID that already holds the first half of them
//           (half the rows update to the values they hold, half insert).
//   case 4: the same upsert into a table whose first half holds other values
//           under the same IDs, so that every updated row changes.
//   case 3: every record appended to new dBase VII and Visual FoxPro tables
//           with an index tag on ID, against the same ogr2ogr run (which
//           builds no index).
// Each case prints seconds, records/s, MB/s of JSON input and peak memory,
// and counts the table's rows afterwards; a wrong count ends with exit code 1.
// Case 1 also prints how long plain reads of the input and plain writes of
// as many bytes as the table has take on the same disk: how far the case is
// from the disk's own speed.
//
//   convert_bench [records] [folder] [cases]
//     defaults: 1000000, a fresh folder under /tmp, every case. The files go
//     into the folder when this program creates it, else into a subfolder of
//     its own; either is deleted at the end, nothing else is. `cases` picks
//     some of them by their numbers, "o" for the ogr2ogr runs (e.g. "1o").
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "UConfigSettings.h"
#include "UConvertSession.h"
#include "UConvertSessionExecutor.h"
#include "UDBObjectFactory.h"
#include "UDataQuery.h"
#include "UDestinationClasses.h"
#include "UJsonSessionClasses.h"
#include "UJsonSourceOptions.h"
#include "UNameValueList.h"
#include "UOutputer.h"
#include "UQuintarraSessionObjectFactory.h"
#include "UTableCreateCommand.h"
#include "UTableDestOptions.h"

namespace {

using namespace tabulith;
using namespace tabulith::bench;
namespace fs = std::filesystem;

constexpr int kAppend = 0;
constexpr int kUpsert = 3;

// --- the records ---

// Names and places stay within Latin-1, so every record fits the ANSI code
// page of the tables and a lost row means a fault, not an unmappable letter.
constexpr const char* kFirstNames[] = {"Zoë",    "Renée", "José",     "Søren", "Åsa",
                                       "Jürgen", "Chloé", "François", "Inès",  "Björn"};
constexpr const char* kLastNames[] = {"Müller", "Núñez",  "Østergård", "Fußmann",  "Ångström",
                                      "Çelik",  "Dubois", "García",    "Nieminen", "O'Brien"};
constexpr const char* kCities[] = {"Köln",   "Zürich", "São Paulo", "Kraków",   "Reykjavík",
                                   "Málaga", "Genève", "Tromsø",    "Besançon", "Düsseldorf"};
constexpr const char* kTags[] = {"new", "sale", "vip", "gift", "eco", "bulk", "rare", "local"};
constexpr const char* kWords[] = {"delivery", "café",  "left",   "at",    "the",     "door",
                                  "customer", "asked", "for",    "naïve", "invoice", "by",
                                  "mail",     "call",  "before", "noon",  "fragile", "items"};

template <class T, std::size_t N>
const T& Pick(std::mt19937_64& random, const T (&items)[N]) {
  return items[random() % N];
}

// A note of exactly `length` characters (code points) made of words.
std::string Note(std::mt19937_64& random, int length) {
  std::string text;
  int characters = 0;
  while (characters < length) {
    if (!text.empty()) {
      text += ' ';
      ++characters;
    }
    for (const char* c = Pick(random, kWords); *c && characters < length; ++c) {
      text += *c;
      // A UTF-8 lead byte starts a character; its continuation bytes follow.
      if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++characters;
      while ((static_cast<unsigned char>(c[1]) & 0xC0) == 0x80) text += *++c;
    }
  }
  return text;
}

// The JSON object of the record with this id; its values come from `random`.
void AppendRecord(std::string& out, std::int64_t id, std::mt19937_64& random) {
  std::uint64_t cents = random() % 1000000;
  int month = 1 + static_cast<int>(random() % 12);
  int day = 1 + static_cast<int>(random() % 28);
  int year = 1940 + static_cast<int>(random() % 70);
  fmt::format_to(
      std::back_inserter(out),
      R"({{"id":{},"name":"{} {} {}","price":{}.{:02},"qty":{},"born":"{:04}-{:02}-{:02}",)", id,
      Pick(random, kFirstNames), Pick(random, kLastNames), random() % 1000, cents / 100,
      cents % 100, random() % 500, year, month, day);
  fmt::format_to(std::back_inserter(out),
                 R"("seen":"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}","active":{},)",
                 2020 + random() % 6, 1 + random() % 12, 1 + random() % 28, random() % 24,
                 random() % 60, random() % 60, random() % 1000, random() % 2 ? "true" : "false");
  fmt::format_to(std::back_inserter(out),
                 R"("tags":["{}","{}"],"addr":{{"city":"{}","zip":"{:05}"}},"note":"{}"}})",
                 Pick(random, kTags), Pick(random, kTags), Pick(random, kCities), random() % 100000,
                 Note(random, 40 + static_cast<int>(random() % 41)));
}

// Buffered output to a file, each write checked.
class TOutFile {
 public:
  explicit TOutFile(const fs::path& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
  }
  ~TOutFile() {
    if (file_) std::fclose(file_);
  }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;
  std::string& Buffer() { return buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= (4u << 20)) Flush();
  }
  void Close() {
    Flush();
    if (std::fclose(std::exchange(file_, nullptr)) != 0)
      throw std::runtime_error("cannot write " + path_.string());
  }

 private:
  void Flush() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      throw std::runtime_error("cannot write " + path_.string());
    buffer_.clear();
  }
  fs::path path_;
  std::FILE* file_;
  std::string buffer_;
};

struct TInputFiles {
  fs::path json;               // JSON Lines, every record
  fs::path firstHalf;          // JSON Lines, the first half of them
  fs::path geoJsonSeq;         // one GeoJSON feature per line
  fs::path featureCollection;  // the same features in one FeatureCollection
};

// Writes the same records, from a fixed seed, in the four forms.
TInputFiles Generate(const fs::path& folder, std::int64_t records) {
  TInputFiles files{folder / "items.json", folder / "half.json", folder / "items.geojsons",
                    folder / "items.geojson"};
  TOutFile json(files.json), half(files.firstHalf), seq(files.geoJsonSeq),
      collection(files.featureCollection);
  collection.Buffer() = "{\"type\":\"FeatureCollection\",\"features\":[\n";
  std::mt19937_64 random(20240611);
  std::string record;
  for (std::int64_t id = 1; id <= records; ++id) {
    record.clear();
    AppendRecord(record, id, random);
    json.Buffer().append(record).push_back('\n');
    if (id <= records / 2) half.Buffer().append(record).push_back('\n');
    std::string feature = R"({"type":"Feature","geometry":null,"properties":)" + record + "}";
    seq.Buffer().append(feature).push_back('\n');
    collection.Buffer().append(feature).append(id < records ? ",\n" : "\n");
    json.FlushIfFull();
    half.FlushIfFull();
    seq.FlushIfFull();
    collection.FlushIfFull();
  }
  collection.Buffer() += "]}\n";
  json.Close();
  half.Close();
  seq.Close();
  collection.Close();
  return files;
}

// The first half's IDs with values from another seed: the rows an upsert of
// the generated records changes.
fs::path WriteOtherFirstHalf(const fs::path& folder, std::int64_t records) {
  fs::path path = folder / "other-half.json";
  TOutFile half(path);
  std::mt19937_64 random(19990101);
  for (std::int64_t id = 1; id <= records / 2; ++id) {
    AppendRecord(half.Buffer(), id, random);
    half.Buffer().push_back('\n');
    half.FlushIfFull();
  }
  half.Close();
  return path;
}

// --- the destination ---

// A DBF folder logged on with a table format, as the process's destination
// database for the sessions run while it lives.
class TDestination {
 public:
  TDestination(const fs::path& folder, const std::string& format)
      : factory_(std::make_unique<TConnectionDBObjectFactory>("DBF")),
        convert_(std::make_unique<TConnectionDBConvertObjectFactory>(&factory_->GetConnection())) {
    SetTargetDatabase(factory_.get(), convert_.get());
    fs::create_directories(folder);
    TNameValueList params;
    params.SetValue("dbf_database", folder.string());
    params.SetValue("dbf_format", format);
    if (!factory_->GetDBLogon().LogonByCmdLine(params))
      throw std::runtime_error("cannot log on to " + folder.string() + " as " + format);
  }
  ~TDestination() { SetTargetDatabase(nullptr, nullptr); }
  TDestination(const TDestination&) = delete;
  TDestination& operator=(const TDestination&) = delete;

  // Creates the table the program proposes for the JSON file, accepted
  // unchanged, and returns its name.
  std::string CreateTableFor(const fs::path& data) {
    TJsonSourceOptions source;
    source.SetDataFileName(data.string());
    source.Sublevel = 2;
    source.ArrayDataMode = "Flat Array Items";
    source.SelectAllAndDetectTypes();
    TDestTableCreator creator;
    creator.SetSourceOptions(&source);
    if (!creator.Execute()) throw std::runtime_error("no table was created for " + data.string());
    return creator.GetTableName();
  }

  void Execute(const std::string& sql) { factory_->GetSqlExecutor().Execute(sql); }

  std::int64_t Count(const std::string& sql) {
    TDataQuery query(&factory_->GetConnection());
    query.SetSQL(sql);
    query.Open();
    std::int64_t count = query.Fields()[0].Value().AsInt64();
    query.Close();
    return count;
  }

 private:
  std::unique_ptr<TConnectionDBObjectFactory> factory_;
  std::unique_ptr<TConnectionDBConvertObjectFactory> convert_;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- sessions ---

class TSessions {
 public:
  explicit TSessions(fs::path folder) : folder_(std::move(folder)) {}

  // Writes a session file of the JSON file into `table` whose field map is
  // the table's fields in order, as the window saves one.
  fs::path Write(const std::string& name, const fs::path& data, const std::string& table,
                 int loadType, const std::string& extra = "") {
    fs::path path = folder_ / name;
    {
      std::ofstream out(path, std::ios::binary);
      out << "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
          << "SourceFile=" << data.string() << "\r\nSublevel=2\r\n"
          << "ArrayDataMode=Flat Array Items\r\nDestTable=" << table << "\r\nLoadType=" << loadType
          << "\r\n"
          << extra;
      if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    std::unique_ptr<TConvertSession> session = factory_.LoadSession(path.string());
    auto& dest = static_cast<TTableDestOptions&>(session->CurrentDestOptions());
    if (dest.FieldNames.empty()) dest.ResetFieldMap();
    session->SaveToFile(path.string());
    return path;
  }

  // Loads and runs a session file as the command line does; the run's report
  // goes to `<session>.log`. Throws with the report when the run fails.
  void Run(const fs::path& sessionFile) {
    std::unique_ptr<TConvertSession> session = factory_.LoadSession(sessionFile.string());
    TLogConvertOutputer outputer;
    outputer.LogFile = sessionFile.string() + ".log";
    std::unique_ptr<TConvertSessionExecutor> executor = factory_.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(&outputer);
    if (!executor->Execute()) {
      throw std::runtime_error("the session " + sessionFile.filename().string() +
                               " did not convert completely:\n" + ReadText(outputer.LogFile));
    }
  }

 private:
  fs::path folder_;
  TQuintarraSessionObjectFactory factory_;
};

// --- figures ---

struct TRun {
  double seconds = 0, cpuSeconds = 0, peakMB = 0;
};

template <class F>
TRun Timed(F&& work) {
  ResetPeakMemory();
  TRun run;
  auto start = Clock::now();
  double cpu = CpuSeconds();
  work();
  run.seconds = Seconds(start);
  run.cpuSeconds = CpuSeconds() - cpu;
  run.peakMB = PeakMemoryMB();
  return run;
}

void PrintRun(const TRun& run, std::int64_t records, double inputMB) {
  fmt::print("  seconds {:.2f} (cpu {:.2f})\n", run.seconds, run.cpuSeconds);
  fmt::print("  {:.0f} records/s\n", records / run.seconds);
  fmt::print("  {:.1f} MB/s of JSON input\n", inputMB / run.seconds);
  fmt::print("  peak {:.1f} MB\n", run.peakMB);
}

std::string SizeText(std::uintmax_t bytes) {
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1 << 20));
}

// The size of a table's .dbf file in a folder (the engine may spell the
// name's case and extension its own way).
std::uintmax_t TableFileSize(const fs::path& folder, const std::string& table) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (lower(entry.path().filename().string()) == lower(table) + ".dbf") return entry.file_size();
  }
  return 0;
}

// Prints the table's row count; false when it is not the expected one.
bool CheckCount(TDestination& destination, const std::string& table, std::int64_t expected) {
  std::int64_t rows = destination.Count("select count(*) from [" + table + "]");
  fmt::print("  {} rows in the table\n", rows);
  if (rows == expected) return true;
  fmt::print("  error: expected {} rows\n", expected);
  return false;
}

// Seconds to read `input` and to write `bytes` bytes into a new file beside
// `scratch` with plain read and write calls of 1 MB, the file synced to the
// page cache only (as the conversion leaves its table).
std::pair<double, double> PlainIoSeconds(const fs::path& input, std::uintmax_t bytes,
                                         const fs::path& scratch) {
  std::vector<char> buffer(1 << 20, 'x');
  auto start = Clock::now();
  int in = open(input.c_str(), O_RDONLY);
  if (in < 0) throw std::runtime_error("cannot read " + input.string());
  while (read(in, buffer.data(), buffer.size()) > 0) {
  }
  close(in);
  double readSeconds = Seconds(start);
  start = Clock::now();
  int out = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + scratch.string());
  for (std::uintmax_t left = bytes; left > 0;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buffer.size()));
    if (write(out, buffer.data(), piece) != static_cast<ssize_t>(piece)) {
      close(out);
      throw std::runtime_error("cannot write " + scratch.string());
    }
    left -= piece;
  }
  close(out);
  double writeSeconds = Seconds(start);
  fs::remove(scratch);
  return {readSeconds, writeSeconds};
}

// --- case 1 and its peer ---

bool NewTableCase(const fs::path& work, const TInputFiles& input, std::int64_t records,
                  double inputMB, double& recordsPerSecond) {
  fmt::print("case 1: JSON Lines appended to a new dBase III table\n");
  fs::path folder = work / "db3";
  TDestination destination(folder, "dfdBaseIII");
  std::string table = destination.CreateTableFor(input.json);
  TSessions sessions(work);
  fs::path session = sessions.Write("append.jif", input.json, table, kAppend);
  TRun run = Timed([&] { sessions.Run(session); });
  PrintRun(run, records, inputMB);
  std::uintmax_t tableBytes = TableFileSize(folder, table);
  fmt::print("  {} of .dbf\n", SizeText(tableBytes));
  auto [readSeconds, writeSeconds] = PlainIoSeconds(input.json, tableBytes, work / "plain.io");
  fmt::print(
      "  plain I/O of the same bytes: read {:.2f} s + write {:.2f} s = {:.2f} s ({:.1f}x of "
      "it)\n",
      readSeconds, writeSeconds, readSeconds + writeSeconds,
      run.seconds / (readSeconds + writeSeconds));
  recordsPerSecond = records / run.seconds;
  return CheckCount(destination, table, records);
}

// --- case 3 ---

bool IndexedNewTableCase(const fs::path& work, const TInputFiles& input, std::int64_t records,
                         double inputMB, const char* label, const std::string& format,
                         double peerPerSecond) {
  fmt::print("case 3: JSON Lines appended to a new {} table with an index tag on ID\n", label);
  fs::path folder = work / format;
  TDestination destination(folder, format);
  std::string table = destination.CreateTableFor(input.json);
  destination.Execute("create index id on [" + table + "] ([id])");
  TSessions sessions(work);
  fs::path session = sessions.Write(format + ".jif", input.json, table, kAppend);
  TRun run = Timed([&] { sessions.Run(session); });
  PrintRun(run, records, inputMB);
  fmt::print("  {} of .dbf\n", SizeText(TableFileSize(folder, table)));
  if (peerPerSecond > 0) fmt::print("  {:.2f}x ogr2ogr\n", records / run.seconds / peerPerSecond);
  bool ok = CheckCount(destination, table, records);
  std::int64_t found = destination.Count(
      fmt::format("select count(*) from [{}] where [id] = {}", table, records / 3));
  if (found != 1) {
    fmt::print("  error: id {} found {} times through the tag\n", records / 3, found);
    ok = false;
  }
  return ok;
}

bool Installed(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

// The peak memory of a running process once it runs `program` (its
// VmHWM), or -1 while it does not (before its exec, or after its exit).
double ProcessPeakMB(pid_t pid, const std::string& program) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool running = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Name:", 0) == 0) running = line.find(program) != std::string::npos;
    if (running && line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

// Runs a program with its output in `log`; wall and CPU seconds, or a
// negative time when it failed. The child's peak memory is sampled from /proc
// while it runs: getrusage would report this process's size, which the
// forked child carried into its exec.
TRun RunProgram(const std::vector<std::string>& arguments, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  TRun run;
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  run.seconds = -1;
  if (child < 0) return run;
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = wait4(child, &status, WNOHANG, &usage)) == 0) {
    run.peakMB = std::max(run.peakMB, ProcessPeakMB(child, arguments[0]));
    usleep(5000);
  }
  if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.seconds = Seconds(start);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

// The number of features ogrinfo counts in a file, -1 when it cannot tell.
std::int64_t OgrFeatureCount(const fs::path& file) {
  std::string command = "ogrinfo -ro -so -al '" + file.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  char line[4096];
  std::int64_t count = -1;
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string_view text(line);
    if (text.rfind("Feature Count: ", 0) == 0) count = std::atoll(line + 15);
  }
  return count;
}

// The records through ogr2ogr into a shapefile without geometry, which GDAL
// writes as a .dbf alone. Shapefiles have no list type, so the tags go in as
// text, and date-times as dates, as they do in our dBase III table.
bool Peer(const fs::path& work, const char* label, const fs::path& input, std::int64_t records,
          double oursPerSecond, double& peerPerSecond) {
  fs::path folder = work / "ogr";
  fs::create_directories(folder);
  fs::path out = folder / (input.extension().string().substr(1) + ".dbf");
  fs::path log = folder / (out.filename().string() + ".log");
  fmt::print("ogr2ogr: {} into an ESRI Shapefile .dbf\n", label);
  TRun run = RunProgram(
      {"ogr2ogr", "-f", "ESRI Shapefile", "-oo", "FLATTEN_NESTED_ATTRIBUTES=YES", "-nlt", "NONE",
       "-mapFieldType", "StringList=String,DateTime=Date", out.string(), input.string()},
      log);
  if (run.seconds < 0) {
    fmt::print("  error: ogr2ogr failed:\n{}\n", ReadText(log));
    return false;
  }
  double perSecond = records / run.seconds;
  peerPerSecond = perSecond;
  fmt::print("  seconds {:.2f} (cpu {:.2f})\n", run.seconds, run.cpuSeconds);
  fmt::print("  {:.0f} records/s\n", perSecond);
  fmt::print("  peak {:.1f} MB (sampled every 5 ms)\n", run.peakMB);
  fmt::print("  {} of .dbf\n", SizeText(fs::file_size(out)));
  // Run before any case of ours (case 3 compares with it afterwards), it has
  // nothing to be set against yet.
  if (oursPerSecond > 0) fmt::print("  {:.2f}x ogr2ogr\n", oursPerSecond / perSecond);
  std::int64_t rows = OgrFeatureCount(out);
  fmt::print("  {} rows in its .dbf\n", rows);
  if (rows == records) return true;
  fmt::print("  error: expected {} rows\n", records);
  return false;
}

// --- case 2 ---

// `firstHalf` is what the table holds before the upsert.
bool UpsertCase(const fs::path& work, const TInputFiles& input, const fs::path& firstHalf,
                std::int64_t records, double inputMB) {
  fs::path folder = work / "db7";
  fs::remove_all(folder);
  TDestination destination(folder, "dfdBaseVII");
  std::string table = destination.CreateTableFor(input.json);
  TSessions sessions(work);
  sessions.Run(sessions.Write("half.jif", firstHalf, table, kAppend));
  destination.Execute("create index id on [" + table + "] ([id])");
  if (destination.Count("select count(*) from [" + table + "]") != records / 2)
    throw std::runtime_error("the first half did not load");
  fs::path session = sessions.Write("upsert.jif", input.json, table, kUpsert, "UpdateKey=ID\r\n");
  TRun run = Timed([&] { sessions.Run(session); });
  PrintRun(run, records, inputMB);
  fmt::print("  {} of .dbf\n", SizeText(TableFileSize(folder, table)));
  bool ok = CheckCount(destination, table, records);
  // Through the tag: the last record inserted and one updated are found once.
  for (std::int64_t id : {records, std::max<std::int64_t>(1, records / 4)}) {
    std::int64_t found =
        destination.Count(fmt::format("select count(*) from [{}] where [id] = {}", table, id));
    if (found != 1) {
      fmt::print("  error: id {} found {} times\n", id, found);
      ok = false;
    }
  }
  return ok;
}

int Run(std::int64_t records, const fs::path& work, const std::string& cases) {
  auto wanted = [&](char c) { return cases.empty() || cases.find(c) != std::string::npos; };
  // The program's settings and logs stay in the work folder, at their defaults.
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work / "documents").c_str(), 1);
  SetConfigSettings(TConfigSettings());
  RegisterDestinationClasses();
  RegisterJsonSessionClasses();

  auto start = Clock::now();
  TInputFiles input = Generate(work, records);
  double inputMB = static_cast<double>(fs::file_size(input.json)) / (1 << 20);
  fmt::print("{} records, {:.1f} MB of JSON Lines (generated in {:.1f} s)\n", records, inputMB,
             Seconds(start));
  bool ok = true;
  double oursPerSecond = 0;
  if (wanted('1')) ok &= NewTableCase(work, input, records, inputMB, oursPerSecond);
  bool peer = wanted('o') && Installed("ogr2ogr");
  double peerPerSecond = 0, collectionPerSecond = 0;
  if (peer) {
    ok &= Peer(work, "GeoJSON Sequence", input.geoJsonSeq, records, oursPerSecond, peerPerSecond);
    ok &= Peer(work, "GeoJSON FeatureCollection", input.featureCollection, records, oursPerSecond,
               collectionPerSecond);
  } else if (wanted('o')) {
    fmt::print("ogr2ogr: skipped, it is not installed\n");
  }
  if (wanted('2')) {
    fmt::print("case 2: upsert on ID into an indexed dBase VII table holding the first half\n");
    ok &= UpsertCase(work, input, input.firstHalf, records, inputMB);
  }
  if (wanted('4')) {
    fmt::print(
        "case 4: upsert on ID into an indexed dBase VII table holding the first half's IDs with "
        "other values\n");
    ok &= UpsertCase(work, input, WriteOtherFirstHalf(work, records), records, inputMB);
  }
  if (wanted('3')) {
    ok &= IndexedNewTableCase(work, input, records, inputMB, "dBase VII", "dfdBaseVII",
                              peerPerSecond);
    ok &= IndexedNewTableCase(work, input, records, inputMB, "Visual FoxPro", "dfVisualFoxPro",
                              peerPerSecond);
  }
  fmt::print("peak {:.1f} MB for the whole run (getrusage)\n", LifetimePeakMB());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1000000;
  if (records < 2) {
    std::fprintf(stderr, "usage: convert_bench [records >= 2] [folder] [cases]\n");
    return 2;
  }
  try {
    TWorkFolder work("convert-bench", argc > 2 ? argv[2] : nullptr);
    return Run(records, work.Path(), argc > 3 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
}
