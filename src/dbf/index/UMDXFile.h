#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UDBFIndexTree.h"
#include "UDBFStream.h"

// The production index of dBase IV, V (version 2) and VII (version 3)
// tables.
//
// Layout (little-endian; a page is 512 bytes, a block 2 pages):
//  page 0      file header (47 bytes, rest zero)
//  page 1..    tag table: a leading entry, then one TagSize entry per tag
//              (1536 bytes in version 2, 2560 in version 3)
//  then        per tag a header block (260 bytes, rest zero) and its root;
//              new blocks come from the free list (header FreePage; the
//              second word of a free block names the next) or the end.
//  node block  u32 count n, u32 0 (kept as read), then n entries of
//              KeyRecLen bytes (u32 number + key); the u32 in entry
//              position n is 0 in a leaf and the rightmost child in a
//              branch. A branch entry's key is the last key under its child.
namespace tabulith::dbf::mdx {

inline constexpr std::size_t kPageSize = 512;
inline constexpr std::size_t kBlockSize = 1024;
inline constexpr std::uint16_t kPagesPerBlock = 2;
inline constexpr int kMaxTags = 48;
inline constexpr std::size_t kHeaderSize = 47;
inline constexpr std::size_t kTagTableOffset = 512;
inline constexpr std::size_t kTagTableSizeV2 = 1536;
inline constexpr std::size_t kTagTableSizeV3 = 2560;
inline constexpr std::uint8_t kTagSizeV2 = 32;
inline constexpr std::uint8_t kTagSizeV3 = 43;
inline constexpr std::uint32_t kFirstFreePageV2 = 4;
inline constexpr std::uint32_t kFirstFreePageV3 = 6;

// File header.
inline constexpr std::size_t kHdrVersion = 0;
inline constexpr std::size_t kHdrYear = 1;  // and month, day at 2, 3
inline constexpr std::size_t kHdrFileName = 4;
inline constexpr std::size_t kHdrFileNameSize = 16;
inline constexpr std::size_t kHdrBlockSize = 20;   // u16 pages per block
inline constexpr std::size_t kHdrBlockAdder = 22;  // u16 bytes per block
inline constexpr std::size_t kHdrProdFlag = 24;
inline constexpr std::size_t kHdrNumTags = 25;
inline constexpr std::size_t kHdrTagSize = 26;
inline constexpr std::size_t kHdrTagsUsed = 28;  // u16
inline constexpr std::size_t kHdrLanguage = 31;
inline constexpr std::size_t kHdrNumPages = 32;  // u32
inline constexpr std::size_t kHdrFreePage = 36;
inline constexpr std::size_t kHdrBlockFree = 40;
inline constexpr std::size_t kHdrUpdYear = 44;  // and month, day at 45, 46

// Tag entry.
inline constexpr std::size_t kTagHeaderPage = 0;  // u32
inline constexpr std::size_t kTagName = 4;
inline constexpr std::size_t kTagNameSizeV2 = 11;
inline constexpr std::size_t kTagNameSizeV3 = 33;
inline constexpr std::size_t kTagInfoV2 = 15;
inline constexpr std::size_t kTagInfoV3 = 37;
// Tag information: KeyFormat, ForwardTagLess, ForwardTagMore, BackwardTag,
// Reserved, KeyType.
inline constexpr std::size_t kInfoKeyFormat = 0;
inline constexpr std::size_t kInfoReserved = 4;
inline constexpr std::size_t kInfoKeyType = 5;
inline constexpr std::size_t kLeadingForwardTagMoreV2 = 17;
inline constexpr std::size_t kLeadingForwardTagMoreV3 = 39;

// Tag header.
inline constexpr std::size_t kIdxHeaderSize = 260;
inline constexpr std::size_t kIdxRootPage = 0;  // u32
inline constexpr std::size_t kIdxNumPages = 4;  // u32
inline constexpr std::size_t kIdxKeyFormat = 8;
inline constexpr std::size_t kIdxKeyType = 9;
inline constexpr std::size_t kIdxDummy = 10;
inline constexpr std::size_t kIdxKeyLen = 12;      // u16
inline constexpr std::size_t kIdxMaxNumKeys = 14;  // u16
inline constexpr std::size_t kIdxKeyRecLen = 18;   // u16
inline constexpr std::size_t kIdxVersion = 20;
inline constexpr std::size_t kIdxUnique = 23;
inline constexpr std::size_t kIdxExpression = 24;
inline constexpr std::size_t kIdxExpressionSize = 220;
inline constexpr std::size_t kIdxForExist = 245;
inline constexpr std::size_t kIdxKeyExist = 246;
inline constexpr std::size_t kIdxFirstBlock = 248;  // u32
inline constexpr std::size_t kIdxLastBlock = 252;   // u32
inline constexpr std::size_t kIdxUpdYear = 257;     // and month, day at 258, 259

inline constexpr std::uint8_t kKeyFormat = 0x10;
inline constexpr std::uint8_t kKeyFormatDescending = 0x08;
inline constexpr std::uint8_t kKeyFormatUnique = 0x40;
inline constexpr std::size_t kNodeEntries = 8;
inline constexpr std::size_t kNodeReserve = 12;

}  // namespace tabulith::dbf::mdx

namespace tabulith::dbf {

// One .MDX file. Owned by its table; the table calls Open after creating it
// with isNew false. Every operation reads and writes whole blocks; the
// blocks and their decoded nodes stay in memory while the sharing mode keeps
// other writers out (see WithNodeCache). Short reads and writes raise the
// messages named in the format's failure table; a file whose tree is
// damaged raises "Index file %s is damaged: %s" instead of looping.
class TMDXFile : public TDBFIndexTree {
 public:
  TMDXFile(TDBFDBase& parent, const std::string& fileName);
  ~TMDXFile() override;

  // The registry entry: creates the file with `fields` when `isNew`.
  static std::unique_ptr<TDBFIndexFile> Make(TDBFDBase& parent, const std::string& fileName,
                                             bool isNew, const TIndexFieldArray& fields);

  int CompareKeys(int idxNo, std::string_view a, std::string_view b) const override;
  // Creates the file (replacing one) with the tags of `fields`; nothing when
  // the list is empty. Leaves the file open with the tags in memory.
  void CreateIndexFile(const TIndexFieldArray& fields);

  void Open() override;
  void Close() override;
  void ZapIndex() override;
  int GetIndexNo(const std::string& name) const override;
  int GetIndexCount() const override { return static_cast<int>(tags_.size()); }
  std::string GetIndexName(int idxNo) const override;
  std::vector<std::string> GetIndexExpressionFields(int idxNo) const override;
  int GetIndexKeyLength(int idxNo) const override;
  void AddIndex(int fieldNo, const std::string& indexName, const std::string& expression) override;
  // Key types C (the given length, at most 100), N and D.
  void AddExpressionIndex(const std::string& indexName, const std::string& expression, char keyType,
                          int keyLength) override;
  void DeleteIndex(const std::string& indexName) override;
  void Add(int idxNo, TRecNo recNo, const std::string& key) override;
  void Delete(int idxNo, TRecNo recNo, const std::string& key) override;
  // Writes the file anew under a pending name, laid out as a zap lays it
  // out and every tag's tree built at once after it, then puts it in place
  // of this one. A failure (a key type that cannot be compared, a full
  // disk, a rename refused) leaves this file and the tags in memory as
  // they were.
  void RebuildIndex(const std::vector<TIndexKeyList>& keys) override;
  char GetIndexKeyType(int idxNo) const override;
  void SetIndexKeyType(int idxNo, char keyType) override;
  bool GetIndexIsValid(int /*idxNo*/) const override { return true; }
  bool GetIndexIsDescending(int idxNo) const override;
  bool GetIndexIsUnique(int idxNo) const override;
  // The tag header's FOR flag: the condition's text is not read, so such a
  // tag serves no search and writes that would need its keys are refused.
  bool GetIndexHasFilter(int idxNo) const override;
  const std::string& GetIndexExpressionText(int idxNo) const override;

  int Version() const { return header_[mdx::kHdrVersion]; }
  int MaxNumKeys(int idxNo) const;

 protected:
  std::uint64_t RootOf(int idxNo) const override;
  TIndexNode ReadNode(int idxNo, std::uint64_t pos) override;
  std::uint64_t NodeOffset(std::uint64_t pos) const override;
  std::uint64_t NodeLayout(int idxNo) const override;
  bool NodeAsWritten(int idxNo, TIndexNode& node, TIndexNode& written) const override;
  std::string CheckNode(int idxNo, const TIndexNode& node) override;
  bool BranchesCarryRecNo() const override { return false; }
  bool NodeFits(int idxNo, const TIndexNode& node) override;
  void WriteTreeNode(int idxNo, const TIndexNode& node) override { WriteNode(idxNo, node); }
  std::uint64_t AllocateNode(int idxNo) override;
  void ReleaseNode(int idxNo, std::uint64_t pos) override;
  void SetRootOf(int idxNo, std::uint64_t pos) override;
  TDBFStream& IndexStream() override { return Stream(); }
  void KeepHeaderState() override;
  void RestoreHeaderState() override;
  TKeyOrder KeyOrderOf(int idxNo) const override;
  void StoreKey(int idxNo, std::string_view key, char* target) const override;
  std::size_t LeafRun(int idxNo, const TSortedKeys& keys, std::size_t from) override;
  std::size_t BranchCapacity(int idxNo) const override { return MaxNumKeys(idxNo) + 1; }

 private:
  struct TTag {
    std::string Name;
    std::array<std::uint8_t, mdx::kIdxHeaderSize> Header{};
    std::uint32_t HeaderPage = 0;
    char KeyType = 0;
    std::string Expression;
  };

  const TTag& Tag(int idxNo) const;
  TTag& Tag(int idxNo);
  std::size_t TagSize() const;
  std::size_t TagNameSize() const;
  std::size_t TagTableSize() const;
  std::uint32_t FirstFreePage() const;
  std::size_t KeyRecLen(int idxNo) const;
  TDBFStream& Stream();
  void OpenStream();

  void SeekBlock(std::uint32_t page) const;
  void ReadBlock(std::uint32_t page, std::uint8_t* buffer);
  void WriteBlock(std::uint32_t page, const std::uint8_t* buffer);
  void WriteFileHeader(const char* message);
  void WriteTagHeader(int idxNo, const char* message);
  void WriteNode(int idxNo, const TIndexNode& node);
  // Hands out a block for the tag: the first block of the free list, else
  // one at the end of the file.
  std::uint32_t NewBlock(int idxNo);
  // Puts a block on the file's free list: the header names the first free
  // block, the second word of each free block the next (0 ends the list).
  void PushFreeBlock(std::uint32_t page);
  char KeyTypeOfField(int fieldNo) const;
  // The tag table as the file holds it.
  std::vector<std::uint8_t> ReadTagTable();
  // Lays the file out empty on the current stream: header, `table` with the
  // tags' new header pages, each tag's header and an empty root, the file
  // cut after them.
  void WriteEmptyLayout(std::vector<std::uint8_t> table);
  void CreateTag(const std::string& name, char keyType, int keyLen, const std::string& expression);

  std::unique_ptr<TDBFStream> stream_;
  std::array<std::uint8_t, mdx::kHeaderSize> header_{};
  std::vector<TTag> tags_;
  // The headers as they were when the current change began.
  std::array<std::uint8_t, mdx::kHeaderSize> keptHeader_{};
  std::vector<TTag> keptTags_;
};

}  // namespace tabulith::dbf
