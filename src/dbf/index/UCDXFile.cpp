#include "UCDXFile.h"

#include <fmt/printf.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "UDBFDBase.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFIndexKey.h"
#include "UDBFIndexTag.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;
using namespace cdx;

namespace {

using TImage = std::array<std::uint8_t, kNodeSize>;

// Bits needed to write n.
int BitsFor(std::uint64_t n) {
  int bits = 0;
  while (bits < 64 && (std::uint64_t{1} << bits) <= n) ++bits;
  return bits;
}

// Trailing bytes cost nothing: blanks of text keys (read back as blanks),
// zeros of all others.
char TrailingByte(char keyType) {
  return keyType == ft::kCharacter ? ' ' : '\0';
}

// Eight key bytes as one word: every leaf change measures each key of the
// leaf, so the counts below compare a word at a time.
std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Index of the first differing byte within a word of two that differ.
int FirstDifferingByte(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t diff = a ^ b;
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(diff) / 8;
  return std::countl_zero(diff) / 8;
}

std::string Letter(char c) {
  return std::string(1, c);
}

void PutSigned32(std::uint8_t* p, std::int64_t v) {
  f::PutLE32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

std::int64_t GetSigned32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(f::GetLE32(p));
}

// Bytes at the end of the key that the leaf does not store.
int TrailingCount(std::string_view key, int keyLength, char keyType) {
  const char fill = TrailingByte(keyType);
  std::uint64_t fillWord;
  std::memset(&fillWord, fill, sizeof fillWord);
  const char* p = key.data();
  int trail = 0;
  while (trail + 8 <= keyLength && Word(p + keyLength - trail - 8) == fillWord) trail += 8;
  while (trail < keyLength && p[keyLength - 1 - trail] == fill) ++trail;
  return trail;
}

// Leading bytes a key shares with the one before it in its leaf. They
// count only where both keys still have bytes of their own: a byte taken
// from the previous key's trailing blanks is read as no key byte by some
// programs.
int SharedCount(std::string_view previous, int previousTrail, std::string_view key, int trail,
                int keyLength) {
  const int limit = keyLength - std::max(trail, previousTrail);
  const char* a = previous.data();
  const char* b = key.data();
  int dup = 0;
  for (; dup + 8 <= limit; dup += 8) {
    const std::uint64_t x = Word(a + dup);
    const std::uint64_t y = Word(b + dup);
    if (x != y) return dup + FirstDifferingByte(x, y);
  }
  while (dup < limit && a[dup] == b[dup]) ++dup;
  return dup;
}

// Bytes of key information per entry for the largest record number.
int InfoBytes(std::uint32_t maxRecNo, int dupBits, int trailBits) {
  return std::max(3, (BitsFor(maxRecNo) + dupBits + trailBits + 7) / 8);
}

void PutNodeHead(const TIndexNode& node, std::size_t count, TImage& image) {
  f::PutLE16(&image[kNodeAttributes], node.Attributes);
  f::PutLE16(&image[kNodeCount], static_cast<std::uint16_t>(count));
  PutSigned32(&image[kNodeLeft], node.Left);
  PutSigned32(&image[kNodeRight], node.Right);
}

}  // namespace

namespace {

// Information bytes per entry of a leaf: three unless its largest record
// number needs more.
int LeafInfoBytes(const TIndexNode& node, int keyLength) {
  int bits = BitsFor(static_cast<std::uint64_t>(keyLength));
  std::uint32_t maxRec = 0;
  for (const TIndexEntry& e : node.Entries) maxRec = std::max(maxRec, e.RecNo);
  return InfoBytes(maxRec, bits, bits);
}

// Walks a leaf's entries as the leaf stores them: `put(i, dup, trail,
// stored)` for each. Answers the bytes left free, or -1 when the entries
// do not fit (or a key is short).
template <typename Put>
int WalkCDXLeaf(const TIndexNode& node, int keyLength, char keyType, int infoBytes, Put put) {
  int free = kLeafRoom;
  std::string_view previous;
  int previousTrail = 0;
  for (std::size_t i = 0; i < node.Entries.size(); ++i) {
    const std::string_view key = node.Entries[i].Key;
    if (key.size() < static_cast<std::size_t>(keyLength)) return -1;
    int trail = TrailingCount(key, keyLength, keyType);
    int dup = i != 0 ? SharedCount(previous, previousTrail, key, trail, keyLength) : 0;
    int stored = keyLength - dup - trail;
    free -= stored + infoBytes;
    if (free < 0) return -1;
    put(i, dup, trail, stored);
    previous = key;
    previousTrail = trail;
  }
  return free;
}

}  // namespace

namespace {

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// Bytes entry `i` of a leaf stores (its trailing bytes `trail` given): its
// key less those trailing bytes and the bytes it shares with entry
// `previous` (kNoEntry when no entry stands before it; `previousTrail` its
// trailing bytes).
int StoredBytes(const std::vector<TIndexEntry>& e, std::size_t previous, int previousTrail,
                std::size_t i, int trail, int keyLength) {
  if (previous == kNoEntry) return keyLength - trail;
  return keyLength - SharedCount(e[previous].Key, previousTrail, e[i].Key, trail, keyLength) -
         trail;
}

}  // namespace

int CDXLeafRoomAfterInsert(const TIndexNode& leaf, std::size_t at, int roomBefore, int keyLength,
                           char keyType) {
  const std::vector<TIndexEntry>& e = leaf.Entries;
  const int bits = BitsFor(static_cast<std::uint64_t>(keyLength));
  std::uint32_t maxOthers = 0;
  if (roomBefore >= 0 && leaf.MaxRecNo >= 0) {
    maxOthers = static_cast<std::uint32_t>(leaf.MaxRecNo);
  } else {
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (i != at) maxOthers = std::max(maxOthers, e[i].RecNo);
    }
  }
  const int info = InfoBytes(std::max(maxOthers, e[at].RecNo), bits, bits);
  // Wider information bytes change every entry's cost: measure them all.
  if (roomBefore < 0 || info != InfoBytes(maxOthers, bits, bits)) {
    return std::max(-1, WalkCDXLeaf(leaf, keyLength, keyType, info, [](auto...) {}));
  }
  if (e[at].Key.size() < static_cast<std::size_t>(keyLength)) return -1;
  const std::size_t previous = at > 0 ? at - 1 : kNoEntry;
  const int previousTrail =
      previous == kNoEntry ? 0 : TrailingCount(e[previous].Key, keyLength, keyType);
  const int trail = TrailingCount(e[at].Key, keyLength, keyType);
  int room = roomBefore - info - StoredBytes(e, previous, previousTrail, at, trail, keyLength);
  // The entry after the new one now shares its leading bytes with it.
  if (at + 1 < e.size()) {
    const int nextTrail = TrailingCount(e[at + 1].Key, keyLength, keyType);
    room -= StoredBytes(e, at, trail, at + 1, nextTrail, keyLength) -
            StoredBytes(e, previous, previousTrail, at + 1, nextTrail, keyLength);
  }
  return room >= 0 ? room : -1;
}

bool CDXLeafFits(const TIndexNode& node, int keyLength, char keyType) {
  const int infoBytes = LeafInfoBytes(node, keyLength);
  // Entries that fit uncompressed fit compressed.
  const std::size_t count = node.Entries.size();
  if (count * static_cast<std::size_t>(keyLength + infoBytes) <=
      static_cast<std::size_t>(kLeafRoom)) {
    return std::all_of(node.Entries.begin(), node.Entries.end(), [&](const TIndexEntry& e) {
      return e.Key.size() >= static_cast<std::size_t>(keyLength);
    });
  }
  return WalkCDXLeaf(node, keyLength, keyType, infoBytes, [](std::size_t, int, int, int) {}) >= 0;
}

bool EncodeCDXLeaf(const TIndexNode& node, int keyLength, char keyType, TImage& image) {
  image.fill(0);
  PutNodeHead(node, node.Entries.size(), image);
  int d = BitsFor(static_cast<std::uint64_t>(keyLength));
  int t = d;
  const int b = LeafInfoBytes(node, keyLength);
  int r = 8 * b - d - t;
  // The record-number mask has four bytes: bits beyond 32 that record
  // numbers past 2^31 leave over go to the counts, which readers take at
  // whatever width the node gives.
  if (r > 32) {
    int spare = r - 32;
    d += spare / 2;
    t += spare - spare / 2;
    r = 32;
  }
  std::size_t end = kNodeSize;
  int free =
      WalkCDXLeaf(node, keyLength, keyType, b, [&](std::size_t i, int dup, int trail, int stored) {
        end -= stored;
        std::memcpy(&image[end], node.Entries[i].Key.data() + dup, stored);
        std::uint64_t info = node.Entries[i].RecNo | (static_cast<std::uint64_t>(dup) << r) |
                             (static_cast<std::uint64_t>(trail) << (r + d));
        for (int k = 0; k < b; ++k) {
          image[kLeafInfo + i * b + k] = static_cast<std::uint8_t>(info >> (8 * k));
        }
      });
  if (free < 0) return false;
  f::PutLE16(&image[kLeafFree], static_cast<std::uint16_t>(free));
  f::PutLE32(&image[kLeafRecMask], static_cast<std::uint32_t>((std::uint64_t{1} << r) - 1));
  image[kLeafDupMask] = static_cast<std::uint8_t>((1u << d) - 1);
  image[kLeafTrailMask] = static_cast<std::uint8_t>((1u << t) - 1);
  image[kLeafRecBits] = static_cast<std::uint8_t>(r);
  image[kLeafDupBits] = static_cast<std::uint8_t>(d);
  image[kLeafTrailBits] = static_cast<std::uint8_t>(t);
  image[kLeafInfoBytes] = static_cast<std::uint8_t>(b);
  return true;
}

TIndexNode DecodeCDXNode(const std::uint8_t* image, std::uint64_t pos, int keyLength, char keyType,
                         const std::string& fileName) {
  TIndexNode node;
  node.Pos = pos;
  node.Attributes = f::GetLE16(image + kNodeAttributes);
  node.Leaf = (node.Attributes & kAttrLeaf) != 0;
  node.Left = GetSigned32(image + kNodeLeft);
  node.Right = GetSigned32(image + kNodeRight);
  std::size_t count = f::GetLE16(image + kNodeCount);
  auto damaged = [&](const std::string& what) {
    ThrowDamagedIndex(fileName, fmt::sprintf("node %d: %s", pos, what));
  };
  if (node.Attributes > (kAttrRoot | kAttrLeaf)) damaged("unknown attributes");
  if (!node.Leaf) {
    std::size_t recLen = keyLength + 8;
    if (count * recLen > kInteriorRoom) damaged(fmt::sprintf("%d entries", count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = image + kNodeEntries + i * recLen;
      TIndexEntry entry;
      entry.Key.assign(reinterpret_cast<const char*>(e), keyLength);
      entry.RecNo = f::GetBE32(e + keyLength);
      entry.Child = f::GetBE32(e + keyLength + 4);
      node.Entries.push_back(std::move(entry));
    }
    return node;
  }
  int r = image[kLeafRecBits];
  int d = image[kLeafDupBits];
  int t = image[kLeafTrailBits];
  int b = image[kLeafInfoBytes];
  if (b < 1 || b > 8 || r + d + t > 8 * b || r > 32 || d > 16 || t > 16 ||
      count * b > static_cast<std::size_t>(kLeafRoom)) {
    damaged("bad leaf parameters");
  }
  std::size_t end = kNodeSize;
  std::size_t infoEnd = kLeafInfo + count * b;
  node.Entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t info = 0;
    for (int k = 0; k < b; ++k) {
      info |= static_cast<std::uint64_t>(image[kLeafInfo + i * b + k]) << (8 * k);
    }
    TIndexEntry entry;
    entry.RecNo = static_cast<std::uint32_t>(info & ((std::uint64_t{1} << r) - 1));
    int dup = static_cast<int>((info >> r) & ((1u << d) - 1));
    int trail = static_cast<int>((info >> (r + d)) & ((1u << t) - 1));
    if (dup + trail > keyLength || (i == 0 && dup > 0)) damaged("bad key counts");
    std::size_t stored = keyLength - dup - trail;
    if (end < infoEnd + stored) damaged("keys overlap their information");
    end -= stored;
    // The shared bytes come from the key before (the first entry has none).
    if (i != 0) entry.Key.assign(node.Entries.back().Key.data(), dup);
    entry.Key.append(reinterpret_cast<const char*>(image + end), stored);
    entry.Key.append(trail, TrailingByte(keyType));
    node.Entries.push_back(std::move(entry));
  }
  return node;
}

TCDXFile::TCDXFile(TDBFDBase& parent, const std::string& fileName)
    : TDBFIndexTree(parent, fileName) {}

TCDXFile::~TCDXFile() {
  // Nodes a batch left unwritten reach the file (the owner closes first
  // and hears of failures there).
  try {
    if (stream_) WritePendingNodes();
  } catch (...) {
  }
}

std::unique_ptr<TDBFIndexFile> TCDXFile::Make(TDBFDBase& parent, const std::string& fileName,
                                              bool isNew, const TIndexFieldArray& fields) {
  auto file = std::make_unique<TCDXFile>(parent, fileName);
  if (isNew) file->CreateIndexFile(fields);
  return file;
}

// --- tag information ---

const TCDXFile::TCDXIndexInfo& TCDXFile::Info(int idxNo) const {
  if (idxNo < 0 || idxNo >= static_cast<int>(infos_.size())) {
    throw Exception(fmt::sprintf("Index %d out of range", idxNo));
  }
  return infos_[idxNo];
}

std::uint64_t TCDXFile::RootOf(int idxNo) const {
  return idxNo == -1 ? f::GetLE32(&header_[kHdrRootNode]) : Info(idxNo).RootNode;
}

int TCDXFile::GetIndexKeyLength(int idxNo) const {
  return idxNo == -1 ? f::GetLE16(&header_[kHdrKeyLength]) : Info(idxNo).KeyLength;
}

char TCDXFile::GetIndexKeyType(int idxNo) const {
  return idxNo == -1 ? ft::kCharacter : Info(idxNo).KeyType;
}

void TCDXFile::SetIndexKeyType(int idxNo, char keyType) {
  if (idxNo >= 0 && idxNo < GetIndexCount()) infos_[idxNo].KeyType = keyType;
}

bool TCDXFile::GetIndexIsValid(int idxNo) const {
  if (idxNo == -1) return true;
  return Info(idxNo).Valid && Info(idxNo).KeyType != ft::kDateTime;
}

bool TCDXFile::GetIndexIsDescending(int idxNo) const {
  return idxNo != -1 && Info(idxNo).IsDesc;
}

bool TCDXFile::GetIndexIsUnique(int idxNo) const {
  return idxNo == -1 || (Info(idxNo).Options & kOptionUnique) != 0;
}

bool TCDXFile::GetIndexNullMarker(int idxNo) const {
  return idxNo != -1 && Info(idxNo).NullMarker;
}

std::string TCDXFile::GetIndexName(int idxNo) const {
  return Info(idxNo).Name;
}

const std::string& TCDXFile::GetIndexExpressionText(int idxNo) const {
  return Info(idxNo).Expression;
}

const std::string& TCDXFile::GetIndexFilterText(int idxNo) const {
  return idxNo == -1 ? NoText() : Info(idxNo).Filter;
}

std::vector<std::string> TCDXFile::GetIndexExpressionFields(int idxNo) const {
  return IndexExpressionFields(Parent(), Info(idxNo).Expression);
}

int TCDXFile::GetIndexNo(const std::string& name) const {
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    if (SameText(infos_[i].Name, name)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    if (SameText(infos_[i].Expression, name)) return static_cast<int>(i);
  }
  return -1;
}

int TCDXFile::CompareKeys(int idxNo, std::string_view a, std::string_view b) const {
  return CompareCDXKeys(a, b, GetIndexKeyType(idxNo));
}

// --- file access ---

TDBFStream& TCDXFile::Stream() {
  if (!stream_) OpenStream();
  return *stream_;
}

void TCDXFile::OpenStream() {
  TFileAccess access = Parent().ForceReadOnly() ? TFileAccess::ReadOnly : TFileAccess::ReadWrite;
  TDBFConnectMode share = Parent().ForceExclusive() ? cmExclusive : Parent().ConnectMode();
  stream_ = WithNodeCache(Parent().FileSystem().Open(FileName(), access, share), share, kNodeSize);
}

void TCDXFile::ReadHeader(std::uint64_t pos, std::array<std::uint8_t, kHeaderSize>& header,
                          const char* message) {
  if (Stream().ReadAt(pos, header.data(), header.size()) != header.size()) throw Exception(message);
}

void TCDXFile::ReadBlock(std::uint64_t pos, std::uint8_t* buffer) {
  if (Stream().ReadAt(pos, buffer, kNodeSize) != kNodeSize) {
    // A pointer beyond the file is damage; a short read inside it is not.
    if (pos > Stream().Size() - std::min<std::uint64_t>(Stream().Size(), kNodeSize)) {
      ThrowDamagedIndex(FileName(), fmt::sprintf("node %d runs past the end of the file", pos));
    }
    throw Exception("Read FPageSize exception");
  }
}

void TCDXFile::WriteBlock(std::uint64_t pos, const std::uint8_t* buffer) {
  WriteIndexBytes(pos, buffer, kNodeSize, "Write FPageSize exception");
}

bool TCDXFile::Encode(int idxNo, const TIndexNode& node, TImage& image) {
  int keyLength = GetIndexKeyLength(idxNo);
  if (node.Leaf) return EncodeCDXLeaf(node, keyLength, GetIndexKeyType(idxNo), image);
  std::size_t recLen = keyLength + 8;
  if (node.Entries.size() * recLen > kInteriorRoom) return false;
  image.fill(0);
  PutNodeHead(node, node.Entries.size(), image);
  for (std::size_t i = 0; i < node.Entries.size(); ++i) {
    std::uint8_t* e = &image[kNodeEntries + i * recLen];
    const TIndexEntry& entry = node.Entries[i];
    std::memcpy(e, entry.Key.data(), std::min<std::size_t>(keyLength, entry.Key.size()));
    f::PutBE32(e + keyLength, entry.RecNo);
    f::PutBE32(e + keyLength + 4, entry.Child);
  }
  return true;
}

std::uint64_t TCDXFile::NodeLayout(int idxNo) const {
  // Trailing bytes decode as blanks or zeros after the key type.
  return static_cast<std::uint64_t>(GetIndexKeyLength(idxNo)) |
         static_cast<std::uint64_t>(static_cast<std::uint8_t>(GetIndexKeyType(idxNo))) << 32;
}

TIndexNode TCDXFile::ReadNode(int idxNo, std::uint64_t pos) {
  TImage image{};
  ReadBlock(pos, image.data());
  return DecodeCDXNode(image.data(), pos, GetIndexKeyLength(idxNo), GetIndexKeyType(idxNo),
                       FileName());
}

bool TCDXFile::NodeAsWritten(int idxNo, TIndexNode& node, TIndexNode& written) const {
  const std::size_t keyLength = GetIndexKeyLength(idxNo);
  for (const TIndexEntry& from : node.Entries) {
    // A leaf writes the key's own bytes, trailing blanks (or zeros) read
    // back as they were; a branch writes them as they are.
    if (from.Keyless || from.Key.size() != keyLength) return false;
  }
  // The node moves over whole and takes what reading it back would give.
  written = std::move(node);
  written.Attributes = static_cast<std::uint16_t>((written.Leaf ? kAttrLeaf : 0) |
                                                  (written.Pos == RootOf(idxNo) ? kAttrRoot : 0));
  written.Left = static_cast<std::int32_t>(written.Left);
  written.Right = static_cast<std::int32_t>(written.Right);
  written.Link = 0;
  written.KeysInOrder = written.PairsInOrder = -1;
  if (written.Leaf) {
    for (TIndexEntry& to : written.Entries) to.Child = 0;
  }
  return true;
}

std::string TCDXFile::CheckNode(int idxNo, const TIndexNode& node) {
  TImage image{};
  if (!Encode(idxNo, node, image)) return "entries do not fit in one node";
  if (!node.Leaf && node.Entries.empty()) return "interior node without entries";
  return "";
}

int TCDXFile::LeafRoomAfterInsert(int idxNo, const TIndexNode& leaf, std::size_t at,
                                  int roomBefore) const {
  if (!leaf.Leaf || at >= leaf.Entries.size()) return -1;
  return CDXLeafRoomAfterInsert(leaf, at, roomBefore, GetIndexKeyLength(idxNo),
                                GetIndexKeyType(idxNo));
}

bool TCDXFile::NodeFits(int idxNo, const TIndexNode& node) {
  const int keyLength = GetIndexKeyLength(idxNo);
  if (node.Leaf) return CDXLeafFits(node, keyLength, GetIndexKeyType(idxNo));
  return node.Entries.size() * (keyLength + 8) <= kInteriorRoom;
}

void TCDXFile::WriteTreeNode(int idxNo, const TIndexNode& node) {
  TImage image{};
  if (!Encode(idxNo, node, image)) throw Exception("Error compressing node");
  // The attributes follow from where the node stands, whatever it says.
  auto attributes = static_cast<std::uint16_t>((node.Leaf ? kAttrLeaf : 0) |
                                               (node.Pos == RootOf(idxNo) ? kAttrRoot : 0));
  f::PutLE16(&image[kNodeAttributes], attributes);
  WriteBlock(node.Pos, image.data());
}

std::uint64_t TCDXFile::AllocateNode(int /*idxNo*/) {
  std::uint64_t pos = f::GetLE32(&header_[kHdrFreeList]);
  std::uint64_t size = Stream().Size();
  // Files that mark an empty free list with -1 (or with anything outside
  // the nodes) get new nodes at the end.
  if (pos < kDirectoryRoot || pos == 0xFFFFFFFFu || pos > size || size - pos < kNodeSize) {
    return size;
  }
  TImage image{};
  ReadBlock(pos, image.data());
  f::PutLE32(&header_[kHdrFreeList], f::GetLE32(image.data()));
  WriteIndexBytes(kHdrFreeList, &header_[kHdrFreeList], 4, "Write CDX header exception");
  return pos;
}

void TCDXFile::PushFreeNode(std::uint64_t pos) {
  TImage image{};
  std::uint32_t head = f::GetLE32(&header_[kHdrFreeList]);
  f::PutLE32(image.data(), head == 0xFFFFFFFFu ? 0 : head);
  WriteBlock(pos, image.data());
  f::PutLE32(&header_[kHdrFreeList], static_cast<std::uint32_t>(pos));
  WriteIndexBytes(kHdrFreeList, &header_[kHdrFreeList], 4, "Write CDX header exception");
}

void TCDXFile::ReleaseNode(int /*idxNo*/, std::uint64_t pos) {
  PushFreeNode(pos);
}

void TCDXFile::SetRootOf(int idxNo, std::uint64_t pos) {
  std::uint8_t bytes[4];
  f::PutLE32(bytes, static_cast<std::uint32_t>(pos));
  std::uint64_t headerAt = 0;
  if (idxNo == -1) {
    f::PutLE32(&header_[kHdrRootNode], static_cast<std::uint32_t>(pos));
  } else {
    infos_.at(idxNo).RootNode = pos;
    headerAt = infos_[idxNo].RecNo;
  }
  WriteIndexBytes(headerAt + kHdrRootNode, bytes, 4, "Write CDX header exception");
}

void TCDXFile::SetNeighbour(int /*idxNo*/, std::int64_t pos, bool left, std::int64_t value) {
  SetSibling(pos, left ? kNodeLeft : kNodeRight, value);
}

void TCDXFile::KeepHeaderState() {
  keptHeader_ = header_;
  keptInfos_ = infos_;
}

void TCDXFile::RestoreHeaderState() {
  header_ = keptHeader_;
  infos_ = keptInfos_;
}

void TCDXFile::WriteEmptyRoot(std::uint64_t pos, int keyLength, char keyType) {
  TIndexNode root;
  root.Attributes = kAttrRoot | kAttrLeaf;
  TImage image{};
  EncodeCDXLeaf(root, keyLength, keyType, image);
  WriteBlock(pos, image.data());
}

void TCDXFile::SetSibling(std::int64_t node, std::size_t field, std::int64_t value) {
  if (node < 0) return;
  // The sibling offset comes from the file: never write outside the nodes.
  auto at = static_cast<std::uint64_t>(node);
  if (at < kDirectoryRoot || at > Stream().Size() || Stream().Size() - at < kNodeSize) {
    ThrowDamagedIndex(FileName(), fmt::sprintf("sibling node %d lies outside the file", at));
  }
  std::uint8_t bytes[4];
  PutSigned32(bytes, value);
  WriteIndexBytes(static_cast<std::uint64_t>(node) + field, bytes, 4, "Write FPageSize exception");
}

// --- file life ---

void TCDXFile::CreateIndexFile(const TIndexFieldArray& fields) {
  if (fields.empty()) return;
  stream_.reset();
  stream_ = WithNodeCache(Parent().FileSystem().Create(FileName(), Parent().ConnectMode()),
                          Parent().ConnectMode(), kNodeSize);
  infos_.clear();
  header_.fill(0);
  f::PutLE32(&header_[kHdrRootNode], static_cast<std::uint32_t>(kDirectoryRoot));
  f::PutLE16(&header_[kHdrKeyLength], kDirectoryKeyLength);
  header_[kHdrOptions] = kOptionsDirectory;
  header_[kHdrSignature] = 1;
  f::PutLE16(&header_[kHdrExpressionLen], 1);
  f::PutLE16(&header_[kHdrFilterLen], 1);
  f::PutLE16(&header_[kHdrKeyExprLen], 1);
  WriteExact(Stream(), 0, header_.data(), header_.size(), "Write CDX header exception");
  WriteEmptyRoot(kDirectoryRoot, kDirectoryKeyLength, ft::kCharacter);
  for (const TIndexFieldValue& field : fields) {
    if (!field.Expression.empty()) {
      AddExpressionIndex(field.IndexName, field.Expression, field.KeyType, field.KeyLength);
    } else {
      AddIndex(field.FieldNo, field.IndexName, Parent().GetFieldName(field.FieldNo));
    }
  }
}

char TCDXFile::KeyTypeOfField(int fieldNo, int& keyLength) const {
  char letter = Parent().GetFieldType(fieldNo);
  switch (letter) {
    case ft::kCharacter:
    case ft::kVarbinary:
    case ft::kVarchar:
    case ft::kDateTime:
    case ft::kCurrency:
      keyLength = Parent().GetFieldLength(fieldNo);
      return letter;
    case ft::kNumeric:
    case ft::kFloat:
    case ft::kDate:
    case ft::kBinary:
      keyLength = 8;
      return letter;
    case ft::kInteger:
      keyLength = 4;
      return letter;
    default:
      // Tags on general, picture and blob fields could never be searched or
      // even reopened, so they are refused like any other unindexable type.
      return 0;
  }
}

void TCDXFile::AddIndex(int fieldNo, const std::string& indexName, const std::string& expression) {
  std::string fieldName = Parent().GetFieldName(fieldNo);
  int keyLength = 0;
  char keyType = KeyTypeOfField(fieldNo, keyLength);
  if (keyType == 0) {
    throw Exception(fmt::sprintf("Unknown index type for field type %s",
                                 Letter(Parent().GetFieldType(fieldNo))));
  }
  // A field that may hold NULL gets keys one byte longer, the first telling
  // NULL (0, so NULL sorts first) from a value (0x80): the layout Visual
  // FoxPro gives tags on such fields.
  // (FoxPro 2 knows no NULL: a table read with every field nullable keeps
  // keys of the field's width.)
  bool nullMarker = Parent().DBFFormat() == dfVisualFoxPro && Parent().GetFieldNullable(fieldNo);
  if (nullMarker) ++keyLength;
  CreateTag(indexName.empty() ? fieldName : indexName, expression.empty() ? fieldName : expression,
            keyType, keyLength, nullMarker);
}

void TCDXFile::AddExpressionIndex(const std::string& indexName, const std::string& expression,
                                  char keyType, int keyLength) {
  int length = 0;
  switch (keyType) {
    case ft::kCharacter:
      length = keyLength;
      break;
    case ft::kNumeric:
    case ft::kDate:
      length = 8;
      break;
    case ft::kLogical:
      length = 1;
      break;
    default:
      throw Exception(fmt::sprintf("Unknown index type for field type %s", Letter(keyType)));
  }
  bool nullMarker = ExpressionMayBeNull(expression);
  CreateTag(indexName, expression, keyType, std::max(length, 1) + (nullMarker ? 1 : 0), nullMarker);
}

bool TCDXFile::ExpressionMayBeNull(const std::string& expression) const {
  if (Parent().DBFFormat() != dfVisualFoxPro) return false;
  for (const std::string& name : IndexExpressionFields(Parent(), expression)) {
    int fieldNo = Parent().GetFieldNo(name);
    if (fieldNo >= 0 && Parent().GetFieldNullable(fieldNo)) return true;
  }
  return false;
}

void TCDXFile::CreateTag(const std::string& indexName, const std::string& expression, char keyType,
                         int keyLength, bool nullMarker) {
  std::string name = UpperCase(indexName).substr(0, kDirectoryKeyLength);
  if (GetIndexNo(name) >= 0 && SameText(infos_[GetIndexNo(name)].Name, name)) {
    throw Exception(fmt::sprintf("Index %s already exists", indexName));
  }
  std::string expr = UpperCase(expression);
  // A branch must hold at least two entries of key, record number and
  // child, or no tree could grow past a single leaf.
  if (keyLength > static_cast<int>(kMaxKeyLength)) {
    throw Exception(fmt::sprintf("Key length %d of index %s exceeds %d bytes", keyLength, name,
                                 static_cast<int>(kMaxKeyLength)));
  }

  std::uint64_t headerPos = Stream().Size();
  std::array<std::uint8_t, kHeaderSize> header{};
  f::PutLE32(&header[kHdrRootNode], static_cast<std::uint32_t>(headerPos + kHeaderSize));
  f::PutLE16(&header[kHdrKeyLength], static_cast<std::uint16_t>(keyLength));
  header[kHdrOptions] = kOptionsTag;
  header[kHdrSignature] = 1;
  std::string pool = expr.substr(0, kKeyPoolSize - 2);
  f::PutLE16(&header[kHdrExpressionLen], static_cast<std::uint16_t>(pool.size() + 1));
  f::PutLE16(&header[kHdrFilterLen], 1);
  f::PutLE16(&header[kHdrKeyExprLen], static_cast<std::uint16_t>(pool.size() + 1));
  std::memcpy(&header[kHdrKeyPool], pool.data(), pool.size());
  WriteExact(Stream(), headerPos, header.data(), header.size(), "Write CDX header exception");
  WriteEmptyRoot(headerPos + kHeaderSize, keyLength, keyType);

  std::string dirKey = name;
  dirKey.resize(kDirectoryKeyLength, ' ');
  Add(-1, static_cast<TRecNo>(headerPos), dirKey);

  TCDXIndexInfo info;
  info.Name = name;
  info.Expression = pool;
  info.KeyType = keyType;
  info.Valid = true;
  info.RootNode = headerPos + kHeaderSize;
  info.RecNo = headerPos;
  info.KeyLength = keyLength;
  info.NullMarker = nullMarker;
  info.Options = kOptionsTag;
  infos_.push_back(info);
}

void TCDXFile::Open() {
  if (!stream_) OpenStream();
  infos_.clear();
  ReadHeader(0, header_, "TCDXFile.Open exception");
  int dirKeyLength = f::GetLE16(&header_[kHdrKeyLength]);
  if (dirKeyLength < 1 || dirKeyLength + 8 > static_cast<int>(kInteriorRoom)) {
    ThrowDamagedIndex(FileName(), fmt::sprintf("directory key length %d", dirKeyLength));
  }
  // The directory is read as the tree it is, so a directory that has grown
  // beyond one node opens too.
  for (const auto& [key, headerPos] : Walk(-1)) {
    std::array<std::uint8_t, kHeaderSize> header{};
    ReadHeader(static_cast<std::uint32_t>(headerPos), header, "TCDXFile node exception");
    TCDXIndexInfo info;
    info.RecNo = static_cast<std::uint32_t>(headerPos);
    std::string name = key;
    std::replace(name.begin(), name.end(), '\0', ' ');
    info.Name = Trim(name);
    // The key pool holds the key expression, then the filter expression,
    // each with its terminating zero.
    const char* pool = reinterpret_cast<const char*>(&header[kHdrKeyPool]);
    std::size_t exprLen =
        std::min<std::size_t>(f::GetLE16(&header[kHdrExpressionLen]), kKeyPoolSize);
    if (exprLen > 1) info.Expression = std::string(pool, strnlen(pool, exprLen - 1));
    std::size_t forLen = f::GetLE16(&header[kHdrFilterLen]);
    if (forLen > 1 && exprLen < kKeyPoolSize) {
      std::size_t room = std::min(forLen - 1, kKeyPoolSize - exprLen);
      info.Filter = Trim(std::string(pool + exprLen, strnlen(pool + exprLen, room)));
    }
    info.IsDesc = f::GetLE16(&header[kHdrDesc]) != 0;
    info.RootNode = f::GetLE32(&header[kHdrRootNode]);
    info.KeyLength = f::GetLE16(&header[kHdrKeyLength]);
    info.Options = header[kHdrOptions];
    if (info.KeyLength < 1 || info.KeyLength + 8 > static_cast<int>(kInteriorRoom)) {
      ThrowDamagedIndex(FileName(),
                        fmt::sprintf("tag %s has key length %d", info.Name, info.KeyLength));
    }
    int fieldNo = Parent().GetFieldNo(Trim(info.Expression));
    if (fieldNo >= 0) {
      info.KeyType = Parent().GetFieldType(fieldNo);
      info.Valid = true;
      int plain = 0;
      KeyTypeOfField(fieldNo, plain);
      if (info.KeyType == ft::kLogical) plain = 1;
      info.NullMarker =
          Parent().GetFieldNullable(fieldNo) && plain > 0 && info.KeyLength == plain + 1;
    } else if (ExpressionMayBeNull(info.Expression)) {
      // Over an expression of such fields the byte is there when the keys
      // are one longer than the expression's results.
      char type = 0;
      int plain = 0;
      try {
        Parent().ExpressionKeyFormat(info.Expression, type, plain);
      } catch (const std::exception&) {
        type = 0;
      }
      if (type == ft::kNumeric || type == ft::kDate) plain = 8;
      if (type == ft::kLogical) plain = 1;
      info.NullMarker = type != 0 && info.KeyLength == plain + 1;
    }
    infos_.push_back(info);
  }
}

void TCDXFile::Close() {
  // What a batch kept in memory reaches the file before it closes.
  if (stream_) Flush();
  infos_.clear();
  DropDecodedNodes();
  stream_.reset();
}

void TCDXFile::DeleteIndex(const std::string& indexName) {
  std::string name = UpperCase(indexName).substr(0, kDirectoryKeyLength);
  int idxNo = GetIndexNo(name);
  if (idxNo < 0) throw Exception(fmt::sprintf("Index %s not found", indexName));
  // The tag's nodes and header go to the free list, or other programs would
  // find nodes that belong to nothing; a tree too damaged to walk keeps them.
  std::vector<std::uint64_t> nodes;
  try {
    nodes = NodePositions(idxNo);
  } catch (const Exception&) {
    nodes.clear();
  }
  std::uint64_t headerPos = infos_[idxNo].RecNo;
  std::string dirKey = infos_[idxNo].Name;
  dirKey.resize(kDirectoryKeyLength, ' ');
  Delete(-1, static_cast<int>(headerPos), dirKey);
  for (std::uint64_t pos : nodes) PushFreeNode(pos);
  PushFreeNode(headerPos);
  PushFreeNode(headerPos + kNodeSize);
}

void TCDXFile::ZapIndex() {
  // The file is written anew: the directory, then each tag's header and an
  // empty root, so that no node of the old trees is left behind.
  ReadHeader(0, header_, "TCDXFile.Open exception");
  struct TKeptTag {
    std::string DirectoryKey;
    std::uint64_t OldHeader = 0;
    std::array<std::uint8_t, kHeaderSize> Header{};
  };
  std::vector<TKeptTag> tags;
  for (const auto& [key, headerPos] : Walk(-1)) {
    TKeptTag tag;
    tag.DirectoryKey = key;
    tag.OldHeader = static_cast<std::uint32_t>(headerPos);
    ReadHeader(tag.OldHeader, tag.Header, "TCDXFile node exception");
    tags.push_back(tag);
  }
  Stream().Truncate(0);
  f::PutLE32(&header_[kHdrRootNode], static_cast<std::uint32_t>(kDirectoryRoot));
  f::PutLE32(&header_[kHdrFreeList], 0);
  WriteExact(Stream(), 0, header_.data(), header_.size(), "Write CDX header exception");
  WriteEmptyRoot(kDirectoryRoot, f::GetLE16(&header_[kHdrKeyLength]), ft::kCharacter);
  const std::vector<TCDXIndexInfo> before = infos_;
  for (TKeptTag& tag : tags) {
    std::uint64_t headerPos = Stream().Size();
    char keyType = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i].RecNo != tag.OldHeader) continue;
      keyType = before[i].KeyType;
      infos_[i].RecNo = headerPos;
      infos_[i].RootNode = headerPos + kHeaderSize;
    }
    f::PutLE32(&tag.Header[kHdrRootNode], static_cast<std::uint32_t>(headerPos + kHeaderSize));
    f::PutLE32(&tag.Header[kHdrFreeList], 0);
    WriteExact(Stream(), headerPos, tag.Header.data(), tag.Header.size(),
               "Write CDX header exception");
    WriteEmptyRoot(headerPos + kHeaderSize, f::GetLE16(&tag.Header[kHdrKeyLength]), keyType);
    Add(-1, static_cast<TRecNo>(headerPos), tag.DirectoryKey);
  }
}

// --- keys ---

std::string TCDXFile::NormalKey(int idxNo, const std::string& key) const {
  std::string value(GetIndexKeyLength(idxNo), '\0');
  StoreKey(idxNo, key, value.data());
  return value;
}

void TCDXFile::Add(int idxNo, TRecNo recNo, const std::string& key) {
  std::string value = NormalKey(idxNo, key);
  if (GetIndexIsUnique(idxNo)) {
    bool found = false;
    FindFirstEntry(idxNo, value, found);
    if (found) return;
  }
  InsertEntry(idxNo, value, StoredRecNo(recNo));
}

void TCDXFile::Delete(int idxNo, TRecNo recNo, const std::string& key) {
  RemoveEntry(idxNo, NormalKey(idxNo, key), StoredRecNo(recNo));
}

// --- building every tag at once ---

TDBFIndexTree::TKeyOrder TCDXFile::KeyOrderOf(int idxNo) const {
  TKeyOrder order;
  char type = GetIndexKeyType(idxNo);
  // The types whose keys compare at all compare as bytes.
  order.Bytes = CDXKeysCompare(type);
  order.StopAtZero = CDXKeysStopAtZero(type);
  return order;
}

void TCDXFile::StoreKey(int idxNo, std::string_view key, char* target) const {
  std::size_t length = GetIndexKeyLength(idxNo);
  std::size_t copied = std::min(length, key.size());
  std::memcpy(target, key.data(), copied);
  std::memset(target + copied, 0, length - copied);
  // Text keys are padded with spaces however the caller padded them, so
  // that they compare the way the leaves store them.
  if (GetIndexKeyType(idxNo) == ft::kCharacter && !GetIndexNullMarker(idxNo)) {
    for (std::size_t i = length; i > 0 && (target[i - 1] == '\0' || target[i - 1] == ' '); --i) {
      target[i - 1] = ' ';
    }
  }
}

std::size_t TCDXFile::LeafRun(int idxNo, const TSortedKeys& keys, std::size_t from) {
  // What EncodeCDXLeaf will spend on each entry, added up until the next
  // entry would not fit.
  const int keyLength = GetIndexKeyLength(idxNo);
  const char keyType = GetIndexKeyType(idxNo);
  const int d = BitsFor(static_cast<std::uint64_t>(keyLength));
  std::uint32_t maxRec = 0;
  int stored = 0;
  int previousTrail = 0;
  std::size_t count = 0;
  for (std::size_t i = from; i < keys.Size(); ++i, ++count) {
    std::string_view key = keys.Key(i);
    int trail = TrailingCount(key, keyLength, keyType);
    int dup = count > 0 ? SharedCount(keys.Key(i - 1), previousTrail, key, trail, keyLength) : 0;
    std::uint32_t rec = std::max(maxRec, keys.RecNo(i));
    int bytes = stored + keyLength - dup - trail;
    if (bytes + static_cast<int>(count + 1) * InfoBytes(rec, d, d) > kLeafRoom) break;
    stored = bytes;
    maxRec = rec;
    previousTrail = trail;
  }
  return count;
}

std::size_t TCDXFile::BranchCapacity(int idxNo) const {
  return kInteriorRoom / (static_cast<std::size_t>(GetIndexKeyLength(idxNo)) + 8);
}

void TCDXFile::RebuildIndex(const std::vector<TIndexKeyList>& keys) {
  const int t = GetIndexCount();
  // Everything that can fail before a byte is written does so first.
  std::vector<TSortedKeys> sorted;
  const TIndexKeyList none;
  for (int i = 0; i < t; ++i) {
    sorted.push_back(SortKeys(i, static_cast<std::size_t>(i) < keys.size() ? keys[i] : none));
  }
  // The tags in the directory's order, each with its header as it stands.
  struct TKeptTag {
    std::string DirectoryKey;
    std::uint64_t OldHeader = 0;
    std::array<std::uint8_t, kHeaderSize> Header{};
  };
  std::array<std::uint8_t, kHeaderSize> header{};
  ReadHeader(0, header, "TCDXFile.Open exception");
  std::vector<TKeptTag> tags;
  for (const auto& [key, headerPos] : Walk(-1)) {
    TKeptTag tag;
    tag.DirectoryKey = key;
    tag.OldHeader = static_cast<std::uint32_t>(headerPos);
    ReadHeader(tag.OldHeader, tag.Header, "TCDXFile node exception");
    tags.push_back(tag);
  }

  const auto keptInfos = infos_;
  SwapInRebuilt(
      stream_,
      [&] {
        // The layout of a zap: the directory, then each tag's header and root;
        // the nodes below the roots follow at the end.
        header_ = header;
        f::PutLE32(&header_[kHdrRootNode], static_cast<std::uint32_t>(kDirectoryRoot));
        f::PutLE32(&header_[kHdrFreeList], 0);
        WriteExact(Stream(), 0, header_.data(), header_.size(), "Write CDX header exception");
        std::uint64_t end = kDirectoryRoot + kNodeSize;
        TIndexKeyList directory;
        std::vector<int> built(tags.size(), -1);
        for (std::size_t k = 0; k < tags.size(); ++k) {
          TKeptTag& tag = tags[k];
          std::uint64_t headerPos = end;
          end += kHeaderSize + kNodeSize;
          for (int i = 0; i < t; ++i) {
            if (keptInfos[i].RecNo != tag.OldHeader) continue;
            infos_[i].RecNo = headerPos;
            infos_[i].RootNode = headerPos + kHeaderSize;
            built[k] = i;
          }
          f::PutLE32(&tag.Header[kHdrRootNode],
                     static_cast<std::uint32_t>(headerPos + kHeaderSize));
          f::PutLE32(&tag.Header[kHdrFreeList], 0);
          WriteExact(Stream(), headerPos, tag.Header.data(), tag.Header.size(),
                     "Write CDX header exception");
          directory.Add(tag.DirectoryKey, static_cast<TRecNo>(headerPos));
        }
        auto next = [&]() -> std::uint64_t {
          std::uint64_t pos = end;
          end += kNodeSize;
          return pos;
        };
        BuildTree(-1, SortKeys(-1, directory), kDirectoryRoot, next);
        for (std::size_t k = 0; k < tags.size(); ++k) {
          std::uint64_t root = f::GetLE32(&tags[k].Header[kHdrRootNode]);
          if (built[k] >= 0) {
            BuildTree(built[k], sorted[built[k]], root, next);
          } else {
            WriteEmptyRoot(root, f::GetLE16(&tags[k].Header[kHdrKeyLength]), 0);
          }
        }
      },
      [this] { OpenStream(); });
}

}  // namespace tabulith::dbf
