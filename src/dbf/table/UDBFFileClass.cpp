/*
 * Works out which DBF variant a table file is, and maps each variant to a name and to a factory
 * for its table class. DetectDBFFormat reads the start of the file, looks for index and memo files
 * beside it, and hands both to DetectDBFFormatFromBytes. That function takes a first guess from
 * the version byte. For version 0x03 it refines the guess from the header flags, the descriptor
 * area and the hints. Unless the version byte alone decides, it then raises the guess for each
 * field letter through NeededFormat. Raising relies on the order of TDBFFormat, where a later
 * value counts as a format that holds more.
 */
#include "UDBFFileClass.h"

#include <array>
#include <filesystem>
#include <vector>

#include <fmt/printf.h>

#include "UDBFClipper.h"
#include "UDBFDBaseIV.h"
#include "UDBFDBaseVII.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFFoxPro.h"
#include "UDBFVisualFoxPro.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

namespace {

// Indexed by TDBFFormat value, so the order must match the enum: DBFFormatName and
// TryDBFFormatFromName convert between index and format through this table.
constexpr std::array<const char*, 10> kFormatNames = {
    "dfAuto",    "dfdBaseIII",     "dfdBaseIV",  "dfdBaseV",   "dfdBaseVII",
    "dfFoxPro2", "dfVisualFoxPro", "dfHiPerSix", "dfCodebase", "dfClipper"};

template <class TTable>
std::unique_ptr<TDBFDBase> Make(const std::string& database, const std::string& tableName) {
  return std::make_unique<TTable>(database, tableName);
}

// Letters each detected format accepts; a letter the candidate accepts does
// not raise it.
bool Accepts(TDBFFormat format, char letter) {
  std::string_view letters;
  switch (format) {
    case dfdBaseIII:
    case dfHiPerSix:
      letters = "CDLMN";
      break;
    case dfFoxPro2:
      letters = "CDFGLMNP";
      break;
    case dfdBaseV:
      letters = "CDLMNBFGO";
      break;
    case dfdBaseVII:
      letters = "CDLMN+@BFGIO";
      break;
    case dfVisualFoxPro:
      letters = "CDLMN0BFGIPQTVWY";
      break;
    // dfAuto, dfdBaseIV, dfCodebase and dfClipper accept no letter here, so every letter of theirs
    // falls through to NeededFormat's own switch.
    default:
      return false;
  }
  return letters.find(letter) != std::string_view::npos;
}

// Returns the candidate when it already holds the letter, otherwise the format this switch assigns
// to the letter. Example: candidate dfAuto accepts nothing, so a character field yields
// dfdBaseIII, and the caller then raises dfAuto to it.
TDBFFormat NeededFormat(TDBFFormat candidate, char letter) {
  if (Accepts(candidate, letter)) return candidate;
  switch (letter) {
    case ft::kCharacter:
    case ft::kDate:
    case ft::kLogical:
    case ft::kMemo:
    case ft::kNumeric:
      return dfdBaseIII;
    case ft::kAutoIncrement:
    case ft::kTimestamp:
    case ft::kBinary:
    case ft::kDouble:
      return dfdBaseVII;
    case ft::kFloat:
    case ft::kGeneral:
      // Letters of dBase IV and V (and of FoxPro 2, which other signs name).
      return candidate == dfdBaseVII ? dfdBaseVII : dfdBaseV;
    case ft::kInteger:
      return candidate == dfdBaseVII ? dfdBaseVII : dfVisualFoxPro;
    default:
      return dfVisualFoxPro;
  }
}

// The tests run in this order, so a byte equal to one of the exact HiPer-Six or FoxPro 2 values
// never reaches the bit tests below. A byte that matches no test gives dfAuto, which leaves the
// choice to the field letters.
TDBFFormat FormatOfVersion(std::uint8_t version) {
  if (version == f::kVersionHiPerSixMemo) return dfHiPerSix;
  if (version == f::kVersionFoxPro2Memo || version == f::kVersionFoxPro2Earlier) return dfFoxPro2;
  if ((version & 0xF0) == f::kVersionVisualFoxPro) return dfVisualFoxPro;
  if ((version & 7) == 4) return dfdBaseVII;
  if (version & 8) return dfdBaseV;
  if ((version & 3) == 3) return dfdBaseIII;
  return dfAuto;
}

// Version bytes that only one variant writes. Those name the variant
// whatever its fields are: FoxPro 2 has F and G fields as dBase IV does,
// yet reads '?' logicals and blank numbers as NULL, so a letter must not
// move it to another variant. 0x03 and 0x83 (every dBase III descendant)
// and 0x75 (what earlier versions of this program wrote) say less.
bool VersionDecides(std::uint8_t version) {
  // For FoxPro 2 only the memo variant of the version byte decides; the other FoxPro 2 byte still
  // lets field letters raise the format.
  switch (FormatOfVersion(version)) {
    case dfFoxPro2:
      return version == f::kVersionFoxPro2Memo;
    case dfVisualFoxPro:
    case dfdBaseVII:
    case dfHiPerSix:
    case dfdBaseV:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Values outside the table print as their number, so error messages show something for any value.
std::string DBFFormatName(TDBFFormat format) {
  if (format < kFormatNames.size()) return kFormatNames[format];
  return std::to_string(static_cast<int>(format));
}

// Matches through SameText; an unknown name returns false and leaves format untouched.
bool TryDBFFormatFromName(const std::string& name, TDBFFormat& format) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
    if (SameText(kFormatNames[i], name)) {
      format = static_cast<TDBFFormat>(i);
      return true;
    }
  }
  return false;
}

// Returns a factory rather than a table, so callers build one later with a database and table
// name. dfAuto and values beyond the list throw, so a format must be settled before this is
// called.
TDBFFileClass TDBFDBase::GetFileClass(TDBFFormat format) {
  switch (format) {
    case dfdBaseIII:
      return &Make<TDBFDBase>;
    case dfdBaseIV:
      return &Make<TDBFDBaseIV>;
    case dfdBaseV:
      return &Make<TDBFDBaseV>;
    case dfdBaseVII:
      return &Make<TDBFDBaseVII>;
    case dfFoxPro2:
      return &Make<TDBFFoxPro>;
    case dfVisualFoxPro:
      return &Make<TDBFVisualFoxPro>;
    case dfHiPerSix:
      return &Make<TDBFHiPerSix>;
    case dfCodebase:
      return &Make<TDBFCodebase>;
    case dfClipper:
      return &Make<TDBFClipper>;
    default:
      throw Exception(fmt::sprintf("Unknown DBFFormat %s", DBFFormatName(format)));
  }
}

TDBFFormat DetectDBFFormatFromBytes(const std::string& bytes) {
  return DetectDBFFormatFromBytes(bytes, TFormatHints());
}

TDBFFormat DetectDBFFormatFromBytes(const std::string& bytes, const TFormatHints& hints) {
  // Rejecting short input here keeps the fixed header reads below inside the buffer.
  if (bytes.size() < f::kHeaderSize) {
    throw Exception(fmt::sprintf("Invalid header size (%d): %s", bytes.size(), ""));
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  TDBFFormat candidate = FormatOfVersion(data[f::kHdrVersion]);
  bool dBase7 = candidate == dfdBaseVII;
  std::size_t size = dBase7 ? f::kDB7FieldSize : f::kFieldSize;
  std::size_t typeOffset = dBase7 ? f::kDB7FldType : f::kFldType;
  // The header's data offset bounds the descriptor area; clamping it to the bytes read keeps every
  // descriptor read inside the buffer even when the offset reaches past them.
  std::size_t dataOffset = f::GetLE16(data + f::kHdrDataOffset);
  std::size_t end = std::min<std::size_t>(dataOffset, bytes.size());
  std::size_t pos = dBase7 ? f::kDBase7HeaderSize : f::kHeaderSize;
  bool indexFlags = false;
  std::vector<char> letters;
  // Stops at the terminator byte, at the end of the area, or before a descriptor that would not
  // fit whole, so pos rests on the terminator when one was found.
  for (; pos < end && data[pos] != f::kTerminator && pos + size <= end; pos += size) {
    letters.push_back(static_cast<char>(data[pos + typeOffset]));
    if (!dBase7 && data[pos + f::kFldMDXFlag] == 1) indexFlags = true;
  }
  if (data[f::kHdrVersion] == f::kVersionDBase3) {
    // 0x03 is written by dBase III, IV, V, Clipper and FoxPro 2 alike; the
    // rest of the file tells them apart.
    std::uint8_t flags = data[f::kHdrFlags];
    // True when a terminator ends the descriptors and the data begins exactly one byte plus the
    // FoxPro padding after it.
    bool foxArea =
        pos < end && data[pos] == f::kTerminator && dataOffset == pos + 1 + f::kFoxProPadding;
    bool hasIndex = (flags & f::kFlagHasIndex) != 0;
    if ((flags & f::kFlagHasFoxMemo) != 0 || foxArea || (hasIndex && hints.Cdx) ||
        (hints.Fpt && !hints.Dbt)) {
      candidate = dfFoxPro2;
    } else if (indexFlags || (hasIndex && hints.Mdx)) {
      candidate = dfdBaseV;
    }
  }
  // The candidate may already have been changed by the 0x03 branch; a deciding version byte skips
  // the letter pass entirely.
  if (VersionDecides(data[f::kHdrVersion])) return candidate;
  for (char letter : letters) {
    TDBFFormat needed = NeededFormat(candidate, letter);
    // Only a raise is taken. Example: a table with only dBase III letters stays dfdBaseIII, and
    // one letter mapped to dfdBaseVII lifts it there, where later plain letters leave it.
    if (needed > candidate || (candidate == dfClipper && needed == dfVisualFoxPro)) {
      candidate = needed;
    }
  }
  return candidate;
}

TDBFFormat DetectDBFFormat(const std::string& fileName, TDBFFormat format,
                           TDBFFileSystem& fileSystem) {
  // A missing file returns the requested format unchanged, even dfAuto.
  if (!fileSystem.Exists(fileName)) return format;
  std::unique_ptr<TDBFStream> stream = fileSystem.Open(fileName, TFileAccess::ReadOnly, cmUnsafe);
  // The data offset is a 16-bit value, so 0x10000 bytes cover any descriptor area it can describe.
  // Shorter files shrink the string to what was actually read.
  std::string bytes(0x10000 + f::kDBase7HeaderSize, '\0');
  bytes.resize(stream->ReadAt(0, bytes.data(), bytes.size()));
  if (bytes.size() < f::kHeaderSize) {
    throw Exception(fmt::sprintf("Invalid header size (%d): %s", bytes.size(), fileName));
  }
  // The header size check runs first, so a truncated file fails even when a format is given
  // explicitly.
  if (format != dfAuto) return format;
  // The files beside the table, whatever the case of their extension.
  std::filesystem::path path(fileName);
  auto beside = [&](const std::string& ext) {
    // Only the all-upper and all-lower spellings are tried, so a mixed-case extension is found
    // only if the file system ignores case.
    for (const std::string& e : {UpperCase(ext), LowerCase(ext)}) {
      if (fileSystem.Exists(std::filesystem::path(path).replace_extension(e).string())) return true;
    }
    return false;
  };
  TFormatHints hints;
  hints.Cdx = beside(".CDX");
  hints.Mdx = beside(".MDX");
  hints.Fpt = beside(".FPT");
  hints.Dbt = beside(".DBT");
  return DetectDBFFormatFromBytes(bytes, hints);
}

}  // namespace tabulith::dbf
