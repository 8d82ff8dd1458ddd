#include "UEncoding.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "UException.h"

namespace tabulith {
namespace {

class AnsiCodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { SetAnsiCodePage("CP1252"); }
};

TEST_F(AnsiCodePageTest, DefaultIsWindows1252RoundTrip) {
  EXPECT_EQ(AnsiCodePage(), "CP1252");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(AnsiCodePageTest, UndefinedBytesKeepTheirValueAndUnmappableCharsBecomeQuestionMarks) {
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");
  EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD"
                       "b"),
            "a?b");  // a Chinese character has no CP1252 byte
  EXPECT_FALSE(IsAnsiRepresentable("\xE4\xB8\xAD"));
  EXPECT_TRUE(IsAnsiRepresentable("caf\xC3\xA9"));
}

TEST_F(AnsiCodePageTest, SettingAcceptsNumbersAndWindowsNames) {
  SetAnsiCodePage("1251");
  EXPECT_EQ(AnsiCodePage(), "CP1251");
  EXPECT_EQ(AnsiToUtf8("\xC0"), "\xD0\x90");  // Cyrillic capital A
  SetAnsiCodePage("windows-1250");
  EXPECT_EQ(AnsiCodePage(), "CP1250");
  EXPECT_THROW(SetAnsiCodePage("no-such-page"), EConvertError);
  EXPECT_EQ(AnsiCodePage(), "CP1250");
}

TEST(EncodingTest, ConvertEncodingBetweenCodePages) {
  EXPECT_EQ(ConvertEncoding("\xE9", "CP1252", "UTF-8"), "\xC3\xA9");
  EXPECT_EQ(ConvertEncoding("\xC3\xA9", "UTF-8", "CP850"), "\x82");
  EXPECT_EQ(ConvertEncoding("\xE2\x82\xAC", "UTF-8", "CP437"), "?");
  EXPECT_THROW(ConvertEncoding("x\xE9", "UTF-8", "nonsense-page"), EConvertError);
}

TEST(EncodingTest, Utf8Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"plain ascii text", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},  // truncated
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},  // surrogate, > U+10FFFF
      {"\x80", false},
      {"abcdefgh\xE9xyz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// ASCII is checked a word at a time: a sequence or a fault is found at
// every place inside and across words, and ASCII before and after it is
// still checked.
TEST(EncodingTest, Utf8ValidationFindsEveryPlaceOfASequence) {
  const struct {
    std::string bytes;
    bool valid;
  } sequences[] = {
      {"\xC3\xA9", true},  {"\xF0\x9F\x98\x80", true}, {"\xE2\x82\xAC", true}, {"\x80", false},
      {"\xC3", false},     {"\xC3\xA9\xA9", false},    {"\xE2\x82", false},    {"\xFF", false},
      {"\xC3\x41", false},
  };
  for (const auto& sequence : sequences) {
    for (std::size_t before = 0; before <= 24; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9, 17}) {
        const std::string text =
            std::string(before, 'a') + sequence.bytes + std::string(after, 'z');
        EXPECT_EQ(IsValidUtf8(text), sequence.valid)
            << "after " << before << " ASCII bytes, before " << after;
        // Every sequence has a byte outside ASCII, wherever it stands.
        EXPECT_FALSE(IsAscii(text)) << before << " " << after;
        EXPECT_TRUE(IsAscii(std::string(before, 'a') + std::string(after, 'z')));
        // A fault in the ASCII after a valid sequence is found too.
        if (sequence.valid && after > 0) {
          std::string broken = text;
          broken.back() = '\xE9';
          EXPECT_FALSE(IsValidUtf8(broken)) << before << " " << after;
        }
      }
    }
  }
}

TEST(EncodingTest, Utf16RoundTripInBothByteOrders) {
  const std::string text = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  for (bool bigEndian : {false, true}) {
    std::string bytes = Utf8ToUtf16(text, bigEndian);
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 2), bigEndian ? std::string("\0A", 2) : std::string("A\0", 2));
    bool valid = false;
    EXPECT_EQ(Utf16ToUtf8(bytes, bigEndian, &valid), text);
    EXPECT_TRUE(valid);
  }
}

TEST(EncodingTest, UnpairedSurrogateBecomesReplacementCharacter) {
  bool valid = true;
  EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xD8\x41\x00", 4), false, &valid),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_FALSE(valid);
}

TEST(EncodingTest, CodePointHelpers) {
  const std::string text =
      "a\xC3\xA9\xE4\xB8\xAD"
      "b";
  EXPECT_EQ(Utf8Length(text), 4u);
  EXPECT_EQ(Utf8Left(text, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8Left(text, 9), text);
  EXPECT_EQ(Utf8Right(text, 2),
            "\xE4\xB8\xAD"
            "b");
  EXPECT_EQ(Utf8Right(text, 0), "");
}

// The byte table answers exactly what iconv answers for every character it
// holds, and holds every character a one-byte code page has.
TEST(EncodingTest, ByteTableEncoderAgreesWithIconv) {
  for (const char* encoding : {"CP1252", "CP1251", "CP1250", "CP437", "CP866", "CP932"}) {
    auto encoder = TByteTableEncoder::For(encoding);
    int held = 0;
    std::string text, viaTable;
    for (char32_t codePoint = 0x80; codePoint < 0x10000; ++codePoint) {
      if (codePoint >= 0xD800 && codePoint < 0xE000) continue;
      text.clear();
      AppendUtf8(text, codePoint);
      std::size_t replaced = 0;
      std::string viaIconv = ConvertEncoding(text, "UTF-8", encoding, '?', &replaced);
      if (encoder->Encode(text, viaTable)) {
        ++held;
        EXPECT_EQ(viaTable, viaIconv)
            << encoding << " U+" << std::hex << static_cast<std::uint32_t>(codePoint);
        EXPECT_EQ(replaced, 0u) << encoding << " U+" << std::hex
                                << static_cast<std::uint32_t>(codePoint);
      } else {
        // Left to iconv: no character of one byte, or none at all; or one
        // written as an ASCII byte (CP932 writes the yen sign as 0x5C).
        EXPECT_TRUE(replaced > 0 || viaIconv.size() != 1 ||
                    static_cast<unsigned char>(viaIconv[0]) < 0x80)
            << encoding << " U+" << std::hex << static_cast<std::uint32_t>(codePoint)
            << " is missing from the table";
      }
    }
    EXPECT_GT(held, 60) << encoding;
  }
  auto cp1252 = TByteTableEncoder::For("CP1252");
  std::string out;
  EXPECT_TRUE(cp1252->Encode("Zoë €5 naïve", out));
  EXPECT_EQ(out,
            "Zo\xEB \x80"
            "5 na\xEFve");
  EXPECT_FALSE(cp1252->Encode("Zoë Привет", out));        // not in the code page
  EXPECT_FALSE(cp1252->Encode("bad \xC3 byte", out));     // invalid UTF-8
  EXPECT_FALSE(cp1252->Encode("\xF0\x9F\x98\x80", out));  // beyond the table
  // Runs of ASCII of every length around a letter that is not, at every place.
  for (std::size_t length = 0; length <= 20; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string ascii;
      for (std::size_t k = 0; k < length; ++k) ascii += static_cast<char>('a' + k);
      std::string text = ascii.substr(0, at) + "\xC3\xAB" + ascii.substr(at);
      ASSERT_TRUE(cp1252->Encode(text, out)) << text;
      EXPECT_EQ(out, ascii.substr(0, at) + "\xEB" + ascii.substr(at)) << text;
      ASSERT_TRUE(cp1252->Encode(ascii, out));
      EXPECT_EQ(out, ascii);
      EXPECT_FALSE(cp1252->Encode(ascii.substr(0, at) + "\xC3" + ascii.substr(at), out)) << at;
    }
  }
}

}  // namespace
}  // namespace tabulith
