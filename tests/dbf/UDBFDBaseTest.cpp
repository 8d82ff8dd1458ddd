// The dBase III table: layout, value encodings, records, transactions,
// batches and the messages for damaged files and failing disks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFFormat.h"
#include "UException.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

// Each test gets a fresh fixture and so its own temporary folder; every table in it is named T, so
// the helpers below all point at the same T.DBF.
class DBaseIIITest : public ::testing::Test {
 protected:
  // Record length is 1 + 10 + 5 = 16, counting the deletion flag, and the header is 32 + 2 * 32 +
  // 1 = 97 bytes. Several tests below use these numbers as literal offsets.
  std::unique_ptr<TDBFDBase> NameQty() {
    return CreateTable(dfdBaseIII, folder.Path(), "T",
                       {Column("name", "char", 10), Column("qty", "numeric", 5, 0)});
  }
  // Path of the table file as CreateTable and OpenTable name it for table T, with the upper-case
  // extension.
  std::string File() const { return folder.File("T.DBF"); }
  // Writes a one-field table file with the given descriptor and records.
  std::string WriteRaw(char type, int length, const std::string& records, int count,
                       std::uint16_t recLen = 0) {
    // The header bytes used here are: byte 0 is the version (0x03), bytes 4-7 the little-endian
    // record count, 8-9 the header length and 10-11 the record length. The rest stays zero.
    std::string bytes(32, '\0');
    bytes[0] = 0x03;
    format::PutLE32(&bytes[4], static_cast<std::uint32_t>(count));
    // One 32-byte header, one 32-byte descriptor and the 0x0D terminator give 65, so data starts
    // at offset 65 and a record's first field byte is at 66.
    format::PutLE16(&bytes[8], 32 + 32 + 1);
    // A recLen of 0 means "consistent": field length plus one byte for the deletion flag. Any
    // other value lets a test write a header that disagrees with its field.
    format::PutLE16(&bytes[10], recLen ? recLen : static_cast<std::uint16_t>(length + 1));
    std::string descriptor(32, '\0');
    // The descriptor name is always NAME, the type letter goes at offset 11 and the length at
    // offset 16. The length is cast to char, so only lengths 0-255 survive.
    descriptor.replace(0, 4, "NAME");
    descriptor[11] = type;
    descriptor[16] = static_cast<char>(length);
    // Records go in exactly as given: the caller supplies each deletion flag and decides whether a
    // 0x1A end marker follows.
    return folder.Write("T.DBF", bytes + descriptor + "\r" + records);
  }
  // Returns the message of whatever std::exception the action throws, or "(no error)". An expected
  // message then fails with a readable difference instead of a missing exception.
  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  TTempFolder folder;
};

// Expected size is 97 header bytes, plus one 16-byte record, plus the 0x1A end marker, which gives
// 114.
TEST_F(DBaseIIITest, LayoutOfANewTableAndItsFirstRecord) {
  auto table = NameQty();
  TVirtualValues values{Text("Bob"), Int(42)};
  table->InsertRecord(values);
  table->Close();
  std::string bytes = ReadWholeFile(File());
  EXPECT_EQ(bytes.size(), 114u);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(format::GetLE32(&bytes[4]), 1u);
  EXPECT_EQ(format::GetLE16(&bytes[8]), 97);
  EXPECT_EQ(format::GetLE16(&bytes[10]), 16);
  // The field name is stored upper-case and zero-padded to 11 bytes, though the column was
  // declared as "name".
  EXPECT_EQ(bytes.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(bytes[43], 'C');
  // Byte 48 is offset 16 of the first descriptor (32 + 16), which holds the field length 10.
  EXPECT_EQ(bytes[48], 10);
  EXPECT_EQ(bytes[64 + 11], 'N');
  EXPECT_EQ(bytes[96], 0x0D);
  // The record is the ' ' live flag, then "Bob" left-aligned and blank-padded to 10, then 42
  // right-aligned in the 5-byte numeric field.
  EXPECT_EQ(bytes.substr(97, 16), " Bob          42");
  EXPECT_EQ(bytes.back(), 0x1A);
}

TEST_F(DBaseIIITest, EmptyTableEndsWithTheMarkerAfterTheDescriptors) {
  NameQty()->Close();
  std::string bytes = ReadWholeFile(File());
  // 97 header bytes plus only the end marker: a table with no records still ends in 0x1A.
  ASSERT_EQ(bytes.size(), 98u);
  EXPECT_EQ(bytes[97], 0x1A);
}

TEST_F(DBaseIIITest, ValuesAreStoredAsWritten) {
  struct Case {
    std::string type;
    int length, scale;
    TVirtualValue value;
    std::string stored;
    std::string readBack;
  };
  // Each case gives the bytes expected after the deletion flag and the text read back. A NULL
  // becomes blanks of the field's width, 99999.4 rounds down to fit five digits, text longer than
  // the field is cut to its length, and a date is accepted both as YYYY-MM-DD and as YYYYMMDD.
  const std::vector<Case> cases = {
      {"numeric", 10, 2, Num(3.1), "      3.10", "3.1"},
      {"numeric", 6, 0, Num(-42), "   -42", "-42"},
      {"numeric", 5, 0, Num(99999.4), "99999", "99999"},
      {"numeric", 8, 3, Text("2.5"), "   2.500", "2.5"},
      {"numeric", 4, 0, TVirtualValue(), "    ", "NULL"},
      {"char", 5, -1, Text("abcdefgh"), "abcde", "abcde"},
      {"char", 5, -1, TVirtualValue(), "     ", "NULL"},
      {"date", -1, -1, Text("2024-03-05"), "20240305", "2024-03-05"},
      {"date", -1, -1, Text("20240305"), "20240305", "2024-03-05"},
      {"date", -1, -1, TVirtualValue(), "        ", "NULL"},
      {"logical", -1, -1, Int(1), "T", "True"},
      {"logical", -1, -1, Text("false"), "F", "False"},
      {"logical", -1, -1, TVirtualValue(), " ", "NULL"},
  };
  // Every case creates table T again in the same folder, so each one checks a one-field file of
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.stored);
    auto table =
        CreateTable(dfdBaseIII, folder.Path(), "T", {Column("v", c.type, c.length, c.scale)});
    TVirtualValues values{c.value};
    table->InsertRecord(values);
    table->Close();
    std::string bytes = ReadWholeFile(File());
    // DataOffset() + 1 skips the deletion flag of the first record.
    EXPECT_EQ(bytes.substr(table->DataOffset() + 1, c.stored.size()), c.stored);
    auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");
    reopened->First();
    ASSERT_TRUE(reopened->ReadRecord());
    // Reopening checks the read side too: the stored bytes must decode back to readBack.
    EXPECT_EQ(RecordTexts(*reopened)[0], c.readBack);
  }
}

// A value the field cannot hold is refused instead of being stored as a
// different number or as a date no program can read back.
TEST_F(DBaseIIITest, ValuesTheFieldCannotHoldAreRefused) {
  struct Case {
    std::string type;
    int length;
    TVirtualValue value;
  };
  // The dates name a day or month that does not exist, or are not dates at all. The numbers need
  // more digits than the field has once rounded: 123456.7 becomes 123457, six digits in 5; -1234
  // needs five characters in 3; 99999.7 rounds up to 100000; 1.5e20 has 21 digits in 20. "1e400"
  // overflows a double, "12abc" and "" are not numbers, and infinity and NaN have no digits at
  // all.
  const std::vector<Case> cases = {
      {"date", -1, Text("2024-02-30")},
      {"date", -1, Text("2024-13-45")},
      {"date", -1, Text("nodate")},
      {"date", -1, Text("2024")},
      {"numeric", 5, Num(123456.7)},
      {"numeric", 10, Int(12345678901)},
      {"numeric", 3, Num(-1234)},
      {"numeric", 5, Num(99999.7)},
      {"numeric", 20, Num(1.5e20)},
      {"numeric", 20, Text("1e400")},
      {"numeric", 5, Text("12abc")},
      {"numeric", 5, Text("")},
      {"numeric", 5, Num(std::numeric_limits<double>::infinity())},
      {"numeric", 5, Num(std::numeric_limits<double>::quiet_NaN())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value.Value.AsString());
    auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("v", c.type, c.length)});
    TVirtualValues values{c.value};
    // The message names the field upper-case, "V" for column "v", followed by CR LF and the file
    // path.
    EXPECT_EQ(ErrorOf([&] { table->InsertRecord(values); }),
              "Invalid data for the field \"V\".\r\n" + File());
    // A refused value adds no record: the count stays 0.
    EXPECT_EQ(table->GetRecordCount(), 0u);
  }
}

// Every dBase program writes fixed-point text with the declared decimals;
// whole numbers and text keep all their digits, doubles their shortest
// round-trip digits, and rounding goes half away from zero on those digits.
TEST_F(DBaseIIITest, NumbersAreStoredAsFixedPointWithTheDeclaredDecimals) {
  struct Case {
    int length, scale;
    TVirtualValue value;
    std::string stored;
  };
  // 2.675 is taken by its shortest digits "2.675" and rounds half away from zero to 2.68. -0.001
  // rounds to 0.00 with no minus sign. The 18-digit integers and the text keep digits a double
  // would lose. "123456789012345678.125" rounds to .13 and fills all 21 bytes. " 7 " is trimmed.
  // Currency 123455 reads as 12.3455 and rounds to 12.35, and true stores as 1.
  const std::vector<Case> cases = {
      {10, 2, Num(3.1), "      3.10"},
      {10, 2, Num(2.675), "      2.68"},
      {10, 2, Num(-0.001), "      0.00"},
      {20, 0, Num(1e15), "    1000000000000000"},
      {12, 8, Num(0.0000001), "  0.00000010"},
      {6, 1, Int(-42), " -42.0"},
      {20, 0, Int(123456789012345678), "  123456789012345678"},
      {20, 0, Int(-999999999999999999), " -999999999999999999"},
      {20, 0, Text("123456789012345678"), "  123456789012345678"},
      {21, 2, Text("123456789012345678.125"), "123456789012345678.13"},
      {10, 2, Text("-0.125"), "     -0.13"},
      {10, 3, Text(" 7 "), "     7.000"},
      {10, 2, TVirtualValue::FromVariant(TVariant::FromCurrencyScaled(123455)), "     12.35"},
      {3, 0, TVirtualValue::FromVariant(TVariant::FromBool(true)), "  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto table =
        CreateTable(dfdBaseIII, folder.Path(), "T", {Column("v", "numeric", c.length, c.scale)});
    TVirtualValues values{c.value};
    table->InsertRecord(values);
    table->Close();
    // Compares the whole field width, so the leading blanks of the right alignment are checked
    // too.
    EXPECT_EQ(ReadWholeFile(File()).substr(table->DataOffset() + 1, c.length), c.stored);
  }
}

TEST_F(DBaseIIITest, NumbersWrittenLeftAlignedElsewhereStayLeftAligned) {
  // A live flag, then "12" left-aligned with trailing blanks in a 5-byte numeric field, as some
  // other programs write.
  WriteRaw('N', 5, std::string(" 12   ") + "\x1A", 1);
  auto table = OpenTable(dfdBaseIII, folder.Path(), "T");
  table->First();
  ASSERT_TRUE(table->ReadRecord());
  EXPECT_FALSE(table->GetFieldNull(0));
  // Trailing blanks do not make the value NULL; it reads as 12.
  EXPECT_EQ(table->GetFieldValue(0).AsFloat(), 12);
  TVirtualValues values{Int(7)};
  table->EditRecord(values);
  // Offset 66 is the first field byte after WriteRaw's 65-byte header. The edit keeps the left
  // alignment it found, so it writes "7    ".
  EXPECT_EQ(ReadWholeFile(File()).substr(66, 5), "7    ");
}

TEST_F(DBaseIIITest, MarkersOtherProgramsWriteForMissingValues) {
  struct Case {
    char type;
    int length;
    std::string stored, read;
  } cases[] = {{'N', 5, "*****", "NULL"}, {'D', 8, "00000000", "NULL"}, {'L', 1, "?", "NULL"},
               {'L', 1, "y", "True"},     {'L', 1, "n", "False"},       {'L', 1, "t", "True"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The length given to each case matches its stored marker: 8 for a date, 1 for a logical.
    WriteRaw(c.type, c.length, " " + c.stored + "\x1A", 1);
    auto table = OpenTable(dfdBaseIII, folder.Path(), "T");
    table->First();
    ASSERT_TRUE(table->ReadRecord());
    EXPECT_EQ(RecordTexts(*table)[0], c.read);
  }
}

TEST_F(DBaseIIITest, InvalidStoredValuesAreDataErrorsUnlessIgnored) {
  std::string file = WriteRaw('L', 1, std::string(" X") + "\x1A", 1);
  auto table = OpenTable(dfdBaseIII, folder.Path(), "T");
  table->First();
  ASSERT_TRUE(table->ReadRecord());
  // ReadRecord itself succeeds on the bad 'X'; the error comes only when the field value is
  // decoded.
  EXPECT_EQ(ErrorOf([&] { table->GetFieldValue(0); }),
            "Invalid data for the field \"NAME\".\r\n" + file);
  table->SetIgnoreDataErrors(true);
  // With data errors ignored, the same undecodable byte reads as NULL instead of throwing.
  EXPECT_TRUE(table->GetFieldValue(0).IsNull());
}

TEST_F(DBaseIIITest, TextIsConvertedToTheTablesCodePage) {
  auto table =
      CreateTable(dfdBaseIII, folder.Path(), "T", {Column("name", "char", 10)}, dpCyrillicANSI);
  TVirtualValues values{Text("Привет")};
  table->InsertRecord(values);
  table->Close();
  std::string bytes = ReadWholeFile(File());
  // Byte 29 of the header is the driver byte that names the code page. Reopening below takes the
  // code page from it.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[29]), 0xC9);
  // Each of the six letters takes one byte in the table's single-byte code page, starting at
  // offset 66, the first field byte.
  EXPECT_EQ(bytes.substr(66, 6), "\xCF\xF0\xE8\xE2\xE5\xF2");
  auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");  // code page from the driver byte
  reopened->First();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(reopened->GetFieldValue(0).AsString(), "Привет");
}

TEST_F(DBaseIIITest, RollbackUndoesEditsAndMarksInsertsDeleted) {
  auto table = NameQty();
  TVirtualValues first{Text("first"), Int(1)};
  table->InsertRecord(first);
  // Record 0 as written before the transaction; the rollback must restore exactly these bytes.
  std::string before = ReadWholeFile(File()).substr(97, 16);
  table->SetInTransaction(true);
  TVirtualValues second{Text("second"), Int(2)};
  TVirtualValues third{Text("third"), Int(3)};
  table->InsertRecord(second);
  table->InsertRecord(third);
  table->SetRecNo(0);
  TVirtualValues changed{Text("changed"), Int(9)};
  table->EditRecord(changed);
  // Two inserts and one edit give three undo entries.
  ASSERT_EQ(table->TransactionData().size(), 3u);
  table->RollbackTransaction();
  table->ClearTransactionData();
  table->Close();
  std::string bytes = ReadWholeFile(File());
  EXPECT_EQ(bytes.substr(97, 16), before);
  // Rolled-back inserts are not removed. Records 1 and 2 at offsets 113 and 129 keep their place
  // with the '*' deletion flag, and the header still counts 3.
  EXPECT_EQ(bytes[97 + 16], '*');
  EXPECT_EQ(bytes[97 + 32], '*');
  EXPECT_EQ(format::GetLE32(&bytes[4]), 3u);
}

// Giving a record the values it holds leaves the file untouched (nothing is
// written, so its time stays); a real change is written.
TEST_F(DBaseIIITest, AnEditThatChangesNothingWritesNothing) {
  auto table = NameQty();
  TVirtualValues values{Text("same"), Int(7)};
  table->InsertRecord(values);
  table->SetRecNo(0);
  ASSERT_TRUE(table->ReadRecord());
  const std::string bytes = ReadWholeFile(File());
  // Both the access and modification times are set back to second 1000000000. modified() then
  // reports any write by comparing st_mtim against that value.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), old, 0), 0);
  auto modified = [&] {
    struct stat st {};
    EXPECT_EQ(stat(File().c_str(), &st), 0);
    return st.st_mtim.tv_sec != 1000000000;
  };
  TVirtualValues same{Text("same"), Int(7)};
  table->EditRecord(same);
  EXPECT_FALSE(modified());
  EXPECT_EQ(ReadWholeFile(File()), bytes);
  TVirtualValues changed{Text("same"), Int(8)};
  table->EditRecord(changed);
  EXPECT_TRUE(modified());
  // DataOffset() + 11 skips the flag and the 10-byte name to reach the qty field.
  EXPECT_EQ(ReadWholeFile(File()).substr(table->DataOffset() + 11, 5), "    8");
  // The same inside a transaction, which keeps the record as it was found.
  table->SetInTransaction(true);
  // Record 0 now holds "same"/8. Inside the transaction, giving it those values again must neither
  // write nor touch the file time.
  const std::string changedBytes = ReadWholeFile(File());
  ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), old, 0), 0);
  table->EditRecord(changed);
  EXPECT_FALSE(modified());
  EXPECT_EQ(ReadWholeFile(File()), changedBytes);
  TVirtualValues other{Text("other"), Int(8)};
  table->EditRecord(other);
  EXPECT_TRUE(modified());
  EXPECT_EQ(ReadWholeFile(File()).substr(table->DataOffset() + 1, 5), "other");
  table->CommitTransaction();
}

TEST_F(DBaseIIITest, DeletingMarksTheRecordAndKeepsTheCount) {
  auto table = NameQty();
  TVirtualValues values{Text("x"), Int(1)};
  table->InsertRecord(values);
  table->SetRecNo(0);
  // Deleting only sets the flag byte of record 0 at offset 97; clearing it writes ' ' back.
  table->SetRecordDeleted(true);
  EXPECT_TRUE(table->RecordDeleted());
  EXPECT_EQ(ReadWholeFile(File())[97], '*');
  table->SetRecordDeleted(false);
  EXPECT_EQ(ReadWholeFile(File())[97], ' ');
  // Neither marking nor unmarking changes the record count.
  EXPECT_EQ(table->GetRecordCount(), 1u);
}

TEST_F(DBaseIIITest, FileIsCompleteWheneverNoBatchRuns) {
  auto table = NameQty();
  table->BeginBatch();
  for (int i = 0; i < 1000; ++i) {
    TVirtualValues values{Text("n" + std::to_string(i)), Int(i)};
    table->InsertRecord(values);
  }
  // A read inside the batch sees every record appended so far.
  table->SetRecNo(999);
  // Record 999 is read while the batch is still open, so the batch's appended records must already
  // be readable.
  ASSERT_TRUE(table->ReadRecord());
  EXPECT_EQ(table->GetFieldValue(1).AsInt64(), 999);
  TVirtualValues more{Text("last"), Int(1000)};
  table->InsertRecord(more);
  table->EndBatch();
  table->Close();
  std::string bytes = ReadWholeFile(File());
  // 97 header bytes, plus 1001 records of 16 bytes, plus the end marker.
  EXPECT_EQ(bytes.size(), 97u + 1001 * 16 + 1);
  EXPECT_EQ(format::GetLE32(&bytes[4]), 1001u);
  EXPECT_EQ(bytes.back(), 0x1A);
  // A second table object opening the closed file sees the last record appended in the batch.
  auto other = OpenTable(dfdBaseIII, folder.Path(), "T");
  other->SetRecNo(1000);
  ASSERT_TRUE(other->ReadRecord());
  EXPECT_EQ(other->GetFieldValue(0).AsString(), "last");
}

TEST_F(DBaseIIITest, CreationErrors) {
  std::string file = File();
  auto make = [&](TDBFFormat format, const TColumnInfo& column) {
    // The returned lambda copies format and column because it runs after make has returned.
    return [=, this] { CreateTable(format, folder.Path(), "T", {column}); };
  };
  EXPECT_EQ(ErrorOf(make(dfdBaseIII, Column("a", "character", 5))),
            "Unknown field type \"character\". " + file);
  EXPECT_EQ(ErrorOf(make(dfdBaseIV, Column("id", "integer"))),
            "Type \"integer\" (I) of the field \"ID\" is not allowed for a table of type "
            "dfdBaseIV. " +
                file);
  // A char column declared with no length cannot be created.
  EXPECT_EQ(ErrorOf(make(dfdBaseIII, Column("a", "char"))),
            "Unknown field length for field a of type C. " + file);
  EXPECT_EQ(ErrorOf(make(dfdBaseIII, Column("a", "char", 300))),
            "Field \"a\" of type \"C\" has a wrong size 300 (" + file + ").");
  EXPECT_EQ(ErrorOf([] { TDBFDBase::GetFileClass(dfAuto); }), "Unknown DBFFormat dfAuto");
  EXPECT_EQ(TDBFDBase::GetFileClass(dfdBaseIV)("", "X")->DBFFormat(), dfdBaseIV);
  // Asking for the dfCodebase class gives an object whose format is dfFoxPro2.
  EXPECT_EQ(TDBFDBase::GetFileClass(dfCodebase)("", "X")->DBFFormat(), dfFoxPro2);
}

TEST_F(DBaseIIITest, DamagedFilesGiveTheirMessages) {
  std::string file = File();
  auto open = [&] { OpenTable(dfdBaseIII, folder.Path(), "T"); };

  folder.Write("T.DBF", std::string(10, '\x03'));
  // The 10-byte file is shorter than the 32-byte header; the message gives both the size and the
  // bytes read.
  EXPECT_EQ(ErrorOf(open), "Error reading file header: " + file + "\r\nFile size: 10, readed: 10");

  // WriteRaw treats recLen 0 as "use the default", so the header is written with 0xFFFF and byte
  // 10-11 is patched to 0 afterwards.
  WriteRaw('C', 5, "\x1A", 0, 0xFFFF);
  std::string bytes = ReadWholeFile(file);
  format::PutLE16(&bytes[10], 0);
  folder.Write("T.DBF", bytes);
  EXPECT_EQ(ErrorOf(open), "Invalid record size (0): " + file);

  // Cut to 40 bytes, the file holds only the first 8 bytes of the 32-byte descriptor.
  folder.Write("T.DBF", ReadWholeFile(WriteRaw('C', 5, "", 0)).substr(0, 40));
  EXPECT_EQ(ErrorOf(open), "error: readed 8");

  WriteRaw('X', 5, "\x1A", 0);
  EXPECT_EQ(ErrorOf(open),
            "Type \"X\" of the field \"NAME\" is not allowed for a table of type dfdBaseIII (" +
                file + ").");
  // A NUL type byte appears as "0" in the message.
  WriteRaw('\0', 5, "\x1A", 0);
  EXPECT_EQ(ErrorOf(open),
            "Type \"0\" of the field \"NAME\" is not allowed for a table of type dfdBaseIII (" +
                file + ").");
  // A field length of 0 is rejected on its own, before the record size is compared.
  WriteRaw('C', 0, "\x1A", 0, 6);
  EXPECT_EQ(ErrorOf(open), "Field \"NAME\" of type \"C\" has a wrong size 0 (" + file + ").");
  // Field length 9 plus the flag is 10, which does not match the declared record size 6.
  WriteRaw('C', 9, "\x1A", 0, 6);
  EXPECT_EQ(ErrorOf(open), "Invalid record size (6): " + file);

  // An unknown letter passes the format check only with IgnoreMetadataErrors.
  WriteRaw('X', 5, "\x1A", 0);
  auto relaxed = TDBFDBase::GetFileClass(dfdBaseIII)(folder.Path(), "T");
  relaxed->SetIgnoreMetadataErrors(true);
  // Ignoring metadata errors gets the 'X' past the format check, but Prepare still fails on the
  // unknown letter.
  EXPECT_EQ(ErrorOf([&] { relaxed->Prepare(); }), "Unknown type X\r\n" + file);
}

TEST_F(DBaseIIITest, ARecordCountLargerThanTheFile) {
  // Three records announced, one present, then the end marker: the count is
  // corrected where the marker is met.
  WriteRaw('C', 3, std::string(" abc") + "\x1A", 3);
  auto table = OpenTable(dfdBaseIII, folder.Path(), "T");
  table->SetRecNo(1);
  // Record 1 is where the marker lies, so the read fails and the count drops to 1.
  EXPECT_FALSE(table->ReadRecord());
  EXPECT_EQ(table->GetRecordCount(), 1u);
  // The corrected count is written back to bytes 4-7 of the file, not only held in memory.
  EXPECT_EQ(format::GetLE32(&ReadWholeFile(File())[4]), 1u);
  TVirtualValues values{Text("new")};
  // The message counts records from 1, so record index 1 is "Record 2".
  EXPECT_EQ(ErrorOf([&] { table->EditRecord(values); }), "Record 2 is beyond the end of " + File());
  table->Close();

  // Without an end marker the short record is an error.
  WriteRaw('C', 3, " abc", 3);
  auto cut = OpenTable(dfdBaseIII, folder.Path(), "T");
  cut->SetRecNo(1);
  // Without a marker the read at record 1 finds no bytes: 0 of the 4-byte record (3 + flag).
  EXPECT_EQ(ErrorOf([&] { cut->ReadRecord(); }), "Read 0 bytes instead of 4\r\n" + File());
}

TEST_F(DBaseIIITest, ShortReadsAndFailingWritesAreReported) {
  NameQty()->Close();
  TFaultyFileSystem disk;
  auto table = TDBFDBase::GetFileClass(dfdBaseIII)(folder.Path(), "T");
  table->SetFileSystem(disk);
  table->Prepare();
  table->Open(false, false);
  TVirtualValues values{Text("x"), Int(1)};
  // failWriteCall numbers the file system's write calls, so writes + 1 is the next one, and
  // writeLimit caps how many bytes it writes.
  disk.failWriteCall = disk.writes + 1;
  disk.writeLimit = 3;
  // Each message names the file it is about.
  EXPECT_EQ(ErrorOf([&] { table->InsertRecord(values); }),
            "Written 3 bytes instead of 17\r\n" + table->FileName());

  disk.failWriteCall = -1;
  table->InsertRecord(values);
  // writes + 2 lets the record write through and cuts the second write, the 32-byte header, to 3
  // bytes.
  disk.failWriteCall = disk.writes + 2;  // the record goes through, the header does not
  EXPECT_EQ(ErrorOf([&] { table->InsertRecord(values); }),
            "Written 3 bytes instead of 32\r\n" + table->FileName());

  disk.failWriteCall = -1;
  // shortReadCall and shortReadLimit work like the write counters: the next read returns only 7
  // bytes.
  disk.shortReadCall = disk.reads + 1;
  disk.shortReadLimit = 7;
  table->SetRecNo(0);
  EXPECT_EQ(ErrorOf([&] { table->ReadRecord(); }),
            "Read 7 bytes instead of 16\r\n" + table->FileName());
}

// A scan front to back reads the file in large pieces, and what the table
// object itself writes in the middle of a scan is read back at once.
TEST_F(DBaseIIITest, ScansReadAheadAndSeeTheirOwnWrites) {
  // 3000 records of 16 bytes make 48000 bytes of data.
  constexpr int kRecords = 3000;
  {
    auto table = NameQty();
    table->BeginBatch();
    for (int i = 0; i < kRecords; ++i) {
      TVirtualValues values{Text("n" + std::to_string(i)), Int(i)};
      table->InsertRecord(values);
    }
    table->EndBatch();
  }
  TFaultyFileSystem disk;
  auto table = TDBFDBase::GetFileClass(dfdBaseIII)(folder.Path(), "T");
  table->SetFileSystem(disk);
  table->Prepare();
  table->Open(false, false);
  auto name = [&](TRecNo recNo) {
    table->SetRecNo(recNo);
    EXPECT_TRUE(table->ReadRecord());
    return table->GetFieldValue(0).AsString();
  };
  int before = disk.reads;
  // Reads are counted from before the first record, so the whole front-to-back scan is in the
  // count.
  for (TRecNo r = 0; r < kRecords; ++r) ASSERT_EQ(name(r), "n" + std::to_string(r));
  // 16-byte records: a few reads of 64 KB, not one read per record.
  EXPECT_LT(disk.reads - before, 10);

  // Edits and an append in the middle of a scan.
  for (TRecNo r = 0; r < 100; ++r) name(r);
  table->SetRecNo(100);
  TVirtualValues changed{Text("changed"), Int(-1)};
  // Record 100 lies in the data read ahead by the scan over records 0-99. Record 2000 and the
  // appended record 3000 lie beyond what has been read.
  table->EditRecord(changed);
  table->SetRecNo(2000);
  TVirtualValues later{Text("later"), Int(-2)};
  table->EditRecord(later);
  TVirtualValues appended{Text("appended"), Int(-3)};
  table->InsertRecord(appended);
  EXPECT_EQ(name(100), "changed");
  for (TRecNo r = 101; r < 2000; ++r) ASSERT_EQ(name(r), "n" + std::to_string(r));
  EXPECT_EQ(name(2000), "later");
  EXPECT_EQ(name(kRecords), "appended");
  // One past the appended record there is nothing to read.
  table->SetRecNo(kRecords + 1);
  EXPECT_FALSE(table->ReadRecord());
}

// Large batches are written in parts on a background thread while the next
// records are prepared: the file must end up as one write of the whole batch
// leaves it, through flushes in the middle (an edit) and batches that follow.
TEST_F(DBaseIIITest, BatchesWrittenInTheBackgroundLeaveTheBytesOfOneWrite) {
  // 40000 records of 16 bytes are 640000 bytes. The second batch of 16384 records is 262144 bytes,
  // exactly one 256 KB part.
  constexpr int kRecords = 40000;  // 16-byte records: several parts of 256 KB
  // run builds the same table in its own subfolder, with or without background writes, and returns
  // the file's bytes for a byte-by-byte comparison.
  auto run = [&](const std::string& folderName, bool background) {
    const std::string path = folder.File(folderName);
    std::filesystem::create_directory(path);
    CreateTable(dfdBaseIII, path, "T", {Column("name", "char", 10), Column("qty", "numeric", 5, 0)})
        ->Close();
    TFaultyFileSystem disk;
    disk.backgroundWrites = background;
    auto table = TDBFDBase::GetFileClass(dfdBaseIII)(path, "T");
    table->SetFileSystem(disk);
    table->Prepare();
    table->Open(false, false);
    auto insert = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        // i % 99999 keeps every quantity within the five digits of qty.
        TVirtualValues values{Text("n" + std::to_string(i)), Int(i % 99999)};
        table->InsertRecord(values);
      }
    };
    table->BeginBatch();
    insert(0, kRecords / 2);
    table->SetRecNo(7);  // an edit in the middle of the batch flushes it
    TVirtualValues changed{Text("changed"), Int(-7)};
    table->EditRecord(changed);
    insert(kRecords / 2, kRecords);
    table->EndBatch();
    table->BeginBatch();  // ends exactly where a part was handed over
    insert(kRecords, kRecords + 16384);
    table->EndBatch();
    table->Close();
    // The check holds both ways: parts are written in the background exactly when background
    // writes are on.
    EXPECT_EQ(disk.backgroundParts > 0, background);
    return ReadWholeFile(path + "/T.DBF");
  };
  std::string inTheBackground = run("background", true);
  std::string inOneWrite = run("one", false);
  EXPECT_EQ(format::GetLE32(&inOneWrite[4]), static_cast<std::uint32_t>(kRecords + 16384));
  ASSERT_EQ(inTheBackground.size(), inOneWrite.size());
  EXPECT_TRUE(inTheBackground == inOneWrite);
}

// A part that fails in the background fails the batch as a failing write of
// the whole batch does: none of the batch's records is counted, the records
// before it are untouched, and the table takes records again afterwards.
TEST_F(DBaseIIITest, APartFailingInTheBackgroundFailsTheBatch) {
  // The failing write is the first, second or third part handed over; 60000 records of 16 bytes
  // make 960000 bytes, several parts.
  for (int failingPart : {1, 2, 3}) {
    SCOPED_TRACE(failingPart);
    auto created = NameQty();
    TVirtualValues first{Text("first"), Int(1)};
    created->InsertRecord(first);
    created->Close();
    TFaultyFileSystem disk;
    disk.backgroundWrites = true;
    auto table = TDBFDBase::GetFileClass(dfdBaseIII)(folder.Path(), "T");
    table->SetFileSystem(disk);
    table->Prepare();
    table->Open(false, false);
    disk.failWriteCall = disk.writes + failingPart;  // the parts are the table's next writes
    disk.writeLimit = 100;
    std::string error;
    table->BeginBatch();
    try {
      for (int i = 0; i < 60000; ++i) {
        TVirtualValues values{Text("n" + std::to_string(i)), Int(i % 99999)};
        table->InsertRecord(values);
      }
      table->EndBatch();
    } catch (const std::exception& e) {
      error = e.what();
    }
    // rfind with position 0 checks only that the message starts with this text; the byte count
    // after it differs with the part.
    EXPECT_EQ(error.rfind("Written 100 bytes instead of", 0), 0u) << error;
    // Right after the failure the table counts only the record from before the batch.
    EXPECT_EQ(table->GetRecordCount(), 1u);
    // The faulty disk is switched off before Close, so closing itself can write normally.
    disk.failWriteCall = -1;
    table->Close();

    auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");
    EXPECT_EQ(reopened->GetRecordCount(), 1u);
    TVirtualValues second{Text("second"), Int(2)};
    // The new record goes at index 1, directly after "first", whatever bytes the failed batch left
    // further on.
    reopened->InsertRecord(second);
    reopened->SetRecNo(0);
    ASSERT_TRUE(reopened->ReadRecord());
    EXPECT_EQ(RecordTexts(*reopened), (std::vector<std::string>{"first", "1"}));
    reopened->SetRecNo(1);
    ASSERT_TRUE(reopened->ReadRecord());
    EXPECT_EQ(RecordTexts(*reopened), (std::vector<std::string>{"second", "2"}));
    EXPECT_EQ(reopened->GetRecordCount(), 2u);
    reopened->Close();
    // The end mark follows the second record, whatever lies beyond it.
    std::string bytes = ReadWholeFile(File());
    EXPECT_EQ(format::GetLE32(&bytes[4]), 2u);
    // With two records the marker sits at 97 + 2 * 16 = 129.
    EXPECT_EQ(bytes.at(97 + 2 * 16), '\x1A');
    // The file is removed so the next failingPart starts from a newly created table.
    std::filesystem::remove(File());
  }
}

}  // namespace
}  // namespace tabulith::dbf::test
