#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UDbfToolCommon.h"

// The checks of tabulith-dbf check, shared with repair: a table file against
// its own header, every record and field, the memo references and the
// blocks they lead to, and every index tag against the records.
namespace tabulith::dbftool {

// Where the file's own bytes put the records, read without the engine.
struct TRawLayout {
  std::uint64_t FileSize = 0;
  std::uint8_t Version = 0;
  std::uint32_t HeaderCount = 0;  // the record count the header states
  std::uint16_t DataOffset = 0;
  std::uint16_t RecordLength = 0;
  // Records the data holds: whole records up to the end marker, less any
  // at the end whose deletion flag is neither ' ' nor '*'.
  std::uint32_t DataRecords = 0;
  bool EndMarker = false;           // 0x1A right after the last record
  std::uint64_t TrailingBytes = 0;  // after the marker, or after the last record without one
};
// Throws Exception when the file cannot be read or its header is shorter
// than 32 bytes or states a record length of 0.
TRawLayout ReadRawLayout(const std::string& fileName);

enum class TFindingKind : std::uint8_t {
  Table,   // the table cannot be opened at all: nothing else was checked
  Header,  // record count, file size, end marker, descriptors
  Record,  // a deletion flag
  Field,   // a value that cannot be read
  Memo,    // a memo reference or the value it leads to
  Index    // an index file or tag
};

struct TFinding {
  TFindingKind Kind = TFindingKind::Header;
  std::string Message;
  std::int64_t RecNo = -1;  // 1-based, -1 when none
  std::string Field;
  std::string Tag;
  std::int64_t Block = -1;
  // For Field and Memo findings: where the field's bytes are in the file
  // and what a blank value of the field is.
  std::uint64_t FileOffset = 0;
  std::string Blank;
};

struct TCheckReport {
  std::string File;
  TRawLayout Layout;
  std::vector<TFinding> Findings;
  bool HasIndex = false;
  std::vector<std::string> IndexFiles;  // the index file, when it exists
  // The memo file the header announces, when it is missing (nothing else
  // was checked then).
  std::string MissingMemoFile;
  bool Clean() const { return Findings.empty(); }
  bool Has(TFindingKind kind) const;
};

// Checks one table. Never throws for damage: what cannot be checked is a
// finding of its own.
TCheckReport CheckTable(const TTablePath& path);

// The report as text lines ("T.DBF: record 3, field AMT: ...") or as one
// JSON object.
void PrintReport(const TCheckReport& report, bool json, std::ostream& out);

}  // namespace tabulith::dbftool
