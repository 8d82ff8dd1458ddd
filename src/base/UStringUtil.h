#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small string functions shared by every layer. Positions are 1-based where a
// function returns one; "case-insensitive" means ASCII letters, as names of
// columns, keys and sections are compared throughout the program.
namespace tabulith {

std::string Trim(std::string_view text);           // blanks and control characters, both ends
std::string_view TrimView(std::string_view text);  // as Trim, without a copy
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string LowerCase(std::string_view text);  // ASCII letters only
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// '0' to '9' and nothing else, whatever the locale.
inline bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool StartsText(std::string_view prefix, std::string_view text);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view text);
bool ContainsText(std::string_view text, std::string_view part);
// Replaces every occurrence of `from` (case-sensitive unless `ignoreCase`).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool ignoreCase = false);

// Orders names the way the name lists of the program compare them.
struct TCaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
struct TCaseInsensitiveHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const;
};
struct TCaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

// Clears `list`, trims `text`, then adds each piece before each occurrence of
// `separator` and the remainder (an empty text yields one empty item).
void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& list);
std::vector<std::string> SplitString(std::string_view text, std::string_view separator);

std::string SubstringAfter(std::string_view text, std::string_view mark);
std::string SubstringBefore(std::string_view text, std::string_view mark);
std::string SubstringBetween(std::string_view text, std::string_view startMark,
                             std::string_view endMark);
// 1-based position of the last `ch`, -1 when absent.
int LastIndexOf(char ch, std::string_view text);
std::string SubstringAfterLast(std::string_view text, char ch);
std::string RemoveTrailingChar(std::string_view text, char ch);

// Reads a quoted literal: enclosing quotes go and a doubled quote inside
// becomes one. A text not enclosed is returned unchanged.
std::string DequotedLiteral(std::string_view text, char quote);
// DequotedLiteral, then a lone leading or trailing quote is dropped, and two
// quotes alone become empty.
std::string DequoteString(std::string_view text, char quote);

// Splits at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Joins with CR LF after every line.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// Integer parsing as the program's settings read them: optional blanks, sign,
// decimal digits or a "$"/"0x" hexadecimal prefix; nothing else may follow.
std::optional<std::int64_t> TryStrToInt64(std::string_view text);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);
// Throws EConvertError "'<text>' is not a valid integer value".
std::int64_t StrToInt64(std::string_view text);

// Perl-compatible regular expressions, subject and pattern as UTF-8.
bool RegExIsMatch(std::string_view text, std::string_view pattern);
// The first match's whole text and groups (group 0 first); empty when no match.
std::vector<std::string> RegExMatch(std::string_view text, std::string_view pattern);
// The whole text of every non-overlapping match.
std::vector<std::string> RegExMatches(std::string_view text, std::string_view pattern);

}  // namespace tabulith
