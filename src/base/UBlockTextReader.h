#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "UFile.h"

namespace tabulith {

// Reads a text file of any size line by line, decoding it block by block so
// that a large file never has more than about one block of bytes and its
// decoded lines in memory. Lines are handed out without their line breaks
// (CR LF, LF or CR); a final line break adds no empty line.
//
// Blocks are cut after the last complete line break within the next 4 MiB, so
// a line, a CR LF pair, a UTF-8 character and a UTF-16 surrogate pair are
// never split between two blocks. A line longer than a block is decoded in
// pieces cut at character boundaries and handed out whole. UTF-8 text is
// checked block by block: a block that is not valid UTF-8 is decoded with the
// ANSI code page instead.
//
// Calling order: Open, SetEncodingName, SetStartPosition, then HasMoreLines /
// ReadLine pairs; Reset starts over at the start position. The reader owns its
// file and buffers; it is not copyable.
class TBlockTextReader {
 public:
  static constexpr std::size_t kBlockSize = 4194304;
  // Files smaller than this are kept in memory as they are read: each byte is
  // read from the file once, however often Reset or SetStartPosition go back,
  // and only as far as reading has gone (a sample of the first lines reads
  // the first block alone).
  static constexpr std::uint64_t kMemoryCopyLimit = 104857600;

  // `blockSize` (at least 16 bytes) and `memoryCopyLimit` exist for tests that
  // need many block boundaries in a small file or the streaming path.
  explicit TBlockTextReader(std::size_t blockSize = kBlockSize,
                            std::uint64_t memoryCopyLimit = kMemoryCopyLimit);
  TBlockTextReader(const TBlockTextReader&) = delete;
  TBlockTextReader& operator=(const TBlockTextReader&) = delete;

  // Opens the file for reading (closing any previous one), remembers its
  // byte-order mark, sets the encoding to "Auto Detect" and the start position
  // to 0. Throws EInOutError when the file cannot be opened or read.
  void Open(const std::string& fileName);
  // "UTF-8", "Unicode", "Unicode Big Endian"; any other name decodes with the
  // ANSI code page. An empty name or "Auto Detect" takes the encoding from the
  // byte-order mark and, without one, from the zero-byte guess (UTF-8 unless
  // the file looks like UTF-16). Logs the resolved name at debug level.
  void SetEncodingName(const std::string& name);
  // Reading begins at byte `offset` (also after Reset).
  void SetStartPosition(std::uint64_t offset);
  // Back to the start position with no lines read.
  void Reset();
  // True while a line remains; may read and decode the next block (and so
  // throw EInOutError when the file cannot be read).
  bool HasMoreLines();
  // Makes the next line current; the current line becomes empty when none is
  // left.
  void ReadLine();
  // The line read last, without its line break.
  const std::string& CurrentLine() const { return currentLine_; }

  // Lines handed out since the last Open, SetStartPosition or Reset.
  std::int64_t LinesRead() const { return linesRead_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& EncodingName() const { return encodingName_; }
  // The raw byte-order mark: empty, EF BB BF, FF FE or FE FF.
  const std::string& Bom() const { return bom_; }
  std::uint64_t FileSize() const { return fileSize_; }
  std::uint64_t StartPosition() const { return startOffset_; }

 private:
  enum class TDecoding { Utf8, Utf16Le, Utf16Be, Ansi };

  bool IsUtf16() const {
    return decoding_ == TDecoding::Utf16Le || decoding_ == TDecoding::Utf16Be;
  }
  void ClearBlockState();
  bool LoadBlock();
  std::string_view NextWindow();
  void Consume(std::size_t count);
  void FillMemory(std::uint64_t end);
  std::size_t FindLastLineEnd(std::string_view bytes) const;
  std::size_t FindLastLineEndUtf16(std::string_view bytes) const;
  std::size_t PieceEnd(std::string_view bytes) const;
  void DecodeInto(std::string_view bytes, std::string& out) const;
  void SplitBlockText();

  std::size_t blockSize_;
  std::uint64_t memoryCopyLimit_;

  std::string fileName_;
  std::string bom_;
  std::string encodingName_;
  std::string charsetWithoutBom_;  // the zero-byte guess, taken when the file is opened
  TDecoding decoding_ = TDecoding::Ansi;
  TFileHandle file_;
  // Room for the whole file when it is smaller than the copy limit; its first
  // memoryFilled_ bytes are read.
  std::unique_ptr<char[]> memory_;
  std::uint64_t memoryFilled_ = 0;
  bool inMemory_ = false;
  std::uint64_t fileSize_ = 0;
  std::uint64_t startOffset_ = 0;

  // Bytes before consumed_ are decoded; bytes in [consumed_, loaded_) were
  // read but belong to a line not yet complete (held in buffer_ when reading
  // from the file).
  std::uint64_t consumed_ = 0;
  std::uint64_t loaded_ = 0;
  std::string buffer_;

  std::string blockText_;                                   // the decoded block
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset and length in blockText_
  std::size_t nextLine_ = 0;
  std::string pieces_;  // decoded start of a line longer than a block
  bool firstBlock_ = true;
  // Whether a block was loaded since reading last started at the start
  // position. While the first one is current and came from the copy in
  // memory, Reset hands out its lines again instead of decoding it again (a
  // sample of the first records is read several times before a conversion).
  bool blockLoaded_ = false;
  bool firstBlockKept_ = false;
  std::string currentLine_;
  std::int64_t linesRead_ = 0;
  std::string decodeScratch_;
};

}  // namespace tabulith
