/*
 * Checks the JSON parser and writer from text to tree and back. ParseString and ParseFile build a
 * TJsonDocument. Its Root is walked with Items, Names and Elements, or with the Json* helpers that
 * accept nullptr. ToString or JsonAsText turn values back into text for comparison. The cases
 * cover lenient values kept as written, repeated member names, comments, trailing commas, error
 * messages with line and column, the depth limit, a record parser that refills a returned
 * document's block, the word-at-a-time string scan, writer misuse and byte-order-mark decoding.
 * Input with no value gives a nullptr document; malformed input throws EJsonParseError.
 */
#include "UJsonParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UEncoding.h"
#include "UJsonWriter.h"

namespace tabulith {
namespace {

using test::TTempFolder;

// Short name for JsonAsText, which the checks below compare against expected text; TreeAccess also
// calls it through nullptr values.
std::string TextOf(const TJsonValue* value) {
  return JsonAsText(value);
}

// Each case parses a one-member object and checks both the detected type and the text the value
// gives back. Numbers keep their spelling: 1.50 stays 1.50, and even "-" or "1-2e" are typed
// Number. Constructor-like values such as ISODate(...) become String and keep everything up to the
// next delimiter, trailing space or newline included. Escapes are decoded, an unpaired surrogate
// is replaced while the following x is kept, and text after the root value is ignored.
TEST(JsonParserTest, LenientValuesAreKeptAsWritten) {
  struct Case {
    const char* json;
    const char* member;
    TJsonValueType type;
    const char* text;
  } cases[] = {
      {R"({"n":1.50})", "n", TJsonValueType::Number, "1.50"},
      {R"({"n":-})", "n", TJsonValueType::Number, "-"},
      {R"({"n":1-2e})", "n", TJsonValueType::Number, "1-2e"},
      {R"({"d":ISODate("2020-01-01T00:00:00Z")})", "d", TJsonValueType::String,
       R"(ISODate("2020-01-01T00:00:00Z"))"},
      {R"({"d":ISODate("x") })", "d", TJsonValueType::String, R"(ISODate("x") )"},
      {"{\"l\":NumberLong(12),\"x\":1}", "l", TJsonValueType::String, "NumberLong(12)"},
      {"{\"o\":ObjectId(\"a]b\")\n}", "o", TJsonValueType::String, "ObjectId(\"a]b\")\n"},
      {R"({"a":1,"a":2})", "a", TJsonValueType::Number, "2"},
      {R"({"t":true})", "t", TJsonValueType::Boolean, "true"},
      {R"({"z":null})", "z", TJsonValueType::Null, "null"},
      {R"({"s":"a\"b\\c\/d\'e\tf"})", "s", TJsonValueType::String, "a\"b\\c/d'e\tf"},
      {R"({"u":"\u00e9\uD83D\uDE00"})", "u", TJsonValueType::String, "\xC3\xA9\xF0\x9F\x98\x80"},
      {R"({"u":"\uD800x"})", "u", TJsonValueType::String, "\xEF\xBF\xBDx"},
      {"{\"c\":\"tab\there\"}", "c", TJsonValueType::String, "tab\there"},
      {"/* lead */ {// note\n \"a\" /*x*/ : 1 // tail\n}", "a", TJsonValueType::Number, "1"},
      {"{\"a\":1} xyz", "a", TJsonValueType::Number, "1"},
  };
  for (const auto& c : cases) {
    TJsonDocumentPtr doc = ParseString(c.json);
    // ASSERT rather than EXPECT, because a null document would be dereferenced on the next line.
    ASSERT_TRUE(doc) << c.json;
    const TJsonValue* value = JsonItems(doc->Root(), c.member);
    EXPECT_EQ(JsonValueType(value), c.type) << c.json;
    EXPECT_EQ(TextOf(value), c.text) << c.json;
  }
}

// By default a repeated name replaces the earlier member, and the survivor moves to where the
// later occurrence stood. So {"a":1,"b":2,"a":3} prints as {"b":2,"a":3}. With k0..k19 followed by
// k3 again, the count stays 20, k19 moves down to index 18 and k3 becomes index 19 holding 99.
// With KeepAll both members stay.
TEST(JsonParserTest, DuplicateNamesKeepTheLastAtItsOwnPosition) {
  TJsonDocumentPtr small = ParseString(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(small->Root()->ToString(), R"({"b":2,"a":3})");
  std::string big = "{";
  for (int i = 0; i < 20; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":99}";
  TJsonDocumentPtr doc = ParseString(big);
  EXPECT_EQ(doc->Root()->ElementCount(), 20u);
  EXPECT_EQ(doc->Root()->Names(18), "k19");
  EXPECT_EQ(doc->Root()->Names(19), "k3");
  EXPECT_EQ(TextOf(doc->Root()->Items("k3")), "99");
  EXPECT_EQ(ParseString(R"({"a":1,"a":2})", TJsonDuplicates::KeepAll)->Root()->ElementCount(), 2u);
  // Every name repeated once, at the end of objects of every size up to and
  // past those looked at without a map; and the same objects without it.
  for (int names = 1; names <= 34; ++names) {
    // Names are n0, n7919, n15838 and so on, all distinct, so no duplicate is seen here.
    std::string distinct = "{";
    for (int i = 0; i < names; ++i)
      distinct += (i ? ",\"n" : "\"n") + std::to_string(i * 7919) + "\":" + std::to_string(i);
    // Distinct names must never be mistaken for duplicates, whatever the object size.
    EXPECT_EQ(ParseString(distinct + "}")->Root()->ElementCount(), static_cast<std::size_t>(names));
    for (int repeated = 0; repeated < names; ++repeated) {
      // The repeated name takes the string "last", so the check below tells the surviving member
      // from the replaced number.
      TJsonDocumentPtr doc =
          ParseString(distinct + ",\"n" + std::to_string(repeated * 7919) + "\":\"last\"}");
      ASSERT_EQ(doc->Root()->ElementCount(), static_cast<std::size_t>(names)) << repeated;
      EXPECT_EQ(TextOf(doc->Root()->Items("n" + std::to_string(repeated * 7919))), "last");
    }
  }
}

TEST(JsonParserTest, NoValueAtAll) {
  // Empty text, whitespace only, a lone closing bracket or only a comment give nullptr rather than
  // throwing.
  for (const char* text : {"", "   \r\n\t", "]", "}", "// only a comment"})
    EXPECT_EQ(ParseString(text), nullptr) << text;
}

// Only arrays get this leniency; an object with a trailing comma is an error in the next test.
TEST(JsonParserTest, ArraysAcceptATrailingComma) {
  EXPECT_EQ(ParseString("[1,2,]")->Root()->ElementCount(), 2u);
  EXPECT_EQ(ParseString("[]")->Root()->ElementCount(), 0u);
  EXPECT_EQ(ParseString("{}")->Root()->ElementCount(), 0u);
  EXPECT_EQ(ParseString("[ /*c*/ ]")->Root()->ElementCount(), 0u);
}

TEST(JsonParserTest, ErrorsNameTheCharacterAndThePosition) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"a":1,})", "Invalid object pair name start character \"}\", at line 1, col 8"},
      {R"({"s":"\q"})", "Invalid character \"q\" after escape, at line 1, col 8"},
      {R"({"s":"\u12G4"})", "Invalid unicode hex character \"G\", at line 1, col 11"},
      {"{\n\"a\":x}", "Invalid value start character \"x\", at line 2, col 5 (offset 7)"},
      {"[,1]", "Invalid value start character \",\", at line 1, col 2"},
      {"[1 2]", "Invalid array termination character \"2\", at line 1, col 4"},
      {"[1}", "Invalid array termination character \"}\", at line 1, col 3"},
      {"[1", "Invalid array termination character \"0\", at line 1, col 2"},
      {R"({"a" 1})", "Invalid object pair name separator character \"1\", at line 1, col 6"},
      {R"({"a":1 "b":2})", "Invalid object termination character \"\"\", at line 1, col 8"},
      {R"({"a":})", "Missing element value, at line 1, col 6"},
      {"{\x01}", "Invalid object pair name start character \"1\", at line 1, col 2"},
      {"{\xC3\xA9}", "Invalid object pair name start character \"U+00E9\", at line 1, col 2"},
      {"[tru]", "Invalid immediate value, at line 1, col 2"},
      {"x", "Invalid value start character \"x\", at line 1, col 1"},
      {"{\"abc", "Unterminated UnicodeString, at line 1, col 2"},
      {"[\"a\",\n\"b", "Unterminated UnicodeString, at line 2, col 1 (offset 7)"},
  };
  for (const auto& c : cases) {
    try {
      ParseString(c.json);
      // Reached only when ParseString accepted text that should have been refused.
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const EJsonParseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.json;
    }
  }
}

TEST(JsonParserTest, LineCommentsEndAtAnyLineBreak) {
  // The comment ends at the \n, so the 2 after it is still parsed.
  TJsonDocumentPtr doc = ParseString("[1, // one\n2]");
  EXPECT_EQ(doc->Root()->ToString(), "[1,2]");
}

TEST(JsonParserTest, DeepNestingIsRefusedNotCrashed) {
  // 100000 open brackets must throw EJsonParseError, not exhaust the stack. Exactly kJsonMaxDepth
  // levels still parse, so the limit is inclusive.
  std::string deep(100000, '[');
  EXPECT_THROW(ParseString(deep), EJsonParseError);
  std::string ok(kJsonMaxDepth, '[');
  ok += std::string(kJsonMaxDepth, ']');
  EXPECT_NE(ParseString(ok), nullptr);
}

// What parsing `text` gives: with `parser` into `kept` (the document it held
// before given back), or with ParseString when there is no parser.
std::string ParseOutcome(const std::string& text, TJsonRecordParser* parser,
                         TJsonDocumentPtr& kept) {
  try {
    // kept is moved into Parse so its block can be reused; it is then replaced by the result,
    // which may be null.
    kept = parser ? parser->Parse(text, std::move(kept)) : ParseString(text);
    if (!kept) return "no value";
    // ParsedLineCount is part of the outcome, so line counting must also restart with each text.
    return kept->Root()->ToString() + " lines " + std::to_string(kept->ParsedLineCount());
  } catch (const EJsonParseError& e) {
    return std::string("error ") + e.what();
  }
}

// Texts parsed one after another, each into the document of the one before,
// read as ParseString reads them: after texts that fail half-way (deep in
// nesting, inside an object, inside an array), after a larger text and
// before one too large for the block it is given.
TEST(JsonParserTest, ARecordParserReadsEveryTextAsParseStringDoes) {
  // Nests exactly to the limit; it follows a text that failed one level short of it.
  std::string deepOk = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  std::string big = "[";
  for (int i = 0; i < 2000; ++i) big += "{\"k\":\"value " + std::to_string(i) + "\"},";
  big += "0]";
  // The order matters. A text that fails deep in nesting, one cut off inside an object and one cut
  // off inside an array are each followed by valid texts. The empty text must give "no value". The
  // large array is followed by a small object.
  const std::vector<std::string> texts = {
      R"({"a":1,"b":[1,2],"a":3})",
      std::string(kJsonMaxDepth - 1, '[') + "x",
      deepOk,
      R"({"a":1,"b":{"c":2,)",
      R"({"c":"three"})",
      "[1,[2,[3,",
      "\n[4]\n",
      "[5]",
      "",
      big,
      R"({"after":"big"})",
      R"({"x":{"y":[true,null,"z"]},"n":-1.5e3})",
  };
  // One parser serves every text. kept carries each result into the next Parse, while alone holds
  // only ParseString results.
  TJsonRecordParser parser;
  TJsonDocumentPtr kept, alone;
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseOutcome(text, &parser, kept), ParseOutcome(text, nullptr, alone))
        << text.substr(0, 40);
  }
}

// A document given back holds the next tree in its own block when the block
// is large enough; documents not given back are left as they are.
TEST(JsonParserTest, ARecordParserFillsTheBlockOfADocumentGivenBack) {
  TJsonRecordParser parser;
  // first is never given back, so it must keep its tree however the parser reuses other blocks.
  TJsonDocumentPtr first = parser.Parse(R"({"first":[1,2,3]})");
  TJsonDocumentPtr second = parser.Parse(R"({"second":true})");
  const TJsonDocument* block = second.get();
  // second is handed back, so third is built in second's own block and has the same address.
  TJsonDocumentPtr third = parser.Parse(R"({"third":"x"})", std::move(second));
  EXPECT_EQ(third.get(), block);
  EXPECT_EQ(third->Root()->ToString(), R"({"third":"x"})");
  EXPECT_EQ(first->Root()->ToString(), R"({"first":[1,2,3]})");
  // A 100000-character string does not fit that block, so fourth is a new document.
  std::string large = "[\"" + std::string(100000, 'z') + "\"]";
  TJsonDocumentPtr fourth = parser.Parse(large, std::move(third));
  EXPECT_NE(fourth.get(), block);
  EXPECT_EQ(fourth->Root()->ToString(), large);
  // A tree larger than the block it is given goes on in further blocks.
  std::string spill = "[";
  for (int i = 0; i < 3000; ++i) spill += "{\"k\":\"v" + std::to_string(i) + "\"},";
  spill += "0]";
  const TJsonDocument* fourthBlock = fourth.get();
  // This tree outgrows fourth's block, yet the same document comes back, holding the overflow in
  // further blocks.
  TJsonDocumentPtr fifth = parser.Parse(spill, std::move(fourth));
  EXPECT_EQ(fifth.get(), fourthBlock);
  EXPECT_EQ(fifth->Root()->ToString(), spill);
}

TEST(JsonParserTest, ParsedLineCountStopsWithTheRootValue) {
  // Only line breaks before the end of the root value count. Trailing newlines after {"a":1} give
  // 0. The two breaks inside the second object give 2, and the stray "]" after them is never read.
  EXPECT_EQ(ParseString("{\"a\":1}\n\n")->ParsedLineCount(), 0);
  EXPECT_EQ(ParseString("{\n\"a\":1\n}\n]")->ParsedLineCount(), 2);
}

// Strings are looked through a word at a time: the closing quote and every
// escape must be found wherever they stand in a word, in names and values,
// between letters in and outside ASCII.
TEST(JsonParserTest, StringsEndAtTheirQuoteWhereverItStands) {
  // ASCII mixed with multi-byte sequences, so quotes and escapes fall at every offset within a
  // word and beside non-ASCII bytes.
  const std::string letters =
      "abc\xC3\xA9"
      "defgh\xE2\x82\xACijklmnopqrstuvwxyz0123456789";
  struct Escape {
    const char* written;
    const char* read;
  } escapes[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xC3\xA9"}, {"\\/", "/"}};
  // For each length 0..24: the plain prefix alone, then every escape inserted at every position.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string plain = letters.substr(0, length);
    std::vector<std::pair<std::string, std::string>> texts = {{plain, plain}};
    for (std::size_t at = 0; at <= length; ++at) {
      for (const Escape& e : escapes) {
        std::string written = plain;
        std::string read = plain;
        written.insert(at, e.written);
        read.insert(at, e.read);
        // A second escape further on, past the first word boundary.
        if (at + 9 <= length) {
          // The second escape goes 8 characters past the end of the first, in both written and
          // read forms. It is added only when at + 9 <= length, so it lands in a later word.
          written.insert(at + std::strlen(e.written) + 8, "\\t");
          read.insert(at + std::strlen(e.read) + 8, "\t");
        }
        texts.emplace_back(written, read);
      }
    }
    for (const auto& [written, read] : texts) {
      SCOPED_TRACE(written);
      // The same text is used as the member name and as the first array element, so both scans are
      // checked. The trailing "x" shows that the scan stopped at the right quote.
      TJsonDocumentPtr doc = ParseString("{\"" + written + "\":[\"" + written + "\",\"x\"]}");
      ASSERT_EQ(doc->Root()->ElementCount(), 1u);
      EXPECT_EQ(doc->Root()->Names(0), read);
      const TJsonValue* list = doc->Root()->Elements(0);
      ASSERT_EQ(list->ElementCount(), 2u);
      EXPECT_EQ(list->Elements(0)->AsText(), read);
      EXPECT_EQ(list->Elements(1)->AsText(), "x");
      // Without its closing quote the string runs to the end of the text.
      try {
        // The opening quote at column 2 is where the error is reported.
        ParseString("[\"" + written);
        ADD_FAILURE() << "no error";
      } catch (const EJsonParseError& e) {
        EXPECT_EQ(std::string(e.what()), "Unterminated UnicodeString, at line 1, col 2");
      }
    }
  }
}

// Arrays answer Items with a decimal index ("0") and Names with the index as text. A name lookup,
// an out-of-range index or a differently cased name gives nullptr or "". The Json* helpers take
// nullptr: count 0, type Undefined, text "undefined", name "".
TEST(JsonParserTest, TreeAccess) {
  TJsonDocumentPtr doc = ParseString(R"({"list":[10,{"x":"y"}],"flag":false})");
  const TJsonValue* root = doc->Root();
  const TJsonValue* list = root->Items("list");
  EXPECT_EQ(list->Owner(), root);
  EXPECT_EQ(TextOf(list->Items("0")), "10");
  EXPECT_EQ(list->Items("x"), nullptr);
  EXPECT_EQ(list->Items("5"), nullptr);
  EXPECT_EQ(list->Names(1), "1");
  EXPECT_EQ(list->Names(2), "");
  EXPECT_EQ(root->Names(1), "flag");
  EXPECT_EQ(TextOf(root->GetValue(std::size_t{1})), "false");
  EXPECT_EQ(TextOf(root->GetValue("flag")), "false");
  EXPECT_EQ(root->Items("Flag"), nullptr);  // names are case-sensitive
  EXPECT_EQ(TextOf(list->Elements(1)), R"({"x":"y"})");
  EXPECT_EQ(JsonElements(nullptr, 0), nullptr);
  EXPECT_EQ(JsonElementCount(nullptr), 0u);
  EXPECT_EQ(JsonValueType(nullptr), TJsonValueType::Undefined);
  EXPECT_EQ(JsonAsText(nullptr), "undefined");
  EXPECT_EQ(JsonNames(nullptr, 0), "");
}

TEST(JsonWriterTest, CompactOutputWithItsEscapes) {
  TJsonDocumentPtr doc = ParseString(
      "{\"s\":\"a/b\\\"c\\\\d\\u0001\xC3\xA9\xE4\xB8\xAD\\n\\r\\t\\b\\f\xF0\x9F\x98\x80\", \"n\" : "
      "[ 1.50 , true , null ] }");
  EXPECT_EQ(
      doc->Root()->ToString(),
      "{\"s\":\"a\\/"
      "b\\\"c\\\\d\\u0001\xC3\xA9\\u4E2D\\n\\r\\t\\b\\f\\uD83D\\uDE00\",\"n\":[1.50,true,null]}");
  // Inside an object a value needs a name first, and a second name before a value also throws.
  TJsonWriter writer;
  writer.BeginObject();
  EXPECT_THROW(writer.String("x"), EJsonWriterError);
  writer.Name("a");
  EXPECT_THROW(writer.Name("b"), EJsonWriterError);
}

// Each file holds the same object, written as plain UTF-8, UTF-8 with BOM, UTF-16 LE and BE after
// their marks, and one single-byte letter with no mark. All must read back as the same UTF-8 text.
TEST(JsonParserTest, ParseFileDecodesByByteOrderMark) {
  TTempFolder temp;
  const std::string json = "{\"k\":\"caf\xC3\xA9\"}";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain.json", json},
      {"bom.json", "\xEF\xBB\xBF" + json},
      {"le.json", "\xFF\xFE" + Utf8ToUtf16(json, false)},
      {"be.json", "\xFE\xFF" + Utf8ToUtf16(json, true)},
      {"ansi.json", "{\"k\":\"caf\xE9\"}"},
  };
  for (const auto& c : cases) {
    TJsonDocumentPtr doc = ParseFile(temp.Write(c.name, c.bytes));
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(TextOf(doc->Root()->Items("k")), "caf\xC3\xA9") << c.name;
  }
}

}  // namespace
}  // namespace tabulith
