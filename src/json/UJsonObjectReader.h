#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UJsonValue.h"

// Cuts a JSON source file into JSON texts ("records") for the parser. A file
// has one of three layouts: one object per line, pretty-printed objects one
// after another (each opening with a line "{" and closing with "}" or "},"),
// or one document for the whole file. The layout is detected from the file's
// first lines each time a reader is created.
namespace tabulith {

class TJsonObjectReader {
 public:
  virtual ~TJsonObjectReader() = default;
  TJsonObjectReader(const TJsonObjectReader&) = delete;
  TJsonObjectReader& operator=(const TJsonObjectReader&) = delete;

  // Sets RecordCount and leaves the reader reset.
  virtual void CountRecords() = 0;
  // Lines read from the file so far, for error messages.
  virtual std::int64_t CurrentLineNumber() const = 0;
  // True when records are read one by one from the file.
  virtual bool IsRecordBased() const = 0;
  // Back to before the first record.
  virtual void Reset() = 0;
  // Reads the next record into CurrentText.
  virtual void ReadNext() = 0;

  // Makes record n (0-based) current.
  void GotoRecord(std::int64_t n);
  bool HasMore() const { return recordIndex_ < recordCount_; }

  const std::string& FileName() const { return fileName_; }
  std::int64_t RecordCount() const { return recordCount_; }
  std::int64_t RecordIndex() const { return recordIndex_; }
  const std::string& CurrentText() const { return currentText_; }
  // The parsed first record (the whole document for the whole-document
  // reader); owned by this reader. Null when the record holds no value.
  const TJsonValue* FirstValue() const { return firstValue_ ? firstValue_->Root() : nullptr; }

 protected:
  explicit TJsonObjectReader(std::string fileName) : fileName_(std::move(fileName)) {}
  // Counts, reads and parses the first record, leaving RecordIndex at 1.
  void ReadFirstRecord();

  std::string fileName_;
  std::int64_t recordCount_ = 0;
  std::int64_t recordIndex_ = 0;
  std::string currentText_;
  TJsonDocumentPtr firstValue_;
};

// A trimmed line starting with "#" or "//", or starting with "/*" and ending
// with "*/".
bool IsCommentLine(std::string_view line);
// The file's first line, trimmed, starts with "[".
bool IsJsonArrayFile(const std::string& fileName);

// The reader for the file's layout: one object per line, else pretty-printed
// objects, else the whole document. Throws when the file cannot be read or
// (whole document) parsed.
std::unique_ptr<TJsonObjectReader> CreateJsonObjectReader(const std::string& fileName);

// The whole-document repair: a document "{ [ ... ] }" becomes the array, a
// "data(...)" wrapper is removed, leading "#" lines are dropped, and text
// before the first "{" is dropped.
std::string PrepareWholeJsonText(const std::string& fileName);

}  // namespace tabulith
