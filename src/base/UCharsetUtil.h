#pragma once

#include <string>
#include <string_view>

// Detection of a text file's character encoding. Encodings are named by the
// five fixed strings below; every comparison of these names is exact.
namespace tabulith {

inline constexpr std::string_view kEncodingAutoDetect = "Auto Detect";
inline constexpr std::string_view kEncodingUtf8 = "UTF-8";
inline constexpr std::string_view kEncodingUnicode = "Unicode";  // UTF-16 little endian
inline constexpr std::string_view kEncodingUnicodeBigEndian = "Unicode Big Endian";
inline constexpr std::string_view kEncodingAnsi = "Ansi";  // the ANSI code page setting

inline constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
inline constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
inline constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

// The byte-order mark that `head` (the first bytes of a file) starts with:
// EF BB BF, FF FE, FE FF, or empty.
std::string GetBomOfBytes(std::string_view head);
// The zero-byte guess for a file without byte-order mark from its first bytes:
// "Unicode Big Endian" when bytes 0 and 2 are zero, else "Unicode" when bytes 1
// and 3 are zero, else "UTF-8" (also for fewer than 4 bytes).
std::string GuessCharsetOfBytes(std::string_view head);

// The file's byte-order mark (see GetBomOfBytes); empty for files shorter
// than 2 bytes. Throws EInOutError when the file cannot be opened.
std::string GetFileBom(const std::string& fileName);
// "UTF-8", "Unicode" or "Unicode Big Endian" for the three marks; "Ansi" for
// anything else, the empty text included.
std::string GetCharsetByBom(std::string_view bom);
// GuessCharsetOfBytes of the file's first four bytes. Throws EInOutError when
// the file cannot be opened.
std::string GuessCharsetWithoutBom(const std::string& fileName);
// The encoding every JSON reader decodes a file with: the one its byte-order
// mark names, else the zero-byte guess (so a file without mark is UTF-8 unless
// it looks like UTF-16). Throws EInOutError when the file cannot be opened.
std::string GetFileCharset(const std::string& fileName);

}  // namespace tabulith
