/*
 * Supplies the per-format choices of dBase IV, dBase V and Clipper tables to TDBFDBase: which
 * field letters are allowed, which version byte is written, how that byte marks a memo file, which
 * memo and index classes are made and which letters live in the memo file. TDBFDBaseV takes
 * everything from dBase IV except the allowed letters.
 */
#include "UDBFDBaseIV.h"

#include "UDBFClipper.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"

namespace tabulith::dbf {

namespace f = format;

TDBFClipper::TDBFClipper(const std::string& database, const std::string& tableName)
    : TDBFDBase(database, tableName) {
  SetFormat(dfClipper);
}

TDBFMemoClass TDBFClipper::GetMemoClass() const {
  return &TDBFMemoFile::Make<TDBFClipperMemo>;
}

std::uint8_t TDBFClipper::VersionByte() const {
  return f::kVersionDBase3;
}

void TDBFClipper::SetHasMemo(bool hasMemo) {
  // The whole version byte is overwritten: with a memo it becomes the dBase IV memo version,
  // without one plain dBase III, whatever it held before.
  MutableHeader()[f::kHdrVersion] = hasMemo ? f::kVersionDBase4Memo : f::kVersionDBase3;
}

TDBFDBaseIV::TDBFDBaseIV(const std::string& database, const std::string& tableName)
    : TDBFDBase(database, tableName) {
  SetFormat(dfdBaseIV);
}

bool TDBFDBaseIV::IsFieldTypeAllowed(char fieldType) const {
  return std::string_view("CDFLMN").find(fieldType) != std::string_view::npos;
}

std::uint8_t TDBFDBaseIV::VersionByte() const {
  return f::kVersionDBase4;
}

void TDBFDBaseIV::SetHasMemo(bool hasMemo) {
  // The reference lets both branches change the header byte in place.
  std::uint8_t& version = MutableHeader()[f::kHdrVersion];
  if (hasMemo) {
    // Only the memo bits are set or cleared; every other bit of the version byte keeps its value.
    version |= f::kVersionDBase4MemoBits;
  } else {
    version &= static_cast<std::uint8_t>(~f::kVersionDBase4MemoBits);
  }
}

void TDBFDBaseIV::OpenFormatIndexFile() {
  // The MDX is looked for only when the header flag says the table has a production index.
  if (Header()[f::kHdrFlags] & f::kFlagHasIndex) OpenIndexOfType(itMDX);
}

TDBFMemoClass TDBFDBaseIV::GetMemoClass() const {
  return &TDBFMemoFile::Make<TDBFIVMemo>;
}

TDBFIndexClass TDBFDBaseIV::GetIndexClass() const {
  return RegisteredIndexClass(itMDX);
}

std::string TDBFDBaseIV::GetIndexExt() const {
  return ".MDX";
}

bool TDBFDBaseIV::GetFieldTypeIsMemo(char fieldType) const {
  return fieldType == ft::kMemo || fieldType == ft::kGeneral || fieldType == ft::kBinary;
}

TDBFDBaseV::TDBFDBaseV(const std::string& database, const std::string& tableName)
    : TDBFDBaseIV(database, tableName) {
  SetFormat(dfdBaseV);
}

bool TDBFDBaseV::IsFieldTypeAllowed(char fieldType) const {
  // No O: the ordered double is dBase VII's; a dBase V table has none.
  return std::string_view("CDFLMNBG").find(fieldType) != std::string_view::npos;
}

}  // namespace tabulith::dbf
