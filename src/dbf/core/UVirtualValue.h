#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UDateTime.h"

// Values inside the DBF engine. TVariant is the value a field reads as (or
// the value a caller hands over); TVirtualValue wraps it with the kind the SQL
// layer gives it. Text is always UTF-8; bytes are kept as they are.
namespace tabulith::dbf {

enum class TVariantType : std::uint8_t {
  Null,   // no value
  Empty,  // never assigned
  Boolean,
  Integer,   // 64-bit
  Float,     // double
  Currency,  // 64-bit integer scaled by 10 000
  Date,      // TDateTime
  String,    // UTF-8 text
  Bytes      // raw bytes
};

class TVariant {
 public:
  TVariant() = default;  // Null
  static TVariant Null() { return TVariant(); }
  static TVariant Empty();
  static TVariant FromBool(bool value);
  static TVariant FromInt(std::int64_t value);
  static TVariant FromFloat(double value);
  static TVariant FromCurrencyScaled(std::int64_t scaled);
  static TVariant FromDate(TDateTime value);
  static TVariant FromString(std::string text);
  static TVariant FromBytes(std::string bytes);

  // The same values set in place: a variant that is set again and again (a
  // bound parameter, a row handed to the table) keeps its text's memory for
  // the next value instead of allocating it anew.
  void SetNull();
  void SetBool(bool value);
  void SetInt(std::int64_t value);
  void SetFloat(double value);
  void SetString(std::string_view text);
  void SetBytes(std::string_view bytes);

  TVariantType Type() const { return type_; }
  bool IsNull() const { return type_ == TVariantType::Null; }
  bool IsNullOrEmpty() const { return type_ == TVariantType::Null || type_ == TVariantType::Empty; }

  // Conversions follow the desktop variant rules: numbers from text are
  // read with "." (and, for text, the locale's decimal separator); a text
  // that is not a number throws EConvertError. Null converts to 0/false/"".
  bool AsBool() const;
  std::int64_t AsInt64() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  // Text form: numbers in shortest round-trip form, dates "yyyy-mm-dd" (with
  // " hh:mm:ss" when there is a time), booleans "True"/"False".
  std::string AsString() const;
  // The raw bytes of a Bytes or String value.
  const std::string& RawBytes() const { return text_; }
  std::int64_t CurrencyScaled() const { return int_; }

  bool operator==(const TVariant& other) const;

 private:
  // Type and numbers set, the text emptied (its memory kept unless large).
  void Reset(TVariantType type);

  TVariantType type_ = TVariantType::Null;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
};

// The kinds the SQL layer gives a value; the numbers are fixed.
enum TVirtualValueKind : std::uint8_t {
  vkNone = 0,
  vkInteger = 1,
  vkFloat = 2,
  vkString = 3,
  vkAnsiString = 4,
  vkWideString = 5,
  vkBlob = 6
};

// One value handed to the table for a field. All three text kinds carry
// UTF-8 text in Value; they differ only in where the text came from.
struct TVirtualValue {
  TVirtualValueKind ValueType = vkNone;
  TVariant Value;

  static TVirtualValue None() { return {}; }
  static TVirtualValue Integer(std::int64_t value);
  static TVirtualValue Float(double value);
  static TVirtualValue Text(std::string text, TVirtualValueKind kind = vkString);
  static TVirtualValue Blob(std::string bytes);
  // Any variant, with the kind derived from its type (booleans and dates
  // travel as vkInteger/vkFloat the way SQL hands them over).
  static TVirtualValue FromVariant(const TVariant& value);

  bool IsText() const {
    return ValueType == vkString || ValueType == vkAnsiString || ValueType == vkWideString;
  }
};
using TVirtualValues = std::vector<TVirtualValue>;

// Generic data types of a field as the SQL layer declares it.
enum class TVirtualDataType : std::uint8_t {
  VarChar,
  ExtVarChar,
  WVarChar,
  ExtWVarChar,
  Char,
  WChar,
  TinyInt,
  SmallInt,
  Integer,
  BigInt,
  Byte,
  Word,
  LongWord,
  UBigInt,
  Real,
  Float,
  Extended,
  Money,
  BCD,
  FmtBCD,
  Date,
  Time,
  DateTime,
  TimeStamp,
  TimeStampOffset,
  Boolean,
  Bytes,
  VarBytes,
  ExtVarBytes,
  Blob,
  Text,
  WText,
  Object,
  Array,
  ATable,
  Guid,
  Cursor,
  Xml,
  Numeric
};
// "VARCHAR", "INTEGER", "NUMERIC", ...
const char* VirtualDataTypeName(TVirtualDataType type);

// A field as the SQL layer sees it.
struct TVirtualFieldDesc {
  std::string Name;
  int DbfType = 0;  // engine type code (2501 Char, 2515 Numeric, ...)
  TVirtualDataType DataType = TVirtualDataType::Blob;
  int Length = 0;
  int Scale = 0;
  bool IsKey = false;
  bool IsAutoIncrement = false;
  bool Required = false;
  bool Hidden = false;
  TVariant DefaultValue;
  int FieldNo = 0;
};
using TVirtualFieldDescs = std::vector<TVirtualFieldDesc>;

// Engine type codes.
inline constexpr int kDbfTypeChar = 2501;
inline constexpr int kDbfTypeVarChar = 2503;
inline constexpr int kDbfTypeMemo = 2505;
inline constexpr int kDbfTypeAutoincrement = 552;
inline constexpr int kDbfTypeLogical = 2520;
inline constexpr int kDbfTypeInteger = 2509;
inline constexpr int kDbfTypeFloat = 2512;
inline constexpr int kDbfTypeDouble = 2513;
inline constexpr int kDbfTypeCurrency = 551;
inline constexpr int kDbfTypeNumeric = 2515;
inline constexpr int kDbfTypeDate = 2517;
inline constexpr int kDbfTypeTime = 2518;
inline constexpr int kDbfTypeVarBinary = 2522;
inline constexpr int kDbfTypeBlob = 2523;

}  // namespace tabulith::dbf
