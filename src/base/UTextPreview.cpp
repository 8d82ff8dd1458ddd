/*
 * Builds preview text from the start of a file. The block-reader functions decode line by line in
 * a named encoding, while LoadTextHead reads a fixed number of raw bytes and decodes them itself.
 * GetFilePreviewText chooses among these by line count and file size, and joins head and tail with
 * kOmission.
 */
#include "UTextPreview.h"

#include <algorithm>

#include "UBlockTextReader.h"
#include "UCharsetUtil.h"
#include "UEncoding.h"
#include "UFile.h"
#include "UFileUtil.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr std::uint64_t kLongLinesSize = 100001;
constexpr std::size_t kPreviewChars = 100000;
constexpr std::int64_t kHeadAndTailLineCount = 100;
constexpr int kHeadLines = 80;
constexpr int kTailLines = 20;
constexpr int kAllLines = 100;
constexpr std::string_view kOmission = "\r\n\r\n...\r\n\r\n\r\n";

// Length of `bytes` without a UTF-8 sequence that the cut left incomplete.
std::size_t CompleteUtf8Length(std::string_view bytes) {
  std::size_t n = bytes.size(), tail = 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  while (tail < 3 && tail < n && (byte(n - 1 - tail) & 0xC0) == 0x80) ++tail;
  if (tail < n) {
    unsigned char lead = byte(n - 1 - tail);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > tail + 1) n -= tail + 1;
  }
  return n;
}

// The text of the file's first `maxBytes` bytes, decoded as LoadTextFile
// decodes a whole file (byte-order mark, else UTF-8 when valid, else ANSI) and
// with its line breaks turned into CR LF.
std::string LoadTextHead(const std::string& fileName, std::size_t maxBytes) {
  TFileHandle file(fileName, TFileHandle::Mode::Read);
  std::uint64_t size = file.Size();
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, maxBytes)), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  // A partial final character is dropped only when the read stopped short of the file's end. An
  // uncut file with a broken tail still fails IsValidUtf8 and is decoded as ANSI.
  bool cut = bytes.size() < size;
  std::string bom = GetBomOfBytes(bytes);
  std::string_view body = std::string_view(bytes).substr(bom.size());
  std::string text;
  if (bom == kBomUtf16Le || bom == kBomUtf16Be) {
    text = Utf16ToUtf8(body, bom == kBomUtf16Be);
  } else {
    if (cut) body = body.substr(0, CompleteUtf8Length(body));
    text = IsValidUtf8(body) ? std::string(body) : AnsiToUtf8(body);
  }
  std::string normalized = JoinLinesCrLf(SplitLines(text));
  // JoinLinesCrLf ends every line with CR LF, so the last two bytes are removed when the text had
  // no final break: "a" gives "a", not "a\r\n".
  if (!text.empty() && text.back() != '\n' && text.back() != '\r')
    normalized.resize(normalized.size() - 2);
  return normalized;
}

}  // namespace

void ReadFirstLines(const std::string& fileName, int count, std::vector<std::string>& lines,
                    const std::string& encodingName) {
  lines.clear();
  TBlockTextReader reader;
  reader.Open(fileName);
  reader.SetEncodingName(encodingName);
  reader.SetStartPosition(0);
  while (static_cast<int>(lines.size()) < count && reader.HasMoreLines()) {
    reader.ReadLine();
    lines.push_back(TrimRight(reader.CurrentLine()));
  }
}

std::string ReadFirstLine(const std::string& fileName) {
  TBlockTextReader reader;
  reader.Open(fileName);
  reader.SetEncodingName(std::string());
  reader.SetStartPosition(0);
  reader.ReadLine();
  return reader.CurrentLine();
}

std::string ReadHeadText(const std::string& fileName, int count) {
  std::vector<std::string> lines;
  ReadFirstLines(fileName, count, lines, GetFileCharset(fileName));
  return JoinLinesCrLf(lines);
}

std::string GetFilePreviewText(const std::string& fileName, std::int64_t lineCount) {
  // Counts of 0 to 2 all take this path once the file reaches 100,001 bytes.
  if (lineCount <= 2 && GetFileSize64(fileName) >= kLongLinesSize) {
    // Four bytes per character at most, plus a byte-order mark.
    std::string head = LoadTextHead(fileName, 4 * kPreviewChars + 8);
    std::string text(Utf8Left(head, kPreviewChars));
    return text.append(kOmission);
  }
  if (lineCount > kHeadAndTailLineCount) {
    std::string text = ReadHeadText(fileName, kHeadLines);
    text.append(kOmission);
    return text + ReadTailText(fileName, kTailLines);
  }
  return ReadHeadText(fileName, kAllLines);
}

}  // namespace tabulith
