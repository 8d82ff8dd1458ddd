// JSON files converted into DBF tables through the session executor, as the
// command line runs them, and read back by other programs.
#include <filesystem>

#include "DestTestSupport.h"
#include "UConnectionUtil.h"
#include "UConvertSession.h"
#include "UConvertSessionExecutor.h"
#include "UDataQuery.h"
#include "UDataScript.h"
#include "UIniFile.h"
#include "UJsonReader.h"
#include "UJsonSessionClasses.h"
#include "UJsonSourceOptions.h"
#include "UOutputer.h"
#include "UQuintarraSessionObjectFactory.h"
#include "UStringUtil.h"
#include "UTableCreateCommand.h"
#include "UTableDestOptions.h"

namespace tabulith {
namespace {

using test::TRecordTexts;
using TRows = std::vector<std::vector<std::string>>;

const std::string kLongText = [] {
  std::string text = "Überlänge: ";
  while (text.size() < 600) text += "the quick brown fox jumps over the lazy dog; ";
  return text + "end.";
}();

// Nested records as web services send them: non-ASCII text, decimals, dates,
// date-times with milliseconds, truth values, nulls, an array, a nested
// object and a long text.
std::string JsonLines() {
  return "{\"id\":1,\"account\":123456789012345678,\"name\":\"Zoë "
         "Müller\",\"price\":12.5,\"qty\":3,\"born\":\"1990-05-17\","
         "\"seen\":\"2024-03-05T14:07:09.123\",\"active\":true,\"tags\":[\"red\",\"blue\"],"
         "\"addr\":{\"city\":\"Köln\",\"zip\":\"50667\"},\"note\":\"" +
         kLongText +
         "\",\"score\":null}\n"
         "{\"id\":2,\"account\":-999999999999999999,\"name\":\"O'Brien & "
         "Søn\",\"price\":0.05,\"qty\":-7,\"born\":\"2001-12-31\","
         "\"seen\":\"2023-11-30T23:59:59.500\",\"active\":false,\"tags\":[],"
         "\"addr\":{\"city\":\"Dresden\",\"zip\":\"01067\"},\"note\":\"short\",\"score\":98.75}\n"
         "{\"id\":3,\"account\":7,\"name\":\"Ærø "
         "\\\"quoted\\\"\",\"price\":-1234.56,\"qty\":0,\"born\":null,"
         "\"seen\":null,\"active\":null,\"tags\":[\"x\"],\"addr\":{\"city\":null,\"zip\":\"75001\"}"
         ","
         "\"note\":\"line1\\nline2\",\"score\":-0.5}\n";
}

class EndToEndTest : public test::TDestTest {
 protected:
  EndToEndTest() { RegisterJsonSessionClasses(); }

  // Logs on with the format and creates the table the program proposes for
  // the JSON file (as the window's "New Table" does, accepted unchanged).
  void CreateTableFor(const std::string& format, const std::string& data) {
    Logon(format);
    TJsonSourceOptions source;
    source.SetDataFileName(data);
    source.Sublevel = 2;
    source.ArrayDataMode = "Flat Array Items";
    source.SelectAllAndDetectTypes();
    TDestTableCreator creator;
    creator.SetSourceOptions(&source);
    ASSERT_TRUE(creator.Execute());
    ASSERT_EQ(creator.GetTableName(), "items");
  }

  // A session of the JSON file into `table` with the load type and extra
  // keys; its field map is the table's fields in order.
  std::string Session(const std::string& data, int loadType, const std::string& extra = "") {
    std::string path =
        temp_.Write("s.jif",
                    "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\nDestType=Table\r\n"
                    "SourceFile=" +
                        data +
                        "\r\nSublevel=2\r\nArrayDataMode=Flat Array Items\r\n"
                        "DestTable=items\r\nLoadType=" +
                        std::to_string(loadType) + "\r\n" + extra);
    std::unique_ptr<TConvertSession> session = sessions_.LoadSession(path);
    auto& dest = static_cast<TTableDestOptions&>(session->CurrentDestOptions());
    if (dest.FieldNames.empty()) dest.ResetFieldMap();
    session->SaveToFile(path);
    return path;
  }

  // Runs a session file; the run report goes to report.log.
  bool Run(const std::string& sessionFile) {
    std::unique_ptr<TConvertSession> session = sessions_.LoadSession(sessionFile);
    TLogConvertOutputer outputer;
    outputer.LogFile = temp_.File("report.log");
    std::remove(outputer.LogFile.c_str());
    std::unique_ptr<TConvertSessionExecutor> executor = sessions_.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(&outputer);
    return executor->Execute();
  }
  std::string Report() { return test::ReadWholeFile(temp_.File("report.log")); }

  TQuintarraSessionObjectFactory sessions_;
};

struct TFormatCase {
  const char* format;
  const char* seen1;  // the first date-time as other programs read it back
  const char* seen2;
  bool dbfreadReads;    // dbfread reads this format (not dBase VII)
  bool pythonDbfReads;  // the dbf package does (not dBase IV with memos, not FoxPro 2's 0x75)
  bool ogrReads;
  friend void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.format; }
};

class FormatEndToEndTest : public EndToEndTest,
                           public ::testing::WithParamInterface<TFormatCase> {};

// The table's records as the engine reads them back, in the readers' notation
// (logicals T/F, absent values "NULL", text nulls blank).
TRecordTexts EngineRecords(TDataConnection& connection, const std::string& table) {
  TDataQuery query(&connection);
  query.SetSQL("select * from [" + table + "]");
  TRecordTexts records;
  for (query.Open(); !query.Eof(); query.Next()) {
    std::map<std::string, std::string> record;
    for (const TDataField& field : query.Fields()) {
      std::string text = field.IsNull() ? "NULL" : FieldValueText(field);
      if (field.DataType() == TFieldType::ftBoolean && !field.IsNull())
        text = field.Value().AsBool() ? "T" : "F";
      if (field.DataType() == TFieldType::ftString && field.IsNull()) text = "";
      record[UpperCase(field.Name())] = ReplaceAll(text, "\n", "\\n");
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A dBase VII column decoded from the file's bytes: timestamps are
// milliseconds since 0001-01-01, counted from one day, as a big-endian
// double; other fields give their trimmed text.
std::vector<std::string> DBase7Column(const std::string& tableFile, const std::string& name) {
  std::string script =
      "import sys, struct, datetime\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "count, start, size = struct.unpack('<IHH', data[4:12])\n"
      "fields, at = [], 68\n"
      "while data[at] != 0x0D:\n"
      "    fields.append((data[at:at + 32].rstrip(b'\\0').decode(), chr(data[at + 32]), data[at + "
      "33]))\n"
      "    at += 48\n"
      "index = [f[0].upper() for f in fields].index(sys.argv[2])\n"
      "offset = 1 + sum(f[2] for f in fields[:index])\n"
      "kind, length = fields[index][1], fields[index][2]\n"
      "for n in range(count):\n"
      "    raw = data[start + n * size + offset:start + n * size + offset + length]\n"
      "    if kind != '@': print(raw.decode('cp1252').strip()); continue\n"
      "    if raw == bytes(8): print('NULL'); continue\n"
      "    ms = struct.unpack('>d', raw)[0]\n"
      "    when = datetime.datetime(1, 1, 1) + datetime.timedelta(milliseconds=ms - 86400000)\n"
      "    print(when.strftime('%Y-%m-%d %H:%M:%S') + ('.%06d' % when.microsecond))\n";
  test::TTempFolder folder;
  std::string path = folder.Write("read7.py", script);
  int status = 0;
  std::string output = test::RunShellCommand(
      "/usr/bin/python3 '" + path + "' '" + tableFile + "' " + name + " 2>&1", status);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::string> lines = SplitLines(output);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST_P(FormatEndToEndTest, EveryValueArrivesAsTheJsonHadIt) {
  const TFormatCase& c = GetParam();
  if (c.dbfreadReads && !test::PythonHasModule("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  std::string data = temp_.Write("items.json", JsonLines());
  CreateTableFor(c.format, data);
  ASSERT_TRUE(Run(Session(data, 0))) << Report();
  bool datesOnly = std::string(c.seen1).size() == 10;
  EXPECT_EQ(Report().find("Field \"SEEN\": 2 date-time values lost their time of day") !=
                std::string::npos,
            datesOnly)
      << Report();

  TRecordTexts expected = {
      {{"ID", "1"},
       {"ACCOUNT", "123456789012345678"},
       {"NAME", "Zoë Müller"},
       {"PRICE", "12.5"},
       {"QTY", "3"},
       {"BORN", "1990-05-17"},
       {"SEEN", c.seen1},
       {"ACTIVE", "T"},
       {"TAGS_0", "red"},
       {"TAGS_1", "blue"},
       {"ADDR_CITY", "Köln"},
       {"ADDR_ZIP", "50667"},
       {"NOTE", kLongText},
       {"SCORE", "NULL"}},
      {{"ID", "2"},
       {"ACCOUNT", "-999999999999999999"},
       {"NAME", "O'Brien & Søn"},
       {"PRICE", "0.05"},
       {"QTY", "-7"},
       {"BORN", "2001-12-31"},
       {"SEEN", c.seen2},
       {"ACTIVE", "F"},
       {"TAGS_0", ""},
       {"TAGS_1", ""},
       {"ADDR_CITY", "Dresden"},
       {"ADDR_ZIP", "01067"},
       {"NOTE", "short"},
       {"SCORE", "98.75"}},
      {{"ID", "3"},
       {"ACCOUNT", "7"},
       {"NAME", "Ærø \"quoted\""},
       {"PRICE", "-1234.56"},
       {"QTY", "0"},
       {"BORN", "NULL"},
       {"SEEN", "NULL"},
       {"ACTIVE", "NULL"},
       {"TAGS_0", "x"},
       {"TAGS_1", ""},
       {"ADDR_CITY", ""},
       {"ADDR_ZIP", "75001"},
       {"NOTE", "line1\\nline2"},
       {"SCORE", "-0.5"}},
  };
  if (c.dbfreadReads) {
    TRecordTexts read = test::ReadWithDbfread(DbFile("items.DBF"));
    for (auto& record : read) record.erase("_NULLFLAGS");  // Visual FoxPro's own field
    EXPECT_EQ(read, expected);
  } else {
    // No outside reader reads dBase VII field descriptors: the engine reads
    // the values back, and the timestamps and long numbers (whose
    // milliseconds and last digits SELECT does not show) are decoded from the
    // file's bytes.
    TRecordTexts read = EngineRecords(Connection(), "items");
    ASSERT_EQ(read.size(), 3u);
    for (const char* column : {"SEEN", "ACCOUNT"}) {
      std::vector<std::string> values = DBase7Column(DbFile("items.DBF"), column);
      ASSERT_EQ(values.size(), 3u) << column;
      for (std::size_t i = 0; i < 3; ++i) read[i][column] = values[i].empty() ? "NULL" : values[i];
    }
    EXPECT_EQ(read, expected);
  }

  if (c.pythonDbfReads && test::PythonHasModule("dbf")) {
    TRecordTexts other = test::ReadWithPythonDbf(DbFile("items.DBF"));
    ASSERT_EQ(other.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      for (const char* field :
           {"ID", "ACCOUNT", "NAME", "PRICE", "BORN", "ACTIVE", "ADDR_ZIP", "NOTE"})
        EXPECT_EQ(other[i][field], expected[i][field]) << field << " " << i;
    }
  }
  if (c.ogrReads && test::HasOgrinfo()) {
    TRecordTexts ogr = test::ReadWithOgrinfo(DbFile("items.DBF"));
    ASSERT_EQ(ogr.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ogr[i]["NAME"], expected[i]["NAME"]);
      EXPECT_EQ(ogr[i]["ADDR_ZIP"], expected[i]["ADDR_ZIP"]);
      // GDAL shows the field's text, with its declared decimals.
      EXPECT_EQ(std::stod(ogr[i]["PRICE"]), std::stod(expected[i]["PRICE"]));
    }
    EXPECT_EQ(ogr[1]["BORN"], "2001/12/31");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatEndToEndTest,
    ::testing::Values(TFormatCase{"dfdBaseIII", "2024-03-05", "2023-11-30", true, true, true},
                      TFormatCase{"dfdBaseIV", "2024-03-05", "2023-11-30", true, false, true},
                      TFormatCase{"dfdBaseVII", "2024-03-05 14:07:09.123000",
                                  "2023-11-30 23:59:59.500000", false, false, false},
                      TFormatCase{"dfFoxPro2", "2024-03-05", "2023-11-30", true, false, true},
                      TFormatCase{"dfVisualFoxPro", "2024-03-05 14:07:09.123000",
                                  "2023-11-30 23:59:59.500000", true, true, false}),
    [](const auto& info) { return std::string(info.param.format).substr(2); });

TEST_F(EndToEndTest, AppendReplaceUpdateAndUpsertOnAnIndexedTable) {
  std::string data = temp_.Write("items.json", JsonLines());
  CreateTableFor("dfdBaseIV", data);
  Execute("create index id on [items] ([id])");
  std::string append = Session(data, 0);
  ASSERT_TRUE(Run(append)) << Report();
  ASSERT_TRUE(Run(append)) << Report();
  EXPECT_EQ(Rows("select count(*) from [items]"), (TRows{{"6"}}));
  ASSERT_TRUE(Run(Session(data, 1))) << Report();  // Replace
  EXPECT_EQ(Rows("select [id] from [items]"), (TRows{{"1"}, {"2"}, {"3"}}));

  std::string changes = temp_.Write(
      "changes.json",
      "{\"id\":2,\"account\":1,\"name\":\"changed\",\"price\":1.5,\"qty\":1,\"born\":\"2000-01-"
      "01\","
      "\"seen\":null,\"active\":true,\"tags\":[],\"addr\":{\"city\":\"x\",\"zip\":\"1\"},"
      "\"note\":\"n\",\"score\":1}\n"
      "{\"id\":4,\"account\":1,\"name\":\"new\",\"price\":2,\"qty\":2,\"born\":null,\"seen\":null,"
      "\"active\":false,\"tags\":[],\"addr\":{\"city\":\"y\",\"zip\":\"2\"},\"note\":\"m\","
      "\"score\":2}\n");
  ASSERT_TRUE(Run(Session(changes, 2, "UpdateKey=ID\r\n"))) << Report();  // Update
  EXPECT_NE(Report().find("1 rows found no record with their update key \"ID\"."),
            std::string::npos)
      << Report();
  EXPECT_EQ(Rows("select [id], [name] from [items]"),
            (TRows{{"1", "Zoë Müller"}, {"2", "changed"}, {"3", "Ærø \"quoted\""}}));
  ASSERT_TRUE(Run(Session(changes, 3, "UpdateKey=ID\r\n"))) << Report();  // Upsert
  EXPECT_EQ(Rows("select [id], [name] from [items]"),
            (TRows{{"1", "Zoë Müller"}, {"2", "changed"}, {"3", "Ærø \"quoted\""}, {"4", "new"}}));
  // The tag finds the changed and the added rows.
  EXPECT_EQ(Rows("select [name] from [items] where [id] = 4"), (TRows{{"new"}}));
  EXPECT_EQ(Rows("select [name] from [items] where [id] = 2"), (TRows{{"changed"}}));
}

// Texts longer than their field and numbers with more decimals than it keeps
// are stored as the table can hold them, and the run report counts them per
// field with the first row each happened in.
TEST_F(EndToEndTest, ValuesTheTableHoldsChangedAreCountedInTheReport) {
  std::string data = temp_.Write("items.json",
                                 "{\"id\":1,\"name\":\"Zoë Müller\",\"price\":12.5}\n"
                                 "{\"id\":2,\"name\":\"O'Brien\",\"price\":0.05}\n"
                                 "{\"id\":3,\"name\":\"Ærø \\\"q\\\"\",\"price\":-1234.56}\n");
  Logon("dfdBaseIII");
  Execute("create table [items] ([id] numeric(5,0), [name] char(6), [price] numeric(8,1))");
  ASSERT_TRUE(Run(Session(data, 0))) << Report();
  EXPECT_EQ(Rows("select [name], [price] from [items]"),
            (TRows{{"Zoë Mü", "12.5"}, {"O'Brie", "0.1"}, {"Ærø \"q", "-1234.6"}}));
  EXPECT_NE(Report().find("Field \"NAME\": 3 texts longer than 6 characters were cut (first in "
                          "row 1)."),
            std::string::npos)
      << Report();
  EXPECT_NE(Report().find("Field \"PRICE\": 2 numbers were rounded to 1 decimals (first in row "
                          "2)."),
            std::string::npos)
      << Report();
}

TEST_F(EndToEndTest, ABadRowGoesToTheBadFileAndTheOthersAreStored) {
  std::string data = temp_.Write("items.json", JsonLines());
  CreateTableFor("dfdBaseIV", data);
  std::string withBad = temp_.Write(
      "more.json",
      JsonLines() +
          "{\"id\":4,\"account\":1,\"name\":\"bad\",\"price\":123456789012345678901234,\"qty\":1,"
          "\"born\":null,\"seen\":null,\"active\":true,\"tags\":[],"
          "\"addr\":{\"city\":\"c\",\"zip\":\"z\"},\"note\":\"n\",\"score\":1}\n" +
          "{\"id\":5,\"account\":1,\"name\":\"after\",\"price\":1,\"qty\":1,\"born\":null,"
          "\"seen\":null,\"active\":true,\"tags\":[],"
          "\"addr\":{\"city\":\"c\",\"zip\":\"z\"},\"note\":\"n\",\"score\":1}\n");
  EXPECT_FALSE(Run(Session(withBad, 0)));  // partly converted
  EXPECT_NE(Report().find("1 rows can not convert."), std::string::npos) << Report();
  EXPECT_EQ(Rows("select [id] from [items]"), (TRows{{"1"}, {"2"}, {"3"}, {"5"}}));
  std::string bad = test::ReadWholeFile(temp_.File("more_bad.txt"));
  EXPECT_NE(bad.find("123456789012345678901234"), std::string::npos) << bad;
  EXPECT_EQ(bad.find("after"), std::string::npos) << bad;
}

// Records read ahead on a second thread (the default) and read one by one
// on the converting thread give the same table, memo and index files, the
// same bad-record files and the same counts, for every load type, with
// records that do not parse, values that fail to convert, numbers too wide
// for their field, nulls and memos.
TEST_F(EndToEndTest, ReadingAheadChangesNoTableNoBadFileAndNoCount) {
  auto record = [](int id, const std::string& name) {
    std::string text = "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + " " +
                       std::to_string(id) + "\",\"price\":";
    text += id % 77 == 0 ? "123456789012.5" : std::to_string(id) + ".25";
    text += ",\"born\":";
    text += id % 91 == 0 ? "\"2023-02-29\"" : id % 7 == 0 ? "null" : "\"1990-05-17\"";
    text += ",\"note\":";
    text += id % 5 == 0 ? "\"" + kLongText + "\"" : id % 3 == 0 ? "null" : "\"short\"";
    return id % 50 == 0 ? "{\"id\":" + std::to_string(id) + ",oops}" : text + "}";
  };
  auto lines = [&](int from, int to, int step, const std::string& name) {
    std::string text;
    for (int id = from; id <= to; id += step) text += record(id, name) + "\n";
    return text;
  };
  const std::string data = temp_.Write("items.json", lines(1, 700, 1, "Zoë"));
  const std::string changes = temp_.Write("changes.json", lines(1, 600, 2, "Müller"));
  const std::string more = temp_.Write("more.json", lines(650, 950, 1, "Søn"));
  struct TOutcome {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> results;  // per run: success, the counts and the bad file
  };
  auto convert = [&](bool readAhead) {
    SetJsonReadAheadDefault(readAhead);
    std::filesystem::remove_all(DbFolder());
    Logon("dfVisualFoxPro");
    Execute(
        "create table [items] ([id] numeric(10,0), [name] char(12), [price] numeric(10,2), "
        "[born] date, [note] memo)");
    Execute("create index id on [items] ([id])");
    TOutcome outcome;
    const std::pair<std::string, std::string> runs[] = {
        {data, "1"}, {changes, "2"}, {more, "3"}, {data, "0"}};
    for (const auto& [file, loadType] : runs) {
      bool ok = Run(Session(file, std::stoi(loadType), "UpdateKey=ID\r\n"));
      std::string report = Report();
      // The number before each count's words.
      std::string counts;
      for (const char* marker : {" rows can not convert", " rows found no record"}) {
        std::size_t at = report.find(marker);
        std::size_t start = at == std::string::npos ? at : report.find_last_of(' ', at - 1);
        counts += at == std::string::npos ? std::string(" -") : report.substr(start, at - start);
      }
      std::string badFile = file.substr(0, file.size() - 5) + "_bad.txt";
      outcome.results.push_back(loadType + (ok ? " ok " : " partly ") + counts + "\n" +
                                test::ReadWholeFile(badFile));
      std::filesystem::remove(badFile);
    }
    Connection().Disconnect();
    for (const auto& entry : std::filesystem::directory_iterator(DbFolder()))
      outcome.files.emplace_back(entry.path().filename().string(),
                                 test::ReadWholeFile(entry.path().string()));
    std::sort(outcome.files.begin(), outcome.files.end());
    return outcome;
  };
  const bool initialDefault = JsonReadAheadDefault();
  TOutcome oneByOne = convert(false);
  TOutcome ahead = convert(true);
  SetJsonReadAheadDefault(initialDefault);
  EXPECT_EQ(ahead.results, oneByOne.results);
  ASSERT_EQ(ahead.files.size(), oneByOne.files.size());
  for (std::size_t i = 0; i < ahead.files.size(); ++i) {
    EXPECT_EQ(ahead.files[i].first, oneByOne.files[i].first);
    EXPECT_TRUE(ahead.files[i].second == oneByOne.files[i].second)
        << ahead.files[i].first << " differs";
  }
  // The fixture does what it is for: rows fail in their own ways.
  ASSERT_EQ(oneByOne.results.size(), 4u);
  EXPECT_EQ(oneByOne.results[0].substr(0, oneByOne.results[0].find('\n')), "1 partly  30 -");
  EXPECT_NE(oneByOne.results[0].find("'2023-02-29'"), std::string::npos);
  EXPECT_NE(oneByOne.results[0].find("123456789012.5"), std::string::npos);
  EXPECT_EQ(oneByOne.results[1].substr(0, oneByOne.results[1].find('\n')), "2 ok  - 7");
}

TEST_F(EndToEndTest, AnSqlFileRunIntoAnEmptyTableGivesTheSameRows) {
  std::string data = temp_.Write("items.json", JsonLines());
  CreateTableFor("dfVisualFoxPro", data);
  ASSERT_TRUE(Run(Session(data, 0))) << Report();
  TRows stored = Rows("select * from [items]");

  std::string script = temp_.File("out/items.sql");
  ASSERT_TRUE(Run(Session(data, 1, "SaveTo=SQL File\r\nSaveToSqlFile=" + script + "\r\n")))
      << Report();
  std::string text = test::ReadWholeFile(script);
  EXPECT_EQ(text.rfind("delete from [items];\r\ninsert into [items] (", 0), 0u) << text;
  EXPECT_EQ(Rows("select count(*) from [items]"), (TRows{{"3"}}));  // the table is untouched
  TDataScript runner(&Connection());
  runner.SetSQL(text);
  ASSERT_TRUE(runner.Execute());
  EXPECT_EQ(Rows("select * from [items]"), stored);
}

TEST_F(EndToEndTest, SqlFileOutputWithoutAFileNameFailsTheItem) {
  std::string data = temp_.Write("items.json", JsonLines());
  CreateTableFor("dfdBaseIII", data);
  ASSERT_TRUE(Run(Session(data, 0))) << Report();
  EXPECT_FALSE(Run(Session(data, 1, "SaveTo=SQL File\r\n")));
  EXPECT_NE(Report().find("No SQL file name is set for the \"SQL File\" output of table items."),
            std::string::npos)
      << Report();
  EXPECT_EQ(Rows("select count(*) from [items]"), (TRows{{"3"}}));  // Replace did not run
}

}  // namespace
}  // namespace tabulith
