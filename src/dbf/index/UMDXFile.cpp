/*
 * Keeps a multi-tag B-tree index file on top of the generic tree code in TDBFIndexTree, which
 * calls back into this class to allocate, read, write and free node blocks and to learn each tag's
 * key layout and order. The file header lives in header_, and each tag's name, key type,
 * expression and header block live in tags_; both are changed in memory first and then written
 * with WriteFileHeader and WriteTagHeader. Node positions are page numbers, and each node fills
 * one block of kPagesPerBlock pages. Freed blocks form a list whose head is in the file header.
 * The stream opens lazily through Stream(), and Open (or CreateIndexFile) must run before any tag
 * is used.
 */
#include "UMDXFile.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "UDBFDBase.h"
#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFIndexKey.h"
#include "UDBFIndexTag.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace f = format;
using namespace mdx;

namespace {

// Writes three bytes: the year less 1900, the month and the day, so each must fit in a byte.
void PutToday(std::uint8_t* target) {
  TDateTimeParts today = NowParts();
  target[0] = static_cast<std::uint8_t>(today.year - 1900);
  target[1] = static_cast<std::uint8_t>(today.month);
  target[2] = static_cast<std::uint8_t>(today.day);
}

// A one-letter string, so a type letter can go into an error message.
std::string Letter(char c) {
  return std::string(1, c);
}

// The longest text key a new tag gets.
constexpr int kMaxCharKeyLength = 100;

// Key widths in bytes for key types that are not text: 12 for numeric, 4 for integer and
// autoincrement, and 8 for all others (dates, doubles, timestamps).
int KeyLengthOfType(char keyType) {
  switch (keyType) {
    case ft::kNumeric:
      return 12;
    case ft::kInteger:
    case ft::kAutoIncrement:
      return 4;
    default:
      return 8;
  }
}

// Text of a fixed-size zero-padded area, up to the first zero.
std::string ZeroTerminated(const std::uint8_t* bytes, std::size_t size) {
  // strnlen stops at `size`, so an area with no zero byte gives all `size` bytes and reads nothing
  // past it.
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, size));
}

}  // namespace

TMDXFile::TMDXFile(TDBFDBase& parent, const std::string& fileName)
    : TDBFIndexTree(parent, fileName) {
  // The version byte set here picks the v2 or v3 sizes in the layout helpers, even before Open or
  // CreateIndexFile runs.
  header_[kHdrVersion] = parent.DBFFormat() == dfdBaseVII ? 3 : 2;
}

TMDXFile::~TMDXFile() {
  // Nodes a batch left unwritten reach the file (the owner closes first
  // and hears of failures there).
  try {
    // A destructor must not throw, so any error from writing is dropped here.
    if (stream_) WritePendingNodes();
  } catch (...) {
  }
}

std::unique_ptr<TDBFIndexFile> TMDXFile::Make(TDBFDBase& parent, const std::string& fileName,
                                              bool isNew, const TIndexFieldArray& fields) {
  // Only a new file is laid out here; an existing file still needs Open before its tags are known.
  auto file = std::make_unique<TMDXFile>(parent, fileName);
  if (isNew) file->CreateIndexFile(fields);
  return file;
}

// --- layout helpers ---

std::size_t TMDXFile::TagSize() const {
  // The tag entry size, name size, tag table size and first usable page all depend on the version
  // alone.
  return Version() == 3 ? kTagSizeV3 : kTagSizeV2;
}
std::size_t TMDXFile::TagNameSize() const {
  return Version() == 3 ? kTagNameSizeV3 : kTagNameSizeV2;
}
std::size_t TMDXFile::TagTableSize() const {
  return Version() == 3 ? kTagTableSizeV3 : kTagTableSizeV2;
}
std::uint32_t TMDXFile::FirstFreePage() const {
  return Version() == 3 ? kFirstFreePageV3 : kFirstFreePageV2;
}

const TMDXFile::TTag& TMDXFile::Tag(int idxNo) const {
  // Every accessor below goes through this check, so a bad tag number throws instead of indexing
  // past tags_.
  if (idxNo < 0 || idxNo >= static_cast<int>(tags_.size())) {
    throw Exception(fmt::sprintf("Index %d out of range", idxNo));
  }
  return tags_[idxNo];
}
TMDXFile::TTag& TMDXFile::Tag(int idxNo) {
  // Calls the checked const overload and removes const from its result, so the range check lives
  // in one place.
  return const_cast<TTag&>(static_cast<const TMDXFile*>(this)->Tag(idxNo));
}

std::size_t TMDXFile::KeyRecLen(int idxNo) const {
  return f::GetLE16(&Tag(idxNo).Header[kIdxKeyRecLen]);
}
int TMDXFile::MaxNumKeys(int idxNo) const {
  return f::GetLE16(&Tag(idxNo).Header[kIdxMaxNumKeys]);
}
std::uint64_t TMDXFile::NodeOffset(std::uint64_t pos) const {
  // Positions are page numbers, so the byte offset is just the page times kPageSize.
  return pos * kPageSize;
}
std::uint64_t TMDXFile::NodeLayout(int idxNo) const {
  // Packs both sizes into one value, entry length in the low 16 bits and key count above: recLen
  // 12 with 40 keys gives 12 | 40 << 16 = 2621452.
  return KeyRecLen(idxNo) | static_cast<std::uint64_t>(MaxNumKeys(idxNo)) << 16;
}
std::uint64_t TMDXFile::RootOf(int idxNo) const {
  return f::GetLE32(&Tag(idxNo).Header[kIdxRootPage]);
}

TDBFStream& TMDXFile::Stream() {
  // The stream opens on first use, so a caller can reach it before Open.
  if (!stream_) OpenStream();
  return *stream_;
}

void TMDXFile::OpenStream() {
  // The parent's forced settings take priority: read-only access, and exclusive sharing in place
  // of its connect mode.
  TFileAccess access = Parent().ForceReadOnly() ? TFileAccess::ReadOnly : TFileAccess::ReadWrite;
  TDBFConnectMode share = Parent().ForceExclusive() ? cmExclusive : Parent().ConnectMode();
  // The stream is wrapped in a node cache that works in units of kBlockSize.
  stream_ = WithNodeCache(Parent().FileSystem().Open(FileName(), access, share), share, kBlockSize);
}

// --- block access ---

void TMDXFile::SeekBlock(std::uint32_t page) const {
  // Nothing is moved here; it only refuses pages below the first usable page, where the header and
  // tag table lie.
  if (page < FirstFreePage()) throw Exception(fmt::sprintf("SeekBlock error: BlockNo %d", page));
}

void TMDXFile::ReadBlock(std::uint32_t page, std::uint8_t* buffer) {
  SeekBlock(page);
  std::uint64_t at = static_cast<std::uint64_t>(page) * kPageSize;
  if (Stream().ReadAt(at, buffer, kBlockSize) != kBlockSize) {
    // A block number beyond the file is damage; a short read inside it is not.
    if (at > Stream().Size() - std::min<std::uint64_t>(Stream().Size(), kBlockSize)) {
      ThrowDamagedIndex(FileName(), fmt::sprintf("block %d runs past the end of the file", page));
    }
    throw Exception("Read FPageSize exception");
  }
}

void TMDXFile::WriteBlock(std::uint32_t page, const std::uint8_t* buffer) {
  SeekBlock(page);
  // The same page check as for reading keeps writes away from the header and tag table.
  WriteIndexBytes(static_cast<std::uint64_t>(page) * kPageSize, buffer, kBlockSize,
                  "Write FPageSize exception");
}

void TMDXFile::WriteFileHeader(const char* message) {
  WriteIndexBytes(0, header_.data(), header_.size(), message);
}

void TMDXFile::WriteTagHeader(int idxNo, const char* message) {
  // A tag header starts at the first byte of its header page.
  const TTag& tag = Tag(idxNo);
  std::uint64_t offset = static_cast<std::uint64_t>(tag.HeaderPage) * kPageSize;
  WriteIndexBytes(offset, tag.Header.data(), tag.Header.size(), message);
}

std::uint32_t TMDXFile::NewBlock(int idxNo) {
  TTag& tag = Tag(idxNo);
  std::uint32_t pages = f::GetLE32(&header_[kHdrNumPages]);
  std::uint32_t page = f::GetLE32(&header_[kHdrFreePage]);
  // A nonzero head of the free list is used before the file grows.
  if (page != 0) {
    // A free block must lie among the pages in use, or the list is damage.
    if (page < FirstFreePage() || page >= pages || pages - page < kPagesPerBlock) {
      ThrowDamagedIndex(FileName(), fmt::sprintf("free block %d", page));
    }
    std::array<std::uint8_t, kBlockSize> block{};
    ReadBlock(page, block.data());
    // The free block's bytes at offset 4 hold the next free page, which becomes the new head. The
    // free count stops at zero instead of wrapping.
    f::PutLE32(&header_[kHdrFreePage], f::GetLE32(block.data() + 4));
    std::uint32_t free = f::GetLE32(&header_[kHdrBlockFree]);
    f::PutLE32(&header_[kHdrBlockFree], free > 0 ? free - 1 : 0);
  } else {
    // With no free block, the new block starts at the current page count, which is the end of the
    // file.
    page = pages;
    // The next free page is the end of the file; a damaged count must not
    // make the file grow by gigabytes of holes.
    if (static_cast<std::uint64_t>(page) * kPageSize > Stream().Size()) {
      ThrowDamagedIndex(
          FileName(), fmt::sprintf("the next free page %d lies beyond the end of the file", page));
    }
    f::PutLE32(&header_[kHdrNumPages], page + kPagesPerBlock);
  }
  // The tag's page count and last block change with every allocation, whether the block was reused
  // or appended, and both headers are written at once.
  f::PutLE32(&tag.Header[kIdxNumPages], f::GetLE32(&tag.Header[kIdxNumPages]) + kPagesPerBlock);
  f::PutLE32(&tag.Header[kIdxLastBlock], page);
  WriteTagHeader(idxNo, "TIndexHeader size exception");
  WriteFileHeader("Write header exception");
  return page;
}

void TMDXFile::PushFreeBlock(std::uint32_t page) {
  std::array<std::uint8_t, kBlockSize> block{};
  // The freed block is written as zeros, except for a link at offset 4 to the old head. NewBlock
  // reads it back from there.
  f::PutLE32(block.data() + 4, f::GetLE32(&header_[kHdrFreePage]));
  WriteBlock(page, block.data());
  f::PutLE32(&header_[kHdrFreePage], page);
  f::PutLE32(&header_[kHdrBlockFree], f::GetLE32(&header_[kHdrBlockFree]) + 1);
  WriteFileHeader("Write header exception");
}

std::uint64_t TMDXFile::AllocateNode(int idxNo) {
  return NewBlock(idxNo);
}

void TMDXFile::ReleaseNode(int idxNo, std::uint64_t pos) {
  TTag& tag = Tag(idxNo);
  std::uint32_t pages = f::GetLE32(&tag.Header[kIdxNumPages]);
  // Clamped at zero, so a damaged count cannot wrap to a huge value.
  f::PutLE32(&tag.Header[kIdxNumPages], pages >= kPagesPerBlock ? pages - kPagesPerBlock : 0);
  WriteTagHeader(idxNo, "TIndexHeader size exception");
  PushFreeBlock(static_cast<std::uint32_t>(pos));
}

void TMDXFile::SetRootOf(int idxNo, std::uint64_t pos) {
  f::PutLE32(&Tag(idxNo).Header[kIdxRootPage], static_cast<std::uint32_t>(pos));
  WriteTagHeader(idxNo, "TIndexHeader size exception");
}

void TMDXFile::KeepHeaderState() {
  // Copies are kept only in memory; nothing is read from or written to the file.
  keptHeader_ = header_;
  keptTags_ = tags_;
}

void TMDXFile::RestoreHeaderState() {
  // Restores only the in-memory header and tags. The file keeps whatever was written after
  // KeepHeaderState.
  header_ = keptHeader_;
  tags_ = keptTags_;
}

bool TMDXFile::NodeFits(int idxNo, const TIndexNode& node) {
  // A branch's last entry carries a child but no key, so it does not count against the limit. An
  // empty node counts as zero.
  int keyed = static_cast<int>(node.Entries.size()) - (node.Leaf || node.Entries.empty() ? 0 : 1);
  return keyed <= MaxNumKeys(idxNo);
}

// --- nodes ---

TIndexNode TMDXFile::ReadNode(int idxNo, std::uint64_t pos) {
  // Pages are stored in 32 bits, so a larger position can only come from damage.
  if (pos > 0xFFFFFFFFu) ThrowDamagedIndex(FileName(), fmt::sprintf("page %d", pos));
  std::array<std::uint8_t, kBlockSize> block{};
  ReadBlock(static_cast<std::uint32_t>(pos), block.data());
  std::size_t recLen = KeyRecLen(idxNo);
  std::size_t keyLen = recLen - 4;
  std::uint32_t n = f::GetLE32(block.data());
  // The count is checked before any entry is read, so a damaged count cannot read past the block.
  if (n > static_cast<std::uint32_t>(MaxNumKeys(idxNo))) {
    ThrowDamagedIndex(FileName(), fmt::sprintf("block %d holds %d entries", pos, n));
  }
  TIndexNode node;
  node.Pos = pos;
  node.Link = f::GetLE32(block.data() + 4);
  // The 4-byte slot right after the n entries tells the node kind: zero means a leaf, and anything
  // else is the branch's last child. With n = 3 and an entry length of 12, it lies at kNodeEntries
  // + 36.
  std::uint32_t tail = f::GetLE32(block.data() + kNodeEntries + n * recLen);
  node.Leaf = tail == 0;
  node.Entries.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = block.data() + kNodeEntries + i * recLen;
    TIndexEntry& entry = node.Entries[i];
    // Keys are read at full key length, zero padding included.
    entry.Key.assign(reinterpret_cast<const char*>(e + 4), keyLen);
    if (node.Leaf) {
      entry.RecNo = f::GetLE32(e);
    } else {
      entry.Child = f::GetLE32(e);
    }
  }
  if (!node.Leaf) {
    // The last child becomes a keyless entry, so a branch always holds one entry more than its
    // count.
    TIndexEntry last;
    last.Child = tail;
    last.Keyless = true;
    node.Entries.push_back(last);
  }
  return node;
}

void TMDXFile::WriteNode(int idxNo, const TIndexNode& node) {
  std::array<std::uint8_t, kBlockSize> block{};
  std::size_t recLen = KeyRecLen(idxNo);
  std::size_t keyLen = recLen - 4;
  // The count leaves out a branch's keyless last entry. That entry is still written, and its child
  // lands in the slot ReadNode reads as the tail.
  std::size_t n = node.Entries.size() - (node.Leaf ? 0 : 1);
  f::PutLE32(block.data(), static_cast<std::uint32_t>(n));
  f::PutLE32(block.data() + 4, node.Link);
  for (std::size_t i = 0; i < node.Entries.size(); ++i) {
    const TIndexEntry& entry = node.Entries[i];
    std::uint8_t* e = block.data() + kNodeEntries + i * recLen;
    // A leaf leaves the slot after its entries as zero, since the block started zeroed, so it
    // reads back as a leaf.
    f::PutLE32(e, node.Leaf ? entry.RecNo : entry.Child);
    // Keys longer than the key length are cut; shorter ones leave the zero bytes of the fresh
    // block behind them.
    if (!entry.Keyless) std::memcpy(e + 4, entry.Key.data(), std::min(keyLen, entry.Key.size()));
  }
  WriteBlock(static_cast<std::uint32_t>(node.Pos), block.data());
}

// Turns `node` into what ReadNode would return after WriteNode, without any I/O. It returns false
// and leaves `node` untouched when the two would differ.
bool TMDXFile::NodeAsWritten(int idxNo, TIndexNode& node, TIndexNode& written) const {
  std::size_t keyLen = KeyRecLen(idxNo) - 4;
  // A position wider than 32 bits, or a branch with no entries, would not read back the same.
  if (node.Pos > 0xFFFFFFFFu || (!node.Leaf && node.Entries.empty())) return false;
  std::size_t n = node.Entries.size() - (node.Leaf ? 0 : 1);
  // A branch whose last child reads as 0 reads back as a leaf.
  if (n > static_cast<std::size_t>(MaxNumKeys(idxNo)) ||
      (!node.Leaf && node.Entries.back().Child == 0)) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const TIndexEntry& from = node.Entries[i];
    // A keyed entry must have exactly the key length; WriteNode would cut or pad any other size,
    // so that case is refused.
    if (from.Keyless || from.Key.size() != keyLen) return false;
  }
  // The node moves over whole and takes what reading it back would give:
  // a leaf keeps record numbers, a branch children, and the last child of
  // a branch has no key.
  written = std::move(node);
  // Attributes, neighbours and order flags are reset to the values a fresh read gives.
  written.Attributes = 0;
  written.Left = written.Right = -1;
  written.KeysInOrder = written.PairsInOrder = -1;
  for (std::size_t i = 0; i < n; ++i) {
    TIndexEntry& to = written.Entries[i];
    if (written.Leaf) {
      // The number field a node kind does not store is cleared, since reading gives it as zero.
      to.Child = 0;
    } else {
      to.RecNo = 0;
    }
  }
  if (!written.Leaf) {
    TIndexEntry& last = written.Entries.back();
    last.Key.clear();
    last.RecNo = 0;
    last.Keyless = true;
  }
  return true;
}

std::string TMDXFile::CheckNode(int idxNo, const TIndexNode& node) {
  // Returns an empty string when the node is fine, otherwise a message. A root branch may hold
  // only its keyless child; any other branch needs a key.
  int keyed = static_cast<int>(node.Entries.size()) - (node.Leaf ? 0 : 1);
  if (keyed > MaxNumKeys(idxNo))
    return fmt::sprintf("%d entries above %d", keyed, MaxNumKeys(idxNo));
  if (!node.Leaf && node.Entries.empty()) return "branch without children";
  if (!node.Leaf && node.Pos != RootOf(idxNo) && keyed < 1) return "branch without keys";
  return "";
}

// --- tags ---

char TMDXFile::KeyTypeOfField(int fieldNo) const {
  // Returns 0 for a field type that cannot be indexed. Float keys exist only in v3, where they are
  // stored as numeric; timestamp, integer, autoincrement and double keys are also v3 only.
  char letter = Parent().GetFieldType(fieldNo);
  bool v3 = Version() == 3;
  switch (letter) {
    case ft::kCharacter:
    case ft::kNumeric:
    case ft::kDate:
      return letter;
    case ft::kFloat:
      return v3 ? ft::kNumeric : 0;
    case ft::kTimestamp:
    case ft::kInteger:
    case ft::kAutoIncrement:
    case ft::kDouble:
      return v3 ? letter : 0;
    default:
      return 0;
  }
}

int TMDXFile::GetIndexNo(const std::string& name) const {
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    // Returns the first tag whose name SameText matches, or -1.
    if (SameText(tags_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TMDXFile::GetIndexName(int idxNo) const {
  return Tag(idxNo).Name;
}

const std::string& TMDXFile::GetIndexExpressionText(int idxNo) const {
  return Tag(idxNo).Expression;
}

std::vector<std::string> TMDXFile::GetIndexExpressionFields(int idxNo) const {
  return IndexExpressionFields(Parent(), Tag(idxNo).Expression);
}

int TMDXFile::GetIndexKeyLength(int idxNo) const {
  return f::GetLE16(&Tag(idxNo).Header[kIdxKeyLen]);
}

char TMDXFile::GetIndexKeyType(int idxNo) const {
  return Tag(idxNo).KeyType;
}

void TMDXFile::SetIndexKeyType(int idxNo, char keyType) {
  // Out-of-range numbers are ignored here, unlike the accessors that throw.
  if (idxNo >= 0 && idxNo < GetIndexCount()) tags_[idxNo].KeyType = keyType;
}

bool TMDXFile::GetIndexIsDescending(int idxNo) const {
  return (Tag(idxNo).Header[kIdxKeyFormat] & kKeyFormatDescending) != 0;
}

bool TMDXFile::GetIndexHasFilter(int idxNo) const {
  return Tag(idxNo).Header[kIdxForExist] != 0;
}

bool TMDXFile::GetIndexIsUnique(int idxNo) const {
  return (Tag(idxNo).Header[kIdxKeyFormat] & kKeyFormatUnique) != 0;
}

int TMDXFile::CompareKeys(int idxNo, std::string_view a, std::string_view b) const {
  // The comparison is negated for descending tags, so callers always see ascending order within
  // the tree.
  int c = CompareMDXKeys(a, b, Tag(idxNo).KeyType);
  return GetIndexIsDescending(idxNo) ? -c : c;
}

// --- file life ---

void TMDXFile::CreateIndexFile(const TIndexFieldArray& fields) {
  // With no fields, nothing is created and any open stream stays as it was.
  if (fields.empty()) return;
  stream_.reset();
  // The version is read before the header is cleared, since the fill below would wipe it.
  int version = Version();
  stream_ = WithNodeCache(Parent().FileSystem().Create(FileName(), Parent().ConnectMode()),
                          Parent().ConnectMode(), kBlockSize);
  tags_.clear();
  header_.fill(0);
  header_[kHdrVersion] = static_cast<std::uint8_t>(version);
  PutToday(&header_[kHdrYear]);
  // Up to eight uppercase characters of the file's stem go into the header.
  std::string stem = UpperCase(std::filesystem::path(FileName()).stem().string()).substr(0, 8);
  std::memcpy(&header_[kHdrFileName], stem.data(), stem.size());
  f::PutLE16(&header_[kHdrBlockSize], kPagesPerBlock);
  f::PutLE16(&header_[kHdrBlockAdder], kBlockSize);
  header_[kHdrProdFlag] = 1;
  header_[kHdrNumTags] = kMaxTags;
  header_[kHdrTagSize] = static_cast<std::uint8_t>(TagSize());
  header_[kHdrLanguage] = CodePageInfo(Parent().CodePage()).DriverByte;
  // A new file's page count starts at the first usable page, so CreateTag places the first tag
  // header right after the header and tag table.
  f::PutLE32(&header_[kHdrNumPages], FirstFreePage());
  PutToday(&header_[kHdrUpdYear]);

  // The header is padded with zeros to a whole page before it is written.
  std::vector<std::uint8_t> page0(kPageSize, 0);
  std::memcpy(page0.data(), header_.data(), header_.size());
  WriteExact(Stream(), 0, page0.data(), page0.size(), "Write MDX header exception");
  std::vector<std::uint8_t> table(TagTableSize(), 0);
  // The tag table is written zeroed except for this one byte, whose offset depends on the version.
  table[version == 3 ? kLeadingForwardTagMoreV3 : kLeadingForwardTagMoreV2] = 1;
  WriteExact(Stream(), kTagTableOffset, table.data(), table.size(),
             "Write MDX index tags exception");
  for (const TIndexFieldValue& field : fields) {
    if (!field.Expression.empty()) {
      // Fields with an expression get an expression tag; others index the field, with the field's
      // name as the expression.
      AddExpressionIndex(field.IndexName, field.Expression, field.KeyType, field.KeyLength);
    } else {
      AddIndex(field.FieldNo, field.IndexName, Parent().GetFieldName(field.FieldNo));
    }
  }
}

void TMDXFile::AddIndex(int fieldNo, const std::string& indexName, const std::string& expression) {
  std::string fieldName = Parent().GetFieldName(fieldNo);
  std::string name = indexName.empty() ? fieldName : indexName;
  char keyType = KeyTypeOfField(fieldNo);
  // A type KeyTypeOfField cannot map is refused before anything is written.
  if (keyType == 0) {
    throw Exception(fmt::sprintf("Unknown index type for field type %s",
                                 Letter(Parent().GetFieldType(fieldNo))));
  }
  // Text keys take the field's width; other types take the fixed width from KeyLengthOfType.
  int keyLen =
      keyType == ft::kCharacter ? Parent().GetFieldLength(fieldNo) : KeyLengthOfType(keyType);
  CreateTag(name, keyType, keyLen, expression.empty() ? fieldName : expression);
}

void TMDXFile::AddExpressionIndex(const std::string& indexName, const std::string& expression,
                                  char keyType, int keyLength) {
  // Expression tags accept only text, numeric and date keys.
  bool known = keyType == ft::kCharacter || keyType == ft::kNumeric || keyType == ft::kDate;
  if (!known)
    throw Exception(fmt::sprintf("Unknown index type for field type %s", Letter(keyType)));
  // Text keys longer than this fill no block with enough of them.
  int keyLen = keyType == ft::kCharacter ? std::clamp(keyLength, 1, kMaxCharKeyLength)
                                         : KeyLengthOfType(keyType);
  CreateTag(indexName, keyType, keyLen, expression);
}

void TMDXFile::CreateTag(const std::string& name, char keyType, int keyLen,
                         const std::string& expression) {
  // Duplicate names are refused before any page is taken.
  if (GetIndexNo(name) >= 0) throw Exception(fmt::sprintf("Index %s already exists", name));
  int used = f::GetLE16(&header_[kHdrTagsUsed]);
  if (used >= kMaxTags) throw Exception("Too much indexes");
  // Each entry is a 4-byte record number or child page followed by the key.
  int recLen = keyLen + 4;
  int version = Version();

  TTag tag;
  tag.Name = UpperCase(name).substr(0, TagNameSize());
  tag.KeyType = keyType;
  tag.Expression = UpperCase(expression);
  // The tag header takes the next page at the end of the file, and its empty root the block after
  // it; the page count moves past both.
  tag.HeaderPage = f::GetLE32(&header_[kHdrNumPages]);
  std::uint32_t root = tag.HeaderPage + kPagesPerBlock;
  f::PutLE32(&header_[kHdrNumPages], root + kPagesPerBlock);

  std::vector<std::uint8_t> entry(TagSize(), 0);
  f::PutLE32(&entry[kTagHeaderPage], tag.HeaderPage);
  std::memcpy(&entry[kTagName], tag.Name.data(), tag.Name.size());
  std::uint8_t* info = &entry[version == 3 ? kTagInfoV3 : kTagInfoV2];
  info[kInfoKeyFormat] = kKeyFormat;
  info[kInfoReserved] = 2;
  info[kInfoKeyType] = static_cast<std::uint8_t>(keyType);
  // Tags fill table slots from 1 up, after slot 0.
  std::uint64_t entryOffset = kTagTableOffset + (used + 1) * TagSize();
  WriteExact(Stream(), entryOffset, entry.data(), entry.size(), "Write MDX tag exception");

  std::uint8_t* h = tag.Header.data();
  f::PutLE32(h + kIdxRootPage, root);
  f::PutLE32(h + kIdxNumPages, kPagesPerBlock);
  h[kIdxKeyFormat] = kKeyFormat;
  h[kIdxKeyType] = static_cast<std::uint8_t>(keyType);
  if (version == 2) h[kIdxDummy] = header_[kHdrLanguage];
  f::PutLE16(h + kIdxKeyLen, static_cast<std::uint16_t>(keyLen));
  // Keys per node are whatever fits after the reserved bytes. For example, with an 8-byte key,
  // each entry takes 12 bytes.
  f::PutLE16(h + kIdxMaxNumKeys, static_cast<std::uint16_t>((kBlockSize - kNodeReserve) / recLen));
  f::PutLE16(h + kIdxKeyRecLen, static_cast<std::uint16_t>(recLen));
  h[kIdxVersion] = 1;
  // An expression longer than the header's field is cut to fit.
  std::string expr = tag.Expression.substr(0, kIdxExpressionSize);
  std::memcpy(h + kIdxExpression, expr.data(), expr.size());
  f::PutLE32(h + kIdxFirstBlock, root);
  f::PutLE32(h + kIdxLastBlock, root);
  PutToday(h + kIdxUpdYear);

  // The count and the in-memory tag list change only after the table entry is written. The header
  // block and the zeroed root follow, then the file header.
  f::PutLE16(&header_[kHdrTagsUsed], static_cast<std::uint16_t>(used + 1));
  tags_.push_back(tag);
  std::array<std::uint8_t, kBlockSize> block{};
  std::memcpy(block.data(), h, kIdxHeaderSize);
  WriteBlock(tag.HeaderPage, block.data());
  block.fill(0);
  WriteBlock(root, block.data());
  WriteFileHeader("Write header exception");
}

void TMDXFile::Open() {
  if (!stream_) OpenStream();
  tags_.clear();
  std::array<std::uint8_t, kHeaderSize> header{};
  // The header is read into a local first, so a short read leaves header_ unchanged.
  if (stream_->ReadAt(0, header.data(), header.size()) != header.size()) {
    throw Exception("TMDXFile.Open exception");
  }
  header_ = header;
  if (Version() != 2 && Version() != 3) {
    ThrowDamagedIndex(FileName(), fmt::sprintf("version %d", Version()));
  }
  int used = f::GetLE16(&header_[kHdrTagsUsed]);
  // More tags than the table holds cannot be real, so opening stops.
  if (used > kMaxTags) throw Exception("Too much indexes");
  std::size_t nameSize = TagNameSize();
  std::size_t infoAt = Version() == 3 ? kTagInfoV3 : kTagInfoV2;
  for (int i = 0; i < used; ++i) {
    std::vector<std::uint8_t> entry(TagSize());
    std::uint64_t at = kTagTableOffset + (i + 1) * TagSize();
    if (stream_->ReadAt(at, entry.data(), entry.size()) != entry.size()) {
      throw Exception("TMDXFile.Open tag exception");
    }
    TTag tag;
    tag.HeaderPage = f::GetLE32(&entry[kTagHeaderPage]);
    tag.Name = ZeroTerminated(&entry[kTagName], nameSize);
    tag.KeyType = static_cast<char>(entry[infoAt + kInfoKeyType]);
    // The tag's header is read from its header page, at the page's first byte.
    std::uint64_t headerAt = static_cast<std::uint64_t>(tag.HeaderPage) * kPageSize;
    if (stream_->ReadAt(headerAt, tag.Header.data(), tag.Header.size()) != tag.Header.size()) {
      throw Exception("TIndexHeader exception");
    }
    tag.Expression = ZeroTerminated(&tag.Header[kIdxExpression], kIdxExpressionSize);
    int keyLen = f::GetLE16(&tag.Header[kIdxKeyLen]);
    int recLen = f::GetLE16(&tag.Header[kIdxKeyRecLen]);
    int maxKeys = f::GetLE16(&tag.Header[kIdxMaxNumKeys]);
    // Key sizes are checked here because ReadNode and WriteNode trust them: the entry length must
    // be the key length plus 4, and the key count must fit one block.
    if (keyLen <= 0 || recLen != keyLen + 4 || maxKeys < 1 ||
        static_cast<std::size_t>(maxKeys) > (kBlockSize - kNodeReserve) / recLen) {
      ThrowDamagedIndex(FileName(), fmt::sprintf("tag %s has key length %d, entry length %d and "
                                                 "%d keys a block",
                                                 tag.Name, keyLen, recLen, maxKeys));
    }
    tags_.push_back(tag);
  }
}

void TMDXFile::Close() {
  // What a batch kept in memory reaches the file before it closes.
  if (stream_) Flush();
  tags_.clear();
  DropDecodedNodes();
  stream_.reset();
}

void TMDXFile::DeleteIndex(const std::string& indexName) {
  // The name is uppercased and cut the way CreateTag stored it.
  std::string name = UpperCase(indexName).substr(0, TagNameSize());
  int found = GetIndexNo(name);
  if (found < 0) throw Exception(fmt::sprintf("Index %s not found", indexName));
  // The tag's blocks go to the free list, or other programs would find
  // blocks that belong to nothing; a tree too damaged to walk keeps them.
  std::vector<std::uint64_t> blocks;
  try {
    // A tree that throws while being walked frees nothing but its header block.
    blocks = NodePositions(found);
  } catch (const Exception&) {
    blocks.clear();
  }
  blocks.push_back(Tag(found).HeaderPage);
  for (std::uint64_t page : blocks) PushFreeBlock(static_cast<std::uint32_t>(page));
  int used = f::GetLE16(&header_[kHdrTagsUsed]);
  std::vector<std::uint8_t> entry(TagSize());
  int slot = 0;
  // The remaining table entries are moved down in order, so the used slots stay contiguous from
  // slot 1.
  for (int i = 0; i < used; ++i) {
    std::uint64_t from = kTagTableOffset + (i + 1) * TagSize();
    if (Stream().ReadAt(from, entry.data(), entry.size()) != entry.size()) {
      throw Exception("TMDXFile.Open tag exception");
    }
    if (SameText(ZeroTerminated(&entry[kTagName], TagNameSize()), name)) continue;
    std::uint64_t to = kTagTableOffset + (slot + 1) * TagSize();
    WriteExact(Stream(), to, entry.data(), entry.size(), "TMDXFile.Open tag exception");
    ++slot;
  }
  f::PutLE16(&header_[kHdrTagsUsed], static_cast<std::uint16_t>(slot));
  WriteFileHeader("Write header exception");
}

std::vector<std::uint8_t> TMDXFile::ReadTagTable() {
  std::vector<std::uint8_t> table(TagTableSize());
  if (Stream().ReadAt(kTagTableOffset, table.data(), table.size()) != table.size()) {
    throw Exception("File read exception");
  }
  return table;
}

void TMDXFile::ZapIndex() {
  // Resets every tag to an empty tree while keeping the tag table's other bytes.
  WriteEmptyLayout(ReadTagTable());
}

void TMDXFile::WriteEmptyLayout(std::vector<std::uint8_t> table) {
  int t = static_cast<int>(tags_.size());
  std::uint32_t b = FirstFreePage();
  // Each tag gets two pages for its header and two for its root. With t = 3, headers go at b, b+2
  // and b+4, roots at b+6, b+8 and b+10, and the file ends at page b+12.
  f::PutLE32(&header_[kHdrNumPages], b + 4 * t);
  // The free list is emptied, since the file is cut to the new end below.
  f::PutLE32(&header_[kHdrFreePage], 0);
  f::PutLE32(&header_[kHdrBlockFree], 0);
  PutToday(&header_[kHdrUpdYear]);
  for (int i = 0; i < t; ++i) {
    TTag& tag = tags_[i];
    tag.HeaderPage = b + 2 * i;
    std::uint32_t root = b + 2 * t + 2 * i;
    std::size_t at = (i + 1) * TagSize() + kTagHeaderPage;
    // A table entry is updated only when it fits inside the table that was read.
    if (at + 4 <= table.size()) f::PutLE32(&table[at], tag.HeaderPage);
    f::PutLE32(&tag.Header[kIdxRootPage], root);
    f::PutLE32(&tag.Header[kIdxFirstBlock], root);
    f::PutLE32(&tag.Header[kIdxLastBlock], root);
    f::PutLE32(&tag.Header[kIdxNumPages], kPagesPerBlock);
    tag.Header[kIdxVersion] = 1;
    PutToday(&tag.Header[kIdxUpdYear]);
  }
  WriteFileHeader("Write MDX header exception");
  WriteExact(Stream(), kTagTableOffset, table.data(), table.size(),
             "Write MDX index tags exception");
  std::array<std::uint8_t, kBlockSize> block{};
  for (int i = 0; i < t; ++i) {
    block.fill(0);
    std::memcpy(block.data(), tags_[i].Header.data(), kIdxHeaderSize);
    std::uint64_t at = static_cast<std::uint64_t>(tags_[i].HeaderPage) * kPageSize;
    WriteExact(Stream(), at, block.data(), block.size(), "Write MDX index headers exception");
  }
  block.fill(0);
  for (int i = 0; i < t; ++i) {
    // Roots come from the headers just set above, so each root block is written as zeros.
    std::uint64_t at = RootOf(i) * kPageSize;
    WriteExact(Stream(), at, block.data(), block.size(), "Write MDX root pages exception");
  }
  // Truncating drops every old node block past the new layout.
  Stream().Truncate(static_cast<std::uint64_t>(b + 4 * t) * kPageSize);
}

// --- keys ---

void TMDXFile::Add(int idxNo, TRecNo recNo, const std::string& key) {
  std::string value = key;
  // Keys are padded with zero bytes to the tag's key length, or cut to it.
  value.resize(GetIndexKeyLength(idxNo), '\0');
  if (GetIndexIsUnique(idxNo)) {
    bool found = false;
    // A unique tag ignores a key it already holds, so no error is raised.
    FindFirstEntry(idxNo, value, found);
    if (found) return;
  }
  InsertEntry(idxNo, value, StoredRecNo(recNo));
  TTag& tag = Tag(idxNo);
  // The first key ever added sets the key flag and raises the header's version byte to 2, and the
  // header is written only then.
  if (tag.Header[kIdxKeyExist] == 0) {
    tag.Header[kIdxKeyExist] = 1;
    tag.Header[kIdxVersion] = 2;
    WriteTagHeader(idxNo, "TIndexHeader size exception");
  }
}

void TMDXFile::Delete(int idxNo, TRecNo recNo, const std::string& key) {
  std::string value = key;
  // The key is padded the same way as in Add, so it matches the stored form.
  value.resize(GetIndexKeyLength(idxNo), '\0');
  RemoveEntry(idxNo, value, StoredRecNo(recNo));
}

// --- building every tag at once ---

TDBFIndexTree::TKeyOrder TMDXFile::KeyOrderOf(int idxNo) const {
  TKeyOrder order;
  // Text keys compare as bytes; numbers, dates and the dBase VII types are
  // decoded first.
  order.Bytes = Tag(idxNo).KeyType == ft::kCharacter;
  // Keys are zero-padded, so a comparison stops at the first zero byte.
  order.StopAtZero = true;
  order.Descending = GetIndexIsDescending(idxNo);
  return order;
}

void TMDXFile::StoreKey(int idxNo, std::string_view key, char* target) const {
  std::size_t length = GetIndexKeyLength(idxNo);
  std::size_t copied = std::min(length, key.size());
  std::memcpy(target, key.data(), copied);
  // The key is cut to the key length, or padded with zeros up to it.
  std::memset(target + copied, 0, length - copied);
}

std::size_t TMDXFile::LeafRun(int idxNo, const TSortedKeys& /*keys*/, std::size_t /*from*/) {
  // Leaves are filled to the full key count, whatever keys come next.
  return MaxNumKeys(idxNo);
}

void TMDXFile::RebuildIndex(const std::vector<TIndexKeyList>& keys) {
  const int t = GetIndexCount();
  // Everything that can fail before a byte is written does so first.
  std::vector<TSortedKeys> sorted;
  const TIndexKeyList none;
  for (int i = 0; i < t; ++i) {
    // Tags with no key list get an empty one, so each still gets an empty tree.
    sorted.push_back(SortKeys(i, static_cast<std::size_t>(i) < keys.size() ? keys[i] : none));
  }
  std::vector<std::uint8_t> table = ReadTagTable();
  // The first page as it stands: what other programs keep after the header
  // goes along.
  std::array<std::uint8_t, kPageSize> first{};
  // The first page is read before anything is written, so the bytes after the header go along.
  Stream().ReadAt(0, first.data(), first.size());
  SwapInRebuilt(
      stream_,
      [&] {
        // The first page goes out as it was read, then the empty layout overwrites its header
        // part.
        WriteExact(Stream(), 0, first.data(), first.size(), "Write MDX header exception");
        WriteEmptyLayout(std::move(table));
        std::uint32_t end = f::GetLE32(&header_[kHdrNumPages]);
        for (int i = 0; i < t; ++i) {
          TTag& tag = tags_[i];
          std::uint32_t last = static_cast<std::uint32_t>(RootOf(i));
          // New blocks are taken from the end of the file. `last` keeps the newest one, or the
          // root if none was taken.
          std::size_t blocks = BuildTree(i, sorted[i], RootOf(i), [&]() -> std::uint64_t {
            last = end;
            end += kPagesPerBlock;
            return last;
          });
          std::uint8_t* h = tag.Header.data();
          // The page count is set from the block count BuildTree returns.
          f::PutLE32(h + kIdxNumPages, static_cast<std::uint32_t>(blocks * kPagesPerBlock));
          f::PutLE32(h + kIdxLastBlock, last);
          if (sorted[i].Size() > 0 && h[kIdxKeyExist] == 0) {
            h[kIdxKeyExist] = 1;
            h[kIdxVersion] = 2;
          }
          WriteTagHeader(i, "TIndexHeader size exception");
        }
        // The file header is written last, with the page count past every block built.
        f::PutLE32(&header_[kHdrNumPages], end);
        WriteFileHeader("Write header exception");
      },
      [this] { OpenStream(); });
}

}  // namespace tabulith::dbf
