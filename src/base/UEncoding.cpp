/*
 * Converts text between UTF-8 and other encodings, with iconv doing the general work and
 * hand-written loops doing the common cases. ConvertEncoding, AnsiToUtf8 and Utf8ToAnsi return
 * ASCII input without conversion; otherwise they go through Convert, which uses a per-thread cache
 * of conversion descriptors and replaces each unconvertible sequence instead of failing. The ANSI
 * code page name is process-wide state behind a mutex, while the single-byte decoding table built
 * from it is per thread. TByteTableEncoder learns once per encoding, through ConvertEncoding,
 * which bytes round-trip, then encodes without iconv. The validators and the UTF-16 and code point
 * helpers work on raw bytes.
 */
#include "UEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

// Guards only gAnsiCodePage; readers copy the name under it, so a concurrent SetAnsiCodePage never
// shows half a string.
std::mutex gAnsiMutex;
// SetAnsiCodePage replaces this only with a non-empty name that iconv can open towards UTF-8.
std::string gAnsiCodePage = "CP1252";

// One iconv conversion descriptor; reset before each use.
class TIconv {
 public:
  // iconv_open takes the target first, hence the swapped order. A failed open leaves cd_ as
  // (iconv_t)-1, which Valid reports and the destructor skips.
  TIconv(const std::string& from, const std::string& to)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (Valid()) iconv_close(cd_);
  }
  // Copying is deleted because two copies would close the same descriptor.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return cd_; }

 private:
  iconv_t cd_;
};

// Descriptors are costly to open, so each thread keeps the ones it used.
TIconv& CachedIconv(const std::string& from, const std::string& to) {
  // Keyed by (from, to) and thread_local, so no lock is taken and no descriptor, with its shift
  // state, is used by two threads.
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<TIconv>> cache;
  auto& slot = cache[{from, to}];
  if (!slot) slot = std::make_unique<TIconv>(from, to);
  // A failed open is not kept: the slot is erased so a later call tries again. The message names
  // `to` when `from` opens towards UTF-8, else `from`.
  if (!slot->Valid()) {
    std::string bad = IsKnownEncoding(from) ? to : from;
    cache.erase({from, to});
    throw EConvertError("Unknown code page \"" + bad + "\"");
  }
  return *slot;
}

bool IsUtf8Name(const std::string& name) {
  return SameText(name, "UTF-8") || SameText(name, "UTF8");
}
// A prefix test, so the LE and BE forms of both names also count as two-byte units.
bool IsUtf16Name(const std::string& name) {
  return StartsText("UTF-16", name) || StartsText("UCS-2", name);
}

// The first byte at or after `i` that is not ASCII, looked for eight bytes at
// a time; fewer than eight bytes before `n` are left to the caller. Text with
// a letter outside ASCII every few words would otherwise go byte by byte
// around each.
std::size_t SkipAsciiWords(const unsigned char* p, std::size_t i, std::size_t n) {
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    // memcpy rather than a pointer cast, so the input needs no alignment.
    std::memcpy(&word, p + i, 8);
    // Keeps the top bit of each of the eight bytes; nonzero means some byte is 0x80 or above.
    const std::uint64_t high = word & 0x8080808080808080ULL;
    if (high != 0) {
      // Little-endian example: when only byte 3 has its top bit set, high has bit 31 set,
      // countr_zero gives 31, and 31 / 8 = 3 is the offset. On big-endian the first byte lies in
      // the top bits, so leading zeros are counted instead.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      return i + static_cast<std::size_t>(bit / 8);
    }
  }
  return i;
}

// Length of the UTF-8 sequence starting at `p` (1 when invalid), for skipping.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  unsigned char c = *p;
  // Only the lead byte is read: 110xxxxx gives 2, 1110xxxx 3, 11110xxx 4, anything else 1.
  // Continuation bytes are not checked, since this only decides how far to skip.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return len <= left ? len : 1;
}

// Decodes one strict UTF-8 code point; returns its length, 0 when invalid or
// incomplete.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t left, char32_t& cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len > left) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values above U+10FFFF and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string Convert(std::string_view bytes, const std::string& from, const std::string& to,
                    char replacement, bool ansiSource, std::size_t* replaced) {
  TIconv& conv = CachedIconv(from, to);
  // Clears shift state that an earlier call on this thread may have left in the cached descriptor.
  iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
  std::string out;
  // Twice the input plus slack fits most conversions; E2BIG and emit grow the buffer when it does
  // not.
  out.resize(bytes.size() * 2 + 16);
  // The cast only satisfies iconv's signature; iconv advances the pointer but does not write
  // through it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  // Writes a replacement straight into the buffer. It recomputes dst and outLeft after growing,
  // since resize may move the data.
  auto emit = [&](std::string_view piece) {
    if (outLeft < piece.size()) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2 + piece.size());
      dst = out.data() + used;
      outLeft = out.size() - used;
    }
    std::memcpy(dst, piece.data(), piece.size());
    dst += piece.size();
    outLeft -= piece.size();
  };
  while (inLeft > 0) {
    std::size_t r = iconv(conv.Handle(), &in, &inLeft, &dst, &outLeft);
    // Any non-error return means iconv consumed all the input.
    if (r != static_cast<std::size_t>(-1)) break;
    // Output full: double the buffer, keep what was written, and resume where iconv stopped.
    if (errno == E2BIG) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: an input sequence the source does not define or the
    // target cannot hold. Skip one source character and put something in its
    // place.
    std::size_t skip = 1;
    // iconv has advanced `in` up to the offending sequence, so u[0] is its first byte.
    auto* u = reinterpret_cast<const unsigned char*>(in);
    // UTF-8 skips the whole sequence its lead byte announces, UTF-16 one two-byte unit, and any
    // other source one byte.
    if (IsUtf8Name(from)) {
      skip = Utf8SequenceLength(u, inLeft);
    } else if (IsUtf16Name(from)) {
      skip = inLeft >= 2 ? 2 : inLeft;
    }
    if (ansiSource && IsUtf8Name(to)) {
      // Bytes the code page leaves undefined keep their own value, as the
      // desktop decoders do (0x81 becomes U+0081).
      std::string cp;
      AppendUtf8(cp, static_cast<char32_t>(u[0]));
      emit(cp);
    } else if (IsUtf16Name(to)) {
      bool be = to.find("BE") != std::string::npos;
      emit(Utf8ToUtf16(std::string_view(&replacement, 1), be));
    } else {
      emit(std::string_view(&replacement, 1));
    }
    if (replaced && !(ansiSource && IsUtf8Name(to))) ++*replaced;
    in += skip;
    inLeft -= skip;
    // Reset again, so state from the failed position does not carry into the rest of the input.
    iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
  }
  // Trims the unused tail of the buffer.
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

// Single-byte code pages decode through a table built once per code page.
struct TAnsiTable {
  // The code page the table was built for; asking for another name rebuilds it.
  std::string codePage;
  // UTF-8 text of each byte value, indexed by the byte.
  std::array<std::string, 256> chars;
  // Set false when some high byte is the lead of a longer sequence; AnsiToUtf8 then uses Convert
  // instead of the table.
  bool singleByte = false;
};

const TAnsiTable& AnsiTable(const std::string& codePage) {
  // One table per thread, for the code page asked for last, so alternating code pages rebuilds it
  // each time.
  thread_local std::unique_ptr<TAnsiTable> table;
  if (table && table->codePage == codePage) return *table;
  auto t = std::make_unique<TAnsiTable>();
  t->codePage = codePage;
  t->singleByte = true;
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    // A fresh descriptor per byte, so no partial input or shift state carries from one byte to the
    // next.
    TIconv conv(codePage, "UTF-8");
    if (!conv.Valid()) throw EConvertError("Unknown code page \"" + codePage + "\"");
    char out[8];
    char* in = &c;
    std::size_t inLeft = 1, outLeft = sizeof out;
    char* dst = out;
    std::size_t r = iconv(conv.Handle(), &in, &inLeft, &dst, &outLeft);
    if (r == static_cast<std::size_t>(-1)) {
      // EINVAL means iconv saw the start of an incomplete sequence; EILSEQ means an undefined
      // byte. Either way the entry becomes the byte's own code point.
      if (errno == EINVAL && b >= 0x80) t->singleByte = false;  // a lead byte
      t->chars[b].clear();
      AppendUtf8(t->chars[b], static_cast<char32_t>(b));
    } else {
      t->chars[b].assign(out, dst);
    }
  }
  // Replaced only once fully built, so a throw above leaves the previous table in place.
  table = std::move(t);
  return *table;
}

}  // namespace

bool IsAscii(std::string_view text) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Words first; SkipAsciiWords leaves a tail of fewer than eight bytes for this loop.
  for (std::size_t i = SkipAsciiWords(p, 0, text.size()); i < text.size(); ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

std::string NormalizeCodePageName(std::string_view name) {
  std::string n = Trim(name);
  // A bare number after Trim is a code page number: "1251" gives "CP1251". Empty text stays empty.
  if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) return "CP" + n;
  // Cuts the eight characters of the prefix: "windows-1250" gives "CP1250".
  if (StartsText("windows-", n)) return "CP" + n.substr(8);
  return n;
}

std::string AnsiCodePage() {
  std::lock_guard lock(gAnsiMutex);
  return gAnsiCodePage;
}

void SetAnsiCodePage(std::string_view name) {
  std::string n = NormalizeCodePageName(name);
  // Checked before the lock is taken, so an unknown or empty name leaves the setting as it was.
  if (n.empty() || !IsKnownEncoding(n)) throw EConvertError("Unknown code page \"" + n + "\"");
  std::lock_guard lock(gAnsiMutex);
  gAnsiCodePage = n;
}

bool IsKnownEncoding(const std::string& name) {
  // Only decoding into UTF-8 is tried; CachedIconv relies on this to tell which of two names
  // failed.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string AnsiToUtf8(std::string_view bytes) {
  // ASCII input comes back as it is, without reading the setting or building a table.
  if (IsAscii(bytes)) return std::string(bytes);
  std::string cp = AnsiCodePage();
  const TAnsiTable& table = AnsiTable(cp);
  // A multi-byte code page needs iconv to find sequence boundaries; ansiSource keeps undefined
  // bytes as their own code points.
  if (!table.singleByte) return Convert(bytes, cp, "UTF-8", '?', true, nullptr);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      out += table.chars[c];
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text, char replacement, std::size_t* replaced) {
  if (IsAscii(text)) return std::string(text);
  return Convert(text, "UTF-8", AnsiCodePage(), replacement, false, replaced);
}

bool IsAnsiRepresentable(std::string_view text) {
  if (IsAscii(text)) return true;
  // Bad bytes would be replaced, so invalid UTF-8 can never come back unchanged.
  if (!IsValidUtf8(text)) return false;
  // The text is non-ASCII here, so a character the code page lacks comes back as '\x01' or another
  // character, and the comparison fails.
  return AnsiToUtf8(Utf8ToAnsi(text, '\x01')) == text;
}

std::string ConvertEncoding(std::string_view bytes, const std::string& from, const std::string& to,
                            char replacement, std::size_t* replaced) {
  // The same name returns the bytes unchanged, without iconv and without checking that the name is
  // known.
  if (SameText(from, to)) return std::string(bytes);
  // ASCII bytes mean the same text only when both encodings are byte-based. UTF-16 and UTF-32
  // write 'A' with zero bytes beside it, so they need the real conversion.
  bool asciiCompatible = !IsUtf16Name(from) && !IsUtf16Name(to) && !StartsText("UTF-32", from) &&
                         !StartsText("UTF-32", to) && !StartsText("UCS-4", from);
  if (asciiCompatible && IsAscii(bytes)) return std::string(bytes);
  bool ansiSource = !IsUtf8Name(from) && !IsUtf16Name(from);
  return Convert(bytes, from, to, replacement, ansiSource, replaced);
}

namespace {

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Length of the valid UTF-8 sequence at p (the well-formed byte sequences of
// the Unicode standard: no overlong forms, no surrogates, nothing above
// U+10FFFF); 0 when it is invalid or cut off.
std::size_t ValidSequenceLength(const unsigned char* p, std::size_t left) {
  unsigned char c = p[0];
  // C0 and C1 could only start overlong two-byte forms, so lead bytes begin at C2.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && InRange(p[1], 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !InRange(p[2], 0x80, 0xBF)) return 0;
    // After E0 the next byte must be A0 or more (below is overlong); after ED it must be at most
    // 9F (above is a surrogate).
    unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return InRange(p[1], low, high) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !InRange(p[2], 0x80, 0xBF) || !InRange(p[3], 0x80, 0xBF)) return 0;
    // After F0 the next byte must be 90 or more (below is overlong); after F4 at most 8F (above is
    // beyond U+10FFFF). Lead bytes F5 and up fall through to 0.
    unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return InRange(p[1], low, high) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::shared_ptr<const TByteTableEncoder> TByteTableEncoder::For(const std::string& encoding) {
  // One encoder per exact name string for the life of the process. The lock covers lookup and
  // construction, so two threads asking at once build it only once.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const TByteTableEncoder>> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const TByteTableEncoder>& encoder = made[encoding];
  if (!encoder) encoder.reset(new TByteTableEncoder(encoding));
  return encoder;
}

// Entries cover every code point up to U+FFFF, the range of two- and three-byte UTF-8.
TByteTableEncoder::TByteTableEncoder(const std::string& encoding) : bytes_(0x10000, 0) {
  // A byte counts when it decodes to one character that encodes back to it
  // with no replacement: then ConvertEncoding gives that byte for it.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string one(1, static_cast<char>(byte));
    std::string text;
    try {
      text = ConvertEncoding(one, encoding, "UTF-8");
    } catch (const std::exception&) {
      // If ConvertEncoding throws, the table stays all zero, and Encode returns false on the first
      // non-ASCII character.
      return;
    }
    auto* u = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = text.empty() ? 0 : ValidSequenceLength(u, text.size());
    // Only a result of exactly one two- or three-byte character fits the table. Empty results,
    // several characters and characters above U+FFFF are left out.
    if (length < 2 || length > 3 || length != text.size()) continue;
    char32_t codePoint = length == 2 ? (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu)
                                     : (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
    std::size_t replaced = 0;
    // The way back must give the same single byte with no replacement. A character that encodes to
    // some other byte stays unmapped, so the table never disagrees with ConvertEncoding.
    if (ConvertEncoding(text, "UTF-8", encoding, '?', &replaced) == one && replaced == 0)
      bytes_[codePoint] = static_cast<unsigned char>(byte);
  }
}

bool TByteTableEncoder::Encode(std::string_view text, std::string& out) const {
  // One byte per character: never more bytes than the UTF-8 text has.
  out.resize(text.size());
  char* written = out.data();
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII is the same byte in every table: its runs are copied as they are.
    if (const std::size_t ascii = SkipAsciiWords(p, i, n); ascii != i) {
      std::memcpy(written, p + i, ascii - i);
      written += ascii - i;
      i = ascii;
      if (i == n) break;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      *written++ = static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t length = ValidSequenceLength(p + i, n - i);
    // Four-byte characters lie above U+FFFF and are never in the table. Invalid UTF-8 gives 0 and
    // also fails.
    if (length < 2 || length > 3) return false;
    char32_t codePoint = length == 2
                             ? (c & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)
                             : (c & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
    unsigned char byte = bytes_[codePoint];
    // 0 marks a character with no single-byte form; no held character maps to 0, since only bytes
    // 0x80 to 0xFF are learnt.
    if (byte == 0) return false;
    *written++ = static_cast<char>(byte);
    i += length;
  }
  // Shrinks to the bytes written, which are never more than text.size().
  out.resize(static_cast<std::size_t>(written - out.data()));
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    // ASCII runs are passed eight bytes at a time; the loop below handles the rest.
    i = SkipAsciiWords(p, i, n);
    if (i == n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = ValidSequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool* valid) {
  std::string out;
  out.reserve(bytes.size());
  // An odd byte count is invalid; units rounds down, so the last byte is never read.
  bool ok = (bytes.size() % 2) == 0;
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t {
    return bigEndian ? (char32_t(p[2 * i]) << 8) | p[2 * i + 1]
                     : (char32_t(p[2 * i + 1]) << 8) | p[2 * i];
  };
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // Any surrogate still here is unpaired.
    if (u >= 0xD800 && u <= 0xDFFF) {
      ok = false;
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  if (valid) *valid = ok;
  return out;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char32_t u) {
    // Only the low 16 bits matter; every value passed is below 0x10000, including surrogates.
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
      out.push_back(hi);
      out.push_back(lo);
    } else {
      out.push_back(lo);
      out.push_back(hi);
    }
  };
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    char32_t cp;
    std::size_t len = DecodeUtf8(p + i, n - i, cp);
    // Invalid or cut-off bytes become U+FFFD one byte at a time, so one bad three-byte sequence
    // can yield up to three.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    // U+1F600: cp - 0x10000 = 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so a stray lead byte in invalid
  // text also counts as one.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view Utf8Left(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // i starts code point number count (counting from 0), so the prefix ends just before it. A
      // count of 0 gives empty text.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string_view Utf8Right(std::string_view text, std::size_t count) {
  // Without this, ++seen would never equal 0 and the whole text would come back.
  if (count == 0) return text.substr(text.size());
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the count-th lead byte from the end; a shorter text comes back whole.
      if (++seen == count) return text.substr(i);
    }
  }
  return text;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Picks 1 to 4 bytes by range. U+00E9 is below 0x800, so it gives 0xC0 | 3 = C3 and 0x80 | 0x29
  // = A9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tabulith
