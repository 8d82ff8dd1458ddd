#include "UDBFStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/printf.h>

namespace tabulith::dbf {

namespace {

// Sharing is expressed with open-file-description locks on four bytes far
// beyond any real data, so they never meet the byte-range locks other
// programs take on records: each open holds a shared lock on the byte of its
// access (read, write) and on the byte of what it denies (read, write). A
// wanted access conflicts with another open's deny byte and vice versa.
constexpr off_t kLockBase = static_cast<off_t>(1) << 62;
constexpr off_t kAccessRead = kLockBase;
constexpr off_t kAccessWrite = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool SetSharedLock(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when some other open file description holds a lock on the byte.
bool IsLockedByOthers(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// Takes this open's locks first and checks for conflicts afterwards, so two
// processes racing for the same file can both fail but never both succeed.
bool AcquireSharing(int fd, TFileAccess access, TDBFConnectMode share) {
  bool write = access == TFileAccess::ReadWrite;
  bool denyRead = share == cmExclusive;
  bool denyWrite = share != cmUnsafe;
  bool ok = SetSharedLock(fd, kAccessRead) && (!write || SetSharedLock(fd, kAccessWrite)) &&
            (!denyRead || SetSharedLock(fd, kDenyRead)) &&
            (!denyWrite || SetSharedLock(fd, kDenyWrite));
  if (!ok) return false;
  if (IsLockedByOthers(fd, kDenyRead)) return false;
  if (write && IsLockedByOthers(fd, kDenyWrite)) return false;
  if (denyRead && IsLockedByOthers(fd, kAccessRead)) return false;
  if (denyWrite && IsLockedByOthers(fd, kAccessWrite)) return false;
  return true;
}

class TPosixStream : public TDBFStream {
 public:
  TPosixStream(std::string fileName, int fd) : fileName_(std::move(fileName)), fd_(fd) {}
  ~TPosixStream() override { ::close(fd_); }
  TPosixStream(const TPosixStream&) = delete;
  TPosixStream& operator=(const TPosixStream&) = delete;

  const std::string& FileName() const override { return fileName_; }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("read", errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::size_t WriteAt(std::uint64_t offset, const void* data, std::size_t count) override {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
      if (n < 0) Fail("write", errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // Positioned writes change nothing in this object: any thread may make them.
  TDBFStream* BackgroundWriter(std::uint64_t, std::size_t) override { return this; }

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail("stat", errno);
    return static_cast<std::uint64_t>(st.st_size);
  }

  void Truncate(std::uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("truncate", errno);
  }

 private:
  [[noreturn]] void Fail(const char* what, int error) const {
    throw EInOutError(fmt::sprintf("Cannot %s file \"%s\". %s", what, fileName_, ErrnoText(error)));
  }

  std::string fileName_;
  int fd_;
};

class TPosixFileSystem : public TDBFFileSystem {
 public:
  std::unique_ptr<TDBFStream> Open(const std::string& fileName, TFileAccess access,
                                   TDBFConnectMode share) override {
    int flags = (access == TFileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    return OpenWithSharing(fileName, flags, access, share, false);
  }

  std::unique_ptr<TDBFStream> Create(const std::string& fileName, TDBFConnectMode share) override {
    // Not O_TRUNC: the file is emptied only once the sharing check passed, so
    // creating over a table another process has open cannot destroy it.
    return OpenWithSharing(fileName, O_RDWR | O_CREAT | O_CLOEXEC, TFileAccess::ReadWrite, share,
                           true);
  }

  bool Exists(const std::string& fileName) override {
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

 private:
  static std::unique_ptr<TDBFStream> OpenWithSharing(const std::string& fileName, int flags,
                                                     TFileAccess access, TDBFConnectMode share,
                                                     bool truncate) {
    int fd = ::open(fileName.c_str(), flags, 0644);
    if (fd < 0) {
      int error = errno;
      throw EInOutError(fmt::sprintf("Cannot open file \"%s\". %s", fileName, ErrnoText(error)));
    }
    auto stream = std::make_unique<TPosixStream>(fileName, fd);
    if (!AcquireSharing(fd, access, share)) throw EDBFFileLocked(FileLockedMessage(fileName));
    if (truncate) stream->Truncate(0);
    return stream;
  }
};

}  // namespace

std::string FileLockedMessage(const std::string& fileName) {
  return fmt::sprintf("Cannot open file \"%s\". The file is in use by another process", fileName);
}

TDBFFileSystem& TDBFFileSystem::Default() {
  static TPosixFileSystem fileSystem;
  return fileSystem;
}

int TDBFFileSystem::Remove(const std::string& fileName) {
  return std::remove(fileName.c_str()) == 0 ? 0 : errno;
}

int TDBFFileSystem::Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void WriteExact(TDBFStream& stream, std::uint64_t offset, const void* data, std::size_t count,
                const std::string& failure) {
  std::size_t written = stream.WriteAt(offset, data, count);
  if (written == count) return;
  std::string what =
      failure.find("%d") != std::string::npos ? fmt::sprintf(failure, written, count) : failure;
  throw Exception(what + "\r\n" + stream.FileName());
}

std::size_t TReadAheadStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  bool sequential = offset == nextRead_;
  if (!sequential || count >= kBufferSize) {
    Drop();
    std::size_t got = file_->ReadAt(offset, buffer, count);
    nextRead_ = offset + got;
    return got;
  }
  if (offset < bufferStart_ || offset + count > bufferEnd_) {
    // Refill from here: the records that follow come from this one read.
    buffer_.resize(kBufferSize);
    std::size_t got = file_->ReadAt(offset, buffer_.data(), buffer_.size());
    bufferStart_ = offset;
    bufferEnd_ = offset + got;
  }
  std::size_t available = offset < bufferEnd_ ? static_cast<std::size_t>(bufferEnd_ - offset) : 0;
  std::size_t got = std::min(count, available);
  std::memcpy(buffer, buffer_.data() + (offset - bufferStart_), got);
  nextRead_ = offset + got;
  return got;
}

void TReadAheadStream::DropOver(std::uint64_t offset, std::size_t count) {
  if (offset < bufferEnd_ && offset + count > bufferStart_) Drop();
  nextRead_ = UINT64_MAX;
}

std::size_t TReadAheadStream::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  DropOver(offset, count);
  return file_->WriteAt(offset, data, count);
}

TDBFStream* TReadAheadStream::BackgroundWriter(std::uint64_t offset, std::size_t count) {
  TDBFStream* writer = file_->BackgroundWriter(offset, count);
  if (writer) DropOver(offset, count);
  return writer;
}

void TReadAheadStream::Truncate(std::uint64_t size) {
  if (size < bufferEnd_) Drop();
  nextRead_ = UINT64_MAX;
  file_->Truncate(size);
}

// ---------------------------------------------------------------------------
// TBlockCacheStream

namespace {

// Stamps are unique across every cache stream of the process, so that a
// stamp taken from one stream never matches a block of another.
std::uint64_t NextStamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

TBlockCacheStream::TBlockCacheStream(std::unique_ptr<TDBFStream> file, std::size_t blockSize,
                                     std::string flushFailure, std::size_t maxBlocks)
    : file_(std::move(file)),
      blockSize_(blockSize),
      maxBlocks_(std::max<std::size_t>(1, maxBlocks)),
      flushFailure_(std::move(flushFailure)) {}

TBlockCacheStream::~TBlockCacheStream() {
  try {
    Flush();
  } catch (...) {
    // Nobody is left to tell; the owner flushes before it closes.
  }
}

void TBlockCacheStream::DropAll() {
  blocks_.clear();
  dirtyCount_ = 0;
}

void TBlockCacheStream::SetDeferred(bool deferred) {
  if (deferred && !deferred_) Size();  // deferred writes move the end from here on
  if (!deferred && deferred_) {
    deferred_ = false;
    Flush();
  }
  deferred_ = deferred;
}

void TBlockCacheStream::FlushRange(std::uint64_t offset, std::uint64_t end) {
  if (dirtyCount_ == 0) return;
  auto it = blocks_.lower_bound(offset >= blockSize_ ? offset - blockSize_ + 1 : 0);
  for (; it != blocks_.end() && it->first < end; ++it) {
    if (!it->second.Dirty) continue;
    std::size_t written = 0;
    try {
      written = file_->WriteAt(it->first, it->second.Bytes.data(), blockSize_);
    } catch (...) {
      DropAll();
      size_.reset();
      throw;
    }
    if (written != blockSize_) {
      DropAll();
      size_.reset();
      std::string what = flushFailure_.find("%d") != std::string::npos
                             ? fmt::sprintf(flushFailure_, written, blockSize_)
                             : flushFailure_;
      throw Exception(what + "\r\n" + file_->FileName());
    }
    it->second.Dirty = false;
    --dirtyCount_;
  }
}

void TBlockCacheStream::Flush() {
  FlushRange(0, UINT64_MAX);
}

void TBlockCacheStream::WritePendingIn(std::uint64_t offset, std::uint64_t end) {
  if (pending_.empty() || pendingSuspended_ || !pendingWriter_) return;
  for (;;) {
    auto it = pending_.lower_bound(offset >= blockSize_ ? offset - blockSize_ + 1 : 0);
    if (it == pending_.end() || *it >= end) return;
    std::uint64_t block = *it;
    pendingWriter_(block);
    // A writer that leaves the mark would be called for ever.
    pending_.erase(block);
  }
}

void TBlockCacheStream::Keep(std::uint64_t offset, const void* data, bool dirty) {
  if (blocks_.size() >= maxBlocks_ && blocks_.find(offset) == blocks_.end()) {
    Flush();
    DropAll();
  }
  TBlock& block = blocks_[offset];
  block.Bytes.assign(static_cast<const char*>(data), blockSize_);
  block.Stamp = NextStamp();
  if (dirty && !block.Dirty) ++dirtyCount_;
  block.Dirty = block.Dirty || dirty;
}

std::uint64_t TBlockCacheStream::Stamp(std::uint64_t offset) const {
  auto it = blocks_.find(offset);
  return it == blocks_.end() ? 0 : it->second.Stamp;
}

std::size_t TBlockCacheStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (!pending_.empty()) WritePendingIn(offset, offset + count);
  if (count <= blockSize_ && !blocks_.empty()) {
    // The last block that starts at or before the offset; blocks at odd
    // places may overlap, and a block kept holds the last bytes written
    // wherever it lies, so any one that holds the whole range serves.
    auto it = blocks_.upper_bound(offset);
    if (it != blocks_.begin()) {
      --it;
      if (offset + count <= it->first + blockSize_) {
        std::memcpy(buffer, it->second.Bytes.data() + (offset - it->first), count);
        return count;
      }
    }
  }
  // The file must hold what was written before it is read.
  FlushRange(offset, offset + count);
  ++fileReads_;
  std::size_t got = file_->ReadAt(offset, buffer, count);
  if (got < count && dirtyCount_ > 0) {
    // Deferred blocks beyond the file's end make the bytes before them part
    // of the file (zeros where nothing was written): write them first.
    FlushRange(offset + got, UINT64_MAX);
    got += file_->ReadAt(offset + got, static_cast<char*>(buffer) + got, count - got);
  }
  if (count == blockSize_ && got == count) Keep(offset, buffer, false);
  return got;
}

std::size_t TBlockCacheStream::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  const std::uint64_t end = offset + count;
  if (!pending_.empty()) WritePendingIn(offset, end);
  auto first = [&] {
    return blocks_.lower_bound(offset >= blockSize_ ? offset - blockSize_ + 1 : 0);
  };
  auto patch = [&](TBlock& block, std::uint64_t start, bool dirty) {
    // The part of the write that falls into this block.
    std::uint64_t from = std::max(start, offset);
    std::uint64_t to = std::min<std::uint64_t>(start + blockSize_, end);
    std::memcpy(block.Bytes.data() + (from - start),
                static_cast<const char*>(data) + (from - offset), to - from);
    block.Stamp = NextStamp();
    if (dirty && !block.Dirty) ++dirtyCount_;
    block.Dirty = block.Dirty || dirty;
  };
  if (deferred_) {
    bool held = count == blockSize_;
    if (!held && count < blockSize_ && !blocks_.empty()) {
      auto it = blocks_.upper_bound(offset);
      held = it != blocks_.begin() && end <= std::prev(it)->first + blockSize_;
    }
    if (held) {
      for (auto it = first(); it != blocks_.end() && it->first < end; ++it) {
        patch(it->second, it->first, true);
      }
      if (count == blockSize_) Keep(offset, data, true);
      size_ = std::max(Size(), end);
      return count;
    }
  }
  std::size_t written = 0;
  try {
    written = file_->WriteAt(offset, data, count);
  } catch (...) {
    // What the file holds there is unknown: clean blocks go, deferred ones
    // take the bytes meant for it, as they overwrite it whole at Flush.
    for (auto it = first(); it != blocks_.end() && it->first < end;) {
      if (it->second.Dirty) {
        patch(it->second, it->first, true);
        ++it;
      } else {
        it = blocks_.erase(it);
      }
    }
    size_.reset();
    throw;
  }
  for (auto it = first(); it != blocks_.end() && it->first < end;) {
    if (written != count && !it->second.Dirty) {
      it = blocks_.erase(it);
      continue;
    }
    patch(it->second, it->first, false);
    ++it;
  }
  if (written == count && count == blockSize_) Keep(offset, data, false);
  if (size_ && written > 0) size_ = std::max(*size_, offset + written);
  if (written != count) size_.reset();
  return written;
}

std::uint64_t TBlockCacheStream::Size() {
  if (!size_) {
    // Deferred blocks beyond the file's end count as written.
    std::uint64_t size = file_->Size();
    for (const auto& [offset, block] : blocks_) {
      if (block.Dirty) size = std::max<std::uint64_t>(size, offset + blockSize_);
    }
    size_ = size;
  }
  return *size_;
}

void TBlockCacheStream::Truncate(std::uint64_t size) {
  if (!pending_.empty()) WritePendingIn(size, UINT64_MAX);
  Flush();
  size_.reset();
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    it = it->first + blockSize_ > size ? blocks_.erase(it) : std::next(it);
  }
  file_->Truncate(size);
  size_ = size;
}

}  // namespace tabulith::dbf
