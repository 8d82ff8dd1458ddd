#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

 private:
  void Drop() { bufferEnd_ = bufferStart_; }
  std::unique_ptr<TDBFStream> file_;
  std::string buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::uint64_t bufferEnd_ = 0;    // end of the valid bytes
  // Where the next read would start if the reader goes on front to back;
  // UINT64_MAX before the first read.
  std::uint64_t nextRead_ = UINT64_MAX;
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
