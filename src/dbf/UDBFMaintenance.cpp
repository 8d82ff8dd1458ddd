// Whole-table operations: zap, pack, drop, reindex and structure changes.
// Every operation that rewrites the table file builds the new content in a
// file beside the old one and renames it over the old file only once it is
// complete, so a failed write never leaves a half-written table behind.
#include <fmt/printf.h>

#include <cstring>

#include "UDBFDBase.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

constexpr const char* kCannotOpen = "Cannot open %s";
constexpr const char* kCannotDelete = "Cannot delete file, error \"%s\"";
constexpr const char* kCannotRename = "Cannot rename file, error \"%s\"";
constexpr const char* kColumnsLength = "Error: Members.Columns length %d isntead of 1";
constexpr const char* kWritten = "Written %d bytes instead of %d";

// The name of the file a rewrite goes to before it replaces `fileName`.
std::string PendingName(const std::string& fileName) {
  // The pending file sits beside the table under its name plus ".TMP", e.g. "T.DBF" gives
  // "T.DBF.TMP"; cleanup removes it by the same name.
  return fileName + ".TMP";
}

void WriteWhole(TDBFFileSystem& fs, const std::string& fileName, const std::string& bytes) {
  std::unique_ptr<TDBFStream> out = fs.Create(fileName, cmExclusive);
  std::size_t written = out->WriteAt(0, bytes.data(), bytes.size());
  // A short write is an error, so a pending file is used only when every byte went out.
  if (written != bytes.size()) throw Exception(fmt::sprintf(kWritten, written, bytes.size()));
}

}  // namespace

void TDBFDBase::OpenIfClosed() {
  if (Active()) return;
  try {
    // Any failure to open, and an open that leaves the table inactive, both become the same
    // "Cannot open" error naming the file.
    Open(false, forceExclusive_);
  } catch (const std::exception&) {
    throw Exception(fmt::sprintf(kCannotOpen, fileName_));
  }
  if (!Active()) throw Exception(fmt::sprintf(kCannotOpen, fileName_));
}

void TDBFDBase::RemoveFile(const std::string& fileName) {
  // A missing file is not an error; ENOENT from Remove is accepted too, covering a file gone
  // between the two calls.
  if (!fileSystem_->Exists(fileName)) return;
  int error = fileSystem_->Remove(fileName);
  if (error != 0 && error != ENOENT)
    throw Exception(fmt::sprintf(kCannotDelete, std::strerror(error)));
}

// The header and descriptor area as it stands in the file.
std::string TDBFDBase::ReadDataHeaderImage() {
  // Batched writes are flushed first so the bytes read up to DataOffset match what this object
  // last wrote.
  FlushBatch();
  std::string image(DataOffset(), '\0');
  std::size_t got = Stream().ReadAt(0, image.data(), image.size());
  if (got != image.size()) throw Exception(fmt::sprintf("error: read %d", got));
  return image;
}

void TDBFDBase::ZapTable() {
  OpenIfClosed();
  FlushBatch();
  // The header is rewritten with zero records and the file cut at DataOffset; every format except
  // Visual FoxPro then gets the end-of-file byte at that offset.
  SetRecordCount(0);
  WriteHeader();
  Stream().Truncate(DataOffset());
  if (dbfFormat_ != dfVisualFoxPro) {
    const char eof = static_cast<char>(f::kEndOfFile);
    if (Stream().WriteAt(DataOffset(), &eof, 1) != 1) throw Exception(fmt::sprintf(kWritten, 0, 1));
  }
  if (indexFile_) indexFile_->ZapIndex();
  if (memo_) memo_->ZapMemo();
  // -1 means no current record, so nothing points into the removed rows.
  currentRecNo_ = -1;
}

void TDBFDBase::PackTable(bool packMemo, bool packDbf) {
  // Passing false for both means both, so PackTable(false, false) acts as PackTable(true, true).
  if (!packMemo && !packDbf) packMemo = packDbf = true;
  OpenIfClosed();
  std::string image = ReadDataHeaderImage();
  bool memoToo = packMemo && memo_ != nullptr;
  std::string memoName = memoToo ? memo_->FileName() : std::string();
  // The new memo goes to a sibling file and the new table to PendingName; neither replaces its
  // original until both are complete.
  std::string newMemoName = memoToo ? SiblingFileName(".TMP") : std::string();
  std::unique_ptr<TDBFMemoFile> newMemo;
  try {
    if (memoToo) {
      RemoveFile(newMemoName);
      newMemo = GetMemoClass()(*this, newMemoName, true);
    }
    std::uint32_t kept = 0;
    std::uint32_t count = GetRecordCount();
    for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
      currentRecNo_ = static_cast<int>(recNo);
      // An unreadable record ends the scan; only records copied so far count in the new header.
      if (!ReadRecord()) break;
      if (packDbf && RecordDeleted()) continue;
      if (newMemo) {
        for (int i = 0; i < fieldCount_; ++i) {
          if (!GetFieldTypeIsMemo(types_[i])) continue;
          std::uint32_t length = 0;
          std::int64_t block = GetMemoBlockRef(i, length);
          std::string bytes;
          // Memo fields with no block, or whose memo cannot be read, are copied with their
          // reference unchanged.
          if (block <= 0 || !ReadMemo(i, static_cast<std::uint32_t>(block), length, bytes))
            continue;
          std::uint32_t newBlock = newMemo->Write(TVirtualValue::Blob(bytes));
          // The record buffer is changed to point at the block in the new memo before it is
          // appended below.
          SetMemoBlockRef(i, newBlock, static_cast<std::uint32_t>(bytes.size()));
        }
      }
      image += recordBuffer_;
      ++kept;
    }
    image += static_cast<char>(f::kEndOfFile);
    // The copied header's record count becomes the kept number, e.g. 10 records with 3 deleted
    // gives 7.
    f::PutLE32(reinterpret_cast<std::uint8_t*>(image.data()) + f::kHdrNumRecs, kept);
    if (newMemo) newMemo->Close();
    newMemo.reset();
    std::string pending = PendingName(fileName_);
    WriteWhole(*fileSystem_, pending, image);
    // Closing first means no stream of this object is open on the files being replaced.
    Close();
    // The new table file and memo file are complete; put them in place.
    if (memoToo) {
      int error = fileSystem_->Rename(newMemoName, memoName);
      if (error != 0) throw Exception(fmt::sprintf(kCannotRename, std::strerror(error)));
    }
    int error = fileSystem_->Rename(pending, fileName_);
    if (error != 0) throw Exception(fmt::sprintf(kCannotRename, std::strerror(error)));
  } catch (...) {
    // The partial memo is released before its file is removed; Remove results are ignored so the
    // original error is the one rethrown.
    newMemo.reset();
    if (memoToo) fileSystem_->Remove(newMemoName);
    fileSystem_->Remove(PendingName(fileName_));
    if (Active()) {
      // Restore the record buffer's view of the untouched file.
      currentRecNo_ = -1;
    }
    throw;
  }
  // Record positions may have moved once deleted records were dropped, so the table is reopened
  // and every index rebuilt.
  prepared_ = false;
  currentRecNo_ = -1;
  OpenIfClosed();
  ReindexTable();
}

void TDBFDBase::DropMemoFile() {
  if (Active()) {
    // While open, the header is written without the memo mark before the memo file is removed.
    SetHasMemo(false);
    WriteHeader();
  }
  if (memo_) memo_->Close();
  memo_.reset();
  hasDbtMemoFiles_ = false;
  RemoveFile(SiblingFileName(GetMemoExt()));
}

void TDBFDBase::DropIndexFile() {
  if (Active()) {
    // The index flag is cleared in the written header before the index file goes; key and tag
    // lists reset to one empty entry per field.
    header_[f::kHdrFlags] &= static_cast<std::uint8_t>(~f::kFlagHasIndex);
    WriteHeader();
  }
  indexFile_.reset();
  keyFields_.assign(fieldCount_, false);
  fieldTags_.assign(fieldCount_, {});
  // A format with no index extension has no index file to remove.
  std::string ext = GetIndexExt();
  if (!ext.empty()) RemoveFile(SiblingFileName(ext));
}

void TDBFDBase::DropTable() {
  // Memo and index are dropped while the table may still be open, so their header changes are
  // written before the table file itself is removed.
  DropMemoFile();
  DropIndexFile();
  Close();
  RemoveFile(fileName_);
  prepared_ = false;
}

void TDBFDBase::ReindexTable() {
  OpenIfClosed();
  if (!indexFile_) return;
  FlushBatch();
  // The index is emptied and refilled; deleted records are skipped and only fields with tags add
  // keys.
  indexFile_->ZapIndex();
  std::uint32_t count = GetRecordCount();
  for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
    currentRecNo_ = static_cast<int>(recNo);
    if (!ReadRecord()) break;
    if (RecordDeleted()) continue;
    for (int i = 0; i < fieldCount_; ++i) {
      if (fieldTags_[i].empty()) continue;
      StoreIndexKeys(i, TVirtualValue::FromVariant(GetFieldValue(i)), true);
    }
  }
  currentRecNo_ = -1;
}

// The bytes an existing record receives for a new field.
std::string TDBFDBase::NewFieldFill(char type, int length) const {
  // Visual FoxPro memo fields get 4 zero bytes and HiPerSix ones two blanks plus 8 zero bytes;
  // other types get blanks when listed for the format, else zeros, e.g. 'N' of 10 gives ten blanks
  // and 'I' of 4 gives four zero bytes.
  auto size = static_cast<std::size_t>(length);
  bool memo = type == 'G' || type == 'M' || type == 'W';
  if (memo && dbfFormat_ == dfVisualFoxPro) {
    if (length != 4) throw Exception("Memo field size in VFP must be 4");
    return std::string(size, '\0');
  }
  if (memo && dbfFormat_ == dfHiPerSix) {
    if (length != 10) throw Exception("Memo field size in HiPerSix must be 10");
    return std::string("  ") + std::string(8, '\0');
  }
  std::string_view spaced = dbfFormat_ == dfdBaseVII ? "CDFLMN" : "CDFLNVGMW";
  return std::string(size, spaced.find(type) != std::string_view::npos ? ' ' : '\0');
}

void TDBFDBase::AlterTableAddField(const TTableMembers& members) {
  if (members.Columns.size() != 1)
    throw Exception(fmt::sprintf(kColumnsLength, static_cast<int>(members.Columns.size())));
  OpenIfClosed();
  std::string head = ReadDataHeaderImage();
  std::uint16_t oldLength = RecordLength();
  std::size_t descriptorsEnd = headerSize_ + static_cast<std::size_t>(fieldCount_) * fieldSize_;

  std::string descriptor(fieldSize_, '\0');
  int recordLength = oldLength;
  // creating_ is set only around FillFieldDescriptor and cleared on both paths, including a throw.
  creating_ = true;
  try {
    FillFieldDescriptor(reinterpret_cast<std::uint8_t*>(descriptor.data()), members.Columns[0],
                        recordLength);
  } catch (...) {
    creating_ = false;
    throw;
  }
  creating_ = false;
  // 48-byte descriptors hold the type at offset 32; the others at kFldType.
  char type = descriptor[fieldSize_ == 48 ? 32 : f::kFldType];
  // FillFieldDescriptor advanced recordLength by the new field, so the difference is its size,
  // e.g. 120 to 130 gives 10.
  int length = recordLength - oldLength;
  std::string fill = NewFieldFill(type, length);
  // The data start moves by one descriptor; it and the record length must fit the header's 16-bit
  // fields.
  std::size_t dataOffset = head.size() + fieldSize_;
  if (dataOffset > 0xFFFF || recordLength > 0xFFFF) {
    throw Exception(
        fmt::sprintf("Too many fields or record too long (%d bytes): %s", recordLength, fileName_));
  }

  std::string image = head.substr(0, descriptorsEnd) + descriptor + head.substr(descriptorsEnd);
  auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
  f::PutLE16(bytes + f::kHdrDataOffset, static_cast<std::uint16_t>(dataOffset));
  f::PutLE16(bytes + f::kHdrRecLen, static_cast<std::uint16_t>(recordLength));
  // A first memo field needs a memo file: SetHasMemo changes header_, whose header part is copied
  // into the image; header_'s version byte is put back, and offset and length are written again
  // because the copy overwrote them.
  bool newMemo = GetFieldTypeIsMemo(type) && !memo_;
  if (newMemo) {
    std::uint8_t version = header_[f::kHdrVersion];
    SetHasMemo(true);
    std::copy(header_.begin(), header_.begin() + headerSize_, bytes);
    header_[f::kHdrVersion] = version;
    f::PutLE16(bytes + f::kHdrDataOffset, static_cast<std::uint16_t>(dataOffset));
    f::PutLE16(bytes + f::kHdrRecLen, static_cast<std::uint16_t>(recordLength));
  }
  std::uint32_t count = GetRecordCount();
  image.reserve(image.size() + static_cast<std::size_t>(count) * recordLength + 1);
  for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
    currentRecNo_ = static_cast<int>(recNo);
    if (!ReadRecord()) break;
    image += recordBuffer_;
    // Each record keeps its bytes, deletion mark included, and gains the fill at its end, matching
    // the descriptor appended last.
    image += fill;
  }
  image += static_cast<char>(f::kEndOfFile);
  currentRecNo_ = -1;

  std::string pending = PendingName(fileName_);
  std::string memoName = SiblingFileName(GetMemoExt());
  try {
    WriteWhole(*fileSystem_, pending, image);
    // The memo file is created and closed at once so it exists, empty, before the rename.
    if (newMemo) GetMemoClass()(*this, memoName, true)->Close();
  } catch (...) {
    fileSystem_->Remove(pending);
    throw;
  }
  Close();
  // A failed rename leaves the old table file in place and removes the pending one.
  int error = fileSystem_->Rename(pending, fileName_);
  if (error != 0) {
    fileSystem_->Remove(pending);
    throw Exception(fmt::sprintf(kCannotRename, std::strerror(error)));
  }
  prepared_ = false;
  OpenIfClosed();
  ReindexTable();
}

}  // namespace tabulith::dbf
