#pragma once

#include <cstddef>
#include <cstdint>

// Byte layouts of the memo files beside a table. See docs/formats/memo.md.
// Block n starts at byte n * block size; records store block numbers.
namespace tabulith::dbf::memoformat {

// dBase III .DBT: bytes 0..3 next free block (LE); the rest of block 0 zero.
// A value is its bytes, then 0x1A 0x1A, padded with zeros to a block end.
inline constexpr std::uint16_t kDBase3BlockSize = 512;
inline constexpr std::size_t kDBase3HeaderSize = 4;
inline constexpr std::uint8_t kDBase3Terminator = 0x1A;

// Clipper .DBT: the dBase III header; a value starts with FF FF 08 00 and
// the length + 8 (u32 LE), no terminator.
// dBase IV/V/VII .DBT: block size from the header, 512 for a new file (the
// size other programs take for granted); header of 22 bytes:
//   0 next free block (u32 LE), 4 zero, 8 file name (8 bytes, no extension),
//  16 bytes 00 00 02 01, 20 block size (u16 LE).
// Values carry the same 8-byte block header as Clipper.
inline constexpr std::uint16_t kDBase4BlockSize = 512;
inline constexpr std::size_t kDBase4HeaderSize = 22;
inline constexpr std::size_t kDBase4HdrFileName = 8;
inline constexpr std::size_t kDBase4HdrFileNameSize = 8;
inline constexpr std::size_t kDBase4HdrSignature = 16;
inline constexpr std::uint8_t kDBase4Signature[4] = {0x00, 0x00, 0x02, 0x01};
inline constexpr std::size_t kDBase4HdrBlockSize = 20;
inline constexpr std::uint8_t kBlockHeaderSign[4] = {0xFF, 0xFF, 0x08, 0x00};
inline constexpr std::uint32_t kBlockHeaderSignValue = 0x0008FFFF;  // as read LE
inline constexpr std::size_t kBlockHeaderSize = 8;

// FoxPro .FPT: header of 512 bytes (blocks 0..7 at the default size):
//   0 next free block (u32 BE), 4 zero, 6 block size (u16 BE).
// A value starts with two u32 BE: block type (1 = text, 0 = picture, i.e.
// bytes of a general, picture or blob field) and data length.
inline constexpr std::uint16_t kFoxProBlockSize = 64;
inline constexpr std::size_t kFoxProHeaderSize = 512;
inline constexpr std::size_t kFoxProHdrBlockSize = 6;
inline constexpr std::uint32_t kFoxProFirstBlock = 8;
inline constexpr std::uint32_t kFoxProTextBlock = 1;
inline constexpr std::uint32_t kFoxProPictureBlock = 0;

// HiPer-Six .SMT: a new file is 512 bytes; header of 16 bytes:
//   0 next free block (u32 LE), 4 block size (u32 LE), 8 "SIxMemo\0".
// A value is its bare bytes; the record keeps its length.
inline constexpr std::uint16_t kHiPerSixBlockSize = 64;
inline constexpr std::size_t kHiPerSixHeaderSize = 16;
inline constexpr std::size_t kHiPerSixFileSize = 512;
inline constexpr std::uint32_t kHiPerSixFirstBlock = 8;
inline constexpr char kHiPerSixSignature[8] = {'S', 'I', 'x', 'M', 'e', 'm', 'o', 0};

// HiPer-Six record reference (10 bytes): u16 1 when present, u32 length,
// u32 block, all little-endian.
inline constexpr std::size_t kHiPerSixRefSize = 10;

// Binary values are copied in chunks of this size.
inline constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace tabulith::dbf::memoformat
