// Pack, zap and drop on real files: every live value and memo survives, and
// a failing write leaves the table exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFDBase.h"
#include "UDBFFormat.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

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

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PackTest : public ::testing::TestWithParam<TDBFFormat> {
 protected:
  // Five records with memos; the second and fourth deleted, the first memo
  // rewritten so the memo file holds an unused value.
  std::unique_ptr<TDBFDBase> Filled() {
    auto table = CreateTable(GetParam(), folder.Path(), "T",
                             {Column("name", "char", 8), Column("notes", "memo")});
    for (int i = 1; i <= 5; ++i) {
      TVirtualValues values{Text("n" + std::to_string(i)),
                            Text("memo " + std::to_string(i) + std::string(600, 'x'))};
      table->InsertRecord(values);
    }
    table->SetRecNo(0);
    table->ReadRecord();
    TVirtualValues edit{Text("n1"), Text("changed")};
    table->EditRecord(edit);
    for (int recNo : {1, 3}) {
      table->SetRecNo(recNo);
      table->ReadRecord();
      table->SetRecordDeleted(true);
    }
    return table;
  }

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
  EXPECT_LT(ReadWholeFile(MemoFile()).size(), memoBefore);
  EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);  // no temporary file left
}

TEST_P(PackTest, FailingWriteLeavesTableAndMemoUntouched) {
  Filled()->Close();
  std::string dbfBefore = ReadWholeFile(folder.File("T.DBF"));
  std::string memoName = MemoFile();
  std::string memoBefore = ReadWholeFile(memoName);
  // Fail the first, and then the second, write to a new file.
  for (int failAt : {1, 2}) {
    TFaultyFileSystem disk;
    disk.suffix = ".TMP";
    auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
    table->SetFileSystem(disk);
    table->SetConnectMode(cmExclusive);
    table->Prepare();
    table->Open(false, false);
    disk.failWriteCall = disk.writes + failAt;
    disk.writeLimit = 3;
    EXPECT_NE(ErrorText([&] { table->PackTable(false, false); }), "(no error)");
    table->Close();
    EXPECT_EQ(ReadWholeFile(folder.File("T.DBF")), dbfBefore);
    EXPECT_EQ(ReadWholeFile(memoName), memoBefore);
    EXPECT_EQ(FilesIn(folder.Path()).size(), 2u);
  }
}

TEST_P(PackTest, ZapLeavesTheHeaderAndAnEmptyMemo) {
  auto table = Filled();
  table->ZapTable();
  EXPECT_EQ(table->GetRecordCount(), 0u);
  std::uint16_t dataOffset = table->DataOffset();
  table->Close();
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  if (GetParam() == dfVisualFoxPro) {
    EXPECT_EQ(bytes.size(), dataOffset);
  } else {
    ASSERT_EQ(bytes.size(), dataOffset + 1u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), format::kEndOfFile);
  }
  EXPECT_EQ(format::GetLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 0u);
  auto reopened = OpenTable(GetParam(), folder.Path(), "T");
  EXPECT_TRUE(AllRecords(*reopened).empty());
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
  auto table = TDBFDBase::GetFileClass(GetParam())(folder.Path(), "T");
  table->DropTable();
  EXPECT_TRUE(FilesIn(folder.Path()).empty());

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
    table->SetRecordDeleted(true);
  }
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
  table->SetRecordDeleted(true);
  bool hadMemoBit = (table->Header()[0] & 0x80) != 0;

  TTableMembers members;
  members.Columns.push_back(c.column);
  table->AlterTableAddField(members);
  table->Close();

  auto reopened = OpenTable(c.format, folder.Path(), "T");
  int added = reopened->GetFieldNo(c.column.Name);
  ASSERT_GE(added, 0);
  std::vector<std::string> seen;
  for (reopened->First(); !reopened->Eof(); reopened->Next()) {
    reopened->ReadRecord();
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
  TVirtualValues values(reopened->GetFieldCount());
  values[0] = Text("ef");
  values[1] = Num(1);
  values[added] = Text("new");
  reopened->InsertRecord(values);
  reopened->ReadRecord();
  EXPECT_EQ(reopened->GetFieldAsString(added), "new");
}

INSTANTIATE_TEST_SUITE_P(Formats, AddFieldTest,
                         ::testing::Values(TAddCase{dfdBaseIII, Column("extra", "char", 4), ""},
                                           TAddCase{dfdBaseIV, Column("notes", "memo"), ""},
                                           TAddCase{dfFoxPro2, Column("notes", "memo"), ""},
                                           TAddCase{dfVisualFoxPro, Column("extra", "char", 4), ""},
                                           TAddCase{dfVisualFoxPro, Column("notes", "memo"), ""}));

TEST(AddField, RequiresExactlyOneColumn) {
  TTempFolder folder;
  auto table = CreateTable(dfdBaseIII, folder.Path(), "T", {Column("name", "char", 6)});
  TTableMembers members;
  members.Columns = {Column("a", "char", 1), Column("b", "char", 1)};
  EXPECT_EQ(ErrorText([&] { table->AlterTableAddField(members); }),
            "Error: Members.Columns length 2 isntead of 1");
}

}  // namespace
}  // namespace tabulith::dbf::test
