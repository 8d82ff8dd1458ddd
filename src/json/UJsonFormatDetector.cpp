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

bool IsObjectEnd(std::string_view line) { return line == "}" || line == "},"; }

void OpenForDetection(TBlockTextReader& reader, const std::string& fileName) {
  reader.Open(fileName);
  reader.SetEncodingName("");
  reader.SetStartPosition(0);
}

}  // namespace

bool TJsonFormatDetector::IsOneLinePerObject(const std::string& fileName) {
  TBlockTextReader reader;
  OpenForDetection(reader, fileName);
  int passed = 0;
  while (passed < kOneLineSampleLines && reader.HasMoreLines()) {
    reader.ReadLine();
    std::string line = Trim(reader.CurrentLine());
    if (IsCommentLine(line)) continue;
    if (!IsObjectLine(line)) return false;
    ++passed;
  }
  return passed != 1;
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
