// Pack, zap, drop, reindex and the structure changes on real files: every
// live value and memo survives, the index follows, and a failing write or
// rename leaves the table exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <tuple>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFDBase.h"
#include "UDBFFormat.h"
#include "UDBFIndexTree.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

// Wraps a single column in a member list with no constraints, the shape that AlterTableAddField,
// AlterTableDropField and AlterTableAlterField take for one field.
TTableMembers OneColumn(const TColumnInfo& column) {
  TTableMembers members;
  members.Columns.push_back(column);
  return members;
}

// Runs the action and returns the what() text of any std::exception it throws, or the text "(no
// error)" when it completes; tests compare against that text to tell success from failure.
// Exceptions not derived from std::exception propagate.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Walks every record from First to Eof, deleted ones included; each row is the record's texts plus
// a last cell of "*" for deleted or " " for live, so callers can filter on row.back().
std::vector<std::vector<std::string>> AllRecords(TDBFDBase& table) {
  std::vector<std::vector<std::string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    table.ReadRecord();
    std::vector<std::string> row = RecordTexts(table);
    row.push_back(table.RecordDeleted() ? "*" : " ");
    rows.push_back(row);
  }
  return rows;
}

// Sorted file names, so a folder listing compares equal to a Sorted({...}) list whatever order the
// directory yields.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary folder, and the format comes from the suite parameter.
class PackTest : public ::testing::TestWithParam<TDBFFormat> {
 protected:
  // Five records with memos; the second and fourth deleted, the first memo
  // rewritten so the memo file holds an unused value.
  std::unique_ptr<TDBFDBase> Filled() {
    auto table = CreateTable(GetParam(), folder.Path(), "T",
                             {Column("name", "char", 8), Column("notes", "memo")});
    // Every memo carries 600 extra characters, so the memo file has real bulk for a pack to
    // reclaim.
    for (int i = 1; i <= 5; ++i) {
      TVirtualValues values{Text("n" + std::to_string(i)),
                            Text("memo " + std::to_string(i) + std::string(600, 'x'))};
      table->InsertRecord(values);
    }
    // SetRecNo is zero-based: record 0 is the first, and recNo 1 and 3 below are the second and
    // fourth.
    table->SetRecNo(0);
    table->ReadRecord();
    TVirtualValues edit{Text("n1"), Text("changed")};
    table->EditRecord(edit);
    for (int recNo : {1, 3}) {
      table->SetRecNo(recNo);
      table->ReadRecord();
      // Marks the record made current by SetRecNo and ReadRecord.
      table->SetRecordDeleted(true);
    }
    return table;
  }

  // Only T.DBF and the memo file exist, so any other name is the memo file; its extension differs
  // by format, which is why it is found rather than named. Returns "" when there is none.
  std::string MemoFile() const {
    for (const std::string& name : FilesIn(folder.Path()))
      if (name != "T.DBF") return folder.File(name);
    return "";
  }

  TTempFolder folder;
};

TEST_P(PackTest, KeepsLiveRecordsAndTheirMemosAndShrinksTheMemoFile) {
  auto table = Filled();
  std::vector<std::vector<std::string>> expected;
  // Keeping only the rows whose marker is " " leaves three of five, and that marker is still " "
  // after the pack, so the rows compare directly.
  for (const auto& row : AllRecords(*table))
    if (row.back() == " ") expected.push_back(row);
  ASSERT_EQ(expected.size(), 3u);
  std::size_t memoBefore = ReadWholeFile(MemoFile()).size();

  table->PackTable(false, false);
  EXPECT_EQ(table->GetRecordCount(), 3u);
  EXPECT_EQ(AllRecords(*table), expected);
  table->Close();

  auto reopened = OpenTable(GetParam(), folder.Path(), "T");
  EXPECT_EQ(AllRecords(*reopened), expected);
  // The memo file must shrink: the memos of the two deleted records and the replaced memo of the
  // first are no longer kept.
  EXPECT_LT(ReadWholeFile(MemoFile()).size(), memoBefore);
  // T.DBF and the memo file only; a leftover pending file would make this three.
  EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);  // no temporary file left
}

TEST_P(PackTest, FailingWriteLeavesTableAndMemoUntouched) {
  // The table from Filled is closed at once, so the bytes read next are what is on disk.
  Filled()->Close();
  std::string dbfBefore = ReadWholeFile(folder.File("T.DBF"));
  std::string memoName = MemoFile();
  std::string memoBefore = ReadWholeFile(memoName);
  // Fail the first, and then the second, write to a new file.
  for (int failAt : {1, 2}) {
    // A fresh fault-injecting file system for each round, with its counters at zero.
    TFaultyFileSystem disk;
    disk.suffix = "";
    auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
    // Set before Prepare and Open so the files the table opens go through the faulty file system.
    table->SetFileSystem(disk);
    table->SetConnectMode(cmExclusive);
    table->Prepare();
    table->Open(false, false);
    // The fault is counted from the writes opening already made, so failAt 1 and 2 hit the pack's
    // own first and second write rather than one from Open.
    disk.failWriteCall = disk.writes + failAt;
    disk.writeLimit = 3;
    EXPECT_NE(ErrorText([&] { table->PackTable(false, false); }), "(no error)");
    table->Close();
    // Both files must be byte-identical to their state before the pack, and no pending file may
    // remain.
    EXPECT_EQ(ReadWholeFile(folder.File("T.DBF")), dbfBefore);
    EXPECT_EQ(ReadWholeFile(memoName), memoBefore);
    EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);
  }
}

TEST_P(PackTest, ZapLeavesTheHeaderAndAnEmptyMemo) {
  auto table = Filled();
  table->ZapTable();
  EXPECT_EQ(table->GetRecordCount(), 0u);
  // Read before Close, since the offset is needed to size the file on disk.
  std::uint16_t dataOffset = table->DataOffset();
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  // Visual FoxPro's file ends right after the header; the other formats add one end-of-file byte
  // after it.
  if (GetParam() == dfVisualFoxPro) {
    EXPECT_EQ(bytes.size(), dataOffset);
  } else {
    ASSERT_EQ(bytes.size(), dataOffset + 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), format::kEndOfFile);
  }
  // Bytes 4 to 7 of a DBF header hold the record count, little-endian; after a zap it must read 0.
  EXPECT_EQ(format::GetLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 0u);
  auto reopened = OpenTable(GetParam(), folder.Path(), "T");
  EXPECT_TRUE(AllRecords(*reopened).empty());
  // An insert after the zap proves both the data file and the emptied memo file still take new
  // values.
  TVirtualValues values{Text("again"), Text("new memo")};
  reopened->InsertRecord(values);
  auto rows = AllRecords(*reopened);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "again");
  EXPECT_EQ(rows[0][1], "new memo");
}

TEST_P(PackTest, DropDeletesEveryFileEvenWhenTheMemoIsMissing) {
  Filled()->Close();
  std::filesystem::remove(MemoFile());
  // This table object is never opened: DropTable must still remove T.DBF although the memo file is
  // gone.
  auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
  table->DropTable();
  EXPECT_TRUE(FilesIn(folder.Path()).empty());

  // Second half: refill the same folder and drop through an opened table, with the memo present.
  Filled()->Close();
  auto again = OpenTable(GetParam(), folder.Path(), "T");
  again->DropTable();
  EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, PackTest,
                         ::testing::Values(dfdBaseIII, dfdBaseIV, dfFoxPro2, dfVisualFoxPro));

TEST(PackAllDeleted, LeavesNoRecordsAndTheEndMarker) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("name", "char", 5)});
  for (int i = 0; i < 3; ++i) {
    TVirtualValues values{Text("x")};
    table->InsertRecord(values);
    // Relies on InsertRecord leaving the new record current, so each insert is deleted right away
    // and all three go.
    table->SetRecordDeleted(true);
  }
  // A pack that keeps nothing must still write the header and the end-of-file byte, checked below
  // as dataOffset + 1 bytes.
  table->PackTable(false, true);
  EXPECT_EQ(table->GetRecordCount(), 0u);
  std::uint16_t dataOffset = table->DataOffset();
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  ASSERT_EQ(bytes.size(), dataOffset + 1u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), format::kEndOfFile);
}

struct TAddCase {
  TDBFFormat format;
  TColumnInfo column;
  // The expected text of the new field in records written before it existed; every case below uses
  // "".
  const char* blank;  // how the new field reads in the old records
};

class AddFieldTest : public ::testing::TestWithParam<TAddCase> {};

TEST_P(AddFieldTest, OldValuesStayAndTheNewFieldIsBlankAndWritable) {
  const TAddCase& c = GetParam();
  TTempFolder folder;
  auto table = CreateTable(c.format, folder.Path(), "T",
                           {Column("name", "char", 6), Column("qty", "numeric", 5, 1)});
  for (const char* name : {"ab", "cd"}) {
    TVirtualValues values{Text(name), Num(2.5)};
    table->InsertRecord(values);
  }
  // Marks the last inserted record, "cd", which must keep its deleted flag through the rewrite and
  // shows as "*".
  table->SetRecordDeleted(true);
  // Bit 0x80 of the version byte, taken before the add so the dBase IV case can show the bit
  // appears only once a memo field exists.
  bool hadMemoBit = (table->Header()[0] & 0x80) != 0;

  TTableMembers members;
  members.Columns.push_back(c.column);
  table->AlterTableAddField(members);
  table->Close();

  auto reopened = OpenTable(c.format, folder.Path(), "T");
  int added = reopened->GetFieldNo(c.column.Name);
  // GetFieldNo returns a negative number for a name it cannot find.
  ASSERT_GE(added, 0);
  std::vector<std::string> seen;
  for (reopened->First(); !reopened->Eof(); reopened->Next()) {
    reopened->ReadRecord();
    // Each row reads as name|qty|new field, plus "*" when deleted; with a blank of "" the first is
    // "ab|2.5|".
    seen.push_back(reopened->GetFieldAsString(0) + "|" + reopened->GetFieldAsString(1) + "|" +
                   reopened->GetFieldAsString(added) + (reopened->RecordDeleted() ? "*" : ""));
  }
  std::string blank = c.blank;
  EXPECT_EQ(seen, (std::vector<std::string>{"ab|2.5|" + blank, "cd|2.5|" + blank + "*"}));

  bool memo = reopened->GetFieldTypeIsMemo(reopened->GetFieldType(added));
  if (memo) {
    EXPECT_NE(reopened->MemoFile(), nullptr);
    // dBase signals its memo file in the version byte.
    if (c.format == dfdBaseIV) {
      EXPECT_FALSE(hadMemoBit);
      EXPECT_NE(reopened->Header()[0] & 0x80, 0);
    }
  }
  // Sized to the new field count; entries not set below keep their default value.
  TVirtualValues values(reopened->GetFieldCount());
  values[0] = Text("ef");
  values[1] = Num(1);
  values[added] = Text("new");
  reopened->InsertRecord(values);
  // InsertRecord leaves the new record current, so ReadRecord reads back what was just written.
  reopened->ReadRecord();
  EXPECT_EQ(reopened->GetFieldAsString(added), "new");
}

// The memo cases add a memo field to a table that had none, so the memo file has to be created as
// part of the alter.
INSTANTIATE_TEST_SUITE_P(Formats, AddFieldTest,
                         ::testing::Values(TAddCase{dfdBaseIII, Column("extra", "char", 4), ""},
                                           TAddCase{dfdBaseIV, Column("notes", "memo"), ""},
                                           TAddCase{dfFoxPro2, Column("notes", "memo"), ""},
                                           TAddCase{dfdBaseVII, Column("extra", "char", 4), ""},
                                           TAddCase{dfdBaseVII, Column("notes", "memo"), ""},
                                           TAddCase{dfVisualFoxPro, Column("extra", "char", 4), ""},
                                           TAddCase{dfVisualFoxPro, Column("notes", "memo"), ""}));

TEST(AddField, ANameThatIsTakenIsRefusedAndTheTableStaysAsItWas) {
  TTempFolder folder;
  // "longfield1x" is eleven characters, the longest name the format stores.
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T",
                           {Column("name", "char", 6), Column("longfield1x", "char", 2)});
  TVirtualValues values{Text("ab"), Text("x")};
  table->InsertRecord(values);
  table->Close();
  std::string before = ReadWholeFile(folder.File("T.DBF"));
  // Names compare without case and as the format stores them: cut to
  // eleven characters, "longfield1xy" is "LONGFIELD1X".
  for (const auto& [given, shown] : std::vector<std::pair<std::string, std::string>>{
           {"NAME", "NAME"}, {"longfield1xy", "LONGFIELD1X"}}) {
    // Reopened each round, so each refusal starts from the unchanged file.
    auto reopened = OpenTable(dfdBaseIII, folder.Path(), "T");
    EXPECT_EQ(ErrorText([&] { reopened->AlterTableAddField(OneColumn(Column(given, "char", 3))); }),
              "Field " + shown + " already exists");
    reopened->Close();
    // The refused add must leave T.DBF byte for byte as before.
    EXPECT_EQ(ReadWholeFile(folder.File("T.DBF")), before);
  }
}

TEST(CreateTable, ATableWithTwoFieldsOfOneNameIsNotCreated) {
  TTempFolder folder;
  for (TDBFFormat format : {dfdBaseIII, dfdBaseVII, dfVisualFoxPro}) {
    // "id" and "ID" clash because names compare without case; the message names the field in its
    // stored upper-case form.
    EXPECT_EQ(ErrorText([&] {
                CreateTable(format, folder.Path(), "T",
                            {Column("id", "numeric", 3, 0), Column("ID", "memo")});
              }),
              "Field ID already exists");
    // A refused create leaves no file behind, so the next format starts from an empty folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  }
}

TEST(AddField, RequiresExactlyOneColumn) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("name", "char", 6)});
  TTableMembers members;
  members.Columns = {Column("a", "char", 1), Column("b", "char", 1)};
  // The message text must match exactly as the code produces it.
  EXPECT_EQ(ErrorText([&] { table->AlterTableAddField(members); }),
            "Error: Members.Columns length 2 isntead of 1");
}

// ---------------------------------------------------------------------------
// Maintenance of indexed tables with memos: every live value and memo stays,
// every tag keeps exactly the table's records in value order, and a failure
// at any step leaves every file of the table as it was.

TDBFIndexTree& Tree(TDBFDBase& table) {
  // Fails both when the table has no index file and when its index is not a TDBFIndexTree.
  auto* tree = dynamic_cast<TDBFIndexTree*>(table.IndexFile());
  if (!tree) throw Exception("the table has no index tree");
  return *tree;
}

// Field values as text, NULL and blank alike as "", so that formats that
// keep a blank field as NULL and those that keep it empty compare the same.
std::vector<std::vector<std::string>> LiveRows(TDBFDBase& table) {
  std::vector<std::vector<std::string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    table.ReadRecord();
    if (table.RecordDeleted()) continue;
    std::vector<std::string> row;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
      // Fields IsSystemField reports are left out, so rows hold only the columns the tests
      // declare.
      if (table.IsSystemField(i)) continue;
      row.push_back(table.GetFieldNull(i) ? "" : table.GetFieldValue(i).AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

// Every tag is a sound tree whose in-order walk gives every record (the
// deleted ones too: only a pack takes them out) in the order of the tagged
// field's values.
void ExpectIndexMatches(TDBFDBase& table, const std::string& phase) {
  TDBFIndexTree& tree = Tree(table);
  for (int tag = 0; tag < tree.GetIndexCount(); ++tag) {
    // CheckTree returns "" for a sound tree and a description of the first problem otherwise.
    ASSERT_EQ(tree.CheckTree(tag), "") << phase;
    std::vector<std::string> fields = tree.GetIndexExpressionFields(tag);
    // These checks only handle tags on a single field.
    ASSERT_EQ(fields.size(), 1u) << phase;
    int fieldNo = table.GetFieldNo(fields[0]);
    // Numeric fields must sort by value, not text: "10" sorts before "2.5" as text but after it as
    // a number.
    bool numeric = table.GetFieldType(fieldNo) == 'N';
    std::vector<std::tuple<double, std::string, int>> live;
    for (table.First(); !table.Eof(); table.Next()) {
      table.ReadRecord();
      // Non-numeric fields get 0 here, so their tuples sort by text and then by record number,
      // which orders equal keys.
      double number = numeric ? table.GetFieldAsFloat(fieldNo, false) : 0;
      // RecNo is zero-based and the tree holds one-based record numbers, so 1 is added. The loop
      // keeps deleted records too.
      live.emplace_back(number, table.GetFieldAsString(fieldNo), table.RecNo() + 1);
    }
    std::sort(live.begin(), live.end());
    std::vector<int> expected;
    for (const auto& entry : live) expected.push_back(std::get<2>(entry));
    std::vector<int> walked;
    // Walk yields entries in key order, with the record number in second.
    for (const auto& entry : tree.Walk(tag)) walked.push_back(entry.second);
    EXPECT_EQ(walked, expected) << phase << ", tag " << tree.GetIndexName(tag);
  }
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

using TFolderImage = std::map<std::string, std::string>;

// Maps each file name to its whole contents, so equality checks both the set of files and every
// byte.
TFolderImage FolderImage(const TTempFolder& folder) {
  TFolderImage image;
  for (const std::string& name : FilesIn(folder.Path()))
    image[name] = ReadWholeFile(folder.File(name));
  return image;
}

void RestoreFolder(const TTempFolder& folder, const TFolderImage& image) {
  // Everything is removed first, so pending files a failed run left behind are gone too, then the
  // image is written back.
  for (const std::string& name : FilesIn(folder.Path())) std::filesystem::remove(folder.File(name));
  for (const auto& [name, bytes] : image) folder.Write(name, bytes);
}

// The faulty file system that can also fail one rename.
class TRenameFaultyFileSystem : public TFaultyFileSystem {
 public:
  // -1 never matches, since the counter is already 1 at the first call; renames counts every call,
  // failed or not.
  int failRenameCall = -1;
  int renames = 0;
  int Rename(const std::string& from, const std::string& to) override {
    // The chosen call returns EIO without renaming; every other call is passed through.
    if (++renames == failRenameCall) return EIO;
    return TFaultyFileSystem::Rename(from, to);
  }
};

struct TIndexedFormat {
  TDBFFormat format;
  const char* indexFile;
  const char* memoFile;
};

// Lets gtest print the parameter by its format name.
std::ostream& operator<<(std::ostream& out, const TIndexedFormat& c) {
  return out << DBFFormatName(c.format);
}

// A primary-key constraint named name on table field fieldNo; the column carries only the field
// name. Drop calls pass "" and 0 since only the name is used to find the tag.
TTableMembers IndexNamed(const std::string& name, const std::string& field, int fieldNo) {
  TTableMembers members;
  members.Columns.push_back(Column(field, ""));
  members.Constraints.push_back({ctPrimaryKey, name, {{fieldNo}}});
  return members;
}

// One maintenance operation and what it does to the live rows (NAME, QTY,
// NOTES before it).
struct TOperation {
  const char* name;
  std::function<void(TDBFDBase&)> run;
  std::function<void(std::vector<std::string>&)> row;  // null: rows unchanged
  // True when the operation leaves no live rows, as zap does.
  bool empties = false;
};

// Built anew on each call; the order here defines the operation index the suite's Range and its
// test names use.
std::vector<TOperation> Operations() {
  return {
      {"pack", [](TDBFDBase& t) { t.PackTable(false, false); }, nullptr},
      {"zap", [](TDBFDBase& t) { t.ZapTable(); }, nullptr, true},
      {"reindex",
       [](TDBFDBase& t) {
         // Emptying the index first proves ReindexTable rebuilds every tag from the records alone.
         t.IndexFile()->ZapIndex();
         t.ReindexTable();
       },
       nullptr},
      {"add", [](TDBFDBase& t) { t.AlterTableAddField(OneColumn(Column("extra", "char", 5))); },
       [](std::vector<std::string>& row) { row.push_back(""); }},
      {"drop", [](TDBFDBase& t) { t.AlterTableDropField(OneColumn(Column("qty", ""))); },
       [](std::vector<std::string>& row) { row.erase(row.begin() + 1); }},
      {"alter", [](TDBFDBase& t) { t.AlterTableAlterField(OneColumn(Column("name", "char", 12))); },
       nullptr},
  };
}

class IndexedMaintenanceTest : public ::testing::TestWithParam<std::tuple<TIndexedFormat, int>> {
 protected:
  TDBFFormat Format() const { return std::get<0>(GetParam()).format; }
  // Copies the entry from a freshly built list, indexed by the second parameter.
  TOperation Operation() const { return Operations()[std::get<1>(GetParam())]; }

  // 120 records named n000..n119 inserted in shuffled order, each with a
  // number and a memo of varying size; every fifth record deleted. The tag
  // BYNAME is on NAME.
  std::unique_ptr<TDBFDBase> Filled() {
    auto table = TDBFDBase::GetFileClass(Format())(folder.Path(), "T");
    TTableMembers members;
    members.Columns = {Column("name", "char", 8), Column("qty", "numeric", 6, 1),
                       Column("notes", "memo")};
    // Field 0, NAME, under the tag BYNAME.
    members.Constraints = {{ctPrimaryKey, "byname", {{0}}}};
    table->CreateTable(folder.Path(), "T", members);
    std::vector<int> order(120);
    std::iota(order.begin(), order.end(), 0);
    // A fixed seed gives the same shuffle on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int n : order) {
      char name[8];
      // Three digits with zero padding, so 7 becomes "n007", and text order matches numeric order.
      std::snprintf(name, sizeof name, "n%03d", n);
      // For n = 7: qty 3.5 and a memo with 300 extra characters (7 % 3 = 1); n = 3 gets none and n
      // = 5 gets 600.
      TVirtualValues values{Text(name), Num(n / 2.0),
                            Text("memo " + std::to_string(n) + std::string(n % 3 * 300, 'm'))};
      table->InsertRecord(values);
    }
    // Record numbers 0, 5, ..., 115 are insertion positions, not values of n; that is 24 records,
    // leaving 96 live.
    for (int recNo = 0; recNo < 120; recNo += 5) {
      table->SetRecNo(recNo);
      table->ReadRecord();
      table->SetRecordDeleted(true);
    }
    return table;
  }

  TTempFolder folder;
};

TEST_P(IndexedMaintenanceTest, KeepsEveryLiveValueAndMemoAndAConsistentIndex) {
  const TIndexedFormat& c = std::get<0>(GetParam());
  TOperation op = Operation();
  auto table = Filled();
  // Taken before the operation, then reshaped by the operation's row rule.
  std::vector<std::vector<std::string>> expected = LiveRows(*table);
  ASSERT_EQ(expected.size(), 96u);
  if (op.row)
    for (auto& row : expected) op.row(row);
  if (op.empties) expected.clear();

  op.run(*table);
  EXPECT_EQ(LiveRows(*table), expected);
  ExpectIndexMatches(*table, "after the operation");
  table->Close();
  // Exactly the table's three files; a leftover pending file would fail this.
  EXPECT_EQ(FilesIn(folder.Path()), Sorted({"T.DBF", c.indexFile, c.memoFile}));

  auto reopened = OpenTable(c.format, folder.Path(), "T");
  EXPECT_EQ(LiveRows(*reopened), expected);
  ExpectIndexMatches(*reopened, "reopened");
  // The table takes new records, with a name as long as the field now is.
  std::string name = reopened->GetFieldLength(0) == 12 ? "abcdefghijkl" : "a";
  TVirtualValues values(reopened->GetFieldCount());
  values[0] = Text(name);
  // Looked up by name because "drop" moves notes from field 2 to field 1.
  values[reopened->GetFieldNo("notes")] = Text("new memo");
  reopened->InsertRecord(values);
  ExpectIndexMatches(*reopened, "after an insert");
  // The new record is the last one.
  reopened->SetRecNo(static_cast<int>(reopened->GetRecordCount()) - 1);
  reopened->ReadRecord();
  EXPECT_EQ(reopened->GetFieldAsString(0), name);
  EXPECT_EQ(reopened->GetFieldAsString(reopened->GetFieldNo("notes")), "new memo");
}

// Four formats times six operations; each test is named by its format and operation.
INSTANTIATE_TEST_SUITE_P(
    Formats, IndexedMaintenanceTest,
    ::testing::Combine(::testing::Values(TIndexedFormat{dfdBaseIV, "T.MDX", "T.DBT"},
                                         TIndexedFormat{dfdBaseVII, "T.MDX", "T.DBT"},
                                         TIndexedFormat{dfFoxPro2, "T.CDX", "T.FPT"},
                                         TIndexedFormat{dfVisualFoxPro, "T.CDX", "T.FPT"}),
                       ::testing::Range(0, static_cast<int>(Operations().size()))),
    [](const auto& info) {
      return DBFFormatName(std::get<0>(info.param).format) + "_" +
             Operations()[std::get<1>(info.param)].name;
    });

class RewriteFailureTest : public ::testing::TestWithParam<TIndexedFormat> {};

// Every rename of the final step fails in turn, and a write to the new index
// fails midway: each time every file of the table stays byte for byte as it
// was and the table object still reads it.
TEST_P(RewriteFailureTest, EveryFailureLeavesEveryFileAsItWas) {
  const TIndexedFormat& c = GetParam();
  TTempFolder folder;
  {
    auto table = TDBFDBase::GetFileClass(c.format)(folder.Path(), "T");
    TTableMembers members;
    members.Columns = {Column("name", "char", 8), Column("qty", "numeric", 6, 1),
                       Column("notes", "memo")};
    members.Constraints = {{ctPrimaryKey, "byname", {{0}}}};
    table->CreateTable(folder.Path(), "T", members);
    // Names run from n29 down to n0, so the tag order is the reverse of record order.
    for (int n = 0; n < 30; ++n) {
      TVirtualValues values{Text("n" + std::to_string(29 - n)), Num(n),
                            Text("memo " + std::to_string(n))};
      table->InsertRecord(values);
    }
    // Marks the last inserted record, giving the pack something to remove.
    table->SetRecordDeleted(true);
  }
  // The folder is imaged after the creating block has ended.
  TFolderImage before = FolderImage(folder);
  std::vector<std::vector<std::string>> rows;
  {
    // The live rows as an unfailed table reads them; each failed run must still read exactly
    // these.
    auto table = OpenTable(c.format, folder.Path(), "T");
    rows = LiveRows(*table);
  }
  std::vector<std::pair<const char*, std::function<void(TDBFDBase&)>>> operations{
      {"pack", [](TDBFDBase& t) { t.PackTable(false, false); }},
      {"drop memo field",
       [](TDBFDBase& t) { t.AlterTableDropField(OneColumn(Column("notes", ""))); }},
      {"drop indexed field",
       [](TDBFDBase& t) { t.AlterTableDropField(OneColumn(Column("name", ""))); }},
      {"alter",
       [](TDBFDBase& t) { t.AlterTableAlterField(OneColumn(Column("name", "char", 10))); }},
      {"add", [](TDBFDBase& t) { t.AlterTableAddField(OneColumn(Column("more", "memo"))); }},
      {"create index",
       [](TDBFDBase& t) { t.AlterTableCreateIndex(IndexNamed("byqty", "qty", 1)); }},
      {"drop index", [](TDBFDBase& t) { t.AlterTableDropIndex(IndexNamed("byname", "", 0)); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    int failures = 0;
    // Step k > 0 fails the k-th rename; the loop ends at the first such step that runs without
    // error, once k exceeds the renames the operation makes.
    for (int step = 0;; ++step) {
      TRenameFaultyFileSystem disk;
      // Step 0 fails the write to the new index after its copy; the others
      // fail one rename each, until the operation runs through.
      disk.suffix = std::string(".TMP") + (c.indexFile + 1);
      if (step == 0) {
        disk.failWriteCall = 2;
        disk.writeLimit = 0;
      } else {
        disk.failWriteCall = -1;
        disk.failRenameCall = step;
      }
      auto table = TDBFDBase::GetFileClass(c.format)(folder.Path(), "T");
      table->SetFileSystem(disk);
      table->SetConnectMode(cmExclusive);
      table->Prepare();
      table->Open(false, false);
      std::string error = ErrorText([&] { run(*table); });
      if (error == "(no error)") {
        if (step > 0) break;
        // This operation writes the new index only once, when copying it.
        RestoreFolder(folder, before);
        continue;
      }
      ++failures;
      // After any failure the table must stay open and still read the original live rows.
      EXPECT_TRUE(table->Active()) << error;
      EXPECT_EQ(LiveRows(*table), rows) << error;
      table->Close();
      // The whole folder must match the image: same files, same bytes, and no pending file left.
      EXPECT_EQ(FolderImage(folder), before) << "step " << step << ": " << error;
      // Stops the loop if an operation keeps failing past twenty steps.
      ASSERT_LT(step, 20);
    }
    // At least the renames of the table and of the memo or index file.
    EXPECT_GE(failures, 4);
    // Puts the original files back before the next operation.
    RestoreFolder(folder, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RewriteFailureTest,
                         ::testing::Values(TIndexedFormat{dfdBaseIV, "T.MDX", "T.DBT"},
                                           TIndexedFormat{dfVisualFoxPro, "T.CDX", "T.FPT"}));

class IndexStatementTest : public ::testing::TestWithParam<TIndexedFormat> {};

TEST_P(IndexStatementTest, CreateAndDropIndexesUntilNoIndexFileIsLeft) {
  const TIndexedFormat& c = GetParam();
  TTempFolder folder;
  auto table = CreateTable(c.format, folder.Path(), "T",
                           {Column("name", "char", 8), Column("qty", "numeric", 6, 1)});
  for (int n = 0; n < 40; ++n) {
    // 7 and 40 share no factor, so n * 7 % 40 gives each of 0 to 39 once, out of order (n = 1
    // gives "n7", n = 6 gives "n2"); qty repeats every nine records, so the QTY tag has ties.
    TVirtualValues values{Text("n" + std::to_string(n * 7 % 40)), Num(n % 9)};
    table->InsertRecord(values);
  }
  // No constraints were given, so there is no index file yet.
  EXPECT_EQ(table->IndexFile(), nullptr);
  table->AlterTableCreateIndex(IndexNamed("byname", "name", 0));
  // "QTY" in upper case still finds the field qty.
  table->AlterTableCreateIndex(IndexNamed("byqty", "QTY", 1));
  ASSERT_NE(table->IndexFile(), nullptr);
  EXPECT_EQ(table->IndexFile()->GetIndexCount(), 2);
  EXPECT_NE(table->Header()[format::kHdrFlags] & format::kFlagHasIndex, 0);
  ExpectIndexMatches(*table, "after creating");
  // The refusal names the tag in upper case, as it is stored.
  EXPECT_EQ(ErrorText([&] { table->AlterTableCreateIndex(IndexNamed("byqty", "qty", 1)); }),
            "Index BYQTY already exists");
  table->Close();
  std::string dbf = ReadWholeFile(folder.File("T.DBF"));
  // dBase marks a field with a tag in its descriptor; FoxPro has no such flag.
  if (c.format == dfdBaseIV) {
    // Field descriptors are 32 bytes each starting at offset 32, and byte 31 of each is dBase IV's
    // tag flag: 63 for name, 95 for qty.
    EXPECT_EQ(dbf[32 + 31], 1);
    EXPECT_EQ(dbf[64 + 31], 1);
  }
  // No memo field, so the index file is the only file besides T.DBF.
  EXPECT_EQ(FilesIn(folder.Path()), Sorted({"T.DBF", c.indexFile}));
  // The MDX names its table in its header.
  if (c.format == dfdBaseIV) {
    EXPECT_EQ(ReadWholeFile(folder.File("T.MDX")).substr(4, 2), std::string("T\0", 2));
  }

  // Replacing the pointer ends the already closed table object.
  table = OpenTable(c.format, folder.Path(), "T");
  ExpectIndexMatches(*table, "reopened");
  // Tag names match without case, so "ByName" drops BYNAME.
  table->AlterTableDropIndex(IndexNamed("ByName", "", 0));
  ASSERT_NE(table->IndexFile(), nullptr);
  EXPECT_EQ(table->IndexFile()->GetIndexCount(), 1);
  EXPECT_EQ(table->IndexFile()->GetIndexName(0), "BYQTY");
  ExpectIndexMatches(*table, "after dropping one tag");
  // Unlike the create refusal, this message quotes the name as given.
  EXPECT_EQ(ErrorText([&] { table->AlterTableDropIndex(IndexNamed("nosuch", "", 0)); }),
            "Index nosuch not found");
  table->AlterTableDropIndex(IndexNamed("byqty", "", 0));
  // Dropping the last tag removes the index file and clears the header flag.
  EXPECT_EQ(table->IndexFile(), nullptr);
  EXPECT_EQ(table->Header()[format::kHdrFlags] & format::kFlagHasIndex, 0);
  table->Close();
  EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"T.DBF"}));
  dbf = ReadWholeFile(folder.File("T.DBF"));
  // Checked for both formats: dBase must clear the flags, and FoxPro never sets them.
  EXPECT_EQ(dbf[32 + 31], 0);
  EXPECT_EQ(dbf[64 + 31], 0);
  table = OpenTable(c.format, folder.Path(), "T");
  EXPECT_EQ(table->IndexFile(), nullptr);
  EXPECT_EQ(LiveRows(*table).size(), 40u);
  EXPECT_EQ(ErrorText([&] { table->AlterTableDropIndex(IndexNamed("byqty", "", 0)); }),
            "Index byqty not found");
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexStatementTest,
                         ::testing::Values(TIndexedFormat{dfdBaseIV, "T.MDX", ""},
                                           TIndexedFormat{dfVisualFoxPro, "T.CDX", ""}));

// A rewrite of T writes its new files under pending names beside T's. A
// table whose name is that pending name (T.TMP.DBF with its memo and index)
// is left exactly as it was by ALTER, PACK and REINDEX of T.
TEST(PendingFiles, AnotherTableNamedLikeThemIsLeftAlone) {
  TTempFolder folder;
  // Each record gets a 300-character memo of one letter, cycling through the alphabet, and then
  // the table gets a tag on name.
  auto fill = [](TDBFDBase& table, int rows) {
    for (int n = 0; n < rows; ++n) {
      TVirtualValues values{Text("n" + std::to_string(n)), Text(std::string(300, 'a' + n % 26))};
      table.InsertRecord(values);
    }
    table.AlterTableCreateIndex(IndexNamed("byname", "name", 0));
  };
  {
    // The other table's files are T.TMP.DBF, T.TMP.DBT and T.TMP.MDX.
    auto other = CreateTable(dfdBaseIV, folder.Path(), "T.TMP.DBF",
                             {Column("name", "char", 8), Column("note", "memo")});
    fill(*other, 5);
  }
  const std::vector<std::string> others = {"T.TMP.DBF", "T.TMP.DBT", "T.TMP.MDX"};
  std::vector<std::string> before;
  for (const std::string& name : others) before.push_back(ReadWholeFile(folder.File(name)));

  auto table = CreateTable(dfdBaseIV, folder.Path(), "T",
                           {Column("name", "char", 8), Column("note", "memo")});
  fill(*table, 30);
  // Deleted by position without a ReadRecord; the pack below removes it, leaving 29.
  table->SetRecNo(3);
  table->SetRecordDeleted(true);
  table->AlterTableAddField(OneColumn(Column("extra", "char", 3)));
  table->PackTable(false, false);
  table->ReindexTable();
  ExpectIndexMatches(*table, "after the rewrites");
  EXPECT_EQ(LiveRows(*table).size(), 29u);
  table->Close();
  // The other table's files must be byte-identical after T's add, pack and reindex.
  for (std::size_t i = 0; i < others.size(); ++i)
    EXPECT_EQ(ReadWholeFile(folder.File(others[i])), before[i]) << others[i];
  EXPECT_EQ(FilesIn(folder.Path()),
            Sorted({"T.DBF", "T.DBT", "T.MDX", "T.TMP.DBF", "T.TMP.DBT", "T.TMP.MDX"}));
}

TEST(CreateIndex, RefusesFormatsWithoutAnIndexFileAndUnknownFields) {
  // Formats that get no index file: the request must be refused with this exact message, and no
  // file created.
  for (TDBFFormat format : {dfdBaseIII, dfClipper, dfHiPerSix}) {
    TTempFolder folder;
    auto table = CreateTable(format, folder.Path(), "T", {Column("name", "char", 8)});
    EXPECT_EQ(ErrorText([&] { table->AlterTableCreateIndex(IndexNamed("byname", "name", 0)); }),
              "CREAETE INDEX is not supported");
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"T.DBF"}));
  }
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIV, folder.Path(), "T", {Column("name", "char", 8)});
  // A supported format still refuses a tag on a field it cannot find.
  EXPECT_EQ(ErrorText([&] { table->AlterTableCreateIndex(IndexNamed("x", "nosuch", 0)); }),
            "Field nosuch not found");
}

TEST(AlterField, UnknownFieldsAndColumnCounts) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIV, folder.Path(), "T", {Column("name", "char", 8)});
  EXPECT_EQ(ErrorText([&] { table->AlterTableDropField(OneColumn(Column("nosuch", ""))); }),
            "Field nosuch not found");
  EXPECT_EQ(ErrorText([&] { table->AlterTableAlterField(OneColumn(Column("nosuch", "char", 3))); }),
            "Field nosuch not found");
  TTableMembers none;
  EXPECT_EQ(ErrorText([&] { table->AlterTableDropField(none); }),
            "Error: Members.Columns length 0 isntead of 1");
  EXPECT_EQ(ErrorText([&] { table->AlterTableAlterField(none); }),
            "Error: Members.Columns length 0 isntead of 1");
  // None of the refusals may create a file.
  EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"T.DBF"}));
}

TEST(DropField, TheLastMemoFieldTakesTheMemoFileAndTheIndexedFieldItsTag) {
  TTempFolder folder;
  auto table = TDBFDBase::GetFileClass(dfdBaseIV)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = {Column("name", "char", 8), Column("qty", "numeric", 4),
                     Column("notes", "memo")};
  members.Constraints = {{ctPrimaryKey, "byname", {{0}}}};
  table->CreateTable(folder.Path(), "T", members);
  for (int n = 0; n < 5; ++n) {
    TVirtualValues values{Text("n" + std::to_string(n)), Num(n), Text("memo")};
    table->InsertRecord(values);
  }
  // The version byte starts in its memo form, since the table has a memo field.
  EXPECT_EQ(table->Header()[0], 0x8B);
  // "NOTES" in upper case finds the field notes.
  table->AlterTableDropField(OneColumn(Column("NOTES", "")));
  // Dropping the last memo field switches the version byte to its plain form and closes and
  // removes the memo file.
  EXPECT_EQ(table->Header()[0], 0x03);
  EXPECT_EQ(table->MemoFile(), nullptr);
  EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"T.DBF", "T.MDX"}));
  // Dropping the tagged field drops its tag, and with no tag left the index file goes too.
  table->AlterTableDropField(OneColumn(Column("name", "")));
  EXPECT_EQ(table->IndexFile(), nullptr);
  EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"T.DBF"}));
  // Only qty is left, its values read as "0" to "4".
  EXPECT_EQ(LiveRows(*table),
            (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"2"}, {"3"}, {"4"}}));
}

// Visual FoxPro keeps a null bit per nullable field in _NullFlags, in field
// order: after a field goes, the bits of the fields behind it move down.
TEST(DropField, VisualFoxProFieldsKeepTheirNulls) {
  TTempFolder folder;
  auto table =
      CreateTable(dfVisualFoxPro, folder.Path(), "T",
                  {Column("a", "char", 3), Column("b", "char", 3), Column("c", "varchar", 5)});
  // TVirtualValue() is a NULL; the first record has a NULL in a, the second in b and c.
  TVirtualValues first{TVirtualValue(), Text("x"), Text("ab")};
  TVirtualValues second{Text("y"), TVirtualValue(), TVirtualValue()};
  table->InsertRecord(first);
  table->InsertRecord(second);
  table->AlterTableDropField(OneColumn(Column("a", "")));
  table->Close();
  auto reopened = OpenTable(dfVisualFoxPro, folder.Path(), "T");
  reopened->SetRecNo(0);
  reopened->ReadRecord();
  // If the bits did not move down, b would take a's NULL bit here and read as NULL.
  EXPECT_EQ(RecordTexts(*reopened)[0], "x");
  EXPECT_EQ(RecordTexts(*reopened)[1], "ab");
  reopened->SetRecNo(1);
  reopened->ReadRecord();
  EXPECT_EQ(RecordTexts(*reopened)[0], "NULL");
  EXPECT_EQ(RecordTexts(*reopened)[1], "NULL");
}

TEST(AlterField, ConvertsEveryValueToTheNewType) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIV, folder.Path(), "T",
                           {Column("name", "char", 8), Column("qty", "numeric", 6, 1)});
  for (double qty : {2.5, 10.0, -3.5}) {
    TVirtualValues values{Text("n"), Num(qty)};
    table->InsertRecord(values);
  }
  // Numbers become text without trailing zeros, so 10.0 reads "10".
  table->AlterTableAlterField(OneColumn(Column("qty", "char", 6)));
  EXPECT_EQ(table->GetFieldType(1), 'C');
  EXPECT_EQ(LiveRows(*table),
            (std::vector<std::vector<std::string>>{{"n", "2.5"}, {"n", "10"}, {"n", "-3.5"}}));
  // Turning a char field into a memo gives the table a memo file and the memo form of the version
  // byte, and keeps every value.
  table->AlterTableAlterField(OneColumn(Column("name", "memo")));
  EXPECT_EQ(table->Header()[0], 0x8B);
  EXPECT_NE(table->MemoFile(), nullptr);
  EXPECT_EQ(LiveRows(*table)[2], (std::vector<std::string>{"n", "-3.5"}));
}

TEST(AddField, APrimaryKeyCreatesTheIndexFileAndItsTag) {
  for (TDBFFormat format : {dfdBaseIV, dfdBaseVII, dfVisualFoxPro}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    auto table = CreateTable(format, folder.Path(), "T", {Column("name", "char", 8)});
    for (int n = 0; n < 10; ++n) {
      TVirtualValues values{Text("n" + std::to_string(n))};
      table->InsertRecord(values);
    }
    // The constraint is passed with the new column, so the add has to create the index file and
    // its tag.
    TTableMembers members = OneColumn(Column("code", "char", 4));
    members.Constraints.push_back({ctPrimaryKey, "pk_t", {{0}}});
    table->AlterTableAddField(members);
    ASSERT_NE(table->IndexFile(), nullptr);
    EXPECT_EQ(table->IndexFile()->GetIndexName(0), "PK_T");
    ExpectIndexMatches(*table, "after adding");
    int code = table->GetFieldNo("code");
    for (int n = 0; n < 10; ++n) {
      table->SetRecNo(n);
      // Records are not read first: SetRecNo alone picks the record to edit, and code gets 9 - n,
      // the reverse of record order.
      TVirtualValues values{Text("n" + std::to_string(n)), Text(std::to_string(9 - n))};
      values.resize(table->GetFieldCount());
      table->EditRecord(values);
    }
    ExpectIndexMatches(*table, "after editing");
    table->SetRecNo(3);
    table->ReadRecord();
    // Record 3 got 9 - 3 = 6.
    EXPECT_EQ(table->GetFieldAsString(code), "6");
  }
}

TEST(DropTable, AMissingIndexFileIsNoError) {
  TTempFolder folder;
  auto table = TDBFDBase::GetFileClass(dfdBaseIV)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = {Column("name", "char", 8), Column("notes", "memo")};
  members.Constraints = {{ctPrimaryKey, "byname", {{0}}}};
  table->CreateTable(folder.Path(), "T", members);
  table->Close();
  // The index file goes while the table still declares a tag.
  std::filesystem::remove(folder.File("T.MDX"));
  auto dropped = TDBFDBase::GetFileClass(dfdBaseIV)(folder.Path(), "T");
  // Dropping must still remove T.DBF and the memo file without the index file.
  dropped->DropTable();
  EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

// A table whose fields were added, dropped and changed reads the same in
// dbfread, memos included.
TEST(AlterInterop, DbfreadReadsTheAlteredTable) {
  // Skipped, not failed, where the Python module is absent.
  if (!HasPythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  // Prints the field names in upper case without those starting with "_", then each record with
  // None as NULL and trailing spaces stripped.
  constexpr const char* kScript = R"(
import sys, dbfread
table = dbfread.DBF(sys.argv[1], char_decode_errors='replace')
print(','.join(n.upper() for n in table.field_names if not n.startswith('_')))
for record in table:
    print('|'.join('NULL' if v is None else str(v).rstrip()
                   for k, v in record.items() if not k.startswith('_')))
)";
  // dBase IV is left out: dbfread reads the memo blocks of its .DBT files
  // at other positions than dBase writes them, whatever we do to the table.
  for (TDBFFormat format : {dfdBaseIII, dfFoxPro2, dfVisualFoxPro}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    std::string script = folder.Write("show.py", kScript);
    auto table = CreateTable(
        format, folder.Path(), "T",
        {Column("name", "char", 6), Column("qty", "numeric", 5, 1), Column("notes", "memo")});
    for (const char* name : {"ab", "cd"}) {
      TVirtualValues values{Text(name), Num(1.5), Text(std::string("memo of ") + name)};
      table->InsertRecord(values);
    }
    // After these three steps the fields are name (now 10 long), notes and extra, in that order.
    table->AlterTableAddField(OneColumn(Column("extra", "char", 4)));
    table->AlterTableDropField(OneColumn(Column("qty", "")));
    table->AlterTableAlterField(OneColumn(Column("name", "char", 10)));
    // Values follow the new field order: name, notes, extra.
    TVirtualValues values{Text("abcdefghij"), Text("third"), Text("x")};
    values.resize(table->GetFieldCount());
    table->InsertRecord(values);
    table->Close();
    int status = 0;
    std::string output =
        RunCommand("/usr/bin/python3 " + script + " " + folder.File("T.DBF") + " 2>&1", status);
    ASSERT_EQ(status, 0) << output;
    // Old records read a blank extra, and the 10-character name proves the wider field.
    EXPECT_EQ(output, "NAME,NOTES,EXTRA\nab|memo of ab|\ncd|memo of cd|\nabcdefghij|third|x\n");
  }
}

}  // namespace
}  // namespace tabulith::dbf::test
