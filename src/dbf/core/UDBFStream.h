#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "UDBFTypes.h"
#include "UException.h"

// File access of the DBF engine. Tables and memo files read and write only
// through these two interfaces, so that a test can hand in a file system that
// returns short reads, failing writes or a full disk.
namespace tabulith::dbf {

enum class TFileAccess : std::uint8_t { ReadOnly, ReadWrite };

// A file another process holds with a sharing mode that excludes ours.
class EDBFFileLocked : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

class TBlockCacheStream;

// One open file. Reads and writes take an absolute offset.
class TDBFStream {
 public:
  virtual ~TDBFStream() = default;
  virtual const std::string& FileName() const = 0;
  // Reads up to `count` bytes; returns the number read (fewer at the end of
  // the file, or when the file system gives fewer). Throws EInOutError on an
  // operating-system error.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
  // Writes up to `count` bytes; returns the number written, fewer when the
  // disk is full. Throws EInOutError on any other operating-system error.
  virtual std::size_t WriteAt(std::uint64_t offset, const void* data, std::size_t count) = 0;
  virtual std::uint64_t Size() = 0;
  virtual void Truncate(std::uint64_t size) = 0;
  // The block cache this stream is, if it is one (asked on every index
  // node access, where a dynamic_cast shows).
  virtual TBlockCacheStream* AsBlockCache() { return nullptr; }
  // A stream another thread may write [offset, offset + count) through while
  // this one is not used for those bytes, or null when there is none. What
  // this stream keeps of those bytes is dropped first.
  virtual TDBFStream* BackgroundWriter(std::uint64_t offset, std::size_t count) {
    (void)offset;
    (void)count;
    return nullptr;
  }
};

// A stream that reads ahead while it is read front to back. A read that
// continues exactly where the last one ended is served from a buffer filled
// with one large read; any other read goes straight to the file and ends
// the run, and a write or truncation over the buffered bytes drops them, so
// what is read is never older than this object's own writes. Scans of a
// table then cost one system call per buffer instead of one per record.
class TReadAheadStream : public TDBFStream {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  explicit TReadAheadStream(std::unique_ptr<TDBFStream> file) : file_(std::move(file)) {}
  const std::string& FileName() const override { return file_->FileName(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;
  std::size_t WriteAt(std::uint64_t offset, const void* data, std::size_t count) override;
  std::uint64_t Size() override { return file_->Size(); }
  void Truncate(std::uint64_t size) override;
  TDBFStream* BackgroundWriter(std::uint64_t offset, std::size_t count) override;

 private:
  void Drop() { bufferEnd_ = bufferStart_; }
  // Forgets what is read ahead over bytes about to be written.
  void DropOver(std::uint64_t offset, std::size_t count);
  std::unique_ptr<TDBFStream> file_;
  std::string buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::uint64_t bufferEnd_ = 0;    // end of the valid bytes
  // Where the next read would start if the reader goes on front to back;
  // UINT64_MAX before the first read.
  std::uint64_t nextRead_ = UINT64_MAX;
};

// A stream that keeps in memory the blocks of one size read from or
// written to the file, for an index whose tree walks read the same nodes
// over and over. A read of exactly one block is served from memory once the
// block was read or written whole; a read that lies inside a kept block is
// served from it too. Every write goes to the file first and then into the
// kept blocks it overlaps (a short write drops them, as what the file holds
// there is then unknown), a truncation drops the blocks it cuts, so the
// kept bytes are always the file's own as long as no other writer changes
// the file: only a stream opened with a sharing mode that keeps other
// writers out may be wrapped. Each block carries a stamp, unique in the
// process and renewed by every change, that tells users of the block's
// bytes whether what they derived from it is still current.
//
// While deferring (a batch of appends), a write that is one whole block or
// falls inside a kept block stays in memory and reaches the file at Flush,
// every block written once with its last bytes, in file order; any other
// write goes to the file at once. Reads still see the last bytes written:
// a read the kept blocks cannot serve first flushes the blocks it meets,
// and a truncation flushes them all. The file then ends up byte for byte
// as the writes one by one would leave it.
class TBlockCacheStream : public TDBFStream {
 public:
  // Blocks kept at most; reaching it flushes and drops them all.
  static constexpr std::size_t kDefaultMaxBlocks = 16384;
  // `flushFailure` is what a deferred write that fails at Flush throws
  // (with the file's name, as WriteExact does).
  TBlockCacheStream(std::unique_ptr<TDBFStream> file, std::size_t blockSize,
                    std::string flushFailure, std::size_t maxBlocks = kDefaultMaxBlocks);
  // Flushes what is still deferred; a failure then is lost.
  ~TBlockCacheStream() override;
  TBlockCacheStream* AsBlockCache() override { return this; }
  TBlockCacheStream(const TBlockCacheStream&) = delete;
  TBlockCacheStream& operator=(const TBlockCacheStream&) = delete;
  const std::string& FileName() const override { return file_->FileName(); }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;
  std::size_t WriteAt(std::uint64_t offset, const void* data, std::size_t count) override;
  std::uint64_t Size() override;
  void Truncate(std::uint64_t size) override;

  // Starts or ends deferring; ending flushes.
  void SetDeferred(bool deferred);
  bool Deferred() const { return deferred_; }
  // Writes every deferred block to the file. A failure drops every kept
  // block (the batch has failed; nothing is written twice) and throws.
  void Flush();
  std::size_t BlockSize() const { return blockSize_; }
  // The stamp of the block kept at `offset`, 0 when none is kept.
  std::uint64_t Stamp(std::uint64_t offset) const;
  std::size_t BlockCount() const { return blocks_.size(); }
  // Reads that went to the file (a test's view of what the cache saves).
  std::uint64_t FileReads() const { return fileReads_; }

  // Blocks whose current bytes the stream's owner holds elsewhere (a node
  // changed in memory and not yet encoded). Any read, write or truncation
  // that touches a pending block first calls the writer, which must clear
  // the mark and write the block; so nothing ever sees its old bytes.
  void SetPendingWriter(std::function<void(std::uint64_t offset)> writer) {
    pendingWriter_ = std::move(writer);
  }
  void MarkPending(std::uint64_t offset) { pending_.insert(offset); }
  void ClearPending(std::uint64_t offset) { pending_.erase(offset); }
  void ClearAllPending() { pending_.clear(); }
  bool Pending(std::uint64_t offset) const { return pending_.count(offset) != 0; }
  // While suspended, reads and writes go through without the writer (an
  // undo that puts back old bytes and the owner's state together).
  void SuspendPending(bool suspended) { pendingSuspended_ = suspended; }

 private:
  struct TBlock {
    std::string Bytes;
    std::uint64_t Stamp = 0;
    bool Dirty = false;  // deferred: newer than the file
  };
  void Keep(std::uint64_t offset, const void* data, bool dirty);
  // Flushes the deferred blocks that overlap [offset, end).
  void FlushRange(std::uint64_t offset, std::uint64_t end);
  void DropAll();
  // Has the pending blocks that overlap [offset, end) written.
  void WritePendingIn(std::uint64_t offset, std::uint64_t end);
  std::unique_ptr<TDBFStream> file_;
  std::size_t blockSize_;
  std::size_t maxBlocks_;
  std::string flushFailure_;
  bool deferred_ = false;
  std::size_t dirtyCount_ = 0;
  std::map<std::uint64_t, TBlock> blocks_;
  // The file's size while known; writes and truncations keep it current.
  std::optional<std::uint64_t> size_;
  std::uint64_t fileReads_ = 0;
  std::set<std::uint64_t> pending_;
  std::function<void(std::uint64_t)> pendingWriter_;
  bool pendingSuspended_ = false;
};

// Opens and creates files. The sharing mode is kept between processes for as
// long as the returned stream lives: cmShared denies writing to others,
// cmExclusive denies reading and writing, cmUnsafe denies nothing. A file held
// by another process in a conflicting way fails with EDBFFileLocked.
class TDBFFileSystem {
 public:
  virtual ~TDBFFileSystem() = default;
  // Throws EInOutError when the file cannot be opened.
  virtual std::unique_ptr<TDBFStream> Open(const std::string& fileName, TFileAccess access,
                                           TDBFConnectMode share) = 0;
  // Creates the file or empties an existing one, opened read-write.
  virtual std::unique_ptr<TDBFStream> Create(const std::string& fileName,
                                             TDBFConnectMode share) = 0;
  virtual bool Exists(const std::string& fileName) = 0;
  // Deletes a file; renames one over another (replacing it in one step).
  // Both return 0 or the errno value of the failure.
  virtual int Remove(const std::string& fileName);
  virtual int Rename(const std::string& from, const std::string& to);

  // The real file system; the one every table uses unless told otherwise.
  static TDBFFileSystem& Default();
};

// "Cannot open file \"%s\". The file is in use by another process"
std::string FileLockedMessage(const std::string& fileName);

// What a short write of table data says, with the bytes written and wanted.
inline constexpr char kShortWriteMessage[] = "Written %d bytes instead of %d";

// Writes all `count` bytes at `offset`. A short write throws `failure` (with
// the bytes written and wanted in place of its two %d, where it has them)
// followed by the name of the file, so every write error says which file of
// a table failed.
void WriteExact(TDBFStream& stream, std::uint64_t offset, const void* data, std::size_t count,
                const std::string& failure = kShortWriteMessage);

}  // namespace tabulith::dbf
