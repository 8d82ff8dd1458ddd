#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UDBFIndexTree.h"
#include "UDBFStream.h"

// The compound index of FoxPro 2, Codebase and Visual FoxPro tables.
//
// Layout (little-endian unless said; positions are byte offsets):
//  0      directory header (1024 bytes)
//  1024   directory root node (512 bytes); the directory is itself a tag
//         whose keys are the tag names and whose record numbers are the
//         offsets of the tag headers
//  then   per tag its header (1024 bytes) and its root node; new nodes come
//         from the free list (directory header FreeList; the first word of
//         a free node names the next) or the end of the file.
//  header  0 u32 root node, 4 u32 free list, 8 u32 version, 12 u16 key
//          length, 14 options, 15 signature, 502 u16 descending,
//          504 u16 expression length + 1, 506 u16 filter length + 1,
//          510 u16 key expression length + 1, 512 the key expression
//  node    0 u16 attributes (bit 0 root, bit 1 leaf), 2 u16 key count,
//          4 i32 left sibling, 8 i32 right sibling (-1 for none)
//  interior from 12: key, u32 record number (big-endian), u32 child
//          (big-endian); at most 500 bytes of entries
//  leaf    12 u16 free bytes, 14 u32 record mask, 18 duplicate mask,
//          19 trailing mask, 20 record bits, 21 duplicate bits, 22 trailing
//          bits, 23 bytes per entry; key information from 24, stored key
//          bytes packed from the end of the node toward the front
namespace tabulith::dbf::cdx {

inline constexpr std::size_t kHeaderSize = 1024;
inline constexpr std::size_t kNodeSize = 512;
inline constexpr std::uint64_t kDirectoryRoot = 1024;
inline constexpr std::uint16_t kDirectoryKeyLength = 10;

inline constexpr std::size_t kHdrRootNode = 0;
inline constexpr std::size_t kHdrFreeList = 4;
inline constexpr std::size_t kHdrVersion = 8;
inline constexpr std::size_t kHdrKeyLength = 12;
inline constexpr std::size_t kHdrOptions = 14;
inline constexpr std::size_t kHdrSignature = 15;
inline constexpr std::size_t kHdrDesc = 502;
inline constexpr std::size_t kHdrExpressionLen = 504;
inline constexpr std::size_t kHdrFilterLen = 506;
inline constexpr std::size_t kHdrKeyExprLen = 510;
inline constexpr std::size_t kHdrKeyPool = 512;
inline constexpr std::size_t kKeyPoolSize = 512;

inline constexpr std::uint8_t kOptionsDirectory = 0xE0;
inline constexpr std::uint8_t kOptionsTag = 0x60;
inline constexpr std::uint8_t kOptionUnique = 0x01;
inline constexpr std::uint8_t kOptionFilter = 0x08;

inline constexpr std::size_t kNodeAttributes = 0;
inline constexpr std::size_t kNodeCount = 2;
inline constexpr std::size_t kNodeLeft = 4;
inline constexpr std::size_t kNodeRight = 8;
inline constexpr std::size_t kNodeEntries = 12;
inline constexpr std::size_t kInteriorRoom = 500;
// The longest key a new tag may have: two interior entries of key, record
// number and child must fit in kInteriorRoom.
inline constexpr std::size_t kMaxKeyLength = 240;
inline constexpr std::uint16_t kAttrRoot = 0x01;
inline constexpr std::uint16_t kAttrLeaf = 0x02;

inline constexpr std::size_t kLeafFree = 12;
inline constexpr std::size_t kLeafRecMask = 14;
inline constexpr std::size_t kLeafDupMask = 18;
inline constexpr std::size_t kLeafTrailMask = 19;
inline constexpr std::size_t kLeafRecBits = 20;
inline constexpr std::size_t kLeafDupBits = 21;
inline constexpr std::size_t kLeafTrailBits = 22;
inline constexpr std::size_t kLeafInfoBytes = 23;
inline constexpr std::size_t kLeafInfo = 24;
inline constexpr int kLeafRoom = 488;

}  // namespace tabulith::dbf::cdx

namespace tabulith::dbf {

// One entry of a compressed leaf.
struct TCDXCompKeyParams {
  std::uint32_t RecNo = 0;
  int DupCount = 0;
  int TrailCount = 0;
};

// Compresses `entries` into a leaf node image (attributes and siblings
// included); false when they do not fit in one node.
bool EncodeCDXLeaf(const TIndexNode& node, int keyLength, char keyType,
                   std::array<std::uint8_t, cdx::kNodeSize>& image);
// Whether EncodeCDXLeaf would succeed, without encoding.
bool CDXLeafFits(const TIndexNode& node, int keyLength, char keyType);
// The bytes a leaf has left after its entry `at` went in, from the bytes it
// had before (-1: not known, every entry is measured) and, with them, the
// largest record number before (leaf.MaxRecNo, -1: not known); -1 when it
// no longer fits.
int CDXLeafRoomAfterInsert(const TIndexNode& leaf, std::size_t at, int roomBefore, int keyLength,
                           char keyType);
// Decodes a node image; throws "Index file %s is damaged: %s" through
// ThrowDamagedIndex when the image is not a sound node.
TIndexNode DecodeCDXNode(const std::uint8_t* image, std::uint64_t pos, int keyLength, char keyType,
                         const std::string& fileName);

// One .CDX file. Tag number -1 is the tag directory. Owned by its table;
// the table calls Open after creating it with isNew false. Every operation
// reads and writes whole nodes; the nodes and their decoded form stay in
// memory while the sharing mode keeps other writers out (see WithNodeCache).
class TCDXFile : public TDBFIndexTree {
 public:
  TCDXFile(TDBFDBase& parent, const std::string& fileName);
  ~TCDXFile() override;

  static std::unique_ptr<TDBFIndexFile> Make(TDBFDBase& parent, const std::string& fileName,
                                             bool isNew, const TIndexFieldArray& fields);

  int CompareKeys(int idxNo, std::string_view a, std::string_view b) const override;
  void CreateIndexFile(const TIndexFieldArray& fields);

  void Open() override;
  void Close() override;
  void ZapIndex() override;
  int GetIndexNo(const std::string& name) const override;
  int GetIndexCount() const override { return static_cast<int>(infos_.size()); }
  std::string GetIndexName(int idxNo) const override;
  std::vector<std::string> GetIndexExpressionFields(int idxNo) const override;
  int GetIndexKeyLength(int idxNo) const override;
  void AddIndex(int fieldNo, const std::string& indexName, const std::string& expression) override;
  // Key types C (the given length), N, D, L.
  void AddExpressionIndex(const std::string& indexName, const std::string& expression, char keyType,
                          int keyLength) override;
  void DeleteIndex(const std::string& indexName) override;
  void Add(int idxNo, TRecNo recNo, const std::string& key) override;
  void Delete(int idxNo, TRecNo recNo, const std::string& key) override;
  // Writes the file anew under a pending name, laid out as a zap lays it
  // out and every tag's tree built at once after it, then puts it in place
  // of this one. A failure leaves this file and the tags in memory as they
  // were.
  void RebuildIndex(const std::vector<TIndexKeyList>& keys) override;
  char GetIndexKeyType(int idxNo) const override;
  void SetIndexKeyType(int idxNo, char keyType) override;
  bool GetIndexIsValid(int idxNo) const override;
  bool GetIndexIsDescending(int idxNo) const override;
  bool GetIndexIsUnique(int idxNo) const override;
  // Tags other programs made on a field that may hold NULL with keys one
  // byte longer than the field's: the first byte tells NULL from a value.
  bool GetIndexNullMarker(int idxNo) const override;
  const std::string& GetIndexExpressionText(int idxNo) const override;
  const std::string& GetIndexFilterText(int idxNo) const override;
  int GetIndexKeyRecLength(int idxNo) const { return GetIndexKeyLength(idxNo) + 8; }

 protected:
  std::uint64_t RootOf(int idxNo) const override;
  TIndexNode ReadNode(int idxNo, std::uint64_t pos) override;
  std::uint64_t NodeOffset(std::uint64_t pos) const override { return pos; }
  std::uint64_t NodeLayout(int idxNo) const override;
  bool NodeAsWritten(int idxNo, TIndexNode& node, TIndexNode& written) const override;
  std::string CheckNode(int idxNo, const TIndexNode& node) override;
  // Descending tags are kept and searched in ascending order.
  bool ReversedOrder(int /*idxNo*/) const override { return false; }
  bool BranchesCarryRecNo() const override { return true; }
  bool NodeFits(int idxNo, const TIndexNode& node) override;
  int LeafRoomAfterInsert(int idxNo, const TIndexNode& leaf, std::size_t at,
                          int roomBefore) const override;
  void WriteTreeNode(int idxNo, const TIndexNode& node) override;
  std::uint64_t AllocateNode(int idxNo) override;
  void ReleaseNode(int idxNo, std::uint64_t pos) override;
  void SetRootOf(int idxNo, std::uint64_t pos) override;
  void SetNeighbour(int idxNo, std::int64_t pos, bool left, std::int64_t value) override;
  TDBFStream& IndexStream() override { return Stream(); }
  void KeepHeaderState() override;
  void RestoreHeaderState() override;
  TKeyOrder KeyOrderOf(int idxNo) const override;
  void StoreKey(int idxNo, std::string_view key, char* target) const override;
  std::size_t LeafRun(int idxNo, const TSortedKeys& keys, std::size_t from) override;
  std::size_t BranchCapacity(int idxNo) const override;

 private:
  struct TCDXIndexInfo {
    std::string Name;
    std::string Expression;
    std::string Filter;
    char KeyType = 0;
    bool Valid = false;
    bool IsDesc = false;
    std::uint64_t RootNode = 0;
    std::uint64_t RecNo = 0;  // offset of the tag's header
    int KeyLength = 0;
    std::uint8_t Options = 0;
    bool NullMarker = false;
  };

  const TCDXIndexInfo& Info(int idxNo) const;
  TDBFStream& Stream();
  void OpenStream();
  void ReadHeader(std::uint64_t pos, std::array<std::uint8_t, cdx::kHeaderSize>& header,
                  const char* message);
  void ReadBlock(std::uint64_t pos, std::uint8_t* buffer);
  void WriteBlock(std::uint64_t pos, const std::uint8_t* buffer);
  // Node image; false when the entries do not fit.
  bool Encode(int idxNo, const TIndexNode& node, std::array<std::uint8_t, cdx::kNodeSize>& image);
  void WriteEmptyRoot(std::uint64_t pos, int keyLength, char keyType);
  void SetSibling(std::int64_t node, std::size_t field, std::int64_t value);
  std::string NormalKey(int idxNo, const std::string& key) const;
  char KeyTypeOfField(int fieldNo, int& keyLength) const;
  // True when a Visual FoxPro field that may hold NULL takes part in
  // `expression`: its tags then key NULL with a leading byte.
  bool ExpressionMayBeNull(const std::string& expression) const;
  // Writes a tag header and an empty root at the end of the file and enters
  // the tag in the directory. With `nullMarker` the keys start with the byte
  // telling NULL from a value.
  void CreateTag(const std::string& name, const std::string& expression, char keyType,
                 int keyLength, bool nullMarker = false);
  // Puts a node on the free list: the directory header names the first free
  // node, the first word of each free node the next (0 ends the list).
  void PushFreeNode(std::uint64_t pos);

  std::unique_ptr<TDBFStream> stream_;
  std::array<std::uint8_t, cdx::kHeaderSize> header_{};
  std::vector<TCDXIndexInfo> infos_;
  // The headers as they were when the current change began.
  std::array<std::uint8_t, cdx::kHeaderSize> keptHeader_{};
  std::vector<TCDXIndexInfo> keptInfos_;
};

}  // namespace tabulith::dbf
