#include "UOneLineJsonObjectReader.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "UCharsetUtil.h"
#include "UFile.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::size_t kCountChunkSize = 262144;  // even, so UTF-16 units stay whole

// What Trim takes off a line.
bool IsBlankUnit(std::uint32_t unit) {
  return unit <= 0x20 || unit == 0x7F;
}
bool IsLineBreak(std::uint32_t unit) {
  return unit == '\n' || unit == '\r';
}

// Counts the lines holding something other than blanks, fed the file's bytes
// in pieces. A line breaks at CR or LF; the empty line between the CR and the
// LF of a CR LF pair is blank, so CR LF needs no case of its own.
class TNonBlankLineCounter {
 public:
  // Single-byte and UTF-8 text: no byte of a multi-byte character is a blank.
  void FeedBytes(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // The next CR at or after p (end when none): most files have none, or
    // one per line, so it is searched for once per piece or once per line.
    const char* nextCr = nullptr;
    while (p < end) {
      if (!inLine_) {
        while (p < end && IsBlankUnit(static_cast<unsigned char>(*p))) ++p;
        if (p == end) return;
        ++count_;
        inLine_ = true;
      }
      // The rest of a counted line says nothing more: jump to its end.
      if (!nextCr || nextCr < p) nextCr = Find(p, end, '\r');
      const char* stop = std::min(Find(p, nextCr, '\n'), nextCr);
      if (stop == end) return;  // the line goes on in the next piece
      inLine_ = false;
      p = stop + 1;
    }
  }

  // UTF-16: whole two-byte units only.
  void FeedUnits(std::string_view bytes, bool bigEndian) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
      std::uint32_t unit = bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0;
      if (IsLineBreak(unit)) {
        inLine_ = false;
      } else if (!inLine_ && !IsBlankUnit(unit)) {
        ++count_;
        inLine_ = true;
      }
    }
  }

  std::int64_t Count() const { return count_; }

 private:
  // The first `c` in [from, end), or end.
  static const char* Find(const char* from, const char* end, char c) {
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit ? static_cast<const char*>(hit) : end;
  }

  bool inLine_ = false;
  std::int64_t count_ = 0;
};

}  // namespace

std::int64_t CountNonBlankLines(const std::string& fileName) {
  std::string charset = GetFileCharset(fileName);
  bool utf16 = charset == kEncodingUnicode || charset == kEncodingUnicodeBigEndian;
  bool bigEndian = charset == kEncodingUnicodeBigEndian;
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  auto buffer = std::make_unique_for_overwrite<char[]>(kCountChunkSize);
  TNonBlankLineCounter counter;
  bool first = true;
  std::size_t got = 0;
  while ((got = file.Read(buffer.get(), kCountChunkSize)) > 0) {
    std::string_view bytes(buffer.get(), got);
    if (first) {
      // The byte-order mark is no text (the block reader drops it too).
      std::string bom = GetBomOfBytes(bytes.substr(0, 4));
      if (!bom.empty() && GetCharsetByBom(bom) == charset) bytes.remove_prefix(bom.size());
      first = false;
    }
    if (utf16)
      counter.FeedUnits(bytes, bigEndian);
    else
      counter.FeedBytes(bytes);
  }
  return counter.Count();
}

TOneLineJsonObjectReader::TOneLineJsonObjectReader(const std::string& fileName)
    : TJsonObjectReader(fileName) {
  OpenFile();
  ReadFirstRecord();
}

TOneLineJsonObjectReader::TOneLineJsonObjectReader(const std::string& fileName,
                                                   const TJsonFileScan& scan)
    : TJsonObjectReader(fileName) {
  OpenFile();
  AdoptScan(scan);
}

void TOneLineJsonObjectReader::OpenFile() {
  reader_.Open(fileName_);
  reader_.SetEncodingName(GetFileCharset(fileName_));
  reader_.SetStartPosition(0);
}

void TOneLineJsonObjectReader::CountRecords() {
  Reset();
  // Only the leading comment lines have to be told apart from records here:
  // every other line that holds something is one.
  std::int64_t leadingComments = 0;
  while (reader_.HasMoreLines()) {
    reader_.ReadLine();
    std::string line = Trim(reader_.CurrentLine());
    if (line.empty()) continue;
    if (!line.starts_with("#")) break;
    ++leadingComments;
  }
  recordCount_ = CountNonBlankLines(fileName_) - leadingComments;
  Reset();
}

void TOneLineJsonObjectReader::Reset() {
  reader_.Reset();
  recordIndex_ = 0;
  currentText_.clear();
}

void TOneLineJsonObjectReader::ReadNext() {
  currentText_.clear();
  while (reader_.HasMoreLines()) {
    reader_.ReadLine();
    std::string line = Trim(reader_.CurrentLine());
    // A blank line between records (often the last line of a file written
    // with an extra line break) is no record.
    if (line.empty() || (recordIndex_ == 0 && line.starts_with("#"))) continue;
    currentText_ = std::move(line);
    break;
  }
  ++recordIndex_;
}

}  // namespace tabulith
