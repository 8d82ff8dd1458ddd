// Building a tag's tree at once from every key: the keys are sorted in the
// tag's order and written bottom up with full nodes, which takes a fraction
// of the time of one insert per key and gives smaller trees.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fmt/printf.h>

#include "UDBFDBase.h"
#include "UDBFIndexTree.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// The first eight bytes of a key as a number that orders like the key:
// big-endian, and for keys that end at a zero byte nothing after it.
std::uint64_t LeadingBytes(std::string_view key, bool stopAtZero) {
  std::uint64_t value = 0;
  bool ended = false;
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint8_t byte = 0;
    if (i < key.size() && !ended) {
      byte = static_cast<std::uint8_t>(key[i]);
      ended = stopAtZero && byte == 0;
    }
    value = value << 8 | byte;
  }
  return value;
}

// Node sizes of one level: as many full nodes as needed, the last one
// taking from the one before it what it lacks of `least`.
std::vector<std::size_t> LevelSizes(std::size_t count, std::size_t capacity, std::size_t least) {
  std::size_t nodes = (count + capacity - 1) / capacity;
  std::vector<std::size_t> sizes(nodes, capacity);
  sizes.back() = count - (nodes - 1) * capacity;
  if (nodes > 1 && sizes.back() < least) {
    std::size_t lack = least - sizes.back();
    sizes[nodes - 2] -= lack;
    sizes.back() = least;
  }
  return sizes;
}

}  // namespace

std::string TDBFIndexTree::PendingIndexName() const {
  std::filesystem::path path(FileName());
  std::string ext = path.extension().string();
  bool lower = !ext.empty() && ext != UpperCase(ext);
  std::string base = (path.parent_path() / path.stem()).string() + (lower ? ".tmp" : ".TMP");
  // A name no file has, nor a table of that stem (another table may be
  // called T.TMP; a reindex cut short may have left its file).
  TDBFFileSystem& files = Parent().FileSystem();
  for (int n = 0;; ++n) {
    std::string stem = n == 0 ? base : base + std::to_string(n);
    if (!files.Exists(stem + ext) && !files.Exists(stem + ".DBF") && !files.Exists(stem + ".dbf"))
      return stem + ext;
  }
}

void TDBFIndexTree::SwapInRebuilt(std::unique_ptr<TDBFStream>& stream,
                                  const std::function<void()>& write,
                                  const std::function<void()>& reopen) {
  const std::string pending = PendingIndexName();
  TDBFFileSystem& files = Parent().FileSystem();
  // The file being replaced stays whole should the rebuild fail, and no
  // node decoded from it is taken for one of the new file.
  WritePendingNodes();
  DropDecodedNodes();
  KeepHeaderState();
  std::unique_ptr<TDBFStream> current = std::move(stream);
  try {
    stream =
        files.Create(pending, Parent().ForceExclusive() ? cmExclusive : Parent().ConnectMode());
    write();
    stream.reset();
    if (int error = files.Rename(pending, FileName()); error != 0) {
      throw Exception(fmt::sprintf("Cannot rename file, error \"%s\"", std::strerror(error)));
    }
  } catch (...) {
    stream = std::move(current);
    RestoreHeaderState();
    files.Remove(pending);
    throw;
  }
  current.reset();
  reopen();
}

TSortedKeys TDBFIndexTree::SortKeys(int idxNo, const TIndexKeyList& list) {
  TSortedKeys sorted;
  const std::size_t n = list.Size();
  const int keyLength = GetIndexKeyLength(idxNo);
  sorted.KeyLength = keyLength;
  sorted.Bytes.assign(n * keyLength, '\0');
  sorted.RecNos.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    StoreKey(idxNo, list.Key(i), sorted.Bytes.data() + i * keyLength);
    sorted.RecNos[i] = StoredRecNo(list.RecNo(i));
  }
  auto key = [&](std::uint32_t at) {
    return std::string_view(sorted.Bytes).substr(std::size_t{at} * keyLength, keyLength);
  };
  // Most comparisons end in the leading bytes, held beside each entry so
  // that sorting seldom reads the keys themselves.
  struct TItem {
    std::uint64_t Lead;
    std::uint32_t At;
  };
  const TKeyOrder order = KeyOrderOf(idxNo);
  std::vector<TItem> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t lead = order.Bytes ? LeadingBytes(key(i), order.StopAtZero) : 0;
    items[i] = {order.Descending ? ~lead : lead, static_cast<std::uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
    if (a.Lead != b.Lead) return a.Lead < b.Lead;
    int c = CompareKeys(idxNo, key(a.At), key(b.At));
    if (c != 0) return c < 0;
    return sorted.RecNos[a.At] < sorted.RecNos[b.At];
  });
  sorted.Order.reserve(n);
  const bool unique = GetIndexIsUnique(idxNo);
  for (const TItem& item : items) {
    // A unique tag keeps the key of the first record, as adding the
    // records one by one keeps it.
    if (unique && !sorted.Order.empty() &&
        CompareKeys(idxNo, key(sorted.Order.back()), key(item.At)) == 0) {
      continue;
    }
    sorted.Order.push_back(item.At);
  }
  return sorted;
}

std::size_t TDBFIndexTree::BuildTree(int idxNo, const TSortedKeys& keys, std::uint64_t rootPos,
                                     const std::function<std::uint64_t()>& nextPos) {
  const bool carry = BranchesCarryRecNo();
  // A child of the level being built: its node and its last leaf entry.
  struct TChild {
    std::uint64_t Pos;
    std::size_t Last;
  };
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first entry, count
  for (std::size_t from = 0; from < keys.Size();) {
    std::size_t count = std::min(LeafRun(idxNo, keys, from), keys.Size() - from);
    if (count == 0) throw Exception("Error compressing node");
    runs.emplace_back(from, count);
    from += count;
  }
  auto positions = [&](std::size_t count) {
    std::vector<std::uint64_t> list(count);
    if (count == 1) {
      list[0] = rootPos;
    } else {
      for (std::uint64_t& pos : list) pos = nextPos();
    }
    return list;
  };
  auto link = [](TIndexNode& node, const std::vector<std::uint64_t>& level, std::size_t j) {
    node.Left = j > 0 ? static_cast<std::int64_t>(level[j - 1]) : -1;
    node.Right = j + 1 < level.size() ? static_cast<std::int64_t>(level[j + 1]) : -1;
  };

  if (runs.empty()) runs.emplace_back(0, 0);
  std::vector<std::uint64_t> level = positions(runs.size());
  std::vector<TChild> children;
  children.reserve(runs.size());
  // One node object serves every node of a level, so its keys keep their
  // memory from node to node.
  TIndexNode node;
  node.Leaf = true;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    node.Pos = level[j];
    link(node, level, j);
    node.Entries.resize(runs[j].second);
    for (std::size_t k = 0; k < runs[j].second; ++k) {
      TIndexEntry& entry = node.Entries[k];
      entry.Key.assign(keys.Key(runs[j].first + k));
      entry.RecNo = keys.RecNo(runs[j].first + k);
    }
    WriteTreeNode(idxNo, node);
    children.push_back({level[j], runs[j].first + runs[j].second - 1});
  }
  std::size_t written = runs.size();

  // A branch of .MDX keeps a key for every child but its last, so it needs
  // two children; a .CDX branch keys every child.
  const std::size_t least = carry ? 1 : 2;
  const std::size_t capacity = BranchCapacity(idxNo);
  if (capacity <= least && children.size() > 1) throw Exception("Error compressing node");
  while (children.size() > 1) {
    std::vector<std::size_t> sizes = LevelSizes(children.size(), capacity, least);
    level = positions(sizes.size());
    std::vector<TChild> parents;
    parents.reserve(sizes.size());
    std::size_t next = 0;
    node.Leaf = false;
    for (std::size_t j = 0; j < sizes.size(); ++j) {
      node.Pos = level[j];
      link(node, level, j);
      node.Entries.resize(sizes[j]);
      for (std::size_t k = 0; k < sizes[j]; ++k) {
        const TChild& child = children[next + k];
        TIndexEntry& entry = node.Entries[k];
        entry.Child = static_cast<std::uint32_t>(child.Pos);
        entry.RecNo = 0;
        entry.Keyless = !carry && k + 1 == sizes[j];
        if (entry.Keyless) {
          entry.Key.clear();
        } else {
          entry.Key.assign(keys.Key(child.Last));
          if (carry) entry.RecNo = keys.RecNo(child.Last);
        }
      }
      WriteTreeNode(idxNo, node);
      next += sizes[j];
      parents.push_back({level[j], children[next - 1].Last});
    }
    written += sizes.size();
    children = std::move(parents);
  }
  return written;
}

}  // namespace tabulith::dbf
