#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UBlockTextReader.h"
#include "UEncoding.h"

// Helpers shared by the text file tests: encodings of a UTF-8 test text and an
// independent reference for how a text splits into lines.
namespace tabulith::test {

enum class TTextForm { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf16Le, Utf16Be };

inline std::string EncodeText(std::string_view utf8, TTextForm form) {
  switch (form) {
    case TTextForm::Utf8:
      return std::string(utf8);
    case TTextForm::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(utf8);
    case TTextForm::Utf16LeBom:
      return "\xFF\xFE" + Utf8ToUtf16(utf8, false);
    case TTextForm::Utf16BeBom:
      return "\xFE\xFF" + Utf8ToUtf16(utf8, true);
    case TTextForm::Utf16Le:
      return Utf8ToUtf16(utf8, false);
    case TTextForm::Utf16Be:
      return Utf8ToUtf16(utf8, true);
  }
  return std::string();
}

inline const char* FormName(TTextForm form) {
  switch (form) {
    case TTextForm::Utf8:
      return "UTF-8";
    case TTextForm::Utf8Bom:
      return "UTF-8 BOM";
    case TTextForm::Utf16LeBom:
      return "UTF-16LE BOM";
    case TTextForm::Utf16BeBom:
      return "UTF-16BE BOM";
    case TTextForm::Utf16Le:
      return "UTF-16LE";
    case TTextForm::Utf16Be:
      return "UTF-16BE";
  }
  return "";
}

// Lines of `text` split at CR LF, LF and CR; a final break adds no empty line.
inline std::vector<std::string> ExpectedLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The lines the reader has still to hand out.
inline std::vector<std::string> RemainingLines(TBlockTextReader& reader) {
  std::vector<std::string> lines;
  while (reader.HasMoreLines()) {
    reader.ReadLine();
    lines.push_back(reader.CurrentLine());
  }
  return lines;
}

inline std::vector<std::string> ReadAllLines(
    const std::string& file, const std::string& encoding,
    std::size_t blockSize = TBlockTextReader::kBlockSize,
    std::uint64_t memoryCopyLimit = TBlockTextReader::kMemoryCopyLimit) {
  TBlockTextReader reader(blockSize, memoryCopyLimit);
  reader.Open(file);
  reader.SetEncodingName(encoding);
  reader.SetStartPosition(0);
  return RemainingLines(reader);
}

// Deterministic pseudo-random numbers for generated test texts.
class TTestRandom {
 public:
  explicit TTestRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

}  // namespace tabulith::test
