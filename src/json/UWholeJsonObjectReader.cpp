#include "UWholeJsonObjectReader.h"

#include "UException.h"
#include "UFileUtil.h"
#include "UJsonParser.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

constexpr const char* kNotValidJson = "maybe not a valid JSON file.";

}  // namespace

TWholeJsonObjectReader::TWholeJsonObjectReader(const std::string& fileName)
    : TJsonObjectReader(fileName) {
  recordCount_ = 1;
  std::string firstMessage;
  try {
    firstValue_ = ParseFile(fileName);
    // A document that ended after its first line but is followed by more text
    // is not one JSON document.
    if (firstValue_ && firstValue_->ParsedLineCount() == 1 &&
        !Trim(LoadTextFile(fileName)).ends_with("}"))
      throw Exception("File \"" + fileName + "\" " + kNotValidJson);
    return;
  } catch (const Exception& e) {
    if (std::string(e.what()).find(kNotValidJson) != std::string::npos) throw;
    firstMessage = e.what();
  }
  TLog::GetLogger().Debug("ParseFile Exception: " + firstMessage);
  try {
    firstValue_ = ParseString(PrepareWholeJsonText(fileName));
  } catch (const Exception& e) {
    std::string second = e.what();
    throw Exception(second.starts_with("Access violation") ? firstMessage : second);
  }
}

TWholeJsonObjectReader::TWholeJsonObjectReader(const std::string& fileName,
                                               const TJsonFileScan& scan)
    : TJsonObjectReader(fileName) {
  AdoptScan(scan);
}

}  // namespace tabulith
