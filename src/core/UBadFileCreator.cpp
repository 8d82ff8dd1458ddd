#include "UBadFileCreator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "UDataReader.h"
#include "UFileUtil.h"
#include "ULogger.h"
#include "UPaths.h"

namespace tabulith {

namespace {

// Whether the file can be written, without touching what it holds: a file
// left by an earlier run must survive until the writer moves it to ".bak".
bool CanWriteFile(const std::string& fileName) {
  bool existed = FileExists(fileName);
  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  if (!existed) std::remove(fileName.c_str());
  return true;
}

}  // namespace

TBadFileCreator::TBadFileCreator() : writer_(std::make_unique<TTxtWriter>()) {
  writer_->SetEncoding(kEncodingUtf8Bom);
}

void TBadFileCreator::SetReader(TDataReader& reader) {
  reader_ = &reader;
  badFileName_ = reader.BadFileName();
  writer_->SetDelimiter(",");
  writer_->SetQuote('"');
  writer_->SetWriteHeader(reader.HasHeader());
  columnCount_ = reader.ColumnCount();
  std::vector<std::string> names;
  for (int i = 0; i < columnCount_; ++i) names.push_back(reader.ColumnName(i));
  writer_->SetFieldNames(names);
  writer_->SetSourceFieldNames(names);
}

void TBadFileCreator::EnsureOpen() {
  try {
    if (opened_) {
      if (!writer_->IsOpen()) {
        writer_->OpenFileForAppend();
      }
      return;
    }
    hasBadRows_ = false;
    if (!CanWriteFile(badFileName_)) {
      badFileName_ = JoinPath(DocumentsFolder(), ExtractFileName(badFileName_));
    }
    writer_->SetFileName(badFileName_);
    writer_->BeforeWork();
    opened_ = true;
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Create bad file error: ") + e.what());
  }
}

void TBadFileCreator::WriteBadRow() {
  try {
    EnsureOpen();
    writer_->NewRecord();
    for (int i = 0; i < columnCount_; ++i) writer_->SetValue(i, reader_->Value(i));
    writer_->Write();
    hasBadRows_ = true;
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
  }
}

void TBadFileCreator::AppendBadText(const std::string& text) {
  // The file is created (with its byte-order mark and header) before the text
  // goes in, and the writer is closed so the text lands after its rows.
  EnsureOpen();
  try {
    writer_->AfterWork();
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Close bad file error: ") + e.what());
  }
  try {
    bool endsWithLineBreak = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    AppendTextFile(endsWithLineBreak ? text.substr(0, text.find_last_not_of("\r\n") + 1) : text,
                   badFileName_);
    hasBadRows_ = true;
  } catch (const std::exception& e) {
    TLog::GetLogger().Debug(std::string("Write bad file error: ") + e.what());
  }
}

void TBadFileCreator::Finish() {
  if (opened_) {
    try {
      writer_->AfterWork();
    } catch (const std::exception& e) {
      TLog::GetLogger().Debug(std::string("Close bad file error: ") + e.what());
    }
    opened_ = false;
  }
  if (!hasBadRows_ && !badFileName_.empty()) std::remove(badFileName_.c_str());
}

}  // namespace tabulith
