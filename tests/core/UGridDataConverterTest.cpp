/*
 * Tests the grid data converter as it copies an in-memory table into a CSV file through a session.
 * The fixture runs every conversion in the same order: ConfigOne, then SetItem with the session's
 * item, then Execute. It also records each error text and each start through the status callbacks.
 * The rows of each table carry markers ("!set", "!write", unreadable or failing-move rows) that
 * make single rows fail at a chosen stage. Checked are the row counts, the error messages, the
 * error limit, the log caps and the bad file, which begins with a UTF-8 BOM and the header.
 */
#include "UGridDataConverter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "UConfigSettings.h"
#include "UException.h"
#include "ULogger.h"
#include "UPaths.h"

namespace tabulith {
namespace {

using test::PutMemoryTable;
using test::ReadWholeFile;
using test::TEngineTest;
using test::TextLines;
using test::TMemoryTable;

class GridDataConverterTest : public TEngineTest {
 protected:
  // The callbacks are set once here, and the same converter and status serve every Run in a test,
  // so counts and errors pile up across runs.
  GridDataConverterTest() {
    converter_.Status().OnError = [this](TConvertStatus& s) { errors_.push_back(s.ErrorText); };
    converter_.Status().OnStart = [this](TConvertStatus&) { ++starts_; };
  }
  void Run(TConvertSession& session, int index = 0) {
    session.ConfigOne(index);
    converter_.SetItem(&session.Item());
    converter_.Execute();
  }
  std::string Out() const { return temp_.File("out.csv"); }
  // Each test passes this path as the memory table's bad-file location.
  std::string BadFile() const { return temp_.File("t_bad.txt"); }

  TGridDataConverter converter_;
  std::vector<std::string> errors_;
  int starts_ = 0;
};

// Three rows plus the header reach the output; with no failing row, no bad file is left behind.
TEST_F(GridDataConverterTest, EveryRowArrivesAndNoBadFileStays) {
  PutMemoryTable("t", {{"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}}, BadFile()});
  auto session = MemorySession("t", Out());
  Run(*session);
  EXPECT_EQ(TextLines(Out()),
            (std::vector<std::string>{"\"a\",\"b\"", "\"1\",\"x\"", "\"2\",\"y\"", "\"3\",\"z\""}));
  EXPECT_EQ(converter_.Status().ConvertedRows, 3);
  EXPECT_EQ(converter_.Status().TotalRows, 3);
  EXPECT_EQ(converter_.Status().ErrorRows, 0);
  EXPECT_EQ(converter_.Status().SourceDesc, "From Memory: t");
  EXPECT_EQ(converter_.Status().DestDesc, "To File: " + Out());
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(FileExists(BadFile()));
}

// Row 2 fails when a value is set, row 3 fails when it is read, and row 4 fails when it is
// written, so three rows are counted as errors and rows 1 and 5 are written.
TEST_F(GridDataConverterTest, FailingRowsAreClassifiedCountedAndKeptInTheBadFile) {
  TMemoryTable table{{"a", "b", "c"},
                     {{"1", "ok", "x"},
                      {"2", "say \"hi\"\r\nthere", "!set"},
                      {"3", "unreadable", "x"},
                      {"4", "!write", " w "},
                      {"5", "ok", "y"}},
                     BadFile()};
  table.unreadableRows = {3};
  PutMemoryTable("t", table);
  auto session = MemorySession("t", Out(), "marked");
  Run(*session);

  EXPECT_EQ(TextLines(Out()), (std::vector<std::string>{"\"a\",\"b\",\"c\"", "\"1\",\"ok\",\"x\"",
                                                        "\"5\",\"ok\",\"y\""}));
  EXPECT_EQ(converter_.Status().ErrorRows, 3);
  EXPECT_EQ(converter_.Status().ConvertedRows, 2);
  // Four errors are reported: one for each of the three failed rows, then a notice pointing to the
  // bad file.
  ASSERT_EQ(errors_.size(), 4u);
  EXPECT_EQ(errors_[0],
            "Set Value Error, at  Row 2, Col: 2 [c], Value: !set\r\nCannot set value !set");
  EXPECT_EQ(errors_[1], "Read Data Error, at:  Row 3\r\nCannot read row 3");
  // The write error lists each column with its value and length; " w " is shown as w with length
  // 1, while the bad file keeps it as " w ".
  EXPECT_EQ(errors_[2],
            "Write Data Error, at:  Row 4\r\nCol: 0  Value: 4  Length: 1\r\n"
            "Col: 1  Value: !write  Length: 6\r\nCol: 2  Value: w  Length: 1\r\n\r\n"
            "Cannot write the row");
  EXPECT_EQ(errors_[3], "On record index 6, Please see the Bad File: " + BadFile() + ".");
  // UTF-8 with BOM, the header, then the raw values of the rows that reached
  // the writer; the unreadable row is not there.
  EXPECT_EQ(ReadWholeFile(BadFile()),
            "\xEF\xBB\xBF\"a\",\"b\",\"c\"\r\n"
            "\"2\",\"say \"\"hi\"\" there\",\"!set\"\r\n"
            "\"4\",\"!write\",\" w \"\r\n");
}

// With 3 errors allowed, the loop stops at the fourth failing row (4 rows visited) and sends one
// message. With 0 the limit is off: all 10 rows are visited and no message is sent. The bad file
// holds the header plus one line per visited row.
TEST_F(GridDataConverterTest, ErrorLimitStopsBeforeTheNextRow) {
  struct TCase {
    int errorsToAllow;
    std::int64_t visited;
    std::string message;
  };
  const TCase cases[] = {{3, 4, "Maxinum error count (3) exceeded. "}, {0, 10, ""}};
  for (const TCase& c : cases) {
    TMemoryTable table{{"a"}, {}, BadFile()};
    for (int i = 0; i < 10; ++i) table.rows.push_back({"!write"});
    PutMemoryTable("t", table);
    auto session = MemorySession("t", Out(), "marked");
    session->MiscOptions().ErrorsToAllow = c.errorsToAllow;
    std::vector<std::string> messages;
    converter_.Status().OnMessage = [&](TConvertStatus& s) { messages.push_back(s.Message); };
    Run(*session);
    EXPECT_EQ(converter_.LoopCount(), c.visited) << c.errorsToAllow;
    EXPECT_EQ(converter_.Status().ErrorRows, c.visited) << c.errorsToAllow;
    EXPECT_EQ(converter_.Status().Message, c.message) << c.errorsToAllow;
    EXPECT_EQ(messages.size(), c.message.empty() ? 0u : 1u) << c.errorsToAllow;
    EXPECT_EQ(TextLines(BadFile()).size(), 1 + static_cast<std::size_t>(c.visited));
  }
}

// After 25 failing writes, 20 rows are logged in detail, followed by one overflow line, and 5
// lines reach the error level. The appender is a local, so it is removed before it goes out of
// scope.
TEST_F(GridDataConverterTest, LogsTwentyWriteErrorsInDetailAndFiveInTheErrorLog) {
  TMemoryTable table{{"a"}, {}, BadFile()};
  for (int i = 0; i < 25; ++i) table.rows.push_back({"!write"});
  PutMemoryTable("t", table);
  auto session = MemorySession("t", Out(), "marked");
  TMemoryLogAppender log;
  TLog::GetLogger().AddAppender(&log);
  Run(*session);
  TLog::GetLogger().RemoveAppender(&log);
  int details = 0, overflow = 0, errorLines = 0;
  for (const std::string& line : SplitLines(log.GetText())) {
    if (line.find("DataWriter.Write  Row ") != std::string::npos) ++details;
    if (line.find("DataWriter.Write Error Count>20") != std::string::npos) ++overflow;
    if (line.find("[error]\tCannot write the row") != std::string::npos) ++errorLines;
  }
  EXPECT_EQ(details, 20);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(errorLines, 5);
  EXPECT_EQ(converter_.Status().ErrorRows, 25);
  EXPECT_EQ(converter_.LoggedErrors(), 25);
}

// With empty export files not wanted, an empty source never starts and no output file appears.
// Running the same session again under default settings starts once and writes only the header.
TEST_F(GridDataConverterTest, EmptySourceIsSkippedOnlyWhenEmptyExportFilesAreNotWanted) {
  PutMemoryTable("t", {{"a"}, {}, BadFile()});
  TConfigSettings settings;
  settings.notCreateEmptyExportFile = true;
  SetConfigSettings(settings);
  auto session = MemorySession("t", Out());
  Run(*session);
  EXPECT_EQ(starts_, 0);
  EXPECT_FALSE(FileExists(Out()));

  SetConfigSettings(TConfigSettings{});
  Run(*session);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(TextLines(Out()), std::vector<std::string>{"\"a\""});
}

// Row 12 is past the ten rows that sampling reads, so only the conversion loop meets the failing
// move. That row is counted as an error and skipped, and the other 12 rows are written. A failed
// move writes nothing to the bad file, so none is created.
TEST_F(GridDataConverterTest, ARowTheReaderCannotMoveToIsCountedAndNotWritten) {
  // Past the ten sampled rows, so only the loop meets the failure.
  TMemoryTable table{{"a"}, {}, BadFile()};
  std::vector<std::string> expected{"\"a\""};
  for (int i = 1; i <= 13; ++i) {
    table.rows.push_back({std::to_string(i)});
    if (i != 12) expected.push_back("\"" + std::to_string(i) + "\"");
  }
  table.failingNextRows = {12};
  PutMemoryTable("t", table);
  auto session = MemorySession("t", Out());
  Run(*session);
  EXPECT_EQ(TextLines(Out()), expected);
  EXPECT_EQ(converter_.Status().ErrorRows, 1);
  EXPECT_EQ(converter_.Status().ConvertedRows, 12);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Read Data Error, at:  Row 12\r\nCannot move to row 12");
  EXPECT_FALSE(FileExists(BadFile()));
}

// Skip 4 and load 1 give row 5; asking for 10 still gives only row 5, the last one; skip 1 and
// load 2 give rows 2 and 3; load 0 gives the header alone. The type is given as "PART", so its
// case does not matter.
TEST_F(GridDataConverterTest, RowsSelection) {
  struct TCase {
    std::int64_t skip, load;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {4, 1, {"\"a\"", "\"5\""}},
      {4, 10, {"\"a\"", "\"5\""}},
      {1, 2, {"\"a\"", "\"2\"", "\"3\""}},
      {2, 0, {"\"a\""}},
  };
  PutMemoryTable("t", {{"a"}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, BadFile()});
  for (const TCase& c : cases) {
    auto session = MemorySession("t", Out());
    session->RowsSelectOptions().LoadRowsType = "PART";
    session->RowsSelectOptions().SkipRows = c.skip;
    session->RowsSelectOptions().LoadRows = c.load;
    Run(*session);
    EXPECT_EQ(TextLines(Out()), c.lines) << c.skip << "/" << c.load;
  }
  auto session = MemorySession("t", Out());
  // Skipping all 5 of the 5 rows throws instead of writing an empty file.
  session->RowsSelectOptions().LoadRowsType = "Part";
  session->RowsSelectOptions().SkipRows = 5;
  session->RowsSelectOptions().LoadRows = 1;
  try {
    Run(*session);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error: Skip rows (5) >= Total rows (5)");
  }
}

// One destination field against three selected columns fails before the output file is created and
// before OnStart fires.
TEST_F(GridDataConverterTest, FewerDestinationFieldsThanColumnsFailBeforeAnyRow) {
  PutMemoryTable("t", {{"a", "b", "c"}, {{"1", "2", "3"}}, BadFile()});
  auto session = MemorySession("t", Out());
  Dest(*session).FieldNames = {"x"};
  try {
    Run(*session);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "ReadColumnCount: 3 > WriteColumnCount: 1, SourceOptions.SelectedColumnCount: 3, "
              "SourceOptions.OriginColumnCount: 3. ");
  }
  EXPECT_FALSE(FileExists(Out()));
  EXPECT_EQ(starts_, 0);
}

// The fallback keeps the file name t_bad.txt but moves it to the documents folder, and the closing
// notice names that new path.
TEST_F(GridDataConverterTest, BadFileGoesToTheDocumentsFolderWhenItsPlaceIsNotWritable) {
  // A folder where the bad file should be makes that place unwritable even
  // for a privileged user.
  std::filesystem::create_directories(BadFile());
  PutMemoryTable("t", {{"a"}, {{"!set"}}, BadFile()});
  auto session = MemorySession("t", Out(), "marked");
  Run(*session);
  std::string fallback = JoinPath(DocumentsFolder(), "t_bad.txt");
  EXPECT_EQ(session->Item().BadFileCreator().BadFileName(), fallback);
  EXPECT_EQ(ReadWholeFile(fallback), "\xEF\xBB\xBF\"a\"\r\n\"!set\"\r\n");
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.back(), "On record index 2, Please see the Bad File: " + fallback + ".");
}

// A bad file left by an earlier run is kept as .bak before the new one is written.
TEST_F(GridDataConverterTest, ABadFileFromAnEarlierRunIsKeptAsBak) {
  temp_.Write("t_bad.txt", "earlier");
  PutMemoryTable("t", {{"a"}, {{"!set"}}, BadFile()});
  auto session = MemorySession("t", Out(), "marked");
  Run(*session);
  EXPECT_EQ(ReadWholeFile(BadFile() + ".bak"), "earlier");
  EXPECT_EQ(TextLines(BadFile()), (std::vector<std::string>{"\"a\"", "\"!set\""}));
}

// In batch mode both failing rows of the batch are counted and written to the bad file, while row
// 2 still reaches the output.
TEST_F(GridDataConverterTest, BatchFailuresJoinTheRowsOfTheSameBadFile) {
  PutMemoryTable("t", {{"a", "b"}, {{"1", "!write"}, {"2", "ok"}, {"3", "!write"}}, BadFile()});
  auto session = MemorySession("t", Out(), "batch");
  Run(*session);
  EXPECT_EQ(TextLines(Out()), (std::vector<std::string>{"\"a\",\"b\"", "\"2\",\"ok\""}));
  EXPECT_EQ(converter_.Status().ErrorRows, 2);
  EXPECT_EQ(converter_.Status().ConvertedRows, 1);
  ASSERT_GE(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Batch failed for 2 rows\r\nBatch failed for 2 rows");
  EXPECT_EQ(ReadWholeFile(BadFile()),
            "\xEF\xBB\xBF\"a\",\"b\"\r\n\"1\",\"!write\"\r\n\"3\",\"!write\"\r\n");
}

// The creator writes the reader's current row on each WriteBadRow call, and text appended in
// between lands in order between the rows. The header comes from the reader, and the file path is
// the table's bad file.
TEST_F(GridDataConverterTest, RowsAfterAppendedBadTextLandInTheSameFile) {
  PutMemoryTable("t", {{"a", "b"}, {{"x\"y", "1"}, {"z", "2"}}, BadFile()});
  test::TMemoryDataReader reader("t");
  reader.Open();
  TBadFileCreator creator;
  creator.SetReader(reader);
  creator.StartCreate();
  creator.WriteBadRow();
  creator.AppendBadText("\"batch\",\"row\"\r\n");
  reader.Next();
  creator.WriteBadRow();
  creator.Finish();
  EXPECT_EQ(ReadWholeFile(BadFile()),
            "\xEF\xBB\xBF\"a\",\"b\"\r\n\"x\"\"y\",\"1\"\r\n\"batch\",\"row\"\r\n\"z\",\"2\"\r\n");

  // Appended text alone still makes a complete file.
  TBadFileCreator second;
  second.SetReader(reader);
  second.StartCreate();
  second.AppendBadText("\"only\"");
  second.Finish();
  EXPECT_EQ(ReadWholeFile(BadFile()), "\xEF\xBB\xBF\"a\",\"b\"\r\n\"only\"\r\n");
}

}  // namespace
}  // namespace tabulith
