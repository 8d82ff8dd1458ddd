#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Text inside the program is UTF-8. This unit converts at the edges: the
// process-wide ANSI code page (the Windows "system code page" of the original
// program, a setting here), UTF-16 in both byte orders, and any code page iconv
// knows (DBF tables carry their own).
namespace tabulith {

// The ANSI code page as an iconv name; "CP1252" unless changed.
std::string AnsiCodePage();

// Accepts a Windows code page number ("1251"), "CP1251", "windows-1251" or any
// iconv name. Throws EConvertError when iconv does not know the result.
void SetAnsiCodePage(std::string_view name);

// Turns a code page setting into an iconv name without checking it ("1252" and
// "windows-1252" give "CP1252"; other names are returned unchanged).
std::string NormalizeCodePageName(std::string_view name);

// Decodes bytes in the ANSI code page. Never fails: bytes the code page does
// not define (0x81 in CP1252, say) map to the same code point, as Windows does.
std::string AnsiToUtf8(std::string_view bytes);

// Encodes UTF-8 text in the ANSI code page; characters it cannot hold become
// `replacement`. Invalid UTF-8 input bytes also become `replacement`. Each
// replacement adds one to `*replaced` when it is given.
std::string Utf8ToAnsi(std::string_view text, char replacement = '?',
                       std::size_t* replaced = nullptr);

// True when every character of `text` survives Utf8ToAnsi unchanged.
bool IsAnsiRepresentable(std::string_view text);

// Converts between any two iconv encodings. Unconvertible input sequences and
// characters become `replacement` (in the target encoding's ASCII form).
// Throws EConvertError when either encoding is unknown. Each replacement adds
// one to `*replaced` when it is given (bytes a code page leaves undefined,
// kept as their own code points on the way to UTF-8, are no replacement).
std::string ConvertEncoding(std::string_view bytes, const std::string& from, const std::string& to,
                            char replacement = '?', std::size_t* replaced = nullptr);

// True when iconv knows the encoding name.
bool IsKnownEncoding(const std::string& name);

// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// True when every byte is below 0x80.
bool IsAscii(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and a trailing odd byte
// is dropped. Returns false in `valid` (when given) if any of that happened.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool* valid = nullptr);
std::string Utf8ToUtf16(std::string_view text, bool bigEndian);

// UTF-8 text into one code page through a table of the characters the code
// page holds as one byte, learnt from iconv once per code page: the table
// answers what ConvertEncoding answers for those characters without a call
// into iconv per text. Text with any other character is left to
// ConvertEncoding by the caller.
class TByteTableEncoder {
 public:
  // The encoder of an iconv encoding, made on first use and shared.
  static std::shared_ptr<const TByteTableEncoder> For(const std::string& encoding);
  // Writes the encoded text into `out`; false (and `out` unspecified) when
  // a character is not in the table or the UTF-8 is invalid. `text` must not
  // lie in `out`.
  bool Encode(std::string_view text, std::string& out) const;

 private:
  explicit TByteTableEncoder(const std::string& encoding);
  std::vector<unsigned char> bytes_;  // by code point below 0x10000; 0: not held
};

// Code point helpers for the places that count characters.
std::size_t Utf8Length(std::string_view text);
// The first `count` code points (all of `text` when it is shorter).
std::string_view Utf8Left(std::string_view text, std::size_t count);
// The last `count` code points.
std::string_view Utf8Right(std::string_view text, std::size_t count);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace tabulith
