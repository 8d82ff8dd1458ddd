#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDataWriter.h"
#include "UFieldType.h"
#include "UFile.h"
#include "UStringUtil.h"

namespace tabulith {

// Something that carries the list of field names a writer should write.
class TFieldNameSource {
 public:
  virtual ~TFieldNameSource() = default;
  virtual const std::vector<std::string>& FieldNameList() const = 0;
};

// Encoding names a file writer understands. Any other name writes UTF-16
// little-endian code units without a byte-order mark.
inline constexpr const char* kEncodingAnsi = "ANSI";
inline constexpr const char* kEncodingUtf8 = "UTF-8";
inline constexpr const char* kEncodingUtf8Bom = "UTF-8 + BOM";
inline constexpr const char* kEncodingUnicode = "Unicode";
inline constexpr const char* kEncodingUnicodeBigEndian = "Unicode Big Endian";

// A writer into one file. The file name may hold the date macros "#yyyy#",
// "#mm#", "#dd#", "#hh#", "#mi#", "#ss#" (any letter case), expanded when the
// name is set.
class TFileWriter : public TDataWriter {
 public:
  const std::vector<std::string>& FieldNames() const override { return fieldNames_; }
  std::string Description() const override { return "To File: " + fileName_; }
  // Takes the table name, the field names (only when none are set), the source
  // field names and the field types (unnamed fields skipped).
  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  // Takes the source's field-name list; the source is not owned and must
  // outlive the writer's use of it.
  virtual void InitByFieldNames(const TFieldNameSource& source);

  void SetEncoding(const std::string& name) { encoding_ = name; }
  void SetFileName(const std::string& path);
  // Creates every missing folder of FileName's folder; throws Exception when
  // one cannot be created.
  void CreateFolder();

  const std::string& Encoding() const { return encoding_; }
  const std::string& RawFileName() const { return rawFileName_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& TableName() const { return tableName_; }
  const std::vector<std::string>& SourceFieldNames() const { return sourceFieldNames_; }
  void SetFieldNames(std::vector<std::string> names) { fieldNames_ = std::move(names); }
  void SetSourceFieldNames(std::vector<std::string> names) { sourceFieldNames_ = std::move(names); }
  // The type recorded for a field name, ftUnknown when none is.
  TFieldType FieldType(std::string_view name) const;
  void SetFieldType(const std::string& name, TFieldType type) { fieldTypes_[name] = type; }

 protected:
  std::string tableName_;
  std::map<std::string, TFieldType, TCaseInsensitiveLess> fieldTypes_;
  std::string encoding_;
  std::string rawFileName_;
  std::string fileName_;
  std::vector<std::string> fieldNames_;
  std::vector<std::string> sourceFieldNames_;
  const TFieldNameSource* fieldSource_ = nullptr;
};

// A file writer that streams text into the file in its encoding.
class TFlatFileWriter : public TFileWriter {
 public:
  ~TFlatFileWriter() override;
  // Flushes and closes the file; throws EInOutError when the last bytes cannot
  // be written.
  void AfterWork() override;

  // Creates the folder; moves an existing file to FileName + ".bak" (replacing
  // an older one); creates the file empty, locked against other writers, and
  // writes the encoding's byte-order mark ("UTF-8 + BOM", "Unicode",
  // "Unicode Big Endian"; none for the others). Throws EInOutError on failure.
  void OpenFile();
  // Opens an existing file to add lines at its end, without backup and without
  // byte-order mark (a missing file is created empty). Throws EInOutError.
  void OpenFileForAppend();
  // Encodes and writes the text: "ANSI" in the ANSI code page, names holding
  // "UTF-8" as UTF-8, "Unicode Big Endian" as UTF-16 big-endian, anything else
  // as UTF-16 little-endian. Throws EInOutError.
  void WriteText(std::string_view text);
  bool IsOpen() const { return stream_.IsOpen(); }

 protected:
  void CloseStream();

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void LockStream();
  void FlushBuffer();

  TFileHandle stream_;
  std::string buffer_;
};

}  // namespace tabulith
