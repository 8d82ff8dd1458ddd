// Damaged .MDX and .CDX files: a sound file is written by the engine, bytes
// at known places are changed, and every use of the damaged part must end
// in an error with a message instead of a crash, a hang or a write outside
// the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UCDXFile.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"
#include "UMDXFile.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;
namespace f = format;

// What a damage case needs to know of the sound file: where its nodes are
// (byte offsets) and how entries are laid out.
struct TSite {
  std::string File;
  std::size_t Root = 0;        // the root node, a branch
  std::size_t Branch = 0;      // a branch below the root (0 when the tree has none)
  std::size_t Leaf = 0;        // the leftmost leaf
  std::size_t LeafParent = 0;  // the branch above it
  std::size_t LastNode = 0;    // the node furthest into the file
  std::size_t TagHeader = 0;
  std::size_t EntryLen = 0;  // bytes of one branch entry
  std::size_t KeyLen = 0;
};

void Patch(const std::string& file, std::size_t at, const std::string& bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LE32(std::uint32_t v) {
  std::string s(4, '\0');
  f::PutLE32(reinterpret_cast<std::uint8_t*>(s.data()), v);
  return s;
}
std::string LE16(std::uint16_t v) {
  std::string s(2, '\0');
  f::PutLE16(reinterpret_cast<std::uint8_t*>(s.data()), v);
  return s;
}
std::string BE32(std::uint32_t v) {
  std::string s(4, '\0');
  f::PutBE32(reinterpret_cast<std::uint8_t*>(s.data()), v);
  return s;
}

std::string KeyText(int i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", i);
  return std::string(digits) + std::string(150, static_cast<char>('a' + i % 26));
}

std::unique_ptr<TDBFDBase> CreateIndexed(TDBFFormat format, const TTempFolder& folder) {
  auto table = TDBFDBase::GetFileClass(format)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = {Column("NAME", "char", 200)};
  members.Constraints = {{ctPrimaryKey, "", {{0}}}};
  table->CreateTable(folder.Path(), "T", members);
  return table;
}

TDBFIndexTree& Tree(TDBFDBase& table) {
  auto* tree = dynamic_cast<TDBFIndexTree*>(table.IndexFile());
  if (!tree) throw Exception("the table has no index tree");
  return *tree;
}

std::string KeyOf(TDBFDBase& table, int i) {
  std::string key;
  table.GetIndexKeyData(TVirtualValue::Text(KeyText(i)), 0, key, 0);
  return key;
}

// A table T with `count` keys in its tag on NAME (200 bytes, so that a few
// dozen keys make a tree of three or more levels).
TSite Build(TDBFFormat format, const TTempFolder& folder, int count) {
  auto table = CreateIndexed(format, folder);
  TDBFIndexTree& tree = Tree(*table);
  for (int i = 0; i < count; ++i) tree.Add(0, i + 1, KeyOf(*table, i));
  bool mdx = format == dfdBaseIV;
  std::size_t unit = mdx ? mdx::kPageSize : 1;
  TIndexPath left = tree.GetLeftmostEntry(0);
  std::vector<std::uint64_t> nodes = tree.NodePositions(0);
  TSite site;
  site.File = folder.File(mdx ? "T.MDX" : "T.CDX");
  site.Root = left.front().Pos * unit;
  site.Branch = left.size() > 2 ? left[1].Pos * unit : 0;
  site.Leaf = left.back().Pos * unit;
  site.LeafParent = left.size() > 1 ? left[left.size() - 2].Pos * unit : 0;
  site.LastNode = *std::max_element(nodes.begin(), nodes.end()) * unit;
  site.KeyLen = 200;
  site.EntryLen = mdx ? 204 : 208;
  site.TagHeader = mdx ? 4 * mdx::kPageSize : 1536;
  EXPECT_EQ(tree.CheckTree(0), "");
  table->Close();
  return site;
}

std::string Damaged(const std::string& file, const std::string& what) {
  return "Index file " + file + " is damaged: " + what;
}

// The operations a damaged tree is put through.
using TAction = std::function<void(TDBFDBase&, TDBFIndexTree&)>;
void WalkTag(TDBFDBase&, TDBFIndexTree& tree) {
  tree.Walk(0);
}
void SearchGreater(TDBFDBase& table, TDBFIndexTree& tree) {
  tree.CollectCandidates(0, 1, KeyOf(table, 0));
}
void InsertFirst(TDBFDBase& table, TDBFIndexTree& tree) {
  tree.Add(0, 500, KeyOf(table, 0));
}

struct TDamageCase {
  std::string Name;
  std::function<void(const TSite&)> Damage;
  TAction Action;
  // The text after "is damaged: ", filled with the site.
  std::function<std::string(const TSite&)> What;
};

void RunCases(TDBFFormat format, int count, const std::vector<TDamageCase>& cases) {
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    TSite site = Build(format, folder, count);
    ASSERT_NE(site.Branch, 0u) << "the tree is too shallow for the cases";
    c.Damage(site);
    auto size = std::filesystem::file_size(site.File);
    try {
      auto table = OpenTable(format, folder.Path(), "T");
      c.Action(*table, Tree(*table));
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), Damaged(site.File, c.What(site)));
    }
    // Nothing was written past the end of the file.
    EXPECT_LE(std::filesystem::file_size(site.File), size + 4 * 1024);
  }
}

std::string Num(std::size_t v) {
  return std::to_string(v);
}

TEST(DBFIndexDamageTest, MDXTreeDamage) {
  auto page = [](std::size_t at) { return Num(at / mdx::kPageSize); };
  std::vector<TDamageCase> cases = {
      {"a file cut inside its tree",
       [](const TSite& s) { std::filesystem::resize_file(s.File, s.LastNode + 100); }, WalkTag,
       [&](const TSite& s) {
         return "block " + page(s.LastNode) + " runs past the end of the file";
       }},
      {"a child past the end", [](const TSite& s) { Patch(s.File, s.Root + 8, LE32(0x00FFFFFF)); },
       SearchGreater, [](const TSite&) { return "block 16777215 runs past the end of the file"; }},
      {"a root that is its own child",
       [](const TSite& s) { Patch(s.File, s.Root + 8, LE32(s.Root / mdx::kPageSize)); },
       SearchGreater, [](const TSite&) { return "the tree is too deep"; }},
      {"a walk through a root that is its own child",
       [](const TSite& s) { Patch(s.File, s.Root + 8, LE32(s.Root / mdx::kPageSize)); }, WalkTag,
       [&](const TSite& s) { return "node " + page(s.Root) + " is reached twice"; }},
      {"a cycle of two branches",
       [](const TSite& s) { Patch(s.File, s.Branch + 8, LE32(s.Root / mdx::kPageSize)); },
       InsertFirst, [](const TSite&) { return "the tree is too deep"; }},
      {"every child of a branch the same leaf",
       [](const TSite& s) {
         std::uint32_t n = f::GetLE32(ReadWholeFile(s.File).data() + s.LeafParent);
         for (std::uint32_t i = 0; i <= n; ++i) {
           Patch(s.File, s.LeafParent + 8 + i * s.EntryLen, LE32(s.Leaf / mdx::kPageSize));
         }
       },
       SearchGreater, [&](const TSite& s) { return "node " + page(s.Leaf) + " is reached twice"; }},
      {"a leaf with more keys than a block holds",
       [](const TSite& s) { Patch(s.File, s.Leaf, LE32(1000)); }, SearchGreater,
       [&](const TSite& s) { return "block " + page(s.Leaf) + " holds 1000 entries"; }},
      {"a next free page far beyond the file",
       [](const TSite& s) {
         Patch(s.File, mdx::kHdrNumPages, LE32(0x00F00000));
         // The leftmost leaf is full once more keys arrive, so the insert
         // needs a new block.
       },
       [](TDBFDBase& table, TDBFIndexTree& tree) {
         for (int i = 0; i < 8; ++i) tree.Add(0, 600 + i, KeyOf(table, 0));
       },
       [](const TSite&) { return "the next free page 15728640 lies beyond the end of the file"; }},
      {"a free list that hands out a branch in use",
       [](const TSite& s) {
         Patch(s.File, mdx::kHdrFreePage,
               LE32(static_cast<std::uint32_t>(s.LeafParent / mdx::kPageSize)));
         Patch(s.File, mdx::kHdrBlockFree, LE32(1));
       },
       // The leftmost leaf splits, and its new part goes over its own parent.
       [](TDBFDBase& table, TDBFIndexTree& tree) {
         for (int i = 0; i < 8; ++i) tree.Add(0, 600 + i, KeyOf(table, 0));
       },
       [&](const TSite& s) {
         return "branch " + page(s.LeafParent) + " no longer leads to node " + page(s.Leaf);
       }},
  };
  RunCases(dfdBaseIV, 60, cases);
}

TEST(DBFIndexDamageTest, CDXTreeDamage) {
  auto childAt = [](const TSite& s, std::size_t node, std::size_t i) {
    return node + cdx::kNodeEntries + i * s.EntryLen + s.KeyLen + 4;
  };
  std::vector<TDamageCase> cases = {
      {"a file cut inside its tree",
       [](const TSite& s) { std::filesystem::resize_file(s.File, s.LastNode + 100); }, WalkTag,
       [](const TSite& s) { return "node " + Num(s.LastNode) + " runs past the end of the file"; }},
      {"a child past the end",
       [&](const TSite& s) { Patch(s.File, childAt(s, s.Root, 0), BE32(0x7FFFFE00)); },
       SearchGreater, [](const TSite&) { return "node 2147483136 runs past the end of the file"; }},
      {"a root that is its own child",
       [&](const TSite& s) { Patch(s.File, childAt(s, s.Root, 0), BE32(s.Root)); }, InsertFirst,
       [](const TSite&) { return "the tree is too deep"; }},
      {"a cycle of two branches",
       [&](const TSite& s) { Patch(s.File, childAt(s, s.Branch, 0), BE32(s.Root)); }, WalkTag,
       [](const TSite& s) { return "node " + Num(s.Root) + " is reached twice"; }},
      {"every child of a branch the same leaf",
       [&](const TSite& s) {
         std::uint16_t n = f::GetLE16(ReadWholeFile(s.File).data() + s.LeafParent + 2);
         for (std::size_t i = 0; i < n; ++i) {
           Patch(s.File, childAt(s, s.LeafParent, i), BE32(s.Leaf));
         }
       },
       WalkTag, [](const TSite& s) { return "node " + Num(s.Leaf) + " is reached twice"; }},
      {"a branch with more keys than a node holds",
       [](const TSite& s) { Patch(s.File, s.Root + 2, LE16(3)); }, SearchGreater,
       [](const TSite& s) { return "node " + Num(s.Root) + ": 3 entries"; }},
      {"a leaf with more keys than a node holds",
       [](const TSite& s) { Patch(s.File, s.Leaf + 2, LE16(400)); }, WalkTag,
       [](const TSite& s) { return "node " + Num(s.Leaf) + ": bad leaf parameters"; }},
      {"a sibling pointer far beyond the file",
       [](const TSite& s) { Patch(s.File, s.Leaf + cdx::kNodeRight, LE32(0x7FFFFE00)); },
       [](TDBFDBase& table, TDBFIndexTree& tree) {
         // Keys before the first one go into the leftmost leaf until it
         // splits and links its new neighbour.
         for (int i = 0; i < 4; ++i) tree.Add(0, 600 + i, KeyOf(table, 0).replace(0, 1, " "));
       },
       [](const TSite&) { return "sibling node 2147483136 lies outside the file"; }},
  };
  RunCases(dfFoxPro2, 40, cases);
}

// A cycle of sibling pointers is never followed: walks go through the
// parents, so the tag still reads in full and in order.
TEST(DBFIndexDamageTest, CDXSiblingCycleIsNotFollowed) {
  TTempFolder folder;
  TSite site = Build(dfFoxPro2, folder, 40);
  Patch(site.File, site.Leaf + cdx::kNodeRight, LE32(static_cast<std::uint32_t>(site.Leaf)));
  Patch(site.File, site.Leaf + cdx::kNodeLeft, LE32(static_cast<std::uint32_t>(site.Leaf)));
  auto table = OpenTable(dfFoxPro2, folder.Path(), "T");
  TDBFIndexTree& tree = Tree(*table);
  auto walk = tree.Walk(0);
  ASSERT_EQ(walk.size(), 40u);
  // Records 11 to 40 hold the keys above key 9 (the list may hold more).
  std::vector<TRecNo> above = tree.CollectCandidates(0, 1, KeyOf(*table, 9));
  EXPECT_EQ(std::count_if(above.begin(), above.end(), [](int r) { return r > 10; }), 30);
  int steps = 0;
  TIndexPath path = tree.GetLeftmostEntry(0);
  while (tree.IncEntryNo(0, path)) ++steps;
  EXPECT_EQ(steps, 39);
}

// Damage in the headers stops the open: the table refuses to open, or works
// without its index when index errors are ignored.
TEST(DBFIndexDamageTest, DamagedHeadersStopTheOpen) {
  struct TCase {
    std::string name;
    TDBFFormat format;
    std::function<void(const TSite&)> damage;
    std::string message;  // a full message, or the text after "is damaged: "
    bool damaged;
  } cases[] = {
      {"an .MDX cut inside its header", dfdBaseIV,
       [](const TSite& s) { std::filesystem::resize_file(s.File, 30); }, "TMDXFile.Open exception",
       false},
      {"an .MDX cut before its tag header", dfdBaseIV,
       [](const TSite& s) { std::filesystem::resize_file(s.File, s.TagHeader + 10); },
       "TIndexHeader exception", false},
      {"an .MDX of an unknown version", dfdBaseIV,
       [](const TSite& s) { Patch(s.File, 0, std::string(1, '\x07')); }, "version 7", true},
      {"an .MDX tag whose entries overflow a block", dfdBaseIV,
       [](const TSite& s) { Patch(s.File, s.TagHeader + mdx::kIdxMaxNumKeys, LE16(9)); },
       "tag NAME has key length 200, entry length 204 and 9 keys a block", true},
      {"a .CDX cut inside its directory header", dfFoxPro2,
       [](const TSite& s) { std::filesystem::resize_file(s.File, 600); }, "TCDXFile.Open exception",
       false},
      {"a .CDX directory root past the end", dfFoxPro2,
       [](const TSite& s) { Patch(s.File, cdx::kHdrRootNode, LE32(0x10000000)); },
       "node 268435456 runs past the end of the file", true},
      {"a .CDX tag of key length 0", dfFoxPro2,
       [](const TSite& s) { Patch(s.File, s.TagHeader + cdx::kHdrKeyLength, LE16(0)); },
       "tag NAME has key length 0", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder folder;
    TSite site = Build(c.format, folder, 40);
    c.damage(site);
    std::string expected = c.damaged ? Damaged(site.File, c.message) : c.message;
    try {
      OpenTable(c.format, folder.Path(), "T");
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), expected);
    }
    try {
      auto table = TDBFDBase::GetFileClass(c.format)(folder.Path(), "T");
      table->SetIgnoreIndexErrors(true);
      table->Prepare();
      table->Open(false, false);
      EXPECT_EQ(table->IndexFile(), nullptr);
      EXPECT_EQ(table->GetRecordCount(), 0u);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

// Ignoring index errors is a choice of one connection: another connection
// to the same folder at the same time still refuses the damaged index.
TEST(DBFIndexDamageTest, IgnoringIndexErrorsIsAConnectionsOwnChoice) {
  TTempFolder folder;
  TSite site = Build(dfFoxPro2, folder, 40);
  Patch(site.File, cdx::kHdrRootNode, LE32(0x10000000));
  auto connect = [&](TDBFConnection& connection, bool ignore) {
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(dfFoxPro2);
    ASSERT_TRUE(connection.SetOption("IgnoreIndexErrors", ignore ? "True" : "False"));
    connection.Connect();
  };
  TDBFConnection lenient;
  TDBFConnection strict;
  connect(lenient, true);
  connect(strict, false);
  EXPECT_EQ(QuerySql(lenient, "select count(*) from T"), (TRows{{"0"}}));
  EXPECT_NE(SqlErrorOf(strict, "select count(*) from T").find("runs past the end of the file"),
            std::string::npos);
  EXPECT_EQ(QuerySql(lenient, "select count(*) from T"), (TRows{{"0"}}));
}

}  // namespace
}  // namespace tabulith::dbf::test
