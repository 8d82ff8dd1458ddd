/*
 * Implements ASCII-only string helpers, integer parsing and PCRE2 regular expressions. Every
 * case-insensitive operation folds through LowerAscii, and the ordering, hash and equality
 * functors share that folding, so they can key the same containers. Each regex call compiles its
 * pattern anew, and unique_ptr deleters free the code and match data on every exit path, including
 * throws.
 */
#include "UStringUtil.h"

// Must precede the header: it makes pcre2_compile, pcre2_match and the other unsuffixed names
// resolve to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "UException.h"

namespace tabulith {

namespace {

// Everything up to the space, plus DEL, counts as blank. Bytes from 0x80 up are kept, so a UTF-8
// no-break space is not trimmed.
bool IsBlankOrControl(unsigned char c) {
  return c <= ' ' || c == 0x7F;
}
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The start is clamped to the end, so a large `from` simply finds nothing. An empty part is found
// at `from` while `from` is no past the end. Example: FindText("Abcabc", "BC", 2) scans "cabc" and
// returns 4.
std::size_t FindText(std::string_view text, std::string_view part, std::size_t from = 0) {
  if (part.empty()) return from <= text.size() ? from : std::string_view::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                        text.end(), part.begin(), part.end(),
                        [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

struct TCodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TMatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeDeleter>;
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataDeleter>;

// PCRE2_MATCH_INVALID_UTF lets a subject with invalid UTF-8 be searched rather than rejected. A
// compile failure throws with the pattern, the offset the compiler reached and PCRE2's message.
TCode CompilePattern(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw Exception("Invalid regular expression \"" + std::string(pattern) + "\" at " +
                    std::to_string(offset) + ": " + reinterpret_cast<char*>(message));
  }
  return TCode(code);
}

}  // namespace

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

// The result views the caller's storage and lives only as long as it does. Example: "\t ab \n"
// gives begin 2, end 4 and "ab".
std::string_view TrimView(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankOrControl(static_cast<unsigned char>(text[i]))) ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsBlankOrControl(static_cast<unsigned char>(text[n - 1]))) --n;
  return std::string(text.substr(0, n));
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view text, std::string_view part) {
  return FindText(text, part) != std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool ignoreCase) {
  // An empty `from` would match at every position without advancing, so the text is returned as
  // is.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = ignoreCase ? FindText(text, from, pos) : text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Scanning resumes after the whole hit, so hits never overlap and `to` is never rescanned:
    // ReplaceAll("aaa", "aa", "b") gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Folded bytes compare as unsigned, so bytes from 0x80 up sort after ASCII whatever the signedness
// of char. Two names are equivalent here exactly when SameText holds.
bool TCaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

// Each folded byte is XORed in before the multiply, so names equal under SameText hash alike, as
// TCaseInsensitiveEqual needs.
std::size_t TCaseInsensitiveHash::operator()(std::string_view text) const {
  std::size_t h = 1469598103934665603ULL;
  for (char c : text) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ULL;
  return h;
}

void SplitString(std::string_view text, std::string_view separator,
                 std::vector<std::string>& list) {
  list.clear();
  // `trimmed` owns the bytes that `rest` views. Only the whole text is trimmed: " a , b " split at
  // "," gives "a " and " b", and "a," gives "a" and an empty item.
  std::string trimmed = Trim(text);
  std::string_view rest = trimmed;
  if (!separator.empty()) {
    for (std::size_t hit; (hit = rest.find(separator)) != std::string_view::npos;) {
      list.emplace_back(rest.substr(0, hit));
      rest.remove_prefix(hit + separator.size());
    }
  }
  list.emplace_back(rest);
}

std::vector<std::string> SplitString(std::string_view text, std::string_view separator) {
  std::vector<std::string> list;
  SplitString(text, separator, list);
  return list;
}

std::string SubstringAfter(std::string_view text, std::string_view mark) {
  std::size_t hit = text.find(mark);
  return hit == std::string_view::npos ? std::string()
                                       : std::string(text.substr(hit + mark.size()));
}

std::string SubstringBefore(std::string_view text, std::string_view mark) {
  std::size_t hit = text.find(mark);
  return hit == std::string_view::npos ? std::string() : std::string(text.substr(0, hit));
}

std::string SubstringBetween(std::string_view text, std::string_view startMark,
                             std::string_view endMark) {
  // The end mark is searched only after the start mark: "]a[b]c" with "[" and "]" gives "b". A
  // missing mark of either kind gives "".
  return SubstringBefore(SubstringAfter(text, startMark), endMark);
}

int LastIndexOf(char ch, std::string_view text) {
  std::size_t hit = text.rfind(ch);
  // Converts to 1-based: '.' in "a.b.c" is at index 3, so 4 is returned.
  return hit == std::string_view::npos ? -1 : static_cast<int>(hit) + 1;
}

std::string SubstringAfterLast(std::string_view text, char ch) {
  std::size_t hit = text.rfind(ch);
  return hit == std::string_view::npos ? std::string() : std::string(text.substr(hit + 1));
}

std::string RemoveTrailingChar(std::string_view text, char ch) {
  if (!text.empty() && text.back() == ch) text.remove_suffix(1);
  return std::string(text);
}

std::string DequotedLiteral(std::string_view text, char quote) {
  if (text.size() < 2 || text.front() != quote || text.back() != quote) return std::string(text);
  std::string out;
  std::string_view inner = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    // A doubled quote is copied once and its second half skipped, while a lone inner quote stays:
    // "'it''s'" gives it's.
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

std::string DequoteString(std::string_view text, char quote) {
  std::string result = DequotedLiteral(text, quote);
  bool starts = !result.empty() && result.front() == quote;
  bool ends = !result.empty() && result.back() == quote;
  // A text quoted at one end only came back from DequotedLiteral unchanged, and that one quote
  // goes here: "'abc" gives abc.
  if (starts && !ends)
    result.erase(0, 1);
  else if (ends && !starts)
    result.pop_back();
  if ((quote == '"' && result == "\"\"") || (quote == '\'' && result == "''")) result.clear();
  return result;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is one break, but LF CR is two: "a\n\rb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  // The prefix comes after the sign. Since from_chars accepts neither a prefix nor a sign, "--5"
  // and "0x0x5" both fail.
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  // Only decimal is range-checked: "-9223372036854775808" passes at 2^63 and becomes the minimum
  // through the modular cast below, while hexadecimal wraps, so "$FFFFFFFFFFFFFFFF" gives -1.
  if (base == 10) {
    std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (value > limit) return std::nullopt;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t def) {
  return TryStrToInt64(text).value_or(def);
}

std::int64_t StrToInt64(std::string_view text) {
  if (auto value = TryStrToInt64(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

bool RegExIsMatch(std::string_view text, std::string_view pattern) {
  return !RegExMatch(text, pattern).empty();
}

std::vector<std::string> RegExMatch(std::string_view text, std::string_view pattern) {
  TCode code = CompilePattern(pattern);
  TMatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       data.get(), nullptr);
  std::vector<std::string> groups;
  // A negative result means no match or a match error. Zero cannot occur, because the match data
  // was sized from the pattern.
  if (rc <= 0) return groups;
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // rc is one more than the highest group set, so trailing unset groups are omitted and earlier
  // ones become "": "(a)|(b)" on "b" gives "b", "" and "b".
  for (int g = 0; g < rc; ++g) {
    if (ovector[2 * g] == PCRE2_UNSET)
      groups.emplace_back();
    else
      groups.emplace_back(text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]));
  }
  return groups;
}

std::vector<std::string> RegExMatches(std::string_view text, std::string_view pattern) {
  TCode code = CompilePattern(pattern);
  TMatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  std::vector<std::string> matches;
  PCRE2_SIZE start = 0;
  // An offset equal to the size is still tried, so an empty match at the end counts: "x*" on "ab"
  // gives three empty strings.
  while (start <= text.size()) {
    int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                         0, data.get(), nullptr);
    if (rc <= 0) break;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    matches.emplace_back(text.substr(ovector[0], ovector[1] - ovector[0]));
    // An empty match must not stall the scan.
    start = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
  }
  return matches;
}

}  // namespace tabulith
