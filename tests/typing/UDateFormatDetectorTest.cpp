#include "UDateFormatDetector.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "UCompiledRegex.h"
#include "UException.h"
#include "UPatternProfile.h"

namespace tabulith {
namespace {

struct TFormatSample {
  const char* name;
  const char* value;  // a value written in that format
};

// Every format of the detection table, in table order, with one value written in it.
const TFormatSample kSamples[] = {
    {"dd/mon/yyyy:hh24:mi:ss TZR", "31/Jan/2020:10:20:30 +0800"},
    {"mon dd yyyy hh:miAM", "Jan 31 2020 10:20PM"},
    {"mm/dd/yyyy", "01/31/2020"},
    {"yyyy.mm.dd", "2020.01.31"},
    {"dd/mm/yyyy", "31/01/2020"},
    {"dd.mm.yyyy", "31.01.2020"},
    {"dd-mm-yyyy", "31-01-2020"},
    {"dd mon yyyy", "31 Jan 2020"},
    {"mon dd, yyyy", "Jan 31, 2020"},
    {"hh24:mi:ss", "10:20:30"},
    {"mon dd yyyy hh:mi:ss:fffAM", "Jan 31 2020 10:20:30:123PM"},
    {"mm-dd-yyyy", "01-31-2020"},
    {"yyyy/mm/dd", "2020/01/31"},
    {"yyyymmdd", "20200131"},
    {"yyyymmddhh24miss", "20200131102030"},
    {"dd mon yyyy hh24:mi:ss:fff", "31 Jan 2020 10:20:30:123"},
    {"hh24:mi:ss:fff", "10:20:30:123"},
    {"hh24:mi:ss AM", "10:20:30 PM"},
    {"yyyy-mm-dd hh24:mi:ss", "2020-01-31 10:20:30"},
    {"yyyy-mm-dd hh24:mi", "2020-01-31 10:20"},
    {"yyyymmdd hh24:mi:ss", "20200131 10:20:30"},
    {"yyyy-mm-dd hh24:mi:ss.f", "2020-01-31 10:20:30.1"},
    {"yyyy-mm-dd hh24:mi:ss.ff", "2020-01-31 10:20:30.12"},
    {"yyyy-mm-dd hh24:mi:ss.fff", "2020-01-31 10:20:30.123"},
    {"yyyy-mm-ddThh24:mi:ss.fff", "2020-01-31T10:20:30.123"},
    {"yyyy.mm.dd hh24:mi:ss.fff", "2020.01.31 10:20:30.123"},
    {"yyyy mm dd hh24:mi:ss", "2020 01 31 10:20:30"},
    {"mm/dd/yy", "01/31/20"},
    {"yy.mm.dd", "20.01.31"},
    {"dd/mm/yy", "31/01/20"},
    {"dd.mm.yy", "5.1.20"},
    {"dd-mm-yy", "31-01-20"},
    {"dd mon yy", "31 Jan 20"},
    {"mon dd, yy", "Jan 31, 20"},
    {"mm-dd-yy", "01-31-20"},
    {"yy/mm/dd", "98/01/31"},
    {"yymmdd", "200131"},
    {"yyyymm", "202001"},
    {"yyyy-mm", "2020-01"},
    {"mm/dd/yy hh:mi:ss AM", "01/31/20 10:20:30 PM"},
    {"yyyy-mm-dd", "2020-01-31"},
    {"dd/mm/yyyy hh24:mi:ss", "31/01/2020 10:20:30"},
    {"mm.dd.yyyy hh24.mi.ss", "01.31.2020 10.20.30"},
    {"yyyy/mm/dd hh24:mi", "2020/01/31 10:20"},
    {"dd/mm/yyyy hh24:mi", "31/01/2020 10:20"},
    {"dd-mon-yy", "31-Jan-20"},
    {"yyyy/mm/dd AM hh:mi:ss", "2020/01/31 PM 10:20:30"},
    {"yyyy-mm-dd AM hh:mi:ss", "2020-01-31 PM 10:20:30"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", "2020-01-31-10.20.30.123456"},
    {"yyyy-mm-dd hh24:mi:ss.ffffff", "2020-01-31 10:20:30.123456"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff", "2020-01-31 10:20:30.1234567"},
    {"yyyy-mm-dd hh24:mi:ss.fffffffff", "2020-01-31 10:20:30.123456789"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", "2020-01-31 10:20:30.1234567 +08:00"},
    {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", "2020-01-31 10:20:30.123456+08:00"},
    {"dy, dd mon yyyy", "Fri, 31 Jan 2020"},
    {"dy, dd mon yyyy hh24:mi:ss TZR", "Fri, 31 Jan 2020 10:20:30 +0800"},
    {"dy mon dd yyyy hh24:mi:ss GMTTZR", "Fri Jan 31 2020 10:20:30 GMT+0800"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "Fri Jan 31 10:20:30 +0800 2020"},
    {"ISODate", "ISODate(\"2020-01-31T10:20:30Z\")"},
    {"yyyy-mm-dd hh24:mi:ssTZR", "2020-01-31 10:20:30+08:00"},
    {"yyyy-mm-dd hh24:mi:ssZ", "2020-01-31 10:20:30Z"},
    {"yyyy-mm-ddThh24:mi:ssZ", "2020-01-31T10:20:30Z"},
    {"yyyy-mm-ddThh24:mi:ss.fffZ", "2020-01-31T10:20:30.123Z"},
    {"yyyy-mm-ddThh24:mi:ss.ffffffZ", "2020-01-31T10:20:30.123456Z"},
    {"yyyy-mm-ddThh24:mi:ss.ffffff", "2020-01-31T10:20:30.123456"},
    {"yyyy-mm-ddThh24:mi:ss", "2020-01-31T10:20:30"},
    {"yyyy-mm-ddThh24:mi:ssTZR", "2020-01-31T10:20:30+08:00"},
    {"yyyy-mm-ddThh24:mi:ss.fffTZR", "2020-01-31T10:20:30.123+08:00"},
    {"dd.mm.yyyy.", "31.01.2020."},
    {"dd.mm.yyyy. hh24:mi:ss", "31.01.2020. 10:20:30"},
    {"dd.mm.yyyy hh24:mi:ss", "31.01.2020 10:20:30"},
    {"yyyy/mm/dd hh24:mi:ss", "2020/01/31 10:20:30"},
    {"mm/dd/yy hh24:mi:ss", "01/31/20 10:20:30"},
    {"dd-mm-yy hh24:mi", "20-01-31 10:20"},
    {"mm/dd/yyyy hh:mi:ss AM", "01/31/2020 10:20:30 PM"},
    {"dd/mm/yyyy hh:mi:ss AM", "31/01/2020 10:20:30 PM"},
    {"mm/dd/yy hh:mi AM", "01/31/20 10:20 PM"},
    {"dd/mm/yyyy hh24.mi", "31/01/2020 10.20"},
    {"yyyy_mm_dd_hh24:mi:ss", "2020_01_31_10:20:30"},
    {"yyyy_mm_dd hh24:mi:ss", "2020_01_31 10:20:30"},
    {"yyyy_mm_dd hh24_mi_ss", "2020_01_31 10_20_30"},
    {"yyyy:mm:dd", "2020:01:31"},
    {"yyyy:mm:dd hh24:mi:ss", "2020:01:31 10:20:30"},
    {"yyyy:mm:dd hh24:mi:ssTZR", "2020:01:31 10:20:30+08:00"},
    {"yyyy-mm-dd hh24:mi:ss UTC", "2020-01-31 10:20:30 UTC"},
    {"Excel Time", "0.25"},
    {"Excel Date", "43831"},
    {"Excel DateTime", "43831.5"},
};

class DateFormatDetectorTest : public ::testing::Test {
 protected:
  static const TDateFormatDetector& Detector() {
    static const TDateFormatDetector detector;
    return detector;
  }
};

TEST_F(DateFormatDetectorTest, TableHoldsTheFormatsInTestingOrder) {
  const auto& table = Detector().FormatTable();
  ASSERT_EQ(table.size(), std::size(kSamples));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].formatName, kSamples[i].name) << "row " << i + 1;
    EXPECT_EQ(Detector().RowOfFormat(kSamples[i].name), static_cast<int>(i));
  }
}

TEST_F(DateFormatDetectorTest, EveryRowRecognisesAValueWrittenInItsFormat) {
  for (const TFormatSample& sample : kSamples) {
    EXPECT_EQ(Detector().DetectFormat(sample.value), sample.name) << sample.value;
    // Letter case, blanks around and enclosing quotes do not matter.
    EXPECT_EQ(Detector().DetectFormat("  " + LowerCase(sample.value) + "\t"), sample.name)
        << sample.value;
  }
}

TEST_F(DateFormatDetectorTest, PrecedenceAndEdgeCases) {
  struct TCase {
    const char* value;
    const char* expected;
  } cases[] = {
      {"01/02/2020", "mm/dd/yyyy"},  // ambiguous: month first
      {"13/02/2020", "dd/mm/yyyy"},
      {"12345", "Excel Date"},
      {"7", "Excel Date"},
      {"991231", "yymmdd"},  // six digits that fit a date come before serial numbers
      {"123456", "Cannot Detect"},
      {"0.25", "Excel Time"},
      {"43831.5", "Excel DateTime"},
      {"2020-01-31 10:20:30", "yyyy-mm-dd hh24:mi:ss"},
      {"2020-01-31T10:20:30.123Z", "yyyy-mm-ddThh24:mi:ss.fffZ"},
      {"\"2020-01-31\"", "yyyy-mm-dd"},
      {"'2020-01-31'", "yyyy-mm-dd"},
      {"\"'2020-01-31'\"", "yyyy-mm-dd"},  // double quotes first, then apostrophes
      {"'\"2020-01-31\"'", "Cannot Detect"},
      {"20200131", "yyyymmdd"},
      {"20201331", "Cannot Detect"},
      {"31 jan 2020", "dd mon yyyy"},
      {"31 foo 2020", "dd mon yyyy"},  // any word passes for a month here
      {"Tue, 05 Mar 2019 14:20:30 +0800", "dy, dd mon yyyy hh24:mi:ss TZR"},
      {"ISODate(\"2020-01-31T00:00:00Z\")", "ISODate"},
      {"isodate(whatever", "ISODate"},
      {"hello", "Cannot Detect"},
      {"", "Cannot Detect"},
      {"   ", "Cannot Detect"},
      {"2020-02-30", "yyyy-mm-dd"},  // the expressions do not know month lengths
      {"2020-01-31 25:00:00", "Cannot Detect"},
      {"1580472000", "Cannot Detect"},      // a ten-digit epoch number
      {"2020-01-31\xff", "Cannot Detect"},  // not UTF-8
  };
  for (const TCase& c : cases) EXPECT_EQ(Detector().DetectFormat(c.value), c.expected) << c.value;
}

TEST_F(DateFormatDetectorTest, PrepareTextTrimsUpperCasesAndUnquotes) {
  EXPECT_EQ(TDateFormatDetector::PrepareText("  \"a\"\"b\"  "), "A\"B");
  EXPECT_EQ(TDateFormatDetector::PrepareText("'it''s'"), "IT'S");
  EXPECT_EQ(TDateFormatDetector::PrepareText("\"open"), "\"OPEN");
}

TEST_F(DateFormatDetectorTest, MatchRowGivesTheGroupsOfTheValueAsWritten) {
  std::vector<TRegexSpan> spans;
  std::string value = "31 Jan 2020";
  ASSERT_TRUE(Detector().MatchRow(Detector().RowOfFormat("dd mon yyyy"), value, spans));
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[1].Of(value), "31");
  EXPECT_EQ(spans[2].Of(value), "Jan");
  EXPECT_EQ(spans[3].Of(value), "2020");
  EXPECT_FALSE(Detector().MatchRow(Detector().RowOfFormat("yyyy-mm-dd"), value, spans));
  EXPECT_TRUE(spans.empty());
}

// Texts near the values of every format: each sample with one character
// dropped or replaced, and random texts over the characters dates are made of.
std::vector<std::string> NearbyTexts() {
  std::vector<std::string> texts = {"",
                                    " ",
                                    "hello",
                                    "N/A",
                                    "null",
                                    "true",
                                    "ISODATE",
                                    "\"\"",
                                    "2020-01-31\n",
                                    "\"2020-01-31\n\"",
                                    "é2020-01-31",
                                    "2020-01-31 10:20:30 AM",
                                    "１２３４５"};
  const std::string replacements = "0159/-.:, TZ+_AP|\\x\"'\n";
  for (const TFormatSample& sample : kSamples) {
    std::string value = sample.value;
    texts.push_back(value);
    for (std::size_t i = 0; i < value.size(); ++i) {
      texts.push_back(value.substr(0, i) + value.substr(i + 1));
      for (char r : replacements) {
        std::string changed = value;
        changed[i] = r;
        texts.push_back(changed);
      }
    }
  }
  std::mt19937 random(20200131);
  const std::string alphabet = "0123456789/-.: TZGMUPAMJNFBx,+";
  for (int n = 0; n < 20000; ++n) {
    std::string text(random() % 28, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  return texts;
}

TEST_F(DateFormatDetectorTest, PreCheckNeverChangesTheAnswer) {
  std::set<std::string> named;
  for (const std::string& text : NearbyTexts()) {
    const std::string& fast = Detector().DetectFormat(text);
    ASSERT_EQ(fast, Detector().DetectFormatExhaustive(text)) << "text: " << text;
    named.insert(fast);
  }
  // The texts reach most formats, so the comparison covers their pre-checks.
  EXPECT_GT(named.size(), 80u);
}

// Detectors made on several threads at once share their compiled
// expressions and match with them at the same time: each answers every text
// as one detector alone does, and two objects of one pattern keep their own
// groups.
TEST_F(DateFormatDetectorTest, DetectorsOnSeveralThreadsAnswerAsOneAlone) {
  const std::vector<std::string> texts = NearbyTexts();
  std::vector<const std::string*> expected;
  for (const std::string& text : texts) expected.push_back(&Detector().DetectFormat(text));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      const TDateFormatDetector detector;
      for (std::size_t i = t; i < texts.size() * 2; i += 3) {
        const std::size_t at = i % texts.size();
        if (detector.DetectFormat(texts[at]) != *expected[at]) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));

  TCompiledRegex first(R"(^(\d+)-(\d+)$)");
  TCompiledRegex second(R"(^(\d+)-(\d+)$)");
  std::vector<TRegexSpan> a, b;
  ASSERT_TRUE(first.Match("12-345", a));
  ASSERT_TRUE(second.Match("6789-0", b));
  EXPECT_EQ(a[2].Of("12-345"), "345");
  EXPECT_EQ(b[1].Of("6789-0"), "6789");
  EXPECT_FALSE(second.IsMatch("x"));
  ASSERT_TRUE(first.Match("12-345", a));
  EXPECT_EQ(a[1].Of("12-345"), "12");
  EXPECT_THROW(TCompiledRegex("(unclosed"), Exception);
}

TEST(PatternProfileTest, EveryTableExpressionIsAnalysed) {
  TDateFormatDetector detector;
  for (const TDateFormatRow& row : detector.FormatTable())
    EXPECT_TRUE(TPatternProfile::Of(row.expression).IsAnalysed()) << row.expression;
}

TEST(PatternProfileTest, SummarisesCharactersAllowedAndRequired) {
  TPatternProfile isoDate = TPatternProfile::Of(R"(^(\d{4})-(1[0-2]|0?[0-9])-(\d\d)$)");
  EXPECT_TRUE(isoDate.MayMatch(TCharSet::OfText("2020-01-31")));
  EXPECT_TRUE(isoDate.MayMatch(TCharSet::OfText("2020-01-31\n")));  // "$" before a final line feed
  EXPECT_FALSE(isoDate.MayMatch(TCharSet::OfText("2020/01/31")));   // "/" never matches
  EXPECT_FALSE(isoDate.MayMatch(TCharSet::OfText("20200131")));     // "-" is required
  EXPECT_FALSE(isoDate.MayMatch(TCharSet::OfText("----")));         // so are digits

  TPatternProfile prefix = TPatternProfile::Of("^ISODATE");  // no end anchor: anything may follow
  EXPECT_TRUE(prefix.MayMatch(TCharSet::OfText("ISODATE(\"2020-01-31\")")));
  EXPECT_FALSE(prefix.MayMatch(TCharSet::OfText("ISODAT")));

  TPatternProfile either = TPatternProfile::Of("^(a|b)?$");
  EXPECT_TRUE(either.MayMatch(TCharSet::OfText("")));
  TPatternProfile negated = TPatternProfile::Of(R"(^[^\d]+$)");
  EXPECT_TRUE(negated.MayMatch(TCharSet::OfText("März")));
  EXPECT_FALSE(negated.MayMatch(TCharSet::OfText("M1")));
  TPatternProfile groupAnchor = TPatternProfile::Of("^(a|b$)");
  EXPECT_TRUE(groupAnchor.MayMatch(TCharSet::OfText("ax")));

  // Constructs outside the plain subset give up rather than guess.
  for (const char* pattern : {"^(?i)abc$", R"(^\bx$)", "^[[:alpha:]]$", R"(^(a)\1$)"}) {
    TPatternProfile profile = TPatternProfile::Of(pattern);
    EXPECT_FALSE(profile.IsAnalysed()) << pattern;
    EXPECT_TRUE(profile.MayMatch(TCharSet::OfText("anything at all"))) << pattern;
  }
}

}  // namespace
}  // namespace tabulith
