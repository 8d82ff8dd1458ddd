/*
 * Checks the text preview readers on UTF-8 and UTF-16 files. The readers return the first lines,
 * the first line, a head of lines, and a preview that shows the head and tail of long files or
 * cuts very long text. Every result comes back as UTF-8 with CR LF line breaks. The expected
 * previews are built with the local line helpers and kOmission.
 */
#include "UTextPreview.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextFileTestUtil.h"
#include "UEncoding.h"
#include "UException.h"
#include "UFileUtil.h"

namespace tabulith {
namespace {

using namespace std::string_literals;
using test::EncodeText;
using test::TTempFolder;
using test::TTextForm;

// The marker the preview puts after a cut head, and between head and tail.
const std::string kOmission = "\r\n\r\n...\r\n\r\n\r\n";

TEST(TextPreviewTest, FirstLinesAreRightTrimmedAndLimited) {
  TTempFolder temp;
  // Trailing spaces, tabs and the \x01 control character are trimmed, leading spaces are kept, and
  // the empty third line survives.
  std::string file = temp.Write("lines.json", "  {\"a\":1}  \t\r\n{\"b\":2}\x01\n\n{\"c\":3}\n");
  // The "stale" entry shows ReadFirstLines replaces the vector's contents rather than appending.
  std::vector<std::string> lines{"stale"};
  ReadFirstLines(file, 3, lines, "UTF-8");
  EXPECT_EQ(lines, (std::vector<std::string>{"  {\"a\":1}", "{\"b\":2}", ""}));
  // The file has only 4 lines, so asking for 10 gives 4.
  ReadFirstLines(file, 10, lines, "UTF-8");
  EXPECT_EQ(lines.size(), 4u);
  ReadFirstLines(file, 0, lines, "UTF-8");
  EXPECT_TRUE(lines.empty());
}

TEST(TextPreviewTest, FirstLineDecodesEveryForm) {
  const std::string text = "[{\"name\":\"caf\xC3\xA9\"}\n]";
  TTempFolder temp;
  // Every encoding, with or without a byte-order mark, decodes to the same UTF-8 text.
  for (TTextForm form : {TTextForm::Utf8, TTextForm::Utf8Bom, TTextForm::Utf16LeBom,
                         TTextForm::Utf16BeBom, TTextForm::Utf16Le, TTextForm::Utf16Be}) {
    std::string file = temp.Write("first.json", EncodeText(text, form));
    EXPECT_EQ(ReadFirstLine(file), "[{\"name\":\"caf\xC3\xA9\"}") << test::FormName(form);
    // Five lines are asked for but only two exist. The LF from the file becomes CR LF, and the
    // last line also gets one.
    EXPECT_EQ(ReadHeadText(file, 5), "[{\"name\":\"caf\xC3\xA9\"}\r\n]\r\n")
        << test::FormName(form);
  }
  EXPECT_EQ(ReadFirstLine(temp.Write("empty.json", "")), "");
  EXPECT_EQ(ReadHeadText(temp.Write("empty.json", ""), 5), "");
  EXPECT_THROW(ReadFirstLine("/nonexistent/a.json"), EInOutError);
}

// Builds input lines {"n":1}, {"n":2}, and so on, with the given line break.
std::string NumberedLines(int count, const char* lineBreak) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "{\"n\":" + std::to_string(i) + "}" + lineBreak;
  return text;
}

// Builds the expected output for lines first to last, always with CR LF.
std::string NumberedLinesCrLf(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "{\"n\":" + std::to_string(i) + "}\r\n";
  return text;
}

TEST(TextPreviewTest, PreviewShowsHeadAndTailOfManyLines) {
  TTempFolder temp;
  std::string file = temp.Write("many.json", NumberedLines(150, "\n"));
  // 150 lines give the first 80, the marker, then the last 20 (131 to 150).
  EXPECT_EQ(GetFilePreviewText(file, 150),
            NumberedLinesCrLf(1, 80) + kOmission + NumberedLinesCrLf(131, 150));
  // 100 lines are not "more than 100": the head alone, up to 100 lines.
  std::string hundred = temp.Write("hundred.json", NumberedLines(100, "\r\n"));
  EXPECT_EQ(GetFilePreviewText(hundred, 100), NumberedLinesCrLf(1, 100));
  // With 2 passed as the line count, the head alone is shown: the first 100 of the 150 lines.
  EXPECT_EQ(GetFilePreviewText(file, 2), NumberedLinesCrLf(1, 100));  // small file
}

TEST(TextPreviewTest, PreviewOfFewLongLinesIsCut) {
  // Two lines, the first long, with characters of one to four bytes.
  std::string longLine;
  // Each piece holds characters of 2, 3 and 4 bytes in UTF-8, so any cut by bytes instead of code
  // points would break a character.
  while (longLine.size() < 300000)
    longLine += "{\"k\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 x\"},";
  const std::string text = longLine + "\n{\"last\":true}";
  TTempFolder temp;
  struct Case {
    TTextForm form;
    const char* name;
  } cases[] = {{TTextForm::Utf8, "u8"},
               {TTextForm::Utf8Bom, "u8bom"},
               {TTextForm::Utf16LeBom, "le"},
               {TTextForm::Utf16BeBom, "be"}};
  for (const auto& c : cases) {
    std::string file = temp.Write(c.name, EncodeText(text, c.form));
    // The expected preview is the first 100000 code points of the fully loaded text, plus the
    // marker.
    std::string expected = std::string(Utf8Left(LoadTextFile(file), 100000)) + kOmission;
    EXPECT_EQ(GetFilePreviewText(file, 2), expected) << c.name;
    // kOmission is ASCII, so its byte size equals its code-point count, and the result must be
    // 100000 + 12 code points.
    EXPECT_EQ(Utf8Length(GetFilePreviewText(file, 1)), 100000 + kOmission.size()) << c.name;
  }
  // Short lines with LF only become CR LF, as in the loaded text.
  std::string shortLines;
  while (shortLines.size() < 100001) shortLines += "{\"a\":\"\xC3\xA9\"}\n";
  std::string file = temp.Write("lf.json", shortLines);
  EXPECT_EQ(GetFilePreviewText(file, 1),
            std::string(Utf8Left(LoadTextFile(file), 100000)) + kOmission);
  // Below 100,001 bytes the head text is shown instead.
  std::string small = temp.Write("small.json", std::string(100000, 'x'));
  // Exactly 100000 bytes is below the limit, so the whole head text is shown with a final CR LF.
  EXPECT_EQ(GetFilePreviewText(small, 1), std::string(100000, 'x') + "\r\n");
}

}  // namespace
}  // namespace tabulith
