#include "UMultipleLineJsonObjectReader.h"

#include "UStringUtil.h"

namespace tabulith {

namespace {

bool IsObjectEnd(std::string_view line) {
  return line == "}" || line == "},";
}

}  // namespace

TMultipleLineJsonObjectReader::TMultipleLineJsonObjectReader(const std::string& fileName)
    : TJsonObjectReader(fileName) {
  OpenFile();
  ReadFirstRecord();
}

TMultipleLineJsonObjectReader::TMultipleLineJsonObjectReader(const std::string& fileName,
                                                             const TJsonFileScan& scan)
    : TJsonObjectReader(fileName) {
  OpenFile();
  AdoptScan(scan);
}

void TMultipleLineJsonObjectReader::OpenFile() {
  reader_.Open(fileName_);
  // The byte-order mark decides, else UTF-8 (ANSI only for blocks that are
  // not valid UTF-8), as for every other reader.
  reader_.SetEncodingName("");
  reader_.SetStartPosition(0);
}

void TMultipleLineJsonObjectReader::CountRecords() {
  // Every record is walked once, so the count is exact however the records'
  // lengths differ; the scan is cached per file, so this happens once.
  Reset();
  std::int64_t count = 0;
  while (pendingLine_ || reader_.HasMoreLines()) {
    ReadRecord(nullptr);
    ++count;
  }
  recordCount_ = count;
  Reset();
}

void TMultipleLineJsonObjectReader::Reset() {
  reader_.Reset();
  pendingLine_.reset();
  recordIndex_ = 0;
  currentText_.clear();
}

void TMultipleLineJsonObjectReader::ReadNext() {
  currentText_.clear();
  ReadRecord(&currentText_);
  ++recordIndex_;
}

void TMultipleLineJsonObjectReader::ReadRecord(std::string* text) {
  auto append = [text](const std::string& line) {
    if (!text) return;
    *text += line;
    *text += "\r\n";
  };
  if (pendingLine_) {
    append(*pendingLine_);
    pendingLine_.reset();
  }
  while (reader_.HasMoreLines()) {
    reader_.ReadLine();
    std::string line = TrimRight(reader_.CurrentLine());
    append(line);
    if (!IsObjectEnd(line)) continue;
    // Look past blank and comment lines: a "{" starts the next record.
    while (reader_.HasMoreLines()) {
      reader_.ReadLine();
      std::string next = TrimRight(reader_.CurrentLine());
      std::string trimmed = Trim(next);
      if (trimmed.empty() || IsCommentLine(trimmed)) continue;
      if (next == "{") {
        pendingLine_ = next;
        return;
      }
      break;  // anything else after a closing brace (a "]") is dropped
    }
  }
}

}  // namespace tabulith
