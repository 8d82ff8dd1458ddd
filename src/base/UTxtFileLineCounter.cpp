#include "UTxtFileLineCounter.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "UCharsetUtil.h"
#include "UException.h"
#include "UFile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tabulith {

namespace {

#if defined(__SSE2__)

// Sum of the 16 byte lanes of `counts`.
std::uint64_t SumBytes(__m128i counts) {
  __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// Sum of the 8 unsigned 16-bit lanes of `counts`.
std::uint64_t SumWords(__m128i counts) {
  alignas(16) std::uint32_t parts[4];
  __m128i lo = _mm_unpacklo_epi16(counts, _mm_setzero_si128());
  __m128i hi = _mm_unpackhi_epi16(counts, _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(parts), _mm_add_epi32(lo, hi));
  return std::uint64_t(parts[0]) + parts[1] + parts[2] + parts[3];
}

// Compares 64 bytes per step with `needle` (as bytes or as 16-bit units) and
// subtracts the all-ones matches from lane counters, which are added up
// before they can overflow.
template <bool kUnits>
std::uint64_t CountMatches(const char* p, std::size_t n, __m128i needle, std::size_t& done) {
  constexpr std::size_t kStep = 64;
  constexpr std::size_t kMaxSteps = kUnits ? 65535 : 255;  // per lane counter
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (n - i >= kStep) {
    std::size_t steps = std::min((n - i) / kStep, kMaxSteps);
    __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
    for (std::size_t s = 0; s < steps; ++s, i += kStep) {
      auto* v = reinterpret_cast<const __m128i*>(p + i);
      __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1);
      __m128i c = _mm_loadu_si128(v + 2), d = _mm_loadu_si128(v + 3);
      if constexpr (kUnits) {
        c0 = _mm_sub_epi16(c0, _mm_cmpeq_epi16(a, needle));
        c1 = _mm_sub_epi16(c1, _mm_cmpeq_epi16(b, needle));
        c2 = _mm_sub_epi16(c2, _mm_cmpeq_epi16(c, needle));
        c3 = _mm_sub_epi16(c3, _mm_cmpeq_epi16(d, needle));
      } else {
        c0 = _mm_sub_epi8(c0, _mm_cmpeq_epi8(a, needle));
        c1 = _mm_sub_epi8(c1, _mm_cmpeq_epi8(b, needle));
        c2 = _mm_sub_epi8(c2, _mm_cmpeq_epi8(c, needle));
        c3 = _mm_sub_epi8(c3, _mm_cmpeq_epi8(d, needle));
      }
    }
    if constexpr (kUnits)
      total += SumWords(c0) + SumWords(c1) + SumWords(c2) + SumWords(c3);
    else
      total += SumBytes(c0) + SumBytes(c1) + SumBytes(c2) + SumBytes(c3);
  }
  done = i;
  return total;
}

#endif

// Reads the file in chunks and counts line ends with `count`; the file's last
// two bytes (fewer for a shorter file) are left in `lastBytes`.
template <typename TCount>
std::int64_t CountInChunks(const std::string& fileName, std::size_t chunkSize, TCount count,
                           std::string& lastBytes) {
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint64_t size = file.Size();
  if (size == 0) return 0;
  std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, size));
  auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  std::uint64_t total = 0;
  std::size_t got = 0;
  lastBytes.clear();
  while ((got = file.Read(buffer.get(), bufferSize)) > 0) {
    total += count(std::string_view(buffer.get(), got));
    // Keep the last two bytes of the file, even when the last read is short.
    if (got >= 2)
      lastBytes.assign(buffer.get() + got - 2, 2);
    else
      lastBytes = (lastBytes.empty() ? std::string() : lastBytes.substr(1)) + buffer[0];
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace

std::uint64_t CountLineFeedBytes(std::string_view bytes) {
  std::size_t done = 0;
  std::uint64_t total = 0;
#if defined(__SSE2__)
  total = CountMatches<false>(bytes.data(), bytes.size(), _mm_set1_epi8('\n'), done);
#endif
  for (std::size_t i = done; i < bytes.size(); ++i) total += bytes[i] == '\n';
  return total;
}

std::uint64_t CountLineFeedUnits(std::string_view bytes, bool bigEndian) {
  std::size_t n = bytes.size() & ~std::size_t(1);
  std::size_t done = 0;
  std::uint64_t total = 0;
#if defined(__SSE2__)
  // Loaded as little-endian 16-bit lanes, 0A 00 reads 0x000A and 00 0A 0x0A00.
  __m128i needle = _mm_set1_epi16(static_cast<short>(bigEndian ? 0x0A00 : 0x000A));
  total = CountMatches<true>(bytes.data(), n, needle, done);
#endif
  const char first = bigEndian ? '\0' : '\n', second = bigEndian ? '\n' : '\0';
  for (std::size_t i = done; i < n; i += 2) total += bytes[i] == first && bytes[i + 1] == second;
  return total;
}

TTxtFileLineCounter::TTxtFileLineCounter(std::string fileName, std::size_t chunkSize)
    : fileName_(std::move(fileName)),
      chunkSize_(std::max<std::size_t>(2, (chunkSize + 1) & ~std::size_t(1))) {}

std::int64_t TTxtFileLineCounter::CountLines() const {
  try {
    std::string charset = GetFileCharset(fileName_);
    std::string last;
    if (charset == kEncodingUnicode || charset == kEncodingUnicodeBigEndian) {
      bool be = charset == kEncodingUnicodeBigEndian;
      std::int64_t lines = CountInChunks(
          fileName_, chunkSize_, [be](std::string_view b) { return CountLineFeedUnits(b, be); },
          last);
      std::string_view unit = be ? std::string_view("\0\n", 2) : std::string_view("\n\0", 2);
      if (!last.empty() && last != unit) ++lines;
      return lines;
    }
    std::int64_t lines = CountInChunks(fileName_, chunkSize_, CountLineFeedBytes, last);
    // A file ending in LF, or in LF and one zero byte, has no unterminated last line.
    bool endsWithBreak =
        !last.empty() &&
        (last.back() == '\n' || (last.size() == 2 && last == std::string_view("\n\0", 2)));
    if (!last.empty() && !endsWithBreak) ++lines;
    return lines;
  } catch (const EInOutError&) {
    return 0;
  }
}

std::int64_t GetFileLineCount(const std::string& fileName) {
  return TTxtFileLineCounter(fileName).CountLines();
}

}  // namespace tabulith
