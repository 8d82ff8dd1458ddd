#include "UDBFIndexKey.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "UDBFConvert.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

constexpr int kNumericDigits = 20;
constexpr int kIntLenBase = 52;
constexpr std::uint32_t kSignBit32 = 0x80000000u;
constexpr std::uint64_t kSignBit64 = 0x8000000000000000ull;
// The Julian date + 0.5 of day 0 of TDateTime (1899-12-30).
constexpr double kJulianKeyOffset = 2415019.0;
// The key of a blank date in the dBase formats.
constexpr double kBlankDateKey = 1.0e100;

// A decimal number as its digits with the position of the point.
struct TDecimal {
  bool Negative = false;
  std::string Int;   // no leading zeros
  std::string Frac;  // no trailing zeros
  bool IsZero() const { return Int.empty() && Frac.empty(); }
};

TDecimal ParseDecimal(std::string_view text) {
  std::string t = Trim(text);
  TDecimal d;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) d.Negative = t[i++] == '-';
  std::string digits;
  int point = -1;
  bool any = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if ((c == '.' || c == ',') && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::optional<std::int64_t> exp = TryStrToInt64(t.substr(i + 1));
    if (!exp || *exp > 400 || *exp < -400) {
      throw EConvertError(fmt::sprintf("'%s' is not a valid number", t));
    }
    point += static_cast<int>(*exp);
    i = t.size();
  }
  if (i != t.size() || (!any && !t.empty())) {
    throw EConvertError(fmt::sprintf("'%s' is not a valid number", t));
  }
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (static_cast<int>(digits.size()) < point) digits.append(point - digits.size(), '0');
  d.Int = digits.substr(0, point);
  d.Frac = digits.substr(point);
  d.Int.erase(0, std::min(d.Int.find_first_not_of('0'), d.Int.size()));
  while (!d.Frac.empty() && d.Frac.back() == '0') d.Frac.pop_back();
  if (d.IsZero()) d.Negative = false;
  return d;
}

// Digits after the decimal point of a written number ("0.00" has 2).
int FractionDigits(std::string_view text) {
  std::size_t point = text.find_first_of(".,");
  if (point == std::string_view::npos) return 0;
  int count = 0;
  for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++count;
  return std::min(count, kIntLenBase);
}

// A numeric key's value: 0.d1d2...d20 x 10^(byte 0 - 52). Every digit is
// read, whatever the count field says: unused digits are zero, and keys
// written with a different count compare alike.
TDecimal DecodeNumeric(const std::uint8_t* key) {
  int exponent = static_cast<int>(key[0]) - kIntLenBase;
  std::string digits;
  for (int i = 0; i < kNumericDigits; ++i) {
    std::uint8_t b = key[2 + i / 2];
    digits += static_cast<char>('0' + ((i % 2 == 0 ? b >> 4 : b) & 0x0F) % 10);
  }
  if (exponent < 0) {
    digits.insert(0, static_cast<std::size_t>(-exponent), '0');
    exponent = 0;
  }
  if (static_cast<int>(digits.size()) < exponent) digits.append(exponent - digits.size(), '0');
  TDecimal d;
  d.Negative = (key[1] & 0x80) != 0;
  d.Int = digits.substr(0, exponent);
  d.Frac = digits.substr(exponent);
  d.Int.erase(0, std::min(d.Int.find_first_not_of('0'), d.Int.size()));
  while (!d.Frac.empty() && d.Frac.back() == '0') d.Frac.pop_back();
  if (d.IsZero()) d.Negative = false;
  return d;
}

int Sign(double a, double b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string Letter(char c) {
  return std::string(1, c);
}

bool IsNull(const TVirtualValue& value) {
  return value.ValueType == vkNone || value.Value.IsNullOrEmpty();
}

// The date of a value: text without its dashes as yyyymmdd, else a number.
TDateTime DateOfValue(const TVirtualValue& value) {
  if (!value.IsText()) return value.Value.AsFloat();
  std::string text = value.Value.AsString();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  auto number = [&](std::size_t from, std::size_t count) {
    std::optional<std::int64_t> n = TryStrToInt64(text.substr(std::min(from, text.size()), count));
    if (!n) throw EConvertError(fmt::sprintf("'%s' is not a valid date", value.Value.AsString()));
    return static_cast<int>(*n);
  };
  return EncodeDate(number(0, 4), number(4, 2), number(6, 2));
}

std::string DecimalTextOfValue(const TVirtualValue& value) {
  if (IsNull(value)) return "";
  switch (value.ValueType) {
    case vkInteger:
      return std::to_string(value.Value.AsInt64());
    case vkFloat:
      return FormatFloatGeneral(value.Value.AsFloat(), 15);
    case vkString:
    case vkAnsiString:
    case vkWideString:
      return value.Value.AsString();
    default:
      throw Exception(fmt::sprintf("Wrong ValueType %d", static_cast<int>(value.ValueType)));
  }
}

std::int32_t CheckedInt32(const TVirtualValue& value) {
  std::int64_t number = value.Value.AsInt64();
  if (number == std::numeric_limits<std::int32_t>::min()) {
    throw Exception("Integer value $80000000 not allowed");
  }
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    throw EConvertError(fmt::sprintf("Value %d is out of the integer range", number));
  }
  return static_cast<std::int32_t>(number);
}

// dBase VII integers: 0 is four zero bytes, others (value XOR sign) big-endian.
std::int64_t DecodeDBase7Int(const std::uint8_t* p) {
  std::uint32_t raw = f::GetBE32(p);
  if (raw == 0) return 0;
  return static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(kSignBit32);
}

double DecodeBigEndianDouble(const std::uint8_t* p) {
  std::uint64_t bits = f::GetBE64(p);
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void CopyText(std::string& key, std::size_t offset, const std::string& bytes) {
  std::size_t n = std::min(bytes.size(), key.size() - std::min(offset, key.size()));
  key.replace(offset, n, bytes, 0, n);
}

// The key of 0.d1d2...dn x 10^exponent, `digits` being d1 to dn (the first
// not zero, n at most kNumericDigits).
TDBaseNumeric PackDBaseNumeric(bool negative, int exponent, std::string_view digits) {
  TDBaseNumeric key{};
  exponent = std::clamp(exponent, -kIntLenBase, 255 - kIntLenBase);
  key[0] = static_cast<std::uint8_t>(kIntLenBase + exponent);
  // The count field holds how many digits are stored.
  key[1] = static_cast<std::uint8_t>((negative ? 0x80 : 0) |
                                     ((static_cast<int>(digits.size()) & 0x1F) << 2) | 0x01);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int v = digits[i] - '0';
    key[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? v << 4 : v);
  }
  return key;
}

// The key of a number other than zero written "[-]digits[.digits]", read in
// place: the way numeric fields hold their values, so every key a record
// gets goes this way. Nothing for any other text.
std::optional<TDBaseNumeric> PlainDBaseNumeric(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) at = 1;
  const std::size_t wholeStart = at;
  while (at < text.size() && IsAsciiDigit(text[at])) ++at;
  std::string_view whole = text.substr(wholeStart, at - wholeStart);
  std::string_view fraction;
  if (at < text.size()) {
    if (text[at] != '.') return std::nullopt;
    const std::size_t fractionStart = ++at;
    while (at < text.size() && IsAsciiDigit(text[at])) ++at;
    if (at != text.size()) return std::nullopt;
    fraction = text.substr(fractionStart);
  }
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;  // zero, or no digits
  // The significant digits run from the first of the whole part (or the
  // first not zero of the fraction) to the last of the fraction (or the
  // last not zero of the whole part).
  char digits[kNumericDigits];
  std::size_t count = 0;
  int exponent = static_cast<int>(whole.size());
  if (whole.empty()) {
    std::size_t zeros = fraction.find_first_not_of('0');
    exponent = -static_cast<int>(zeros);
    fraction.remove_prefix(zeros);
  } else if (fraction.empty()) {
    whole = whole.substr(0, whole.find_last_not_of('0') + 1);
  }
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (count == kNumericDigits) break;
      digits[count++] = c;
    }
  }
  return PackDBaseNumeric(negative, exponent, std::string_view(digits, count));
}

}  // namespace

TDBaseNumeric BcdToDBaseNumeric(std::string_view decimalText) {
  if (std::optional<TDBaseNumeric> plain = PlainDBaseNumeric(decimalText)) return *plain;
  TDecimal d = ParseDecimal(decimalText);
  TDBaseNumeric key{};
  // The number as 0.d1d2...dn x 10^e: the digits from the first significant
  // one to the last, and the power of ten.
  std::string digits = d.Int + d.Frac;
  int exponent = static_cast<int>(d.Int.size());
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    // Zero keeps the position its written form gives its last digit: "0.00"
    // is 10^-2 with no digits, as the other programs key it.
    key[0] = static_cast<std::uint8_t>(kIntLenBase - FractionDigits(decimalText));
    key[1] = 0x01;
    return key;
  }
  digits.erase(0, first);
  exponent -= static_cast<int>(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  if (static_cast<int>(digits.size()) > kNumericDigits) digits.resize(kNumericDigits);
  return PackDBaseNumeric(d.Negative, exponent, digits);
}

std::string DBaseNumericToBcd(const std::uint8_t* key) {
  TDecimal d = DecodeNumeric(key);
  std::string text = d.Negative ? "-" : "";
  text += d.Int.empty() ? "0" : d.Int;
  if (!d.Frac.empty()) text += "." + d.Frac;
  return text;
}

namespace {

// The digits of a numeric key as they are compared. Every comparison of a
// tree descent runs through here, so digits are read in place and only as
// far as the first difference.
struct TKeyDigits {
  const std::uint8_t* Key = nullptr;
  int First = 0;     // first significant digit, kNumericDigits when zero
  int Exponent = 0;  // the power of ten of the first significant digit
  bool Negative = false;

  int Digit(int i) const {
    if (i >= kNumericDigits) return 0;
    std::uint8_t b = Key[2 + i / 2];
    return ((i % 2 == 0 ? b >> 4 : b) & 0x0F) % 10;
  }
  bool Zero() const { return First >= kNumericDigits; }
};

TKeyDigits KeyDigits(const std::uint8_t* key) {
  TKeyDigits k;
  k.Key = key;
  while (k.First < kNumericDigits && k.Digit(k.First) == 0) ++k.First;
  k.Exponent = static_cast<int>(key[0]) - kIntLenBase - k.First;
  k.Negative = !k.Zero() && (key[1] & 0x80) != 0;
  return k;
}

}  // namespace

int CompareDBaseNumeric(const std::uint8_t* a, const std::uint8_t* b) {
  TKeyDigits x = KeyDigits(a);
  TKeyDigits y = KeyDigits(b);
  if (x.Zero() || y.Zero()) {
    if (x.Zero() && y.Zero()) return 0;
    if (x.Zero()) return y.Negative ? 1 : -1;
    return x.Negative ? -1 : 1;
  }
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  int c = 0;
  if (x.Exponent != y.Exponent) {
    c = x.Exponent < y.Exponent ? -1 : 1;
  } else if (x.First == y.First) {
    // Digits at the same places (as in every key written by a program that
    // normalizes them) agree wherever their bytes do: those are passed two
    // digits at a time.
    for (int i = x.First; c == 0 && i < kNumericDigits;) {
      if (i % 2 == 0 && x.Key[2 + i / 2] == y.Key[2 + i / 2]) {
        i += 2;
        continue;
      }
      int dx = x.Digit(i);
      int dy = y.Digit(i);
      if (dx != dy) c = dx < dy ? -1 : 1;
      ++i;
    }
  } else {
    for (int i = 0; c == 0 && (x.First + i < kNumericDigits || y.First + i < kNumericDigits); ++i) {
      int dx = x.Digit(x.First + i);
      int dy = y.Digit(y.First + i);
      if (dx != dy) c = dx < dy ? -1 : 1;
    }
  }
  return x.Negative ? -c : c;
}

double JulianKeyDate(TDateTime value) {
  return value + kJulianKeyOffset;
}

void PutOrderedDouble(std::uint8_t* target, double value) {
  if (value == 0) value = 0;  // -0.0 is 0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  f::PutBE64(target, value >= 0 ? bits ^ kSignBit64 : ~bits);
}

double GetOrderedDouble(const std::uint8_t* source) {
  std::uint64_t bits = f::GetBE64(source);
  bits = (bits & kSignBit64) ? bits ^ kSignBit64 : ~bits;
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string MakeDBaseKey(const TVirtualValue& value, char keyType, int keyLen, bool dBase7,
                         const TKeyTextEncoder& encode) {
  std::string key(static_cast<std::size_t>(keyLen), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(key.data());
  bool null = IsNull(value);
  switch (dBase7 || keyType == ft::kCharacter || keyType == ft::kNumeric || keyType == ft::kDate
              ? keyType
              : 0) {
    case ft::kCharacter:
      key.assign(key.size(), ' ');
      if (!null) CopyText(key, 0, encode(value.Value.AsString()));
      return key;
    case ft::kNumeric: {
      // A number given as text (as numeric fields hold it) is read in place.
      TDBaseNumeric n = !null && value.IsText() && value.Value.Type() == TVariantType::String
                            ? BcdToDBaseNumeric(value.Value.RawBytes())
                            : BcdToDBaseNumeric(DecimalTextOfValue(value));
      std::memcpy(bytes, n.data(), std::min<std::size_t>(n.size(), key.size()));
      return key;
    }
    case ft::kDate: {
      if (key.size() < 8) return key;
      // A blank date sorts after every date, keyed as 1.0E100.
      double julian = null ? kBlankDateKey : JulianKeyDate(DateOfValue(value));
      std::uint64_t bits = 0;
      std::memcpy(&bits, &julian, sizeof bits);
      f::PutLE64(bytes, bits);
      return key;
    }
    case ft::kInteger:
    case ft::kAutoIncrement: {
      if (null || key.size() < 4) return key;
      std::int32_t number = CheckedInt32(value);
      if (number != 0) f::PutBE32(bytes, static_cast<std::uint32_t>(number) ^ kSignBit32);
      return key;
    }
    case ft::kTimestamp: {
      if (null || key.size() < 8) return key;
      TDateTime when = value.Value.Type() == TVariantType::String
                           ? ParseFixedDateTime(value.Value.RawBytes()).value_or(0)
                           : value.Value.AsFloat();
      if (when == 0) return key;
      double ms = DateTimeToTimeStampMs(when);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &ms, sizeof bits);
      f::PutBE64(bytes, bits);
      return key;
    }
    case ft::kDouble:
      if (!null && key.size() >= 8) PutOrderedDouble(bytes, value.Value.AsFloat());
      return key;
    default:
      throw Exception(fmt::sprintf("Unknown fType %s", Letter(keyType)));
  }
}

std::string MakeFoxProKey(const TVirtualValue& value, char keyType, int keyLen, bool nullMarker,
                          const TKeyTextEncoder& encode) {
  if (nullMarker) {
    // A leading byte tells NULL (all zeros) from a value (0x80, then the
    // value's key), so NULL sorts first.
    if (IsNull(value) || keyLen < 1)
      return std::string(static_cast<std::size_t>(std::max(keyLen, 0)), '\0');
    return static_cast<char>(0x80) + MakeFoxProKey(value, keyType, keyLen - 1, false, encode);
  }
  std::string key(static_cast<std::size_t>(keyLen), '\0');
  // NULL and a blank value (also of a field that may hold NULL) are keyed as
  // the value the other programs read from the blank field: blanks, 0, day 0
  // for dates, false.
  bool null = IsNull(value);
  auto* bytes = reinterpret_cast<std::uint8_t*>(key.data());
  auto room = [&](std::size_t n) { return key.size() >= n; };
  switch (keyType) {
    case ft::kCharacter:
      key.assign(key.size(), ' ');
      if (!null) CopyText(key, 0, encode(value.Value.AsString()));
      return key;
    case ft::kVarchar:
      if (!null) CopyText(key, 0, encode(value.Value.AsString()));
      return key;
    case ft::kVarbinary:
      if (null) return key;
      if (value.ValueType == vkString) {
        CopyText(key, 0, encode(value.Value.AsString()));
      } else if (value.ValueType == vkBlob) {
        if (value.Value.Type() != TVariantType::Bytes &&
            value.Value.Type() != TVariantType::String) {
          throw Exception(fmt::sprintf("Unknown v_type %d", static_cast<int>(value.Value.Type())));
        }
        CopyText(key, 0, value.Value.RawBytes());
      } else {
        throw Exception(fmt::sprintf("Unknown ValueType %d", static_cast<int>(value.ValueType)));
      }
      return key;
    case ft::kInteger:
    case ft::kAutoIncrement:
      if (room(4)) {
        std::int32_t number = null ? 0 : CheckedInt32(value);
        f::PutBE32(bytes, static_cast<std::uint32_t>(number) ^ kSignBit32);
      }
      return key;
    case ft::kBinary:
    case ft::kFloat:
    case ft::kNumeric:
      if (room(8)) PutOrderedDouble(bytes, null ? 0.0 : value.Value.AsFloat());
      return key;
    case ft::kDate:
      if (room(8)) {
        double julian = 0;
        if (!null) {
          TDateTime date = value.ValueType == vkFloat ? value.Value.AsFloat() : DateOfValue(value);
          julian = JulianKeyDate(std::floor(date));
        }
        PutOrderedDouble(bytes, julian);
      }
      return key;
    case ft::kDateTime:
      if (room(8)) PutOrderedDouble(bytes, null ? 0.0 : JulianKeyDate(value.Value.AsDateTime()));
      return key;
    case ft::kCurrency:
      if (room(8)) {
        std::int64_t scaled = 0;
        if (!null) {
          scaled = value.Value.Type() == TVariantType::Currency
                       ? value.Value.CurrencyScaled()
                       : std::llround(value.Value.AsFloat() * 10000.0);
        }
        f::PutBE64(bytes, static_cast<std::uint64_t>(scaled) ^ kSignBit64);
      }
      return key;
    case ft::kLogical:
      if (room(1)) key[0] = !null && value.Value.AsBool() ? 'T' : 'F';
      return key;
    default:
      throw Exception(fmt::sprintf("Unknown fType %s", Letter(keyType)));
  }
}

namespace {

int CompareBytes(std::string_view a, std::string_view b, bool stopAtZero) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<std::uint8_t>(a[i]);
    auto y = static_cast<std::uint8_t>(b[i]);
    if (stopAtZero && x == 0 && y == 0) return 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int CompareMDXKeys(std::string_view a, std::string_view b, char keyType) {
  const auto* x = reinterpret_cast<const std::uint8_t*>(a.data());
  const auto* y = reinterpret_cast<const std::uint8_t*>(b.data());
  auto need = [&](std::size_t n) {
    if (a.size() < n || b.size() < n) {
      throw Exception(fmt::sprintf("Unknown type %s or cannot be indexed", Letter(keyType)));
    }
  };
  switch (keyType) {
    case ft::kCharacter:
      return CompareBytes(a, b, true);
    case ft::kNumeric:
      need(12);
      return CompareDBaseNumeric(x, y);
    case ft::kDate: {
      need(8);
      std::uint64_t p = f::GetLE64(x);
      std::uint64_t q = f::GetLE64(y);
      double u = 0;
      double v = 0;
      std::memcpy(&u, &p, sizeof u);
      std::memcpy(&v, &q, sizeof v);
      return Sign(u, v);
    }
    // Both integer kinds compare by value: four zero bytes stand for 0 and
    // must not sort below the negative numbers.
    case ft::kInteger:
    case ft::kAutoIncrement: {
      need(4);
      std::int64_t u = DecodeDBase7Int(x);
      std::int64_t v = DecodeDBase7Int(y);
      return u < v ? -1 : (u > v ? 1 : 0);
    }
    case ft::kTimestamp:
      need(8);
      return Sign(DecodeBigEndianDouble(x), DecodeBigEndianDouble(y));
    case ft::kDouble: {
      need(8);
      auto decode = [](const std::uint8_t* p) {
        return f::GetBE64(p) == 0 ? 0.0 : GetOrderedDouble(p);
      };
      return Sign(decode(x), decode(y));
    }
    default:
      throw Exception(fmt::sprintf("Unknown type %s or cannot be indexed", Letter(keyType)));
  }
}

int CompareCDXKeys(std::string_view a, std::string_view b, char keyType) {
  if (!CDXKeysCompare(keyType)) {
    throw Exception(fmt::sprintf("Unknown type %s or cannot be indexed", Letter(keyType)));
  }
  return CompareBytes(a, b, CDXKeysStopAtZero(keyType));
}

bool CDXKeysStopAtZero(char keyType) {
  return keyType == ft::kCharacter || keyType == ft::kVarbinary || keyType == ft::kVarchar;
}

bool CDXKeysCompare(char keyType) {
  switch (keyType) {
    case ft::kBinary:
    case ft::kDate:
    case ft::kFloat:
    case ft::kInteger:
    case ft::kAutoIncrement:
    case ft::kLogical:
    case ft::kNumeric:
    case ft::kDateTime:
    case ft::kCurrency:
    case ft::kCharacter:
    case ft::kVarbinary:
    case ft::kVarchar:
      return true;
    default:
      return false;
  }
}

}  // namespace tabulith::dbf

// The table side: the key of a value for one tag of the table's index.
#include "UDBFDBaseIV.h"
#include "UDBFFoxPro.h"

namespace tabulith::dbf {

bool TDBFDBaseIV::GetIndexKeyData(const TVirtualValue& value, int fieldNo, std::string& key,
                                  int idxNo) {
  TDBFIndexFile* index = IndexFile();
  if (!index) return false;
  // The key value first: it may settle the tag's key type.
  TVirtualValue computed;
  const TVirtualValue& keyValue = IndexKeyValue(value, fieldNo, idxNo, computed);
  key = MakeDBaseKey(keyValue, index->GetIndexKeyType(idxNo), index->GetIndexKeyLength(idxNo),
                     DBFFormat() == dfdBaseVII,
                     [this](std::string_view text) { return EncodeText(text); });
  return true;
}

bool TDBFFoxPro::GetIndexKeyData(const TVirtualValue& value, int fieldNo, std::string& key,
                                 int idxNo) {
  TDBFIndexFile* index = IndexFile();
  if (!index) return false;
  TVirtualValue computed;
  const TVirtualValue& keyValue = IndexKeyValue(value, fieldNo, idxNo, computed);
  key = MakeFoxProKey(keyValue, index->GetIndexKeyType(idxNo), index->GetIndexKeyLength(idxNo),
                      index->GetIndexNullMarker(idxNo),
                      [this](std::string_view text) { return EncodeText(text); });
  return true;
}

}  // namespace tabulith::dbf
