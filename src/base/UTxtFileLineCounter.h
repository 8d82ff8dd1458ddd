#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulith {

// Counts the lines of a text file without decoding it: LF bytes for UTF-8 and
// ANSI files, aligned LF code units for UTF-16 files (encoding from
// GetFileCharset), plus one for a last line without line break. Lines ended
// by a CR alone are not counted, although the block reader splits them.
class TTxtFileLineCounter {
 public:
  // Chunks small enough to stay in the CPU's cache between the kernel's copy
  // and the scan: with 64 MiB chunks every byte comes from main memory twice
  // and counting runs at less than half the speed.
  static constexpr std::size_t kChunkSize = 262144;

  // `chunkSize` (rounded up to an even number) exists for tests.
  explicit TTxtFileLineCounter(std::string fileName, std::size_t chunkSize = kChunkSize);
  // The line count; 0 for an empty file or one that cannot be opened or read.
  std::int64_t CountLines() const;

 private:
  std::string fileName_;
  std::size_t chunkSize_;
};

std::int64_t GetFileLineCount(const std::string& fileName);

// The number of 0A bytes in `bytes`.
std::uint64_t CountLineFeedBytes(std::string_view bytes);
// The number of two-byte units 0A 00 (little endian) or 00 0A (big endian) at
// even offsets of `bytes`; a trailing odd byte is ignored.
std::uint64_t CountLineFeedUnits(std::string_view bytes, bool bigEndian);

}  // namespace tabulith
