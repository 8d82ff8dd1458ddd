/*
 * Defines three table variants built on the dBase table class. TDBFFoxPro writes FoxPro 2 tables:
 * it allows the letters CDFGLMNP and marks a memo file in both the header flags and the version
 * byte. It uses .FPT memos and opens a .CDX index only when the header flags one. TDBFCodebase
 * reuses it but stores memo block numbers as right-aligned decimal text and reads blank or "0"
 * references as NULL. TDBFHiPerSix stores a binary memo reference whose first two bytes mark
 * whether it points anywhere, and it has no index.
 */
#include "UDBFFoxPro.h"

#include <cstring>

#include <fmt/printf.h>

#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFMemoFile.h"
#include "UException.h"
#include "UMemoFormat.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;

// ---------------------------------------------------------------------------
// FoxPro 2

TDBFFoxPro::TDBFFoxPro(const std::string& database, const std::string& tableName)
    : TDBFDBase(database, tableName) {
  SetFormat(dfFoxPro2);
}

std::uint8_t TDBFFoxPro::VersionByte() const {
  return f::kVersionFoxPro2;
}

bool TDBFFoxPro::IsFieldTypeAllowed(char fieldType) const {
  return std::string_view("CDFGLMNP").find(fieldType) != std::string_view::npos;
}

bool TDBFFoxPro::GetFieldTypeIsMemo(char fieldType) const {
  return fieldType == ft::kMemo || fieldType == ft::kGeneral || fieldType == ft::kPicture;
}

// Left empty, so this class writes no per-field index-tag byte, which DetectDBFFormatFromBytes
// would take as a sign of dBase V.
void TDBFFoxPro::SetFieldIndexFlag(int /*fieldNo*/, bool /*hasTag*/) {}

void TDBFFoxPro::SetHasMemo(bool hasMemo) {
  std::uint8_t& flags = MutableHeader()[f::kHdrFlags];
  if (hasMemo) {
    flags |= f::kFlagHasFoxMemo;
  } else {
    flags &= static_cast<std::uint8_t>(~f::kFlagHasFoxMemo);
  }
  // FoxPro 2 signals its memo file in the version byte too (0xF5); Visual
  // FoxPro keeps its own byte.
  if (DBFFormat() == dfFoxPro2) {
    MutableHeader()[f::kHdrVersion] = hasMemo ? f::kVersionFoxPro2Memo : f::kVersionFoxPro2;
  }
}

bool TDBFFoxPro::HeaderHasMemo() const {
  // Either the base class's test or the FoxPro memo flag is enough.
  return TDBFDBase::HeaderHasMemo() || (Header()[f::kHdrFlags] & f::kFlagHasFoxMemo) != 0;
}

void TDBFFoxPro::OpenFormatIndexFile() {
  // The .CDX is opened only when the header flags a production index, the same flag
  // DetectDBFFormatFromBytes combines with a .CDX hint.
  if (Header()[f::kHdrFlags] & f::kFlagHasIndex) OpenIndexOfType(itCDX);
}

TDBFMemoClass TDBFFoxPro::GetMemoClass() const {
  return &TDBFMemoFile::Make<TDBFFoxProMemo>;
}
TDBFIndexClass TDBFFoxPro::GetIndexClass() const {
  return RegisteredIndexClass(itCDX);
}
std::string TDBFFoxPro::GetMemoExt() const {
  return ".FPT";
}
std::string TDBFFoxPro::GetIndexExt() const {
  return ".CDX";
}

int TDBFFoxPro::DefaultFieldLength(char fieldType) const {
  // FoxPro 2 references memo blocks in decimal: ten digits, as FoxPro 2 and
  // every reader of its files expect, reach every block a memo file can have
  // (four would stop at block 9999, 640 KB into the memo file).
  if (fieldType == ft::kPicture) return TDBFDBase::DefaultFieldLength(ft::kMemo);
  return TDBFDBase::DefaultFieldLength(fieldType);
}

// ---------------------------------------------------------------------------
// Codebase

TDBFCodebase::TDBFCodebase(const std::string& database, const std::string& tableName)
    : TDBFFoxPro(database, tableName) {
  // Stored as FoxPro 2; only VariantName reports Codebase.
  SetFormat(dfFoxPro2);
}

std::string TDBFCodebase::VariantName() const {
  return DBFFormatName(dfCodebase);
}

// The length argument is unused. Only the block number is written, right-aligned after a blank
// fill. Example: block 1234 in a 10-byte field gives six spaces, then "1234".
void TDBFCodebase::SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t /*length*/) {
  std::uint8_t* out = FieldBytes(fieldNo);
  auto length = static_cast<std::size_t>(GetFieldLength(fieldNo));
  std::memset(out, ' ', length);
  std::string digits = std::to_string(block);
  // A block number with more digits than the field is rejected rather than cut short.
  if (digits.size() > length) {
    throw Exception(fmt::sprintf("Memo block %d does not fit into the field \"%s\".\r\n%s", block,
                                 GetFieldName(fieldNo), FileName()));
  }
  std::memcpy(out + length - digits.size(), digits.data(), digits.size());
}

bool TDBFCodebase::GetFieldNull(int fieldNo) {
  if (GetFieldTypeIsMemo(GetFieldType(fieldNo))) {
    std::string text = Trim(FieldRaw(fieldNo));
    // Trim drops the padding, so an all-blank field and a reference to block 0 ("         0") both
    // read as NULL.
    return text.empty() || text == "0";
  }
  return TDBFFoxPro::GetFieldNull(fieldNo);
}

// ---------------------------------------------------------------------------
// HiPer-Six

TDBFHiPerSix::TDBFHiPerSix(const std::string& database, const std::string& tableName)
    : TDBFDBase(database, tableName) {
  SetFormat(dfHiPerSix);
}

std::uint8_t TDBFHiPerSix::VersionByte() const {
  return f::kVersionHiPerSix;
}

// Only the base class's memo handling applies; the FoxPro flag and version-byte changes do not.
void TDBFHiPerSix::SetHasMemo(bool hasMemo) {
  TDBFDBase::SetHasMemo(hasMemo);
}

void TDBFHiPerSix::OpenFormatIndexFile() {}

TDBFMemoClass TDBFHiPerSix::GetMemoClass() const {
  return &TDBFMemoFile::Make<TDBFHiPerSixMemo>;
}
TDBFIndexClass TDBFHiPerSix::GetIndexClass() const {
  return nullptr;
}
std::string TDBFHiPerSix::GetMemoExt() const {
  return ".SMT";
}
std::string TDBFHiPerSix::GetIndexExt() const {
  return "";
}

// Memo fields get the fixed reference size that SetMemoBlockRef and GetMemoBlockRef insist on.
int TDBFHiPerSix::DefaultFieldLength(char fieldType) const {
  return fieldType == ft::kMemo ? static_cast<int>(memoformat::kHiPerSixRefSize)
                                : TDBFDBase::DefaultFieldLength(fieldType);
}

void TDBFHiPerSix::SetMemoBlockRef(int fieldNo, std::uint32_t block, std::uint32_t length) {
  std::uint8_t* out = FieldBytes(fieldNo);
  auto size = static_cast<std::size_t>(GetFieldLength(fieldNo));
  if (size != memoformat::kHiPerSixRefSize) {
    throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).",
                                 GetFieldName(fieldNo), std::string("M"), size, FileName()));
  }
  std::memset(out, ' ', size);
  // A zero length leaves the field blank. Blanks never read back as marker 1, so GetFieldNull
  // reports such a field as NULL.
  if (length == 0) return;
  // Layout: marker 1 at offset 0, memo length at offset 2, block number at offset 6, all
  // little-endian.
  f::PutLE16(out, 1);
  f::PutLE32(out + 2, length);
  f::PutLE32(out + 6, block);
}

std::int64_t TDBFHiPerSix::GetMemoBlockRef(int fieldNo, std::uint32_t& length) {
  length = 0;
  if (GetFieldLength(fieldNo) != static_cast<int>(memoformat::kHiPerSixRefSize)) {
    throw Exception(fmt::sprintf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).",
                                 GetFieldName(fieldNo), std::string("M"), GetFieldLength(fieldNo),
                                 FileName()));
  }
  const std::uint8_t* bytes = FieldBytes(fieldNo);
  // Any marker other than 1 means no memo, reported as block 0 with length 0.
  if (f::GetLE16(bytes) != 1) return 0;
  length = f::GetLE32(bytes + 2);
  return f::GetLE32(bytes + 6);
}

bool TDBFHiPerSix::GetFieldNull(int fieldNo) {
  if (GetFieldType(fieldNo) == ft::kMemo) {
    std::uint32_t length = 0;
    // Called only for its size check; its result is dropped and the marker is read again.
    GetMemoBlockRef(fieldNo, length);  // checks the field size
    return f::GetLE16(FieldBytes(fieldNo)) != 1;
  }
  return TDBFDBase::GetFieldNull(fieldNo);
}

TVariant TDBFHiPerSix::GetFieldValue(int fieldNo) {
  if (GetFieldType(fieldNo) != ft::kMemo) return TDBFDBase::GetFieldValue(fieldNo);
  std::uint32_t length = 0;
  std::int64_t block = GetMemoBlockRef(fieldNo, length);
  std::string data;
  // Block 0 and a failed read both give NULL rather than an empty value.
  if (block <= 0 || !ReadMemo(fieldNo, static_cast<std::uint32_t>(block), length, data)) {
    return TVariant::Null();
  }
  return MemoValue(fieldNo, data);
}

}  // namespace tabulith::dbf
