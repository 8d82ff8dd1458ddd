#include "UFileReader.h"

#include "UException.h"
#include "UFileLineCountCache.h"
#include "UFileUtil.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UTextPreview.h"

namespace tabulith {

namespace {

constexpr const char* kFileNameColumn = "FileName";

}  // namespace

std::string TFileReader::ColumnName(int index) const {
  if (addFileNameColumn_ && index == static_cast<int>(columnNames_.size())) return kFileNameColumn;
  return index >= 0 && index < static_cast<int>(columnNames_.size())
             ? columnNames_[static_cast<std::size_t>(index)]
             : std::string();
}

std::string TFileReader::Value(int index) {
  if (addFileNameColumn_ && index == static_cast<int>(columnNames_.size())) {
    std::string name = ExtractFileName(fileName_);
    return fileNameWithoutExt_ ? FileNameWithoutExt(name) : name;
  }
  return ReadValue(index);
}

const std::string& TFileReader::FilteredValueText(int index, std::string& scratch) {
  if (addFileNameColumn_ && index == static_cast<int>(columnNames_.size())) {
    scratch = Value(index);
    return scratch;
  }
  return ReadValueText(index, scratch);
}

int TFileReader::ColumnCount() const {
  return static_cast<int>(columnNames_.size()) + (addFileNameColumn_ ? 1 : 0);
}

std::string TFileReader::BadFileName() const {
  std::string ext = ExtractFileExt(fileName_);
  bool spreadsheetLike = ext == ".txt" || ext == ".xls" || ext == ".xlsx";
  return FileNameWithoutExt(fileName_) + "_bad" + (spreadsheetLike ? ".csv" : ".txt");
}

void TFileReader::SetFileName(const std::string& path) {
  if (!FileExists(path)) throw Exception("Can not find file: " + path);
  if (GetFileSize64(path) == 0) throw Exception("The file is empty: " + path);
  fileName_ = path;
  if (CountLines()) lineCount_ = TFileLineCountCache::GetLineCount(path);
}

void TFileReader::LogFileInfo() {
  if (TDebugHelper::IsFileProcessed(fileName_)) return;
  TLogger& log = TLog::GetLogger();
  log.Debug(fileName_);
  log.Debug(GetFileSizeText(fileName_));
  if (CountLines()) log.Debug(std::to_string(lineCount_) + " lines");
  if (LogFileHead()) log.Debug(GetFilePreviewText(fileName_, lineCount_));
  TDebugHelper::AddProcessedFile(fileName_);
}

}  // namespace tabulith
