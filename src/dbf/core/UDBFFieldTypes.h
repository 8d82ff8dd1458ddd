#pragma once

// The letters that stand for field types in .DBF descriptors, named once.
// A letter means the same thing in every variant that has it, except 'B':
// a binary memo in dBase IV and later, a double in Visual FoxPro.
namespace tabulith::dbf::ft {

inline constexpr char kCharacter = 'C';
inline constexpr char kNumeric = 'N';
inline constexpr char kFloat = 'F';
inline constexpr char kDate = 'D';
inline constexpr char kLogical = 'L';
inline constexpr char kMemo = 'M';
inline constexpr char kGeneral = 'G';
inline constexpr char kBinary = 'B';  // Visual FoxPro: double
inline constexpr char kDouble = 'O';
inline constexpr char kInteger = 'I';
inline constexpr char kAutoIncrement = '+';
inline constexpr char kTimestamp = '@';
inline constexpr char kDateTime = 'T';
inline constexpr char kCurrency = 'Y';
inline constexpr char kVarchar = 'V';
inline constexpr char kVarbinary = 'Q';
inline constexpr char kBlob = 'W';
inline constexpr char kPicture = 'P';
inline constexpr char kNullFlags = '0';  // Visual FoxPro's hidden _NullFlags field

}  // namespace tabulith::dbf::ft
