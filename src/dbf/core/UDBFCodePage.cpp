/*
 * Answers code page questions from one table indexed by TDBFCodePage, each entry holding a name, a
 * driver byte, a code page number and a suffix. Lookups go by enum value, name, driver byte, the
 * process ANSI setting and dBase VII driver names. DBase7DriverName builds such names, and
 * CodePageOfDriverName reads them back. IconvNameOfCodePage turns a number into a converter name.
 */
#include "UDBFCodePage.h"

#include <array>

#include "UEncoding.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// Each entry's position must equal its TDBFCodePage value, since lookups cast indexes to the enum;
// several entries share a number, so searches by number return the first.
constexpr std::array<TDBFCodePageInfo, dpCodePageCount> kCodePages = {{
    {"dpDefault", 0x00, 0, ""},
    {"dpUnitedStatesOEM", 0x01, 437, "US0"},
    {"dpGreekDOS437G", 0x6A, 737, "GR0"},
    {"dpWesternEuropeanDOS", 0x02, 850, "UK0"},
    {"dpCentralEuropeanDOS", 0x64, 852, "CZ0"},
    {"dpTurkishDOS", 0x6B, 857, "TR0"},
    {"dpPortugueseDOS", 0x24, 860, "PT0"},
    {"dpIcelandicDOS", 0x67, 861, "IC0"},
    {"dpFrenchCanadianDOS", 0x6C, 863, ""},
    {"dpNordicDOS", 0x66, 865, "NO"},
    {"dpCyrillicDOS", 0x65, 866, "RU0"},
    {"dpThai", 0x7C, 874, "TH0"},
    {"dpJapanese", 0x7B, 932, "JP0"},
    {"dpChineseSimplified", 0x7A, 936, "CS0"},
    {"dpChineseTraditional", 0x78, 950, "CH0"},
    {"dpKorean", 0x79, 949, "KO0"},
    {"dpCentralEuropeanANSI", 0xC8, 1250, "CZ0"},
    {"dpCyrillicANSI", 0xC9, 1251, "RU0"},
    {"dpWindowsANSILatin1", 0x03, 1252, "UK0"},
    {"dpGreekANSI", 0xCB, 1253, "GR0"},
    {"dpTurkishANSI", 0xCA, 1254, "TR0"},
    {"dpHebrewANSI", 0x7D, 1255, "REW"},
    {"dpArabicANSI", 0x7E, 1256, "AR0"},
    {"dpBalticANSI", 0xCC, 1257, ""},
    {"dpStandartMacintosh", 0x04, 10000, "UK0"},
    {"dpDanishDOS", 0x08, 865, "DA0"},
    {"dpDutchDOS", 0x09, 437, "NL0"},
    {"dpDutchDOSInternational", 0x0A, 850, "NL0"},
    {"dpFinnishDOS", 0x0B, 437, "FI0"},
    {"dpFrenchDOS", 0x0D, 437, "FR0"},
    {"dpFrenchDOSInternational", 0x0E, 850, "FR0"},
    {"dpGermanDOS", 0x0F, 437, "DE0"},
    {"dpGermanDOSInternational", 0x10, 850, "DE0"},
    {"dpItalianDOS", 0x11, 437, "IT0"},
    {"dpItalianDOSInternational", 0x12, 850, "IT1"},
    {"dpJapaneseShiftJIS", 0x13, 932, "JP0"},
    {"dpSpanishDOSInternational", 0x14, 850, "ES0"},
    {"dpSwedishDOS", 0x15, 437, "SV0"},
    {"dpSwedishDOSInternational", 0x16, 850, "SV1"},
    {"dpNorwegianDOS", 0x17, 865, "NO0"},
    {"dpSpanishDOS", 0x18, 437, "ES1"},
    {"dpEnglishDOSGreatBritain", 0x19, 437, "UK0"},
    {"dpEnglishDOSGreatBritainInt", 0x1A, 850, "UK0"},
    {"dpEnglishDOSUnitedStates", 0x1B, 437, "US0"},
    {"dpFrenchDOSCanada", 0x1C, 863, "CF1"},
    {"dpFrenchDOSCanadaInt", 0x1D, 850, "CF1"},
    {"dpCzechDOS", 0x1F, 852, "CZ0"},
    {"dpHungarianDOS", 0x22, 852, "HDC"},
    {"dpPolishDOS", 0x23, 852, "PO0"},
    {"dpPortugueseDOSInternational", 0x25, 850, "PT0"},
    {"dpRussianDOS", 0x26, 866, "RU0"},
    {"dpEnglishDOSUnitedStatesInt", 0x37, 850, "US0"},
    {"dpRomanianDOS", 0x40, 852, ""},
    {"dpChineseGBK", 0x4D, 936, "CN0"},
    {"dpKoreanANSI", 0x4E, 949, "KO0"},
    {"dpChineseBig5", 0x4F, 950, "TW0"},
    {"dpThaiANSI", 0x50, 874, "TH0"},
    {"dpWesternEuropeanANSI", 0x58, 1252, "WE0"},
    {"dpSpanishANSI", 0x59, 1252, "ES0"},
    {"dpKamenickyCzechDOS", 0x68, 895, "CZ0"},
    {"dpMazoviaPolishDOS", 0x69, 620, "PO1"},
    {"dpGreekDOS", 0x86, 737, "GR0"},
    {"dpSlovenianDOS", 0x87, 852, "SL0"},
    {"dpTurkishOEM", 0x88, 857, "TR0"},
    {"dpRussianMacintosh", 0x96, 10007, "RU0"},
    {"dpEasternEuropianMacintosh", 0x97, 10029, "CZ0"},
    {"dpGreekMacintosh", 0x98, 10006, "GR0"},
}};

}  // namespace

const TDBFCodePageInfo& CodePageInfo(TDBFCodePage codePage) {
  // An out-of-range value falls back to the dpDefault entry instead of throwing.
  return kCodePages.at(codePage < dpCodePageCount ? codePage : dpDefault);
}

std::optional<TDBFCodePage> CodePageFromName(const std::string& name) {
  for (std::size_t i = 0; i < kCodePages.size(); ++i) {
    if (SameText(kCodePages[i].Name, name)) return static_cast<TDBFCodePage>(i);
  }
  return std::nullopt;
}

TDBFCodePage CodePageOfAnsiSetting() {
  std::string name = AnsiCodePage();
  std::size_t digits = name.find_first_of("0123456789");
  // With no digit in the setting the number is 0, which the loop never searches, so dpDefault
  // results.
  int number =
      digits == std::string::npos ? 0 : static_cast<int>(StrToInt64Def(name.substr(digits), 0));
  // Starts at 1 because entry 0 has number 0; for a shared number such as 437 the earliest entry
  // wins.
  for (std::size_t i = 1; i < kCodePages.size() && number > 0; ++i) {
    if (kCodePages[i].CodePage == number) return static_cast<TDBFCodePage>(i);
  }
  return dpDefault;
}

int CodePageOfDriverByte(std::uint8_t driverByte) {
  // dpDefault (byte 0) is no driver at all, so it is left out of the search.
  for (std::size_t i = 1; i < kCodePages.size(); ++i) {
    if (kCodePages[i].DriverByte == driverByte) return kCodePages[i].CodePage;
  }
  return 0;
}

std::string DBase7DriverName(TDBFCodePage codePage) {
  if (codePage == dpDefault) return "DBWINUS0";
  const TDBFCodePageInfo& info = CodePageInfo(codePage);
  std::string name = "DB";
  // Pages 1250..1257 get "WIN" before the suffix, others their number: 1251 with "RU0" gives
  // "DBWINRU0", 866 with "RU0" gives "DB866RU0".
  if (info.CodePage >= 1250 && info.CodePage <= 1257) {
    name += "WIN";
  } else {
    name += std::to_string(info.CodePage);
  }
  return name + info.Suffix;
}

int CodePageOfDriverName(const std::string& name) {
  if (name.size() < 3 || !StartsText("DB", name)) return 0;
  // "DBWINRU0" (code page 1251) and the other names this engine writes, by
  // their suffix; "DBWINUS0" stays the ANSI setting.
  for (std::size_t i = 1; i < kCodePages.size(); ++i) {
    TDBFCodePage codePage = static_cast<TDBFCodePage>(i);
    // Names this engine writes map back through the table first; for a name two entries share, the
    // earlier wins.
    if (SameText(DBase7DriverName(codePage), name)) return kCodePages[i].CodePage;
  }
  if (StartsText("WIN", name.substr(2))) {
    std::string rest = name.substr(5);
    std::size_t digits = 0;
    while (digits < rest.size() && IsAsciiDigit(rest[digits])) ++digits;
    // "DBWINUS0" names the ANSI setting; only a plain number is a code page.
    if (digits == 0 || digits != rest.size()) return 0;
    return static_cast<int>(StrToInt64Def(rest, 0));
  }
  int value = 0;
  // Otherwise the digits after "DB" are read up to a non-digit, e.g. "DB437XX0" gives 437;
  // checking value < 100000 before each step stops after six digits, keeping the value within int
  // range.
  for (std::size_t i = 2; i < name.size() && IsAsciiDigit(name[i]) && value < 100000; ++i) {
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

std::string IconvNameOfCodePage(int codePage) {
  switch (codePage) {
    case 0:
      return "";
    case 10000:
      return "MACINTOSH";
    case 10006:
      return "MACGREEK";
    case 10007:
      return "MACCYRILLIC";
    case 10029:
      return "MAC-CENTRALEUROPE";
    case 620:
      return "CP852";  // Mazovia is not known to iconv; CP852 is the closest Polish DOS page
    case 895:
      return "CP852";  // Kamenicky likewise
    default:
      // Every other number becomes "CP" plus its digits, e.g. 1251 gives "CP1251".
      return "CP" + std::to_string(codePage);
  }
}

}  // namespace tabulith::dbf
