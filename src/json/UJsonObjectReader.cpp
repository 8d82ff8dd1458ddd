#include "UJsonObjectReader.h"

#include "UFileUtil.h"
#include "UJsonFormatDetector.h"
#include "UJsonParser.h"
#include "ULogger.h"
#include "UMultipleLineJsonObjectReader.h"
#include "UOneLineJsonObjectReader.h"
#include "UStringUtil.h"
#include "UTextPreview.h"
#include "UWholeJsonObjectReader.h"

namespace tabulith {

void TJsonObjectReader::GotoRecord(std::int64_t n) {
  Reset();
  for (std::int64_t i = 0; i <= n; ++i) ReadNext();
}

void TJsonObjectReader::ReadFirstRecord() {
  CountRecords();
  if (recordCount_ > 0) {
    ReadNext();
    try {
      firstValue_ = ParseString(Trim(currentText_));
    } catch (const EJsonParseError& e) {
      // One broken record does not make the file unreadable: the data reader
      // reports it as a bad row when it reads it.
      TLog::GetLogger().Debug("First record of " + fileName_ + " does not parse: " + e.what());
    }
  }
  Reset();
}

void TJsonObjectReader::AdoptScan(const TJsonFileScan& scan) {
  recordCount_ = scan.recordCount;
  firstValue_ = scan.firstValue;
  Reset();
}

bool IsCommentLine(std::string_view line) {
  return line.starts_with("#") || line.starts_with("//") ||
         (line.starts_with("/*") && line.ends_with("*/"));
}

bool IsJsonArrayFile(const std::string& fileName) {
  return Trim(ReadFirstLine(fileName)).starts_with("[");
}

std::unique_ptr<TJsonObjectReader> CreateJsonObjectReader(const std::string& fileName) {
  if (TJsonFormatDetector::IsOneLinePerObject(fileName))
    return std::make_unique<TOneLineJsonObjectReader>(fileName);
  if (TJsonFormatDetector::IsMultipleLinePerObject(fileName))
    return std::make_unique<TMultipleLineJsonObjectReader>(fileName);
  return std::make_unique<TWholeJsonObjectReader>(fileName);
}

std::unique_ptr<TJsonObjectReader> OpenJsonObjectReader(const std::string& fileName,
                                                        const TJsonFileScan& scan) {
  switch (scan.layout) {
    case TJsonLayout::OneLine:
      return std::make_unique<TOneLineJsonObjectReader>(fileName, scan);
    case TJsonLayout::MultipleLine:
      return std::make_unique<TMultipleLineJsonObjectReader>(fileName, scan);
    case TJsonLayout::Whole:
      break;
  }
  return std::make_unique<TWholeJsonObjectReader>(fileName, scan);
}

std::string PrepareWholeJsonText(const std::string& fileName) {
  std::string text = Trim(LoadTextFile(fileName));
  if (text.empty()) return text;
  if (text.front() == '{') {
    std::string inner = Trim(SubstringAfter(text, "{"));
    if (inner.starts_with("[")) return RemoveTrailingChar(inner, '}');
    return text;
  }
  if (text.starts_with("data(")) return RemoveTrailingChar(SubstringAfter(text, "data("), ')');
  if (text.front() == '#') {
    while (text.starts_with("#")) {
      std::size_t lineFeed = text.find('\n');
      text = lineFeed == std::string::npos ? std::string() : Trim(text.substr(lineFeed + 1));
    }
    return text;
  }
  if (text.front() == '[') return text;
  std::size_t brace = text.find('{');
  return brace == std::string::npos ? "{" : text.substr(brace);
}

}  // namespace tabulith
