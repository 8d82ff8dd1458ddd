/*
 * Tests the text writer and the flat file writer under it: quoting, escaping, line-break
 * replacement, header and trailing delimiter, numeric columns, encodings and byte-order marks,
 * backups, folder creation, date macros in the file name, file locking and append mode. WriteRows
 * drives a writer in the engine's order: BeforeWork once, then NewRecord, SetValue for each column
 * and Write for each row, then AfterWork, which closes the file so it can be read back.
 */
#include "UTxtWriter.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "TestSupport.h"
#include "UDateTime.h"
#include "UEncoding.h"
#include "UException.h"
#include "UTableStruct.h"

namespace tabulith {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;

// Writes rows through the writer the way the engine does.
std::string WriteRows(TTxtWriter& writer, const std::vector<std::vector<std::string>>& rows) {
  writer.BeforeWork();
  for (const auto& row : rows) {
    writer.NewRecord();
    for (std::size_t i = 0; i < row.size(); ++i) writer.SetValue(static_cast<int>(i), row[i]);
    writer.Write();
  }
  writer.AfterWork();
  return ReadWholeFile(writer.FileName());
}

// UTF-8 without a BOM, with a comma delimiter and double quotes; the tests change single settings
// after this.
void CsvWriter(TTxtWriter& writer, const std::string& path, std::vector<std::string> fields) {
  writer.SetFileName(path);
  writer.SetEncoding("UTF-8");
  writer.SetDelimiter(",");
  writer.SetQuote('"');
  writer.SetFieldNames(std::move(fields));
}

// An embedded double quote is doubled and the CRLF pair becomes one space, while a value that is
// only "\n" comes out empty.
TEST(TxtWriterTest, QuotesEscapesAndReplacesLineBreaks) {
  TTempFolder temp;
  TTxtWriter writer;
  CsvWriter(writer, temp.File("out.csv"), {"a", "b"});
  EXPECT_EQ(WriteRows(writer, {{"a\"b\r\nc", "x,y"}, {"", "\n"}}),
            "\"a\"\"b c\",\"x,y\"\r\n\"\",\"\"\r\n");
}

// With a single quote as the quote character, neither the apostrophe nor the double quotes are
// doubled. With replacement off, the CRLF stays inside the quoted value.
TEST(TxtWriterTest, OtherQuoteCharactersAreNotDoubled) {
  TTempFolder temp;
  TTxtWriter writer;
  CsvWriter(writer, temp.File("out.txt"), {"a"});
  writer.SetQuote('\'');
  writer.SetReplaceLineBreaks(false);
  EXPECT_EQ(WriteRows(writer, {{"it's \"x\"\r\n"}}), "'it's \"x\"\r\n'\r\n");
}

// The trailing delimiter is added to the header line as well as to the data rows.
TEST(TxtWriterTest, HeaderAndTrailingDelimiter) {
  TTempFolder temp;
  TTxtWriter writer;
  CsvWriter(writer, temp.File("out.csv"), {"id", "name"});
  writer.SetDelimiter(";");
  writer.SetWriteHeader(true);
  writer.SetTrailingDelimiter(true);
  EXPECT_EQ(WriteRows(writer, {{"1", "x"}}), "\"id\";\"name\";\r\n\"1\";\"x\";\r\n");
}

// InitBySourceTableStruct takes the field names and the table name from the source. Without
// QuoteAll, the integer and float columns are written bare, while the string and date columns stay
// quoted.
TEST(TxtWriterTest, NumericSourceFieldsStayUnquotedWithoutQuoteAll) {
  TTempFolder temp;
  TTableStruct source;
  source.TableName = "t";
  source.FieldNames = {"n", "s", "f", "d"};
  source.FieldTypeMap = {{"n", TFieldType::ftInteger},
                         {"s", TFieldType::ftString},
                         {"f", TFieldType::ftFloat},
                         {"d", TFieldType::ftDate}};
  TTxtWriter writer;
  CsvWriter(writer, temp.File("out.csv"), {});
  writer.InitBySourceTableStruct(source);
  EXPECT_EQ(writer.FieldNames(), source.FieldNames);
  EXPECT_EQ(writer.TableName(), "t");
  writer.SetQuoteAll(false);
  EXPECT_EQ(WriteRows(writer, {{"1", "2", "3.5", "2021-01-02"}}), "1,\"2\",3.5,\"2021-01-02\"\r\n");
}

struct TEncodingCase {
  const char* encoding;
  std::string expected;  // bytes of "é\r\n" with the byte-order mark
};

// The input is the UTF-8 form of é plus CRLF. ANSI gives one byte, and the Unicode names give
// UTF-16 with a little- or big-endian mark. An empty encoding name gives little-endian UTF-16 with
// no mark. The explicit lengths keep the embedded zero bytes.
TEST(TxtWriterTest, EncodingsAndByteOrderMarks) {
  const TEncodingCase cases[] = {
      {"ANSI", "\xE9\r\n"},
      {"UTF-8", "\xC3\xA9\r\n"},
      {"UTF-8 + BOM", "\xEF\xBB\xBF\xC3\xA9\r\n"},
      {"Unicode", std::string("\xFF\xFE\xE9\x00\r\x00\n\x00", 8)},
      {"Unicode Big Endian", std::string("\xFE\xFF\x00\xE9\x00\r\x00\n", 8)},
      {"", std::string("\xE9\x00\r\x00\n\x00", 6)},
  };
  TTempFolder temp;
  for (const TEncodingCase& c : cases) {
    TFlatFileWriter writer;
    writer.SetFileName(temp.File("enc.txt"));
    writer.SetEncoding(c.encoding);
    writer.OpenFile();
    writer.WriteText("\xC3\xA9\r\n");
    writer.AfterWork();
    EXPECT_EQ(ReadWholeFile(temp.File("enc.txt")), c.expected) << c.encoding;
  }
}

// The existing out.csv becomes out.csv.bak, replacing the older backup.
TEST(TxtWriterTest, OpeningAnExistingFileKeepsItAsBakReplacingAnOlderOne) {
  TTempFolder temp;
  std::string path = temp.Write("out.csv", "previous");
  temp.Write("out.csv.bak", "older");
  TTxtWriter writer;
  CsvWriter(writer, path, {"a"});
  EXPECT_EQ(WriteRows(writer, {{"new"}}), "\"new\"\r\n");
  EXPECT_EQ(ReadWholeFile(path + ".bak"), "previous");
}

// The macros #YYYY# and #mm# are already expanded when FileName is read right after setup, while
// RawFileName keeps the pattern. The missing sub/dir folders are created when the file is written.
TEST(TxtWriterTest, CreatesMissingFoldersAndExpandsDateMacrosInAnyCase) {
  TTempFolder temp;
  TDateTimeParts before = NowParts();
  TTxtWriter writer;
  CsvWriter(writer, temp.File("sub/dir/out_#YYYY#-#mm#.csv"), {"a"});
  TDateTimeParts after = NowParts();
  auto expected = [&](const TDateTimeParts& p) {
    return temp.File(fmt::format("sub/dir/out_{:04}-{:02}.csv", p.year, p.month));
  };
  // The clock may cross a month boundary between the two readings.
  EXPECT_TRUE(writer.FileName() == expected(before) || writer.FileName() == expected(after))
      << writer.FileName();
  EXPECT_EQ(writer.RawFileName(), temp.File("sub/dir/out_#YYYY#-#mm#.csv"));
  WriteRows(writer, {{"x"}});
  EXPECT_EQ(ReadWholeFile(writer.FileName()), "\"x\"\r\n");
  EXPECT_EQ(writer.Description(), "To File: " + writer.FileName());
}

// While the first writer holds the file open, a second writer's open throws EInOutError with a
// lock message; after AfterWork the same open succeeds.
TEST(TxtWriterTest, AnOpenFileLocksOutOtherWriters) {
  TTempFolder temp;
  TTxtWriter first;
  CsvWriter(first, temp.File("out.csv"), {"a"});
  first.BeforeWork();
  TFlatFileWriter second;
  second.SetFileName(temp.File("out.csv"));
  try {
    second.OpenFileForAppend();
    FAIL() << "the second writer opened a locked file";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("locked by another process"), std::string::npos);
  }
  first.AfterWork();
  second.OpenFileForAppend();
  second.AfterWork();
}

// Opening for append writes no second BOM, even with a BOM encoding, and makes no .bak of the
// existing file.
TEST(TxtWriterTest, AppendModeAddsToTheEndWithoutBackupOrMark) {
  TTempFolder temp;
  std::string path = temp.Write("bad.txt", "\xEF\xBB\xBF\"h\"\r\n");
  TTxtWriter writer;
  CsvWriter(writer, path, {"h"});
  writer.SetEncoding("UTF-8 + BOM");
  writer.OpenFileForAppend();
  writer.NewRecord();
  writer.SetValue(0, "v");
  writer.Write();
  writer.AfterWork();
  EXPECT_EQ(ReadWholeFile(path), "\xEF\xBB\xBF\"h\"\r\n\"v\"\r\n");
  EXPECT_FALSE(std::ifstream(path + ".bak").good());
}

}  // namespace
}  // namespace tabulith
