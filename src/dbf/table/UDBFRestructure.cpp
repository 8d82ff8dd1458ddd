// Structure changes: adding, dropping and altering fields, creating and
// dropping tags. Every operation that rewrites the table builds its new
// table, memo and index files completely beside the old ones and then puts
// them in place together, so a failure at any point leaves the table as it
// was.
#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "UDBFDBase.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UDBFVisualFoxPro.h"
#include "ULogger.h"
#include "UMDXFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

// The message used when the table cannot be opened again after a finished rewrite.
constexpr const char* kCannotOpen = "Cannot open %s";
constexpr const char* kCannotRename = "Cannot rename file, error \"%s\"";
constexpr const char* kColumnsLength = "Error: Members.Columns length %d isntead of 1";
constexpr const char* kFieldNotFound = "Field %s not found";

// Creates `fileName` and writes all of `bytes` from offset 0; RewriteTable uses it to put a
// complete table image under its pending name.
void WriteWhole(TDBFFileSystem& fs, const std::string& fileName, const std::string& bytes) {
  std::unique_ptr<TDBFStream> out = fs.Create(fileName, cmExclusive);
  WriteExact(*out, 0, bytes.data(), bytes.size());
}

// Copies a whole file in pieces, so large memo and table files never have to
// fit in memory at once.
void CopyWhole(TDBFFileSystem& fs, const std::string& from, const std::string& to) {
  // Pieces of 1 MiB. The loop stops at the first read that returns nothing, and each piece is
  // written at the offset it was read from, so the copy matches the source byte for byte; an empty
  // source gives an empty copy.
  constexpr std::size_t kPiece = 1 << 20;
  std::unique_ptr<TDBFStream> in = fs.Open(from, TFileAccess::ReadOnly, cmShared);
  std::unique_ptr<TDBFStream> out = fs.Create(to, cmExclusive);
  std::string buffer(kPiece, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = in->ReadAt(offset, buffer.data(), buffer.size());
    if (got == 0) break;
    WriteExact(*out, offset, buffer.data(), got);
    offset += got;
  }
}

// The backup keeps the whole name and adds ".BAK", so T.DBF is kept as T.DBF.BAK. ReplaceFiles and
// its undo both derive the backup name only through this function.
std::string BackupName(const std::string& fileName) {
  return fileName + ".BAK";
}

// One file of a table being replaced: `pending` takes the place of `target`;
// an empty `pending` means that `target` goes away.
struct TReplacement {
  // The name the file must finally have.
  std::string target;
  // The new file built beside the target under a pending name.
  std::string pending;
};

// Puts the pending files in place of their targets as one change: every
// target is first kept under a backup name, so that when any rename fails
// the files already moved are put back and the table, its memo and its index
// stay the set they were. The backups are deleted once all are in place.
void ReplaceFiles(TDBFFileSystem& fs, const std::vector<TReplacement>& replacements) {
  // Records which of the two renames of one replacement succeeded, so that undo reverses exactly
  // those and nothing more.
  struct TDone {
    const TReplacement* item;
    bool backedUp;
    bool moved;
  };
  std::vector<TDone> done;
  // Undo walks back from the last step. A moved file returns to its pending name before the backup
  // takes the target name again. The results of these renames are not checked.
  auto undo = [&]() {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
      if (step->moved) fs.Rename(step->item->target, step->item->pending);
      if (step->backedUp) fs.Rename(BackupName(step->item->target), step->item->target);
    }
  };
  for (const TReplacement& item : replacements) {
    // The step is recorded before its renames, so a step that fails halfway is undone as well: a
    // backup made before a failed move is renamed back.
    done.push_back({&item, false, false});
    int error = 0;
    // A target that does not exist yet is not backed up; error stays 0 and the pending file is
    // moved straight in.
    if (fs.Exists(item.target)) {
      error = fs.Rename(item.target, BackupName(item.target));
      done.back().backedUp = error == 0;
    }
    // An empty pending name only backs the target up, and the backup is removed at the end, so the
    // file is gone.
    if (error == 0 && !item.pending.empty()) {
      error = fs.Rename(item.pending, item.target);
      done.back().moved = error == 0;
    }
    if (error != 0) {
      undo();
      throw Exception(fmt::sprintf(kCannotRename, std::strerror(error)));
    }
  }
  // Backups are deleted only once every file is in place. A backup that cannot be deleted is only
  // logged, because the replacement itself has already succeeded.
  for (const TDone& step : done) {
    if (step.backedUp && fs.Remove(BackupName(step.item->target)) != 0) {
      TLog::GetLogger().Debug("Cannot delete " + BackupName(step.item->target));
    }
  }
}

// Raw descriptor access for both descriptor sizes.
char DescriptorType(const std::string& descriptor) {
  // The descriptor's size tells which layout it uses: a descriptor of kDB7FieldSize bytes reads
  // its type and length at the dBase 7 offsets, any other size at the classic ones.
  return descriptor[descriptor.size() == f::kDB7FieldSize ? f::kDB7FldType : f::kFldType];
}
int DescriptorLength(const std::string& descriptor) {
  return static_cast<std::uint8_t>(
      descriptor[descriptor.size() == f::kDB7FieldSize ? f::kDB7FldLen : f::kFldLen]);
}
// Reads the flags at the classic offset whatever the size; RestructuredImage calls it only for
// Visual FoxPro tables.
std::uint8_t DescriptorFoxFlags(const std::string& descriptor) {
  return static_cast<std::uint8_t>(descriptor[f::kFldFPFlags]);
}

// Fields of these types have a length bit in _NullFlags besides any null bit.
bool IsVariableType(char type) {
  return type == ft::kVarchar || type == ft::kVarbinary;
}

// Bit numbers start at 1: bit n is bit (n-1)%8 of byte (n-1)/8. For example, number 10 is bit 1 of
// byte 1. Number 0, or a number past `length` bytes, reads as clear.
bool GetFlagBit(const char* flags, int length, int number) {
  if (number <= 0 || (number - 1) / 8 >= length) return false;
  return (static_cast<std::uint8_t>(flags[(number - 1) / 8]) >> ((number - 1) % 8)) & 1;
}
// Uses the same numbering as GetFlagBit; a number outside the flag bytes changes nothing.
void SetFlagBit(char* flags, int length, int number, bool value) {
  if (number <= 0 || (number - 1) / 8 >= length) return;
  auto mask = static_cast<std::uint8_t>(1u << ((number - 1) % 8));
  auto& byte = reinterpret_cast<std::uint8_t&>(flags[(number - 1) / 8]);
  byte = value ? (byte | mask) : (byte & static_cast<std::uint8_t>(~mask));
}

// True only for an extension that has letters and has them all in lower case: ".dbf" is true,
// ".DBF" and ".123" are false.
bool IsLowerExtension(const std::string& fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  return !ext.empty() && ext == LowerCase(ext) && ext != UpperCase(ext);
}

// Adding, dropping and altering a field each take exactly one column. Any other count throws and
// reports the count.
void CheckOneColumn(const TTableMembers& members) {
  if (members.Columns.size() != 1)
    throw Exception(fmt::sprintf(kColumnsLength, static_cast<int>(members.Columns.size())));
}

// The tags a constraint list asks for, each (field, name) once.
TIndexFieldArray RequestedTags(const TTableMembers& members, int fieldCount, bool uniqueToo,
                               const std::function<int(int)>& fieldOfColumn) {
  // Takes primary keys, and unique constraints when `uniqueToo` is set. `fieldOfColumn` maps a
  // column index to a field number, and columns that map outside [0, fieldCount) are skipped. A
  // constraint over two columns gives two tags of the same upper-cased name, one per field; a
  // repeated (field, name) pair gives only one.
  TIndexFieldArray tags;
  for (const TConstraintInfo& constraint : members.Constraints) {
    bool wanted = constraint.ConstraintType == ctPrimaryKey ||
                  (uniqueToo && constraint.ConstraintType == ctUnique);
    if (!wanted) continue;
    for (const TIndexColumnInfo& column : constraint.Columns) {
      int fieldNo = fieldOfColumn(column.ColumnIndex);
      if (fieldNo < 0 || fieldNo >= fieldCount) continue;
      std::string name = UpperCase(constraint.Name);
      bool known = std::any_of(tags.begin(), tags.end(), [&](const TIndexFieldValue& t) {
        return t.FieldNo == fieldNo && t.IndexName == name;
      });
      if (known) continue;
      TIndexFieldValue tag;
      tag.FieldNo = fieldNo;
      tag.IndexName = name;
      tags.push_back(tag);
    }
  }
  return tags;
}

// A new .MDX names its table in its header; one built under a pending name
// is given the table's own name before it is put in place.
void StampMDXFileName(TDBFFileSystem& fs, const std::string& indexName,
                      const std::string& tableName) {
  // The stem is upper-cased and cut to 8 characters, so "customers.dbf" becomes "CUSTOMER". It is
  // written zero-padded over the header's whole file name area.
  std::string stem = UpperCase(std::filesystem::path(tableName).stem().string()).substr(0, 8);
  std::string field(mdx::kHdrFileNameSize, '\0');
  std::memcpy(field.data(), stem.data(), stem.size());
  std::unique_ptr<TDBFStream> stream = fs.Open(indexName, TFileAccess::ReadWrite, cmExclusive);
  WriteExact(*stream, mdx::kHdrFileName, field.data(), field.size());
}

}  // namespace

// The bytes an existing record receives for a new field.
std::string TDBFDBase::NewFieldFill(char type, int length) const {
  // Gives the bytes a new field takes in every existing record.
  auto size = static_cast<std::size_t>(length);
  bool memo = type == ft::kGeneral || type == ft::kMemo || type == ft::kBlob;
  // A Visual FoxPro memo reference is 4 zero bytes, which is no block.
  if (memo && dbfFormat_ == dfVisualFoxPro) {
    if (length != 4) throw Exception("Memo field size in VFP must be 4");
    return std::string(size, '\0');
  }
  // A HiPer-Six memo reference is two spaces followed by 8 zero bytes.
  if (memo && dbfFormat_ == dfHiPerSix) {
    if (length != 10) throw Exception("Memo field size in HiPerSix must be 10");
    return std::string("  ") + std::string(8, '\0');
  }
  // Types in the list are filled with spaces, all others with zero bytes. dBase VII's list has no
  // V, G or W, so those types get zeros there. For example, an N field of length 5 gets five
  // spaces.
  std::string_view spaced = dbfFormat_ == dfdBaseVII ? "CDFLMN" : "CDFLNVGMW";
  return std::string(size, spaced.find(type) != std::string_view::npos ? ' ' : '\0');
}

// ---------------------------------------------------------------------------
// Rewrites: the new table, memo and index files are written completely under
// pending names beside the old ones (T.TMP.DBF, T.TMP.DBT, T.TMP.MDX; T.TMP1...
// when those names are taken) and put
// in place together at the end, so a failure at any point leaves the table as
// it was.

std::string TDBFDBase::FreePendingStem() const {
  // The stem is the table's folder and name plus ".TMP". It tries T.TMP, then T.TMP1, T.TMP2 and
  // so on, until no file of the table, memo or index extension exists under it in upper or lower
  // case. An empty extension, as when there is no index file, is not checked.
  std::filesystem::path path(fileName_);
  const std::string base = (path.parent_path() / path.stem()).string() + ".TMP";
  const std::string exts[] = {path.extension().string(), GetMemoExt(), GetIndexExt()};
  for (int n = 0;; ++n) {
    std::string stem = n == 0 ? base : base + std::to_string(n);
    bool taken = std::any_of(std::begin(exts), std::end(exts), [&](const std::string& ext) {
      return !ext.empty() && (fileSystem_->Exists(stem + UpperCase(ext)) ||
                              fileSystem_->Exists(stem + LowerCase(ext)));
    });
    if (!taken) return stem;
  }
}

// Only a scope that finds no stem set chooses one and later clears it. A nested scope, such as
// RewriteTable's inside PackTable, shares the outer stem, so the memo that PackTable prepares has
// the very name that RewriteTable expects as its pending memo.
TDBFDBase::TPendingStemScope::TPendingStemScope(TDBFDBase& table)
    : Table(table), Owner(table.pendingStem_.empty()) {
  if (Owner) Table.pendingStem_ = Table.FreePendingStem();
}

TDBFDBase::TPendingStemScope::~TPendingStemScope() {
  if (Owner) Table.pendingStem_.clear();
}

std::string TDBFDBase::PendingFileName(const std::string& extension) const {
  // The extension follows the case of the table's own name. Outside a scope every call searches
  // for a stem again, so names from separate calls agree only while no pending file has been
  // created in between.
  std::string ext = IsLowerExtension(fileName_) ? LowerCase(extension) : extension;
  return (pendingStem_.empty() ? FreePendingStem() : pendingStem_) + ext;
}

std::vector<TDBFDBase::TNewField> TDBFDBase::CurrentFields() const {
  std::vector<TNewField> fields;
  for (int i = 0; i < fieldCount_; ++i) {
    // Each raw descriptor is kept with its position as OldField; Visual FoxPro's _NullFlags is
    // among them, in the place it has in the file.
    const char* bytes = fields_.data() + static_cast<std::size_t>(i) * fieldSize_;
    fields.push_back({std::string(bytes, fieldSize_), i});
  }
  return fields;
}

// The complete table file for the field list `fields`: the header and what
// follows the descriptors are kept, every record (deleted ones too) takes the
// bytes of its old fields and blank fill for new ones. Visual FoxPro's
// _NullFlags is laid out anew after the other fields and every field keeps
// its null and length bits. With `values`, the value of old field
// `valueField` in every record is collected there.
std::string TDBFDBase::RestructuredImage(std::vector<TNewField> fields, int valueField,
                                         std::vector<TVirtualValue>* values) {
  // The head runs from the start of the file to the data; everything after the descriptors (the
  // tail) is carried over unchanged.
  std::string head = ReadDataHeaderImage();
  std::size_t descriptorsEnd = headerSize_ + static_cast<std::size_t>(fieldCount_) * fieldSize_;
  std::string tail = head.substr(descriptorsEnd);
  bool fox = dbfFormat_ == dfVisualFoxPro;
  const auto* foxTable = fox ? dynamic_cast<const TDBFVisualFoxPro*>(this) : nullptr;

  // Null and length bits: old bit number -> new bit number, per field.
  std::vector<std::pair<int, int>> bitMoves;
  int flagsLength = 0;
  if (foxTable) {
    // The old _NullFlags is left out; it is made again after the last field when any field needs a
    // bit.
    std::erase_if(fields, [](const TNewField& field) {
      return DescriptorType(field.Descriptor) == ft::kNullFlags;
    });
    // New bits are numbered from 1 in field order: a variable field takes its length bit first,
    // then a nullable field its null bit. For example, a nullable V field NAME followed by a
    // nullable N field AGE gives NAME's length bit 1, NAME's null bit 2 and AGE's null bit 3. A
    // new field's old number is 0, so its bits start clear.
    int bit = 0;
    for (const TNewField& field : fields) {
      char type = DescriptorType(field.Descriptor);
      int oldLength = field.OldField >= 0 ? foxTable->FieldHasLenIndex(field.OldField) : 0;
      int oldNull = field.OldField >= 0 ? foxTable->FieldMaskIndex(field.OldField) : 0;
      if (IsVariableType(type)) bitMoves.emplace_back(oldLength, ++bit);
      if (DescriptorFoxFlags(field.Descriptor) & f::kFPFlagNullable)
        bitMoves.emplace_back(oldNull, ++bit);
    }
    // Rounds up to whole bytes: 3 bits need 1 byte, 9 bits need 2.
    flagsLength = (bit + 7) / 8;
    if (flagsLength > 0) {
      // The new _NullFlags descriptor is marked as a system and binary field and has no old field.
      std::string descriptor(fieldSize_, '\0');
      std::memcpy(descriptor.data() + f::kFldName, f::kNullFlagsName,
                  std::strlen(f::kNullFlagsName));
      descriptor[f::kFldType] = ft::kNullFlags;
      descriptor[f::kFldLen] = static_cast<char>(flagsLength);
      descriptor[f::kFldFPFlags] = static_cast<char>(f::kFPFlagSystem | f::kFPFlagBinary);
      fields.push_back({descriptor, -1});
    }
  }

  std::vector<int> newOffsets;
  std::vector<std::string> fills;
  // Offset 0 of every record is its deletion flag, so the fields start at 1.
  int recordLength = 1;
  bool hasMemo = false;
  std::string descriptors;
  for (TNewField& field : fields) {
    char type = DescriptorType(field.Descriptor);
    int length = DescriptorLength(field.Descriptor);
    // An old field whose length changed loses its bytes and gets blank fill, since its old bytes
    // would not fit the new width.
    if (field.OldField >= 0 && length != lengths_[field.OldField]) field.OldField = -1;
    // Visual FoxPro descriptors store the field's offset in the record, so each one is written
    // again for the field's new position.
    if (fox) {
      f::PutLE32(reinterpret_cast<std::uint8_t*>(field.Descriptor.data()) + f::kFldOffset,
                 static_cast<std::uint32_t>(recordLength));
    }
    newOffsets.push_back(recordLength);
    // _NullFlags starts as zeros and its bits are set per record below.
    bool blank = field.OldField < 0 && type != ft::kNullFlags;
    fills.push_back(blank ? NewFieldFill(type, length) : std::string(length, '\0'));
    hasMemo = hasMemo || GetFieldTypeIsMemo(type);
    descriptors += field.Descriptor;
    recordLength += length;
  }
  std::size_t dataOffset = headerSize_ + descriptors.size() + tail.size();
  // Both values go into 16-bit header fields, so anything above 0xFFFF cannot be stored.
  if (dataOffset > 0xFFFF || recordLength > 0xFFFF) {
    throw Exception(
        fmt::sprintf("Too many fields or record too long (%d bytes): %s", recordLength, fileName_));
  }

  std::string image = head.substr(0, headerSize_) + descriptors + tail;
  auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
  f::PutLE16(bytes + f::kHdrDataOffset, static_cast<std::uint16_t>(dataOffset));
  f::PutLE16(bytes + f::kHdrRecLen, static_cast<std::uint16_t>(recordLength));
  // The memo signal follows the new fields; the header in memory stays as
  // the file still is.
  std::array<std::uint8_t, 68> saved = header_;
  SetHasMemo(hasMemo);
  bytes[f::kHdrVersion] = header_[f::kHdrVersion];
  bytes[f::kHdrFlags] = header_[f::kHdrFlags];
  header_ = saved;

  // _NullFlags was pushed last, so when present it is the final field.
  int flagsField = fox && flagsLength > 0 ? static_cast<int>(fields.size()) - 1 : -1;
  std::uint32_t count = GetRecordCount();
  image.reserve(image.size() + static_cast<std::size_t>(count) * recordLength + 1);
  std::string record(recordLength, '\0');
  std::uint32_t written = 0;
  for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
    currentRecNo_ = static_cast<TRecNo>(recNo);
    if (!ReadRecord()) break;
    // Copies the deletion flag, so records marked deleted stay deleted.
    record[0] = recordBuffer_[0];
    for (std::size_t j = 0; j < fields.size(); ++j) {
      int old = fields[j].OldField;
      if (old >= 0) {
        std::memcpy(record.data() + newOffsets[j], recordBuffer_.data() + offsets_[old],
                    lengths_[old]);
      } else {
        std::memcpy(record.data() + newOffsets[j], fills[j].data(), fills[j].size());
      }
    }
    // Bits are moved only when the old table has a _NullFlags field; otherwise every new bit stays
    // clear.
    if (flagsField >= 0 && nullMaskFieldIndex_ >= 0) {
      const char* oldFlags = recordBuffer_.data() + offsets_[nullMaskFieldIndex_];
      char* newFlags = record.data() + newOffsets[flagsField];
      for (const auto& [from, to] : bitMoves) {
        SetFlagBit(newFlags, flagsLength, to,
                   GetFlagBit(oldFlags, lengths_[nullMaskFieldIndex_], from));
      }
    }
    // The value is taken from the old record just read, using the old field number. Exactly one
    // value is collected per record written, in record order, so values[n] belongs to record n.
    if (values) {
      values->push_back(GetFieldNull(valueField)
                            ? TVirtualValue()
                            : TVirtualValue::FromVariant(GetFieldValue(valueField)));
    }
    image += record;
    ++written;
  }
  image += static_cast<char>(f::kEndOfFile);
  // A file that ended early holds fewer records than its header counted.
  f::PutLE32(reinterpret_cast<std::uint8_t*>(image.data()) + f::kHdrNumRecs, written);
  // No record is current after the scan.
  currentRecNo_ = -1;
  return image;
}

// Closes the table and opens it again from the file, so that the tag list
// in memory is the one the index file now holds.
void TDBFDBase::ReopenPending() {
  Close();
  Open(false, true);
}

// Adds `tags` to the index file, creating the file when the table has none,
// and fills them from every live record.
void TDBFDBase::AddTags(const TIndexFieldArray& tags) {
  if (tags.empty()) return;
  // Tags with an expression are added with their key type and length; the others by field number
  // and field name.
  if (indexFile_) {
    for (const TIndexFieldValue& tag : tags) {
      if (!tag.Expression.empty()) {
        indexFile_->AddExpressionIndex(tag.IndexName, tag.Expression, tag.KeyType, tag.KeyLength);
      } else {
        indexFile_->AddIndex(tag.FieldNo, tag.IndexName, GetFieldName(tag.FieldNo));
      }
    }
  } else {
    // A table without an index file first gets the index flag in its header, and then a new index
    // file created with the tags.
    header_[f::kHdrFlags] |= f::kFlagHasIndex;
    WriteHeader();
    GetIndexClass()(*this, SiblingFileName(GetIndexExt()), true, tags);
  }
  // Reopening loads the tag list the index file now holds, and ReindexTable then fills every tag
  // from the records.
  ReopenPending();
  ReindexTable();
}

void TDBFDBase::RewriteTable(const std::string* image, TMemoPlan memoPlan,
                             const std::function<void()>& inPending) {
  // Refuses before any file is touched when an index could not be kept up to date.
  CheckIndexKept();
  FlushBatch();
  // Shares PackTable's stem when called from it; on its own it chooses a free stem.
  TPendingStemScope pendingStem(*this);
  const std::string original = fileName_;
  const bool exclusive = forceExclusive_;
  const std::string indexExt = GetIndexExt();
  const bool hadMemo = memo_ != nullptr;
  const bool hadIndex = indexFile_ != nullptr;
  // The memo's target is the open memo file's own name, or otherwise the name the table's memo
  // would have.
  const std::string memoTarget = hadMemo ? memo_->FileName() : SiblingFileName(GetMemoExt());
  const std::string indexTarget = indexExt.empty() ? std::string() : SiblingFileName(indexExt);
  const std::string pendingTable =
      PendingFileName(std::filesystem::path(fileName_).extension().string());
  const std::string pendingMemo = PendingFileName(GetMemoExt());
  const std::string pendingIndex = indexExt.empty() ? std::string() : PendingFileName(indexExt);
  // Stale files under the pending names are removed, except a memo the caller prepared
  // (TMemoPlan::Prepared), which is part of the result.
  auto removePending = [&]() {
    for (const std::string& name : {pendingTable, pendingMemo, pendingIndex}) {
      if (name.empty()) continue;
      if (name == pendingMemo && memoPlan == TMemoPlan::Prepared) continue;
      if (fileSystem_->Exists(name)) fileSystem_->Remove(name);
    }
  };
  try {
    // The table is closed before its files are copied and later renamed.
    Close();
    removePending();
    bool indexCopied = false;
    // The table comes from the given image, or is a byte-for-byte copy of the original when there
    // is none.
    if (image) {
      WriteWhole(*fileSystem_, pendingTable, *image);
    } else {
      CopyWhole(*fileSystem_, original, pendingTable);
    }
    // Copy duplicates the existing memo and Create makes an empty one; Prepared already has one.
    // With None no pending memo exists, so an old memo is deleted when the files are replaced.
    if (memoPlan == TMemoPlan::Copy && hadMemo) CopyWhole(*fileSystem_, memoTarget, pendingMemo);
    if (memoPlan == TMemoPlan::Create) GetMemoClass()(*this, pendingMemo, true)->Close();
    // Any existing index is copied, so the index changes made in `inPending` land in the copy and
    // never in the original.
    if (hadIndex) {
      CopyWhole(*fileSystem_, indexTarget, pendingIndex);
      indexCopied = true;
    }
    // From here on the object works on the pending files; the original files stay untouched until
    // ReplaceFiles.
    fileName_ = pendingTable;
    prepared_ = false;
    Open(false, true);
    if (inPending) inPending();
    // An index left without tags is dropped, so no empty index file is put in place.
    if (indexFile_ && indexFile_->GetIndexCount() == 0) DropIndexFile();
    Close();
    fileName_ = original;
    // Only an MDX that was created during the rewrite, and not copied, still carries the pending
    // name in its header.
    if (!indexCopied && !pendingIndex.empty() && fileSystem_->Exists(pendingIndex) &&
        SameText(indexExt, ".MDX")) {
      StampMDXFileName(*fileSystem_, pendingIndex, original);
    }
    // The table is always replaced. The memo and the index are replaced when a pending file
    // exists, or else removed when the table had one before.
    std::vector<TReplacement> replacements{{original, pendingTable}};
    if (fileSystem_->Exists(pendingMemo)) {
      replacements.push_back({memoTarget, pendingMemo});
    } else if (hadMemo) {
      replacements.push_back({memoTarget, ""});
    }
    if (!pendingIndex.empty() && fileSystem_->Exists(pendingIndex)) {
      replacements.push_back({indexTarget, pendingIndex});
    } else if (hadIndex) {
      replacements.push_back({indexTarget, ""});
    }
    ReplaceFiles(*fileSystem_, replacements);
  } catch (...) {
    // On failure the pending table is closed, the name restored and the pending files deleted (a
    // prepared memo too). The original is reopened with the caller's exclusive setting, and a
    // failed reopen is only logged, so the first error is the one thrown.
    try {
      Close();
    } catch (const std::exception& e) {
      TLog::GetLogger().Debug(std::string("Closing a pending table: ") + e.what());
    }
    fileName_ = original;
    if (memoPlan == TMemoPlan::Prepared && fileSystem_->Exists(pendingMemo))
      fileSystem_->Remove(pendingMemo);
    removePending();
    prepared_ = false;
    currentRecNo_ = -1;
    try {
      Open(false, exclusive);
    } catch (const std::exception& e) {
      TLog::GetLogger().Debug(std::string("Reopening after a failed rewrite: ") + e.what());
    }
    throw;
  }
  prepared_ = false;
  currentRecNo_ = -1;
  try {
    // The replaced files are opened with the caller's exclusive setting; a failure here is
    // reported as the table not opening.
    Open(false, exclusive);
  } catch (const std::exception&) {
    throw Exception(fmt::sprintf(kCannotOpen, fileName_));
  }
}

void TDBFDBase::AlterTableAddField(const TTableMembers& members) {
  CheckOneColumn(members);
  OpenIfClosed();
  std::string descriptor(fieldSize_, '\0');
  int recordLength = RecordLength();
  // creating_ stays set only while the descriptor is filled and its name checked, and it is reset
  // on any exception.
  creating_ = true;
  try {
    FillFieldDescriptor(reinterpret_cast<std::uint8_t*>(descriptor.data()), members.Columns[0],
                        recordLength);
    CheckFieldNameFree(reinterpret_cast<const std::uint8_t*>(descriptor.data()), fieldCount_,
                       members.Columns[0].Name);
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;
  char type = DescriptorType(descriptor);
  std::vector<TNewField> fields = CurrentFields();
  // Visual FoxPro keeps _NullFlags last, so the new field takes its place.
  int fieldNo =
      static_cast<int>(std::count_if(fields.begin(), fields.end(), [](const TNewField& f) {
        return DescriptorType(f.Descriptor) != ft::kNullFlags;
      }));
  fields.push_back({descriptor, -1});
  std::string image = RestructuredImage(fields, -1, nullptr);
  // A table that already has a memo file copies it; one that gains its first memo field gets an
  // empty memo file.
  TMemoPlan memoPlan = memo_                      ? TMemoPlan::Copy
                       : GetFieldTypeIsMemo(type) ? TMemoPlan::Create
                                                  : TMemoPlan::None;
  // Each constraint with columns sets the new field's index flag, to true only for a primary key;
  // they are applied in order, so the last one decides.
  std::vector<std::pair<int, bool>> flags;
  for (const TConstraintInfo& constraint : members.Constraints) {
    if (!constraint.Columns.empty())
      flags.emplace_back(fieldNo, constraint.ConstraintType == ctPrimaryKey);
  }
  TIndexFieldArray tags;
  // Only formats with an index class get tags: one for each primary key, with column 0 mapped to
  // the new field.
  if (GetIndexClass())
    tags = RequestedTags(members, fieldNo + 1, false,
                         [&](int column) { return column == 0 ? fieldNo : -1; });
  RewriteTable(&image, memoPlan, [&]() {
    for (const auto& [field, flag] : flags) {
      SetFieldIndexFlag(field, flag);
      WriteFieldDescriptor(field);
    }
    // Without new tags, any existing index is rebuilt over the rewritten records.
    if (!tags.empty()) {
      AddTags(tags);
    } else if (indexFile_) {
      ReindexTable();
    }
  });
}

void TDBFDBase::AlterTableDropField(const TTableMembers& members) {
  CheckOneColumn(members);
  OpenIfClosed();
  const std::string& name = members.Columns[0].Name;
  int fieldNo = GetFieldNo(name);
  // System fields such as _NullFlags are reported as not found, like fields that do not exist.
  if (fieldNo < 0 || IsSystemField(fieldNo)) throw Exception(fmt::sprintf(kFieldNotFound, name));
  std::string upperName = UpperCase(GetFieldName(fieldNo));
  // Every tag whose field list names the field is dropped; names are compared in upper case.
  std::vector<std::string> tagsToDrop;
  if (indexFile_) {
    for (int tag = 0; tag < indexFile_->GetIndexCount(); ++tag) {
      std::vector<std::string> named = indexFile_->GetIndexExpressionFields(tag);
      if (std::find(named.begin(), named.end(), upperName) != named.end())
        tagsToDrop.push_back(indexFile_->GetIndexName(tag));
    }
  }
  std::vector<TNewField> fields = CurrentFields();
  // The field number indexes the raw descriptor list directly.
  fields.erase(fields.begin() + fieldNo);
  bool memoLeft = std::any_of(fields.begin(), fields.end(), [this](const TNewField& field) {
    return GetFieldTypeIsMemo(DescriptorType(field.Descriptor));
  });
  std::string image = RestructuredImage(fields, -1, nullptr);
  // The memo is copied only while some memo field remains; otherwise the old memo is removed when
  // the files are replaced.
  RewriteTable(&image, memoLeft ? TMemoPlan::Copy : TMemoPlan::None, [&]() {
    for (const std::string& tag : tagsToDrop) {
      // Each deletion is followed by a reopen, so the next name is looked up in the current tag
      // list.
      indexFile_->DeleteIndex(tag);
      ReopenPending();
    }
    if (indexFile_ && indexFile_->GetIndexCount() > 0) ReindexTable();
  });
}

void TDBFDBase::AlterTableAlterField(const TTableMembers& members) {
  CheckOneColumn(members);
  OpenIfClosed();
  const TColumnInfo& column = members.Columns[0];
  int fieldNo = GetFieldNo(column.Name);
  if (fieldNo < 0 || IsSystemField(fieldNo))
    throw Exception(fmt::sprintf(kFieldNotFound, column.Name));
  std::string descriptor(fieldSize_, '\0');
  // The descriptor is filled starting at offset 1 here.
  int recordLength = 1;
  creating_ = true;
  try {
    FillFieldDescriptor(reinterpret_cast<std::uint8_t*>(descriptor.data()), column, recordLength);
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;

  // Tags on the field are made again for its new type and length.
  std::string upperName = UpperCase(GetFieldName(fieldNo));
  // A tag that keeps no expression text is made again on the field's own name.
  std::vector<std::pair<std::string, std::string>> tags;  // name, expression
  if (indexFile_) {
    for (int tag = 0; tag < indexFile_->GetIndexCount(); ++tag) {
      std::vector<std::string> named = indexFile_->GetIndexExpressionFields(tag);
      if (std::find(named.begin(), named.end(), upperName) == named.end()) continue;
      std::string expression = indexFile_->GetIndexExpressionText(tag);
      tags.emplace_back(indexFile_->GetIndexName(tag), expression.empty() ? upperName : expression);
    }
  }
  std::vector<TNewField> fields = CurrentFields();
  // The altered field has no old bytes, so RestructuredImage gives it blank fill and collects the
  // values of old field fieldNo.
  fields[fieldNo] = {descriptor, -1};
  // Counts the fields before it that are not _NullFlags, which is the field's number once
  // RestructuredImage has moved _NullFlags last.
  int newFieldNo = static_cast<int>(std::count_if(
      fields.begin(), fields.begin() + fieldNo,
      [](const TNewField& f) { return DescriptorType(f.Descriptor) != ft::kNullFlags; }));
  bool memoLeft = std::any_of(fields.begin(), fields.end(), [this](const TNewField& field) {
    return GetFieldTypeIsMemo(DescriptorType(field.Descriptor));
  });
  TMemoPlan memoPlan = !memoLeft ? TMemoPlan::None : memo_ ? TMemoPlan::Copy : TMemoPlan::Create;
  std::vector<TVirtualValue> values;
  std::string image = RestructuredImage(fields, fieldNo, &values);
  // Every record is read again and its old value written into the altered field. The values are in
  // record order, one per record of the image.
  RewriteTable(&image, memoPlan, [&]() {
    for (std::size_t recNo = 0; recNo < values.size(); ++recNo) {
      currentRecNo_ = static_cast<TRecNo>(recNo);
      if (!ReadRecord()) break;
      SetFieldValue(newFieldNo, values[recNo], false);
      WriteRecord();
    }
    currentRecNo_ = -1;
    if (!indexFile_) return;
    // Tags on the field are deleted, added again on its new number with their old expression, and
    // filled by ReindexTable.
    for (const auto& tag : tags) {
      indexFile_->DeleteIndex(tag.first);
      ReopenPending();
    }
    for (const auto& tag : tags) indexFile_->AddIndex(newFieldNo, tag.first, tag.second);
    ReopenPending();
    ReindexTable();
  });
}

void TDBFDBase::AlterTableCreateIndex(const TTableMembers& members) {
  // An index over an expression takes its name from the first constraint.
  bool byExpression = !members.IndexExpression.empty();
  if (members.Columns.empty() && !byExpression)
    throw Exception(fmt::sprintf(kColumnsLength, static_cast<int>(members.Columns.size())));
  OpenIfClosed();
  if (!byExpression) {
    const std::string& name = members.Columns[0].Name;
    if (GetFieldNo(name) < 0) throw Exception(fmt::sprintf(kFieldNotFound, name));
  }
  bool supported = dbfFormat_ == dfdBaseIV || dbfFormat_ == dfdBaseV || dbfFormat_ == dfdBaseVII ||
                   dbfFormat_ == dfFoxPro2 || dbfFormat_ == dfVisualFoxPro;
  if (!supported || !GetIndexClass()) throw Exception("CREAETE INDEX is not supported");
  TIndexFieldArray tags;
  if (byExpression) {
    if (members.Constraints.empty()) throw Exception("Invalid index expression");
    TIndexFieldValue tag;
    tag.IndexName = UpperCase(members.Constraints[0].Name);
    tag.Expression = UpperCase(Trim(members.IndexExpression));
    // Checks that every field the expression names exists and finds the key's type and length,
    // throwing before any file is touched.
    ExpressionKeyFormat(tag.Expression, tag.KeyType, tag.KeyLength);
    tags.push_back(tag);
  } else {
    for (const TConstraintInfo& constraint : members.Constraints) {
      for (const TIndexColumnInfo& column : constraint.Columns) {
        // Every column must be a real field and not a system field; the message names the first
        // column.
        if (column.ColumnIndex < 0 || column.ColumnIndex >= fieldCount_ ||
            IsSystemField(column.ColumnIndex)) {
          throw Exception(fmt::sprintf(kFieldNotFound, members.Columns[0].Name));
        }
      }
    }
    // A unique index gets a tag like any other: an index statement that
    // created nothing would report success for work it did not do.
    tags = RequestedTags(members, fieldCount_, true, [](int column) { return column; });
  }
  // When nothing is requested there is no rewrite.
  if (tags.empty()) return;
  // The table is copied as it is. Each field tag sets its field's index flag first, and AddTags
  // then creates the tags and fills them.
  RewriteTable(nullptr, memo_ ? TMemoPlan::Copy : TMemoPlan::None, [&]() {
    for (const TIndexFieldValue& tag : tags) {
      if (!tag.Expression.empty()) continue;
      SetFieldIndexFlag(tag.FieldNo, true);
      WriteFieldDescriptor(tag.FieldNo);
    }
    AddTags(tags);
  });
}

void TDBFDBase::AlterTableDropIndex(const TTableMembers& members) {
  OpenIfClosed();
  // A statement without constraints changes nothing.
  if (members.Constraints.empty()) return;
  if (!indexFile_) throw Exception(fmt::sprintf("Index %s not found", members.Constraints[0].Name));
  RewriteTable(nullptr, memo_ ? TMemoPlan::Copy : TMemoPlan::None, [&]() {
    for (const TConstraintInfo& constraint : members.Constraints) {
      // Each deletion is followed by a reopen, so the next name is looked up in the current tag
      // list.
      indexFile_->DeleteIndex(constraint.Name);
      ReopenPending();
    }
    // A field left without a tag loses its index flag.
    for (int i = 0; i < fieldCount_; ++i) {
      // A field that GetFieldIsKey still reports keeps its flag; every other field that is not a
      // system field has its flag cleared and its descriptor written again.
      if (GetFieldIsKey(i) || IsSystemField(i)) continue;
      SetFieldIndexFlag(i, false);
      WriteFieldDescriptor(i);
    }
  });
}

}  // namespace tabulith::dbf
