#include "UFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "UException.h"

namespace tabulith {

namespace {

[[noreturn]] void ThrowIo(const std::string& what, const std::string& fileName, int error) {
  throw EInOutError(what + " \"" + fileName + "\". " + std::strerror(error));
}

}  // namespace

TFileHandle::TFileHandle(const std::string& fileName, Mode mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::ReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case Mode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  fd_ = ::open(fileName.c_str(), flags, 0666);
  if (fd_ < 0) ThrowIo("Cannot open file", fileName, errno);
}

TFileHandle::~TFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : fd_(other.fd_), fileName_(std::move(other.fileName_)) {
  other.fd_ = -1;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    fileName_ = std::move(other.fileName_);
    other.fd_ = -1;
  }
  return *this;
}

std::uint64_t TFileHandle::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowIo("Cannot read the size of", fileName_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t TFileHandle::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("Cannot read file", fileName_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileHandle::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("Cannot read file", fileName_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void TFileHandle::Write(const void* data, std::size_t count) {
  auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("Cannot write file", fileName_, errno);
    }
    if (n == 0) ThrowIo("Cannot write file", fileName_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void TFileHandle::WriteAt(std::uint64_t offset, const void* data, std::size_t count) {
  auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("Cannot write file", fileName_, errno);
    }
    if (n == 0) ThrowIo("Cannot write file", fileName_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void TFileHandle::Truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    ThrowIo("Cannot resize file", fileName_, errno);
}

void TFileHandle::Sync() {
  if (::fsync(fd_) != 0) ThrowIo("Cannot flush file", fileName_, errno);
}

void TFileHandle::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ThrowIo("Cannot close file", fileName_, errno);
}

std::string ReadFileBytes(const std::string& fileName) {
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  std::string bytes(file.Size(), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

void WriteFileBytes(const std::string& fileName, std::string_view bytes) {
  TFileHandle file(fileName, TFileHandle::Mode::Create);
  file.Write(bytes);
  file.Close();
}

void WriteFileBytesAtomic(const std::string& fileName, std::string_view bytes, bool ownerOnly) {
  std::string temp = fileName + ".tmp~";
  try {
    // A leftover temporary file may carry wider permissions: start afresh.
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    TFileHandle file(temp, TFileHandle::Mode::Create);
    struct stat old {};
    if (ownerOnly) {
      if (::fchmod(file.Descriptor(), S_IRUSR | S_IWUSR) != 0)
        ThrowIo("Cannot protect file", temp, errno);
    } else if (::stat(fileName.c_str(), &old) == 0) {
      ::fchmod(file.Descriptor(), old.st_mode & 07777);
    }
    file.Write(bytes);
    file.Sync();
    file.Close();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw;
  }
  if (::rename(temp.c_str(), fileName.c_str()) != 0) {
    int error = errno;
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    ThrowIo("Cannot replace file", fileName, error);
  }
}

}  // namespace tabulith
