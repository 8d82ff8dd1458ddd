#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UJsonValue.h"

// Cuts a JSON source file into JSON texts ("records") for the parser. A file
// has one of three layouts: one object per line, pretty-printed objects one
// after another (each opening with a line "{" and closing with "}" or "},"),
// or one document for the whole file. The layout is detected from the file's
// first lines when a file is scanned.
namespace tabulith {

enum class TJsonLayout { OneLine, MultipleLine, Whole };

// What scanning a file found: its layout, its record count and its parsed
// first record. A scan never changes once made, so any number of readers of
// the same unchanged file, in any threads, may share one and skip detecting
// and counting again.
struct TJsonFileScan {
  TJsonLayout layout = TJsonLayout::Whole;
  std::int64_t recordCount = 0;
  // Null when the first record holds no value or does not parse.
  std::shared_ptr<const TJsonDocument> firstValue;
};

// A cursor over the records of one file. Each reader owns its position and
// its file access; only the scan is shared. Not safe for use by two threads
// at once.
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
  // reader). Null when the record holds no value or does not parse (the
  // record then fails when it is read as a row).
  const TJsonValue* FirstValue() const { return firstValue_ ? firstValue_->Root() : nullptr; }
  // What this reader's scan of the file found, for other readers of the file.
  TJsonFileScan Scan() const { return {Layout(), recordCount_, firstValue_}; }

 protected:
  explicit TJsonObjectReader(std::string fileName) : fileName_(std::move(fileName)) {}
  // Counts the records and parses the first; leaves the reader reset.
  void ReadFirstRecord();
  // Takes the count and first record of an earlier scan of the same file.
  void AdoptScan(const TJsonFileScan& scan);
  virtual TJsonLayout Layout() const = 0;

  std::string fileName_;
  std::int64_t recordCount_ = 0;
  std::int64_t recordIndex_ = 0;
  std::string currentText_;
  std::shared_ptr<const TJsonDocument> firstValue_;
};

// A trimmed line starting with "#" or "//", or starting with "/*" and ending
// with "*/".
bool IsCommentLine(std::string_view line);
// The file's first line, trimmed, starts with "[".
bool IsJsonArrayFile(const std::string& fileName);

// Scans the file and returns a reader for its layout: one object per line,
// else pretty-printed objects, else the whole document. Throws when the file
// cannot be read or (whole document) parsed.
std::unique_ptr<TJsonObjectReader> CreateJsonObjectReader(const std::string& fileName);
// A new reader, before its first record, over a file that `scan` describes;
// nothing is detected, counted or parsed again. Throws EInOutError when the
// file cannot be opened.
std::unique_ptr<TJsonObjectReader> OpenJsonObjectReader(const std::string& fileName,
                                                        const TJsonFileScan& scan);

// The whole-document repair: a document "{ [ ... ] }" becomes the array, a
// "data(...)" wrapper is removed, leading "#" lines are dropped, and text
// before the first "{" is dropped.
std::string PrepareWholeJsonText(const std::string& fileName);

}  // namespace tabulith
