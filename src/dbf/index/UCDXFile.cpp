#include "UCDXFile.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>

#include "UDBFDBase.h"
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

bool IsTrailing(std::uint8_t b, char keyType) {
  return b == 0 || (keyType == 'C' && b == ' ');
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

void PutNodeHead(const TIndexNode& node, std::size_t count, TImage& image) {
  f::PutLE16(&image[kNodeAttributes], node.Attributes);
  f::PutLE16(&image[kNodeCount], static_cast<std::uint16_t>(count));
  PutSigned32(&image[kNodeLeft], node.Left);
  PutSigned32(&image[kNodeRight], node.Right);
}

}  // namespace

bool EncodeCDXLeaf(const TIndexNode& node, int keyLength, char keyType, TImage& image) {
  image.fill(0);
  PutNodeHead(node, node.Entries.size(), image);
  int d = BitsFor(static_cast<std::uint64_t>(keyLength));
  int t = d;
  std::uint32_t maxRec = 65535;
  for (const TIndexEntry& e : node.Entries) maxRec = std::max(maxRec, e.RecNo);
  int b = (BitsFor(maxRec) + d + t + 7) / 8;
  int r = 8 * b - d - t;
  int free = kLeafRoom;
  std::size_t end = kNodeSize;
  const std::string* previous = nullptr;
  for (std::size_t i = 0; i < node.Entries.size(); ++i) {
    const std::string& key = node.Entries[i].Key;
    int trail = 0;
    while (trail < keyLength &&
           IsTrailing(static_cast<std::uint8_t>(key[keyLength - 1 - trail]), keyType)) {
      ++trail;
    }
    int dup = 0;
    if (previous) {
      while (dup < keyLength - trail && (*previous)[dup] == key[dup]) ++dup;
    }
    int stored = keyLength - dup - trail;
    free -= stored + b;
    if (free < 0) return false;
    end -= stored;
    std::memcpy(&image[end], key.data() + dup, stored);
    std::uint64_t info = node.Entries[i].RecNo | (static_cast<std::uint64_t>(dup) << r) |
                         (static_cast<std::uint64_t>(trail) << (r + d));
    for (int k = 0; k < b; ++k) {
      image[kLeafInfo + i * b + k] = static_cast<std::uint8_t>(info >> (8 * k));
    }
    previous = &key;
  }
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
  std::string previous;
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
    entry.Key = previous.substr(0, dup);
    entry.Key.append(reinterpret_cast<const char*>(image + end), stored);
    entry.Key.append(trail, keyType == 'C' ? ' ' : '\0');
    previous = entry.Key;
    node.Entries.push_back(std::move(entry));
  }
  return node;
}

TCDXFile::TCDXFile(TDBFDBase& parent, const std::string& fileName)
    : TDBFIndexTree(parent, fileName) {}

TCDXFile::~TCDXFile() = default;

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
  return idxNo == -1 ? 'C' : Info(idxNo).KeyType;
}

void TCDXFile::SetIndexKeyType(int idxNo, char keyType) {
  if (idxNo >= 0 && idxNo < GetIndexCount()) infos_[idxNo].KeyType = keyType;
}

bool TCDXFile::GetIndexIsValid(int idxNo) const {
  if (idxNo == -1) return true;
  return Info(idxNo).Valid && Info(idxNo).KeyType != 'T';
}

bool TCDXFile::GetIndexIsDescending(int idxNo) const {
  return idxNo != -1 && Info(idxNo).IsDesc;
}

bool TCDXFile::GetIndexIsUnique(int idxNo) const {
  return idxNo == -1 || (Info(idxNo).Options & kOptionUnique) != 0;
}

bool TCDXFile::GetIndexNullable(int idxNo) const {
  return idxNo != -1 && Info(idxNo).Nullable;
}

std::string TCDXFile::GetIndexName(int idxNo) const {
  return Info(idxNo).Name;
}

std::string TCDXFile::GetIndexExpressionText(int idxNo) const {
  return Info(idxNo).Expression;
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

int TCDXFile::CompareKeys(int idxNo, const std::string& a, const std::string& b) const {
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
  stream_ = Parent().FileSystem().Open(FileName(), access, share);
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
  if (Stream().WriteAt(pos, buffer, kNodeSize) != kNodeSize) {
    throw Exception("Write FPageSize exception");
  }
}

std::uint64_t TCDXFile::AppendBlock(const std::uint8_t* buffer) {
  std::uint64_t pos = Stream().Size();
  WriteBlock(pos, buffer);
  return pos;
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

void TCDXFile::WriteNode(int idxNo, const TIndexNode& node) {
  TImage image{};
  if (!Encode(idxNo, node, image)) throw Exception("Error compressing node");
  WriteBlock(node.Pos, image.data());
}

TIndexNode TCDXFile::ReadNode(int idxNo, std::uint64_t pos) {
  TImage image{};
  ReadBlock(pos, image.data());
  return DecodeCDXNode(image.data(), pos, GetIndexKeyLength(idxNo), GetIndexKeyType(idxNo),
                       FileName());
}

std::string TCDXFile::CheckNode(int idxNo, const TIndexNode& node) {
  TImage image{};
  if (!Encode(idxNo, node, image)) return "entries do not fit in one node";
  if (!node.Leaf && node.Entries.empty()) return "interior node without entries";
  return "";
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
  if (Stream().WriteAt(static_cast<std::uint64_t>(node) + field, bytes, 4) != 4) {
    throw Exception("Write FPageSize exception");
  }
}

// --- file life ---

void TCDXFile::CreateIndexFile(const TIndexFieldArray& fields) {
  if (fields.empty()) return;
  stream_ = Parent().FileSystem().Create(FileName(), Parent().ConnectMode());
  infos_.clear();
  header_.fill(0);
  f::PutLE32(&header_[kHdrRootNode], static_cast<std::uint32_t>(kDirectoryRoot));
  f::PutLE16(&header_[kHdrKeyLength], kDirectoryKeyLength);
  header_[kHdrOptions] = kOptionsDirectory;
  header_[kHdrSignature] = 1;
  f::PutLE16(&header_[kHdrExpressionLen], 1);
  f::PutLE16(&header_[kHdrFilterLen], 1);
  f::PutLE16(&header_[kHdrKeyExprLen], 1);
  if (Stream().WriteAt(0, header_.data(), header_.size()) != header_.size()) {
    throw Exception("Write CDX header exception");
  }
  WriteEmptyRoot(kDirectoryRoot, kDirectoryKeyLength, 'C');
  for (const TIndexFieldValue& field : fields) {
    AddIndex(field.FieldNo, field.IndexName, Parent().GetFieldName(field.FieldNo));
  }
}

char TCDXFile::KeyTypeOfField(int fieldNo, int& keyLength) const {
  char letter = Parent().GetFieldType(fieldNo);
  switch (letter) {
    case 'C':
    case 'Q':
    case 'V':
    case 'T':
    case 'Y':
      keyLength = Parent().GetFieldLength(fieldNo);
      return letter;
    case 'N':
    case 'F':
    case 'D':
    case 'B':
      keyLength = 8;
      return letter;
    case 'I':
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
  std::string name =
      UpperCase(indexName.empty() ? fieldName : indexName).substr(0, kDirectoryKeyLength);
  if (GetIndexNo(name) >= 0 && SameText(infos_[GetIndexNo(name)].Name, name)) {
    throw Exception(fmt::sprintf("Index %s already exists", indexName));
  }
  std::string expr = UpperCase(expression.empty() ? fieldName : expression);
  int keyLength = 0;
  char keyType = KeyTypeOfField(fieldNo, keyLength);
  if (keyType == 0) {
    throw Exception(fmt::sprintf("Unknown index type for field type %s",
                                 Letter(Parent().GetFieldType(fieldNo))));
  }
  bool nullable = Parent().GetFieldNullable(fieldNo);
  if (nullable) ++keyLength;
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
  std::string pool = expr.substr(0, kKeyPoolSize - 1);
  f::PutLE16(&header[kHdrExpressionLen], static_cast<std::uint16_t>(pool.size() + 1));
  f::PutLE16(&header[kHdrFilterLen], 1);
  f::PutLE16(&header[kHdrKeyExprLen], static_cast<std::uint16_t>(pool.size() + 1));
  std::memcpy(&header[kHdrKeyPool], pool.data(), pool.size());
  if (Stream().WriteAt(headerPos, header.data(), header.size()) != header.size()) {
    throw Exception("Write CDX header exception");
  }
  WriteEmptyRoot(headerPos + kHeaderSize, keyLength, keyType);

  std::string dirKey = name;
  dirKey.resize(kDirectoryKeyLength, '\0');
  Add(-1, static_cast<int>(headerPos), dirKey);

  TCDXIndexInfo info;
  info.Name = name;
  info.Expression = pool;
  info.KeyType = keyType;
  info.Valid = true;
  info.RootNode = headerPos + kHeaderSize;
  info.RecNo = headerPos;
  info.KeyLength = keyLength;
  info.Options = kOptionsTag;
  info.Nullable = nullable;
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
    int exprLen = f::GetLE16(&header[kHdrExpressionLen]);
    if (exprLen > 1) {
      const char* pool = reinterpret_cast<const char*>(&header[kHdrKeyPool]);
      info.Expression =
          std::string(pool, strnlen(pool, std::min<std::size_t>(exprLen - 1, kKeyPoolSize)));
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
      info.Nullable = Parent().GetFieldNullable(fieldNo);
    }
    infos_.push_back(info);
  }
}

void TCDXFile::Close() {
  infos_.clear();
  stream_.reset();
}

void TCDXFile::DeleteIndex(const std::string& indexName) {
  std::string name = UpperCase(indexName).substr(0, kDirectoryKeyLength);
  int idxNo = GetIndexNo(name);
  if (idxNo < 0) throw Exception(fmt::sprintf("Index %s not found", indexName));
  std::string dirKey = infos_[idxNo].Name;
  dirKey.resize(kDirectoryKeyLength, ' ');
  Delete(-1, static_cast<int>(infos_[idxNo].RecNo), dirKey);
}

void TCDXFile::ZapIndex() {
  ReadHeader(0, header_, "TCDXFile.Open exception");
  std::uint64_t end = kDirectoryRoot + kNodeSize;
  for (std::uint64_t pos : NodePositions(-1)) end = std::max(end, pos + kNodeSize);
  for (const auto& [key, headerPos] : Walk(-1)) {
    std::array<std::uint8_t, kHeaderSize> header{};
    ReadHeader(static_cast<std::uint32_t>(headerPos), header, "TCDXFile node exception");
    std::uint64_t root = f::GetLE32(&header[kHdrRootNode]);
    int keyLength = f::GetLE16(&header[kHdrKeyLength]);
    char keyType = 0;
    for (const TCDXIndexInfo& info : infos_) {
      if (info.RecNo == static_cast<std::uint32_t>(headerPos)) keyType = info.KeyType;
    }
    WriteEmptyRoot(root, keyLength, keyType);
    end = std::max({end,
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(headerPos)) + kHeaderSize,
                    root + kNodeSize});
  }
  Stream().Truncate(end);
}

// --- keys ---

std::string TCDXFile::NormalKey(int idxNo, const std::string& key) const {
  std::string value = key;
  value.resize(GetIndexKeyLength(idxNo), '\0');
  // Text keys are padded with spaces however the caller padded them, so
  // that they compare the way the leaves store them.
  if (GetIndexKeyType(idxNo) == 'C') {
    for (std::size_t i = value.size(); i > 0 && (value[i - 1] == '\0' || value[i - 1] == ' ');
         --i) {
      value[i - 1] = ' ';
    }
  }
  return value;
}

void TCDXFile::Add(int idxNo, int recNo, const std::string& key) {
  std::string value = NormalKey(idxNo, key);
  if (GetIndexIsUnique(idxNo)) {
    bool found = false;
    FindFirstEntry(idxNo, value, found);
    if (found) return;
  }
  // After every equal key, not merely after the equal keys of the first
  // leaf that holds some: otherwise each further duplicate would split that
  // full leaf again and leave a node of one entry behind.
  std::vector<TIndexNode> nodes;
  TIndexPath path = Descend(idxNo, value, &nodes, true);
  TIndexNode& leaf = nodes.back();
  int pos = path.back().EntryNo;
  TIndexEntry entry;
  entry.Key = value;
  entry.RecNo = static_cast<std::uint32_t>(recNo);
  leaf.Entries.insert(leaf.Entries.begin() + pos, entry);
  StoreGrownNode(idxNo, nodes, path, static_cast<int>(nodes.size()) - 1, pos);
}

void TCDXFile::StoreGrownNode(int idxNo, std::vector<TIndexNode>& nodes, const TIndexPath& path,
                              int level, int pos) {
  TIndexNode& node = nodes[level];
  TImage image{};
  if (Encode(idxNo, node, image)) {
    WriteBlock(node.Pos, image.data());
    if (pos == static_cast<int>(node.Entries.size()) - 1 && level > 0) {
      TIndexNode& parent = nodes[level - 1];
      TIndexEntry& up = parent.Entries[path[level - 1].EntryNo];
      up.Key = node.Entries.back().Key;
      up.RecNo = node.Entries.back().RecNo;
      up.Child = static_cast<std::uint32_t>(node.Pos);
      WriteNode(idxNo, parent);
    }
    return;
  }
  int s = static_cast<int>(node.Entries.size()) - 1;
  // Where keys keep arriving decides the split: appending (ascending keys)
  // keeps the left part full, anything else halves the node. In a branch
  // the entries of the child just split sit at pos and pos + 1: ascending
  // keys keep growing the right one, descending keys the left one. A branch
  // split at its front therefore keeps the right part full; halving it
  // instead would leave a part of one entry behind whenever a branch holds
  // only two entries (keys longer than 158 bytes), which no later key
  // reaches, so that the tree would grow a level for every few keys.
  bool atEnd = node.Leaf ? pos == s : pos + 1 == s;
  bool atFront = !node.Leaf && pos == 0;
  int split = atEnd ? s : (atFront ? 1 : s / 2 + 1);
  split = std::clamp(split, 1, s);
  TIndexNode left;
  TIndexNode right;
  auto build = [&](int at) {
    std::uint16_t attributes = node.Attributes & ~kAttrRoot;
    left = TIndexNode{};
    right = TIndexNode{};
    left.Leaf = right.Leaf = node.Leaf;
    left.Attributes = right.Attributes = attributes;
    left.Entries.assign(node.Entries.begin(), node.Entries.begin() + at);
    right.Entries.assign(node.Entries.begin() + at, node.Entries.end());
  };
  // Compressed leaves differ in size, so the split point moves until both
  // halves fit.
  TImage leftImage{};
  TImage rightImage{};
  bool fits = false;
  for (int step = 0; step <= s && !fits; ++step) {
    for (int at : {split - step, split + step}) {
      if (at < 1 || at > s) continue;
      build(at);
      if (Encode(idxNo, left, leftImage) && Encode(idxNo, right, rightImage)) {
        fits = true;
        break;
      }
    }
  }
  if (!fits) throw Exception("Error compressing node");
  bool isRoot = level == 0;
  std::int64_t oldLeft = node.Left;
  std::int64_t oldRight = node.Right;
  std::uint64_t end = Stream().Size();
  right.Pos = end;
  left.Pos = isRoot ? end + kNodeSize : node.Pos;
  right.Left = static_cast<std::int64_t>(left.Pos);
  right.Right = oldRight;
  left.Left = oldLeft;
  left.Right = static_cast<std::int64_t>(right.Pos);
  WriteNode(idxNo, right);
  WriteNode(idxNo, left);
  SetSibling(oldLeft, kNodeRight, static_cast<std::int64_t>(left.Pos));
  SetSibling(oldRight, kNodeLeft, static_cast<std::int64_t>(right.Pos));
  auto entryFor = [](const TIndexNode& part) {
    TIndexEntry e = part.Entries.back();
    e.Child = static_cast<std::uint32_t>(part.Pos);
    return e;
  };
  if (isRoot) {
    TIndexNode root;
    root.Pos = node.Pos;
    root.Leaf = false;
    root.Attributes = kAttrRoot;
    root.Entries = {entryFor(left), entryFor(right)};
    WriteNode(idxNo, root);
    return;
  }
  TIndexNode& parent = nodes[level - 1];
  int q = path[level - 1].EntryNo;
  parent.Entries[q] = entryFor(right);
  parent.Entries.insert(parent.Entries.begin() + q, entryFor(left));
  StoreGrownNode(idxNo, nodes, path, level - 1, q);
}

void TCDXFile::Delete(int idxNo, int recNo, const std::string& key) {
  std::string value = NormalKey(idxNo, key);
  TIndexPath path;
  if (!FindEntry(idxNo, value, static_cast<std::uint32_t>(recNo), path)) return;
  std::vector<TIndexNode> nodes;
  for (const TIndexPathStep& step : path) nodes.push_back(ReadNode(idxNo, step.Pos));
  RemoveEntry(idxNo, nodes, path, static_cast<int>(nodes.size()) - 1);
}

void TCDXFile::RemoveEntry(int idxNo, std::vector<TIndexNode>& nodes, const TIndexPath& path,
                           int level) {
  TIndexNode& node = nodes[level];
  node.Entries.erase(node.Entries.begin() + path[level].EntryNo);
  if (node.Entries.empty() && level == 0) {
    node.Leaf = true;
    node.Attributes = kAttrRoot | kAttrLeaf;
  }
  WriteNode(idxNo, node);
  if (!node.Entries.empty() || level == 0) return;
  SetSibling(node.Left, kNodeRight, node.Right);
  SetSibling(node.Right, kNodeLeft, node.Left);
  RemoveEntry(idxNo, nodes, path, level - 1);
}

}  // namespace tabulith::dbf
