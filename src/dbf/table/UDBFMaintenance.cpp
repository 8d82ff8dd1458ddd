// Whole-table operations that keep the structure: zap, pack, drop and
// reindex. A pack writes its new files beside the old ones and puts them in
// place together (see the restructuring), so a failure leaves the table as
// it was.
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

constexpr const char* kCannotOpen = "Cannot open %s";
constexpr const char* kCannotDelete = "Cannot delete file, error \"%s\"";

}  // namespace

void TDBFDBase::OpenIfClosed() {
  if (Active()) return;
  try {
    Open(false, forceExclusive_);
  } catch (const std::exception&) {
    throw Exception(fmt::sprintf(kCannotOpen, fileName_));
  }
  if (!Active()) throw Exception(fmt::sprintf(kCannotOpen, fileName_));
}

void TDBFDBase::RemoveFile(const std::string& fileName) {
  if (!fileSystem_->Exists(fileName)) return;
  int error = fileSystem_->Remove(fileName);
  if (error != 0 && error != ENOENT)
    throw Exception(fmt::sprintf(kCannotDelete, std::strerror(error)));
}

// The header and descriptor area as it stands in the file.
std::string TDBFDBase::ReadDataHeaderImage() {
  FlushBatch();
  std::string image(DataOffset(), '\0');
  std::size_t got = Stream().ReadAt(0, image.data(), image.size());
  if (got != image.size()) throw Exception(fmt::sprintf("error: read %d", got));
  return image;
}

void TDBFDBase::ZapTable() {
  OpenIfClosed();
  CheckIndexKept();
  FlushBatch();
  SetRecordCount(0);
  WriteHeader();
  Stream().Truncate(DataOffset());
  if (dbfFormat_ != dfVisualFoxPro) {
    const char eof = static_cast<char>(f::kEndOfFile);
    WriteExact(Stream(), DataOffset(), &eof, 1);
  }
  if (indexFile_) indexFile_->ZapIndex();
  if (memo_) memo_->ZapMemo();
  currentRecNo_ = -1;
}

void TDBFDBase::PackTable(bool packMemo, bool packDbf) {
  if (!packMemo && !packDbf) packMemo = packDbf = true;
  OpenIfClosed();
  CheckIndexKept();
  std::string image = ReadDataHeaderImage();
  TPendingStemScope pendingStem(*this);
  bool memoToo = packMemo && memo_ != nullptr;
  std::string newMemoName = memoToo ? PendingFileName(GetMemoExt()) : std::string();
  std::unique_ptr<TDBFMemoFile> newMemo;
  try {
    if (memoToo) {
      RemoveFile(newMemoName);
      newMemo = GetMemoClass()(*this, newMemoName, true);
    }
    std::uint32_t kept = 0;
    std::uint32_t count = GetRecordCount();
    for (std::uint32_t recNo = 0; recNo < count; ++recNo) {
      currentRecNo_ = static_cast<TRecNo>(recNo);
      if (!ReadRecord()) break;
      if (packDbf && RecordDeleted()) continue;
      if (newMemo) {
        for (int i = 0; i < fieldCount_; ++i) {
          if (!GetFieldTypeIsMemo(types_[i])) continue;
          std::uint32_t length = 0;
          std::int64_t block = GetMemoBlockRef(i, length);
          std::string bytes;
          if (block <= 0 || !ReadMemo(i, static_cast<std::uint32_t>(block), length, bytes))
            continue;
          std::uint32_t newBlock =
              newMemo->Write(TVirtualValue::Blob(bytes),
                             types_[i] == ft::kMemo ? TMemoKind::Text : TMemoKind::Binary);
          SetMemoBlockRef(i, newBlock, static_cast<std::uint32_t>(bytes.size()));
        }
      }
      image += recordBuffer_;
      ++kept;
    }
    image += static_cast<char>(f::kEndOfFile);
    f::PutLE32(reinterpret_cast<std::uint8_t*>(image.data()) + f::kHdrNumRecs, kept);
    if (newMemo) newMemo->Close();
    newMemo.reset();
  } catch (...) {
    newMemo.reset();
    if (memoToo) fileSystem_->Remove(newMemoName);
    currentRecNo_ = -1;
    throw;
  }
  currentRecNo_ = -1;
  TMemoPlan memoPlan = memoToo ? TMemoPlan::Prepared : memo_ ? TMemoPlan::Copy : TMemoPlan::None;
  RewriteTable(&image, memoPlan, [&]() {
    // Records moved: every key is stored again under its new record number.
    if (packDbf) ReindexTable();
  });
}

void TDBFDBase::DropMemoFile() {
  if (Active()) {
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
    header_[f::kHdrFlags] &= static_cast<std::uint8_t>(~f::kFlagHasIndex);
    WriteHeader();
  }
  indexFile_.reset();
  keyFields_.assign(fieldCount_, false);
  fieldTags_.assign(fieldCount_, {});
  std::string ext = GetIndexExt();
  if (!ext.empty()) RemoveFile(SiblingFileName(ext));
}

void TDBFDBase::DropTable() {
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
  // Every key is built before the index is touched, so a key that cannot
  // be built (a condition that cannot be read) leaves the index as it was;
  // the index then writes each tree at once.
  std::vector<TIndexKeyList> keys(indexFile_->GetIndexCount());
  struct TRecordReset {
    TRecNo& recNo;
    ~TRecordReset() { recNo = -1; }
  } reset{currentRecNo_};
  ForEachRecord([&]() {
    // One key per tag for every record, deleted ones too (a pack removes
    // them with their records), built exactly as an insert builds it.
    std::vector<std::optional<std::string>> recordKeys = RecordIndexKeys();
    for (std::size_t tag = 0; tag < recordKeys.size() && tag < keys.size(); ++tag) {
      if (recordKeys[tag]) keys[tag].Add(*recordKeys[tag], currentRecNo_ + 1);
    }
  });
  indexFile_->RebuildIndex(keys);
}

void TDBFDBase::ForEachRecord(const std::function<void()>& visit) {
  const std::uint32_t count = GetRecordCount();
  const std::size_t length = RecordLength();
  // Records are read many at a time; one that is cut short, or the end of
  // file where the header counts more records, is left to ReadRecord.
  constexpr std::size_t kReadAhead = 1 << 20;
  const std::uint32_t perRead = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, kReadAhead / std::max<std::size_t>(1, length)));
  std::string chunk;
  std::uint32_t recNo = 0;
  while (recNo < count) {
    std::uint32_t wanted = std::min(perRead, count - recNo);
    chunk.resize(static_cast<std::size_t>(wanted) * length);
    std::uint64_t offset = DataOffset() + static_cast<std::uint64_t>(recNo) * length;
    std::uint32_t whole = length == 0
                              ? 0
                              : static_cast<std::uint32_t>(
                                    Stream().ReadAt(offset, chunk.data(), chunk.size()) / length);
    if (whole == 0) {
      currentRecNo_ = static_cast<TRecNo>(recNo);
      if (!ReadRecord()) return;
      visit();
      ++recNo;
      continue;
    }
    for (std::uint32_t i = 0; i < whole; ++i) {
      currentRecNo_ = static_cast<TRecNo>(recNo + i);
      recordBuffer_.assign(chunk, static_cast<std::size_t>(i) * length, length);
      visit();
    }
    recNo += whole;
  }
}
}  // namespace tabulith::dbf
