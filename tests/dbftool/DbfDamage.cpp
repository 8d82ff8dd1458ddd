/*
 * Turns a freshly made sample table into one of the damaged tables listed in DamageCases by
 * editing its bytes directly. Load reads the .DBF and takes the data offset and record length from
 * its header. Record turns a 1-based record number into a byte offset. MemoBlockOf and
 * SetMemoBlock read and write the NOTE field's memo block number in the format's own encoding.
 * Damage checks that the header still counts kSampleRows records, applies one change and writes
 * the table back; only MemoBrokenValue also rewrites the memo file.
 */
#include "DbfDamage.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UDBFFormat.h"

namespace tabulith::dbftool::test {

using namespace tabulith::dbf;
using tabulith::test::ReadWholeFile;
using tabulith::test::WriteWholeFile;

namespace {

// Field positions of the sample table: NAME C(12), AMT N(8,2), BORN D,
// OK L, NOTE (10 bytes, 4 in Visual FoxPro).
constexpr std::size_t kNameAt = 1;
// Byte 0 of a record is the deletion flag, so NAME spans bytes 1-12, AMT 13-20, BORN 21-28, OK
// byte 29, and NOTE starts at byte 30.
constexpr std::size_t kAmtAt = 13;
constexpr std::size_t kNoteAt = 30;

// The whole table file in memory, plus the two header values needed to locate records; edits
// change only Bytes and reach the disk when Damage writes them back.
struct TTableBytes {
  std::string Bytes;
  std::size_t DataOffset = 0;
  std::size_t RecordLength = 0;
  // Records are 1-based: with a 40-byte record (the FoxPro 2 sample's width), record 3 starts at
  // DataOffset + 80.
  std::size_t Record(int recNo) const { return DataOffset + (recNo - 1) * RecordLength; }
};

TTableBytes Load(const std::string& file) {
  TTableBytes t;
  t.Bytes = ReadWholeFile(file);
  t.DataOffset = format::GetLE16(t.Bytes.data() + format::kHdrDataOffset);
  t.RecordLength = format::GetLE16(t.Bytes.data() + format::kHdrRecLen);
  return t;
}

// Visual FoxPro keeps the block number as a 4-byte little-endian integer; the other formats keep
// 10 ASCII digits right-aligned with spaces, which stoul reads after skipping the blanks. The
// record must hold a memo reference: records 2 and 6 are rows n = 1 and 5, which are odd and so
// have one.
std::uint32_t MemoBlockOf(const TTableBytes& t, int recNo, TDBFFormat format) {
  std::size_t at = t.Record(recNo) + kNoteAt;
  if (format == dfVisualFoxPro) return format::GetLE32(t.Bytes.data() + at);
  return static_cast<std::uint32_t>(std::stoul(t.Bytes.substr(at, 10)));
}

void SetMemoBlock(TTableBytes& t, int recNo, TDBFFormat format, std::uint32_t block) {
  std::size_t at = t.Record(recNo) + kNoteAt;
  if (format == dfVisualFoxPro) {
    format::PutLE32(t.Bytes.data() + at, block);
  } else {
    std::string text = std::to_string(block);
    // A uint32 has at most 10 decimal digits, so the padding is never negative; 7777 becomes six
    // spaces followed by 7777.
    t.Bytes.replace(at, 10, std::string(10 - text.size(), ' ') + text);
  }
}

}  // namespace

const std::vector<TDamageCase>& DamageCases() {
  static const std::vector<TDamageCase> kCases = {
      {TDamage::CountTooHigh, "CountTooHigh", "the header counts 9 records, the file holds 6",
       "record count: 9 -> 6", 0},
      {TDamage::CountTooLow, "CountTooLow", "the header counts 4 records, the file holds 6",
       "record count: 4 -> 6", 0},
      {TDamage::JunkAfterEnd, "JunkAfterEnd", "bytes follow the end marker",
       "bytes after the end marker", 0},
      {TDamage::NoEndMarker, "NoEndMarker", "no end marker after the last record",
       "end marker written after the last record", 0},
      {TDamage::BadDeletionFlag, "BadDeletionFlag", "record 3: the deletion flag is 0x00",
       "record 3: deletion flag set to ' '", 0},
      {TDamage::BadNumber, "BadNumber", "record 3, field AMT: the value '  1x.25 ' cannot be read",
       "record 3, field AMT: value cleared", 3},
      {TDamage::MemoPastEnd, "MemoPastEnd", "record 2, field NOTE: points to block 7777",
       "record 2, field NOTE: memo reference cleared", 2},
      {TDamage::MemoBrokenValue, "MemoBrokenValue", "record 6, field NOTE: the value at block",
       "record 6, field NOTE: memo reference cleared", 6},
      {TDamage::MemoShared, "MemoShared", "record 4, field NOTE: the value at block",
       "record 4, field NOTE: memo reference cleared", 4},
      {TDamage::StaleKey, "StaleKey", "tag NAME, record 5: a search does not find",
       "index tags rebuilt:", 5, true},
      {TDamage::OrphanKey, "OrphanKey", "a key points to record 6", "index tags rebuilt:", 6, true},
  };
  return kCases;
}

void Damage(const std::string& folder, const TFormatCase& format, TDamage damage) {
  std::string file = TableFile(folder);
  TTableBytes t = Load(file);
  // An ASSERT in a void function returns at once, so a table with an unexpected count is left
  // unwritten.
  ASSERT_EQ(format::GetLE32(t.Bytes.data() + format::kHdrNumRecs), kSampleRows);
  switch (damage) {
    case TDamage::CountTooHigh:
      // 6 + 3 = 9, the count named in the CountTooHigh finding.
      format::PutLE32(t.Bytes.data() + format::kHdrNumRecs, kSampleRows + 3);
      break;
    case TDamage::CountTooLow:
      // 6 - 2 = 4, the count named in the CountTooLow finding.
      format::PutLE32(t.Bytes.data() + format::kHdrNumRecs, kSampleRows - 2);
      break;
    case TDamage::JunkAfterEnd:
      t.Bytes += "left over by a crashed program";
      break;
    case TDamage::NoEndMarker:
      // Drops the last byte, the end marker, and puts half a record of 'x' in its place (20 bytes
      // for a 40-byte record), so the file ends partway through a record.
      t.Bytes.pop_back();
      t.Bytes += std::string(t.RecordLength / 2, 'x');
      break;
    case TDamage::BadDeletionFlag:
      // A zero byte is neither ' ' nor '*'.
      t.Bytes[t.Record(3)] = '\0';
      break;
    case TDamage::BadNumber:
      // Exactly eight bytes, AMT's full width, so BORN and the other neighbouring fields stay
      // intact.
      t.Bytes.replace(t.Record(3) + kAmtAt, 8, "  1x.25 ");
      break;
    case TDamage::MemoPastEnd:
      SetMemoBlock(t, 2, format.Format, 7777);
      break;
    case TDamage::MemoBrokenValue: {
      // The last value, record 6's: its block header overwritten (a dBase
      // III value has none, so its end mark goes with the file's end).
      std::string memoFile = MemoFile(folder, format.Format);
      std::string memo = ReadWholeFile(memoFile);
      std::uint32_t block = MemoBlockOf(t, 6, format.Format);
      bool fox = format.Format == dfFoxPro2 || format.Format == dfVisualFoxPro;
      // FoxPro memo headers hold the block size big-endian at byte 6 (64 for these tables, as the
      // info test shows); the dBase formats are taken as 512-byte blocks, so block 5 starts at
      // byte 2560.
      std::size_t blockSize = fox ? format::GetBE16(memo.data() + 6) : 512;
      std::size_t at = block * blockSize;
      // Both edits below need the value to reach more than 8 bytes past its block start.
      ASSERT_LT(at + 8, memo.size());
      if (format.Format == dfdBaseIII) {
        // Keeps only 3 bytes of the value, so its end mark goes with the file's end.
        memo.resize(at + 3);
      } else {
        // Overwrites the 8 bytes at the start of the value's block.
        memo.replace(at, 8, "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);
      }
      WriteWholeFile(memoFile, memo);
      break;
    }
    case TDamage::MemoShared:
      // Record 4 (n = 3, odd) has a memo of its own; pointing it at record 2's block makes the two
      // records share one value.
      SetMemoBlock(t, 4, format.Format, MemoBlockOf(t, 2, format.Format));
      break;
    case TDamage::StaleKey:
      // Turns name4 into zzzzz in the record, while the NAME tag keeps the old key.
      t.Bytes.replace(t.Record(5) + kNameAt, 5, "zzzzz");
      break;
    case TDamage::OrphanKey: {
      // The last record cut off the table: the tags keep its keys.
      std::size_t end = t.Record(kSampleRows);
      // Cuts the file at the start of record 6, then restores the end marker and lowers the header
      // count, leaving the index files with keys for a record that is gone.
      t.Bytes.resize(end);
      t.Bytes += '\x1a';
      format::PutLE32(t.Bytes.data() + format::kHdrNumRecs, kSampleRows - 1);
      break;
    }
  }
  // Reached in every case, including MemoBrokenValue, where the table bytes themselves are
  // unchanged.
  WriteWholeFile(file, t.Bytes);
}

}  // namespace tabulith::dbftool::test
