#include "UDBFIndexTree.h"

#include <fmt/printf.h>

#include <algorithm>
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

void Append(std::vector<int>& target, const std::vector<int>& more) {
  target.insert(target.end(), more.begin(), more.end());
}

}  // namespace

void ThrowDamagedIndex(const std::string& fileName, const std::string& what) {
  throw Exception(fmt::sprintf("Index file %s is damaged: %s", fileName, what));
}

TDBFIndexTree::TDBFIndexTree(TDBFDBase& parent, std::string fileName)
    : parent_(&parent), fileName_(std::move(fileName)) {}

TIndexPath TDBFIndexTree::Descend(int idxNo, const std::string& value,
                                  std::vector<TIndexNode>* nodes, bool afterEqual) {
  TIndexPath path;
  std::uint64_t pos = RootOf(idxNo);
  // Past the keys less than the value, or also past the equal ones.
  int limit = afterEqual ? 0 : -1;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) ThrowDamagedIndex(fileName_, "the tree is too deep");
    TIndexNode node = ReadNode(idxNo, pos);
    int count = static_cast<int>(node.Entries.size());
    int i = 0;
    while (i < count && !node.Entries[i].Keyless &&
           CompareKeys(idxNo, node.Entries[i].Key, value) <= limit) {
      ++i;
    }
    if (node.Leaf) {
      path.push_back({pos, i});
      if (nodes) nodes->push_back(std::move(node));
      return path;
    }
    if (count == 0) ThrowDamagedIndex(fileName_, fmt::sprintf("empty branch at %d", pos));
    if (i == count) i = count - 1;
    path.push_back({pos, i});
    pos = node.Entries[i].Child;
    if (nodes) nodes->push_back(std::move(node));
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
  TCursor saved = cursor;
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
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  DescendCursor(
      cursor, first, [&](std::uint64_t pos) { return ReadNode(idxNo, pos); }, kMaxDepth, fileName_);
  path = cursor.Path;
}

TIndexPath TDBFIndexTree::FindFirstEntry(int idxNo, const std::string& value, bool& found) {
  TCursor cursor;
  cursor.Path = Descend(idxNo, value, &cursor.Nodes);
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  // Branch keys stay behind when keys are removed, so the first key not
  // less than the value may sit in a later leaf than the descent reached.
  if (!cursor.OnEntry()) StepCursor(cursor, true, read, kMaxDepth, fileName_);
  found = cursor.OnEntry() &&
          CompareKeys(idxNo, cursor.Leaf().Entries[cursor.EntryNo()].Key, value) == 0;
  return cursor.Path;
}

TIndexPath TDBFIndexTree::FindLastEntry(int idxNo, const std::string& value, bool& found) {
  TIndexPath path = FindFirstEntry(idxNo, value, found);
  if (!found) return path;
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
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
  cursor.Nodes.push_back(ReadNode(idxNo, RootOf(idxNo)));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  if (!cursor.Leaf().Leaf && cursor.Leaf().Entries.empty()) {
    ThrowDamagedIndex(fileName_, "empty root branch");
  }
  DescendCursor(cursor, true, read, kMaxDepth, fileName_);
  if (!cursor.OnEntry()) StepCursor(cursor, true, read, kMaxDepth, fileName_);
  return cursor.Path;
}

TIndexPath TDBFIndexTree::GetRightmostEntry(int idxNo) {
  TCursor cursor;
  TIndexNode root = ReadNode(idxNo, RootOf(idxNo));
  if (!root.Leaf && root.Entries.empty()) ThrowDamagedIndex(fileName_, "empty root branch");
  cursor.Path.push_back({RootOf(idxNo), static_cast<int>(root.Entries.size()) - 1});
  cursor.Nodes.push_back(std::move(root));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  DescendCursor(cursor, false, read, kMaxDepth, fileName_);
  if (!cursor.OnEntry()) StepCursor(cursor, false, read, kMaxDepth, fileName_);
  return cursor.Path;
}

bool TDBFIndexTree::IncEntryNo(int idxNo, TIndexPath& path) {
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  if (!StepCursor(cursor, true, read, kMaxDepth, fileName_)) return false;
  path = cursor.Path;
  return true;
}

bool TDBFIndexTree::DecEntryNo(int idxNo, TIndexPath& path) {
  TCursor cursor;
  cursor.Path = path;
  for (const TIndexPathStep& step : path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  if (!StepCursor(cursor, false, read, kMaxDepth, fileName_)) return false;
  path = cursor.Path;
  return true;
}

bool TDBFIndexTree::OnEntry(int idxNo, const TIndexPath& path) {
  if (path.empty()) return false;
  TIndexNode leaf = ReadNode(idxNo, path.back().Pos);
  return path.back().EntryNo >= 0 && path.back().EntryNo < static_cast<int>(leaf.Entries.size());
}

TIndexEntry TDBFIndexTree::EntryAt(int idxNo, const TIndexPath& path) {
  TIndexNode leaf = ReadNode(idxNo, path.back().Pos);
  return leaf.Entries.at(path.back().EntryNo);
}

bool TDBFIndexTree::FindEntry(int idxNo, const std::string& key, std::uint32_t recNo,
                              TIndexPath& path) {
  bool found = false;
  TCursor cursor;
  cursor.Path = FindFirstEntry(idxNo, key, found);
  if (!found) return false;
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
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
    stack.push_back({ReadNode(idxNo, pos), 0});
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
  TIndexNode node = ReadNode(idxNo, pos);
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
  auto entries = Walk(idxNo);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (CompareKeys(idxNo, entries[i - 1].first, entries[i].first) > 0) {
      return fmt::sprintf("entries %d and %d out of order", i - 1, i);
    }
  }
  return "";
}

std::vector<int> TDBFIndexTree::CollectEqual(int idxNo, const std::string& key) {
  std::vector<int> list;
  bool found = false;
  TCursor cursor;
  cursor.Path = FindFirstEntry(idxNo, key, found);
  if (!found) return list;
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  do {
    const TIndexEntry& e = cursor.Leaf().Entries[cursor.EntryNo()];
    if (CompareKeys(idxNo, e.Key, key) != 0) break;
    list.push_back(static_cast<int>(e.RecNo));
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<int> TDBFIndexTree::CollectGreater(int idxNo, const std::string& key) {
  std::vector<int> list;
  bool found = false;
  TCursor cursor;
  cursor.Path = FindLastEntry(idxNo, key, found);
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  if (found && !StepCursor(cursor, true, read, kMaxDepth, fileName_)) return list;
  if (!cursor.OnEntry()) return list;
  do {
    list.push_back(static_cast<int>(cursor.Leaf().Entries[cursor.EntryNo()].RecNo));
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<int> TDBFIndexTree::CollectLess(int idxNo, const std::string& key) {
  std::vector<int> list;
  TCursor cursor;
  cursor.Path = GetLeftmostEntry(idxNo);
  for (const TIndexPathStep& step : cursor.Path) cursor.Nodes.push_back(ReadNode(idxNo, step.Pos));
  auto read = [&](std::uint64_t pos) { return ReadNode(idxNo, pos); };
  if (!cursor.OnEntry()) return list;
  do {
    const TIndexEntry& e = cursor.Leaf().Entries[cursor.EntryNo()];
    if (CompareKeys(idxNo, e.Key, key) >= 0) break;
    list.push_back(static_cast<int>(e.RecNo));
  } while (StepCursor(cursor, true, read, kMaxDepth, fileName_));
  return list;
}

std::vector<int> TDBFIndexTree::CollectCandidates(int idxNo, int op, const std::string& key) {
  // In a descending tag the tree's order is the reverse of the values'.
  bool swap = ReversedOrder(idxNo);
  auto less = [&] { return swap ? CollectGreater(idxNo, key) : CollectLess(idxNo, key); };
  auto greater = [&] { return swap ? CollectLess(idxNo, key) : CollectGreater(idxNo, key); };
  // One key may stand for several values: text is cut to the key length,
  // numbers keep a limited number of digits, integers and dates drop a
  // fraction. Records whose key equals the key searched can therefore lie
  // on either side of the value searched, so the strict comparisons list
  // them as well; the caller's test of every record sorts them out.
  std::vector<int> list;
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
