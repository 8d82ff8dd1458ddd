#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Byte layout of the .DBF table file. See docs/formats/dbf.md for the prose
// description. Multi-byte integers in the header and descriptors are
// little-endian; the dBase VII binary field values are big-endian.
//
//  header (32 bytes; dBase VII: 68)
//   0  version      variant and memo signature
//   1  year         year - 1900 (Visual FoxPro: - 2000), modulo 256
//   2  month, 3 day
//   4  numRecs      u32, records in the file including deleted ones
//   8  dataOffset   u16, offset of the first record
//  10  recLen       u16, record length including the deletion flag
//  12..27           reserved, transaction, encrypted, multi-user: zero
//  28  flags        0x01 production index exists, 0x02 FoxPro memo exists
//  29  langDrv      language driver byte (0 for dBase VII)
//  30..31           reserved
//  dBase VII only:
//  32  langDrvName  32 bytes, zero-padded driver name ("DBWINUS0")
//  64..67           reserved
//
//  descriptors follow the header, 32 bytes each (dBase VII: 48), then 0x0D.
//  FoxPro 2 and Visual FoxPro add 264 zero bytes after the terminator.
//  Records follow at dataOffset; the file ends with 0x1A.
namespace tabulith::dbf::format {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDBase7HeaderSize = 68;

inline constexpr std::size_t kHdrVersion = 0;
inline constexpr std::size_t kHdrYear = 1;
inline constexpr std::size_t kHdrMonth = 2;
inline constexpr std::size_t kHdrDay = 3;
inline constexpr std::size_t kHdrNumRecs = 4;
inline constexpr std::size_t kHdrDataOffset = 8;
inline constexpr std::size_t kHdrRecLen = 10;
inline constexpr std::size_t kHdrFlags = 28;
inline constexpr std::size_t kHdrLangDrv = 29;
inline constexpr std::size_t kHdrLangDrvName = 32;
inline constexpr std::size_t kLangDrvNameSize = 32;

inline constexpr std::uint8_t kFlagHasIndex = 0x01;
inline constexpr std::uint8_t kFlagHasFoxMemo = 0x02;

// Version bytes written for new tables. 0x03 says no more than "no memo
// file" and is written by dBase III, IV, V, Clipper and FoxPro 2 alike.
inline constexpr std::uint8_t kVersionDBase3 = 0x03;
inline constexpr std::uint8_t kVersionDBase3Memo = 0x83;
inline constexpr std::uint8_t kVersionDBase4 = 0x0B;  // dBase IV and V; with no memo 0x03
inline constexpr std::uint8_t kVersionDBase4Memo = 0x8B;
inline constexpr std::uint8_t kVersionDBase7 = 0x04;
inline constexpr std::uint8_t kVersionFoxPro2 = 0x03;
inline constexpr std::uint8_t kVersionFoxPro2Memo = 0xF5;
// What earlier versions of this program wrote for FoxPro 2 tables; read as
// FoxPro 2.
inline constexpr std::uint8_t kVersionFoxPro2Earlier = 0x75;
inline constexpr std::uint8_t kVersionVisualFoxPro = 0x30;
inline constexpr std::uint8_t kVersionHiPerSix = 0x65;
inline constexpr std::uint8_t kVersionHiPerSixMemo = 0xE5;
inline constexpr std::uint8_t kVersionMemoBit = 0x80;
inline constexpr std::uint8_t kVersionDBase4MemoBits = 0x88;
inline constexpr std::uint8_t kVersionSqlTableBits = 0x70;

// 32-byte descriptor (dBase III/IV/V, Clipper, HiPer-Six, FoxPro view).
inline constexpr std::size_t kFieldSize = 32;
inline constexpr std::size_t kFldName = 0;
inline constexpr std::size_t kFldNameSize = 11;
inline constexpr std::size_t kFldType = 11;
inline constexpr std::size_t kFldOffset = 12;  // u32, Visual FoxPro displacement
inline constexpr std::size_t kFldLen = 16;
inline constexpr std::size_t kFldDecimals = 17;
inline constexpr std::size_t kFldFPFlags = 18;
inline constexpr std::size_t kFldFPAutoincNext = 19;  // u32
inline constexpr std::size_t kFldFPAutoincStep = 23;
inline constexpr std::size_t kFldMDXFlag = 31;

// Visual FoxPro descriptor flags.
inline constexpr std::uint8_t kFPFlagSystem = 0x01;
inline constexpr std::uint8_t kFPFlagNullable = 0x02;
inline constexpr std::uint8_t kFPFlagBinary = 0x04;
inline constexpr std::uint8_t kFPFlagAutoinc = 0x08;

// 48-byte dBase VII descriptor.
inline constexpr std::size_t kDB7FieldSize = 48;
inline constexpr std::size_t kDB7FldName = 0;
inline constexpr std::size_t kDB7FldNameSize = 32;
inline constexpr std::size_t kDB7FldType = 32;
inline constexpr std::size_t kDB7FldLen = 33;
inline constexpr std::size_t kDB7FldDecimals = 34;
inline constexpr std::size_t kDB7FldMDXFlag = 37;
inline constexpr std::size_t kDB7FldAutoincNext = 42;  // u32; bytes 38..41 stay reserved

// dBase VII field-properties block (read only): 16-byte head, then 15-byte
// standard property descriptors.
inline constexpr std::size_t kDB7PropHeadSize = 16;
inline constexpr std::size_t kDB7PropDescSize = 15;
inline constexpr std::size_t kDB7PropCount = 0;       // u16
inline constexpr std::size_t kDB7PropDescOffset = 2;  // u16 from the block start
inline constexpr std::size_t kDB7PropGenNum = 0;
inline constexpr std::size_t kDB7PropFieldOffset = 2;  // u16, 1-based field number
inline constexpr std::size_t kDB7PropProp = 4;
inline constexpr std::size_t kDB7PropFieldType = 5;
inline constexpr std::size_t kDB7PropIsConstraint = 6;
inline constexpr std::size_t kDB7PropDataOffset = 11;  // u16 from the block start
inline constexpr std::size_t kDB7PropDataLength = 13;  // u16

inline constexpr std::uint8_t kTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr std::uint8_t kRecordLive = 0x20;
inline constexpr std::uint8_t kRecordDeleted = 0x2A;

// FoxPro 2 and Visual FoxPro pad the descriptor area (descriptors plus
// terminator, always 32n + 1 bytes) with this many zero bytes.
inline constexpr std::size_t kFoxProPadding = 264;
inline constexpr std::size_t kFoxProBacklink = 256;

inline constexpr char kNullFlagsName[] = "_NullFlags";

// Little- and big-endian helpers on raw bytes.
inline std::uint16_t GetLE16(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t GetLE32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint64_t GetLE64(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint64_t>(GetLE32(b)) |
         (static_cast<std::uint64_t>(GetLE32(b + 4)) << 32);
}
inline std::uint32_t GetBE32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}
inline std::uint16_t GetBE16(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline std::uint64_t GetBE64(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return (static_cast<std::uint64_t>(GetBE32(b)) << 32) | GetBE32(b + 4);
}
inline void PutLE16(void* p, std::uint16_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(void* p, std::uint32_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLE64(void* p, std::uint64_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutBE16(void* p, std::uint16_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}
inline void PutBE32(void* p, std::uint32_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void PutBE64(void* p, std::uint64_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

}  // namespace tabulith::dbf::format
