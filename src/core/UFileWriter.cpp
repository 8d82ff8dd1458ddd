#include "UFileWriter.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "UClassName.h"
#include "UEncoding.h"
#include "UException.h"
#include "UFileUtil.h"
#include "UPaths.h"
#include "UTableStruct.h"
#include "UValueUtil.h"

namespace tabulith {

std::string TDataWriter::DebugInfo() const {
  return "DataWriter class " + ClassNameOf(typeid(*this)) + "\r\n" + " Desc: " + Description();
}

// ---- TFileWriter

void TFileWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  tableName_ = tableStruct.TableName;
  if (fieldNames_.empty()) fieldNames_ = tableStruct.FieldNames;
  sourceFieldNames_ = tableStruct.FieldNames;
  fieldTypes_.clear();
  for (const auto& [name, type] : tableStruct.FieldTypeMap) {
    if (!name.empty()) fieldTypes_[name] = type;
  }
}

void TFileWriter::InitByFieldNames(const TFieldNameSource& source) {
  fieldSource_ = &source;
  fieldNames_ = source.FieldNameList();
}

void TFileWriter::SetFileName(const std::string& path) {
  rawFileName_ = path;
  fileName_ = ExpandDateMacros(path);
}

void TFileWriter::CreateFolder() {
  std::string folder = ExtractFilePath(fileName_);
  if (!folder.empty()) CreateFolderPath(folder);
}

TFieldType TFileWriter::FieldType(std::string_view name) const {
  auto found = fieldTypes_.find(name);
  return found == fieldTypes_.end() ? TFieldType::ftUnknown : found->second;
}

// ---- TFlatFileWriter

namespace {

std::string ByteOrderMark(const std::string& encoding) {
  if (encoding == kEncodingUtf8Bom) return "\xEF\xBB\xBF";
  if (encoding == kEncodingUnicode) return "\xFF\xFE";
  if (encoding == kEncodingUnicodeBigEndian) return "\xFE\xFF";
  return std::string();
}

std::string EncodeText(std::string_view text, const std::string& encoding) {
  if (encoding == kEncodingAnsi) return Utf8ToAnsi(text);
  if (encoding.find(kEncodingUtf8) != std::string::npos) return std::string(text);
  return Utf8ToUtf16(text, encoding == kEncodingUnicodeBigEndian);
}

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& fileName) {
  throw EInOutError(what + " \"" + fileName + "\". " + std::strerror(errno));
}

}  // namespace

TFlatFileWriter::~TFlatFileWriter() {
  try {
    CloseStream();
  } catch (const std::exception&) {
    // A destructor cannot report; AfterWork is where a failing flush surfaces.
  }
}

void TFlatFileWriter::AfterWork() {
  CloseStream();
}

void TFlatFileWriter::CloseStream() {
  if (!stream_.IsOpen()) return;
  try {
    FlushBuffer();
  } catch (...) {
    buffer_.clear();
    stream_.Close();
    throw;
  }
  stream_.Close();
}

void TFlatFileWriter::LockStream() {
  // Another writer holding the file would interleave its lines with ours.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(stream_.Descriptor(), F_OFD_SETLK, &lock) != 0) {
    stream_.Close();
    throw EInOutError("Cannot open file \"" + fileName_ +
                      "\". The file is locked by another process.");
  }
}

void TFlatFileWriter::OpenFile() {
  CloseStream();
  CreateFolder();
  if (FileExists(fileName_)) {
    std::string backup = fileName_ + ".bak";
    if (FileExists(backup) && std::remove(backup.c_str()) != 0)
      RaiseFileError("Cannot delete file", backup);
    if (std::rename(fileName_.c_str(), backup.c_str()) != 0)
      RaiseFileError("Cannot rename file", fileName_);
  }
  stream_ = TFileHandle(fileName_, TFileHandle::Mode::Create);
  LockStream();
  buffer_ = ByteOrderMark(encoding_);
}

void TFlatFileWriter::OpenFileForAppend() {
  CloseStream();
  CreateFolder();
  stream_ = TFileHandle(fileName_, TFileHandle::Mode::Append);
  LockStream();
  buffer_.clear();
}

void TFlatFileWriter::WriteText(std::string_view text) {
  if (!stream_.IsOpen()) throw EInOutError("File not open: \"" + fileName_ + "\"");
  buffer_ += EncodeText(text, encoding_);
  if (buffer_.size() >= kBufferSize) FlushBuffer();
}

void TFlatFileWriter::FlushBuffer() {
  if (buffer_.empty()) return;
  stream_.Write(buffer_);
  buffer_.clear();
}

}  // namespace tabulith
