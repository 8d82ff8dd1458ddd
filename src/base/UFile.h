#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulith {

// An open file descriptor that closes itself. Every read and write checks its
// byte count and throws EInOutError with the file name and reason on failure.
class TFileHandle {
 public:
  enum class Mode { Read, ReadWrite, Create, Append };
  TFileHandle() = default;
  // Throws EInOutError "Cannot open file \"<name>\". <reason>" when opening fails.
  TFileHandle(const std::string& fileName, Mode mode);
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& FileName() const { return fileName_; }
  std::uint64_t Size() const;
  // Reads up to `count` bytes at `offset`; returns how many were read (fewer
  // only at the end of the file).
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  // Reads from the current position; returns the bytes read (0 at the end).
  std::size_t Read(void* buffer, std::size_t count);
  // Writes all bytes or throws.
  void Write(const void* data, std::size_t count);
  void Write(std::string_view data) { Write(data.data(), data.size()); }
  void WriteAt(std::uint64_t offset, const void* data, std::size_t count);
  void Truncate(std::uint64_t size);
  void Sync();
  void Close();

 private:
  int fd_ = -1;
  std::string fileName_;
};

// The whole file as bytes; throws EInOutError when it cannot be read.
std::string ReadFileBytes(const std::string& fileName);
// Replaces the file with `bytes`.
void WriteFileBytes(const std::string& fileName, std::string_view bytes);
// Writes to a temporary file beside `fileName` and renames it over the target,
// so readers never see a half-written file. The new file keeps the permission
// bits of the file it replaces; with `ownerOnly` it is readable and writable by
// its owner alone (files that hold stored passwords), from the moment it exists.
void WriteFileBytesAtomic(const std::string& fileName, std::string_view bytes,
                          bool ownerOnly = false);

}  // namespace tabulith
