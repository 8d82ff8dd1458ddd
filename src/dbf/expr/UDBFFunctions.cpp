/*
 * Implements the dBase-style function library. Instance builds a table of TDBFFunctionInfo entries
 * once, each with a name, a numeric code, argument types and a null rule, and lookups go by name
 * or code together with the argument count. Execute applies the null rule, checks the argument
 * types and dispatches on the code through Run. A name with optional arguments gets one entry per
 * argument count, and all of them share one code. The text functions convert UTF-8 to UTF-16,
 * count, index, pad and case-map UTF-16 code units, and convert the result back.
 */
#include "UDBFFunctions.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>

#include "UDBFConvert.h"
#include "UDBFExpression.h"
#include "UDateTime.h"
#include "UEncoding.h"
#include "ULocaleInfo.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// Filled by sprintf with the 1-based argument position and the function name.
constexpr const char* kInvalidArgumentType = "Invalid type of argument #%d for function %s";

// --- UTF-16 text: the text functions count and index UTF-16 code units ---

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  // The lead byte decides the sequence length. A byte that starts no sequence, or whose
  // continuation bytes would run past the end, becomes U+FFFD and consumes one byte. Example: C3
  // A9 gives (0x03 << 6) | 0x29 = U+00E9.
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < text.size()) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < text.size()) {
      cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
           (text[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    // Code points beyond the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D followed by 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A lone surrogate (LEFT may cut a pair) becomes U+FFFD.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one recombines into one code point, and the low unit is
    // skipped.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

char16_t UpperChar(char16_t c) {
  // Surrogate halves are left as they are. The mapping follows the current LC_CTYPE locale, and a
  // result that does not fit in one code unit leaves the character unchanged.
  if (c >= 0xD800 && c < 0xE000) return c;
  wint_t u = std::towupper(static_cast<wint_t>(c));
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t LowerChar(char16_t c) {
  if (c >= 0xD800 && c < 0xE000) return c;
  wint_t u = std::towlower(static_cast<wint_t>(c));
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) c = UpperChar(c);
  return s;
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) c = LowerChar(c);
  return s;
}

// Spaces and control characters.
bool IsBlank(char16_t c) {
  // Covers everything up to and including the space, so tabs, line breaks and NUL are trimmed as
  // well.
  return c <= u' ';
}

std::u16string TrimLeft16(const std::u16string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::u16string TrimRight16(const std::u16string& s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

// --- numbers ---

std::int64_t ClampToInt64(double value) {
  // NaN reads as 0 and values at or beyond the int64 range saturate, so the static_cast below
  // never sees an out-of-range value.
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int32_t ClampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Halves go to the even neighbour.
std::int64_t RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode, which under round-to-nearest already sends ties
  // to even; under any other mode the tie rule is rebuilt by hand. Example: 2.5 gives floor 2,
  // diff 0.5, and 2 is even, so 2; 3.5 gives 4; -2.5 gives floor -3, which is odd, so -2.
  double r = std::nearbyint(value);
  if (std::fegetround() != FE_TONEAREST) {
    r = std::floor(value);
    double diff = value - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  }
  return ClampToInt64(r);
}

std::string DecimalSeparator() {
  return LocaleDecimalSeparator();
}

// fmt formats without the locale and always writes '.', so only the first '.' is swapped for the
// system separator.
std::string WithSystemSeparator(std::string text) {
  const std::string sep = DecimalSeparator();
  if (sep == ".") return text;
  std::size_t pos = text.find('.');
  if (pos != std::string::npos) text.replace(pos, 1, sep);
  return text;
}

// Number text in the system number format ("." also accepted); nullopt when
// the text is no number.
std::optional<double> TryReadFloat(std::string_view text) {
  std::string s = Trim(text);
  if (s.empty()) return std::nullopt;
  const std::string sep = DecimalSeparator();
  // Only the first system separator is turned into '.'; with ',' as the separator, "3,5" reads as
  // 3.5.
  if (sep != ".") {
    std::size_t pos = s.find(sep);
    if (pos != std::string::npos) s.replace(pos, sep.size(), ".");
  }
  // Read without strtod, which follows the process locale.
  return ParseFloat(s);
}

std::string FormatGeneral15(double value) {
  return WithSystemSeparator(fmt::format("{:.15g}", value));
}

std::string FormatFixed(double value, int decimals) {
  return WithSystemSeparator(fmt::format("{:.{}f}", value, decimals));
}

// --- argument classes ---

bool IsText(const TVariant& v) {
  return v.Type() == TVariantType::String;
}
bool IsInteger(const TVariant& v) {
  return v.Type() == TVariantType::Integer;
}
bool IsFloat(const TVariant& v) {
  return v.Type() == TVariantType::Float || v.Type() == TVariantType::Currency;
}
bool IsNumber(const TVariant& v) {
  return IsInteger(v) || IsFloat(v);
}
bool IsDate(const TVariant& v) {
  return v.Type() == TVariantType::Date;
}
// Booleans are real values; an integer (how SQL hands over a truth value)
// counts as one too, non-zero being true.
bool IsBooleanLike(const TVariant& v) {
  return v.Type() == TVariantType::Boolean || IsInteger(v);
}

// atDate also takes numbers and text because DateOf reads those as dates; atAny takes NULL but not
// a blob.
bool ArgumentMatches(TDBFArgumentType type, const TVariant& v) {
  switch (type) {
    case atString:
      return IsText(v);
    case atOrdinal:
      return IsInteger(v);
    case atNumeric:
      return IsNumber(v);
    case atBoolean:
      return IsBooleanLike(v);
    case atDate:
      return IsDate(v) || IsNumber(v) || IsText(v);
    case atAny:
      return IsText(v) || IsNumber(v) || IsDate(v) || v.Type() == TVariantType::Boolean ||
             v.IsNull();
  }
  return false;
}

std::u16string Arg16(std::span<const TVariant> a, std::size_t i) {
  return ToUtf16(a[i].AsString());
}

TVariant Text16(const std::u16string& s) {
  return TVariant::FromString(ToUtf8(s));
}

// Turns a requested count into a length within [0, max]. LEFT of a three-unit text with count 5
// yields 3, and with count -1 yields 0.
std::size_t ClampCount(std::int64_t n, std::size_t max) {
  if (n <= 0) return 0;
  return static_cast<std::uint64_t>(n) > max ? max : static_cast<std::size_t>(n);
}

// Reads the optional pad argument at index i. Only its first code unit is used, and a missing or
// empty argument means a space.
char16_t PadChar(std::span<const TVariant> a, std::size_t i) {
  if (a.size() <= i) return u' ';
  std::u16string p = Arg16(a, i);
  return p.empty() ? u' ' : p[0];
}

// --- the functions ---

TVariant Str(std::span<const TVariant> a) {
  // Widths outside 1 to 20 fall back to 10, and negative decimals fall back to 0.
  std::int64_t width = a.size() > 1 ? a[1].AsInt64() : 10;
  if (width < 1 || width > 20) width = 10;
  std::int64_t decimals = a.size() > 2 ? a[2].AsInt64() : 0;
  if (decimals < 0) decimals = 0;
  char16_t pad = PadChar(a, 3);
  std::string text;
  std::size_t g = 0;
  // Integers are printed in full, and decimals are ignored for them.
  if (IsInteger(a[0])) {
    text = std::to_string(a[0].AsInt64());
  } else if (width != 0 && decimals != 0) {
    double value = a[0].AsFloat();
    // The 15-digit general text gives g, the index after the separator, and l, the larger of
    // decimals and the digits already shown; the decimal places are then cut to what fits in
    // width. STR(3.14159, 6, 2): t = "3.14159", g = 2, l = max(2, 5) = 5, and 6 < 7, so places =
    // 4, giving "3.1416".
    std::string t = FormatGeneral15(value);
    std::size_t sepPos = t.find(DecimalSeparator());
    g = sepPos == std::string::npos ? 0 : sepPos + 1;
    std::int64_t l = std::max<std::int64_t>(decimals, static_cast<std::int64_t>(t.size() - g));
    auto gi = static_cast<std::int64_t>(g);
    std::int64_t places = width < gi + l ? width - gi : l;
    text = FormatFixed(value, static_cast<int>(std::clamp<std::int64_t>(places, 0, 40)));
  } else {
    // Without decimals the value is rounded half to even, so STR(2.5) pads "2" to ten characters.
    text = std::to_string(RoundHalfEven(a[0].AsFloat()));
  }
  std::u16string t16 = ToUtf16(text);
  auto w = static_cast<std::size_t>(width);
  // An over-wide result becomes width asterisks only when no separator was found (g is 0); for
  // example, STR(12345678901, 5) gives "*****". Text with a fractional part is returned at its
  // full length.
  if (t16.size() > w && g == 0) return TVariant::FromString(std::string(w, '*'));
  if (t16.size() < w) t16.insert(0, w - t16.size(), pad);
  return Text16(t16);
}

// PADL (1034) pads on the left, PADR (1035) on the right, and PADC splits the padding with the odd
// unit going right: "ab" padded to 5 gives one pad, "ab", then two pads. Text that is already n
// units or longer comes back uncut.
TVariant Pad(std::span<const TVariant> a, int code) {
  std::u16string s = Arg16(a, 0);
  std::int64_t n = a[1].AsInt64();
  char16_t pad = PadChar(a, 2);
  if (n <= static_cast<std::int64_t>(s.size())) return Text16(s);
  std::size_t missing = static_cast<std::size_t>(n) - s.size();
  if (code == 1034) return Text16(std::u16string(missing, pad) + s);
  if (code == 1035) return Text16(s + std::u16string(missing, pad));
  std::size_t k = missing / 2;
  std::u16string out = std::u16string(k, pad) + s + std::u16string(k, pad);
  if (out.size() < static_cast<std::size_t>(n)) out.push_back(pad);
  return Text16(out);
}

// Searches for the first argument inside the second from a 1-based start (below 1 means 1) and
// returns the 1-based position. It returns 0 for an empty pattern, a start past the end or no hit.
// AT("b", "abcb", 3) searches from index 2 and returns 4.
TVariant At(std::span<const TVariant> a) {
  std::u16string sub = Arg16(a, 0), s = Arg16(a, 1);
  std::int64_t start = a[2].AsInt64();
  if (start < 1) start = 1;
  if (sub.empty() || static_cast<std::uint64_t>(start) > s.size()) return TVariant::FromInt(0);
  std::size_t pos = s.find(sub, static_cast<std::size_t>(start - 1));
  return TVariant::FromInt(pos == std::u16string::npos ? 0 : static_cast<std::int64_t>(pos) + 1);
}

TVariant ChrTran(std::span<const TVariant> a) {
  std::u16string s = Arg16(a, 0), from = Arg16(a, 1), to = Arg16(a, 2), out;
  for (char16_t c : s) {
    // Each character found in `from` maps to the unit at the same position in `to`. The first
    // occurrence in `from` decides, and a position past the end of `to` drops the character.
    std::size_t i = from.find(c);
    if (i == std::u16string::npos)
      out.push_back(c);
    else if (i < to.size())
      out.push_back(to[i]);
  }
  return Text16(out);
}

TVariant StrTran(std::span<const TVariant> a) {
  std::u16string s = Arg16(a, 0), old = Arg16(a, 1);
  std::u16string repl = a.size() > 2 ? Arg16(a, 2) : std::u16string();
  // An empty search text would match everywhere, so the text is returned unchanged.
  if (old.empty()) return Text16(s);
  std::u16string out;
  std::size_t pos = 0;
  // Matches are replaced left to right without overlap: in "aaa", replacing "aa" with "b" gives
  // "ba".
  for (std::size_t hit; (hit = s.find(old, pos)) != std::u16string::npos; pos = hit + old.size())
    out += s.substr(pos, hit - pos) + repl;
  out += s.substr(pos);
  return Text16(out);
}

TVariant Proper(std::span<const TVariant> a) {
  // The whole text is lowered first. Only the first unit and units after a plain space are raised,
  // so tabs or hyphens do not start a word.
  std::u16string s = Lower(Arg16(a, 0));
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i == 0 || s[i - 1] == u' ') s[i] = UpperChar(s[i]);
  return Text16(s);
}

TVariant Replicate(std::span<const TVariant> a) {
  std::u16string s = Arg16(a, 0), out;
  std::int64_t n = a[1].AsInt64();
  // n copies: the count the name promises (zero or fewer give empty text).
  for (std::int64_t i = 0; i < n; ++i) out += s;
  return Text16(out);
}

TVariant FirstCharTest(std::span<const TVariant> a, int code) {
  std::u16string s = Arg16(a, 0);
  if (s.empty()) return TVariant::FromBool(false);
  char16_t c = s[0];
  // ISUPPER and ISLOWER test that case mapping leaves the first unit unchanged, so a digit or
  // other caseless character satisfies both. ISDIGIT and ISALPHA accept ASCII only.
  switch (code) {
    case 1030:
      return TVariant::FromBool(c == UpperChar(c));
    case 1031:
      return TVariant::FromBool(c == LowerChar(c));
    case 1032:
      return TVariant::FromBool(c >= u'0' && c <= u'9');
    default:
      return TVariant::FromBool((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
  }
}

// Dates reach SQL calls as text or numbers, so those count as dates when they
// read as one.
std::optional<TDateTime> DateOf(const TVariant& v);

std::string FormatDate(const TVariant& v, bool withHyphens) {
  std::optional<TDateTime> date = DateOf(v);
  // A value that does not read as a date gives blanks of the same width as a formatted date.
  if (!date) return withHyphens ? "    -  -  " : "        ";
  TDateTimeParts p = DecodeDateTime(*date);
  return withHyphens ? fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day)
                     : fmt::format("{:04}{:02}{:02}", p.year, p.month, p.day);
}

// "yyyymmdd", else "yyyy-mm-dd" with an optional " hh:nn:ss".
TVariant CToD(const TVariant& v) {
  // NULL gives the integer 0 rather than a date.
  if (v.IsNull()) return TVariant::FromInt(0);
  std::string s = v.AsString();
  // When the first eight characters are digits, they are read as yyyymmdd, and anything after them
  // is ignored.
  if (s.size() >= 8 &&
      std::all_of(s.begin(), s.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
    auto y = TryStrToInt64(s.substr(0, 4));
    auto m = TryStrToInt64(s.substr(4, 2));
    auto d = TryStrToInt64(s.substr(6, 2));
    if (y && m && d) {
      return TVariant::FromDate(
          EncodeDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d)));
    }
  }
  std::vector<std::string> parts =
      RegExMatch(s, R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2}):(\d{1,2}))?\s*$)");
  // DateOf catches this EConvertError and reports that the value is no date.
  if (parts.empty()) throw EConvertError(fmt::sprintf("'%s' is not a valid date", s));
  TDateTimeParts p;
  p.year = static_cast<int>(StrToInt64(parts[1]));
  p.month = static_cast<int>(StrToInt64(parts[2]));
  p.day = static_cast<int>(StrToInt64(parts[3]));
  // The time groups are optional; when the fourth group is empty, the time fields keep their
  // defaults.
  if (parts.size() > 6 && !parts[4].empty()) {
    p.hour = static_cast<int>(StrToInt64(parts[4]));
    p.minute = static_cast<int>(StrToInt64(parts[5]));
    p.second = static_cast<int>(StrToInt64(parts[6]));
  }
  return TVariant::FromDate(EncodeDateTime(p));
}

std::optional<TDateTime> DateOf(const TVariant& v) {
  // Numbers are taken as date-time serials through AsDateTime.
  if (IsDate(v) || IsNumber(v)) return v.AsDateTime();
  if (!IsText(v)) return std::nullopt;
  try {
    return CToD(v).AsDateTime();
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

TVariant Val(const TVariant& v) {
  if (IsInteger(v)) return v;
  std::string s = v.AsString();
  // Text containing $, x or X never takes the integer path, so only the float reading can apply to
  // it, and text that is neither gives NULL. "12" gives 12 and "1.5" gives 1.5.
  if (auto i = TryStrToInt64(s); i && s.find_first_of("$xX") == std::string::npos)
    return TVariant::FromInt(*i);
  if (auto f = TryReadFloat(s)) return TVariant::FromFloat(*f);
  return TVariant::Null();
}

// Text made of spaces is not empty, and dates and blobs never count as empty.
bool IsEmptyValue(const TVariant& v) {
  switch (v.Type()) {
    case TVariantType::Null:
    case TVariantType::Empty:
      return true;
    case TVariantType::Boolean:
      return !v.AsBool();
    case TVariantType::String:
      return v.RawBytes().empty();
    case TVariantType::Integer:
      return v.AsInt64() == 0;
    case TVariantType::Float:
    case TVariantType::Currency:
      return v.AsFloat() == 0;
    default:
      return false;
  }
}

bool TruthOf(const TVariant& v) {
  // IsBooleanLike lets integers through, so IIF(1, ...) takes the first branch.
  return v.Type() == TVariantType::Boolean ? v.AsBool() : v.AsInt64() != 0;
}

// Execute has already checked the argument count and types, so indexing a by the library's
// argument positions stays in range; the codes are the ones FillLibrary assigns.
TVariant Run(int code, std::span<const TVariant> a) {
  switch (code) {
    case 1000:
      return TVariant::FromFloat(std::fabs(a[0].AsFloat()));
    case 1001:
    // ALLTRIM and TRIM both trim both ends.
    case 1012:
      return Text16(TrimRight16(TrimLeft16(Arg16(a, 0))));
    case 1002: {
      // CHR keeps only the low 16 bits, so CHR(65601) equals CHR(65).
      char16_t c = static_cast<char16_t>(a[0].AsInt64() & 0xFFFF);
      return Text16(std::u16string(1, c));
    }
    case 1003:
      // INT truncates toward zero into int64, while FLOOR and CEIL saturate to the int32 range.
      return TVariant::FromInt(ClampToInt64(std::trunc(a[0].AsFloat())));
    case 1004:
      return TVariant::FromInt(ClampToInt32(std::floor(a[0].AsFloat())));
    case 1005: {
      std::u16string s = Arg16(a, 0);
      return Text16(s.substr(0, ClampCount(a[1].AsInt64(), s.size())));
    }
    case 1006:
      return Text16(Lower(Arg16(a, 0)));
    case 1007:
      return Text16(TrimLeft16(Arg16(a, 0)));
    case 1008: {
      std::u16string s = Arg16(a, 0);
      std::size_t n = ClampCount(a[1].AsInt64(), s.size());
      // n is at most the length, so the start index never underflows.
      return Text16(s.substr(s.size() - n));
    }
    case 1009:
      return TVariant::FromInt(RoundHalfEven(a[0].AsFloat()));
    case 1010:
      return Str(a);
    case 1011: {
      std::u16string s = Arg16(a, 0);
      // SUBSTR takes a 1-based start (0 or less acts as 1) and returns the rest of the text; a
      // start past the end gives empty text.
      std::int64_t start = std::max<std::int64_t>(a[1].AsInt64(), 1);
      if (static_cast<std::uint64_t>(start) > s.size()) return TVariant::FromString("");
      return Text16(s.substr(static_cast<std::size_t>(start - 1)));
    }
    case 1013:
      return Text16(Upper(Arg16(a, 0)));
    case 1014:
      return Val(a[0]);
    case 1015:
      return At(a);
    case 1016:
      return TVariant::FromInt(static_cast<std::int64_t>(Arg16(a, 0).size()));
    case 1017:
      // IIF returns the chosen argument as it is, so its type follows that argument.
      return TruthOf(a[0]) ? a[1] : a[2];
    case 1018:
      return TVariant::FromFloat(std::min(a[0].AsFloat(), a[1].AsFloat()));
    case 1019:
      return TVariant::FromFloat(std::max(a[0].AsFloat(), a[1].AsFloat()));
    case 1020: {
      std::int64_t x = a[0].AsInt64(), y = a[1].AsInt64();
      if (y == 0) throw EDBFExpressionError("Division by zero");
      // A divisor of -1 always leaves remainder 0 and is handled separately because the minimum
      // int64 % -1 overflows. Otherwise the sign follows x, as with C++ %: MOD(-7, 3) gives -1.
      return TVariant::FromInt(y == -1 ? 0 : x % y);
    }
    case 1021:
    case 1046:
      // RECNO and STRIPF yield NULL here.
      return TVariant::Null();
    case 1022:
      return Replicate(a);
    case 1023:
      return TVariant::FromString(
          std::string(ClampCount(a[0].AsInt64(), std::numeric_limits<std::int32_t>::max()), ' '));
    case 1024:
      return TVariant::FromInt(ClampToInt32(std::ceil(a[0].AsFloat())));
    case 1025:
      return TVariant::FromFloat(std::sqrt(a[0].AsFloat()));
    case 1026:
      return TVariant::FromFloat(std::log(a[0].AsFloat()));
    case 1027:
      return TVariant::FromFloat(std::log10(a[0].AsFloat()));
    case 1028: {
      std::u16string s = Arg16(a, 0);
      // ASC returns the first UTF-16 code unit, so a character beyond the BMP gives its high
      // surrogate.
      return TVariant::FromInt(s.empty() ? 0 : s[0]);
    }
    case 1029:
      return Proper(a);
    case 1030:
    case 1031:
    case 1032:
    case 1033:
      return FirstCharTest(a, code);
    case 1034:
    case 1035:
    case 1036:
      return Pad(a, code);
    case 1037:
      return TVariant::FromString(FormatDate(a[0], true));
    case 1038:
      return CToD(a[0]);
    case 1039:
      return TVariant::FromString(FormatDate(a[0], false));
    case 1040: {
      // TTOC takes a date-time serial and prints only its time of day.
      TDateTimeParts p = DecodeDateTime(a[0].AsFloat());
      return TVariant::FromString(fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second));
    }
    case 1041:
      return TVariant::FromInt(ClampToInt64(std::trunc(a[0].AsFloat())));
    case 1042:
      return TVariant::FromBool(IsEmptyValue(a[0]));
    case 1043:
      return StrTran(a);
    case 1044:
      return ChrTran(a);
    case 1045:
      // DELETED always reports false here.
      return TVariant::FromBool(false);
  }
  // Reached for a code that has no case above.
  throw EDBFExpressionError("Invalid expression");
}

using A = TDBFArgumentType;

// The argument count is the length of the type list, so each overload is one call.
void AddInfo(TDBFFunctions& f, const char* name, int code, std::vector<A> types,
             TDBFCheckArgumentNull nulls) {
  TDBFFunctionInfo info;
  info.FFunctionName = name;
  info.FCode = code;
  info.FArgumentCount = static_cast<int>(types.size());
  info.FArgumentTypes = std::move(types);
  info.FCheckArgumentNull = nulls;
  f.Add(std::move(info));
}

// Names with optional arguments are listed once per argument count with the same code, and Find
// matches name and count together. DTOC, CTOD, DTOS and EMPTY use caNone, so NULL reaches them and
// their argument types are not checked.
void FillLibrary(TDBFFunctions& f) {
  AddInfo(f, "ABS", 1000, {atNumeric}, caFirst);
  AddInfo(f, "ALLTRIM", 1001, {atString}, caFirst);
  AddInfo(f, "CHR", 1002, {atOrdinal}, caFirst);
  AddInfo(f, "INT", 1003, {atNumeric}, caFirst);
  AddInfo(f, "FLOOR", 1004, {atNumeric}, caFirst);
  AddInfo(f, "LEFT", 1005, {atString, atOrdinal}, caAll);
  AddInfo(f, "LOWER", 1006, {atString}, caFirst);
  AddInfo(f, "LTRIM", 1007, {atString}, caFirst);
  AddInfo(f, "RIGHT", 1008, {atString, atOrdinal}, caAll);
  AddInfo(f, "ROUND", 1009, {atNumeric}, caFirst);
  AddInfo(f, "STR", 1010, {atNumeric}, caFirst);
  AddInfo(f, "STR", 1010, {atNumeric, atOrdinal}, caAll);
  AddInfo(f, "STR", 1010, {atNumeric, atOrdinal, atOrdinal}, caAll);
  AddInfo(f, "STR", 1010, {atNumeric, atOrdinal, atOrdinal, atString}, caAll);
  AddInfo(f, "SUBSTR", 1011, {atString, atOrdinal}, caAll);
  AddInfo(f, "TRIM", 1012, {atString}, caFirst);
  AddInfo(f, "UPPER", 1013, {atString}, caFirst);
  AddInfo(f, "VAL", 1014, {atAny}, caFirst);
  AddInfo(f, "AT", 1015, {atString, atString, atOrdinal}, caAll);
  AddInfo(f, "LEN", 1016, {atString}, caFirst);
  AddInfo(f, "IIF", 1017, {atBoolean, atAny, atAny}, caFirst);
  AddInfo(f, "MIN", 1018, {atNumeric, atNumeric}, caAll);
  AddInfo(f, "MAX", 1019, {atNumeric, atNumeric}, caAll);
  AddInfo(f, "MOD", 1020, {atOrdinal, atOrdinal}, caAll);
  AddInfo(f, "RECNO", 1021, {}, caAll);
  AddInfo(f, "REPLICATE", 1022, {atString, atOrdinal}, caAll);
  AddInfo(f, "SPACE", 1023, {atOrdinal}, caFirst);
  AddInfo(f, "CEIL", 1024, {atNumeric}, caFirst);
  AddInfo(f, "SQRT", 1025, {atNumeric}, caFirst);
  AddInfo(f, "LOG", 1026, {atNumeric}, caFirst);
  AddInfo(f, "LOG10", 1027, {atNumeric}, caFirst);
  AddInfo(f, "ASC", 1028, {atString}, caFirst);
  AddInfo(f, "PROPER", 1029, {atString}, caFirst);
  AddInfo(f, "ISUPPER", 1030, {atString}, caFirst);
  AddInfo(f, "ISLOWER", 1031, {atString}, caFirst);
  AddInfo(f, "ISDIGIT", 1032, {atString}, caFirst);
  AddInfo(f, "ISALPHA", 1033, {atString}, caFirst);
  for (auto [name, code] : {std::pair{"PADL", 1034}, {"PADR", 1035}, {"PADC", 1036}}) {
    AddInfo(f, name, code, {atString, atOrdinal}, caAll);
    AddInfo(f, name, code, {atString, atOrdinal, atString}, caAll);
  }
  AddInfo(f, "DTOC", 1037, {atDate}, caNone);
  AddInfo(f, "CTOD", 1038, {atString}, caNone);
  AddInfo(f, "DTOS", 1039, {atDate}, caNone);
  AddInfo(f, "TTOC", 1040, {atNumeric}, caFirst);
  AddInfo(f, "TTOD", 1041, {atNumeric}, caFirst);
  AddInfo(f, "EMPTY", 1042, {atAny}, caNone);
  AddInfo(f, "STRTRAN", 1043, {atString, atString}, caAll);
  AddInfo(f, "STRTRAN", 1043, {atString, atString, atString}, caAll);
  AddInfo(f, "STRTRAN", 1043, {atString, atString, atString, atOrdinal}, caAll);
  AddInfo(f, "STRTRAN", 1043, {atString, atString, atString, atOrdinal, atOrdinal}, caAll);
  AddInfo(f, "CHRTRAN", 1044, {atString, atString, atString}, caAll);
  AddInfo(f, "DELETED", 1045, {}, caAll);
  AddInfo(f, "STRIPF", 1046, {}, caAll);
}

}  // namespace

const TDBFFunctions& TDBFFunctions::Instance() {
  // The table is built once on first use (static local initialisation is thread-safe) and is never
  // changed afterwards. Pointers into it that are handed to SQLite therefore stay valid for the
  // life of the program.
  static const TDBFFunctions instance = [] {
    TDBFFunctions f;
    FillLibrary(f);
    return f;
  }();
  return instance;
}

void TDBFFunctions::Add(TDBFFunctionInfo info) {
  FFunctionInfos.push_back(std::move(info));
}

const TDBFFunctionInfo* TDBFFunctions::Find(std::string_view name, int argumentCount) const {
  // The first entry whose count matches exactly and whose name equals under SameText wins; returns
  // nullptr when there is none.
  for (const TDBFFunctionInfo& info : FFunctionInfos)
    if (info.FArgumentCount == argumentCount && SameText(info.FFunctionName, name)) return &info;
  return nullptr;
}

const TDBFFunctionInfo* TDBFFunctions::Find(int code, int argumentCount) const {
  for (const TDBFFunctionInfo& info : FFunctionInfos)
    if (info.FArgumentCount == argumentCount && info.FCode == code) return &info;
  return nullptr;
}

int TDBFFunctions::FindCode(std::string_view name) const {
  // Returns the code of the first entry with that name, whatever its count, or 0, which no
  // function uses.
  for (const TDBFFunctionInfo& info : FFunctionInfos)
    if (SameText(info.FFunctionName, name)) return info.FCode;
  return 0;
}

void TDBFFunctions::Execute(const TDBFFunctionInfo& info, std::span<const TVariant> arguments,
                            TVariant& result) const {
  // Result is set to NULL first, so every early return below yields NULL.
  result = TVariant::Null();
  if (static_cast<int>(arguments.size()) != info.FArgumentCount)
    throw EDBFExpressionError(fmt::sprintf("Unknown function %s", info.FFunctionName));
  // caAll returns NULL when any argument is NULL or empty, caFirst only when the first one is.
  // UPPER(NULL) and LEFT("abc", NULL) both give NULL before any type check.
  if (info.FCheckArgumentNull == caAll) {
    for (const TVariant& a : arguments)
      if (a.IsNullOrEmpty()) return;
  } else if (info.FCheckArgumentNull == caFirst) {
    if (!arguments.empty() && arguments[0].IsNullOrEmpty()) return;
  }
  // caNone entries skip the type check as well, so their functions receive whatever type arrives.
  if (info.FCheckArgumentNull != caNone) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
      if (!ArgumentMatches(info.FArgumentTypes[i], arguments[i]))
        throw EDBFExpressionError(
            fmt::sprintf(kInvalidArgumentType, static_cast<int>(i + 1), info.FFunctionName));
  }
  result = Run(info.FCode, arguments);
}

}  // namespace tabulith::dbf
