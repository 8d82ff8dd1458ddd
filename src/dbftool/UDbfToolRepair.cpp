// tabulith-dbf repair: mends what check finds, after a backup of every file
// it changes.
#include <filesystem>
#include <fstream>
#include <ostream>

#include <fmt/format.h>

#include "UDBFFileClass.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UDbfTool.h"
#include "UDbfToolCheck.h"

namespace tabulith::dbftool {

namespace fs = std::filesystem;
using namespace tabulith::dbf;

namespace {

constexpr const char* kRepairHelp =
    "Usage: tabulith-dbf repair TABLE\n"
    "Mends what check finds: sets the record count from the data, cuts what\n"
    "follows the last record and writes the end marker, clears memo references\n"
    "that point nowhere and values that cannot be read (naming the records),\n"
    "makes a missing memo file again, empty (clearing every memo reference),\n"
    "marks records with a broken deletion flag as live, and rebuilds the index\n"
    "tags. Every file it changes is first copied to NAME.bak (NAME.bak2, ... when\n"
    "that exists). Prints every change, then checks the table again; exit status\n"
    "0 when that check is clean.\n";

// Copies `file` beside itself under a name no file has yet.
std::string Backup(const std::string& file) {
  std::string target = file + ".bak";
  // The name goes NAME.bak, then NAME.bak2, NAME.bak3 and so on. copy_file without options throws
  // when the target exists, so no earlier backup is overwritten.
  for (int n = 2; fs::exists(target); ++n) target = file + ".bak" + std::to_string(n);
  fs::copy_file(file, target);
  return target;
}

void WriteAt(std::fstream& file, std::uint64_t offset, const std::string& bytes) {
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write throws, naming the offset. The failed state stays on the stream, so no later
  // write on it succeeds silently.
  if (!file) throw Exception(fmt::format("Writing at offset {} failed", offset));
}

// The record count, the end of the data and the record-level fixes, written
// straight into the table file.
void RepairTableFile(const TCheckReport& report, std::ostream& out) {
  const TRawLayout& l = report.Layout;
  {
    // The stream lives in this block so that it is closed before resize_file shortens the file
    // below.
    std::fstream file(report.File, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) throw Exception("Cannot open " + report.File + " for writing");
    // Example: the header states 10 but the data holds 8 whole records, so 8 is written as 4
    // little-endian bytes over the header's count.
    if (l.HeaderCount != l.DataRecords) {
      std::string count(4, '\0');
      format::PutLE32(count.data(), l.DataRecords);
      WriteAt(file, format::kHdrNumRecs, count);
      out << fmt::format("record count: {} -> {}\n", l.HeaderCount, l.DataRecords);
    }
    for (const TFinding& f : report.Findings) {
      // Records are 1-based: record 3, with DataOffset 98 and RecordLength 20, starts at 98 + 2*20
      // = 138, its deletion flag byte. Only Record findings use start.
      std::uint64_t start = l.DataOffset + static_cast<std::uint64_t>(f.RecNo - 1) * l.RecordLength;
      if (f.Kind == TFindingKind::Record) {
        WriteAt(file, start, std::string(1, static_cast<char>(format::kRecordLive)));
        out << fmt::format("record {}: deletion flag set to ' ' ({})\n", f.RecNo, f.Message);
      } else if (f.Kind == TFindingKind::Field) {
        // Field and Memo findings carry their own file offset and blank bytes from the check,
        // written exactly as they are.
        WriteAt(file, f.FileOffset, f.Blank);
        out << fmt::format("record {}, field {}: value cleared ({})\n", f.RecNo, f.Field,
                           f.Message);
      } else if (f.Kind == TFindingKind::Memo && f.RecNo > 0) {
        WriteAt(file, f.FileOffset, f.Blank);
        out << fmt::format("record {}, field {}: memo reference cleared ({})\n", f.RecNo, f.Field,
                           f.Message);
      }
    }
  }
  // end is the byte just past the last whole record, which is where the end marker belongs.
  std::uint64_t end = l.DataOffset + static_cast<std::uint64_t>(l.DataRecords) * l.RecordLength;
  if (l.EndMarker) {
    if (l.TrailingBytes) {
      // With a marker, the file keeps one byte past end, the marker itself, and loses everything
      // after it.
      fs::resize_file(report.File, end + 1);
      out << fmt::format("cut {} bytes after the end marker\n", l.TrailingBytes);
    }
    return;
  }
  // Without a marker, any surplus is cut first and the marker is then written at end. With end 298
  // and size 305, 7 bytes are cut and the file ends at 299.
  if (l.FileSize > end) {
    fs::resize_file(report.File, end);
    out << fmt::format("cut {} bytes after the last record\n", l.FileSize - end);
  }
  // Reopened after the resize, because the first stream was closed before it.
  std::fstream file(report.File, std::ios::in | std::ios::out | std::ios::binary);
  WriteAt(file, end, std::string(1, static_cast<char>(format::kEndOfFile)));
  out << "end marker written after the last record\n";
}

// A new, empty memo file of the table's format where the header announces
// one that is missing; the references into it are cleared afterwards.
void CreateEmptyMemoFile(const TTablePath& path, const std::string& memoFile, std::ostream& out) {
  TDBFFormat format = DetectDBFFormat(path.File, dfAuto);
  std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(path.Folder, path.Name);
  table->Prepare();
  std::unique_ptr<TDBFMemoFile> memo = table->GetMemoClass()(*table, memoFile, true);
  // Only the empty file is made here. The references that now point past its end are left to the
  // next check to find.
  memo->Close();
  out << "memo file created empty: " << memoFile << '\n';
}

// Empties every tag and stores the key of every live record again.
void RebuildTags(const TTablePath& path, std::ostream& out) {
  TDBFFormat format = DetectDBFFormat(path.File, dfAuto);
  std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(path.Folder, path.Name);
  // The table is opened exclusively and not read-only, since ReindexTable rewrites the tags.
  table->SetConnectMode(cmExclusive);
  table->Prepare();
  table->Open(false, true);
  // Without an index file, the rebuild fails with an exception.
  if (!table->IndexFile())
    throw Exception("the index file cannot be opened, so its tags cannot be rebuilt");
  table->ReindexTable();
  out << "index tags rebuilt:";
  for (int i = 0; i < table->IndexFile()->GetIndexCount(); ++i) {
    out << ' ' << table->IndexFile()->GetIndexName(i);
  }
  out << '\n';
  table->Close();
}

}  // namespace

int RunRepair(const std::vector<std::string>& args, TToolIO io) {
  TToolArgs parsed(args, {"help"}, {});
  if (parsed.Has("help")) {
    io.Out << kRepairHelp;
    return kExitOk;
  }
  if (parsed.Operands().size() != 1) throw EUsageError("repair takes one table");
  TTablePath path = ResolveTable(parsed.Operands()[0]);
  // A clean table exits with 0 before any backup or write.
  TCheckReport before = CheckTable(path);
  if (before.Clean()) {
    io.Out << path.File << ": nothing to repair\n";
    return kExitOk;
  }
  PrintReport(before, false, io.Out);
  // When the memo file is missing, an empty one is created first. The check is then run again, so
  // the memo references become Memo findings that RepairTableFile clears.
  bool announced = !before.MissingMemoFile.empty();
  if (announced) {
    io.Out << "repairing " << path.File << '\n';
    CreateEmptyMemoFile(path, before.MissingMemoFile, io.Out);
    // Every memo reference now points past the end of the new file.
    before = CheckTable(path);
    PrintReport(before, false, io.Out);
  }
  // A Table finding means the table could not be opened at all, so nothing is changed.
  if (before.Has(TFindingKind::Table)) {
    io.Err << "tabulith-dbf repair: " << path.File << " cannot be repaired\n";
    return kExitFound;
  }
  bool tableChanges = before.Has(TFindingKind::Header) || before.Has(TFindingKind::Record) ||
                      before.Has(TFindingKind::Field) || before.Has(TFindingKind::Memo);
  // Tags are rebuilt after any table change too, because their keys were built from the values as
  // they stood before.
  bool rebuild = before.HasIndex && (tableChanges || before.Has(TFindingKind::Index));
  if (!announced) io.Out << "repairing " << path.File << '\n';
  // Backups are made before any write. The index files are copied only when they are about to be
  // rebuilt.
  if (tableChanges) io.Out << "backup: " << Backup(path.File) << '\n';
  if (rebuild) {
    for (const std::string& file : before.IndexFiles) io.Out << "backup: " << Backup(file) << '\n';
  }
  if (tableChanges) RepairTableFile(before, io.Out);
  if (rebuild) RebuildTags(path, io.Out);
  TCheckReport after = CheckTable(path);
  io.Out << "check after the repair:\n";
  PrintReport(after, false, io.Out);
  // The exit code comes from the second check, not from the repairs that were made.
  return after.Clean() ? kExitOk : kExitFound;
}

}  // namespace tabulith::dbftool
