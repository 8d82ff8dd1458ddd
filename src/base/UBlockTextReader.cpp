#include "UBlockTextReader.h"

#include <algorithm>
#include <cstring>

#include "UCharsetUtil.h"
#include "UEncoding.h"
#include "ULogger.h"

namespace tabulith {

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
constexpr std::size_t kMinBlockSize = 16;

char32_t Utf16Unit(const unsigned char* p, std::size_t index, bool bigEndian) {
  const unsigned char* u = p + 2 * index;
  return bigEndian ? (char32_t(u[0]) << 8) | u[1] : (char32_t(u[1]) << 8) | u[0];
}

}  // namespace

TBlockTextReader::TBlockTextReader(std::size_t blockSize, std::uint64_t memoryCopyLimit)
    : blockSize_(std::max(blockSize, kMinBlockSize)), memoryCopyLimit_(memoryCopyLimit) {}

void TBlockTextReader::Open(const std::string& fileName) {
  file_ = TFileHandle();
  memory_.reset();
  memoryFilled_ = 0;
  buffer_ = std::string();
  inMemory_ = false;
  fileSize_ = 0;

  TFileHandle file(fileName, TFileHandle::Mode::Read);
  std::uint64_t size = file.Size();
  std::string head(4, '\0');
  head.resize(file.ReadAt(0, head.data(), head.size()));
  fileName_ = fileName;
  bom_ = GetBomOfBytes(head);
  charsetWithoutBom_ = GuessCharsetOfBytes(head);
  if (size < memoryCopyLimit_) {
    // Left unwritten until reading reaches it: untouched pages cost nothing.
    memory_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
    inMemory_ = true;
  }
  file_ = std::move(file);
  fileSize_ = size;
  encodingName_ = std::string(kEncodingAutoDetect);
  std::string charset = bom_.empty() ? charsetWithoutBom_ : GetCharsetByBom(bom_);
  decoding_ = charset == kEncodingUtf8               ? TDecoding::Utf8
              : charset == kEncodingUnicode          ? TDecoding::Utf16Le
              : charset == kEncodingUnicodeBigEndian ? TDecoding::Utf16Be
                                                     : TDecoding::Ansi;
  startOffset_ = 0;
  ClearBlockState();
}

void TBlockTextReader::SetEncodingName(const std::string& name) {
  std::string resolved = name;
  if (name.empty() || name == kEncodingAutoDetect) {
    // Without a byte-order mark the zero-byte guess decides, so a plain UTF-8
    // file is read as UTF-8 (with the per-block ANSI fallback), not as ANSI.
    resolved = bom_.empty() ? charsetWithoutBom_ : GetCharsetByBom(bom_);
  }
  encodingName_ = resolved;
  firstBlockKept_ = false;  // a Reset decodes it again in the new encoding
  TLog::GetLogger().Debug("BlockTextReader EncodingName " + resolved);
  if (resolved == kEncodingUtf8)
    decoding_ = TDecoding::Utf8;
  else if (resolved == kEncodingUnicode)
    decoding_ = TDecoding::Utf16Le;
  else if (resolved == kEncodingUnicodeBigEndian)
    decoding_ = TDecoding::Utf16Be;
  else
    decoding_ = TDecoding::Ansi;
}

void TBlockTextReader::SetStartPosition(std::uint64_t offset) {
  startOffset_ = offset;
  ClearBlockState();
}

void TBlockTextReader::Reset() {
  if (firstBlockKept_) {
    // The block is the first from the start position, decoded from the
    // copy in memory as decoding it again would: its lines start over.
    nextLine_ = 0;
    currentLine_.clear();
    linesRead_ = 0;
    return;
  }
  ClearBlockState();
}

void TBlockTextReader::ClearBlockState() {
  firstBlockKept_ = false;
  blockLoaded_ = false;
  consumed_ = startOffset_;
  loaded_ = startOffset_;
  buffer_.clear();
  blockText_.clear();
  lines_.clear();
  nextLine_ = 0;
  pieces_.clear();
  firstBlock_ = startOffset_ == 0;
  currentLine_.clear();
  linesRead_ = 0;
}

bool TBlockTextReader::HasMoreLines() {
  while (nextLine_ >= lines_.size()) {
    if (!LoadBlock()) return false;
  }
  return true;
}

void TBlockTextReader::ReadLine() {
  if (!HasMoreLines()) {
    currentLine_.clear();
    return;
  }
  const auto& [offset, length] = lines_[nextLine_++];
  currentLine_.assign(blockText_, offset, length);
  ++linesRead_;
}

// Decodes the bytes up to the last complete line break within the next block
// and splits them into lines. A line that has no break within a whole block is
// decoded piece by piece into pieces_ until its end is found. Returns false
// when the file holds no more lines.
bool TBlockTextReader::LoadBlock() {
  firstBlockKept_ = false;
  const bool first = !blockLoaded_;
  blockLoaded_ = true;
  lines_.clear();
  nextLine_ = 0;
  while (consumed_ < fileSize_) {
    std::string_view window = NextWindow();
    if (window.empty()) break;  // the file shrank while being read
    bool atEnd = loaded_ >= fileSize_;
    std::size_t end = atEnd ? window.size() : FindLastLineEnd(window);
    if (end == kNotFound) {
      std::size_t piece = PieceEnd(window);
      DecodeInto(window.substr(0, piece), decodeScratch_);
      pieces_ += decodeScratch_;
      Consume(piece);
      continue;
    }
    DecodeInto(window.substr(0, end), decodeScratch_);
    Consume(end);
    if (pieces_.empty()) {
      blockText_.swap(decodeScratch_);
    } else {
      pieces_ += decodeScratch_;
      blockText_.swap(pieces_);
      pieces_.clear();
    }
    SplitBlockText();
    if (!lines_.empty()) {
      firstBlockKept_ = first && inMemory_;
      return true;
    }
  }
  if (!pieces_.empty()) {
    blockText_.swap(pieces_);
    pieces_.clear();
    SplitBlockText();
  }
  return !lines_.empty();
}

// The bytes not yet decoded followed by up to one block more.
std::string_view TBlockTextReader::NextWindow() {
  std::size_t carry = static_cast<std::size_t>(loaded_ - consumed_);
  std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, fileSize_ - loaded_));
  if (inMemory_) {
    FillMemory(loaded_ + want);
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, fileSize_ - loaded_));
    loaded_ += want;
    return std::string_view(memory_.get() + consumed_, carry + want);
  }
  buffer_.resize(carry + want);
  std::size_t got = file_.ReadAt(loaded_, buffer_.data() + carry, want);
  if (got < want) {
    buffer_.resize(carry + got);
    fileSize_ = loaded_ + got;
  }
  loaded_ += got;
  return buffer_;
}

// Reads the file into memory up to byte `end`, or to where it now ends when
// it shrank since it was opened.
void TBlockTextReader::FillMemory(std::uint64_t end) {
  if (memoryFilled_ >= end) return;
  const auto want = static_cast<std::size_t>(end - memoryFilled_);
  std::size_t got = file_.ReadAt(memoryFilled_, memory_.get() + memoryFilled_, want);
  memoryFilled_ += got;
  if (got < want) fileSize_ = memoryFilled_;
  // Everything is in memory: the file is no longer needed.
  if (memoryFilled_ == fileSize_) file_ = TFileHandle();
}

void TBlockTextReader::Consume(std::size_t count) {
  consumed_ += count;
  if (!inMemory_) buffer_.erase(0, count);
}

// The length of the prefix of `bytes` that ends with a complete line break;
// kNotFound when there is none. A CR as the very last byte is not complete:
// the LF of a CR LF pair may follow in the next block.
std::size_t TBlockTextReader::FindLastLineEnd(std::string_view bytes) const {
  if (IsUtf16()) return FindLastLineEndUtf16(bytes);
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  const void* lf = memrchr(p, '\n', n);
  std::size_t afterLf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1 : 0;
  if (n > afterLf + 1) {
    if (const void* cr = memrchr(p + afterLf, '\r', n - 1 - afterLf))
      return static_cast<std::size_t>(static_cast<const char*>(cr) - p) + 1;
  }
  return lf ? afterLf : kNotFound;
}

std::size_t TBlockTextReader::FindLastLineEndUtf16(std::string_view bytes) const {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  bool be = decoding_ == TDecoding::Utf16Be;
  std::size_t units = bytes.size() / 2;
  for (std::size_t u = units; u-- > 0;) {
    char32_t unit = Utf16Unit(p, u, be);
    if (unit == U'\n' || (unit == U'\r' && u + 1 < units)) return 2 * (u + 1);
  }
  return kNotFound;
}

// For a window without any complete line break: how much of it can be decoded
// now without splitting a character, a surrogate pair or a possible CR LF.
std::size_t TBlockTextReader::PieceEnd(std::string_view bytes) const {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (IsUtf16()) {
    bool be = decoding_ == TDecoding::Utf16Be;
    std::size_t units = bytes.size() / 2;
    if (units > 0 && Utf16Unit(p, units - 1, be) == U'\r') --units;
    if (units > 0) {
      char32_t last = Utf16Unit(p, units - 1, be);
      if (last >= 0xD800 && last <= 0xDBFF) --units;
    }
    return 2 * units;
  }
  std::size_t n = bytes.size();
  if (n > 0 && p[n - 1] == '\r') --n;
  if (decoding_ == TDecoding::Utf8) {
    std::size_t tail = 0;  // continuation bytes at the end
    while (tail < 3 && tail < n && (p[n - 1 - tail] & 0xC0) == 0x80) ++tail;
    if (tail < n) {
      unsigned char lead = p[n - 1 - tail];
      std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length > tail + 1) n -= tail + 1;
    }
  }
  return n;
}

void TBlockTextReader::DecodeInto(std::string_view bytes, std::string& out) const {
  switch (decoding_) {
    case TDecoding::Utf8:
      // A block that is not valid UTF-8 is taken for ANSI text.
      if (IsValidUtf8(bytes))
        out.assign(bytes);
      else
        out = AnsiToUtf8(bytes);
      break;
    case TDecoding::Utf16Le:
      out = Utf16ToUtf8(bytes, false);
      break;
    case TDecoding::Utf16Be:
      out = Utf16ToUtf8(bytes, true);
      break;
    case TDecoding::Ansi:
      out = AnsiToUtf8(bytes);
      break;
  }
}

// Splits blockText_ at CR LF, LF and CR into lines_; a final line break adds
// no empty line. The first line of the file loses a leading U+FEFF (the
// decoded byte-order mark).
void TBlockTextReader::SplitBlockText() {
  const char* p = blockText_.data();
  std::size_t n = blockText_.size();
  std::size_t pos = 0;
  if (firstBlock_) {
    firstBlock_ = false;
    if (blockText_.starts_with("\xEF\xBB\xBF")) {
      pos = 3;
      if (n == 3) lines_.emplace_back(pos, 0);  // a file holding only the mark: one empty line
    }
  }
  std::size_t nextLf = 0;  // position of the next LF at or after pos; n when none
  bool lfKnown = false;
  while (pos < n) {
    if (!lfKnown || nextLf < pos) {
      const void* lf = std::memchr(p + pos, '\n', n - pos);
      nextLf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
      lfKnown = true;
    }
    if (const void* cr = std::memchr(p + pos, '\r', nextLf - pos)) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
      lines_.emplace_back(pos, at - pos);
      pos = at + 1;
      if (pos < n && p[pos] == '\n') ++pos;
      continue;
    }
    lines_.emplace_back(pos, nextLf - pos);
    pos = nextLf + 1;
  }
}

}  // namespace tabulith
