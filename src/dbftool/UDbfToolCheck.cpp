// tabulith-dbf check: looks for damage in tables and their memo and index files.
#include "UDbfToolCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include <fmt/format.h>

#include "UDBFFieldTypes.h"
#include "UDBFFileClass.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UDBFMemoFile.h"
#include "UDbfTool.h"
#include "UDbfToolValues.h"
#include "UMemoFormat.h"
#include "UStringUtil.h"

namespace tabulith::dbftool {

namespace fs = std::filesystem;
using namespace tabulith::dbf;

namespace {

// Printed by check --help, which then exits with kExitOk.
constexpr const char* kCheckHelp =
    "Usage: tabulith-dbf check [--json] TABLE...|FOLDER\n"
    "Looks for damage: the header against the file size, the record count, the\n"
    "end marker, the field descriptors, every field of every record, the memo\n"
    "references and the blocks they lead to, and for every index tag the order\n"
    "of its keys, one key per record and every record's key found by a search.\n"
    "Each finding names the record, field, block or tag and says what is wrong.\n"
    "Exit status 1 when anything was found.\n"
    "  --json  one JSON object per table (JSON Lines)\n";

// recNo is 0-based: record 2 with DataOffset 100 and RecordLength 10 starts at byte 120.
std::uint64_t RecordStart(const TRawLayout& layout, std::uint64_t recNo) {
  return layout.DataOffset + recNo * layout.RecordLength;
}

std::string LowerCaseAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::tolower);
  return text;
}

// Any other first byte marks damage or the end of the data.
bool LiveOrDeleted(std::uint8_t flag) {
  return flag == format::kRecordLive || flag == format::kRecordDeleted;
}

// --- memo files ---------------------------------------------------------

enum class TMemoKind { None, DBase3, DBase4, FoxPro };

// dBase III memo values end at a terminator byte, dBase IV and later carry a little-endian block
// header, and the FoxPro family a big-endian one.
TMemoKind MemoKindOf(TDBFFormat format) {
  switch (format) {
    case dfdBaseIII:
      return TMemoKind::DBase3;
    case dfdBaseIV:
    case dfdBaseV:
    case dfdBaseVII:
      return TMemoKind::DBase4;
    case dfFoxPro2:
    case dfVisualFoxPro:
    case dfCodebase:
      return TMemoKind::FoxPro;
    default:
      return TMemoKind::None;  // Clipper and HiPer-Six values are not checked
  }
}

// Reads a memo file apart from the engine to find where each referenced value starts and ends.
class TMemoChecker {
 public:
  TMemoChecker(const std::string& fileName, TMemoKind kind)
      : kind_(kind), file_(fileName, std::ios::binary) {
    if (!file_) return;
    file_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(file_.tellg());
    // A header under 22 bytes leaves Open() false, which CheckTable reports once for the table.
    std::string header = Read(0, 32);
    if (header.size() < 22) return;
    const auto* h = reinterpret_cast<const std::uint8_t*>(header.data());
    if (kind_ == TMemoKind::FoxPro) {
      nextBlock_ = format::GetBE32(h);
      blockSize_ = format::GetBE16(h + memoformat::kFoxProHdrBlockSize);
    } else {
      nextBlock_ = format::GetLE32(h);
      blockSize_ = memoformat::kDBase3BlockSize;
      // A stated block size of zero falls back to the dBase III size.
      if (kind_ == TMemoKind::DBase4) {
        std::uint16_t size = format::GetLE16(h + memoformat::kDBase4HdrBlockSize);
        if (size) blockSize_ = size;
      }
    }
    // A zero block size would break the divisions in Check, so it counts as not open.
    open_ = blockSize_ > 0;
  }
  bool Open() const { return open_; }

  // What is wrong with the value at `block`, or empty; `blocks` gets the
  // number of blocks the value takes.
  std::string Check(std::uint32_t block, std::uint32_t& blocks) {
    // Set before any early return, so the caller gets at least one block even for a damaged value.
    blocks = 1;
    std::uint64_t offset = static_cast<std::uint64_t>(block) * blockSize_;
    std::uint64_t blockCount = (size_ + blockSize_ - 1) / blockSize_;
    if (offset >= size_) {
      return fmt::format("points to block {}, past the end of the memo file ({} blocks)", block,
                         blockCount);
    }
    // The first block past the header, rounded up: a 100-byte header with 64-byte blocks would put
    // data at block 2. The dBase layouts reserve only block 0.
    std::uint64_t firstData = kind_ == TMemoKind::FoxPro
                                  ? (memoformat::kFoxProHeaderSize + blockSize_ - 1) / blockSize_
                                  : 1;
    if (block < firstData)
      return fmt::format("points to block {}, inside the memo file's header", block);
    std::uint64_t end = 0;
    // dBase III values carry no length, so the first terminator byte from the value's start,
    // searched in 4096-byte pieces, ends the value.
    if (kind_ == TMemoKind::DBase3) {
      std::uint64_t pos = offset;
      bool found = false;
      while (pos < size_ && !found) {
        std::string chunk = Read(pos, 4096);
        std::size_t mark = chunk.find(static_cast<char>(memoformat::kDBase3Terminator));
        if (mark != std::string::npos) {
          end = pos + mark + 1;
          found = true;
        }
        pos += chunk.size();
        if (chunk.empty()) break;
      }
      if (!found) return fmt::format("the value at block {} has no end mark", block);
    } else {
      // The other layouts open each value with 8 header bytes: a type or sign, then a length.
      std::string head = Read(offset, 8);
      if (head.size() < 8) return fmt::format("the value at block {} is cut off", block);
      const auto* b = reinterpret_cast<const std::uint8_t*>(head.data());
      std::uint64_t length;
      if (kind_ == TMemoKind::FoxPro) {
        std::uint32_t type = format::GetBE32(b);
        if (type > 2)
          return fmt::format("the value at block {} has an unknown block type {}", block, type);
        // The FoxPro length counts data only, so the header is added: a 100-byte value spans 108
        // bytes.
        length = 8 + static_cast<std::uint64_t>(format::GetBE32(b + 4));
      } else {
        if (format::GetLE32(b) != memoformat::kBlockHeaderSignValue) {
          return fmt::format("the value at block {} does not start with a block header", block);
        }
        // The dBase IV length includes its 8 header bytes, so anything below 8 is damage.
        length = format::GetLE32(b + 4);
        if (length < 8)
          return fmt::format("the value at block {} states a length below its header", block);
      }
      end = offset + length;
      if (end > size_) {
        return fmt::format("the value at block {} runs {} bytes past the end of the memo file",
                           block, end - size_);
      }
    }
    // Rounded up and at least one: 108 bytes in 64-byte blocks take 2; CheckTable uses this count
    // for its overlap test.
    blocks = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (end - offset + blockSize_ - 1) / blockSize_));
    return "";
  }

 private:
  // clear() undoes the failure an earlier read past the end left, without which the seek and read
  // would do nothing; gcount trims a short read near the end.
  std::string Read(std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file_.gcount()));
    return bytes;
  }

  TMemoKind kind_;
  std::ifstream file_;
  std::uint64_t size_ = 0;
  std::uint32_t nextBlock_ = 0;
  std::uint32_t blockSize_ = 0;
  bool open_ = false;
};

// The block number a memo field holds: 0 for none, -1 when the bytes are
// no block number.
std::int64_t MemoReference(std::string_view bytes) {
  // A 4-byte field holds a little-endian binary block number; wider fields hold decimal text
  // padded with spaces or NULs.
  if (bytes.size() == 4) return format::GetLE32(bytes.data());
  std::string_view text = bytes;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (text.empty()) return 0;
  // Nine digits at most, so the number fits 32 bits: '12' gives 12, '1A' gives -1.
  if (text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 9) return -1;
  return std::stoll(std::string(text));
}

// A NUL byte shows as \x00; printable ASCII stays as it is.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02X}", c);
    }
  }
  return out;
}

// --- index tags -------------------------------------------------------------

struct TTagState {
  int IdxNo = 0;
  std::string Name;
  // Set only when the tag's expression is exactly one field name.
  int FieldNo = -1;                // a tag on one field
  // Indexed by 1-based record number; slot 0 stays unused.
  std::vector<std::uint8_t> Keys;  // keys stored per record (capped at 255)
  // False once walking the tree throws; CheckRecordKeys then skips the tag.
  bool Usable = true;
  // The file marks a condition (FOR) whose text is not kept where the engine
  // reads it: which records belong in the tag cannot be told.
  bool ConditionUnread = false;
};

// One tag's tree and the keys it stores per record; false when the tag
// cannot be walked.
void WalkTag(TDBFIndexTree& tree, TDBFDBase& table, TTagState& tag, const TRawLayout& layout,
             TCheckReport& report) {
  auto add = [&](std::string message) {
    TFinding f;
    f.Kind = TFindingKind::Index;
    f.Tag = tag.Name;
    f.Message = std::move(message);
    report.Findings.push_back(std::move(f));
  };
  std::vector<std::string> fields = tree.GetIndexExpressionFields(tag.IdxNo);
  std::string expression = tree.GetIndexExpressionText(tag.IdxNo);
  if (fields.size() == 1 && fields[0] == expression) tag.FieldNo = table.GetFieldNo(fields[0]);
  tag.ConditionUnread =
      tree.GetIndexHasFilter(tag.IdxNo) && Trim(tree.GetIndexFilterText(tag.IdxNo)).empty();
  try {
    std::string tree_error = tree.CheckTree(tag.IdxNo);
    if (!tree_error.empty()) add(tree_error);
    // CheckTree's findings do not stop the walk; key counts start at zero for every record.
    tag.Keys.assign(layout.DataRecords + 1, 0);
    std::uint64_t outside = 0;
    for (const auto& [key, recNo] : tree.Walk(tag.IdxNo)) {
      // Only the first 10 stray record numbers are listed one by one; the rest are summed up after
      // the loop.
      if (recNo < 1 || static_cast<std::uint32_t>(recNo) > layout.DataRecords) {
        if (++outside <= 10)
          add(fmt::format("a key points to record {}, which the table does not hold", recNo));
        continue;
      }
      // The cap keeps the 8-bit counter from wrapping.
      if (tag.Keys[recNo] < 255) ++tag.Keys[recNo];
    }
    if (outside > 10)
      add(fmt::format("{} more keys point to records the table does not hold", outside - 10));
  } catch (const std::exception& e) {
    // Counts gathered before the failure stay, but the tag is no longer checked.
    add(std::string("the tag cannot be walked: ") + e.what());
    tag.Usable = false;
  }
}

// The key the tag should hold for the current record, as the engine builds
// it on inserts and reindexing; false where the tag takes none.
bool ExpectedKey(TDBFDBase& table, const TTagState& tag, std::string& key) {
  // One optional per tag; an empty one means the tag takes no key for the current record.
  std::vector<std::optional<std::string>> keys = table.CurrentRecordKeys();
  if (tag.IdxNo < 0 || tag.IdxNo >= static_cast<int>(keys.size()) || !keys[tag.IdxNo]) return false;
  key = *keys[tag.IdxNo];
  return true;
}

// recNo is 0-based while findings and Keys use recNo + 1; the table must already be on that
// record, because ExpectedKey reads the current record's keys.
void CheckRecordKeys(TDBFIndexTree& tree, TDBFDBase& table, std::vector<TTagState>& tags,
                     std::uint32_t recNo, bool deleted, TCheckReport& report) {
  for (TTagState& tag : tags) {
    if (!tag.Usable) continue;
    auto add = [&](std::string message) {
      TFinding f;
      f.Kind = TFindingKind::Index;
      f.Tag = tag.Name;
      f.RecNo = recNo + 1;
      f.Message = std::move(message);
      report.Findings.push_back(std::move(f));
    };
    int count = tag.Keys[recNo + 1];
    // Checked before the deleted test, so duplicate keys are reported for deleted records too.
    if (count > 1) add(fmt::format("the tag holds {} keys for the record", count));
    if (deleted) continue;              // a deleted record may keep its key or not
    if (tag.ConditionUnread) continue;  // which records it admits is unknown
    try {
      std::string key;
      if (!ExpectedKey(table, tag, key)) {
        // The tag's condition leaves the record out.
        if (count > 0)
          add("the tag holds a key for the record although its condition leaves it out");
        continue;
      }
      if (count == 0) {
        add("the tag holds no key for the record");
        continue;
      }
      TIndexPath path;
      // Searches for the expected key together with the 1-based record number; path is filled but
      // not read here.
      if (!tree.FindEntry(tag.IdxNo, key, recNo + 1, path)) {
        add("a search does not find the record's key (its key is stale or out of place)");
      }
    } catch (const std::exception& e) {
      add(std::string("the record's key cannot be looked up: ") + e.what());
    }
  }
}

// --- the table -------------------------------------------------------------

void AddFinding(TCheckReport& report, TFindingKind kind, std::string message) {
  TFinding f;
  f.Kind = kind;
  f.Message = std::move(message);
  report.Findings.push_back(std::move(f));
}

void CheckLayout(TCheckReport& report) {
  const TRawLayout& l = report.Layout;
  // HeaderCount comes from the header, DataRecords from the flags ReadRawLayout counted.
  if (l.HeaderCount != l.DataRecords) {
    AddFinding(report, TFindingKind::Header,
               fmt::format("the header counts {} records, the file holds {}", l.HeaderCount,
                           l.DataRecords));
  }
  // Without a marker, any trailing bytes go into the same message.
  if (!l.EndMarker) {
    AddFinding(report, TFindingKind::Header,
               l.TrailingBytes
                   ? fmt::format("no end marker after the last record; {} bytes follow it",
                                 l.TrailingBytes)
                   : std::string("the end marker after the last record is missing"));
  } else if (l.TrailingBytes) {
    AddFinding(report, TFindingKind::Header,
               fmt::format("{} bytes follow the end marker", l.TrailingBytes));
  }
}

// The memo file a table with memo fields needs when no such file exists;
// empty otherwise, or when the table cannot be read that far.
std::string MissingMemoFile(const TTablePath& path) {
  // Used only after both opens failed, to tell a missing memo file from other damage; any
  // exception gives empty, and the general message follows.
  try {
    TDBFFormat format = DetectDBFFormat(path.File, dfAuto);
    std::unique_ptr<TDBFDBase> table = TDBFDBase::GetFileClass(format)(path.Folder, path.Name);
    table->Prepare();
    bool memoFields = false;
    for (int i = 0; i < table->GetFieldCount(); ++i)
      memoFields = memoFields || table->GetFieldTypeIsMemo(table->GetFieldType(i));
    if (!memoFields) return "";
    std::string memo = table->MemoFileName();
    // Missing means the path the table names does not exist.
    return std::filesystem::exists(memo) ? "" : memo;
  } catch (const std::exception&) {
    return "";
  }
}

// Null means the table cannot be checked further; the reason is already in the report.
std::unique_ptr<TDBFDBase> OpenForCheck(const TTablePath& path, TCheckReport& report) {
  try {
    return OpenTableForReading(path);
  } catch (const std::exception& first) {
    try {
      // If this succeeds, only the index was at fault, and the rest of the table is still checked.
      std::unique_ptr<TDBFDBase> table = OpenTableForReading(path, {.IgnoreIndexErrors = true});
      AddFinding(report, TFindingKind::Index,
                 std::string("the index file cannot be opened: ") + first.what());
      return table;
    } catch (const std::exception&) {
      // The messages quote the first attempt's error, not the second's.
      std::string memo = MissingMemoFile(path);
      if (!memo.empty()) {
        report.MissingMemoFile = memo;
        AddFinding(report, TFindingKind::Memo, "the memo file " + memo + " is missing");
        return nullptr;
      }
      AddFinding(report, TFindingKind::Table,
                 std::string("the table cannot be opened: ") + first.what());
      return nullptr;
    }
  }
}

}  // namespace

bool TCheckReport::Has(TFindingKind kind) const {
  return std::any_of(Findings.begin(), Findings.end(),
                     [kind](const TFinding& f) { return f.Kind == kind; });
}

// Reads the header and deletion flags straight from the file, apart from the engine, so the
// header's count can be compared with what is there. A zero record length throws rather than
// divide by zero below.
TRawLayout ReadRawLayout(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw Exception("Cannot open " + fileName);
  TRawLayout l;
  file.seekg(0, std::ios::end);
  l.FileSize = static_cast<std::uint64_t>(file.tellg());
  file.seekg(0);
  std::uint8_t header[format::kHeaderSize];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
    throw Exception(fmt::format("{} is shorter than a table header", fileName));
  }
  l.Version = header[format::kHdrVersion];
  l.HeaderCount = format::GetLE32(header + format::kHdrNumRecs);
  l.DataOffset = format::GetLE16(header + format::kHdrDataOffset);
  l.RecordLength = format::GetLE16(header + format::kHdrRecLen);
  if (l.RecordLength == 0) throw Exception(fmt::format("{} states records of 0 bytes", fileName));
  // Partial records at the end are not counted.
  std::uint64_t whole =
      l.FileSize > l.DataOffset ? (l.FileSize - l.DataOffset) / l.RecordLength : 0;
  // The first byte of every whole record, read in large pieces.
  std::vector<std::uint8_t> flags(whole);
  // Reading 8192 records at a time bounds memory whatever the table size.
  constexpr std::uint64_t kChunkRecords = 8192;
  std::string chunk;
  for (std::uint64_t first = 0; first < whole; first += kChunkRecords) {
    std::uint64_t n = std::min(kChunkRecords, whole - first);
    chunk.resize(n * l.RecordLength);
    file.seekg(static_cast<std::streamoff>(RecordStart(l, first)));
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    for (std::uint64_t i = 0; i < n; ++i)
      flags[first + i] = static_cast<std::uint8_t>(chunk[i * l.RecordLength]);
  }
  // Stops at the first end-of-file byte in a flag position, then drops trailing records whose flag
  // is neither live nor deleted: flags ' ', 'X' with no marker give 1 record, and the second
  // record's bytes become trailing bytes.
  std::uint64_t count = 0;
  while (count < whole && flags[count] != format::kEndOfFile) ++count;
  while (count > 0 && !LiveOrDeleted(flags[count - 1])) --count;
  l.DataRecords = static_cast<std::uint32_t>(count);
  std::uint64_t end = RecordStart(l, count);
  char marker = 0;
  // Resets the state left by the chunked reads so the seek and get below work.
  file.clear();
  file.seekg(static_cast<std::streamoff>(end));
  l.EndMarker = end < l.FileSize && file.get(marker) &&
                static_cast<std::uint8_t>(marker) == format::kEndOfFile;
  std::uint64_t used = end + (l.EndMarker ? 1 : 0);
  // Trace: DataOffset 100, RecordLength 10 and a 131-byte file hold 3 whole records; flags ' ',
  // '*', 0x1A give 2 records, the marker at byte 120 and 10 trailing bytes.
  l.TrailingBytes = l.FileSize > used ? l.FileSize - used : 0;
  return l;
}

// Gathers all findings rather than stopping at the first. An unreadable layout, an unopenable
// table or descriptors at odds with the record length end the report early.
TCheckReport CheckTable(const TTablePath& path) {
  TCheckReport report;
  report.File = path.File;
  try {
    // Without a readable header nothing else is checked.
    report.Layout = ReadRawLayout(path.File);
  } catch (const std::exception& e) {
    AddFinding(report, TFindingKind::Table, e.what());
    return report;
  }
  std::unique_ptr<TDBFDBase> table = OpenForCheck(path, report);
  if (!table) return report;
  const TRawLayout& layout = report.Layout;
  // Field positions. When the descriptors disagree with the header's record
  // length nothing else can be trusted: every record would be read askew.
  std::vector<int> offsets;
  // Byte 0 is the deletion flag: fields of 10 and 8 bytes sit at 1 and 11 and need a record length
  // of 19.
  int offset = 1;
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    offsets.push_back(offset);
    offset += table->GetFieldLength(i);
  }
  if (offset != layout.RecordLength) {
    AddFinding(report, TFindingKind::Table,
               fmt::format("the fields take {} bytes of a record, the header says {}", offset,
                           layout.RecordLength));
    return report;
  }
  CheckLayout(report);

  // Memo file.
  bool hasMemoFields = false;
  // System fields such as _NullFlags are left out.
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    hasMemoFields |= !table->IsSystemField(i) && table->GetFieldTypeIsMemo(table->GetFieldType(i));
  }
  std::unique_ptr<TMemoChecker> memo;
  TMemoKind memoKind = MemoKindOf(table->DBFFormat());
  // Without a checker, references get only the checks that need no memo file.
  if (hasMemoFields && memoKind != TMemoKind::None) {
    if (table->MemoFile()) {
      memo = std::make_unique<TMemoChecker>(table->MemoFile()->FileName(), memoKind);
      if (!memo->Open()) {
        AddFinding(report, TFindingKind::Memo, "the memo file's header cannot be read");
        // The record loop then skips block checks rather than failing each reference.
        memo.reset();
      }
    }
  }
  struct TUse {
    std::uint32_t RecNo;
    int FieldNo;
    std::uint32_t Blocks;
  };
  // Each memo value seen so far, keyed by its first block so the neighbours of a new value are
  // found with lower_bound.
  std::map<std::uint32_t, TUse> memoUses;

  // Index tags.
  auto* tree = dynamic_cast<TDBFIndexTree*>(table->IndexFile());
  std::vector<TTagState> tags;
  // OpenForCheck's Index finding, the only kind possible here, marks a table whose index failed to
  // open as indexed too.
  if (table->IndexFile() || report.Has(TFindingKind::Index)) {
    report.HasIndex = true;
    std::string ext = table->GetIndexExt();
    // Tries the engine's extension, then its lowercase form; the first existing file is recorded.
    for (std::string e : {ext, LowerCaseAscii(ext)}) {
      std::string name = fs::path(path.File).replace_extension(e).string();
      if (!ext.empty() && fs::exists(name)) {
        report.IndexFiles.push_back(name);
        break;
      }
    }
  }
  // tree is null without an index file or when that file is no TDBFIndexTree. Tags are walked
  // before the record loop so the per-record key counts are ready.
  if (tree) {
    for (int i = 0; i < tree->GetIndexCount(); ++i) {
      TTagState tag;
      tag.IdxNo = i;
      tag.Name = tree->GetIndexName(i);
      WalkTag(*tree, *table, tag, layout, report);
      tags.push_back(std::move(tag));
    }
  }

  for (std::uint32_t recNo = 0; recNo < layout.DataRecords; ++recNo) {
    table->SetRecNo(static_cast<int>(recNo));
    // A failed read ends the record checks without a finding.
    if (!table->ReadRecord()) break;
    const std::string& record = table->CurrentRecordBuffer();
    auto flag = static_cast<std::uint8_t>(record[0]);
    // Returns the appended finding so callers can set Block; the pointer is used before the next
    // push_back could move it.
    auto add = [&](TFindingKind kind, int fieldNo, std::string message) {
      TFinding f;
      f.Kind = kind;
      f.RecNo = recNo + 1;
      f.Message = std::move(message);
      if (fieldNo >= 0) {
        f.Field = table->GetFieldName(fieldNo);
        // The field's file position and a blank of its length go with the finding; binary 4-byte
        // memo references get NULs.
        f.FileOffset = RecordStart(layout, recNo) + offsets[fieldNo];
        int length = table->GetFieldLength(fieldNo);
        f.Blank.assign(length, length == 4 && kind == TFindingKind::Memo ? '\0' : ' ');
      }
      report.Findings.push_back(std::move(f));
      return &report.Findings.back();
    };
    if (!LiveOrDeleted(flag)) {
      add(TFindingKind::Record, -1,
          fmt::format("the deletion flag is 0x{:02X}, neither ' ' nor '*'", flag));
    }
    for (int i = 0; i < table->GetFieldCount(); ++i) {
      if (table->IsSystemField(i)) continue;
      std::string_view bytes =
          std::string_view(record).substr(offsets[i], table->GetFieldLength(i));
      if (table->GetFieldTypeIsMemo(table->GetFieldType(i))) {
        if (memoKind == TMemoKind::None) continue;
        std::int64_t block = MemoReference(bytes);
        if (block < 0) {
          add(TFindingKind::Memo, i,
              fmt::format("the memo reference '{}' is no block number", Printable(bytes)));
          continue;
        }
        // Block 0 means the field holds no value.
        if (block == 0) continue;
        if (!table->MemoFile()) {
          add(TFindingKind::Memo, i,
              fmt::format("refers to block {}, but there is no memo file", block))
              ->Block = block;
          continue;
        }
        if (!memo) continue;
        std::uint32_t blocks = 1;
        std::string error = memo->Check(static_cast<std::uint32_t>(block), blocks);
        if (!error.empty()) {
          add(TFindingKind::Memo, i, error)->Block = block;
          continue;
        }
        // next is the first value starting at or after this block, and it overlaps if it starts
        // before this value ends; otherwise the one before overlaps if it reaches this block. A
        // value at block 10 taking 3 blocks covers 10 to 12, so block 12 overlaps it.
        auto next = memoUses.lower_bound(static_cast<std::uint32_t>(block));
        bool overlaps = next != memoUses.end() && next->first < block + blocks;
        if (!overlaps && next != memoUses.begin()) {
          auto prev = std::prev(next);
          overlaps = prev->first + prev->second.Blocks > block;
          if (overlaps) next = prev;
        }
        if (overlaps) {
          add(TFindingKind::Memo, i,
              fmt::format(
                  "the value at block {} shares blocks with the value of record {}, field {}",
                  block, next->second.RecNo + 1, table->GetFieldName(next->second.FieldNo)))
              ->Block = block;
          continue;
        }
        // Only values that overlap nothing are kept, so later values are compared with the first
        // owner.
        memoUses[static_cast<std::uint32_t>(block)] = {recNo, i, blocks};
        continue;
      }
      // Numbers are held to the plain decimal text every reader expects:
      // the engine itself reads some damaged ones leniently.
      char type = table->GetFieldType(i);
      // Fields of only spaces and asterisks pass; anything else must be plain decimal text by
      // StoredNumber.
      bool badNumber = (type == ft::kNumeric || type == ft::kFloat) &&
                       StoredNumber(bytes).empty() &&
                       bytes.find_first_not_of(" *") != std::string_view::npos;
      // A bad number is thrown into the same catch so it gets the same message. Null fields are
      // not read, and the value is discarded because only a throw matters.
      try {
        if (badNumber) throw Exception("not a number");
        if (!table->GetFieldNull(i)) table->GetFieldValue(i);
      } catch (const std::exception&) {
        add(TFindingKind::Field, i,
            fmt::format("the value '{}' cannot be read as type {}", Printable(bytes),
                        table->GetFieldType(i)));
      }
    }
    // Deleted records still get their duplicate keys counted, but no expected-key checks.
    if (tree) CheckRecordKeys(*tree, *table, tags, recNo, flag == format::kRecordDeleted, report);
  }
  return report;
}

// Text output gives one line per finding with its location, then a summary line; JSON puts each
// table on one line.
void PrintReport(const TCheckReport& report, bool json, std::ostream& out) {
  // Looked up by the numeric value of TFindingKind, so entry n names the kind with value n.
  static const char* kKinds[] = {"table", "header", "record", "field", "memo", "index"};
  if (json) {
    out << "{\"file\":" << JsonString(report.File) << ",\"records\":" << report.Layout.DataRecords
        << ",\"ok\":" << (report.Clean() ? "true" : "false") << ",\"findings\":[";
    bool first = true;
    for (const TFinding& f : report.Findings) {
      out << (first ? "" : ",") << "{\"kind\":\"" << kKinds[static_cast<int>(f.Kind)] << '"';
      if (f.RecNo >= 0) out << ",\"record\":" << f.RecNo;
      if (!f.Field.empty()) out << ",\"field\":" << JsonString(f.Field);
      if (!f.Tag.empty()) out << ",\"tag\":" << JsonString(f.Tag);
      if (f.Block >= 0) out << ",\"block\":" << f.Block;
      out << ",\"message\":" << JsonString(f.Message) << '}';
      first = false;
    }
    out << "]}\n";
    return;
  }
  for (const TFinding& f : report.Findings) {
    std::string where;
    if (!f.Tag.empty()) where += "tag " + f.Tag + ", ";
    if (f.RecNo >= 0) where += fmt::format("record {}, ", f.RecNo);
    if (!f.Field.empty()) where += "field " + f.Field + ", ";
    // Drops the last ", ", giving e.g. "tag T, record 5, field QTY".
    if (!where.empty()) where.resize(where.size() - 2);
    out << report.File << ": " << (where.empty() ? "" : where + ": ") << f.Message << '\n';
  }
  if (report.Clean()) {
    out << report.File << ": OK, " << report.Layout.DataRecords << " records\n";
  } else {
    out << report.File << ": " << report.Findings.size() << " findings\n";
  }
}

// Each folder adds its regular .dbf files, with the extension compared in lowercase, not
// recursively, and sorted for a stable order.
int RunCheck(const std::vector<std::string>& args, TToolIO io) {
  TToolArgs parsed(args, {"json", "help"}, {});
  if (parsed.Has("help")) {
    io.Out << kCheckHelp;
    return kExitOk;
  }
  if (parsed.Operands().empty()) throw EUsageError("check takes tables or a folder");
  std::vector<TTablePath> tables;
  for (const std::string& operand : parsed.Operands()) {
    std::error_code ec;
    // An operand whose directory test fails, its error dropped into ec, is taken as a table.
    if (!fs::is_directory(operand, ec)) {
      tables.push_back(ResolveTable(operand));
      continue;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(operand)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (entry.is_regular_file() && ext == ".dbf") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) tables.push_back(ResolveTable(file));
  }
  int result = kExitOk;
  for (const TTablePath& table : tables) {
    TCheckReport report = CheckTable(table);
    PrintReport(report, parsed.Has("json"), io.Out);
    // Every table is checked; any unclean report makes the exit status kExitFound.
    if (!report.Clean()) result = kExitFound;
  }
  return result;
}

}  // namespace tabulith::dbftool
