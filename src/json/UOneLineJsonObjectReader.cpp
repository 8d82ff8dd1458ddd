#include "UOneLineJsonObjectReader.h"

#include "UCharsetUtil.h"
#include "UFileLineCountCache.h"
#include "UStringUtil.h"

namespace tabulith {

TOneLineJsonObjectReader::TOneLineJsonObjectReader(const std::string& fileName)
    : TJsonObjectReader(fileName) {
  reader_.Open(fileName);
  reader_.SetEncodingName(GetFileCharset(fileName));
  reader_.SetStartPosition(0);
  ReadFirstRecord();
}

void TOneLineJsonObjectReader::CountRecords() {
  Reset();
  std::int64_t leadingComments = 0;
  while (reader_.HasMoreLines()) {
    reader_.ReadLine();
    if (!Trim(reader_.CurrentLine()).starts_with("#")) break;
    ++leadingComments;
  }
  recordCount_ = TFileLineCountCache::GetLineCount(fileName_) - leadingComments;
  Reset();
}

void TOneLineJsonObjectReader::Reset() {
  reader_.Reset();
  recordIndex_ = 0;
  currentText_.clear();
}

void TOneLineJsonObjectReader::ReadNext() {
  reader_.ReadLine();
  currentText_ = Trim(reader_.CurrentLine());
  if (recordIndex_ == 0) {
    while (currentText_.starts_with("#") && reader_.HasMoreLines()) {
      reader_.ReadLine();
      currentText_ = Trim(reader_.CurrentLine());
    }
  }
  ++recordIndex_;
}

}  // namespace tabulith
