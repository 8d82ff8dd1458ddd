#include "UDBFIndexTree.h"

#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <unordered_set>

#include "UException.h"

namespace tabulith::dbf {

namespace {

enum TOperation {
  opEqual = 0,
  opGreater = 1,
  opLess = 2,
  opGreaterEq = 3,
  opLessEq = 4,
  opNotEq = 5
};

std::int64_t LargestRecNo(const TIndexNode& node) {
  std::uint32_t largest = 0;
  for (const TIndexEntry& entry : node.Entries) largest = std::max(largest, entry.RecNo);
  return largest;
}

// A path together with the nodes it runs through, so that stepping along a
// leaf level reads each node once.
struct TCursor {
  TIndexPath Path;
  std::vector<TIndexNode> Nodes;
  // Nodes a walk has descended into, per direction. A sound tree never
  // leads a walk into the same node twice; a damaged one (children shared
  // by several parents) would otherwise make it run for ever. Copies of a
  // cursor share the record, so a walk that steps on a copy is still bound.
  std::shared_ptr<std::unordered_set<std::uint64_t>> Visited;
  const TIndexNode& Leaf() const { return Nodes.back(); }
  int& EntryNo() { return Path.back().EntryNo; }
  bool OnEntry() const {
    return !Nodes.empty() && Path.back().EntryNo >= 0 &&
           Path.back().EntryNo < static_cast<int>(Nodes.back().Entries.size());
  }
};

void Append(std::vector<TRecNo>& target, const std::vector<TRecNo>& more) {
  target.insert(target.end(), more.begin(), more.end());
}

}  // namespace

std::uint32_t TDBFIndexTree::StoredRecNo(TRecNo recNo) const {
  if (recNo < 0 || recNo > static_cast<TRecNo>(UINT32_MAX)) {
    throw Exception(
        fmt::sprintf("Record number %d does not fit into index file %s", recNo, fileName_));
  }
  return static_cast<std::uint32_t>(recNo);
}

void ThrowDamagedIndex(const std::string& fileName, const std::string& what) {
  throw Exception(fmt::sprintf("Index file %s is damaged: %s", fileName, what));
}

TDBFIndexTree::TDBFIndexTree(TDBFDBase& parent, std::string fileName)
    : parent_(&parent), fileName_(std::move(fileName)) {}

// ---------------------------------------------------------------------------
// Nodes kept in memory

namespace {

std::atomic<bool> nodeCacheEnabled{true};

}  // namespace

void SetIndexNodeCacheEnabled(bool enabled) {
  nodeCacheEnabled = enabled;
}

bool IndexNodeCacheEnabled() {
  return nodeCacheEnabled;
}

std::unique_ptr<TDBFStream> TDBFIndexTree::WithNodeCache(std::unique_ptr<TDBFStream> file,
                                                         TDBFConnectMode share,
                                                         std::size_t blockSize) {
  // The stream being replaced took its pending blocks with it.
  decoded_.clear();
  recentLeaves_.clear();
  pendingOffsets_.clear();
  // Without a sharing mode that keeps other writers out, another process
  // may change any block between two reads: every read goes to the file.
  if (!IndexNodeCacheEnabled() || share == cmUnsafe) return file;
  auto cache =
      std::make_unique<TBlockCacheStream>(std::move(file), blockSize, "Write FPageSize exception");
  if (batchDepth_ > 0) cache->SetDeferred(true);
  cache->SetPendingWriter([this](std::uint64_t offset) {
    auto it = pendingOffsets_.find(offset);
    if (it != pendingOffsets_.end()) WritePendingNode(it->second);
  });
  return cache;
}

void TDBFIndexTree::BeginBatch() {
  if (batchDepth_++ > 0) return;
  if (TBlockCacheStream* cache = NodeCache()) cache->SetDeferred(true);
}

void TDBFIndexTree::EndBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  TBlockCacheStream* cache = NodeCache();
  if (!cache) return;
  std::exception_ptr failure;
  try {
    WritePendingNodes();
  } catch (...) {
    failure = std::current_exception();
  }
  cache->SetDeferred(false);
  if (failure) std::rethrow_exception(failure);
}

void TDBFIndexTree::Flush() {
  TBlockCacheStream* cache = NodeCache();
  if (!cache) return;
  WritePendingNodes();
  cache->Flush();
}

void TDBFIndexTree::DropDecodedNodes() {
  if (!pendingOffsets_.empty()) {
    if (TBlockCacheStream* cache = NodeCache()) cache->ClearAllPending();
  }
  pendingOffsets_.clear();
  decoded_.clear();
  recentLeaves_.clear();
}

void TDBFIndexTree::MakeRoomForDecoded(std::uint64_t pos) {
  if (decoded_.size() < TBlockCacheStream::kDefaultMaxBlocks || decoded_.count(pos) != 0) return;
  WritePendingNodes();
  DropDecodedNodes();
}

void TDBFIndexTree::WritePendingNodes() {
  while (!pendingOffsets_.empty()) WritePendingNode(pendingOffsets_.begin()->second);
}

void TDBFIndexTree::WritePendingNode(std::uint64_t pos) {
  const std::uint64_t offset = NodeOffset(pos);
  TBlockCacheStream* cache = NodeCache();
  auto it = decoded_.find(pos);
  if (it == decoded_.end() || !it->second.Pending) {
    pendingOffsets_.erase(offset);
    if (cache) cache->ClearPending(offset);
    return;
  }
  // The node leaves the decoded ones: what it reads back as is the file's
  // business from here on (its root mark may have moved since).
  auto state = std::make_unique<TDecodedNode>(std::move(it->second));
  decoded_.erase(it);
  pendingOffsets_.erase(offset);
  if (cache) cache->ClearPending(offset);
  TDecodedNode* written = state.get();
  // An undo puts back the bytes first, then the pending node over them.
  if (InChange()) {
    TJournalEntry entry;
    entry.IsNode = true;
    entry.NodePos = pos;
    entry.Before = std::move(state);
    journal_.push_back(std::move(entry));
  }
  try {
    WriteTreeNode(written->IdxNo, written->Node);
  } catch (...) {
    // Not written: it stays pending, so that nothing of it is lost.
    std::unique_ptr<TDecodedNode> back =
        state ? std::move(state) : std::make_unique<TDecodedNode>(*written);
    RestoreDecoded(pos, std::move(back));
    throw;
  }
}

void TDBFIndexTree::RestoreDecoded(std::uint64_t pos, std::unique_ptr<TDecodedNode> before) {
  const std::uint64_t offset = NodeOffset(pos);
  TBlockCacheStream* cache = NodeCache();
  auto it = decoded_.find(pos);
  if (it != decoded_.end() && it->second.Pending) {
    pendingOffsets_.erase(offset);
    if (cache) cache->ClearPending(offset);
  }
  if (!before) {
    if (it != decoded_.end()) decoded_.erase(it);
    return;
  }
  bool pending = before->Pending;
  decoded_[pos] = std::move(*before);
  if (pending) {
    pendingOffsets_[offset] = pos;
    if (cache) cache->MarkPending(offset);
  }
}

void TDBFIndexTree::ForgetPending(std::uint64_t pos) {
  auto it = decoded_.find(pos);
  if (it == decoded_.end() || !it->second.Pending) return;
  const std::uint64_t offset = NodeOffset(pos);
  pendingOffsets_.erase(offset);
  if (TBlockCacheStream* cache = NodeCache()) cache->ClearPending(offset);
  if (InChange()) {
    TJournalEntry entry;
    entry.IsNode = true;
    entry.NodePos = pos;
    entry.Before = std::make_unique<TDecodedNode>(std::move(it->second));
    journal_.push_back(std::move(entry));
  }
  decoded_.erase(it);
}

bool TDBFIndexTree::KeepPending(int idxNo, TIndexNode& node, bool consume, int room) {
  if (batchDepth_ == 0) return false;
  TBlockCacheStream* cache = NodeCache();
  if (!cache) return false;
  const std::uint64_t offset = NodeOffset(node.Pos);
  // A block beyond the file's end is written now: the next new node's
  // place follows from the file's size.
  if (offset + cache->BlockSize() > cache->Size()) return false;
  if (pendingOffsets_.size() >= kMaxPendingNodes && pendingOffsets_.count(offset) == 0) {
    WritePendingNodes();
  }
  const signed char keysInOrder = node.KeysInOrder;
  const signed char pairsInOrder = node.PairsInOrder;
  TIndexNode copy;
  TIndexNode& source = consume ? node : (copy = node);
  TIndexNode written;
  if (!NodeAsWritten(idxNo, source, written)) return false;
  written.KeysInOrder = keysInOrder;
  written.PairsInOrder = pairsInOrder;
  written.Room = room;
  written.MaxRecNo = -1;
  MakeRoomForDecoded(node.Pos);
  std::unique_ptr<TDecodedNode> before;
  bool wasPending = false;
  if (auto it = decoded_.find(node.Pos); it != decoded_.end()) {
    wasPending = it->second.Pending;
    if (InChange()) before = std::make_unique<TDecodedNode>(std::move(it->second));
  }
  if (InChange()) {
    TJournalEntry entry;
    entry.IsNode = true;
    entry.NodePos = node.Pos;
    entry.Before = std::move(before);
    journal_.push_back(std::move(entry));
  }
  TDecodedNode& slot = DecodedSlot(node.Pos, written.Leaf);
  slot.Stamp = 0;
  slot.Layout = NodeLayout(idxNo);
  slot.IdxNo = idxNo;
  slot.Pending = true;
  slot.Node = std::move(written);
  if (!wasPending) {
    pendingOffsets_[offset] = node.Pos;
    cache->MarkPending(offset);
  }
  return true;
}

bool TDBFIndexTree::CheckAdjacentOrder(int idxNo, const std::vector<TIndexEntry>& e, std::size_t i,
                                       bool& keys, bool& pairs) const {
  // A key-less entry (the last child of an .MDX branch) ends the keys.
  if (e[i].Keyless) {
    if (i + 1 != e.size()) keys = pairs = false;
    return false;
  }
  if (e[i - 1].Keyless) {
    keys = pairs = false;
    return false;
  }
  int c = CompareKeys(idxNo, e[i - 1].Key, e[i].Key);
  if (c > 0) keys = false;
  if (c > 0 || (c == 0 && e[i - 1].RecNo > e[i].RecNo)) pairs = false;
  return true;
}

void TDBFIndexTree::SettleOrder(int idxNo, TIndexNode& node) {
  const std::vector<TIndexEntry>& e = node.Entries;
  bool keys = true;
  bool pairs = true;
  try {
    for (std::size_t i = 1; i < e.size() && pairs; ++i) {
      if (!CheckAdjacentOrder(idxNo, e, i, keys, pairs)) break;
    }
  } catch (const std::exception&) {
    // Keys that cannot be compared are left to the scan, which fails as it did.
    keys = pairs = false;
  }
  node.KeysInOrder = keys ? 1 : 0;
  node.PairsInOrder = pairs ? 1 : 0;
}

void TDBFIndexTree::SettleOrderAround(int idxNo, TIndexNode& node, int at) {
  const bool keysKnown = node.KeysInOrder == 1;
  const bool pairsKnown = node.PairsInOrder == 1;
  node.KeysInOrder = node.PairsInOrder = -1;
  if (!keysKnown && !pairsKnown) return;
  bool keys = true;
  bool pairs = true;
  const std::vector<TIndexEntry>& e = node.Entries;
  const int count = static_cast<int>(e.size());
  try {
    // The two neighbouring pairs the entry is part of: the rest of the node
    // did not change.
    for (int i = std::max(at, 1); i <= at + 1 && i < count; ++i) {
      if (!CheckAdjacentOrder(idxNo, e, static_cast<std::size_t>(i), keys, pairs)) break;
    }
  } catch (const std::exception&) {
    return;  // left unknown, as SettleOrder leaves such keys to the scan
  }
  if (keysKnown) node.KeysInOrder = keys ? 1 : 0;
  if (pairsKnown) node.PairsInOrder = pairs ? 1 : 0;
}

#ifndef NDEBUG
namespace {

bool SameNode(const TIndexNode& a, const TIndexNode& b) {
  if (a.Pos != b.Pos || a.Leaf != b.Leaf || a.Attributes != b.Attributes || a.Left != b.Left ||
      a.Right != b.Right || a.Link != b.Link || a.Entries.size() != b.Entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Entries.size(); ++i) {
    const TIndexEntry& x = a.Entries[i];
    const TIndexEntry& y = b.Entries[i];
    if (x.Key != y.Key || x.RecNo != y.RecNo || x.Child != y.Child || x.Keyless != y.Keyless) {
      return false;
    }
  }
  return true;
}

}  // namespace
#endif

TDBFIndexTree::TDecodedNode& TDBFIndexTree::DecodedSlot(std::uint64_t pos, bool leaf) {
  MakeRoomForDecoded(pos);
  TDecodedNode& slot = decoded_[pos];
  slot.LeafTick = 0;
  if (leaf) {
    slot.LeafTick = ++leafTick_;
    recentLeaves_.emplace_back(pos, slot.LeafTick);
    while (recentLeaves_.size() > kDecodedLeaves) {
      auto [old, tick] = recentLeaves_.front();
      recentLeaves_.pop_front();
      // A leaf used again since has a later tick and stays.
      auto it = decoded_.find(old);
      // A pending leaf stays until it is written.
      if (it != decoded_.end() && it->second.LeafTick == tick && !it->second.Pending) {
        decoded_.erase(it);
      }
    }
  }
  return slot;
}

void TDBFIndexTree::WriteKnownNode(int idxNo, TIndexNode& node, bool consume, int room) {
  if (KeepPending(idxNo, node, consume, room)) return;
  // Written now: a pending state of the node is overwritten, not written.
  ForgetPending(node.Pos);
  WriteTreeNode(idxNo, node);
  auto* cache = NodeCache();
  if (!cache) return;
  std::uint64_t stamp = cache->Stamp(NodeOffset(node.Pos));
  if (stamp == 0) return;
  const signed char keysInOrder = node.KeysInOrder;
  const signed char pairsInOrder = node.PairsInOrder;
  TIndexNode copy;
  TIndexNode& source = consume ? node : (copy = node);
  TIndexNode written;
  if (!NodeAsWritten(idxNo, source, written)) return;
#ifndef NDEBUG
  // Debug builds prove the shortcut on every write: the node kept must be
  // the node the written bytes decode to.
  if (!SameNode(written, ReadNode(idxNo, node.Pos))) {
    throw Exception(
        fmt::sprintf("Index file %s: node %d is not kept as written", fileName_, node.Pos));
  }
#endif
  // Both formats write the keys as they are (NodeAsWritten refuses keys it
  // would have to cut or pad), so the order of the written node is that of
  // `node`.
  written.KeysInOrder = keysInOrder;
  written.PairsInOrder = pairsInOrder;
  written.Room = room;
  written.MaxRecNo = -1;
  TDecodedNode& slot = DecodedSlot(node.Pos, written.Leaf);
  slot.Stamp = stamp;
  slot.Layout = NodeLayout(idxNo);
  slot.Node = std::move(written);
}

const TIndexNode& TDBFIndexTree::PeekNode(int idxNo, std::uint64_t pos, TIndexNode& scratch,
                                          TSearch* search, bool* pending) {
  if (pending) *pending = false;
  auto* cache = NodeCache();
  auto ordered = [&](TDecodedNode& decoded) -> const TIndexNode& {
    TIndexNode& node = decoded.Node;
    if (search && *search != TSearch::Scan) {
      signed char& known = *search == TSearch::Keys ? node.KeysInOrder : node.PairsInOrder;
      if (known < 0) SettleOrder(idxNo, node);
      if (known <= 0) *search = TSearch::Scan;
    }
    return node;
  };
  auto unordered = [&](const TIndexNode& node) -> const TIndexNode& {
    if (search) *search = TSearch::Scan;
    return node;
  };
  if (!cache) {
    scratch = ReadNode(idxNo, pos);
    return unordered(scratch);
  }
  const std::uint64_t offset = NodeOffset(pos);
  const std::uint64_t layout = NodeLayout(idxNo);
  if (TDecodedNode* known = CurrentDecoded(idxNo, pos)) {
    if (pending) *pending = known->Pending;
    return ordered(*known);
  }
  TIndexNode node = ReadNode(idxNo, pos);
  std::uint64_t stamp = cache->Stamp(offset);
  // A leaf read (rather than written) is seldom read again before it
  // changes: its block stays in the cache, but it is not kept decoded.
  if (stamp == 0 || node.Leaf) {
    scratch = std::move(node);
    return unordered(scratch);
  }
  TDecodedNode& slot = DecodedSlot(pos, node.Leaf);
  slot.Stamp = stamp;
  slot.Layout = layout;
  slot.Node = std::move(node);
  slot.Node.KeysInOrder = slot.Node.PairsInOrder = -1;
  // A node read once (a single lookup) is scanned: finding out its order
  // costs more than the scan. From its second use on it is halved.
  return unordered(slot.Node);
}

namespace {

// A node whose entries' block can be used again (an empty node when none
// is spare).
TIndexNode TakeSpare(std::vector<TIndexNode>& spares) {
  if (spares.empty()) return {};
  TIndexNode node = std::move(spares.back());
  spares.pop_back();
  return node;
}

}  // namespace

TIndexNode TDBFIndexTree::LoadNode(int idxNo, std::uint64_t pos) {
  TIndexNode scratch;
  const TIndexNode& node = PeekNode(idxNo, pos, scratch);
  if (&node == &scratch) return scratch;
  TIndexNode copy = TakeSpare(spareNodes_);
  copy = node;  // a vector's copy assignment keeps a block large enough
  return copy;
}

void TDBFIndexTree::KeepSpare(TIndexNode&& node) {
  if (spareNodes_.size() < kSpareNodes && node.Entries.capacity() != 0) {
    spareNodes_.push_back(std::move(node));
  }
}

namespace {

// What a descent keeps of the leaf it reached. A copy gets room for one more
// entry: inserting the key then moves no entry to a larger block.
void KeepLeaf(std::vector<TIndexNode>& nodes, const TIndexNode& node, TIndexNode& scratch,
              std::vector<TIndexNode>& spares) {
  if (&node == &scratch) {
    nodes.push_back(std::move(scratch));
    return;
  }
  TIndexNode& copy = nodes.emplace_back(TakeSpare(spares));
  copy.Entries.reserve(node.Entries.size() + 1);
  copy = node;
}

// What a descent keeps of a branch it passed: the node, or a placeholder.
void KeepBranch(std::vector<TIndexNode>& nodes, const TIndexNode& node, TIndexNode& scratch,
                bool unread) {
  if (unread) {
    TIndexNode& placeholder = nodes.emplace_back();
    placeholder.Pos = node.Pos;
    placeholder.Leaf = false;
    placeholder.Unread = true;
  } else {
    nodes.push_back(&node == &scratch ? std::move(scratch) : node);
  }
}

}  // namespace

void TDBFIndexTree::ReadUnread(int idxNo, std::vector<TIndexNode>& nodes) {
  for (TIndexNode& node : nodes) {
    if (node.Unread) node = LoadNode(idxNo, node.Pos);
  }
}

void TDBFIndexTree::KeepReachedLeaf(std::vector<TIndexNode>& nodes, std::uint64_t pos,
                                    const TIndexNode& node, TIndexNode& scratch, bool placeholder) {
  if (placeholder) {
    TIndexNode& unread = nodes.emplace_back();
    unread.Pos = pos;
    unread.Unread = true;
    return;
  }
  KeepLeaf(nodes, node, scratch, spareNodes_);
}

void TDBFIndexTree::CopyUnreadLeaf(int idxNo, std::vector<TIndexNode>& nodes) {
  if (nodes.empty() || !nodes.back().Unread) return;
  const std::uint64_t pos = nodes.back().Pos;
  nodes.pop_back();
  TIndexNode scratch;
  const TIndexNode& node = PeekNode(idxNo, pos, scratch);
  KeepLeaf(nodes, node, scratch, spareNodes_);
}

TIndexPath TDBFIndexTree::Descend(int idxNo, const std::string& value,
                                  std::vector<TIndexNode>* nodes, bool afterEqual,
                                  bool branchesUnread, const TLeafVisit* atLeaf,
                                  bool pendingLeafUnread) {
  TIndexPath path;
  std::uint64_t pos = RootOf(idxNo);
  // Past the keys less than the value, or also past the equal ones.
  int limit = afterEqual ? 0 : -1;
  bool lastLeaf = true;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) ThrowDamagedIndex(fileName_, "the tree is too deep");
    TIndexNode scratch;
    TSearch search = TSearch::Keys;
    bool pending = false;
    const TIndexNode& node = PeekNode(idxNo, pos, scratch, &search, &pending);
    int count = static_cast<int>(node.Entries.size());
    int i = 0;
    auto before = [&](int at) {
      return !node.Entries[at].Keyless && CompareKeys(idxNo, node.Entries[at].Key, value) <= limit;
    };
    if (search == TSearch::Keys) {
      // The first entry not before the value, found by halving.
      int hi = count;
      while (i < hi) {
        int mid = i + (hi - i) / 2;
        if (before(mid)) {
          i = mid + 1;
        } else {
          hi = mid;
        }
      }
    } else {
      while (i < count && before(i)) ++i;
    }
    if (node.Leaf) {
      path.push_back({pos, i});
      if (atLeaf) (*atLeaf)(node, i, lastLeaf);
      if (nodes) KeepReachedLeaf(*nodes, pos, node, scratch, pendingLeafUnread && pending);
      return path;
    }
    if (count == 0) ThrowDamagedIndex(fileName_, fmt::sprintf("empty branch at %d", pos));
    if (i == count) i = count - 1;
    if (i != count - 1) lastLeaf = false;
    path.push_back({pos, i});
    std::uint64_t child = node.Entries[i].Child;
    if (nodes) KeepBranch(*nodes, node, scratch, branchesUnread);
    pos = child;
  }
}

namespace {

// Reads the child under the cursor's last step and every first (or last)
// child below it, down to a leaf.
template <typename ReadFn>
void DescendCursor(TCursor& cursor, bool first, ReadFn read, int maxDepth,
                   const std::string& fileName) {
  while (!cursor.Nodes.back().Leaf) {
    if (static_cast<int>(cursor.Path.size()) >= maxDepth) {
      ThrowDamagedIndex(fileName, "the tree is too deep");
    }
    const TIndexNode& branch = cursor.Nodes.back();
    int at = cursor.Path.back().EntryNo;
    if (at < 0 || at >= static_cast<int>(branch.Entries.size())) {
      ThrowDamagedIndex(fileName, fmt::sprintf("entry %d of node %d", at, cursor.Path.back().Pos));
    }
    std::uint64_t child = branch.Entries[at].Child;
    if (!cursor.Visited) cursor.Visited = std::make_shared<std::unordered_set<std::uint64_t>>();
    // Node positions stay far below 2^63, so the low bit can tell the
    // directions apart.
    if (!cursor.Visited->insert(child << 1 | (first ? 0 : 1)).second) {
      ThrowDamagedIndex(fileName, fmt::sprintf("node %d is reached twice", child));
    }
    TIndexNode node = read(child);
    if (!node.Leaf && node.Entries.empty()) {
      ThrowDamagedIndex(fileName, fmt::sprintf("empty branch at %d", child));
    }
    int entry = first ? 0 : static_cast<int>(node.Entries.size()) - 1;
    cursor.Path.push_back({child, entry});
    cursor.Nodes.push_back(std::move(node));
  }
}

template <typename ReadFn>
bool StepCursor(TCursor& cursor, bool forward, ReadFn read, int maxDepth,
                const std::string& fileName) {
  int& entry = cursor.EntryNo();
  int size = static_cast<int>(cursor.Leaf().Entries.size());
  if (forward && entry + 1 < size) {
    ++entry;
    return true;
  }
  if (!forward && entry - 1 >= 0 && entry - 1 < size) {
    --entry;
    return true;
  }
  // Leaving the leaf: the cursor comes back as it was when no entry follows.
  TCursor saved = cursor;
  for (;;) {
    int level = static_cast<int>(cursor.Path.size()) - 2;
    while (level >= 0) {
      int at = cursor.Path[level].EntryNo;
      int count = static_cast<int>(cursor.Nodes[level].Entries.size());
      if (forward ? at + 1 < count : at > 0) break;
      --level;
    }
    if (level < 0) {
      cursor = std::move(saved);
      return false;
    }
    cursor.Path[level].EntryNo += forward ? 1 : -1;
    cursor.Path.resize(level + 1);
    cursor.Nodes.resize(level + 1);
    DescendCursor(cursor, forward, read, maxDepth, fileName);
    if (!cursor.Leaf().Entries.empty()) return true;
  }
}

}  // namespace

void TDBFIndexTree::DescendEdge(int idxNo, TIndexPath& path, bool first) {
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  DescendCursor(
      cursor, first, [&](std::uint64_t pos) { return LoadNode(idxNo, pos); }, kMaxDepth, fileName_);
  path = cursor.Path;
}

TIndexPath TDBFIndexTree::FindFirstEntry(int idxNo, const std::string& value, bool& found) {
  return FindFirstEntry(idxNo, value, found, nullptr);
}

TIndexPath TDBFIndexTree::FindFirstEntry(int idxNo, const std::string& value, bool& found,
                                         std::vector<TIndexNode>* nodes) {
  TCursor cursor;
  cursor.Path = Descend(idxNo, value, &cursor.Nodes);
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  // Branch keys stay behind when keys are removed, so the first key not
  // less than the value may sit in a later leaf than the descent reached.
  if (!cursor.OnEntry()) StepCursor(cursor, true, read, kMaxDepth, fileName_);
  found = cursor.OnEntry() &&
          CompareKeys(idxNo, cursor.Leaf().Entries[cursor.EntryNo()].Key, value) == 0;
  if (nodes) *nodes = std::move(cursor.Nodes);
  return cursor.Path;
}

TIndexPath TDBFIndexTree::FindLastEntry(int idxNo, const std::string& value, bool& found) {
  TIndexPath path = FindFirstEntry(idxNo, value, found);
  if (!found) return path;
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  for (;;) {
    TCursor next = cursor;
    if (!StepCursor(next, true, read, kMaxDepth, fileName_)) break;
    if (CompareKeys(idxNo, next.Leaf().Entries[next.EntryNo()].Key, value) != 0) break;
    cursor = std::move(next);
  }
  return cursor.Path;
}

TIndexPath TDBFIndexTree::GetLeftmostEntry(int idxNo) {
  TCursor cursor;
  cursor.Path.push_back({RootOf(idxNo), 0});
  cursor.Nodes.push_back(LoadNode(idxNo, RootOf(idxNo)));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  if (!cursor.Leaf().Leaf && cursor.Leaf().Entries.empty()) {
    ThrowDamagedIndex(fileName_, "empty root branch");
  }
  DescendCursor(cursor, true, read, kMaxDepth, fileName_);
  if (!cursor.OnEntry()) StepCursor(cursor, true, read, kMaxDepth, fileName_);
  return cursor.Path;
}

TIndexPath TDBFIndexTree::GetRightmostEntry(int idxNo) {
  TCursor cursor;
  TIndexNode root = LoadNode(idxNo, RootOf(idxNo));
  if (!root.Leaf && root.Entries.empty()) ThrowDamagedIndex(fileName_, "empty root branch");
  cursor.Path.push_back({RootOf(idxNo), static_cast<int>(root.Entries.size()) - 1});
  cursor.Nodes.push_back(std::move(root));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  DescendCursor(cursor, false, read, kMaxDepth, fileName_);
  if (!cursor.OnEntry()) StepCursor(cursor, false, read, kMaxDepth, fileName_);
  return cursor.Path;
}

bool TDBFIndexTree::IncEntryNo(int idxNo, TIndexPath& path) {
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  if (!StepCursor(cursor, true, read, kMaxDepth, fileName_)) return false;
  path = cursor.Path;
  return true;
}

bool TDBFIndexTree::DecEntryNo(int idxNo, TIndexPath& path) {
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  if (!StepCursor(cursor, false, read, kMaxDepth, fileName_)) return false;
  path = cursor.Path;
  return true;
}

bool TDBFIndexTree::OnEntry(int idxNo, const TIndexPath& path) {
  if (path.empty()) return false;
  TIndexNode leaf = LoadNode(idxNo, path.back().Pos);
  return path.back().EntryNo >= 0 && path.back().EntryNo < static_cast<int>(leaf.Entries.size());
}

TIndexEntry TDBFIndexTree::EntryAt(int idxNo, const TIndexPath& path) {
  TIndexNode leaf = LoadNode(idxNo, path.back().Pos);
  return leaf.Entries.at(path.back().EntryNo);
}

bool TDBFIndexTree::FindEntry(int idxNo, const std::string& key, std::uint32_t recNo,
                              TIndexPath& path) {
  bool found = false;
  TCursor cursor;
  cursor.Path = FindFirstEntry(idxNo, key, found, &cursor.Nodes);
  if (!found) return false;
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  do {
    const TIndexEntry& e = cursor.Leaf().Entries[cursor.EntryNo()];
    if (CompareKeys(idxNo, e.Key, key) != 0) return false;
    if (e.RecNo == recNo) {
      path = cursor.Path;
      return true;
    }
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return false;
}

std::vector<std::pair<std::string, int>> TDBFIndexTree::Walk(int idxNo) {
  std::vector<std::pair<std::string, int>> result;
  std::unordered_set<std::uint64_t> seen;
  // An explicit stack keeps a deep or cyclic file from exhausting the
  // program's stack; every node may be visited once only.
  struct TFrame {
    TIndexNode Node;
    std::size_t Next = 0;
  };
  std::vector<TFrame> stack;
  auto push = [&](std::uint64_t pos) {
    if (!seen.insert(pos).second) {
      ThrowDamagedIndex(fileName_, fmt::sprintf("node %d is reached twice", pos));
    }
    if (static_cast<int>(stack.size()) >= kMaxDepth) {
      ThrowDamagedIndex(fileName_, "the tree is too deep");
    }
    stack.push_back({LoadNode(idxNo, pos), 0});
  };
  push(RootOf(idxNo));
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    if (frame.Node.Leaf) {
      for (const TIndexEntry& e : frame.Node.Entries) {
        result.emplace_back(e.Key, static_cast<int>(e.RecNo));
      }
      stack.pop_back();
      continue;
    }
    if (frame.Next >= frame.Node.Entries.size()) {
      stack.pop_back();
      continue;
    }
    std::uint64_t child = frame.Node.Entries[frame.Next++].Child;
    push(child);
  }
  return result;
}

void TDBFIndexTree::CheckSubtree(int idxNo, std::uint64_t pos, int depth, int& leafDepth,
                                 TNodeSet& seen, std::string& error) {
  if (!error.empty()) return;
  if (!seen.Set.insert(pos).second) {
    error = fmt::sprintf("node %d reached twice", pos);
    return;
  }
  if (depth >= kMaxDepth) {
    error = "tree too deep";
    return;
  }
  seen.Order.push_back(pos);
  TIndexNode node = LoadNode(idxNo, pos);
  std::string what = CheckNode(idxNo, node);
  if (!what.empty()) {
    error = fmt::sprintf("node %d: %s", pos, what);
    return;
  }
  if (node.Leaf) {
    if (leafDepth < 0) leafDepth = depth;
    if (leafDepth != depth)
      error = fmt::sprintf("leaf %d at depth %d, not %d", pos, depth, leafDepth);
    return;
  }
  for (const TIndexEntry& e : node.Entries) {
    CheckSubtree(idxNo, e.Child, depth + 1, leafDepth, seen, error);
  }
}

std::vector<std::uint64_t> TDBFIndexTree::NodePositions(int idxNo) {
  std::string error;
  TNodeSet seen;
  int leafDepth = -1;
  CheckSubtree(idxNo, RootOf(idxNo), 0, leafDepth, seen, error);
  if (!error.empty()) ThrowDamagedIndex(fileName_, error);
  return seen.Order;
}

std::string TDBFIndexTree::CheckTree(int idxNo) {
  std::string error;
  TNodeSet seen;
  int leafDepth = -1;
  CheckSubtree(idxNo, RootOf(idxNo), 0, leafDepth, seen, error);
  if (!error.empty()) return error;
  CheckBranchKeys(idxNo, RootOf(idxNo), 0, error);
  if (!error.empty()) return error;
  auto entries = Walk(idxNo);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    int c = CompareKeys(idxNo, entries[i - 1].first, entries[i].first);
    if (c > 0) return fmt::sprintf("entries %d and %d out of order", i - 1, i);
    if (c == 0 && entries[i - 1].second > entries[i].second) {
      return fmt::sprintf("equal keys %d and %d out of record order", i - 1, i);
    }
  }
  return "";
}

std::optional<TIndexEntry> TDBFIndexTree::CheckBranchKeys(int idxNo, std::uint64_t pos, int depth,
                                                          std::string& error) {
  if (!error.empty() || depth >= kMaxDepth) return std::nullopt;
  TIndexNode node = LoadNode(idxNo, pos);
  if (node.Entries.empty()) {
    if (depth > 0) error = fmt::sprintf("node %d below the root is empty", pos);
    return std::nullopt;
  }
  if (node.Leaf) return node.Entries.back();
  std::optional<TIndexEntry> last;
  for (const TIndexEntry& e : node.Entries) {
    last = CheckBranchKeys(idxNo, e.Child, depth + 1, error);
    if (!error.empty()) return std::nullopt;
    if (e.Keyless || !last) continue;
    bool recNoDiffers = BranchesCarryRecNo() && e.RecNo != last->RecNo;
    if (CompareKeys(idxNo, e.Key, last->Key) != 0 || recNoDiffers) {
      error =
          fmt::sprintf("node %d: the entry for child %d does not name its last key", pos, e.Child);
      return std::nullopt;
    }
  }
  return last;
}

// ---------------------------------------------------------------------------
// Changing a tree

int TDBFIndexTree::ComparePair(int idxNo, const TIndexEntry& entry, const std::string& key,
                               std::uint32_t recNo) const {
  int c = CompareKeys(idxNo, entry.Key, key);
  if (c != 0) return c;
  return entry.RecNo < recNo ? -1 : (entry.RecNo > recNo ? 1 : 0);
}

TIndexPath TDBFIndexTree::DescendToPair(int idxNo, const std::string& key, std::uint32_t recNo,
                                        std::vector<TIndexNode>* nodes, bool branchesUnread,
                                        bool pendingLeafUnread) {
  TIndexPath path;
  std::uint64_t pos = RootOf(idxNo);
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) ThrowDamagedIndex(fileName_, "the tree is too deep");
    TIndexNode scratch;
    TSearch search = TSearch::Pairs;
    bool pending = false;
    const TIndexNode& node = PeekNode(idxNo, pos, scratch, &search, &pending);
    int count = static_cast<int>(node.Entries.size());
    int i = 0;
    if (search == TSearch::Pairs) {
      int hi = count;
      while (i < hi) {
        int mid = i + (hi - i) / 2;
        if (ComparePair(idxNo, node.Entries[mid], key, recNo) < 0) {
          i = mid + 1;
        } else {
          hi = mid;
        }
      }
    } else {
      while (i < count && ComparePair(idxNo, node.Entries[i], key, recNo) < 0) ++i;
    }
    if (node.Leaf) {
      path.push_back({pos, i});
      if (nodes) KeepReachedLeaf(*nodes, pos, node, scratch, pendingLeafUnread && pending);
      return path;
    }
    if (count == 0) ThrowDamagedIndex(fileName_, fmt::sprintf("empty branch at %d", pos));
    if (i == count) i = count - 1;
    path.push_back({pos, i});
    std::uint64_t child = node.Entries[i].Child;
    if (nodes) KeepBranch(*nodes, node, scratch, branchesUnread);
    pos = child;
  }
}

TDBFIndexTree::TDecodedNode* TDBFIndexTree::PendingNode(std::uint64_t pos) {
  auto it = decoded_.find(pos);
  return it != decoded_.end() && it->second.Pending ? &it->second : nullptr;
}

TDBFIndexTree::TDecodedNode* TDBFIndexTree::CurrentDecoded(int idxNo, std::uint64_t pos) {
  auto it = decoded_.find(pos);
  if (it == decoded_.end()) return nullptr;
  // A pending node is newer than its block.
  if (it->second.Pending) return &it->second;
  TBlockCacheStream* cache = NodeCache();
  if (!cache) return nullptr;
  // The block's stamp changes with every write over it, and a block the
  // cache dropped has none: the decoded node is current only while both
  // the bytes and the layout it came from are.
  const std::uint64_t stamp = cache->Stamp(NodeOffset(pos));
  if (stamp == 0 || stamp != it->second.Stamp || it->second.Layout != NodeLayout(idxNo)) {
    return nullptr;
  }
  return &it->second;
}

bool TDBFIndexTree::InsertInPlace(int idxNo, const std::string& key, std::uint32_t recNo,
                                  const TIndexPath& path) {
  const bool carry = BranchesCarryRecNo();
  TDecodedNode* leafSlot = PendingNode(path.back().Pos);
  if (!leafSlot) return false;
  TIndexNode& leaf = leafSlot->Node;
  const int count = static_cast<int>(leaf.Entries.size());
  // A pending node holds keys as they are written: a key of another length
  // is the general path's to write or refuse.
  if (!leaf.Leaf || count == 0 || leaf.Entries[0].Key.size() != key.size()) return false;
  const int at = std::clamp(path.back().EntryNo, 0, count);
  if (!carry) {
    // Where branches know keys only, the key goes back over equal keys of
    // higher record numbers, which may begin in the leaf before.
    if (at == 0) return false;
    const TIndexEntry& before = leaf.Entries[static_cast<std::size_t>(at) - 1];
    if (CompareKeys(idxNo, before.Key, key) == 0 && before.RecNo > recNo) return false;
  }

  // A key that ends its leaf becomes the key of the branch entries above
  // that name the leaf's last entry, as Settle would make them. Every node
  // that changes must be pending, and none met may need a split, a mending
  // or a new root.
  struct TKeyChange {
    TDecodedNode* Node;
    int At;
    std::string_view Key;
    std::uint32_t RecNo;
  };
  std::array<TKeyChange, kMaxDepth> changes;  // the first changeCount are set
  std::size_t changeCount = 0;
  if (at == count) {
    std::string_view lastKey = key;
    std::uint32_t lastRecNo = recNo;
    for (std::size_t level = path.size() - 1; level > 0; --level) {
      // A branch that only passes the key on (an .MDX branch's last child
      // has none) may be one decoded as read; one that changes is pending.
      TDecodedNode* parentSlot = PendingNode(path[level - 1].Pos);
      if (!parentSlot) parentSlot = CurrentDecoded(idxNo, path[level - 1].Pos);
      if (!parentSlot) return false;
      TIndexNode& parent = parentSlot->Node;
      const int q = path[level - 1].EntryNo;
      const int size = static_cast<int>(parent.Entries.size());
      if (parent.Leaf || q < 0 || q >= size ||
          parent.Entries[static_cast<std::size_t>(q)].Child != path[level].Pos) {
        return false;
      }
      const TIndexEntry& slot = parent.Entries[static_cast<std::size_t>(q)];
      const bool changed =
          !slot.Keyless && (slot.Key.view() != lastKey || (carry && slot.RecNo != lastRecNo));
      if (!changed && (carry || !slot.Keyless)) break;
      const bool root = level - 1 == 0;
      if ((!root && !carry && size == 1) || (root && size == 1) || !NodeFits(idxNo, parent)) {
        return false;
      }
      if (changed) {
        if (!parentSlot->Pending) return false;
        changes[changeCount++] = {parentSlot, q, lastKey, lastRecNo};
      }
      if (q + 1 != size) {
        // The branch still ends with the entry it ended with.
        if (!carry) break;
        lastKey = parent.Entries.back().Key.view();
        lastRecNo = parent.Entries.back().RecNo;
      }
    }
  }

  // What can fail (allocations) comes first, while the nodes can still be
  // left as they were; the edits after it change keys of the same length
  // in place, which allocates nothing.
  TIndexEntry entry;
  entry.Key = key;
  entry.RecNo = recNo;
  if (InChange()) {
    const std::size_t need = journal_.size() + 1 + changeCount;
    if (journal_.capacity() < need) journal_.reserve(std::max(need, 2 * journal_.capacity()));
  }
  leaf.Entries.insert(leaf.Entries.begin() + at, std::move(entry));
  const int room = LeafRoomAfterInsert(idxNo, leaf, static_cast<std::size_t>(at), leaf.Room);
  if (room < 0 && !NodeFits(idxNo, leaf)) {
    leaf.Entries.erase(leaf.Entries.begin() + at);
    return false;
  }
  if (InChange()) {
    const std::size_t journalSize = journal_.size();
    auto journal = [&](const TIndexNode& node, TJournalEntry::TEdit edit, int editAt) {
      TJournalEntry& step = journal_.emplace_back();
      step.Edit = edit;
      step.NodePos = node.Pos;
      step.EditAt = editAt;
      step.OldRoom = node.Room;
      step.OldMaxRecNo = node.MaxRecNo;
      step.OldKeysInOrder = node.KeysInOrder;
      step.OldPairsInOrder = node.PairsInOrder;
      if (edit == TJournalEntry::TEdit::KeyReplaced) {
        const TIndexEntry& old = node.Entries[static_cast<std::size_t>(editAt)];
        step.OldKey = old.Key;
        step.OldRecNo = old.RecNo;
      }
    };
    try {
      journal(leaf, TJournalEntry::TEdit::Inserted, at);
      for (std::size_t i = 0; i < changeCount; ++i) {
        journal(changes[i].Node->Node, TJournalEntry::TEdit::KeyReplaced, changes[i].At);
      }
    } catch (...) {
      journal_.resize(journalSize);
      leaf.Entries.erase(leaf.Entries.begin() + at);
      throw;
    }
  }
  // The largest record number is kept with the room: once known, inserts
  // in place (the only change of the leaf while its Room is known) keep it.
  if (room < 0) {
    leaf.MaxRecNo = -1;
  } else if (leaf.MaxRecNo < 0 || leaf.Room < 0) {
    leaf.MaxRecNo = LargestRecNo(leaf);
  } else {
    leaf.MaxRecNo = std::max<std::int64_t>(leaf.MaxRecNo, recNo);
  }
  leaf.Room = room;
  // The key went between the entries the search put it between; only .CDX
  // leaves are searched by pairs, and there the search placed the pair too.
  if (!carry) leaf.PairsInOrder = -1;
  for (std::size_t i = 0; i < changeCount; ++i) {
    const TKeyChange& change = changes[i];
    TIndexNode& node = change.Node->Node;
    TIndexEntry& slot = node.Entries[static_cast<std::size_t>(change.At)];
    slot.Key = change.Key;
    if (carry) slot.RecNo = change.RecNo;
    SettleOrderAround(idxNo, node, change.At);
    node.Room = -1;
    node.MaxRecNo = -1;
  }
  return true;
}

void TDBFIndexTree::UndoInPlace(const TJournalEntry& step) {
  // Every later change of the node was undone before this step (a write of
  // the pending node journals it as it stood), so it stands as the edit
  // left it.
  TDecodedNode* slot = PendingNode(step.NodePos);
  if (!slot) return;
  TIndexNode& node = slot->Node;
  const auto at = static_cast<std::size_t>(step.EditAt);
  if (step.Edit == TJournalEntry::TEdit::Inserted) {
    if (at < node.Entries.size()) node.Entries.erase(node.Entries.begin() + step.EditAt);
  } else if (at < node.Entries.size()) {
    node.Entries[at].Key = step.OldKey;
    node.Entries[at].RecNo = step.OldRecNo;
  }
  node.Room = step.OldRoom;
  node.MaxRecNo = step.OldMaxRecNo;
  node.KeysInOrder = step.OldKeysInOrder;
  node.PairsInOrder = step.OldPairsInOrder;
}

bool TDBFIndexTree::PathPastLastEntry(int idxNo, const std::string& key, std::uint32_t recNo,
                                      TIndexPath& path) {
  const bool pairs = BranchesCarryRecNo();
  path.clear();
  std::uint64_t pos = RootOf(idxNo);
  try {
    for (int depth = 0; depth < kMaxDepth; ++depth) {
      // The nodes Descend (or DescendToPair) would take from the decoded
      // ones, searched by halving as it would search them.
      TDecodedNode* slot = CurrentDecoded(idxNo, pos);
      if (!slot) return false;
      TIndexNode& node = slot->Node;
      signed char& known = pairs ? node.PairsInOrder : node.KeysInOrder;
      if (known < 0) SettleOrder(idxNo, node);
      if (known <= 0) return false;
      const int count = static_cast<int>(node.Entries.size());
      if (count == 0) return false;
      // In a node in order, the search passes every entry when it passes
      // the last; in a branch the last child is taken whatever its key, so
      // the one before it decides.
      const int last = node.Leaf ? count - 1 : count - 2;
      if (last >= 0) {
        const TIndexEntry& entry = node.Entries[static_cast<std::size_t>(last)];
        const bool passed = pairs ? ComparePair(idxNo, entry, key, recNo) < 0
                                  : !entry.Keyless && CompareKeys(idxNo, entry.Key, key) <= 0;
        if (!passed) return false;
      }
      if (node.Leaf) {
        path.push_back({pos, count});
        return true;
      }
      path.push_back({pos, count - 1});
      pos = node.Entries[static_cast<std::size_t>(count) - 1].Child;
    }
  } catch (const std::exception&) {
    // Keys that cannot be compared are the general path's to refuse.
  }
  return false;
}

void TDBFIndexTree::InsertEntry(int idxNo, const std::string& key, std::uint32_t recNo) {
  // In a batch a pending leaf is not copied before it is known whether the
  // key can go in where the leaf stands.
  const bool inPlace = batchDepth_ > 0 && NodeCache();
  if (inPlace && PathPastLastEntry(idxNo, key, recNo, pastLastPath_) &&
      InsertInPlace(idxNo, key, recNo, pastLastPath_)) {
    return;
  }
  std::vector<TIndexNode> nodes;
  TIndexPath path;
  if (BranchesCarryRecNo()) {
    path = DescendToPair(idxNo, key, recNo, &nodes, true, inPlace);
    if (nodes.back().Unread) {
      if (InsertInPlace(idxNo, key, recNo, path)) return;
      CopyUnreadLeaf(idxNo, nodes);
    }
  } else {
    // Branches know keys only: go past every equal key, then back over
    // those of higher record numbers (appended records need no step).
    TCursor cursor;
    cursor.Path = Descend(idxNo, key, &cursor.Nodes, true, true, nullptr, inPlace);
    if (cursor.Nodes.back().Unread) {
      if (InsertInPlace(idxNo, key, recNo, cursor.Path)) return;
      CopyUnreadLeaf(idxNo, cursor.Nodes);
    }
    auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
    auto follows = [&](const TIndexEntry& before) {
      return CompareKeys(idxNo, before.Key, key) == 0 && before.RecNo > recNo;
    };
    for (;;) {
      int at = cursor.EntryNo();
      if (at > 0) {
        if (!follows(cursor.Leaf().Entries[at - 1])) break;
        --cursor.EntryNo();
        continue;
      }
      // Stepping back into the leaf before needs the branches above.
      ReadUnread(idxNo, cursor.Nodes);
      TCursor previous = cursor;
      if (!StepCursor(previous, false, read, kMaxDepth, fileName_)) break;
      if (!follows(previous.Leaf().Entries[previous.EntryNo()])) break;
      cursor = std::move(previous);
    }
    path = std::move(cursor.Path);
    nodes = std::move(cursor.Nodes);
  }
  TIndexNode& leaf = nodes.back();
  int at = std::clamp(path.back().EntryNo, 0, static_cast<int>(leaf.Entries.size()));
  const bool lastKept = at < static_cast<int>(leaf.Entries.size());
  TIndexEntry entry;
  entry.Key = key;
  entry.RecNo = recNo;
  leaf.Entries.insert(leaf.Entries.begin() + at, std::move(entry));
  // The leaf came as the decoded nodes keep it, so its Room was right until
  // this insert: the format works out the new one from the neighbours.
  const int room = LeafRoomAfterInsert(idxNo, leaf, static_cast<std::size_t>(at), leaf.Room);
  leaf.Room = -1;
  leaf.MaxRecNo = -1;
  // The key went between the entries the search put it between: a leaf in
  // key order stays so. Only .CDX leaves are searched by pairs, and there
  // the search placed the pair as well.
  if (!BranchesCarryRecNo()) leaf.PairsInOrder = -1;
  Settle(idxNo, nodes, path, static_cast<int>(nodes.size()) - 1, at, lastKept, room);
}

bool TDBFIndexTree::RemoveEntry(int idxNo, const std::string& key, std::uint32_t recNo) {
  std::vector<TIndexNode> nodes;
  TIndexPath path;
  bool found = false;
  if (BranchesCarryRecNo()) {
    path = DescendToPair(idxNo, key, recNo, &nodes, true);
    const TIndexNode& leaf = nodes.back();
    int at = path.back().EntryNo;
    found = at < static_cast<int>(leaf.Entries.size()) &&
            ComparePair(idxNo, leaf.Entries[at], key, recNo) == 0;
  }
  if (!found) {
    // Other programs may keep equal keys in another order: look at them all.
    if (!FindEntry(idxNo, key, recNo, path)) return false;
    nodes.clear();
    for (const TIndexPathStep& step : path) nodes.push_back(LoadNode(idxNo, step.Pos));
  }
  TIndexNode& leaf = nodes.back();
  int at = path.back().EntryNo;
  leaf.Entries.erase(leaf.Entries.begin() + at);
  Settle(idxNo, nodes, path, static_cast<int>(nodes.size()) - 1, at);
  return true;
}

void TDBFIndexTree::SplitNode(int idxNo, const TIndexNode& node, int changedAt, TIndexNode& left,
                              TIndexNode& right, TIndexEntry& leftLast) {
  const bool carry = BranchesCarryRecNo();
  const int n = static_cast<int>(node.Entries.size());
  // A branch part needs two children where the last child has no key, or
  // it would keep no key at all.
  const int minPart = node.Leaf || carry ? 1 : 2;
  // Where keys keep arriving decides the cut: keys appended at the end
  // (ascending values, new records) keep the left part full; a branch whose
  // first child split (descending values) keeps one entry on the left;
  // anything else halves the node. In a branch the parts of the child just
  // split sit at changedAt and changedAt + 1.
  int preferred = n / 2;
  if (node.Leaf) {
    if (changedAt >= n - 1) preferred = n - 1;
  } else if (changedAt + 2 >= n) {
    preferred = n - 1;
  } else if (changedAt == 0) {
    preferred = 1;
  }
  auto build = [&](int at) {
    left = TIndexNode{};
    right = TIndexNode{};
    left.Leaf = right.Leaf = node.Leaf;
    left.Attributes = right.Attributes = node.Attributes;
    left.Pos = node.Pos;
    left.Link = node.Link;
    left.Entries.assign(node.Entries.begin(), node.Entries.begin() + at);
    right.Entries.assign(node.Entries.begin() + at, node.Entries.end());
    // The parts of a node in order are in order.
    left.KeysInOrder = right.KeysInOrder = node.KeysInOrder;
    left.PairsInOrder = right.PairsInOrder = node.PairsInOrder;
    leftLast = left.Entries.back();
    if (!node.Leaf && !carry) {
      // The key of the left part's last child goes up to the parent.
      left.Entries.back().Keyless = true;
      left.Entries.back().Key.clear();
    }
  };
  // Compressed nodes differ in size, so the cut moves until both parts fit.
  for (int step = 0; step <= n; ++step) {
    for (int at : {preferred - step, preferred + step}) {
      if (at < minPart || n - at < minPart) continue;
      build(at);
      if (NodeFits(idxNo, left) && NodeFits(idxNo, right)) return;
      if (step == 0) break;
    }
  }
  throw Exception("Error compressing node");
}

void TDBFIndexTree::CollapseRoot(int idxNo, TIndexNode root) {
  for (int depth = 0; !root.Leaf && root.Entries.size() == 1; ++depth) {
    if (depth >= kMaxDepth) ThrowDamagedIndex(fileName_, "the tree is too deep");
    std::uint64_t child = root.Entries[0].Child;
    TIndexNode node = LoadNode(idxNo, child);
    SetRootOf(idxNo, child);
    ReleaseNode(idxNo, root.Pos);
    // The only node of its level has no neighbours.
    node.Left = node.Right = -1;
    WriteTreeNode(idxNo, node);
    root = std::move(node);
  }
}

int TDBFIndexTree::MendLoneChild(int idxNo, TIndexNode& parent, int q, TIndexNode& node,
                                 const std::optional<TIndexEntry>& last, bool& endsWithNode) {
  // The last key under the node: its parent's key, unless this change moved it.
  auto nodeKey = [&]() { return last ? last->Key : parent.Entries[q].Key; };
  TIndexEntry lone = node.Entries[0];
  if (q > 0) {
    TIndexEntry& leftSlot = parent.Entries[q - 1];
    TIndexNode left = LoadNode(idxNo, leftSlot.Child);
    endsWithNode = true;
    // The neighbour's last child gets its key back: the last key under it.
    TIndexNode joined = left;
    joined.Entries.back().Keyless = false;
    joined.Entries.back().Key = leftSlot.Key;
    joined.Entries.push_back(lone);
    if (NodeFits(idxNo, joined)) {
      WriteTreeNode(idxNo, joined);
      ReleaseNode(idxNo, node.Pos);
      parent.Entries[q].Child = static_cast<std::uint32_t>(joined.Pos);
      parent.Entries.erase(parent.Entries.begin() + (q - 1));
      return q - 1;
    }
    // The neighbour is full: it lends its last child.
    TIndexEntry lent = left.Entries.back();
    lent.Keyless = false;
    lent.Key = leftSlot.Key;
    left.Entries.pop_back();
    leftSlot.Key = left.Entries.back().Key;
    left.Entries.back().Keyless = true;
    left.Entries.back().Key.clear();
    node.Entries = {lent, lone};
    WriteTreeNode(idxNo, left);
    WriteTreeNode(idxNo, node);
    return q;
  }
  endsWithNode = false;
  if (q + 1 >= static_cast<int>(parent.Entries.size())) {
    // A parent of one child is mended a level up; nothing to do here.
    endsWithNode = true;
    return q;
  }
  TIndexEntry& rightSlot = parent.Entries[q + 1];
  TIndexNode right = LoadNode(idxNo, rightSlot.Child);
  TIndexEntry first = lone;
  first.Keyless = false;
  first.Key = nodeKey();
  TIndexNode joined = right;
  joined.Entries.insert(joined.Entries.begin(), first);
  if (NodeFits(idxNo, joined)) {
    WriteTreeNode(idxNo, joined);
    ReleaseNode(idxNo, node.Pos);
    parent.Entries.erase(parent.Entries.begin() + q);
    return q;
  }
  // The neighbour is full: it lends its first child.
  TIndexEntry lent = right.Entries.front();
  right.Entries.erase(right.Entries.begin());
  parent.Entries[q].Key = lent.Key;
  lent.Keyless = true;
  lent.Key.clear();
  node.Entries = {first, lent};
  WriteTreeNode(idxNo, right);
  WriteTreeNode(idxNo, node);
  return q;
}

void TDBFIndexTree::Settle(int idxNo, std::vector<TIndexNode>& nodes, TIndexPath& path, int level,
                           int changedAt, bool lastKept, int leafRoom) {
  const bool carry = BranchesCarryRecNo();
  // What the subtree of the level below now ends with, when it may have
  // changed, and whether that subtree is the last child of this level's
  // node: an .MDX branch learns its own last key only that way.
  std::optional<TIndexEntry> childLast;
  bool viaLast = false;
  bool dirty = true;
  const int changedLevel = level;
  // In the node the loop comes to next: the one entry whose key changed
  // (kOtherChanges: more than that, kNoChange: nothing).
  constexpr int kOtherChanges = -2;
  constexpr int kNoChange = -1;
  int onlyEntryChanged = kOtherChanges;
  // The branches of the path are read when the change reaches them.
  auto nodeAt = [&](int at) -> TIndexNode& {
    TIndexNode& n = nodes[at];
    if (!n.Unread) return n;
    n = LoadNode(idxNo, n.Pos);
    // Read only now, the branch must still lead where the descent went: in
    // a damaged tree it can be a node this change has rewritten since.
    const int q = path[static_cast<std::size_t>(at)].EntryNo;
    if (n.Leaf || q < 0 || q >= static_cast<int>(n.Entries.size()) ||
        n.Entries[static_cast<std::size_t>(q)].Child !=
            path[static_cast<std::size_t>(at) + 1].Pos) {
      ThrowDamagedIndex(fileName_, fmt::sprintf("branch %d no longer leads to node %d", n.Pos,
                                                path[static_cast<std::size_t>(at) + 1].Pos));
    }
    return n;
  };
  for (;;) {
    TIndexNode& node = nodeAt(level);
    // The node changed first keeps its order (an entry went in or out where
    // it belongs). Above it, a node whose one entry took a new key is
    // checked around that entry; other changes leave its order unknown.
    if (level != changedLevel) {
      if (onlyEntryChanged >= 0) {
        SettleOrderAround(idxNo, node, onlyEntryChanged);
      } else if (onlyEntryChanged == kOtherChanges) {
        node.KeysInOrder = node.PairsInOrder = -1;
      }
    }
    onlyEntryChanged = kOtherChanges;
    const bool root = level == 0;
    if (root && !node.Leaf && node.Entries.empty()) node.Leaf = true;
    std::optional<TIndexEntry> last;
    if (node.Leaf || carry) {
      if (!node.Entries.empty()) last = node.Entries.back();
    } else if (viaLast) {
      last = childLast;
    }

    if (!root && node.Entries.empty()) {
      // An empty node leaves the tree, and its parent loses the entry.
      SetNeighbour(idxNo, node.Left, false, node.Right);
      SetNeighbour(idxNo, node.Right, true, node.Left);
      ReleaseNode(idxNo, node.Pos);
      TIndexNode& parent = nodeAt(level - 1);
      int q = path[level - 1].EntryNo;
      bool wasLast = q + 1 == static_cast<int>(parent.Entries.size());
      parent.Entries.erase(parent.Entries.begin() + q);
      childLast.reset();
      viaLast = wasLast && !parent.Entries.empty();
      if (viaLast && !carry) {
        // The new last child gives up its key, which is now the last key
        // under the parent.
        TIndexEntry& tail = parent.Entries.back();
        TIndexEntry up;
        up.Key = tail.Key;
        childLast = up;
        tail.Keyless = true;
        tail.Key.clear();
      }
      changedAt = std::max(0, q - 1);
      dirty = true;
      --level;
      continue;
    }

    if (!root && !carry && !node.Leaf && node.Entries.size() == 1) {
      // An .MDX branch with one child would keep no key: the child moves
      // into a neighbour, or a neighbour lends one.
      bool endsWithNode = false;
      int cover = MendLoneChild(idxNo, nodeAt(level - 1), path[level - 1].EntryNo, node, last,
                                endsWithNode);
      TIndexNode& parent = nodeAt(level - 1);
      TIndexEntry& slot = parent.Entries[cover];
      if (endsWithNode && last && !slot.Keyless) slot.Key = last->Key;
      viaLast = endsWithNode && cover + 1 == static_cast<int>(parent.Entries.size());
      childLast = viaLast ? last : std::nullopt;
      changedAt = cover;
      dirty = true;
      --level;
      continue;
    }

    // The room the changed node is known to have holds for it alone.
    const int room = level == changedLevel ? leafRoom : -1;
    if (room < 0 && !NodeFits(idxNo, node)) {
      TIndexNode left;
      TIndexNode right;
      TIndexEntry leftLast;
      SplitNode(idxNo, node, changedAt, left, right, leftLast);
      right.Pos = AllocateNode(idxNo);
      right.Left = static_cast<std::int64_t>(left.Pos);
      right.Right = node.Right;
      left.Left = node.Left;
      left.Right = static_cast<std::int64_t>(right.Pos);
      SetNeighbour(idxNo, node.Right, true, static_cast<std::int64_t>(right.Pos));
      WriteKnownNode(idxNo, right, false);
      std::uint64_t top = 0;
      if (root) {
        // The tree grows a level: a new root above both parts, named root
        // before the old one is written as an ordinary node.
        top = AllocateNode(idxNo);
        SetRootOf(idxNo, top);
      }
      // Only the left part's position is needed from here on.
      WriteKnownNode(idxNo, left, true);
      TIndexEntry leftEntry = leftLast;
      leftEntry.Child = static_cast<std::uint32_t>(left.Pos);
      leftEntry.Keyless = false;
      if (root) {
        TIndexNode newRoot;
        newRoot.Pos = top;
        newRoot.Leaf = false;
        TIndexEntry rightEntry;
        rightEntry.Child = static_cast<std::uint32_t>(right.Pos);
        if (carry) {
          rightEntry.Key = right.Entries.back().Key;
          rightEntry.RecNo = right.Entries.back().RecNo;
        } else {
          rightEntry.Keyless = true;
        }
        newRoot.Entries = {leftEntry, rightEntry};
        WriteTreeNode(idxNo, newRoot);
        return;
      }
      TIndexNode& parent = nodeAt(level - 1);
      int q = path[level - 1].EntryNo;
      bool wasLast = q + 1 == static_cast<int>(parent.Entries.size());
      // The right part stands where the node stood; the left part before it.
      TIndexEntry& slot = parent.Entries[q];
      slot.Child = static_cast<std::uint32_t>(right.Pos);
      if (carry) {
        slot.Key = right.Entries.back().Key;
        slot.RecNo = right.Entries.back().RecNo;
      } else if (!slot.Keyless && last) {
        slot.Key = last->Key;
      }
      parent.Entries.insert(parent.Entries.begin() + q, leftEntry);
      childLast = last;
      viaLast = wasLast;
      changedAt = q;
      dirty = true;
      --level;
      continue;
    }

    // Below the root nothing but the node's position is needed from here on.
    if (dirty) WriteKnownNode(idxNo, node, !root, room);
    if (root) {
      if (!node.Leaf && node.Entries.size() == 1) CollapseRoot(idxNo, node);
      return;
    }
    // The parent's entry names the node's last entry, which stayed.
    if (lastKept && level == changedLevel) return;
    TIndexNode& parent = nodeAt(level - 1);
    int q = path[level - 1].EntryNo;
    TIndexEntry& slot = parent.Entries[q];
    bool changed = false;
    if (last && !slot.Keyless && (slot.Key != last->Key || (carry && slot.RecNo != last->RecNo))) {
      slot.Key = last->Key;
      if (carry) slot.RecNo = last->RecNo;
      changed = true;
    }
    // The last key under an .MDX branch moves with its last child's, though
    // the branch itself holds nothing that changes.
    bool upward = changed || (!carry && slot.Keyless && last.has_value());
    if (!upward) return;
    childLast = last;
    viaLast = q + 1 == static_cast<int>(parent.Entries.size());
    changedAt = q;
    dirty = changed;
    onlyEntryChanged = changed ? q : kNoChange;
    --level;
  }
}

// ---------------------------------------------------------------------------
// The change journal

void TDBFIndexTree::WriteIndexBytes(std::uint64_t offset, const void* data, std::size_t size,
                                    const char* failure) {
  TDBFStream& stream = IndexStream();
  // Bytes beyond the file's size at the start of the change need no copy:
  // a rollback cuts them off.
  if (changeDepth_ > 0 && offset < changeSize_) {
    TJournalEntry entry;
    entry.Offset = offset;
    entry.Bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, changeSize_ - offset)));
    entry.Bytes.resize(stream.ReadAt(offset, entry.Bytes.data(), entry.Bytes.size()));
    journal_.push_back(std::move(entry));
  }
  WriteExact(stream, offset, data, size, failure);
}

void TDBFIndexTree::BeginChange() {
  if (changeDepth_++ > 0) return;
  journal_.clear();
  changeSize_ = IndexStream().Size();
  KeepHeaderState();
}

void TDBFIndexTree::CommitChange() {
  if (changeDepth_ == 0 || --changeDepth_ > 0) return;
  // The nodes replaced are not needed any more; their blocks serve the
  // copies the next change makes.
  for (TJournalEntry& entry : journal_) {
    if (entry.Before) KeepSpare(std::move(entry.Before->Node));
  }
  journal_.clear();
}

void TDBFIndexTree::RollbackChange() {
  if (changeDepth_ == 0) return;
  changeDepth_ = 0;
  std::vector<TJournalEntry> journal = std::move(journal_);
  journal_.clear();
  TDBFStream& stream = IndexStream();
  // Old bytes and old pending nodes go back together: no pending node is
  // written over the bytes being put back.
  TBlockCacheStream* cache = NodeCache();
  struct TResume {
    TBlockCacheStream* Cache;
    ~TResume() {
      if (Cache) Cache->SuspendPending(false);
    }
  } resume{cache};
  if (cache) cache->SuspendPending(true);
  for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) {
    if (entry->Edit != TJournalEntry::TEdit::None) {
      UndoInPlace(*entry);
      continue;
    }
    if (entry->IsNode) {
      RestoreDecoded(entry->NodePos, std::move(entry->Before));
      continue;
    }
    WriteExact(stream, entry->Offset, entry->Bytes.data(), entry->Bytes.size(),
               "Write FPageSize exception");
  }
  if (stream.Size() > changeSize_) {
    // Nodes of blocks the change added go with them.
    while (!pendingOffsets_.empty() && pendingOffsets_.rbegin()->first >= changeSize_) {
      RestoreDecoded(pendingOffsets_.rbegin()->second, nullptr);
    }
    stream.Truncate(changeSize_);
  }
  RestoreHeaderState();
}

bool TDBFIndexTree::CollectEqualInLeaf(int idxNo, const std::string& key,
                                       std::vector<TRecNo>& list) {
  bool settled = false;
  auto collect = [&](const TIndexNode& leaf, int at, bool lastLeaf) {
    for (int count = static_cast<int>(leaf.Entries.size()); at < count; ++at) {
      const TIndexEntry& e = leaf.Entries[at];
      if (CompareKeys(idxNo, e.Key, key) != 0) {
        settled = true;
        return;
      }
      list.push_back(e.RecNo);
    }
    // A key beyond the last leaf's entries (a new key in ascending order)
    // is nowhere.
    settled = lastLeaf;
  };
  const TLeafVisit visit(collect);
  Descend(idxNo, key, nullptr, false, false, &visit);
  if (!settled) list.clear();
  return settled;
}

std::vector<TRecNo> TDBFIndexTree::CollectEqual(int idxNo, const std::string& key) {
  std::vector<TRecNo> list;
  // A lookup mostly ends in the leaf it reaches: read there in place, the
  // path need not be copied to step on.
  if (CollectEqualInLeaf(idxNo, key, list)) return list;
  bool found = false;
  TCursor cursor;
  cursor.Path = FindFirstEntry(idxNo, key, found, &cursor.Nodes);
  if (!found) return list;
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  do {
    const TIndexEntry& e = cursor.Leaf().Entries[cursor.EntryNo()];
    if (CompareKeys(idxNo, e.Key, key) != 0) break;
    list.push_back(e.RecNo);
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<TRecNo> TDBFIndexTree::CollectGreater(int idxNo, const std::string& key) {
  std::vector<TRecNo> list;
  bool found = false;
  TCursor cursor;
  cursor.Path = FindLastEntry(idxNo, key, found);
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  if (found && !StepCursor(cursor, true, read, kMaxDepth, fileName_)) return list;
  if (!cursor.OnEntry()) return list;
  do {
    list.push_back(cursor.Leaf().Entries[cursor.EntryNo()].RecNo);
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<TRecNo> TDBFIndexTree::CollectLess(int idxNo, const std::string& key) {
  std::vector<TRecNo> list;
  TCursor cursor;
  cursor.Path = GetLeftmostEntry(idxNo);
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(LoadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return LoadNode(idxNo, pos); };
  if (!cursor.OnEntry()) return list;
  do {
    const TIndexEntry& e = cursor.Leaf().Entries[cursor.EntryNo()];
    if (CompareKeys(idxNo, e.Key, key) >= 0) break;
    list.push_back(e.RecNo);
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<TRecNo> TDBFIndexTree::CollectCandidates(int idxNo, int op, const std::string& key) {
  // In a descending tag the tree's order is the reverse of the values'.
  bool swap = ReversedOrder(idxNo);
  auto less = [&] { return swap ? CollectGreater(idxNo, key) : CollectLess(idxNo, key); };
  auto greater = [&] { return swap ? CollectLess(idxNo, key) : CollectGreater(idxNo, key); };
  // One key may stand for several values: text is cut to the key length,
  // numbers keep a limited number of digits, integers and dates drop a
  // fraction. Records whose key equals the key searched can therefore lie
  // on either side of the value searched, so the strict comparisons list
  // them as well; the caller's test of every record sorts them out.
  std::vector<TRecNo> list;
  switch (op) {
    case opEqual:
      return CollectEqual(idxNo, key);
    case opGreater:
    case opGreaterEq:
      list = CollectEqual(idxNo, key);
      Append(list, greater());
      return list;
    case opLess:
    case opLessEq:
      list = less();
      Append(list, CollectEqual(idxNo, key));
      return list;
    case opNotEq:
      list = less();
      Append(list, CollectEqual(idxNo, key));
      Append(list, greater());
      return list;
    default:
      throw Exception(fmt::sprintf("Unknown operation %d", op));
  }
}

}  // namespace tabulith::dbf
