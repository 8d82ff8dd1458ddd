/*
 * Reads and appends memo values in whole blocks for the dBase III .DBT and the kinds derived from
 * it. Each kind supplies its own header layout (EncodeHeader/DecodeHeader), first data block,
 * value framing in WriteValue and parsing in Read, while the base class holds nextBlock_,
 * blockSize_ and header_. Make runs Start, which either creates the file or opens it, after which
 * the caller runs Open to read and decode the header. Writes pass through AppendBlocks and
 * WriteAt; while a batch is open, contiguous bytes collect in pending_ and the header write is
 * deferred through headerDirty_. Flush writes them out on a gap in the run, at the size limit,
 * before any read, at the outermost EndBatch, or on Close.
 */
#include "UDBFMemoFile.h"

#include <algorithm>
#include <filesystem>

#include <fmt/printf.h>

#include "UDBFDBase.h"
#include "UDBFFormat.h"
#include "UEncoding.h"
#include "UException.h"
#include "UMemoFormat.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace mf = memoformat;
using format::GetBE16;
using format::GetBE32;
using format::GetLE16;
using format::GetLE32;
using format::PutBE16;
using format::PutBE32;
using format::PutLE16;
using format::PutLE32;

namespace {

// Pending batch bytes are written out once they reach this size.
constexpr std::size_t kMaxPending = 8 * 1024 * 1024;

// Message format handed to every WriteExact call in this file.
constexpr char kMemoWriteError[] = "Write error, written %d instead of %d";

// "FPT read error, ..." for a FoxPro memo file: the message names the file
// and its kind as the file's own extension does.
[[noreturn]] void ThrowReadError(const std::string& fileName, std::size_t got, std::size_t wanted) {
  // The name's extension, upper-cased, with its dot dropped: "data.fpt" becomes "FPT"; a name with
  // no extension yields "Memo".
  std::string kind = UpperCase(std::filesystem::path(fileName).extension().string());
  if (!kind.empty()) kind.erase(0, 1);
  throw Exception(fmt::sprintf("%s read error, %d bytes instead of %d\r\n%s",
                               kind.empty() ? std::string("Memo") : kind, got, wanted, fileName));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDBFMemoFile: the dBase III .DBT, and what every kind shares.

TDBFMemoFile::TDBFMemoFile(TDBFDBase& parent, std::string fileName)
    : dbf_(parent), fileName_(std::move(fileName)) {}

// Inside the base destructor, virtual calls resolve to TDBFMemoFile's own versions, so a header
// flushed here takes the dBase III layout. Kinds with other layouts close first in their own
// destructors, which leaves fileStream_ null so that this call returns at once.
TDBFMemoFile::~TDBFMemoFile() {
  CloseQuietly();
}

void TDBFMemoFile::CloseQuietly() noexcept {
  // Only std::exception is caught here; anything else still escapes, and since the function is
  // noexcept that ends the program.
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report a failed final write; Close was the place.
  }
}

// Runs after construction has finished, so CreateNewFile dispatches to the kind's override.
void TDBFMemoFile::Start(bool isNew) {
  if (isNew) {
    CreateNewFile();
    return;
  }
  // Read-only only when the table forces it and the connect mode is not exclusive; an exclusive
  // connection gets read-write access even when read-only is forced.
  TFileAccess access = dbf_.ForceReadOnly() && dbf_.ConnectMode() != cmExclusive
                           ? TFileAccess::ReadOnly
                           : TFileAccess::ReadWrite;
  // ForceExclusive overrides the table's connect mode for sharing.
  TDBFConnectMode share = dbf_.ForceExclusive() ? cmExclusive : dbf_.ConnectMode();
  fileStream_ = dbf_.FileSystem().Open(fileName_, access, share);
}

void TDBFMemoFile::Close() {
  if (!fileStream_) return;
  // Zeroing the depth first lets Flush also write a header that an unfinished batch deferred. Once
  // the stream is reset, a second Close does nothing.
  batchDepth_ = 0;
  Flush();
  fileStream_.reset();
}

void TDBFMemoFile::BeginBatch() {
  // Batches nest; only the outermost EndBatch flushes.
  ++batchDepth_;
}

void TDBFMemoFile::EndBatch() {
  // An EndBatch with no open batch is ignored rather than driving the depth negative.
  if (batchDepth_ > 0 && --batchDepth_ == 0) Flush();
}

void TDBFMemoFile::Flush() {
  if (!pending_.empty()) {
    // The bytes are dropped even when the write fails: the batch has failed
    // and a later flush must not write them again. Clearing keeps the
    // buffer's capacity for the next values.
    try {
      WriteExact(*fileStream_, pendingStart_, pending_.data(), pending_.size(), kMemoWriteError);
    } catch (...) {
      pending_.clear();
      throw;
    }
    pending_.clear();
  }
  // A flush forced inside a batch, by a gap or the size limit, writes only data; the header waits
  // for depth zero.
  if (headerDirty_ && batchDepth_ == 0) WriteHeader();
}

std::size_t TDBFMemoFile::HeaderLength() const {
  return mf::kDBase3HeaderSize;
}

void TDBFMemoFile::EncodeHeader() {
  // The dBase III header is the next free block as LE32 at offset 0, with the remaining bytes
  // zero.
  header_.assign(HeaderLength(), '\0');
  PutLE32(header_.data(), nextBlock_);
}

void TDBFMemoFile::DecodeHeader() {
  nextBlock_ = GetLE32(header_.data());
  // Whatever the file holds, the block size is fixed for this kind.
  blockSize_ = mf::kDBase3BlockSize;
}

void TDBFMemoFile::SetBlockSize(std::uint32_t size) {
  // Zero would divide by zero in the block rounding of AppendBlocks and ReadLength, and the value
  // must fit the uint16_t field.
  if (size == 0 || size > 0xFFFF) {
    throw Exception(fmt::sprintf("Invalid memo block size %d: %s", size, fileName_));
  }
  blockSize_ = static_cast<std::uint16_t>(size);
}

void TDBFMemoFile::CreateNewFile() {
  blockSize_ = mf::kDBase3BlockSize;
  // Block 0 holds the header, padded to a full block, so the first value goes to block 1.
  nextBlock_ = 1;
  EncodeHeader();
  std::string bytes(blockSize_, '\0');
  std::copy(header_.begin(), header_.end(), bytes.begin());
  WriteInitialFile(bytes);
}

void TDBFMemoFile::WriteInitialFile(const std::string& bytes) {
  fileStream_ = dbf_.FileSystem().Create(fileName_, dbf_.ConnectMode());
  WriteExact(*fileStream_, 0, bytes.data(), bytes.size(), kMemoWriteError);
}

void TDBFMemoFile::ReadHeaderBytes(std::size_t size) {
  header_.assign(size, '\0');
  // A file shorter than its header fails here, before DecodeHeader sees partial bytes.
  if (fileStream_->ReadAt(0, header_.data(), size) != size) {
    throw Exception(fmt::sprintf("Error opening memo file\r\n%s", fileName_));
  }
}

void TDBFMemoFile::Open() {
  ReadHeaderBytes(HeaderLength());
  DecodeHeader();
}

void TDBFMemoFile::WriteHeader() {
  // Inside a batch the header is only marked; Flush writes it once the depth reaches zero.
  if (batchDepth_ > 0) {
    headerDirty_ = true;
    return;
  }
  headerDirty_ = false;
  EncodeHeader();
  WriteExact(*fileStream_, 0, header_.data(), header_.size(), kMemoWriteError);
}

void TDBFMemoFile::ZapMemo() {
  // Pending bytes are flushed before the cut so that a later flush cannot write them past the
  // truncated end.
  Flush();
  nextBlock_ = FirstDataBlock();
  WriteHeader();
  // For example, a FoxPro file with 64-byte blocks keeps 8 blocks, cutting to 512 bytes, the
  // header's size.
  fileStream_->Truncate(static_cast<std::uint64_t>(FirstDataBlock()) * blockSize_);
}

std::uint64_t TDBFMemoFile::LogicalSize() {
  std::uint64_t size = fileStream_->Size();
  // Pending bytes may lie past the stream's end; HiPer-Six places its next value after them.
  if (!pending_.empty()) size = std::max<std::uint64_t>(size, pendingStart_ + pending_.size());
  return size;
}

std::size_t TDBFMemoFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  // Flushing first lets a read see values written earlier in the same batch.
  if (!pending_.empty()) Flush();
  return fileStream_->ReadAt(offset, buffer, count);
}

void TDBFMemoFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  if (batchDepth_ > 0) {
    // Only a contiguous run is buffered. With 512 pending bytes from offset 1024, a write at 1536
    // is appended, while one at 4096 flushes the run first and starts a new one.
    if (!pending_.empty() && offset != pendingStart_ + pending_.size()) Flush();
    if (pending_.empty()) pendingStart_ = offset;
    pending_ += bytes;
    // Bounds memory for long batches; the header stays deferred.
    if (pending_.size() >= kMaxPending) Flush();
    return;
  }
  if (!pending_.empty()) Flush();
  WriteExact(*fileStream_, offset, bytes.data(), bytes.size(), kMemoWriteError);
}

std::string TDBFMemoFile::ValueBytes(const TVirtualValue& value) const {
  // Text is encoded to the table's code page; blob bytes pass through unchanged.
  if (value.IsText()) return dbf_.EncodeText(value.Value.AsString());
  if (value.ValueType == vkBlob) {
    TVariantType type = value.Value.Type();
    if (type == TVariantType::Bytes || type == TVariantType::String) return value.Value.RawBytes();
    throw Exception(fmt::sprintf("Unknown v_type %d", static_cast<int>(type)));
  }
  throw Exception(fmt::sprintf("Unknown ValueType %d", static_cast<int>(value.ValueType)));
}

std::uint32_t TDBFMemoFile::AppendBlocks(const std::string& prefix, const std::string& data,
                                         const std::string& suffix) {
  // A damaged header must not make a value overwrite the header blocks.
  std::uint32_t first = std::max(nextBlock_, FirstDataBlock());
  std::string bytes;
  std::uint64_t used = prefix.size() + data.size() + suffix.size();
  // Rounds up to whole blocks: with 512-byte blocks, an 8-byte prefix and 1000 data bytes make
  // 1008 bytes, so 2 blocks; zero padding fills 1024 and nextBlock_ advances by 2.
  std::uint64_t blocks = (used + blockSize_ - 1) / blockSize_;
  // Keeps the new nextBlock_ within 32 bits.
  if (first + blocks > 0xFFFFFFFFull) throw Exception("Memo file is full: " + fileName_);
  bytes.reserve(blocks * blockSize_);
  bytes += prefix;
  bytes += data;
  bytes += suffix;
  bytes.resize(blocks * blockSize_, '\0');
  WriteAt(static_cast<std::uint64_t>(first) * blockSize_, bytes);
  nextBlock_ = first + static_cast<std::uint32_t>(blocks);
  WriteHeader();
  return first;
}

void TDBFMemoFile::ReadLength(std::string& blob, std::uint64_t offset, std::uint64_t length) {
  std::string piece(blockSize_, '\0');
  while (length > 0) {
    // Pieces of one block at most keep the buffer a single block long whatever the value's length.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, blockSize_));
    std::size_t got = ReadAt(offset, piece.data(), wanted);
    // A short piece means the file ends inside the value.
    if (got != wanted) ThrowReadError(FileName(), got, wanted);
    blob.append(piece.data(), got);
    offset += got;
    length -= got;
  }
}

// The dBase III kind stores no length, so the value runs up to the first terminator byte and `len`
// is ignored.
void TDBFMemoFile::Read(std::string& blob, std::uint32_t startIndex, std::uint32_t /*len*/) {
  std::uint64_t offset = static_cast<std::uint64_t>(startIndex) * blockSize_;
  std::string block(blockSize_, '\0');
  for (;;) {
    std::size_t got = ReadAt(offset, block.data(), blockSize_);
    std::size_t end = block.find(static_cast<char>(mf::kDBase3Terminator));
    // The buffer keeps stale bytes from the previous block beyond `got`, so a terminator counts
    // only when it lies before `got`.
    bool terminated = end != std::string::npos && end < got;
    // Other programs may leave the last block of the file short; a value
    // whose terminator arrived is complete all the same.
    if (got != blockSize_ && !terminated) {
      throw Exception(fmt::sprintf("Error when reading BLOB data: %d bytes instead of %d\r\n%s",
                                   got, blockSize_, FileName()));
    }
    if (terminated) {
      blob.append(block.data(), end);
      return;
    }
    blob.append(block.data(), got);
    offset += got;
  }
}

std::uint32_t TDBFMemoFile::WriteValue(const TVirtualValue& value, TMemoKind /*kind*/) {
  // Two terminator bytes are written; Read stops at the first.
  static const std::string kTerminator(2, static_cast<char>(mf::kDBase3Terminator));
  return AppendBlocks("", ValueBytes(value), kTerminator);
}

// ---------------------------------------------------------------------------
// Clipper and dBase IV: values carry FF FF 08 00 and the length + 8.

namespace {

std::string BlockHeader(std::size_t dataLength) {
  std::string head(mf::kBlockHeaderSize, '\0');
  std::copy(std::begin(mf::kBlockHeaderSign), std::end(mf::kBlockHeaderSign), head.begin());
  // The stored length includes the block header itself: 100 data bytes are recorded as 108.
  PutLE32(head.data() + 4, static_cast<std::uint32_t>(dataLength + mf::kBlockHeaderSize));
  return head;
}

std::string CheckedData(const std::string& data) {
  // Keeps the length plus the block header within the 32-bit field.
  if (data.size() > 0xFFFFFFFFull - mf::kBlockHeaderSize) throw Exception("Memo value too large");
  return data;
}

}  // namespace

void TDBFClipperMemo::Read(std::string& blob, std::uint32_t startIndex, std::uint32_t /*len*/) {
  std::uint64_t offset = static_cast<std::uint64_t>(startIndex) * blockSize_;
  std::string block(blockSize_, '\0');
  std::size_t got = ReadAt(offset, block.data(), blockSize_);
  if (got < mf::kBlockHeaderSize) ThrowReadError(FileName(), got, blockSize_);
  auto b0 = static_cast<std::uint8_t>(block[0]);
  auto b1 = static_cast<std::uint8_t>(block[1]);
  std::uint32_t total = GetLE32(block.data() + 4);
  // Throws only when neither of the first two bytes is 0xFF, or when the stored total is smaller
  // than the block header.
  if ((b0 != 0xFF && b1 != 0xFF) || total < mf::kBlockHeaderSize) {
    throw Exception("Invalid DBT format");
  }
  std::uint64_t length = total - mf::kBlockHeaderSize;
  // The part of the value held in the first block after the header. With 512-byte blocks and a
  // total of 1008, the length is 1000: 504 bytes come from here and the other 496 from the next
  // block on.
  std::uint64_t inFirst = std::min<std::uint64_t>(length, blockSize_ - mf::kBlockHeaderSize);
  // A short first block is fine when it holds the whole value.
  if (got < mf::kBlockHeaderSize + inFirst) ThrowReadError(FileName(), got, blockSize_);
  blob.append(block.data() + mf::kBlockHeaderSize, static_cast<std::size_t>(inFirst));
  ReadLength(blob, offset + blockSize_, length - inFirst);
}

std::uint32_t TDBFClipperMemo::WriteValue(const TVirtualValue& value, TMemoKind /*kind*/) {
  std::string data = CheckedData(ValueBytes(value));
  return AppendBlocks(BlockHeader(data.size()), data, "");
}

std::size_t TDBFIVMemo::HeaderLength() const {
  return mf::kDBase4HeaderSize;
}

void TDBFIVMemo::EncodeHeader() {
  header_.assign(HeaderLength(), '\0');
  PutLE32(header_.data(), nextBlock_);
  std::string stem = std::filesystem::path(fileName_).filename().string();
  // Drops the last four characters, the extension: "orders.dbt" gives "orders". A name of four
  // characters or fewer leaves the field empty.
  stem = stem.size() > 4 ? stem.substr(0, stem.size() - 4) : std::string();
  // The stem is cut to the header field's size after conversion to ANSI, so any truncation happens
  // on ANSI bytes.
  stem = Utf8ToAnsi(stem).substr(0, mf::kDBase4HdrFileNameSize);
  std::copy(stem.begin(), stem.end(), header_.begin() + mf::kDBase4HdrFileName);
  std::copy(std::begin(mf::kDBase4Signature), std::end(mf::kDBase4Signature),
            header_.begin() + mf::kDBase4HdrSignature);
  PutLE16(header_.data() + mf::kDBase4HdrBlockSize, blockSize_);
}

void TDBFIVMemo::DecodeHeader() {
  nextBlock_ = GetLE32(header_.data());
  // Unlike dBase III, the block size comes from the file and is checked.
  SetBlockSize(GetLE16(header_.data() + mf::kDBase4HdrBlockSize));
}

void TDBFIVMemo::CreateNewFile() {
  blockSize_ = mf::kDBase4BlockSize;
  nextBlock_ = 1;
  EncodeHeader();
  std::string bytes(blockSize_, '\0');
  std::copy(header_.begin(), header_.end(), bytes.begin());
  WriteInitialFile(bytes);
}

void TDBFIVMemo::Open() {
  ReadHeaderBytes(HeaderLength());
  DecodeHeader();
}

void TDBFIVMemo::Read(std::string& blob, std::uint32_t startIndex, std::uint32_t /*len*/) {
  std::uint64_t offset = static_cast<std::uint64_t>(startIndex) * blockSize_;
  std::uint8_t head[mf::kBlockHeaderSize];
  std::size_t got = ReadAt(offset, head, sizeof head);
  if (got != sizeof head) ThrowReadError(FileName(), got, sizeof head);
  std::uint32_t sign = GetLE32(head);
  // The whole first word must match the signature, which is stricter than the Clipper check.
  if (sign != mf::kBlockHeaderSignValue) {
    throw Exception(fmt::sprintf("Wrong DBT BlockHeader Sign %.8X", sign));
  }
  std::uint32_t total = GetLE32(head + 4);
  if (total < mf::kBlockHeaderSize) {
    throw Exception(fmt::sprintf("Wrong DBT BlockHeader Size %.8X", total));
  }
  // The data follows the 8-byte header directly, continuing across block ends.
  ReadLength(blob, offset + mf::kBlockHeaderSize, total - mf::kBlockHeaderSize);
}

std::uint32_t TDBFIVMemo::WriteValue(const TVirtualValue& value, TMemoKind /*kind*/) {
  std::string data = CheckedData(ValueBytes(value));
  return AppendBlocks(BlockHeader(data.size()), data, "");
}

// ---------------------------------------------------------------------------
// FoxPro .FPT

std::uint32_t TDBFFoxProMemo::FirstDataBlock() const {
  // The 512-byte header spans 8 blocks of the default size; files with other
  // block sizes keep it whole as well.
  return static_cast<std::uint32_t>((mf::kFoxProHeaderSize + blockSize_ - 1) / blockSize_);
}

std::size_t TDBFFoxProMemo::HeaderLength() const {
  return mf::kFoxProHeaderSize;
}

void TDBFFoxProMemo::EncodeHeader() {
  // resize, not assign, so bytes of the 512-byte header other than these two fields keep what Open
  // read and are written back unchanged.
  header_.resize(HeaderLength(), '\0');
  PutBE32(header_.data(), nextBlock_);
  PutBE16(header_.data() + mf::kFoxProHdrBlockSize, blockSize_);
}

void TDBFFoxProMemo::DecodeHeader() {
  nextBlock_ = GetBE32(header_.data());
  SetBlockSize(GetBE16(header_.data() + mf::kFoxProHdrBlockSize));
}

void TDBFFoxProMemo::CreateNewFile() {
  blockSize_ = mf::kFoxProBlockSize;
  nextBlock_ = mf::kFoxProFirstBlock;
  // Cleared so that a new file's header is zero apart from the fields EncodeHeader sets.
  header_.clear();
  EncodeHeader();
  // The initial file is just the header; the first value starts at kFoxProFirstBlock.
  WriteInitialFile(header_);
}

void TDBFFoxProMemo::Open() {
  ReadHeaderBytes(HeaderLength());
  DecodeHeader();
}

void TDBFFoxProMemo::ZapMemo() {
  TDBFMemoFile::ZapMemo();
}

void TDBFFoxProMemo::Read(std::string& blob, std::uint32_t startIndex, std::uint32_t /*len*/) {
  std::uint64_t offset = static_cast<std::uint64_t>(startIndex) * blockSize_;
  std::uint8_t head[mf::kBlockHeaderSize];
  std::size_t got = ReadAt(offset, head, sizeof head);
  if (got != sizeof head) ThrowReadError(FileName(), got, sizeof head);
  // Here the stored length counts data bytes only, and the type word at offset 0 is not checked.
  ReadLength(blob, offset + mf::kBlockHeaderSize, GetBE32(head + 4));
}

std::uint32_t TDBFFoxProMemo::WriteValue(const TVirtualValue& value, TMemoKind kind) {
  std::string data = ValueBytes(value);
  if (data.size() > 0xFFFFFFFFull) throw Exception("Memo value too large");
  std::string head(mf::kBlockHeaderSize, '\0');
  // The type word records the value's kind: text, or picture for binary values.
  PutBE32(head.data(), kind == TMemoKind::Text ? mf::kFoxProTextBlock : mf::kFoxProPictureBlock);
  PutBE32(head.data() + 4, static_cast<std::uint32_t>(data.size()));
  return AppendBlocks(head, data, "");
}

// ---------------------------------------------------------------------------
// HiPer-Six .SMT

std::uint32_t TDBFHiPerSixMemo::FirstDataBlock() const {
  // The whole initial file, not just the header, is reserved, rounded up to whole blocks.
  return static_cast<std::uint32_t>((mf::kHiPerSixFileSize + blockSize_ - 1) / blockSize_);
}

std::size_t TDBFHiPerSixMemo::HeaderLength() const {
  return mf::kHiPerSixHeaderSize;
}

void TDBFHiPerSixMemo::EncodeHeader() {
  header_.assign(HeaderLength(), '\0');
  PutLE32(header_.data(), nextBlock_);
  PutLE32(header_.data() + 4, blockSize_);
  std::copy(std::begin(mf::kHiPerSixSignature), std::end(mf::kHiPerSixSignature),
            header_.begin() + 8);
}

void TDBFHiPerSixMemo::DecodeHeader() {
  nextBlock_ = GetLE32(header_.data());
  // The size is stored as 32 bits; only the low 16 are taken.
  SetBlockSize(GetLE32(header_.data() + 4) & 0xFFFF);
}

void TDBFHiPerSixMemo::CreateNewFile() {
  blockSize_ = mf::kHiPerSixBlockSize;
  nextBlock_ = mf::kHiPerSixFirstBlock;
  EncodeHeader();
  std::string bytes(mf::kHiPerSixFileSize, '\0');
  std::copy(header_.begin(), header_.end(), bytes.begin());
  WriteInitialFile(bytes);
}

void TDBFHiPerSixMemo::Open() {
  ReadHeaderBytes(HeaderLength());
  DecodeHeader();
}

void TDBFHiPerSixMemo::ZapMemo() {
  TDBFMemoFile::ZapMemo();
}

void TDBFHiPerSixMemo::Read(std::string& blob, std::uint32_t startIndex, std::uint32_t len) {
  // The record supplies the length, and the bytes start right at the block with no header.
  ReadLength(blob, static_cast<std::uint64_t>(startIndex) * blockSize_, len);
}

std::uint32_t TDBFHiPerSixMemo::WriteValue(const TVirtualValue& value, TMemoKind /*kind*/) {
  std::string data = ValueBytes(value);
  // Placement follows the logical end, including pending bytes, rather than nextBlock_.
  std::uint64_t size = LogicalSize();
  // With 512-byte blocks and a size of 1000, the padding is 24 and firstBlock is 2. Adding 100
  // data bytes gives an end of 1124, so next is 3. The tail is left unpadded, which can leave the
  // file ending mid-block.
  std::uint64_t pad = (blockSize_ - size % blockSize_) % blockSize_;
  std::uint64_t firstBlock = (size + pad) / blockSize_;
  std::uint64_t end = size + pad + data.size();
  std::uint64_t next = (end + blockSize_ - 1) / blockSize_;
  if (next > 0xFFFFFFFFull || data.size() > 0xFFFFFFFFull) {
    throw Exception("Memo file is full: " + fileName_);
  }
  std::string bytes(static_cast<std::size_t>(pad), '\0');
  bytes += data;
  WriteAt(size, bytes);
  nextBlock_ = static_cast<std::uint32_t>(next);
  WriteHeader();
  return static_cast<std::uint32_t>(firstBlock);
}

}  // namespace tabulith::dbf
