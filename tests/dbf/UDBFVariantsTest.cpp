// The table variants: version bytes, header and descriptor layouts, memo
// files and references, and the binary encodings of dBase VII and Visual
// FoxPro.
#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFDBaseVII.h"
#include "UDBFFileClass.h"
#include "UDBFFormat.h"
#include "UDBFVisualFoxPro.h"
#include "UDateTime.h"
#include "UException.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

// Runs the action and returns the what() text of any std::exception it throws, or "(no error)"
// when it returns normally; other thrown types are not caught. Tests compare the whole message, so
// the wording and the appended file path must match exactly.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Expected header facts for a table with the columns name char(10) and note memo, one row per
// variant; the second table in the test, without a memo, checks only versionWithout.
struct LayoutCase {
  TDBFFormat format;
  std::uint8_t versionWithMemo, versionWithout;
  std::uint8_t flagsWithMemo;
  // Worked sizes: 32-byte header + 2 descriptors of 32 + 1 terminator = 97; dBase VII uses a
  // 68-byte header and 48-byte descriptors, 68 + 96 + 1 = 165; FoxPro types add 264 padding bytes,
  // so 32 + 1 + 264 = 297 plus 32 per descriptor, three descriptors in Visual FoxPro.
  std::size_t dataOffset;  // with the columns name char(10), note memo
  const char* memoFile;
  std::size_t memoSize;
  // Length stored in the memo field's descriptor: a 10-character block reference in most variants,
  // 4 in Visual FoxPro.
  int memoLength;
};

TEST(DBFVariantsTest, HeadersDescriptorsAndMemoFilesOfEveryFormat) {
  const LayoutCase cases[] = {
      {dfdBaseIII, 0x83, 0x03, 0, 97, "T.DBT", 512, 10},
      {dfClipper, 0x8B, 0x03, 0, 97, "T.DBT", 512, 10},
      {dfdBaseIV, 0x8B, 0x03, 0, 97, "T.DBT", 512, 10},
      {dfdBaseV, 0x8B, 0x03, 0, 97, "T.DBT", 512, 10},
      {dfdBaseVII, 0x8C, 0x04, 0, 68 + 2 * 48 + 1, "T.DBT", 512, 10},
      {dfFoxPro2, 0xF5, 0x03, 0x02, 2 * 32 + 297, "T.FPT", 512, 10},
      {dfCodebase, 0xF5, 0x03, 0x02, 2 * 32 + 297, "T.FPT", 512, 10},
      {dfVisualFoxPro, 0x30, 0x30, 0x02, 3 * 32 + 297, "T.FPT", 512, 4},  // with _NullFlags
      {dfHiPerSix, 0xE5, 0x65, 0, 97, "T.SMT", 512, 10},
  };
  TDateTimeParts today = NowParts();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(DBFFormatName(c.format));
    TTempFolder folder;
    auto table = CreateTable(c.format, folder.Path(), "T",
                             {Column("name", "char", 10), Column("note", "memo")});
    table->Close();
    std::string bytes = ReadWholeFile(folder.File("T.DBF"));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), c.versionWithMemo);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), c.flagsWithMemo);
    EXPECT_EQ(format::GetLE16(&bytes[8]), c.dataOffset);
    // A fresh table holds no record, so the file ends one byte after the header length at offset
    // 8.
    EXPECT_EQ(bytes.size(), c.dataOffset + 1);
    bool padded = c.format == dfFoxPro2 || c.format == dfCodebase || c.format == dfVisualFoxPro;
    // The 0x0D terminator ends the descriptors; in FoxPro 2, Codebase and Visual FoxPro the 264
    // padding bytes follow it, e.g. FoxPro 2: 361 - 1 - 264 = 96 = 32 + 2 * 32.
    EXPECT_EQ(bytes[c.dataOffset - 1 - (padded ? 264 : 0)], 0x0D);
    // Byte 1 holds the year of the last update: Visual FoxPro counts from 2000, the others from
    // 1900, so 2024 is expected as 24 or 124.
    int year = c.format == dfVisualFoxPro ? today.year - 2000 : today.year - 1900;
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), static_cast<std::uint8_t>(year));
    EXPECT_EQ(ReadWholeFile(folder.File(c.memoFile)).size(), c.memoSize);
    auto reopened = OpenTable(c.format, folder.Path(), "T");
    EXPECT_EQ(reopened->GetFieldLength(1), c.memoLength);
    EXPECT_EQ(reopened->HasMemoFile(), true);
    // Clipper and dBase IV share dBase V's version bytes, flags and layout in the table above, and
    // Codebase shares FoxPro 2's, so detection from the file yields dBase V or FoxPro 2 for them.
    EXPECT_EQ(DetectDBFFormat(folder.File("T.DBF"), dfAuto), c.format == dfClipper    ? dfdBaseV
                                                             : c.format == dfdBaseIV  ? dfdBaseV
                                                             : c.format == dfCodebase ? dfFoxPro2
                                                                                      : c.format);
    reopened->Close();

    TTempFolder plain;
    CreateTable(c.format, plain.Path(), "T", {Column("name", "char", 10, -1, true)})->Close();
    EXPECT_EQ(static_cast<std::uint8_t>(ReadWholeFile(plain.File("T.DBF"))[0]), c.versionWithout);
  }
}

// Each case is a minimal header: 32 zero bytes with the version byte at 0 and the header length at
// 8, one 32-byte descriptor per letter with the name "A" and the type letter at offset 11, then
// CR; the cases show field types moving the version byte's guess, e.g. 0x03 with an O field gives
// dBase VII.
TEST(DBFVariantsTest, FormatDetectionRaisesTheCandidateByLetter) {
  struct Case {
    std::uint8_t version;
    std::string letters;
    TDBFFormat expected;
  } cases[] = {
      {0x03, "CN", dfdBaseIII}, {0x83, "CM", dfdBaseIII},     {0x03, "CO", dfdBaseVII},
      {0x8B, "CBFG", dfdBaseV}, {0x03, "CT", dfVisualFoxPro}, {0x75, "CI", dfVisualFoxPro},
      {0xF5, "CM", dfFoxPro2},  {0x30, "C", dfVisualFoxPro},  {0xE5, "CM", dfHiPerSix},
      {0x03, "F", dfdBaseV},    {0x00, "C", dfdBaseIII},      {0xF5, "CFL", dfFoxPro2},
  };
  for (const Case& c : cases) {
    std::string bytes(32, '\0');
    bytes[0] = static_cast<char>(c.version);
    // For "CBFG": 32 + 4 * 32 + 1 = 161.
    format::PutLE16(&bytes[8], static_cast<std::uint16_t>(32 + 32 * c.letters.size() + 1));
    for (char letter : c.letters) {
      std::string descriptor(32, '\0');
      descriptor[0] = 'A';
      descriptor[11] = letter;
      bytes += descriptor;
    }
    bytes += '\r';
    EXPECT_EQ(DetectDBFFormatFromBytes(bytes), c.expected) << c.letters;
  }
  // dBase VII shape: version 0x04, a 68-byte header and one 48-byte descriptor whose type letter
  // sits at offset 32.
  std::string seven(68, '\0');
  seven[0] = 0x04;
  format::PutLE16(&seven[8], 68 + 48 + 1);
  std::string descriptor(48, '\0');
  descriptor[32] = 'I';
  EXPECT_EQ(DetectDBFFormatFromBytes(seven + descriptor + "\r"), dfdBaseVII);
}

TEST(DBFVariantsTest, DBaseVIIHeaderAndOrderedValues) {
  TTempFolder folder;
  auto table =
      CreateTable(dfdBaseVII, folder.Path(), "T",
                  {Column("Id", "autoinc"), Column("i", "integer"), Column("o", "double", 3),
                   Column("ts", "timestamp"), Column("name", "char", 10)},
                  dpCyrillicDOS);
  std::vector<std::int64_t> ids;
  const std::vector<TVirtualValues> rows = {
      {TVirtualValue(), Int(1), Num(1.0), Text("0001-01-01"), Text("Привет")},
      {TVirtualValue(), Int(-1), Num(-1.0), Text("2024-03-05 10:20:30"), Text("x")},
      {TVirtualValue(), Int(0), TVirtualValue(), TVirtualValue(), TVirtualValue()},
  };
  for (TVirtualValues row : rows) {
    table->InsertRecord(row);
    // InsertRecord writes the autoincrement value it assigned back into row[0], which is why each
    // row is copied and not taken by const reference.
    ids.push_back(row[0].Value.AsInt64());
    std::string bytes = ReadWholeFile(folder.File("T.DBF"));
    // The file is read while the table is still open, so the counter in the Id descriptor must be
    // flushed by each insert, not only at Close.
    EXPECT_EQ(format::GetLE32(&bytes[68 + 42]), ids.back() + 1);  // next value on disk at once
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
  table->Close();

  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  // For dpCyrillicDOS the header stores this driver name at offset 32 and leaves byte 29 zero.
  EXPECT_EQ(bytes.substr(32, 9), std::string("DB866RU0\0", 9));
  EXPECT_EQ(bytes[29], 0);
  EXPECT_EQ(bytes.substr(68, 3), std::string("Id\0", 3));            // names keep their case
  // 68 + 2 * 48 + 33 is the length byte of the third descriptor, the double o, although it was
  // declared with 3.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[68 + 2 * 48 + 33]), 8);  // DOUBLE is always 8 long
  std::size_t data = format::GetLE16(&bytes[8]);
  std::size_t recLen = format::GetLE16(&bytes[10]);
  // Data starts after the deletion flag: Id 1 and i 1 are big-endian with the sign bit flipped (80
  // 00 00 01); the double 1.0 (3f f0 ...) also has its sign bit flipped to bf f0.
  EXPECT_EQ(HexBytes(bytes, data + 1, 28),
            "80 00 00 01 80 00 00 01 bf f0 00 00 00 00 00 00 41 94 99 70 00 00 00 00 8f e0 a8 a2");
  // Second record after the flag and Id: i = -1 gives 7f ff ff ff and o = -1.0 gives 40 0f ff ...,
  // all bits of the negative value inverted.
  EXPECT_EQ(HexBytes(bytes, data + recLen + 5, 12), "7f ff ff ff 40 0f ff ff ff ff ff ff");
  // Zero keeps its turned sign bit; all zero bytes are no value (the double
  // and the timestamp were given none).
  EXPECT_EQ(HexBytes(bytes, data + 2 * recLen + 5, 20),
            "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  auto reopened = OpenTable(dfdBaseVII, folder.Path(), "T");
  reopened->First();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(RecordTexts(*reopened),
            (std::vector<std::string>{"1", "1", "1", "0001-01-01", "Привет"}));
  reopened->Next();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(RecordTexts(*reopened),
            (std::vector<std::string>{"2", "-1", "-1", "2024-03-05 10:20:30", "x"}));
  reopened->Next();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(RecordTexts(*reopened), (std::vector<std::string>{"3", "0", "NULL", "NULL", "NULL"}));
  // With the sign bit flipped, -2147483648 would be stored as 00 00 00 00, which reads as no
  // value, so the smallest integer is refused.
  TVirtualValues bad{TVirtualValue(), Int(-2147483648ll), Num(0), TVirtualValue(), TVirtualValue()};
  EXPECT_EQ(ErrorOf([&] { reopened->InsertRecord(bad); }), "Integer value $80000000 not allowed");
}

// Splices a field-properties block behind the descriptors by hand and checks that Prepare turns it
// into a required flag and a default value.
TEST(DBFVariantsTest, DBaseVIIFieldProperties) {
  TTempFolder folder;
  CreateTable(dfdBaseVII, folder.Path(), "T",
              {Column("code", "char", 4), Column("qty", "numeric", 5)})
      ->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  std::size_t start = 68 + 2 * 48 + 1;
  // Head: two standard properties whose descriptors start at 16; then the
  // descriptors (required on field 1, default on field 2) and the value.
  std::string block(16, '\0');
  // Block head: property count 2 at offset 0 and the start of the property descriptors, 16, at
  // offset 2.
  format::PutLE16(&block[0], 2);
  format::PutLE16(&block[2], 16);
  std::string required(15, '\0'), defaulted(15, '\0');
  format::PutLE16(&required[2], 1);
  required[4] = 1;
  required[6] = 2;
  format::PutLE16(&defaulted[2], 2);
  defaulted[4] = 4;
  defaulted[6] = 2;
  // The default's text starts at 16 + 15 + 15 = 46 from the block start, right after both 15-byte
  // descriptors, and is 5 bytes long ("   42").
  format::PutLE16(&defaulted[11], 46);
  format::PutLE16(&defaulted[13], 5);
  block += required + defaulted + "   42";
  std::string patched = bytes.substr(0, start) + block + bytes.substr(start);
  // The header length grows by the block size so that data starts behind the inserted block.
  format::PutLE16(&patched[8], static_cast<std::uint16_t>(start + block.size()));
  folder.Write("T.DBF", patched);

  // The table is opened through the file class factory, because SetAllFieldsAsNullable has to be
  // called before Prepare.
  auto table = TDBFDBase::GetFileClass(dfdBaseVII)(folder.Path(), "T");
  table->SetAllFieldsAsNullable(true);
  table->Prepare();
  ASSERT_EQ(table->Constraints().size(), 2u);
  TVirtualFieldDesc code, qty;
  int idx = 0;
  table->DescribeField(0, idx, code);
  table->DescribeField(1, idx, qty);
  EXPECT_TRUE(code.Required);
  EXPECT_FALSE(qty.Required);
  EXPECT_EQ(qty.DefaultValue.AsFloat(), 42);
  EXPECT_EQ(code.DataType, TVirtualDataType::VarChar);
  // A numeric(5) without decimals is described as BigInt, and the default text "   42" reads as
  // 42.
  EXPECT_EQ(qty.DataType, TVirtualDataType::BigInt);
}

class VisualFoxProTest : public ::testing::Test {
 protected:
  TTempFolder folder;
};

TEST_F(VisualFoxProTest, NullFlagsHoldLengthAndNullBits) {
  auto table = CreateTable(dfVisualFoxPro, folder.Path(), "T",
                           {Column("name", "varchar", 20), Column("age", "integer", -1, -1, true)});
  ASSERT_EQ(table->GetFieldCount(), 3);
  // The third field, _NullFlags, is appended by the table itself; it was not among the columns
  // given.
  EXPECT_EQ(table->GetFieldName(2), "_NullFlags");
  EXPECT_EQ(table->GetFieldLength(2), 1);
  EXPECT_EQ(table->GetFieldFlags(2), 0x05);
  EXPECT_EQ(table->GetFieldFlags(0), 0x02);
  EXPECT_EQ(table->GetFieldFlags(1), 0x04);
  TVirtualValues bob{Text("Bob"), Int(30), TVirtualValue()};
  table->InsertRecord(bob);
  TVirtualValues nobody{TVirtualValue(), Int(31), TVirtualValue()};
  table->InsertRecord(nobody);
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  std::size_t data = format::GetLE16(&bytes[8]);
  // 393 = 32 header + 3 descriptors of 32 + 1 terminator + 264 padding.
  EXPECT_EQ(data, 3 * 32 + 297u);
  EXPECT_EQ(format::GetLE32(&bytes[32 + 12]), 1u);  // displacements in the record
  EXPECT_EQ(format::GetLE32(&bytes[64 + 12]), 21u);
  EXPECT_EQ(format::GetLE32(&bytes[96 + 12]), 25u);
  // "Bob" fills 3 of 20 bytes; the blanks pad to 19 and the last byte holds the used length 3,
  // because the value is shorter than the width.
  EXPECT_EQ(bytes.substr(data + 1, 20), "Bob" + std::string(16, ' ') + "\x03");
  // age 30 is 1e 00 00 00 little-endian; the null flags byte is 01 while name holds a shorter
  // value.
  EXPECT_EQ(HexBytes(bytes, data + 21, 5), "1e 00 00 00 01");
  std::size_t second = data + 26;
  // For a NULL name the length byte stays 0 and the null flags byte becomes 03.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[second + 20]), 0);
  EXPECT_EQ(HexBytes(bytes, second + 25, 1), "03");

  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  reopened->First();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(reopened->GetFieldValue(0).AsString(), "Bob");
  reopened->Next();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_TRUE(reopened->GetFieldNull(0));
  EXPECT_FALSE(reopened->GetFieldNull(1));
}

TEST_F(VisualFoxProTest, BinaryTypesAutoincrementAndMemoReferences) {
  auto table =
      CreateTable(dfVisualFoxPro, folder.Path(), "T",
                  {Column("id", "autoinc"), Column("t", "datetime"), Column("y", "currency"),
                   Column("b", "double"), Column("m", "memo"), Column("q", "varbinary", 6)});
  EXPECT_EQ(table->GetFieldType(0), 'I');
  EXPECT_EQ(table->GetFieldFlags(0), 0x0C);
  EXPECT_EQ(table->GetFieldType(3), 'B');
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    TVirtualValues row{TVirtualValue(),
                       Text("2024-03-05 10:20:30"),
                       Num(12.3456),
                       Num(-0.5),
                       Text("memo " + std::to_string(i)),
                       TVirtualValue::Blob(std::string("\x00\x01", 2)),
                       TVirtualValue()};
    table->InsertRecord(row);
    ids.push_back(row[0].Value.AsInt64());
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  std::size_t data = format::GetLE16(&bytes[8]);
  // After three inserts the stored counter is 4; the step byte at 23 is 1.
  EXPECT_EQ(format::GetLE32(&bytes[32 + 19]), 4u);  // next autoincrement value
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[32 + 23]), 1);
  EXPECT_EQ(HexBytes(bytes, data + 1, 4), "01 00 00 00");
  // Day number 0x00258ad7 = 2460375, then milliseconds 0x023815b0 = (10 * 3600 + 20 * 60 + 30) *
  // 1000 = 37230000.
  EXPECT_EQ(HexBytes(bytes, data + 5, 8), "d7 8a 25 00 b0 15 38 02");   // day 2460375, 37230000 ms
  // Currency is an integer scaled by 10000: 12.3456 becomes 123456 = 0x01e240, little-endian.
  EXPECT_EQ(HexBytes(bytes, data + 13, 8), "40 e2 01 00 00 00 00 00");  // 123456
  EXPECT_EQ(HexBytes(bytes, data + 29, 4), "08 00 00 00");              // first memo block
  // varbinary(6) holding 2 bytes: the bytes, zero padding, and the used length 2 in the last byte.
  EXPECT_EQ(HexBytes(bytes, data + 33, 6), "00 01 00 00 00 02");        // 2 bytes, length bit

  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  // Record numbers start at 0 here, so 2 is the third record with id 3; the seventh text is taken
  // from the record itself and so takes part in no check.
  reopened->SetRecNo(2);
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(RecordTexts(*reopened),
            (std::vector<std::string>{"3", "2024-03-05 10:20:30", "12.3456", "-0.5", "memo 2",
                                      std::string("\x00\x01", 2), RecordTexts(*reopened)[6]}));
}

TEST_F(VisualFoxProTest, DefinitionAndOpeningErrors) {
  EXPECT_EQ(
      ErrorOf([&] { CreateTable(dfVisualFoxPro, folder.Path(), "T", {Column("a", "nullflags")}); }),
      "Type \"nullflags\" (0) of the field \"A\" is not allowed for a table of type "
      "dfVisualFoxPro. " +
          folder.File("T.DBF"));
  // The field name shows in upper case in the type messages but as given in the length message.
  EXPECT_EQ(
      ErrorOf([&] { CreateTable(dfVisualFoxPro, folder.Path(), "T", {Column("a", "char")}); }),
      "Unknown field length for field a type C");
  EXPECT_EQ(
      ErrorOf([&] { CreateTable(dfVisualFoxPro, folder.Path(), "T", {Column("a", "text")}); }),
      "Unknown field type text");
  CreateTable(dfVisualFoxPro, folder.Path(), "T", {Column("a", "char", 4)})->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  // Offset 32 + 11 is the type letter of the first descriptor; 'X' makes opening fail.
  bytes[32 + 11] = 'X';
  folder.Write("T.DBF", bytes);
  EXPECT_EQ(ErrorOf([&] { OpenTable(dfVisualFoxPro, folder.Path(), "T"); }),
            "Type \"X\" of the field \"A\" is not allowed for a table of type dfVisualFoxPro (" +
                folder.File("T.DBF") + ").");
}

TEST(DBFVariantsTest, FoxProHiPerSixAndCodebaseMemoReferences) {
  struct Case {
    TDBFFormat format;
    // Expected memo reference texts: of a record with a value and of one without.
    std::string firstRef, emptyRef;
  } cases[] = {
      {dfFoxPro2, "         8", "          "},
      {dfCodebase, "         8", "         0"},
      {dfHiPerSix, std::string("\x01\x00\x05\x00\x00\x00\x08\x00\x00\x00", 10),
       std::string(10, ' ')},
      {dfdBaseIII, "         1", "          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DBFFormatName(c.format));
    TTempFolder folder;
    auto table = CreateTable(c.format, folder.Path(), "T", {Column("m", "memo")});
    TVirtualValues hello{Text("hello")};
    TVirtualValues none{TVirtualValue()};
    table->InsertRecord(hello);
    table->InsertRecord(none);
    table->Close();
    std::string bytes = ReadWholeFile(folder.File("T.DBF"));
    std::size_t data = format::GetLE16(&bytes[8]);
    std::size_t length = c.firstRef.size();
    EXPECT_EQ(bytes.substr(data + 1, length), c.firstRef);
    // The second record's reference starts after the first record (flag plus reference) and its
    // own deletion flag, hence data + 2 + length.
    EXPECT_EQ(bytes.substr(data + 2 + length, length), c.emptyRef);
    auto reopened = OpenTable(c.format, folder.Path(), "T");
    reopened->First();
    ASSERT_TRUE(reopened->ReadRecord());
    EXPECT_EQ(reopened->GetFieldValue(0).AsString(), "hello");
    reopened->Next();
    ASSERT_TRUE(reopened->ReadRecord());
    EXPECT_TRUE(reopened->GetFieldNull(0));
  }
}

// N and F fields hold fixed-point text with the declared decimals in every
// variant, and an edit rewrites them the same way.
TEST(DBFVariantsTest, NumbersAreFixedPointTextInEveryFormat) {
  for (TDBFFormat format : {dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII, dfClipper, dfFoxPro2,
                            dfCodebase, dfVisualFoxPro, dfHiPerSix}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    std::vector<TColumnInfo> columns{Column("n", "numeric", 10, 2)};
    // Only variants whose file class allows an F field get the float column, so the offsets below
    // hold with or without it.
    bool hasFloat = TDBFDBase::GetFileClass(format)(folder.Path(), "T")->IsFieldTypeAllowed('F');
    if (hasFloat) columns.push_back(Column("f", "float", 12, 3));
    auto table = CreateTable(format, folder.Path(), "T", columns);
    TVirtualValues values{Num(1e5), Text("-1e-3")};
    values.resize(table->GetFieldCount());
    table->InsertRecord(values);
    // EditRecord rewrites the current record, the second insert; missing values are filled by
    // resize.
    TVirtualValues edited{Int(7), Num(2.0005)};
    edited.resize(table->GetFieldCount());
    table->InsertRecord(values);
    table->EditRecord(edited);
    table->Close();
    std::string bytes = ReadWholeFile(folder.File("T.DBF"));
    std::size_t data = format::GetLE16(&bytes[8]);
    std::size_t record = format::GetLE16(&bytes[10]);
    // 1e5 right-aligned in 10 characters with 2 decimals; the edit's Int(7) gets the same two
    // decimals.
    EXPECT_EQ(bytes.substr(data + 1, 10), " 100000.00");
    EXPECT_EQ(bytes.substr(data + record + 1, 10), "      7.00");
    if (hasFloat) {
      // The float starts after the flag and the 10 numeric bytes; text "-1e-3" gives -0.001, and
      // 2.0005 rounds to 2.001 in 12 characters with 3 decimals.
      EXPECT_EQ(bytes.substr(data + 11, 12), "      -0.001");
      EXPECT_EQ(bytes.substr(data + record + 11, 12), "       2.001");
    }
  }
}

TEST(DBFVariantsTest, MemoEditsKeepUnchangedValuesAndAppendNewOnes) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("m", "memo")});
  TVirtualValues first{Text("same")};
  table->InsertRecord(first);
  table->SetRecNo(0);
  table->EditRecord(first);
  // Substring 1 skips the deletion flag; editing with the same text keeps block 1 instead of
  // writing a new block.
  EXPECT_EQ(table->CurrentRecordBuffer().substr(1), "         1");
  TVirtualValues other{Text("other")};
  table->EditRecord(other);
  // A changed value goes to a new block, 2, rather than overwriting block 1.
  EXPECT_EQ(table->CurrentRecordBuffer().substr(1), "         2");
}

TEST(DBFVariantsTest, MemoReferencePastTheEndOfTheMemoFile) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("m", "memo")});
  TVirtualValues hello{Text("hello")};
  table->InsertRecord(hello);
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  // Points the first record's reference at block 999, beyond the memo file's end.
  bytes.replace(format::GetLE16(&bytes[8]) + 1, 10, "       999");
  folder.Write("T.DBF", bytes);
  auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");
  reopened->First();
  ASSERT_TRUE(reopened->ReadRecord());
  // The error comes from GetFieldValue, not from ReadRecord: the block read returns 0 of the
  // expected 512 bytes.
  EXPECT_EQ(ErrorOf([&] { reopened->GetFieldValue(0); }),
            "Error when reading BLOB data: 0 bytes instead of 512\r\n" + folder.File("T.DBT"));
}

TEST(DBFVariantsTest, BinaryMemosKeepTheirBytesInACodePageTable) {
  TTempFolder folder;
  auto table = CreateTable(dfVisualFoxPro, folder.Path(), "T",
                           {Column("m", "memo"), Column("g", "general")}, dpCyrillicANSI);
  // The memo text goes through the Cyrillic code page, while the general field's bytes, including
  // 0x00 and high bytes, must come back unchanged.
  std::string binary("\xC0\xFF\x00\x80", 4);
  TVirtualValues row{Text("Ёж"), TVirtualValue::Blob(binary), TVirtualValue()};
  table->InsertRecord(row);
  table->Close();
  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  reopened->First();
  ASSERT_TRUE(reopened->ReadRecord());
  EXPECT_EQ(reopened->GetFieldValue(0).AsString(), "Ёж");
  EXPECT_EQ(reopened->GetFieldValue(1).RawBytes(), binary);
}

}  // namespace
}  // namespace tabulith::dbf::test
