#include "UNumberFormatParser.h"

#include <gtest/gtest.h>

#include "UException.h"

namespace tabulith {
namespace {

TEST(NumberFormatParserTest, DetectsTheDressOfAValue) {
  TNumberFormatParser dot(".");
  TNumberFormatParser comma(",");
  struct Case {
    const char* value;
    TNumberFormat withDot;
    TNumberFormat withComma;
  } cases[] = {
      {"1,5", TNumberFormat::nfNethedland, TNumberFormat::nfNethedland},
      {"0,125", TNumberFormat::nfNethedland, TNumberFormat::nfNethedland},
      {"12-", TNumberFormat::nfNethedland, TNumberFormat::nfNethedland},
      {"-", TNumberFormat::nfNethedland, TNumberFormat::nfNethedland},
      {"1,234", TNumberFormat::nfNormal, TNumberFormat::nfNethedland},
      {"1,234,567", TNumberFormat::nfNormal, TNumberFormat::nfNormal},
      {"$1,234.50", TNumberFormat::nfNethedland, TNumberFormat::nfNethedland},
      {" Yes ", TNumberFormat::nfBoolean, TNumberFormat::nfBoolean},
      {"FALSE", TNumberFormat::nfBoolean, TNumberFormat::nfBoolean},
      {"\xE5\x90\xA6", TNumberFormat::nfBoolean, TNumberFormat::nfBoolean},
      {"1F", TNumberFormat::nfHex, TNumberFormat::nfHex},
      {"1E5", TNumberFormat::nfHex, TNumberFormat::nfHex},
      {"1f", TNumberFormat::nfNormal, TNumberFormat::nfNormal},
      {"", TNumberFormat::nfNormal, TNumberFormat::nfNormal},
      {"US$12.50", TNumberFormat::nfDollar, TNumberFormat::nfDollar},
      {"NumberInt(5)", TNumberFormat::nfNumberInt, TNumberFormat::nfNumberInt},
      {" NumberLong(\"12\")", TNumberFormat::nfNumberLong, TNumberFormat::nfNumberLong},
      {"3.14", TNumberFormat::nfNormal, TNumberFormat::nfNormal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFormatName(dot.DetectNumberFormat(c.value)), NumberFormatName(c.withDot))
        << c.value;
    EXPECT_EQ(NumberFormatName(comma.DetectNumberFormat(c.value)), NumberFormatName(c.withComma))
        << c.value;
  }
}

TEST(NumberFormatParserTest, ConvertsForSqlAndForTheDatabase) {
  TNumberFormatParser dot(".");
  TNumberFormatParser comma(",");
  using enum TNumberFormat;
  struct Case {
    const char* value;
    TNumberFormat kind;
    const char* sql;
    const char* dbWithComma;
  } cases[] = {
      {"2,75", nfNethedland, "2.75", "2,75"},
      {"1.234,5", nfNethedland, "1234.5", "1.234,5"},
      {"12-", nfNethedland, "-12", "12-"},
      {"-", nfNethedland, "-", "-"},
      {"\xE6\x98\xAF", nfBoolean, "1", "1"},
      {"\xE5\x90\xA6", nfBoolean, "0", "0"},
      {" YES ", nfBoolean, "1", "1"},
      {"1E5", nfHex, "485", "485"},
      {"FF", nfHex, "255", "255"},
      {"US$12.50", nfDollar, "12.50", "12.50"},
      {"NumberInt(5)", nfNumberInt, "5", "5"},
      {"NumberLong(\"12\")", nfNumberLong, "12", "12"},
      {"NumberLong('7'", nfNumberLong, "7", "7"},
      {"1,234,567.5", nfNormal, "1234567.5", "1,234,567,5"},
      {" '3.5' ", nfNormal, "'3.5'", "'3,5'"},
      {"'3.5'", nfUndefined, "3.5", "3,5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dot.ConvertNumber(c.value, c.kind, kNumberModeSql), c.sql) << c.value;
    EXPECT_EQ(comma.ConvertNumber(c.value, c.kind, kNumberModeSql), c.sql) << c.value;
    EXPECT_EQ(comma.ConvertNumber(c.value, c.kind, kNumberModeDb), c.dbWithComma) << c.value;
  }
  // With a "." locale the database mode writes what SQL mode writes.
  EXPECT_EQ(dot.ConvertNumber("1,5", nfNethedland, kNumberModeDb), "1.5");
  // An unusual separator replaces the point after the kind's step.
  EXPECT_EQ(TNumberFormatParser("'").ConvertNumber("2.5", nfNormal, kNumberModeDb), "2'5");
}

TEST(NumberFormatParserTest, LaterValueThatIsNotHexRaises) {
  TNumberFormatParser parser(".");
  try {
    parser.ConvertNumber("12.5", TNumberFormat::nfHex, kNumberModeSql);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'$12.5' is not a valid integer value");
  }
}

TEST(NumberFormatParserTest, NullTexts) {
  for (const char* v : {"null", "(null)"}) EXPECT_TRUE(IsNullText(v)) << v;
  for (const char* v : {"NULL", "", "nil"}) EXPECT_FALSE(IsNullText(v)) << v;
  for (const char* v : {"", "-", "--", "N/A", "n/a"}) EXPECT_TRUE(IsNullMarker(v)) << v;
  for (const char* v : {"---", "NA", " "}) EXPECT_FALSE(IsNullMarker(v)) << v;
}

}  // namespace
}  // namespace tabulith
