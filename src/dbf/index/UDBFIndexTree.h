#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "UDBFIndexFile.h"
#include "UDBFStream.h"
#include "UIndexEntryKey.h"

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
  TIndexEntryKey Key;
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
  // Kept in memory only, never written: whether the keys (and the (key,
  // record number) pairs) are known to stand in order: -1 unknown, 0 no,
  // 1 yes. A node read from the file starts unknown; the node cache finds
  // out on first need, and a change that keeps the order keeps them.
  signed char KeysInOrder = -1;
  signed char PairsInOrder = -1;
  // A branch a change passed on its way down and has not needed yet: only
  // Pos is known (the tree reads the node once it does need it).
  bool Unread = false;
  // Kept in memory only: the bytes a leaf of a compressing format has left
  // as its entries stand, -1 when not known. Whoever keeps a node decoded
  // sets it, so a copy taken from the decoded nodes holds it right until the
  // copy changes.
  int Room = -1;
  // Kept in memory only: the largest record number among the entries, -1
  // when not known; known only while Room is. An insert in place keeps it,
  // so that a .CDX leaf taking rising record numbers need not look at every
  // entry on each insert to know whether the new one widens them all.
  std::int64_t MaxRecNo = -1;
};

struct TIndexPathStep {
  std::uint64_t Pos = 0;
  int EntryNo = 0;
};
using TIndexPath = std::vector<TIndexPathStep>;

// A tag's entries ready to be written at once: keys as the tag stores them,
// in the tag's order, equal keys by record number, one entry per key in a
// unique tag.
struct TSortedKeys {
  int KeyLength = 0;
  std::string Bytes;                  // every key, KeyLength bytes each, as gathered
  std::vector<std::uint32_t> RecNos;  // as gathered
  std::vector<std::uint32_t> Order;   // positions in Bytes and RecNos, in key order
  std::size_t Size() const { return Order.size(); }
  std::string_view Key(std::size_t i) const {
    return std::string_view(Bytes).substr(std::size_t{Order[i]} * KeyLength, KeyLength);
  }
  std::uint32_t RecNo(std::size_t i) const { return RecNos[Order[i]]; }
};

// Index files opened from now on keep their nodes in memory (the default)
// or read every node from the file each time it is needed. Both write the
// same bytes; tests compare the two.
void SetIndexNodeCacheEnabled(bool enabled);
bool IndexNodeCacheEnabled();

class TDBFIndexTree : public TDBFIndexFile {
 public:
  explicit TDBFIndexTree(TDBFDBase& parent, std::string fileName);

  // Answers -1, 0 or 1; throws "Unknown type %s or cannot be indexed".
  virtual int CompareKeys(int idxNo, std::string_view a, std::string_view b) const = 0;

  // Path to the first entry whose key is not less than `value` in key order
  // (past the last entry when none is); `found` tells whether it is equal.
  TIndexPath FindFirstEntry(int idxNo, const std::string& value, bool& found);
  // The same, handing over the nodes on the path as well (root first).
  TIndexPath FindFirstEntry(int idxNo, const std::string& value, bool& found,
                            std::vector<TIndexNode>* nodes);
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

  // Stores (key, recNo) among the tag's entries: keys in key order, equal
  // keys by record number. Every level above the leaf is brought up to date
  // (a branch entry names the last key under its child), full nodes split
  // and a tree that grows a level gets a new root.
  void InsertEntry(int idxNo, const std::string& key, std::uint32_t recNo);
  // Removes the entry (key, recNo); false when the tag holds none. A node
  // left empty leaves the tree and its block goes to the file's free list;
  // a root left with one child hands the root over to it.
  bool RemoveEntry(int idxNo, const std::string& key, std::uint32_t recNo);

  // A change of several tags that succeeds or fails as one: between
  // BeginChange and CommitChange every write keeps the bytes it replaces,
  // and RollbackChange puts them back, so that a failed record write leaves
  // every tag as it was. Changes nest; only the outermost one counts.
  void BeginChange() override;
  void CommitChange() override;
  void RollbackChange() override;
  // While a batch runs, the block cache keeps the node writes in memory
  // (see TBlockCacheStream); without a cache they go to the file at once.
  void BeginBatch() override;
  void EndBatch() override;
  void Flush() override;

  // Every leaf entry in key order.
  std::vector<std::pair<std::string, int>> Walk(int idxNo);
  // Checks the tree: same depth of every leaf, node sizes within the
  // format's limits, no empty node below the root, keys in order with equal
  // keys by record number, no node reached twice, and every branch entry
  // naming the last key (and, where the format keeps one, record number)
  // under its child. Returns an empty text when sound, else what is wrong.
  std::string CheckTree(int idxNo);

  std::vector<TRecNo> CollectCandidates(int idxNo, int op, const std::string& key) override;
  // Positions of every node of the tag's tree.
  std::vector<std::uint64_t> NodePositions(int idxNo);

 protected:
  virtual std::uint64_t RootOf(int idxNo) const = 0;
  // Reads and decodes the node at `pos` from the file (through the block
  // cache, where the stream has one). The tree walks call LoadNode instead.
  virtual TIndexNode ReadNode(int idxNo, std::uint64_t pos) = 0;
  // What ReadNode gives for the bytes WriteTreeNode wrote for `node`, just
  // after writing it, without reading them; false (and `node` untouched)
  // when the format cannot tell. `node` itself moves into `written`.
  // The node cache keeps it in place of decoding the block again.
  virtual bool NodeAsWritten(int /*idxNo*/, TIndexNode& /*node*/, TIndexNode& /*written*/) const {
    return false;
  }
  // Where the node at `pos` starts in the file.
  virtual std::uint64_t NodeOffset(std::uint64_t pos) const = 0;
  // Everything besides the node's bytes that decoding it depends on (key
  // length, key type, ...), packed into one number: a decoded node is
  // reused only for the same bytes and the same layout.
  virtual std::uint64_t NodeLayout(int idxNo) const = 0;
  // The node at `pos`, decoded once for as long as its block's bytes stay
  // unchanged in the block cache; without a cache, ReadNode.
  TIndexNode LoadNode(int idxNo, std::uint64_t pos);
  // Opened index streams go through this: a block cache of `blockSize`
  // blocks over `file` when the sharing mode keeps other writers out (and
  // the cache is enabled), else `file` as it is. Forgets decoded nodes.
  std::unique_ptr<TDBFStream> WithNodeCache(std::unique_ptr<TDBFStream> file, TDBFConnectMode share,
                                            std::size_t blockSize);
  // Forgets every decoded node (the tags changed, the file was closed or
  // is made anew). Nodes changed in memory and not yet written are lost:
  // callers that keep the file call WritePendingNodes first.
  void DropDecodedNodes();
  // Writes every node a batch changed in memory and has not written yet.
  void WritePendingNodes();
  // The block cache of the index stream, or nullptr.
  TBlockCacheStream* NodeCache() { return IndexStream().AsBlockCache(); }
  // A text naming what is wrong with a decoded node, or empty.
  virtual std::string CheckNode(int idxNo, const TIndexNode& node) = 0;
  // True when the tree keeps the tag's values in reverse order.
  virtual bool ReversedOrder(int idxNo) const { return GetIndexIsDescending(idxNo); }

  // --- what changing a tree needs from the format ---
  // True when a branch entry carries the record number of the last leaf
  // entry under its child and every entry has a key (.CDX); false when it
  // carries the key alone and the last child of a branch has none (.MDX).
  virtual bool BranchesCarryRecNo() const = 0;
  // True when the node fits in one block as it would be written.
  virtual bool NodeFits(int idxNo, const TIndexNode& node) = 0;
  // After one entry went into `leaf` at `at`: the bytes the leaf has left
  // (from `roomBefore`, its Room before, when known, with leaf.MaxRecNo as
  // it stood before the entry), when the format measures leaves that way and
  // the leaf still fits; otherwise -1 (NodeFits decides).
  virtual int LeafRoomAfterInsert(int /*idxNo*/, const TIndexNode& /*leaf*/, std::size_t /*at*/,
                                  int /*roomBefore*/) const {
    return -1;
  }
  // Writes the node at node.Pos.
  virtual void WriteTreeNode(int idxNo, const TIndexNode& node) = 0;
  // A block for a new node of the tag: from the free list, else at the end.
  virtual std::uint64_t AllocateNode(int idxNo) = 0;
  // Puts a block no node uses any more on the file's free list.
  virtual void ReleaseNode(int idxNo, std::uint64_t pos) = 0;
  // Makes the node at `pos` the tag's root.
  virtual void SetRootOf(int idxNo, std::uint64_t pos) = 0;
  // Sets the link to the left (or right) neighbour of the node at `pos`;
  // `pos` -1 is no node. Formats without links between neighbours ignore it.
  virtual void SetNeighbour(int /*idxNo*/, std::int64_t /*pos*/, bool /*left*/,
                            std::int64_t /*value*/) {}

  // --- the change journal ---
  // The file the tag blocks live in.
  virtual TDBFStream& IndexStream() = 0;
  // Keeps, and later restores, what the format holds in memory of the
  // file's headers, so that a rolled-back change leaves it as the file.
  virtual void KeepHeaderState() = 0;
  virtual void RestoreHeaderState() = 0;
  // Writes all `size` bytes at `offset`, keeping the bytes they replace
  // while a change runs; a short write throws `failure` naming the file.
  void WriteIndexBytes(std::uint64_t offset, const void* data, std::size_t size,
                       const char* failure);
  bool InChange() const { return changeDepth_ > 0; }
  // The record number as an entry stores it (four bytes); a number beyond
  // them fails with "Record number %d does not fit into index file %s".
  std::uint32_t StoredRecNo(TRecNo recNo) const;

  // The descent of a search: in every branch the first entry whose key is
  // not less than `value` (or the last entry), in the leaf the first entry
  // not less than `value` or the count. Fills `nodes` with the nodes read.
  // With `afterEqual` it takes the first key greater than `value` instead,
  // which is where a key goes to follow every equal one already stored.
  // With `branchesUnread` the branches go into `nodes` as Unread
  // placeholders and only the leaf is copied (a change seldom needs them).
  // `atLeaf` sees the leaf reached and the entry found before the descent
  // returns, while the node is still in place, and whether every branch on
  // the way was left at its last entry (no leaf follows this one).
  // A reference to the caller's callable, not a copy: a lookup allocates
  // nothing for it.
  class TLeafVisit {
   public:
    template <class F>
    explicit TLeafVisit(F& f)
        : object_(&f), call_([](void* o, const TIndexNode& leaf, int entryNo, bool lastLeaf) {
            (*static_cast<F*>(o))(leaf, entryNo, lastLeaf);
          }) {}
    void operator()(const TIndexNode& leaf, int entryNo, bool lastLeaf) const {
      call_(object_, leaf, entryNo, lastLeaf);
    }

   private:
    void* object_;
    void (*call_)(void*, const TIndexNode&, int, bool);
  };
  // With `pendingLeafUnread` a leaf that is a pending node of the batch
  // goes into `nodes` as an Unread placeholder too (CopyUnreadLeaf copies it).
  TIndexPath Descend(int idxNo, const std::string& value, std::vector<TIndexNode>* nodes,
                     bool afterEqual = false, bool branchesUnread = false,
                     const TLeafVisit* atLeaf = nullptr, bool pendingLeafUnread = false);
  // Descends from path.back()'s current child to the first (or last) leaf
  // entry below it.
  void DescendEdge(int idxNo, TIndexPath& path, bool first);

  TDBFDBase& Parent() const { return *parent_; }
  const std::string& FileName() const { return fileName_; }

  // --- building a tag at once ---
  // How a tag orders its keys, so that sorting can compare leading bytes
  // before it asks CompareKeys: Bytes when the order is that of unsigned
  // bytes (reversed when Descending), StopAtZero when a zero byte in the
  // same place of both keys ends the comparison as equal.
  struct TKeyOrder {
    bool Bytes = false;
    bool Descending = false;
    bool StopAtZero = false;
  };
  virtual TKeyOrder KeyOrderOf(int /*idxNo*/) const { return {}; }
  // Writes into `target` (key length bytes) the key as Add stores it.
  virtual void StoreKey(int idxNo, std::string_view key, char* target) const = 0;
  // How many of the entries from `from` on one full leaf holds (at least one).
  virtual std::size_t LeafRun(int idxNo, const TSortedKeys& keys, std::size_t from) = 0;
  // How many children one branch holds at most.
  virtual std::size_t BranchCapacity(int idxNo) const = 0;
  // The tag's entries from `list` as the tag stores them, sorted, unique
  // tags keeping the first record of every key. Writes nothing.
  TSortedKeys SortKeys(int idxNo, const TIndexKeyList& list);
  // Writes `keys` as the tag's tree, bottom up: full leaves, then full
  // branches level by level (the last two nodes of a level share what the
  // last one would lack), up to one root at `rootPos`, which RootOf must
  // already answer. Every other node goes to the position `nextPos` hands
  // out. Answers the number of nodes written.
  std::size_t BuildTree(int idxNo, const TSortedKeys& keys, std::uint64_t rootPos,
                        const std::function<std::uint64_t()>& nextPos);
  // The name of the file a rebuild writes before it takes this file's
  // place: T.TMP.MDX beside T.MDX.
  std::string PendingIndexName() const;
  // Puts a rebuilt index in this file's place: `stream` (the format's open
  // file) becomes a new file under PendingIndexName(), `write` writes the
  // whole index into it, the file is renamed over this one and `reopen`
  // opens it. Until the rename succeeds nothing of this file changes: on a
  // failure `stream` and the header state (KeepHeaderState) come back and
  // the pending file is removed. A rebuild runs outside any change, so the
  // header state's keeping is free for it.
  void SwapInRebuilt(std::unique_ptr<TDBFStream>& stream, const std::function<void()>& write,
                     const std::function<void()>& reopen);

  // Trees deeper than this are taken for damage (a cycle of child pointers).
  static constexpr int kMaxDepth = 64;

 private:
  std::vector<TRecNo> CollectLess(int idxNo, const std::string& key);
  std::vector<TRecNo> CollectEqual(int idxNo, const std::string& key);
  // The records of `key` when the leaf the descent reaches holds them all
  // and a greater key after them, or is the last leaf; false when the
  // search must go on.
  bool CollectEqualInLeaf(int idxNo, const std::string& key, std::vector<TRecNo>& list);
  std::vector<TRecNo> CollectGreater(int idxNo, const std::string& key);
  // Nodes met by a check, in the order met.
  struct TNodeSet {
    std::vector<std::uint64_t> Order;
    std::unordered_set<std::uint64_t> Set;
  };
  void CheckSubtree(int idxNo, std::uint64_t pos, int depth, int& leafDepth, TNodeSet& seen,
                    std::string& error);
  // Checks that every branch entry below `pos` names the last entry under
  // its child and that no node below the root is empty; answers the last
  // leaf entry under `pos` (none for an empty subtree).
  std::optional<TIndexEntry> CheckBranchKeys(int idxNo, std::uint64_t pos, int depth,
                                             std::string& error);
  // Descends to (key, recNo) by both, where branches carry record numbers.
  TIndexPath DescendToPair(int idxNo, const std::string& key, std::uint32_t recNo,
                           std::vector<TIndexNode>* nodes, bool branchesUnread = false,
                           bool pendingLeafUnread = false);
  // -1, 0, 1: the entry against (key, recNo).
  int ComparePair(int idxNo, const TIndexEntry& entry, const std::string& key,
                  std::uint32_t recNo) const;
  // Reads the nodes of `nodes` still Unread.
  void ReadUnread(int idxNo, std::vector<TIndexNode>& nodes);
  // What a descent keeps of the leaf at `pos` it reached: a copy, or a
  // placeholder (a pending leaf a batch's insert may change in place).
  void KeepReachedLeaf(std::vector<TIndexNode>& nodes, std::uint64_t pos, const TIndexNode& node,
                       TIndexNode& scratch, bool placeholder);
  // Replaces a leaf placeholder at the end of `nodes` by the leaf's copy.
  void CopyUnreadLeaf(int idxNo, std::vector<TIndexNode>& nodes);
  // Brings the tree up to date after nodes[level] (on `path`) changed in
  // memory at entry `changedAt`.
  // `lastKept` tells that the changed node still ends with the entry it
  // ended with: when it needs no split or mending, nothing above changes.
  // `leafRoom`, when not -1, is the changed node's Room as it now stands
  // (it fits).
  void Settle(int idxNo, std::vector<TIndexNode>& nodes, TIndexPath& path, int level, int changedAt,
              bool lastKept = false, int leafRoom = -1);
  // Splits an overfull node into two that fit: `left` keeps node.Pos.
  void SplitNode(int idxNo, const TIndexNode& node, int changedAt, TIndexNode& left,
                 TIndexNode& right, TIndexEntry& leftLast);
  void CollapseRoot(int idxNo, TIndexNode root);
  // Mends an .MDX branch left with one child (entry q of `parent`): the
  // child joins a neighbouring branch, or the neighbour lends it one.
  // Answers the parent entry that now covers the node's keys;
  // `endsWithNode` tells whether that entry's subtree ends where the
  // node's did.
  int MendLoneChild(int idxNo, TIndexNode& parent, int q, TIndexNode& node,
                    const std::optional<TIndexEntry>& last, bool& endsWithNode);

  struct TDecodedNode;
  // One step of a change to undo: bytes written over (Bytes), or the
  // decoded node at NodePos replaced while it was not yet written (its
  // former state in Before, none when it had no decoded node).
  // Or an edit of the pending node at NodePos made where it stands (Edit):
  // the entry inserted at EditAt, or the key and record number of entry
  // EditAt replaced (OldKey, OldRecNo); the node's Room and order before it.
  struct TJournalEntry {
    std::uint64_t Offset = 0;
    std::string Bytes;
    bool IsNode = false;
    std::uint64_t NodePos = 0;
    std::unique_ptr<TDecodedNode> Before;
    enum class TEdit : unsigned char { None, Inserted, KeyReplaced };
    TEdit Edit = TEdit::None;
    int EditAt = 0;
    TIndexEntryKey OldKey;
    std::uint32_t OldRecNo = 0;
    int OldRoom = -1;
    std::int64_t OldMaxRecNo = -1;
    signed char OldKeysInOrder = -1;
    signed char OldPairsInOrder = -1;
  };
  // The pending decoded node at `pos`, or nullptr.
  TDecodedNode* PendingNode(std::uint64_t pos);
  // The decoded node at `pos` when it is pending or its block still holds
  // what it was decoded from, else nullptr. Reads nothing.
  TDecodedNode* CurrentDecoded(int idxNo, std::uint64_t pos);
  // InsertEntry without copying nodes: when the leaf and every node above
  // it that changes are pending nodes of a batch, and nothing splits or
  // needs mending, the entry goes into the leaf and the branch keys change
  // where they stand, each change with its own step in the journal. False,
  // with nothing changed, when the general path has to do it.
  // `path` is the descent's to the pending leaf.
  bool InsertInPlace(int idxNo, const std::string& key, std::uint32_t recNo,
                     const TIndexPath& path);
  // Undoes one in-place edit of the journal.
  void UndoInPlace(const TJournalEntry& step);
  // The path InsertEntry's descent takes for (key, recNo) when it passes
  // every entry of the tree: false when it would not, or when a node on the
  // way is not decoded and current, or not known to be in order (the
  // descent would have to read or scan it). Keys that come in rising order,
  // as records appended by a rising number, take this path with one key
  // comparison per level instead of a search of each node.
  bool PathPastLastEntry(int idxNo, const std::string& key, std::uint32_t recNo, TIndexPath& path);
  TIndexPath pastLastPath_;  // PathPastLastEntry's, kept for its memory

  // The decoded node of a cached block, with what it was decoded from.
  struct TDecodedNode {
    std::uint64_t Stamp = 0;
    std::uint64_t Layout = 0;
    TIndexNode Node;
    std::uint64_t LeafTick = 0;  // a leaf's place among recentLeaves_
    // Changed during a batch and not yet written: the node, not the
    // block's bytes, is the truth (the block cache marks the block pending).
    bool Pending = false;
    int IdxNo = 0;
  };
  // A batch keeps at most this many changed nodes unwritten; then it writes
  // them all. A leaf holds a few kilobytes decoded.
  static constexpr std::size_t kMaxPendingNodes = 1024;
  // Takes the node at `pos`, about to be written over, out of the pending
  // ones without writing it (an undo gets its state back).
  void ForgetPending(std::uint64_t pos);
  // Writes the pending node at `pos` (the block cache asks for it).
  void WritePendingNode(std::uint64_t pos);
  // Puts the decoded node at `pos` back as an undo found it.
  void RestoreDecoded(std::uint64_t pos, std::unique_ptr<TDecodedNode> before);
  // Room for one more decoded node besides `pos`: when full, every pending
  // node is written and every decoded one forgotten.
  void MakeRoomForDecoded(std::uint64_t pos);
  // Keeps `node` as written, not yet encoded, while a batch runs; false
  // when it must be written now (a new block, a node the format cannot
  // tell the decoding of).
  bool KeepPending(int idxNo, TIndexNode& node, bool consume, int room);
  // Branches stay decoded (every descent passes them); of the leaves only
  // the last few, which a run of keys in order keeps coming back to. Many
  // decoded leaves would cost more memory than they save decoding.
  static constexpr std::size_t kDecodedLeaves = 16;
  // How a descent may search a node: a node known to be in order is
  // searched by halving, which finds the entry a scan from the front finds;
  // any other node is scanned.
  enum class TSearch { Scan, Keys, Pairs };
  void SettleOrder(int idxNo, TIndexNode& node);
  // The order rules for entries i - 1 and i: clears `keys` and `pairs` when
  // they break them; false where a check stops (a key-less entry).
  bool CheckAdjacentOrder(int idxNo, const std::vector<TIndexEntry>& e, std::size_t i, bool& keys,
                          bool& pairs) const;
  // After the entry at `at`, and nothing else, changed its key: a node known
  // to be in order stays so when the entry still stands between its
  // neighbours, and is known not to be otherwise; an order not known stays
  // unknown.
  void SettleOrderAround(int idxNo, TIndexNode& node, int at);
  // WriteTreeNode, after which the cache keeps the node as written, with
  // what `node` knew of its order. With `consume` the keys of `node` move
  // into the cache (the caller needs no more than its positions).
  // `room` is the node's Room as written (-1 when not known).
  void WriteKnownNode(int idxNo, TIndexNode& node, bool consume, int room = -1);
  // Descend's node access: a reference to the decoded node when cached (valid
  // until the next node access), else `scratch` filled by ReadNode.
  // With `search` other than Scan, it is set back to Scan unless the node is
  // cached and known to be in order that way. `pending` tells whether the
  // node is a pending one.
  const TIndexNode& PeekNode(int idxNo, std::uint64_t pos, TIndexNode& scratch,
                             TSearch* search = nullptr, bool* pending = nullptr);

  TDBFDBase* parent_;
  std::string fileName_;
  std::unordered_map<std::uint64_t, TDecodedNode> decoded_;
  // The decoded node slot for `pos`, made room for.
  TDecodedNode& DecodedSlot(std::uint64_t pos, bool leaf);
  std::deque<std::pair<std::uint64_t, std::uint64_t>> recentLeaves_;  // (pos, tick)
  std::uint64_t leafTick_ = 0;
  int batchDepth_ = 0;
  // Pending nodes by the offset of their block: (offset, position).
  std::map<std::uint64_t, std::uint64_t> pendingOffsets_;
  int changeDepth_ = 0;
  std::uint64_t changeSize_ = 0;
  std::vector<TJournalEntry> journal_;
  // Nodes a change no longer needs, kept for the blocks of their entries:
  // every change copies the nodes it changes, and taking a block of the
  // right size from the allocator costs more than copying into one.
  std::vector<TIndexNode> spareNodes_;
  static constexpr std::size_t kSpareNodes = 8;
  void KeepSpare(TIndexNode&& node);
};

// "Index file %s is damaged: %s"
[[noreturn]] void ThrowDamagedIndex(const std::string& fileName, const std::string& what);

}  // namespace tabulith::dbf
