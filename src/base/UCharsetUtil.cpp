/*
 * Detects a file's text encoding from its first bytes: the byte-order mark if there is one,
 * otherwise a guess from where zero bytes fall. The file functions read the head through ReadHead
 * and hand it to the byte functions. GetFileCharset reads four bytes once and uses them for both
 * the mark and the guess.
 */
#include "UCharsetUtil.h"

#include "UFile.h"

namespace tabulith {

namespace {

// The first `count` bytes of the file (fewer when it is shorter).
std::string ReadHead(const std::string& fileName, std::size_t count) {
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  std::string head(count, '\0');
  // ReadAt reports how many bytes it read. Shrinking to that keeps a short file free of padding
  // zeros, which GuessCharsetOfBytes would take for UTF-16 (a one-byte file would otherwise look
  // like "Unicode").
  head.resize(file.ReadAt(0, head.data(), head.size()));
  return head;
}

}  // namespace

std::string GetBomOfBytes(std::string_view head) {
  if (head.starts_with(kBomUtf8)) return std::string(kBomUtf8);
  if (head.starts_with(kBomUtf16Be)) return std::string(kBomUtf16Be);
  if (head.starts_with(kBomUtf16Le)) return std::string(kBomUtf16Le);
  return std::string();
}

std::string GuessCharsetOfBytes(std::string_view head) {
  if (head.size() >= 4) {
    if (head[0] == '\0' && head[2] == '\0') return std::string(kEncodingUnicodeBigEndian);
    if (head[1] == '\0' && head[3] == '\0') return std::string(kEncodingUnicode);
  }
  return std::string(kEncodingUtf8);
}

std::string GetFileBom(const std::string& fileName) {
  return GetBomOfBytes(ReadHead(fileName, 3));
}

std::string GetCharsetByBom(std::string_view bom) {
  if (bom == kBomUtf8) return std::string(kEncodingUtf8);
  if (bom == kBomUtf16Le) return std::string(kEncodingUnicode);
  if (bom == kBomUtf16Be) return std::string(kEncodingUnicodeBigEndian);
  return std::string(kEncodingAnsi);
}

std::string GuessCharsetWithoutBom(const std::string& fileName) {
  return GuessCharsetOfBytes(ReadHead(fileName, 4));
}

std::string GetFileCharset(const std::string& fileName) {
  std::string head = ReadHead(fileName, 4);
  std::string bom = GetBomOfBytes(head);
  return bom.empty() ? GuessCharsetOfBytes(head) : GetCharsetByBom(bom);
}

}  // namespace tabulith
