#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The code pages a table can be written in, with the language driver byte of
// the header and the suffix used to build dBase VII driver names.
namespace tabulith::dbf {

enum TDBFCodePage : std::uint8_t {
  dpDefault,
  dpUnitedStatesOEM,
  dpGreekDOS437G,
  dpWesternEuropeanDOS,
  dpCentralEuropeanDOS,
  dpTurkishDOS,
  dpPortugueseDOS,
  dpIcelandicDOS,
  dpFrenchCanadianDOS,
  dpNordicDOS,
  dpCyrillicDOS,
  dpThai,
  dpJapanese,
  dpChineseSimplified,
  dpChineseTraditional,
  dpKorean,
  dpCentralEuropeanANSI,
  dpCyrillicANSI,
  dpWindowsANSILatin1,
  dpGreekANSI,
  dpTurkishANSI,
  dpHebrewANSI,
  dpArabicANSI,
  dpBalticANSI,
  dpStandartMacintosh,
  dpDanishDOS,
  dpDutchDOS,
  dpDutchDOSInternational,
  dpFinnishDOS,
  dpFrenchDOS,
  dpFrenchDOSInternational,
  dpGermanDOS,
  dpGermanDOSInternational,
  dpItalianDOS,
  dpItalianDOSInternational,
  dpJapaneseShiftJIS,
  dpSpanishDOSInternational,
  dpSwedishDOS,
  dpSwedishDOSInternational,
  dpNorwegianDOS,
  dpSpanishDOS,
  dpEnglishDOSGreatBritain,
  dpEnglishDOSGreatBritainInt,
  dpEnglishDOSUnitedStates,
  dpFrenchDOSCanada,
  dpFrenchDOSCanadaInt,
  dpCzechDOS,
  dpHungarianDOS,
  dpPolishDOS,
  dpPortugueseDOSInternational,
  dpRussianDOS,
  dpEnglishDOSUnitedStatesInt,
  dpRomanianDOS,
  dpChineseGBK,
  dpKoreanANSI,
  dpChineseBig5,
  dpThaiANSI,
  dpWesternEuropeanANSI,
  dpSpanishANSI,
  dpKamenickyCzechDOS,
  dpMazoviaPolishDOS,
  dpGreekDOS,
  dpSlovenianDOS,
  dpTurkishOEM,
  dpRussianMacintosh,
  dpEasternEuropianMacintosh,
  dpGreekMacintosh,
  dpCodePageCount  // not a code page: the number of entries
};

struct TDBFCodePageInfo {
  const char* Name;         // "dpUnitedStatesOEM"
  std::uint8_t DriverByte;  // written at header offset 29
  int CodePage;             // Windows code page number, 0 = the ANSI setting
  const char* Suffix;       // dBase VII driver-name suffix, "" when none
};

const TDBFCodePageInfo& CodePageInfo(TDBFCodePage codePage);
std::optional<TDBFCodePage> CodePageFromName(const std::string& name);

// The code page entry of the ANSI setting (the first whose Windows code page
// it is), for tables that are written in it; dpDefault when none is.
TDBFCodePage CodePageOfAnsiSetting();

// The Windows code page of a header's driver byte; 0 when the byte is unknown.
int CodePageOfDriverByte(std::uint8_t driverByte);

// The dBase VII driver name: "DBWINUS0" for dpDefault, else "DB", then "WIN"
// for code pages 1250-1257 or the code page number, then the suffix.
std::string DBase7DriverName(TDBFCodePage codePage);

// The code page a dBase VII driver name stands for: it must start with "DB"
// (any case) and be at least 3 characters; "DBWIN<n>" gives n (0 when not a
// number), otherwise the decimal digits after "DB". 0 when nothing fits.
int CodePageOfDriverName(const std::string& name);

// The iconv name of a Windows code page, or "" for 0 (the ANSI setting).
std::string IconvNameOfCodePage(int codePage);

}  // namespace tabulith::dbf
