#pragma once

#include <memory>
#include <string>

#include "UTxtWriter.h"

// Writes the rows an item could not convert into a bad-record file named after
// the source (the reader's BadFileName): UTF-8 with a byte-order mark, a
// header line of the column names when the reader has them, then one line per
// failing row with every raw value in double quotes (quotes doubled, CR turned
// into a space, LF removed), lines ending with CR LF. A file that received no
// row is deleted when the item finishes. Writing a bad row never raises: a
// failure is logged at debug and the conversion goes on.
namespace tabulith {

class TDataReader;

class TBadFileCreator {
 public:
  TBadFileCreator();

  // Takes the file name, header and columns from the reader (not owned; it
  // must outlive the item).
  void SetReader(TDataReader& reader);
  // A new item begins: no bad rows yet.
  void StartCreate() { hasBadRows_ = false; }
  // Writes the reader's current row with its raw values.
  void WriteBadRow();
  // Appends text (the failed rows of a batch, already formatted) as lines of
  // the same file; rows written afterwards land in the same file too.
  void AppendBadText(const std::string& text);
  // Closes the file; deletes it when the item had no bad rows.
  void Finish();

  const std::string& BadFileName() const { return badFileName_; }
  bool HasBadRows() const { return hasBadRows_; }
  bool Opened() const { return opened_; }

 private:
  // Creates the file on the first bad row of the item (beside the source, or
  // in the documents folder when that place cannot be written), or reopens
  // it for appending after AppendBadText closed it.
  void EnsureOpen();

  std::string badFileName_;
  bool opened_ = false;
  bool hasBadRows_ = false;
  TDataReader* reader_ = nullptr;
  int columnCount_ = 0;
  std::unique_ptr<TTxtWriter> writer_;
};

}  // namespace tabulith
