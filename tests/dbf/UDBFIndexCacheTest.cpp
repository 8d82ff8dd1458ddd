// Index nodes kept in memory: the block cache under an index file writes the
// same bytes as the plain file does, op for op; tables written with the
// node cache leave their .MDX and .CDX files byte for byte as without it,
// through batches, inserts, key changes, deletes, failed writes, pack,
// reindex and zap; the cache never serves what the file no longer holds;
// and a lookup reads each node once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFIndexTree.h"

namespace tabulith::dbf::test {
namespace {

namespace fs = std::filesystem;
using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

// Turns the node cache off for the index files opened while it lives.
class TNodeCacheOff {
 public:
  TNodeCacheOff() { SetIndexNodeCacheEnabled(false); }
  ~TNodeCacheOff() { SetIndexNodeCacheEnabled(true); }
  TNodeCacheOff(const TNodeCacheOff&) = delete;
  TNodeCacheOff& operator=(const TNodeCacheOff&) = delete;
};

// Where two byte strings first differ, for a failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return fmt::format("sizes {} and {}, first difference at byte {}", a.size(), b.size(), i);
}

// ---------------------------------------------------------------------------
// The block cache stream against the plain file

std::string Bytes(std::mt19937& random, std::size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 256);
  return bytes;
}

// Random writes (whole blocks at block and odd offsets, parts of blocks,
// runs over several blocks, beyond the end), reads, truncations and
// batches go to a plain file and to a cached one, with so few blocks kept
// that the cache keeps dropping them: every read and size agrees at once,
// and the files agree byte for byte whenever nothing is deferred.
TEST(BlockCacheStreamTest, AgreesWithThePlainFileOpForOp) {
  TTempFolder folder;
  constexpr std::size_t kBlock = 64;
  TDBFFileSystem& files = TDBFFileSystem::Default();
  auto plain = files.Create(folder.File("plain.bin"), cmShared);
  TBlockCacheStream cached(files.Create(folder.File("cached.bin"), cmShared), kBlock,
                           "Write failed", 6);
  std::mt19937 random(11);
  std::string start = Bytes(random, 20 * kBlock);
  WriteExact(*plain, 0, start.data(), start.size());
  WriteExact(cached, 0, start.data(), start.size());
  int reads = 0;
  int deferredWrites = 0;
  for (int op = 0; op < 4000; ++op) {
    std::uint64_t size = plain->Size();
    ASSERT_EQ(cached.Size(), size) << "op " << op;
    std::uint64_t offset = random() % (size + 2 * kBlock);
    int kind = static_cast<int>(random() % 10);
    if (kind < 4) {
      // A whole block, mostly where blocks are read.
      if (kind < 3) offset -= offset % kBlock;
      std::string data = Bytes(random, kBlock);
      ASSERT_EQ(plain->WriteAt(offset, data.data(), data.size()), data.size());
      ASSERT_EQ(cached.WriteAt(offset, data.data(), data.size()), data.size());
      if (cached.Deferred()) ++deferredWrites;
    } else if (kind < 6) {
      std::string data = Bytes(random, 1 + random() % (kind == 4 ? kBlock : 3 * kBlock));
      ASSERT_EQ(plain->WriteAt(offset, data.data(), data.size()), data.size());
      ASSERT_EQ(cached.WriteAt(offset, data.data(), data.size()), data.size());
    } else if (kind < 9) {
      if (kind < 8) offset -= offset % kBlock;
      std::size_t count = kind == 6 ? kBlock : 1 + random() % (2 * kBlock);
      std::string a(count, '\0');
      std::string b(count, '\1');
      std::size_t gotA = plain->ReadAt(offset, a.data(), count);
      std::size_t gotB = cached.ReadAt(offset, b.data(), count);
      ASSERT_EQ(gotB, gotA) << "op " << op;
      ASSERT_EQ(b.substr(0, gotB), a.substr(0, gotA)) << "op " << op;
      ++reads;
    } else if (random() % 4 == 0) {
      std::uint64_t cut = random() % (size + 1);
      plain->Truncate(cut);
      cached.Truncate(cut);
    } else {
      cached.SetDeferred(!cached.Deferred());
    }
    if (!cached.Deferred() && op % 50 == 0) {
      ASSERT_EQ(ReadWholeFile(folder.File("cached.bin")), ReadWholeFile(folder.File("plain.bin")))
          << "op " << op;
    }
  }
  cached.Flush();
  EXPECT_EQ(ReadWholeFile(folder.File("cached.bin")), ReadWholeFile(folder.File("plain.bin")));
  EXPECT_GT(reads, 500);
  EXPECT_GT(deferredWrites, 200);
  EXPECT_LT(cached.FileReads(), static_cast<std::uint64_t>(reads));
}

// A write the disk takes only in part leaves the cache with what the file
// holds, not with the bytes meant for it.
TEST(BlockCacheStreamTest, AShortWriteDropsTheBlock) {
  TTempFolder folder;
  TFaultyFileSystem disk;
  disk.suffix = ".IDX";
  std::string path = folder.File("T.IDX");
  std::string old(512, 'a');
  folder.Write("T.IDX", old);
  TBlockCacheStream cached(disk.Open(path, TFileAccess::ReadWrite, cmShared), 512, "Write failed");
  std::string block(512, '\0');
  ASSERT_EQ(cached.ReadAt(0, block.data(), block.size()), 512u);
  ASSERT_NE(cached.Stamp(0), 0u);
  disk.failWriteCall = disk.writes + 1;
  disk.writeLimit = 100;
  std::string fresh(512, 'b');
  EXPECT_EQ(cached.WriteAt(0, fresh.data(), fresh.size()), 100u);
  disk.failWriteCall = -1;
  EXPECT_EQ(cached.Stamp(0), 0u);
  ASSERT_EQ(cached.ReadAt(0, block.data(), block.size()), 512u);
  EXPECT_EQ(block, std::string(100, 'b') + std::string(412, 'a'));
}

// A batch whose deferred blocks cannot be written fails at its end, naming
// the file, and writes none of them twice.
TEST(BlockCacheStreamTest, AFailedFlushThrowsAndDropsTheBatch) {
  TTempFolder folder;
  TFaultyFileSystem disk;
  disk.suffix = ".IDX";
  std::string path = folder.File("T.IDX");
  folder.Write("T.IDX", std::string(1024, 'a'));
  TBlockCacheStream cached(disk.Open(path, TFileAccess::ReadWrite, cmShared), 512, "Write failed");
  cached.SetDeferred(true);
  std::string fresh(512, 'b');
  cached.WriteAt(512, fresh.data(), fresh.size());
  EXPECT_EQ(ReadWholeFile(path), std::string(1024, 'a'));
  disk.failWriteCall = disk.writes + 1;
  disk.writeLimit = 0;
  std::string message;
  try {
    cached.SetDeferred(false);
  } catch (const Exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Write failed\r\n" + path);
  disk.failWriteCall = -1;
  int writes = disk.writes;
  cached.Flush();
  EXPECT_EQ(disk.writes, writes);
  EXPECT_EQ(cached.BlockCount(), 0u);
}

// ---------------------------------------------------------------------------
// Tables written with and without the node cache

std::string IndexName(TDBFFormat format) {
  return format == dfFoxPro2 || format == dfVisualFoxPro ? "T.CDX" : "T.MDX";
}

void CreateIndexedTable(TDBFFormat format, const TTempFolder& folder) {
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(format);
  connection.Connect();
  // .CDX names keys long enough that their leaf entries take wider
  // information bytes from record 256 on.
  const int nameWidth = IndexName(format) == "T.CDX" ? 130 : 20;
  ExecSql(connection, fmt::format("create table T (NAME char({}), AMOUNT numeric(10,2), BORN date)",
                                  nameWidth));
  ExecSql(connection, "create index T_NAME on T (NAME)");
  ExecSql(connection, "create index T_AMOUNT on T (AMOUNT)");
  ExecSql(connection, "create index T_BORN on T (BORN)");
}

// Table T of `folder`, opened read-write through `disk`, which watches
// the table's index file.
std::unique_ptr<TDBFDBase> OpenThrough(TFaultyFileSystem& disk, TDBFFormat format,
                                       const TTempFolder& folder) {
  disk.suffix = IndexName(format).substr(1);
  auto table = TDBFDBase::GetFileClass(format)(folder.Path(), "T");
  table->SetFileSystem(disk);
  table->Prepare();
  table->Open(false, false);
  return table;
}

// Names that repeat (equal keys), blanks, negative amounts and blank dates.
TVirtualValues RandomRow(std::mt19937& random) {
  static const std::vector<std::string> names = {"", "ann", "Bob", "bob", "Carl", "Zoe", "AL"};
  std::string name = names[random() % names.size()];
  if (random() % 3 != 0) name += std::to_string(random() % 300);
  TVirtualValue amount = random() % 10 == 0
                             ? TVirtualValue()
                             : Num((static_cast<int>(random() % 200001) - 100000) / 100.0);
  TVirtualValue born;
  if (random() % 8 != 0) {
    born = Text(fmt::format("{:04d}-{:02d}-{:02d}", 1950 + random() % 60, 1 + random() % 12,
                            1 + random() % 28));
  }
  return {Text(name), amount, born};
}

using TSnapshots = std::vector<std::pair<std::string, std::string>>;

// The same writes on a new table T in `folder`: a batch of appends, single
// inserts, key changes, deleted records, edits and inserts whose index
// writes fail at every step in turn (and are rolled back), pack, reindex,
// another batch and zap. Answers the index file's bytes and the table's
// after every stage.
TSnapshots WriteTable(TDBFFormat format, const TTempFolder& folder) {
  CreateIndexedTable(format, folder);
  TFaultyFileSystem disk;
  auto table = OpenThrough(disk, format, folder);
  TSnapshots snapshots;
  auto snap = [&](const std::string& stage) {
    snapshots.emplace_back(stage + " (index)", ReadWholeFile(folder.File(IndexName(format))));
    snapshots.emplace_back(stage + " (table)", ReadWholeFile(folder.File("T.DBF")));
  };
  std::mt19937 random(5);
  auto batch = [&](int count) {
    table->BeginBatch();
    for (int i = 0; i < count; ++i) {
      TVirtualValues row = RandomRow(random);
      table->InsertRecord(row);
    }
    table->EndBatch();
  };
  auto edit = [&](int count) {
    for (int i = 0; i < count; ++i) {
      table->SetRecNo(static_cast<TRecNo>(random() % table->GetRecordCount()));
      TVirtualValues row = RandomRow(random);
      table->EditRecord(row);
    }
  };
  batch(500);
  snap("batch");
  for (int i = 0; i < 150; ++i) {
    TVirtualValues row = RandomRow(random);
    table->InsertRecord(row);
  }
  snap("inserts");
  edit(150);
  snap("edits");
  for (int i = 0; i < 60; ++i) {
    table->SetRecNo(static_cast<TRecNo>(random() % table->GetRecordCount()));
    table->SetRecordDeleted(true);
  }
  snap("deletes");
  for (int k = 0; k < 12; ++k) {
    disk.failWriteCall = disk.writes + 1 + k;
    disk.failWrites = 1;
    EXPECT_THROW(edit(3), Exception) << "edit failing at write " << k;
    // An insert writes at least one block per tag.
    disk.failWriteCall = disk.writes + 1 + k % 3;
    disk.failWrites = 1;
    TVirtualValues row = RandomRow(random);
    EXPECT_THROW(table->InsertRecord(row), Exception) << "insert failing at write " << k % 3;
    disk.failWriteCall = -1;
  }
  snap("failed writes");
  table->PackTable(false, true);
  snap("pack");
  edit(40);
  table->ReindexTable();
  snap("reindex");
  batch(300);
  snap("second batch");
  // Keys that rise, as those of records appended by a rising number do,
  // past every key already there; some repeat the one before, and now and
  // then one falls back among the others.
  auto rising = [&]() {
    table->BeginBatch();
    for (int i = 0; i < 400; ++i) {
      int n = i % 37 == 5 ? static_cast<int>(random() % 400) : i - (i % 11 == 3 ? 1 : 0);
      TVirtualValues row = {
          Text(fmt::format("zz{:04d}", n)), Num(2000 + n / 4.0),
          Text(fmt::format("{:04d}-{:02d}-{:02d}", 2010 + n / 336, 1 + n / 28 % 12, 1 + n % 28))};
      table->InsertRecord(row);
    }
    table->EndBatch();
  };
  rising();
  snap("rising keys");
  auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) {
    EXPECT_EQ(tree.CheckTree(tag), "") << "tag " << tag;
    // Deep enough that inserts split leaves and branches.
    EXPECT_GE(tree.GetLeftmostEntry(tag).size(), 2u) << "tag " << tag;
  }
  table->ZapTable();
  batch(50);
  snap("zap");
  // Record numbers from 51 on: the entries of a .CDX leaf taking them in
  // place need wider information bytes from record 256.
  rising();
  snap("rising keys after zap");
  table->Close();
  snap("closed");
  return snapshots;
}

class IndexCacheFormatTest : public ::testing::TestWithParam<TDBFFormat> {};

TEST_P(IndexCacheFormatTest, WritesTheSameBytesAsWithoutTheCache) {
  TTempFolder without;
  TTempFolder with;
  TSnapshots expected;
  {
    TNodeCacheOff off;
    expected = WriteTable(GetParam(), without);
  }
  TSnapshots got = WriteTable(GetParam(), with);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].second == expected[i].second)
        << got[i].first << ": " << FirstDifference(got[i].second, expected[i].second);
  }
}

// The tags of the table in `folder` as a reader that opens the files anew
// (without the cache) finds them, from a copy so that the table may stay
// open.
std::vector<std::vector<std::pair<std::string, int>>> WalksOfTheFiles(TDBFFormat format,
                                                                      const TTempFolder& folder) {
  TTempFolder copy;
  for (const std::string& name : {std::string("T.DBF"), IndexName(format)}) {
    fs::copy_file(folder.File(name), copy.File(name));
  }
  TNodeCacheOff off;
  auto table = OpenTable(format, copy.Path(), "T");
  auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
  std::vector<std::vector<std::pair<std::string, int>>> walks;
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) walks.push_back(tree.Walk(tag));
  return walks;
}

// One table object, its node cache warm, goes through a rolled-back edit,
// a reindex, a pack and a zap: after each, its tags read what the file
// holds, and searches find the records.
TEST_P(IndexCacheFormatTest, ServesNothingStaleAfterRollbackReindexPackOrZap) {
  TDBFFormat format = GetParam();
  TTempFolder folder;
  CreateIndexedTable(format, folder);
  TFaultyFileSystem disk;
  auto table = OpenThrough(disk, format, folder);
  std::mt19937 random(9);
  for (int i = 0; i < 300; ++i) {
    TVirtualValues row = RandomRow(random);
    table->InsertRecord(row);
  }
  // Pack reopens the table, and with it the index object.
  auto tree = [&]() -> TDBFIndexTree& { return dynamic_cast<TDBFIndexTree&>(*table->IndexFile()); };
  auto walks = [&] {
    std::vector<std::vector<std::pair<std::string, int>>> all;
    for (int tag = 0; tag < tree().GetIndexCount(); ++tag) all.push_back(tree().Walk(tag));
    return all;
  };
  auto expectFileWalks = [&](const std::string& stage) {
    EXPECT_EQ(walks(), WalksOfTheFiles(format, folder)) << stage;
  };
  expectFileWalks("after inserts");

  // The edit's third index write fails: what was written before it is
  // undone, and the cache follows the undo.
  auto before = walks();
  table->SetRecNo(7);
  disk.failWriteCall = disk.writes + 3;
  disk.failWrites = 1;
  TVirtualValues row = {Text("zzz"), Num(-1), Text("2001-01-01")};
  EXPECT_THROW(table->EditRecord(row), Exception);
  disk.failWriteCall = -1;
  EXPECT_EQ(walks(), before);
  expectFileWalks("after a rolled-back edit");

  // Keys changed behind a reindex: the tree is written anew in another file.
  for (int i = 0; i < 40; ++i) {
    table->SetRecNo(i);
    table->SetRecordDeleted(true);
  }
  table->ReindexTable();
  expectFileWalks("after reindex");
  table->PackTable(false, true);
  expectFileWalks("after pack");
  EXPECT_EQ(walks()[0].size(), 260u);
  // The first name a search through the warm cache finds is where it is now.
  auto first = walks()[0][0];
  std::vector<TRecNo> found = tree().CollectCandidates(0, 0, first.first);
  EXPECT_NE(std::find(found.begin(), found.end(), first.second), found.end());

  table->ZapTable();
  expectFileWalks("after zap");
  EXPECT_TRUE(walks()[0].empty());
  TVirtualValues again = {Text("again"), Num(1), Text("2002-02-02")};
  table->InsertRecord(again);
  std::string key = walks()[0].at(0).first;
  EXPECT_EQ(tree().CollectCandidates(0, 0, key), std::vector<TRecNo>{1});
  expectFileWalks("after an insert into the zapped table");
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexCacheFormatTest,
                         ::testing::Values(dfdBaseIV, dfdBaseVII, dfFoxPro2, dfVisualFoxPro),
                         [](const ::testing::TestParamInfo<TDBFFormat>& info) {
                           switch (info.param) {
                             case dfdBaseIV:
                               return std::string("dBaseIV");
                             case dfdBaseVII:
                               return std::string("dBaseVII");
                             case dfFoxPro2:
                               return std::string("FoxPro2");
                             default:
                               return std::string("VisualFoxPro");
                           }
                         });

// In a batch on a copy of table T of `base`: the rows `before`, then
// `tried` while the k-th index read from its start fails (k = 1, 2, ...
// until it no longer fails), then `after`. Whatever read fails, the files
// must end as if the record had never been tried, byte for byte as a table
// written record by record without the cache leaves them. Answers how many
// runs failed.
int ExpectAFailedRecordLeavesNoTrace(TDBFFormat format, const TTempFolder& base,
                                     const std::vector<TVirtualValues>& before,
                                     const TVirtualValues& tried,
                                     const std::vector<TVirtualValues>& after) {
  const std::vector<std::string> files = {"T.DBF", IndexName(format)};
  auto copyBase = [&](const TTempFolder& to) {
    for (const std::string& name : files) fs::copy_file(base.File(name), to.File(name));
  };
  auto contents = [&](const TTempFolder& folder) {
    std::vector<std::string> all;
    for (const std::string& name : files) all.push_back(ReadWholeFile(folder.File(name)));
    return all;
  };
  // The rows one by one, without the cache: what every run must leave.
  auto reference = [&](bool withTried) {
    TTempFolder folder;
    copyBase(folder);
    TNodeCacheOff off;
    auto table = OpenTable(format, folder.Path(), "T");
    std::vector<TVirtualValues> rows = before;
    if (withTried) rows.push_back(tried);
    rows.insert(rows.end(), after.begin(), after.end());
    for (TVirtualValues& row : rows) table->InsertRecord(row);
    table->Close();
    return contents(folder);
  };
  const std::vector<std::string> withoutTried = reference(false);
  const std::vector<std::string> withTried = reference(true);
  int failed = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(fmt::format("index read {} of the tried record fails", k));
    TTempFolder folder;
    copyBase(folder);
    TFaultyFileSystem disk;
    auto table = OpenThrough(disk, format, folder);
    table->BeginBatch();
    for (TVirtualValues row : before) table->InsertRecord(row);
    disk.shortReadCall = disk.reads + k;
    disk.shortReadLimit = 0;
    bool threw = false;
    try {
      TVirtualValues row = tried;
      table->InsertRecord(row);
    } catch (const Exception&) {
      threw = true;
    }
    disk.shortReadCall = -1;
    for (TVirtualValues row : after) table->InsertRecord(row);
    table->EndBatch();
    auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
    for (int tag = 0; tag < tree.GetIndexCount(); ++tag) {
      EXPECT_EQ(tree.CheckTree(tag), "") << "tag " << tag;
    }
    table->Close();
    std::vector<std::string> got = contents(folder);
    const std::vector<std::string>& expected = threw ? withoutTried : withTried;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(got[i] == expected[i])
          << files[i] << ": " << FirstDifference(got[i], expected[i]);
    }
    if (!threw) break;
    ++failed;
  }
  return failed;
}

// A batch keeps the nodes it changes in memory and writes them when it
// ends. A record whose keys fail half-way (a read of a later tag's node
// fails after an earlier tag took its key) is undone in memory as on the
// file.
TEST_P(IndexCacheFormatTest, ARecordFailingHalfWayThroughItsKeysInABatchLeavesNoTrace) {
  const TDBFFormat format = GetParam();
  TTempFolder base;
  CreateIndexedTable(format, base);
  std::mt19937 random(11);
  {
    auto table = OpenTable(format, base.Path(), "T");
    table->BeginBatch();
    for (int i = 0; i < 3000; ++i) {
      TVirtualValues row = RandomRow(random);
      table->InsertRecord(row);
    }
    table->EndBatch();
    table->Close();
  }
  // Few rows before the tried one: most nodes its keys go to are still
  // to be read.
  std::vector<TVirtualValues> before, after;
  for (int i = 0; i < 3; ++i) before.push_back(RandomRow(random));
  for (int i = 0; i < 80; ++i) after.push_back(RandomRow(random));
  const TVirtualValues tried = RandomRow(random);
  // The record's first tag takes its key before a later tag's read fails.
  EXPECT_GE(ExpectAFailedRecordLeavesNoTrace(format, base, before, tried, after), 2);
}

// Keys arriving in order go into the nodes a batch keeps where they stand,
// the keys of the branches above too. When a later tag of the same record
// fails, those edits are undone with the record.
TEST_P(IndexCacheFormatTest, AKeyTakenInPlaceIsUndoneWithItsFailedRecord) {
  const TDBFFormat format = GetParam();
  TTempFolder base;
  {
    TDBFConnection connection;
    connection.SetDatabase(base.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(format);
    connection.Connect();
    ExecSql(connection, "create table T (ID numeric(8), NAME char(20))");
    ExecSql(connection, "create index T_ID on T (ID)");
    ExecSql(connection, "create index T_NAME on T (NAME)");
  }
  std::mt19937 random(13);
  auto row = [](int id, const std::string& name) { return TVirtualValues{Num(id), Text(name)}; };
  {
    auto table = OpenTable(format, base.Path(), "T");
    table->BeginBatch();
    for (int id = 1; id <= 2000; ++id) {
      TVirtualValues values = row(id, fmt::format("n{:04d}", random() % 9000));
      table->InsertRecord(values);
    }
    table->EndBatch();
    table->Close();
  }
  // The rows before make the path to the last ID pending; their names sort
  // first, the tried record's last, so that its name's leaf is still to be
  // read when its ID has gone in. The rows after repeat earlier IDs: no
  // later key passes over the branch keys the tried ID changed.
  std::vector<TVirtualValues> before, after;
  for (int id = 2001; id <= 2040; ++id) before.push_back(row(id, fmt::format("a{}", id)));
  const TVirtualValues tried = row(2041, "zz");
  for (int id = 1001; id <= 1060; ++id) after.push_back(row(id, fmt::format("b{}", id)));
  EXPECT_GE(ExpectAFailedRecordLeavesNoTrace(format, base, before, tried, after), 1);
}

// ---------------------------------------------------------------------------
// When the cache may serve

// Without a sharing mode that keeps other writers out, another object (or
// process) may change the index between two searches: each search reads
// the file again and finds the other's keys.
TEST(IndexCacheTest, TablesOpenedWithoutSharingProtectionReadTheFileEveryTime) {
  TTempFolder folder;
  CreateIndexedTable(dfdBaseIV, folder);
  auto open = [&] {
    auto table = TDBFDBase::GetFileClass(dfdBaseIV)(folder.Path(), "T");
    table->SetConnectMode(cmUnsafe);
    table->Prepare();
    table->Open(false, false);
    return table;
  };
  auto writer = open();
  std::mt19937 random(2);
  for (int i = 0; i < 200; ++i) {
    TVirtualValues row = RandomRow(random);
    writer->InsertRecord(row);
  }
  // The reader opens once the tree has its root (a table keeps its tag
  // headers from the open on), and walks and searches the tags, as a warm
  // cache would keep them.
  auto reader = open();
  auto& readerTree = dynamic_cast<TDBFIndexTree&>(*reader->IndexFile());
  auto& writerTree = dynamic_cast<TDBFIndexTree&>(*writer->IndexFile());
  ASSERT_EQ(readerTree.Walk(0).size(), 200u);
  std::string key = writerTree.Walk(0).back().first;
  std::vector<TRecNo> before = readerTree.CollectCandidates(0, 0, key);
  ASSERT_FALSE(before.empty());
  for (int i = 0; i < 30; ++i) {
    TVirtualValues row = {Text(key), Num(i), Text("2003-03-03")};
    writer->InsertRecord(row);
  }
  std::vector<TRecNo> after = readerTree.CollectCandidates(0, 0, key);
  EXPECT_EQ(after.size(), before.size() + 30);
  EXPECT_EQ(readerTree.Walk(0), writerTree.Walk(0));
}

// A lookup on a table just opened reads every node on its way once, with
// the cache or without: the descent hands its nodes on to the walk along
// the equal keys.
TEST(IndexCacheTest, ALookupReadsEachNodeOnce) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "with the cache" : "without the cache");
    TTempFolder folder;
    CreateIndexedTable(dfdBaseVII, folder);
    std::string key;
    {
      auto table = OpenTable(dfdBaseVII, folder.Path(), "T");
      std::mt19937 random(4);
      table->BeginBatch();
      for (int i = 0; i < 2000; ++i) {
        TVirtualValues row = RandomRow(random);
        table->InsertRecord(row);
      }
      table->EndBatch();
      // A name in the middle of the tag, there once or a few times.
      key = dynamic_cast<TDBFIndexTree&>(*table->IndexFile()).Walk(0).at(1000).first;
      table->Close();
    }
    std::optional<TNodeCacheOff> off;
    if (!cached) off.emplace();
    TFaultyFileSystem disk;
    auto table = OpenThrough(disk, dfdBaseVII, folder);
    auto& tree = dynamic_cast<TDBFIndexTree&>(*table->IndexFile());
    int reads = disk.reads;
    std::vector<TRecNo> found = tree.CollectCandidates(0, 0, key);
    int lookupReads = disk.reads - reads;
    ASSERT_FALSE(found.empty());
    bool there = false;
    TIndexPath path = tree.FindFirstEntry(0, key, there);
    ASSERT_TRUE(there);
    int depth = static_cast<int>(path.size());
    ASSERT_GE(depth, 2);
    // The equal keys may run on into the next leaf: one node more.
    EXPECT_GE(lookupReads, depth);
    EXPECT_LE(lookupReads, depth + 1);
  }
}

}  // namespace
}  // namespace tabulith::dbf::test
