#include "UJsonObjectReader.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UEncoding.h"
#include "UException.h"
#include "UJsonFormatDetector.h"
#include "UJsonParser.h"
#include "UMultipleLineJsonObjectReader.h"
#include "UOneLineJsonObjectReader.h"

namespace tabulith {
namespace {

using test::TTempFolder;

enum class TLayout { OneLine, MultipleLine, Whole };

TLayout LayoutOf(const TJsonObjectReader& reader) {
  if (!reader.IsRecordBased()) return TLayout::Whole;
  return dynamic_cast<const TMultipleLineJsonObjectReader*>(&reader) ? TLayout::MultipleLine
                                                                     : TLayout::OneLine;
}

// Every record text the reader hands out, from the first.
std::vector<std::string> AllRecords(TJsonObjectReader& reader) {
  std::vector<std::string> records;
  reader.Reset();
  while (reader.HasMore()) {
    reader.ReadNext();
    records.push_back(reader.CurrentText());
  }
  return records;
}

TEST(JsonFramingTest, LayoutDetectionAndRecords) {
  TTempFolder temp;
  struct Case {
    const char* name;
    std::string text;
    TLayout layout;
    std::vector<std::string> records;
  } cases[] = {
      {"lines",
       "{\"a\":1}\n{\"a\":2},\n{\"a\":3}\n",
       TLayout::OneLine,
       {"{\"a\":1}", "{\"a\":2},", "{\"a\":3}"}},
      {"single", "{\"a\":[1,2]}\n", TLayout::Whole, {""}},
      {"commented",
       "# generated\n{\"a\":1}\n{\"a\":2}\n",
       TLayout::OneLine,
       {"{\"a\":1}", "{\"a\":2}"}},
      {"pretty",
       "{\n  \"a\": 1\n},\n{\n  \"a\": 22,\n  \"b\": [1]\n}\n]\n",
       TLayout::MultipleLine,
       {"{\r\n  \"a\": 1\r\n},\r\n", "{\r\n  \"a\": 22,\r\n  \"b\": [1]\r\n}\r\n"}},
      {"pretty-gaps",
       "{\n\"a\":1\n}\n\n// next\n{\n\"a\":2\n}",
       TLayout::MultipleLine,
       {"{\r\n\"a\":1\r\n}\r\n", "{\r\n\"a\":2\r\n}\r\n"}},
      {"array", "[\n{\n\"a\":1\n},\n{\n\"a\":2\n}\n]\n", TLayout::Whole, {""}},
      {"empty-lines", "", TLayout::OneLine, {}},
      // Blank lines (blanks, tabs, CR LF, a lone CR) are no records anywhere.
      {"blank-lines",
       "\n{\"a\":1}\n \t\n{\"a\":2}\r\n\r\n\r{\"a\":3}\n\n \n",
       TLayout::OneLine,
       {"{\"a\":1}", "{\"a\":2}", "{\"a\":3}"}},
      {"commented-blanks",
       "\n# one\n\n# two\n{\"a\":1}\n\n{\"a\":2}\n",
       TLayout::OneLine,
       {"{\"a\":1}", "{\"a\":2}"}},
      {"blanks-only", "\n \r\n\t\n", TLayout::OneLine, {}},
      {"one-object-among-blanks", "\n{\"a\":1}\n\n", TLayout::Whole, {""}},
      // A record cut short among objects is still one record of the lines.
      {"broken-second-line",
       "{\"a\":1}\n{\"a\": \n{\"a\":3}\n",
       TLayout::OneLine,
       {"{\"a\":1}", "{\"a\":", "{\"a\":3}"}},
      {"object-lines-in-a-document",
       "{\"data\": [\n{\"a\":1},\n{\"a\":2},\n{\"a\":3}\n]}\n",
       TLayout::Whole,
       {""}},
  };
  for (auto& c : cases) {
    std::string file = temp.Write(std::string(c.name) + ".json", c.text);
    if (c.text.empty()) {
      EXPECT_TRUE(TJsonFormatDetector::IsOneLinePerObject(file));
      continue;
    }
    auto reader = CreateJsonObjectReader(file);
    EXPECT_EQ(LayoutOf(*reader), c.layout) << c.name;
    EXPECT_EQ(reader->RecordCount(), static_cast<std::int64_t>(c.records.size())) << c.name;
    if (c.layout != TLayout::Whole) {
      EXPECT_EQ(AllRecords(*reader), c.records) << c.name;
    }
    if (!c.records.empty()) {
      EXPECT_NE(reader->FirstValue(), nullptr) << c.name;
    }
  }
}

// The record count reads the file in pieces without decoding it; it must
// agree with the records the block reader hands out, also where a record, a
// blank run or a CR LF pair is cut between two pieces, and in UTF-16.
TEST(JsonFramingTest, RecordCountAgreesWithTheRecordsAcrossReadPieces) {
  TTempFolder temp;
  const std::size_t piece = 262144;
  auto record = [](std::size_t length) {
    return "{\"k\":\"" + std::string(length > 9 ? length - 9 : 0, 'x') + "\"}";
  };
  std::string text = record(piece - 1) + "\r\n" +  // CR last in the piece, LF first in the next
                     record(piece - 40) + "\n" + record(200) + "\n" +  // a record across the cut
                     std::string(piece - 100, ' ') + "\n\t\r" +        // a blank run across the cut
                     "\n" + record(5000) + "\r";
  std::int64_t records = 4;
  for (int i = 0; i < 300; ++i, ++records) {
    const char* breaks[] = {"\n", "\r\n", "\r", "\n \n", "\r\n\t\r\n"};
    text += record(10 + (i * 37) % 700) + breaks[i % 5];
  }
  for (int variant = 0; variant < 3; ++variant) {
    std::string bytes = variant == 0   ? text
                        : variant == 1 ? "\xFF\xFE" + Utf8ToUtf16(text, false)
                                       : "\xEF\xBB\xBF" + text;
    std::string file = temp.Write("big.json", bytes);
    EXPECT_EQ(CountNonBlankLines(file), records) << variant;
    auto reader = CreateJsonObjectReader(file);
    ASSERT_EQ(LayoutOf(*reader), TLayout::OneLine) << variant;
    EXPECT_EQ(reader->RecordCount(), records) << variant;
    EXPECT_EQ(static_cast<std::int64_t>(AllRecords(*reader).size()), records) << variant;
  }
}

// Records of different lengths: the count is what the file holds, not an
// estimate from the first record's length.
TEST(JsonFramingTest, MultipleLineCountIsExact) {
  TTempFolder temp;
  std::string text;
  for (int i = 0; i < 7; ++i) {
    text += "{\n  \"i\": " + std::to_string(i) + ",\n";
    for (int k = 0; k < (i % 3) * 4; ++k) text += "  \"k" + std::to_string(k) + "\": 1,\n";
    text += "  \"z\": 0\n}\n";
  }
  auto reader = CreateJsonObjectReader(temp.Write("varied.json", text));
  ASSERT_TRUE(reader->IsRecordBased());
  std::vector<std::string> records = AllRecords(*reader);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(reader->RecordCount(), 7);
  for (int i = 0; i < 7; ++i) {
    TJsonDocumentPtr doc = ParseString(records[static_cast<std::size_t>(i)]);
    EXPECT_EQ(JsonAsText(JsonItems(doc->Root(), "i")), std::to_string(i));
  }
  reader->GotoRecord(4);
  EXPECT_NE(reader->CurrentText().find("\"i\": 4"), std::string::npos);
}

TEST(JsonFramingTest, EncodingsReachTheParserIntact) {
  TTempFolder temp;
  const std::string pretty = "{\n\"k\": \"caf\xC3\xA9\"\n}\n{\n\"k\": \"\xE4\xB8\xAD\"\n}\n";
  const std::string lines = "{\"k\":\"caf\xC3\xA9\"}\n{\"k\":\"\xE4\xB8\xAD\"}\n";
  const std::string spaced = "\n{\"k\":\"caf\xC3\xA9\"}\n \n\r\n{\"k\":\"\xE4\xB8\xAD\"}\r\n\t\n";
  for (const std::string& text : {pretty, lines, spaced}) {
    for (int variant = 0; variant < 3; ++variant) {
      std::string bytes = variant == 0   ? text
                          : variant == 1 ? "\xFF\xFE" + Utf8ToUtf16(text, false)
                                         : Utf8ToUtf16(text, true);
      auto reader = CreateJsonObjectReader(temp.Write("enc.json", bytes));
      std::vector<std::string> records = AllRecords(*reader);
      ASSERT_EQ(records.size(), 2u) << variant;
      EXPECT_EQ(reader->RecordCount(), 2) << variant;
      EXPECT_EQ(JsonAsText(JsonItems(ParseString(records[0])->Root(), "k")), "caf\xC3\xA9");
      EXPECT_EQ(JsonAsText(JsonItems(ParseString(records[1])->Root(), "k")), "\xE4\xB8\xAD");
    }
  }
}

TEST(JsonFramingTest, WholeDocumentRepair) {
  TTempFolder temp;
  struct Case {
    const char* text;
    const char* prepared;
    const char* firstValue;
  } cases[] = {
      {"data({\"rows\":[1]})", "{\"rows\":[1]}", "{\"rows\":[1]}"},
      {"{[{\"a\":1}]}", "[{\"a\":1}]", "[{\"a\":1}]"},
      {"# one\n# two\n{\"a\":1}", "{\"a\":1}", "{\"a\":1}"},
      {"garbage {\"a\":1}", "{\"a\":1}", "{\"a\":1}"},
      {"[1,2]", "[1,2]", "[1,2]"},
  };
  for (const auto& c : cases) {
    std::string file = temp.Write("doc.json", c.text);
    EXPECT_EQ(PrepareWholeJsonText(file), c.prepared) << c.text;
    auto reader = CreateJsonObjectReader(file);
    EXPECT_FALSE(reader->IsRecordBased());
    EXPECT_EQ(JsonToString(reader->FirstValue()), c.firstValue) << c.text;
  }
}

TEST(JsonFramingTest, WholeDocumentFailures) {
  TTempFolder temp;
  // Objects are not most of the first lines: no layout of records.
  std::string mostlyText = temp.Write("m.json", "{\"a\":1}\nx\n{\"a\":2}\ny\n");
  EXPECT_FALSE(TJsonFormatDetector::IsOneLinePerObject(mostlyText));
  std::string trailing = temp.Write("t.json", "{\"a\":\n1}\n]");
  try {
    CreateJsonObjectReader(trailing);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "File \"" + trailing + "\" maybe not a valid JSON file.");
  }
  std::string broken = temp.Write("b.json", "{\"a\":[1,}");
  try {
    CreateJsonObjectReader(broken);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid array termination character \"}\", at line 1, col 9");
  }
}

TEST(JsonFramingTest, CommentLines) {
  for (const char* line : {"# x", "// x", "/* x */"}) EXPECT_TRUE(IsCommentLine(line)) << line;
  for (const char* line : {"/* x", "{\"a\":1}", " # x"}) EXPECT_FALSE(IsCommentLine(line)) << line;
  TTempFolder temp;
  EXPECT_TRUE(IsJsonArrayFile(temp.Write("a.json", "  [1]\n")));
  EXPECT_FALSE(IsJsonArrayFile(temp.Write("o.json", "{}\n")));
}

}  // namespace
}  // namespace tabulith
