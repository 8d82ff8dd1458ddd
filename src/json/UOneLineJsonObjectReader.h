#pragma once

#include <cstdint>
#include <string>

#include "UBlockTextReader.h"
#include "UJsonObjectReader.h"

namespace tabulith {

// One JSON object per line. Blank lines (nothing but blanks, tabs or a stray
// CR) are no records anywhere; leading "#" lines are skipped and not counted
// either; other comment lines further down count as records, as every line
// holding something does.
class TOneLineJsonObjectReader : public TJsonObjectReader {
 public:
  // Scans the file: counts its records and parses the first.
  explicit TOneLineJsonObjectReader(const std::string& fileName);
  // Takes the count and first record from `scan`.
  TOneLineJsonObjectReader(const std::string& fileName, const TJsonFileScan& scan);
  void CountRecords() override;
  std::int64_t CurrentLineNumber() const override { return reader_.LinesRead(); }
  bool IsRecordBased() const override { return true; }
  void Reset() override;
  void ReadNext() override;

 protected:
  TJsonLayout Layout() const override { return TJsonLayout::OneLine; }

 private:
  void OpenFile();
  TBlockTextReader reader_;
};

// The lines of the file that hold anything but blanks and control characters,
// splitting lines at CR LF, LF and CR as the block reader does, in the file's
// encoding (GetFileCharset; a byte-order mark is no content). Reads the bytes
// without decoding them. Throws EInOutError when the file cannot be read.
std::int64_t CountNonBlankLines(const std::string& fileName);

}  // namespace tabulith
