// How the table drives its index object: opening it, keeping keys up to
// date on inserts and edits, creating it with the table. The index formats
// themselves are tested with their own classes; here a recording stand-in
// takes their place.
#include <gtest/gtest.h>

#include <filesystem>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UDBFDBaseIV.h"
#include "UDBFFileClass.h"
#include "UDBFFormat.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::ReadWholeFile;
using tabulith::test::TTempFolder;

struct TIndexLog {
  std::vector<std::string> calls;
  TIndexFieldArray created;
};
TIndexLog* gLog = nullptr;

// One tag named after the field CODE.
class TRecordingIndex : public TDBFIndexFile {
 public:
  void Open() override { gLog->calls.push_back("open"); }
  void Close() override {}
  void ZapIndex() override {}
  int GetIndexNo(const std::string&) const override { return 0; }
  int GetIndexCount() const override { return 1; }
  std::string GetIndexName(int) const override { return "CODE"; }
  std::vector<std::string> GetIndexExpressionFields(int) const override { return {"CODE"}; }
  int GetIndexKeyLength(int) const override { return 4; }
  void AddIndex(int, const std::string&, const std::string&) override {}
  void DeleteIndex(const std::string&) override {}
  void Add(int idxNo, TRecNo recNo, const std::string& key) override {
    gLog->calls.push_back("add " + std::to_string(idxNo) + " " + std::to_string(recNo) + " " + key);
  }
  void Delete(int idxNo, TRecNo recNo, const std::string& key) override {
    gLog->calls.push_back("delete " + std::to_string(idxNo) + " " + std::to_string(recNo) + " " +
                          key);
  }
  static std::unique_ptr<TDBFIndexFile> Make(TDBFDBase&, const std::string&, bool isNew,
                                             const TIndexFieldArray& fields) {
    if (isNew) gLog->created = fields;
    return std::make_unique<TRecordingIndex>();
  }
};

// A dBase V table whose keys are the value's text.
class TKeyedTable : public TDBFDBaseV {
 public:
  using TDBFDBaseV::TDBFDBaseV;
  bool GetIndexKeyData(const TVirtualValue& value, int, std::string& key, int) override {
    key = value.Value.AsString();
    return true;
  }
};

class DBFIndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log;
    saved = RegisteredIndexClass(itMDX);
    RegisterIndexClass(itMDX, &TRecordingIndex::Make);
  }
  void TearDown() override {
    RegisterIndexClass(itMDX, saved);
    gLog = nullptr;
  }
  std::unique_ptr<TKeyedTable> Create() {
    auto table = std::make_unique<TKeyedTable>(folder.Path(), "T");
    TTableMembers members;
    members.Columns = {Column("code", "char", 4), Column("name", "char", 8)};
    members.Constraints = {{ctPrimaryKey, "pk_t", {{0, false}}}};
    table->CreateTable(folder.Path(), "T", members);
    return table;
  }

  TIndexLog log;
  TTempFolder folder;
  TDBFIndexClass saved = nullptr;
};

TEST_F(DBFIndexFileTest, TablesCreatedWithAKeyGetTheirIndexFile) {
  Create()->Close();
  ASSERT_EQ(log.created.size(), 1u);
  EXPECT_EQ(log.created[0].FieldNo, 0);
  EXPECT_EQ(log.created[0].IndexName, "PK_T");
  std::string bytes = ReadWholeFile(folder.File("T.DBF"));
  EXPECT_EQ(bytes[28] & format::kFlagHasIndex, format::kFlagHasIndex);
  EXPECT_EQ(bytes[32 + 31], 1);  // the field's tag flag
  EXPECT_EQ(bytes[64 + 31], 0);
}

TEST_F(DBFIndexFileTest, InsertsAndEditsKeepKeysUpToDate) {
  Create()->Close();
  log.calls.clear();
  TKeyedTable table(folder.Path(), "T");
  table.Prepare();
  table.Open(false, false);
  EXPECT_TRUE(table.GetFieldIsKey(0));
  EXPECT_FALSE(table.GetFieldIsKey(1));
  TVirtualValues first{Text("A1"), Text("x")};
  TVirtualValues second{Text("B2"), Text("y")};
  table.InsertRecord(first);
  table.InsertRecord(second);
  table.SetRecNo(0);
  TVirtualValues edit{Text("C3"), Text("z")};
  table.EditRecord(edit);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open", "add 0 1 A1", "add 0 2 B2",
                                                 "delete 0 1 A1", "add 0 1 C3"}));
}

TEST_F(DBFIndexFileTest, AnIndexThatCannotBeOpenedStopsTheTableUnlessIgnored) {
  Create()->Close();
  RegisterIndexClass(itMDX, nullptr);
  auto open = [&] { OpenTable(dfdBaseV, folder.Path(), "T"); };
  EXPECT_THROW(open(), Exception);
  auto table = TDBFDBase::GetFileClass(dfdBaseV)(folder.Path(), "T");
  table->SetIgnoreIndexErrors(true);
  table->Prepare();
  EXPECT_TRUE(table->Open(false, false));
  EXPECT_EQ(table->IndexFile(), nullptr);
}

// A table whose header announces a production index that the variant it is
// opened as cannot keep up to date (here a dBase IV table opened as dBase
// III) refuses every write that would leave the index behind, unless index
// errors are to be ignored; opened as what it is, it is written and its
// index kept.
TEST(DBFUnkeptIndexTest, WritesAreRefusedUnlessIndexErrorsAreIgnored) {
  TTempFolder folder;
  auto created = TDBFDBase::GetFileClass(dfdBaseIV)(folder.Path(), "T");
  TTableMembers members;
  members.Columns = {Column("NAME", "char", 8)};
  members.Constraints = {{ctPrimaryKey, "", {{0}}}};
  created->CreateTable(folder.Path(), "T", members);
  created->Close();

  auto asDBase3 = OpenTable(dfdBaseIII, folder.Path(), "T");
  TVirtualValues values{Text("x")};
  std::string message = "Table " + folder.File("T.DBF") +
                        " cannot be changed as dfdBaseIII: its index " + folder.File("T.MDX") +
                        " would not be kept up to date";
  try {
    asDBase3->InsertRecord(values);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), message);
  }
  EXPECT_THROW(asDBase3->PackTable(false, true), Exception);
  EXPECT_EQ(asDBase3->GetRecordCount(), 0u);
  asDBase3->SetIgnoreIndexErrors(true);
  asDBase3->InsertRecord(values);
  EXPECT_EQ(asDBase3->GetRecordCount(), 1u);
  asDBase3->Close();

  auto detected = OpenTable(DetectDBFFormat(folder.File("T.DBF"), dfAuto), folder.Path(), "T");
  ASSERT_NE(detected->IndexFile(), nullptr);
  values = {Text("y")};
  detected->InsertRecord(values);
  EXPECT_EQ(detected->IndexFile()->CollectCandidates(0, 0, "y       "), std::vector<TRecNo>{2});
}

}  // namespace
}  // namespace tabulith::dbf::test

namespace tabulith::dbf::test {
namespace {

// Record numbers past 2^31: a table (a sparse file) whose header counts
// more records than a signed 32-bit int holds. The last record is
// written, a record is inserted after it, and both are found through the
// tags and by their row ids.
TEST(DBFHighRecordNumberTest, RecordsPastTwoToTheThirtyFirstAreKeyedAndFound) {
  for (TDBFFormat format : {dfdBaseIV, dfFoxPro2}) {
    SCOPED_TRACE(DBFFormatName(format));
    TTempFolder folder;
    {
      auto table = TDBFDBase::GetFileClass(format)(folder.Path(), "T");
      TTableMembers members;
      members.Columns = {Column("NAME", "char", 1)};
      members.Constraints = {{ctPrimaryKey, "", {{0}}}};
      table->CreateTable(folder.Path(), "T", members);
    }
    const std::uint32_t count = 0x80000010u;
    std::string header = ReadWholeFile(folder.File("T.DBF"));
    std::uint16_t dataOffset = format::GetLE16(&header[8]);
    std::uint16_t recordLength = format::GetLE16(&header[10]);
    format::PutLE32(&header[4], count);
    folder.Write("T.DBF", header.substr(0, dataOffset));
    std::filesystem::resize_file(folder.File("T.DBF"),
                                 dataOffset + std::uint64_t{count} * recordLength + 1);

    TDBFConnection connection;
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(format);
    connection.Connect();
    auto exec = [&](const std::string& sql) {
      TDBFDirectCommand command(connection);
      command.SetSQL(sql);
      std::vector<std::string> values;
      for (bool row = command.Execute(); row; row = command.Fetch()) {
        values.push_back(command.ColumnValue(0).AsString());
      }
      return values;
    };
    std::string last = std::to_string(count);
    std::string next = std::to_string(std::uint64_t{count} + 1);
    exec("update T set NAME = 'q' where rowid = " + last);
    exec("insert into T (NAME) values ('z')");
    EXPECT_EQ(exec("select rowid from T where NAME = 'q'"), std::vector<std::string>{last});
    EXPECT_EQ(exec("select rowid from T where NAME = 'z'"), std::vector<std::string>{next});
    EXPECT_EQ(exec("select NAME from T where rowid = " + next), std::vector<std::string>{"z"});
    connection.Disconnect();

    auto table = OpenTable(format, folder.Path(), "T");
    EXPECT_EQ(table->GetRecordCount(), std::uint64_t{count} + 1);
    EXPECT_EQ(table->IndexFile()->CollectCandidates(0, 0, "q"), std::vector<TRecNo>{count});
  }
}

}  // namespace
}  // namespace tabulith::dbf::test
