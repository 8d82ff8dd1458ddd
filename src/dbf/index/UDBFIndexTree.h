#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "UDBFIndexFile.h"

// What the .MDX and .CDX formats share: both keep each tag as a B-tree of
// nodes whose entries are (key, record number) in leaves and (key, child) in
// branches. This class walks such trees through a node reader the format
// supplies: searches, stepping forward and back, in-order walks, candidate
// lists for readers and a structural check used by tests and tools.
//
// A search path is a vector of (node position, entry number), root first.
// Paths are plain values, owned by the caller.
namespace tabulith::dbf {

class TDBFDBase;

// One decoded entry. In a leaf Child is 0; in an .MDX branch the last entry
// is the rightmost child and has no key (Keyless).
struct TIndexEntry {
  std::string Key;
  std::uint32_t RecNo = 0;
  std::uint32_t Child = 0;
  bool Keyless = false;
};

struct TIndexNode {
  std::uint64_t Pos = 0;
  bool Leaf = true;
  std::vector<TIndexEntry> Entries;
  // .CDX only: attributes and siblings (-1 for none).
  std::uint16_t Attributes = 0;
  std::int64_t Left = -1;
  std::int64_t Right = -1;
  // .MDX only: the block number stored in the node's second word.
  std::uint32_t Link = 0;
};

struct TIndexPathStep {
  std::uint64_t Pos = 0;
  int EntryNo = 0;
};
using TIndexPath = std::vector<TIndexPathStep>;

class TDBFIndexTree : public TDBFIndexFile {
 public:
  explicit TDBFIndexTree(TDBFDBase& parent, std::string fileName);

  // Answers -1, 0 or 1; throws "Unknown type %s or cannot be indexed".
  virtual int CompareKeys(int idxNo, const std::string& a, const std::string& b) const = 0;

  // Path to the first entry whose key is not less than `value` in key order
  // (past the last entry when none is); `found` tells whether it is equal.
  TIndexPath FindFirstEntry(int idxNo, const std::string& value, bool& found);
  // Path to the last entry equal to `value`; when none is equal, the
  // FindFirstEntry position.
  TIndexPath FindLastEntry(int idxNo, const std::string& value, bool& found);
  TIndexPath GetLeftmostEntry(int idxNo);
  TIndexPath GetRightmostEntry(int idxNo);
  // Next and previous leaf entry in key order, skipping empty leaves; false
  // (path unchanged) at either end.
  bool IncEntryNo(int idxNo, TIndexPath& path);
  bool DecEntryNo(int idxNo, TIndexPath& path);
  // True when the path stands on a leaf entry (not past the end of a leaf).
  bool OnEntry(int idxNo, const TIndexPath& path);
  TIndexEntry EntryAt(int idxNo, const TIndexPath& path);
  // Path to the entry (key, recNo); false when the tag holds none.
  bool FindEntry(int idxNo, const std::string& key, std::uint32_t recNo, TIndexPath& path);

  // Every leaf entry in key order.
  std::vector<std::pair<std::string, int>> Walk(int idxNo);
  // Checks the tree: same depth of every leaf, node sizes within the
  // format's limits, keys in order, no node reached twice. Returns an empty
  // text when sound, else what is wrong.
  std::string CheckTree(int idxNo);

  std::vector<int> CollectCandidates(int idxNo, int op, const std::string& key) override;
  // Positions of every node of the tag's tree.
  std::vector<std::uint64_t> NodePositions(int idxNo);

 protected:
  virtual std::uint64_t RootOf(int idxNo) const = 0;
  virtual TIndexNode ReadNode(int idxNo, std::uint64_t pos) = 0;
  // A text naming what is wrong with a decoded node, or empty.
  virtual std::string CheckNode(int idxNo, const TIndexNode& node) = 0;
  // True when the tree keeps the tag's values in reverse order.
  virtual bool ReversedOrder(int idxNo) const { return GetIndexIsDescending(idxNo); }

  // The descent of a search: in every branch the first entry whose key is
  // not less than `value` (or the last entry), in the leaf the first entry
  // not less than `value` or the count. Fills `nodes` with the nodes read.
  // With `afterEqual` it takes the first key greater than `value` instead,
  // which is where a key goes to follow every equal one already stored.
  TIndexPath Descend(int idxNo, const std::string& value, std::vector<TIndexNode>* nodes,
                     bool afterEqual = false);
  // Descends from path.back()'s current child to the first (or last) leaf
  // entry below it.
  void DescendEdge(int idxNo, TIndexPath& path, bool first);

  TDBFDBase& Parent() const { return *parent_; }
  const std::string& FileName() const { return fileName_; }

  // Trees deeper than this are taken for damage (a cycle of child pointers).
  static constexpr int kMaxDepth = 64;

 private:
  std::vector<int> CollectLess(int idxNo, const std::string& key);
  std::vector<int> CollectEqual(int idxNo, const std::string& key);
  std::vector<int> CollectGreater(int idxNo, const std::string& key);
  // Nodes met by a check, in the order met.
  struct TNodeSet {
    std::vector<std::uint64_t> Order;
    std::unordered_set<std::uint64_t> Set;
  };
  void CheckSubtree(int idxNo, std::uint64_t pos, int depth, int& leafDepth, TNodeSet& seen,
                    std::string& error);

  TDBFDBase* parent_;
  std::string fileName_;
};

// "Index file %s is damaged: %s"
[[noreturn]] void ThrowDamagedIndex(const std::string& fileName, const std::string& what);

}  // namespace tabulith::dbf
