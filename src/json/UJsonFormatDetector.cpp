#include "UJsonFormatDetector.h"

#include "UBlockTextReader.h"
#include "UJsonObjectReader.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr int kOneLineSampleLines = 5;
constexpr int kMultipleLineSampleLines = 100;

bool IsObjectLine(std::string_view line) {
  return line.starts_with("{") && (line.ends_with("}") || line.ends_with("},"));
}

bool IsObjectEnd(std::string_view line) {
  return line == "}" || line == "},";
}

void OpenForDetection(TBlockTextReader& reader, const std::string& fileName) {
  reader.Open(fileName);
  reader.SetEncodingName("");
  reader.SetStartPosition(0);
}

}  // namespace

bool TJsonFormatDetector::IsOneLinePerObject(const std::string& fileName) {
  TBlockTextReader reader;
  OpenForDetection(reader, fileName);
  int sampled = 0, objects = 0;
  while (sampled < kOneLineSampleLines && reader.HasMoreLines()) {
    reader.ReadLine();
    std::string line = Trim(reader.CurrentLine());
    // Blank lines say nothing about the layout; the reader skips them.
    if (line.empty() || IsCommentLine(line)) continue;
    bool object = IsObjectLine(line);
    if (sampled == 0 && !object) return false;
    ++sampled;
    objects += object ? 1 : 0;
  }
  if (sampled == 0) return true;
  // A broken record among the first (cut short, say) must not turn the file
  // into one document, which would keep its first record alone: the lines
  // that are objects decide, when they are most of them.
  return objects >= 2 && 2 * objects > sampled;
}

bool TJsonFormatDetector::IsMultipleLinePerObject(const std::string& fileName) {
  TBlockTextReader reader;
  OpenForDetection(reader, fileName);
  int examined = 0;
  auto nextLine = [&](std::string& line) {
    while (reader.HasMoreLines()) {
      reader.ReadLine();
      line = TrimRight(reader.CurrentLine());
      if (!IsCommentLine(Trim(line))) return true;
    }
    return false;
  };
  std::string line;
  if (!nextLine(line) || line != "{") return false;
  ++examined;
  while (examined < kMultipleLineSampleLines && nextLine(line)) {
    ++examined;
    if (!IsObjectEnd(line)) continue;
    // Past blank lines to the next line that holds something.
    while (nextLine(line)) {
      ++examined;
      if (!Trim(line).empty()) break;
    }
    if (line == "{") return true;
  }
  return false;
}

}  // namespace tabulith
