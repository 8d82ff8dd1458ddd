/*
 * Tests the DBF conversion helpers: general and shortest float text, strict float parsing, exact
 * decimal parsing with fixed-point formatting inside a width, a quick plain fixed-point path, and
 * date and time conversions (fixed text, millisecond time stamps, Julian day plus milliseconds).
 * Two tests check a fast path against a reference. ParseFloat is checked against a from_chars
 * reader built here. PlainFixedPointOfVariant is checked against ExactDecimalOfVariant followed by
 * FormatFixedPoint. Random inputs come from a seeded mt19937_64, so each run sees the same texts,
 * and the tests share no state.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "UDBFConvert.h"
#include "UDateTime.h"

namespace tabulith::dbf {
namespace {

// The precision counts significant digits, not decimals: 12345.678 with 5 rounds to 12346, and
// 123456.7 with 2 cannot show its integer part, so it falls to 1.2E5. Exponents are written with
// an upper-case E, with no plus sign and no leading zeros.
TEST(DBFConvertTest, GeneralFormat) {
  struct Case {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {12345.678, 5, "12346"},  {3.1, 10, "3.1"},
      {0.5, 15, "0.5"},         {-2.25, 15, "-2.25"},
      {1e20, 15, "1E20"},       {1.5e-7, 15, "1.5E-7"},
      {0.00001, 15, "0.00001"}, {100, 15, "100"},
      {123456.7, 2, "1.2E5"},   {0, 5, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloatGeneral(c.value, c.precision), c.text) << c.value;
  }
  // The shortest text is the one that still reads back as the same double, so 1/3 needs sixteen
  // digits while 0.1 needs one.
  EXPECT_EQ(FormatFloatShortest(0.1), "0.1");
  EXPECT_EQ(FormatFloatShortest(1.0 / 3), "0.3333333333333333");
  EXPECT_EQ(FormatFloatShortest(120000), "120000");
  EXPECT_EQ(FormatFloatShortest(1e20), "1E20");
}

// Surrounding spaces and a leading plus are accepted, and the second argument replaces the decimal
// point. Trailing letters, inf and the empty text are refused whole rather than read in part.
TEST(DBFConvertTest, ParseFloatIsStrict) {
  EXPECT_EQ(ParseFloat(" 12.5 "), 12.5);
  EXPECT_EQ(ParseFloat("+1E3"), 1000);
  EXPECT_EQ(ParseFloat("3,25", ','), 3.25);
  EXPECT_FALSE(ParseFloat("12a").has_value());
  EXPECT_FALSE(ParseFloat("inf").has_value());
  EXPECT_FALSE(ParseFloat("").has_value());
}

// Short plain decimals take a quicker way than other numbers: every text
// must still read as exactly the double the general reader gives, or be
// refused where it refuses.
TEST(DBFConvertTest, ParseFloatReadsShortDecimalsAsTheGeneralReaderDoes) {
  // Reference reader. from_chars refuses a leading plus, so one plus is dropped first, which makes
  // the expected result for "+-1" the value -1. Any character other than digits, point, signs and
  // exponent letters refuses the text, which rules out "inf" and "12,5". The whole rest must then
  // be consumed.
  auto general = [](const std::string& text) -> std::optional<double> {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.find_first_not_of("0123456789.-+eE") != std::string_view::npos) return {};
    double value = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || ptr != t.data() + t.size()) return {};
    return value;
  };
  // Bit patterns are compared so that -0 and 0 count as different, and two refusals count as the
  // same.
  auto same = [](std::optional<double> a, std::optional<double> b) {
    return a.has_value() == b.has_value() &&
           (!a || std::memcmp(&*a, &*b, sizeof(double)) == 0);  // -0 is not 0
  };
  // Hand-picked edges: signed zeros, a point with no digits on one side, doubled points and signs,
  // padding, leading zeros, digit counts around fifteen and sixteen, and exponent and comma forms.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "-0.00",
                                    "0.",
                                    ".5",
                                    "-.5",
                                    ".",
                                    "-",
                                    "-.",
                                    "1.2.3",
                                    "--1",
                                    "+-1",
                                    "1-",
                                    " 7 ",
                                    "00012.340",
                                    "999999999999999",
                                    "9999999999999999",
                                    "0.000000000000001",
                                    "123456789012345.",
                                    "-12345678901234.5",
                                    "0.1",
                                    "0.3",
                                    "2.675",
                                    "5e-1",
                                    "1E3",
                                    "12,5"};
  // The fixed seed 17 makes the 200000 random texts repeat on every run.
  std::mt19937_64 random(17);
  for (int i = 0; i < 200000; ++i) {
    // Between 1 and 17 digits.
    int digits = 1 + static_cast<int>(random() % 17);
    std::string text = random() % 2 ? "-" : "";
    // The range is -1 to digits. -1 means no point, 0 puts it before the first digit as in ".5",
    // and digits puts it after the last as in "5.". With three digits, random() % 5 - 1 gives -1
    // to 3.
    int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: none
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) text += '.';
    // One text in eight gets two spaces before it and one after.
    if (random() % 8 == 0) text = "  " + text + " ";
    texts.push_back(text);
  }
  int read = 0;
  for (const std::string& text : texts) {
    std::optional<double> ours = ParseFloat(text);
    ASSERT_TRUE(same(ours, general(text))) << "\"" << text << "\"";
    read += ours.has_value();
  }
  // Each random text has at least one digit and at most one point and sign, so all of them read.
  // Together with the readable hand-picked texts, the count passes 200000.
  EXPECT_GT(read, 200000);
}

// Numbers stored in N and F fields: read exactly from text, rounded half
// away from zero on their decimal digits, never an exponent.
TEST(DBFConvertTest, FixedPointTextOfDecimalText) {
  // A fixed value of nullopt means the rounded text does not fit in width characters.
  struct Case {
    const char* text;
    int decimals;
    std::size_t width;
    std::optional<std::string> fixed;
  } cases[] = {
      {"3.1", 2, 10, "3.10"},
      {"2.675", 2, 10, "2.68"},
      {"-2.675", 2, 10, "-2.68"},
      {"-0.125", 2, 10, "-0.13"},
      {"0.5", 0, 5, "1"},
      {"0.49999", 0, 5, "0"},
      {"9.995", 2, 10, "10.00"},
      {"-0.001", 2, 10, "0.00"},  // negative zero after rounding
      {"-0", 0, 5, "0"},
      {"1e5", 0, 10, "100000"},
      {"1E15", 0, 20, "1000000000000000"},
      {"1e-7", 8, 12, "0.00000010"},
      {"1e-400", 2, 10, "0.00"},
      {"123456789012345678", 0, 20, "123456789012345678"},
      {" +.5 ", 1, 5, "0.5"},
      {"5.", 0, 5, "5"},
      {"000123.4500", 3, 10, "123.450"},
      {"12.5e-1", 1, 5, "1.3"},
      {"-99.4", 0, 3, "-99"},
      // Too wide: by the sign, by rounding up, by the decimals, by the exponent.
      {"-100", 0, 3, std::nullopt},
      {"99999.5", 0, 5, std::nullopt},
      {"12345.678", 2, 5, std::nullopt},
      {"1.5e20", 0, 20, std::nullopt},
      {"1e400", 0, 20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case text parses, so only the formatting step may refuse.
    std::optional<TExactDecimal> number = ParseExactDecimal(c.text);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(FormatFixedPoint(*number, c.decimals, c.width), c.fixed);
  }
}

// The digits of integers, doubles and decimal texts that need no rounding go into a
// numeric field directly: the text is the general path's, and every value
// that needs more (rounding, an exponent, negative zero, another kind) is
// left to it.
TEST(DBFConvertTest, PlainFixedPointIsTheGeneralTextOrNothing) {
  // Edge values: the int64 extremes, float halves, 0.1 + 0.2, floats large enough to need an
  // exponent, both signed zeros, and a bool and a string.
  std::vector<TVariant> values = {TVariant::FromInt(0),
                                  TVariant::FromInt(-7),
                                  TVariant::FromInt(123456),
                                  TVariant::FromInt(std::numeric_limits<std::int64_t>::min()),
                                  TVariant::FromInt(std::numeric_limits<std::int64_t>::max()),
                                  TVariant::FromFloat(0.5),
                                  TVariant::FromFloat(-0.5),
                                  TVariant::FromFloat(12.25),
                                  TVariant::FromFloat(-2.675),
                                  TVariant::FromFloat(0.1 + 0.2),
                                  TVariant::FromFloat(1e-5),
                                  TVariant::FromFloat(1e16),
                                  TVariant::FromFloat(1e21),
                                  TVariant::FromFloat(-0.0),
                                  TVariant::FromFloat(0.0),
                                  TVariant::FromFloat(123456789012.0),
                                  TVariant::FromBool(true),
                                  TVariant::FromString("12.5")};
  // Texts: some in the plain form, the rest near it.
  for (const char* text : {"0",
                           "7",
                           "-7",
                           "12.5",
                           "-12.5",
                           "0.5",
                           "-0.5",
                           "0.05",
                           "-0.001",
                           "100.10",
                           "0.0",
                           "-0",
                           "-0.0",
                           "-0.00",
                           "007",
                           "00.5",
                           "-01",
                           "+5",
                           " 5",
                           "5 ",
                           "5.",
                           ".5",
                           "-.5",
                           "1e2",
                           "1E-2",
                           "1,5",
                           "1.2.3",
                           "--1",
                           "-",
                           "",
                           ".",
                           "12a",
                           "99999999999999999999999.99",
                           "123456789012345678901234567890"})
    values.push_back(TVariant::FromString(text));
  // Units lie in [-1e9, 1e9] and are divided by 10 to the power i % 5, giving up to four decimals.
  std::mt19937_64 random(5);
  for (int i = 0; i < 2000; ++i) {
    // Amounts with up to four decimals, as money and measures come.
    const auto units = static_cast<std::int64_t>(random() % 2000000001) - 1000000000;
    values.push_back(
        TVariant::FromFloat(static_cast<double>(units) / std::pow(10.0, static_cast<int>(i % 5))));
    // The same amount as text, as decimals are bound to keep every digit.
    std::string digits = std::to_string(units < 0 ? -units : units);
    const auto places = static_cast<std::size_t>(i % 5);
    // The digits are padded with zeros so that one digit stays before the point. With units -5 and
    // two places, "5" becomes "005", then "0.05", then "-0.05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    if (places > 0) digits.insert(digits.size() - places, 1, '.');
    values.push_back(TVariant::FromString((units < 0 ? "-" : "") + digits));
  }
  char buffer[96];
  int plainCount = 0;
  // For each value and each count of 0 to 4 decimals, a non-empty plain text must equal the
  // general path's text. The width of 100 never limits that text.
  for (const TVariant& value : values) {
    for (int decimals = 0; decimals <= 4; ++decimals) {
      SCOPED_TRACE(testing::Message() << value.AsString() << " with " << decimals);
      const std::string_view plain =
          PlainFixedPointOfVariant(value, decimals, buffer, sizeof buffer);
      // An empty result leaves the value to the general path, so there is nothing to compare.
      if (plain.empty()) continue;
      ++plainCount;
      const std::optional<TExactDecimal> number = ExactDecimalOfVariant(value);
      ASSERT_TRUE(number.has_value());
      EXPECT_EQ(FormatFixedPoint(*number, decimals, 100), std::string(plain));
    }
  }
  // Integers always, and most amounts with enough decimals, take it.
  EXPECT_GT(plainCount, 10000);
  // Integers are padded with zeros out to the requested decimals.
  EXPECT_EQ(PlainFixedPointOfVariant(TVariant::FromInt(-7), 2, buffer, sizeof buffer), "-7.00");
  EXPECT_EQ(PlainFixedPointOfVariant(TVariant::FromFloat(12.25), 3, buffer, sizeof buffer),
            "12.250");
  EXPECT_EQ(PlainFixedPointOfVariant(TVariant::FromString("-0.5"), 2, buffer, sizeof buffer),
            "-0.50");
  EXPECT_EQ(PlainFixedPointOfVariant(TVariant::FromString("120"), 1, buffer, sizeof buffer),
            "120.0");
  // Each of these needs the general path at one decimal. 12.25 would need rounding, 1e21 an
  // exponent, and -0.0 negative zero. A bool is another kind, and "+1", "01" and "1." are not in
  // the plain form.
  for (const TVariant& general :
       {TVariant::FromFloat(12.25), TVariant::FromFloat(1e21), TVariant::FromFloat(-0.0),
        TVariant::FromBool(true), TVariant::FromString("12.25"), TVariant::FromString("-0.0"),
        TVariant::FromString("+1"), TVariant::FromString("01"), TVariant::FromString("1.")}) {
    EXPECT_TRUE(PlainFixedPointOfVariant(general, 1, buffer, sizeof buffer).empty());
  }
  // A buffer too small for the text leaves it to the general path.
  EXPECT_TRUE(PlainFixedPointOfVariant(TVariant::FromInt(123456), 2, buffer, 8).empty());
}

// Refused forms: no digits, an exponent with no digits, words, inner spaces, hex, and the wrong
// separator.
TEST(DBFConvertTest, DecimalTextThatIsNoNumber) {
  for (const char* text : {"", " ", ".", "-", "+.", "1e", "1e+", "e5", "abc", "inf", "nan", "1 000",
                           "1.2.3", "--1", "0x10", "1,5", "12a"}) {
    EXPECT_FALSE(ParseExactDecimal(text).has_value()) << text;
  }
  // With ',' as the separator, -3.25 rounds half away from zero to -3.3.
  std::optional<TExactDecimal> comma = ParseExactDecimal("-3,25", ',');
  ASSERT_TRUE(comma.has_value());
  EXPECT_EQ(FormatFixedPoint(*comma, 1, 10), "-3.3");
  // Once ',' is chosen, '.' is no longer read as the separator.
  EXPECT_FALSE(ParseExactDecimal("3.25", ',').has_value());
}

// The value is the digits times ten to the exponent, with no leading or trailing zeros, so 120000
// gives "12" and 4. The sign is kept apart in Negative. Zero has empty digits and exponent 0.
TEST(DBFConvertTest, DecimalOfAFloatIsItsShortestRoundTripText) {
  struct Case {
    double value;
    const char* digits;
    std::int64_t exponent;
  } cases[] = {{2.675, "2675", -3}, {1e15, "1", 15},
               {-1e-7, "1", -7},    {0.1 + 0.2, "30000000000000004", -17},
               {120000, "12", 4},   {0.0, "", 0}};
  for (const Case& c : cases) {
    std::optional<TExactDecimal> number = ExactDecimalOfFloat(c.value);
    ASSERT_TRUE(number.has_value()) << c.value;
    EXPECT_EQ(number->Digits, c.digits) << c.value;
    EXPECT_EQ(number->Exponent, c.exponent) << c.value;
    EXPECT_EQ(number->Negative, c.value < 0) << c.value;
  }
  EXPECT_FALSE(ExactDecimalOfFloat(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(ExactDecimalOfFloat(std::numeric_limits<double>::quiet_NaN()).has_value());
}

// A date alone, a date with a time, or a time alone is read. A time alone carries no date part. A
// day that does not exist, such as the thirtieth of February, is refused.
TEST(DBFConvertTest, FixedDateTimes) {
  EXPECT_EQ(ParseFixedDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  EXPECT_NEAR(*ParseFixedDateTime("2024-03-05 10:20:30"),
              EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), 1e-9);
  EXPECT_NEAR(*ParseFixedDateTime("10:20"), EncodeTime(10, 20, 0, 0), 1e-9);
  EXPECT_FALSE(ParseFixedDateTime("2024-02-30").has_value());
  EXPECT_FALSE(ParseFixedDateTime("yesterday").has_value());
  // The formatted text pads each time field to two digits.
  EXPECT_EQ(FormatFixedDateTime(EncodeDate(2024, 3, 5) + EncodeTime(1, 2, 3, 0)),
            "2024-03-05 01:02:03");
}

TEST(DBFConvertTest, TimeStampsCountMillisecondsFromYearOne) {
  // The first of January of year one maps to exactly one day of milliseconds.
  EXPECT_EQ(DateTimeToTimeStampMs(EncodeDate(1, 1, 1)), 86400000.0);
  TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);
  // A round trip through milliseconds returns the same date time within 1e-9.
  EXPECT_NEAR(TimeStampMsToDateTime(DateTimeToTimeStampMs(when)), when, 1e-9);
}

TEST(DBFConvertTest, JulianDays) {
  std::int32_t day = 0, ms = 0;
  DateTimeToJulian(EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0), day, ms);
  // 37230000 is (10 * 3600 + 20 * 60 + 30) * 1000 milliseconds after midnight.
  EXPECT_EQ(day, 2460375);
  EXPECT_EQ(ms, 37230000);
  // The milliseconds are kept: 23:59:59.999 stays on its day.
  EXPECT_NEAR(JulianToDateTime(2460375, 37230400),
              EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 400), 1e-9);
  // The last millisecond of the day, 86399999, still falls on the same date.
  EXPECT_NEAR(JulianToDateTime(2460375, 86399999),
              EncodeDate(2024, 3, 5) + EncodeTime(23, 59, 59, 999), 1e-9);
  // Day 0 is read as no date, so only the one hour remains.
  EXPECT_NEAR(JulianToDateTime(0, 3600000), EncodeTime(1, 0, 0, 0), 1e-9);
}

}  // namespace
}  // namespace tabulith::dbf
