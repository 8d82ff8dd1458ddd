/*
 * Pins the behaviour of the string helpers used across the program. These are splitting and
 * substring extraction, dequoting, case-insensitive comparison and replacement, line splitting,
 * 64-bit integer parsing and regular expressions. Each test gives inputs with their expected
 * results, including the empty, missing and boundary cases.
 */
#include "UStringUtil.h"

#include <gtest/gtest.h>

#include "UException.h"

namespace tabulith {
namespace {

TEST(StringUtilTest, SplitStringTrimsAndKeepsEmptyPieces) {
  // The whole string is trimmed, not each piece, and an empty piece between two separators is
  // kept.
  EXPECT_EQ(SplitString("  a|b||c  ", "|"), (std::vector<std::string>{"a", "b", "", "c"}));
  // Empty input gives one empty piece, not an empty list.
  EXPECT_EQ(SplitString("", "|"), (std::vector<std::string>{""}));
  EXPECT_EQ(SplitString("a^^b", "^^"), (std::vector<std::string>{"a", "b"}));
}

TEST(StringUtilTest, SubstringFunctions) {
  EXPECT_EQ(SubstringAfter("data|items^0", "|"), "items^0");
  // When the separator is missing, both SubstringAfter and SubstringBefore give an empty string
  // rather than the whole text.
  EXPECT_EQ(SubstringAfter("data", "|"), "");
  EXPECT_EQ(SubstringBefore("data|items", "|"), "data");
  EXPECT_EQ(SubstringBefore("data", "|"), "");
  EXPECT_EQ(SubstringBetween("NumberInt(5)", "(", ")"), "5");
  // The result is a 1-based position: the last "/" in "a/b/c" is at 0-based index 3, which gives
  // 4. A missing character gives -1.
  EXPECT_EQ(LastIndexOf('/', "a/b/c"), 4);
  EXPECT_EQ(LastIndexOf('/', "abc"), -1);
  EXPECT_EQ(SubstringAfterLast("a/b/c", '/'), "c");
  EXPECT_EQ(RemoveTrailingChar("abc)", ')'), "abc");
  EXPECT_EQ(RemoveTrailingChar("abc", ')'), "abc");
}

TEST(StringUtilTest, DequoteString) {
  struct Case {
    const char* text;
    char quote;
    const char* expected;
  } cases[] = {
      {"\"abc\"", '"', "abc"},     {"'it''s'", '\'', "it's"}, {"abc", '"', "abc"},
      {"\"abc", '"', "abc"},       {"abc\"", '"', "abc"},     {"\"\"", '"', ""},
      {"\"\"\"\"", '"', "\""},     {"''", '\'', ""},          {"\"a\"\"b\"", '"', "a\"b"},
  };
  // A doubled quote inside becomes one quote, and a quote missing at either end is not an error.
  // The streamed text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(DequoteString(c.text, c.quote), c.expected) << c.text;
}

TEST(StringUtilTest, CaseInsensitiveHelpers) {
  EXPECT_TRUE(SameText("Global", "GLOBAL"));
  EXPECT_FALSE(SameText("Global", "Globa"));
  EXPECT_TRUE(StartsText("numberint", "NumberInt(5)"));
  EXPECT_TRUE(EndsText(".JIF", "a.jif"));
  // The true flag makes matching case-insensitive, so "#YYYY#" is replaced as well.
  EXPECT_EQ(ReplaceAll("#YYYY##yyyy#", "#yyyy#", "2024", true), "20242024");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ""), "abc");
}

TEST(StringUtilTest, SplitLinesAcceptsEveryLineBreak) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A final line break adds no empty line, but the empty line between two breaks is kept.
  EXPECT_EQ(SplitLines("a\n\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitLines("").empty());
}

// A leading space and a sign are accepted, "$" and "0x" mark hexadecimal (1F is 31, 10 is 16), and
// both int64 limits parse. One past the maximum, trailing letters and decimals give no value.
TEST(StringUtilTest, IntegerParsing) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"42", 42},       {" -7", -7},  {"+3", 3},
      {"$1F", 31},      {"0x10", 16}, {"9223372036854775807", INT64_MAX},
      {"", {}},         {"12a", {}},  {"9223372036854775808", {}},
      {"-9223372036854775808", INT64_MIN}, {"1.5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TryStrToInt64(c.text), c.value) << c.text;
  EXPECT_EQ(StrToInt64Def("x", 50), 50);
  try {
    StrToInt64("abc");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the rejected text.
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(StringUtilTest, RegularExpressions) {
  EXPECT_TRUE(RegExIsMatch("2024-03-05", R"(^\d{4}-\d{2}-\d{2}$)"));
  EXPECT_FALSE(RegExIsMatch("2024/03/05", R"(^\d{4}-\d{2}-\d{2}$)"));
  EXPECT_EQ(RegExMatch("date 2024-03-05", R"((\d{4})-(\d{2}))"),
            (std::vector<std::string>{"2024-03", "2024", "03"}));
  EXPECT_EQ(RegExMatches("a1b22c333", R"(\d+)"), (std::vector<std::string>{"1", "22", "333"}));
  EXPECT_TRUE(RegExIsMatch("caf\xC3\xA9", "^caf.$"));  // one code point, not two bytes
  // An invalid pattern raises rather than returning false.
  EXPECT_THROW(RegExIsMatch("x", "("), Exception);
}

}  // namespace
}  // namespace tabulith
