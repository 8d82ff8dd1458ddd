// tabulith-dbf check and repair on damaged tables of every format.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "DBFTestSupport.h"
#include "DbfDamage.h"
#include "TestSupport.h"
#include "UDBFFormat.h"
#include "UJsonParser.h"
#include "UJsonValue.h"

namespace tabulith::dbftool::test {
namespace {

using tabulith::test::TTempFolder;

// getline drops each newline, and a final newline yields no empty last line, so the export of 6
// records gives exactly 6 lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TCase {
  TFormatCase Format;
  TDamageCase Damage;
  friend void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Format.Name << "_" << c.Damage.Name;
  }
};

// Every format crossed with every damage, less the two index damages for dBase III: 4 × 11 - 2 =
// 42 cases.
std::vector<TCase> AllCases() {
  std::vector<TCase> cases;
  for (const TFormatCase& format : FormatCases()) {
    for (const TDamageCase& damage : DamageCases()) {
      // dBase III tables have no index file.
      if (damage.NeedsIndex && format.Format == dbf::dfdBaseIII) continue;
      cases.push_back({format, damage});
    }
  }
  return cases;
}

class ToolCheckRepairTest : public ::testing::TestWithParam<TCase> {};

// check finds the damage; repair backs the files up, mends the table so that
// check is clean, dbfread reads it, and every intact record is still there.
TEST_P(ToolCheckRepairTest, CheckFindsRepairMends) {
  const TCase& c = GetParam();
  TTempFolder folder;
  MakeSampleTable(folder.Path(), c.Format, kSampleRows);
  std::string table = TableFile(folder.Path());
  // The fresh table must check clean, so any later finding comes from Damage.
  TToolRun clean = RunTool({"check", table});
  ASSERT_EQ(clean.Status, 0) << clean.Out << clean.Err;
  // Export gives one JSON line per record, kept for comparison after the repair.
  std::vector<std::string> original = Lines(RunTool({"export", table}).Out);
  ASSERT_EQ(original.size(), static_cast<std::size_t>(kSampleRows));

  Damage(folder.Path(), c.Format, c.Damage.Damage);
  // The damaged bytes are kept to compare with the backup that repair should make.
  std::string damaged = tabulith::test::ReadWholeFile(table);
  TToolRun check = RunTool({"check", table});
  // check exits with 1 when it finds damage.
  EXPECT_EQ(check.Status, 1) << check.Err;
  EXPECT_NE(check.Out.find(c.Damage.Finding), std::string::npos) << check.Out << check.Err;

  TToolRun repair = RunTool({"repair", table});
  EXPECT_EQ(repair.Status, 0) << repair.Out << repair.Err;
  EXPECT_NE(repair.Out.find(c.Damage.Change), std::string::npos) << repair.Out;
  // After the repair, check must find nothing.
  TToolRun after = RunTool({"check", table});
  EXPECT_EQ(after.Status, 0) << after.Out << after.Err;
  // The table's own backup holds the damaged bytes, when repair changed it.
  if (std::filesystem::exists(table + ".bak")) {
    EXPECT_EQ(tabulith::test::ReadWholeFile(table + ".bak"), damaged);
  } else {
    // With no table backup, repair changed only other files, such as the memo or index file, so
    // the table must still hold exactly the damaged bytes.
    EXPECT_EQ(tabulith::test::ReadWholeFile(table), damaged);
  }
  if (c.Damage.NeedsIndex) {
    // Index damage is mended by rebuilding the tags, which must back up the index file too.
    EXPECT_TRUE(std::filesystem::exists(IndexFile(folder.Path(), c.Format.Format) + ".bak"))
        << repair.Out;
  }

  std::vector<std::string> repaired = Lines(RunTool({"export", table}).Out);
  // OrphanKey removed the last record from the table itself, so one record fewer comes back.
  std::size_t expected = c.Damage.Damage == TDamage::OrphanKey ? kSampleRows - 1 : kSampleRows;
  ASSERT_EQ(repaired.size(), expected) << repair.Out;
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    // The damaged record may have lost a value to the repair (a cleared number or memo reference),
    // so it is skipped; for OrphanKey, record 6 lies beyond the 5 exported lines anyway.
    if (static_cast<int>(i) + 1 == c.Damage.DamagedRecord) continue;
    EXPECT_EQ(repaired[i], original[i]) << "record " << i + 1;
  }
  // dbfread has no reader for dBase VII's descriptors.
  if (c.Format.Format != dbf::dfdBaseVII && tabulith::test::PythonHasModule("dbfread")) {
    // An outside reader must see the same number of records as export.
    EXPECT_EQ(tabulith::test::ReadWithDbfread(table).size(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, ToolCheckRepairTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           // Test names such as vfp_MemoPastEnd.
                           return std::string(info.param.Format.Name) + "_" +
                                  info.param.Damage.Name;
                         });

TEST(ToolCheckTest, ChecksEveryTableOfAFolderAsJsonLines) {
  TTempFolder folder;
  // FormatCases()[3] is Visual FoxPro; its table gets the damage, while U, a dBase III table with
  // no memo, stays sound.
  MakeSampleTable(folder.Path(), FormatCases()[3], kSampleRows);
  TToolRun made =
      RunTool({"sql", "--format", "dbase3", folder.Path(), "create table U (A char(3))"});
  ASSERT_EQ(made.Status, 0) << made.Err;
  Damage(folder.Path(), FormatCases()[3], TDamage::MemoPastEnd);
  // Given a folder, check goes through each table and prints one JSON line for each; it exits with
  // 1 because one table is damaged.
  TToolRun run = RunTool({"check", "--json", folder.Path()});
  EXPECT_EQ(run.Status, 1);
  std::vector<std::string> lines = Lines(run.Out);
  // Two lines: T's first, then U's.
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  TJsonDocumentPtr damaged = ParseString(lines[0]);
  EXPECT_EQ(damaged->Root()->GetValue("file")->AsText(), folder.Path() + "/T.DBF");
  EXPECT_EQ(damaged->Root()->GetValue("ok")->AsText(), "false");
  // The finding carries the record, field and block as members of their own, besides the message.
  EXPECT_EQ(damaged->Root()->GetValue("findings")->ToString(),
            "[{\"kind\":\"memo\",\"record\":2,\"field\":\"NOTE\",\"block\":7777,"
            "\"message\":\"points to block 7777, past the end of the memo file (11 blocks)\"}]");
  TJsonDocumentPtr sound = ParseString(lines[1]);
  EXPECT_EQ(sound->Root()->GetValue("file")->AsText(), folder.Path() + "/U.DBF");
  EXPECT_EQ(sound->Root()->GetValue("ok")->AsText(), "true");
  EXPECT_EQ(sound->Root()->GetValue("findings")->ElementCount(), 0u);
}

// A tag with a condition holds keys only for the records that meet it: info
// shows the condition; check finds the keys of records it leaves out (the
// condition written into a tag built without it) and is clean once the tag
// is built again with it.
TEST(ToolCheckTest, ATagsConditionDecidesWhichRecordsItHolds) {
  TTempFolder folder;
  // FoxPro 2, whose .CDX index the helper edits.
  const TFormatCase& fox = FormatCases()[2];
  ASSERT_EQ(fox.Format, dbf::dfFoxPro2);
  MakeSampleTable(folder.Path(), fox, kSampleRows);
  std::string table = TableFile(folder.Path());
  // Writes the condition into the AMT tag, which was built without it. AMT is n + 0.25, so records
  // 1-3 (0.25, 1.25, 2.25) fail AMT>2.5 yet still have keys.
  dbf::test::SetCdxFilter(IndexFile(folder.Path(), fox.Format), "AMT", "AMT>2.5");
  // The helper's ASSERTs only return from the helper, so the test stops here if one of them
  // failed.
  if (HasFatalFailure()) return;

  TToolRun info = RunTool({"info", table});
  EXPECT_NE(info.Out.find("for AMT>2.5"), std::string::npos) << info.Out;
  TToolRun stale = RunTool({"check", table});
  EXPECT_EQ(stale.Status, 1) << stale.Out;
  std::vector<std::string> findings;
  for (const std::string& line : Lines(stale.Out)) {
    if (line.find("although its condition leaves it out") != std::string::npos)
      findings.push_back(line);
  }
  EXPECT_FALSE(findings.empty()) << stale.Out;
  // Each such finding must name the AMT tag.
  for (const std::string& line : findings) EXPECT_NE(line.find("AMT"), std::string::npos) << line;

  // reindex builds the tags again, and check then expects the tag to match its condition.
  TToolRun reindex = RunTool({"sql", "--format", fox.Name, folder.Path(), "reindex T"});
  ASSERT_EQ(reindex.Status, 0) << reindex.Err;
  TToolRun clean = RunTool({"check", table});
  EXPECT_EQ(clean.Status, 0) << clean.Out;
}

// A memo file that is gone: check names it, repair makes it again, empty,
// and clears every memo reference; every other value stays as it was.
TEST(ToolRepairTest, MakesAMissingMemoFileAgainEmpty) {
  for (const TFormatCase& format : FormatCases()) {
    SCOPED_TRACE(format.Name);
    TTempFolder folder;
    MakeSampleTable(folder.Path(), format, kSampleRows);
    std::string table = TableFile(folder.Path());
    std::vector<std::string> original = Lines(RunTool({"export", table}).Out);
    std::string memo = MemoFile(folder.Path(), format.Format);
    // remove returns false when nothing was deleted, which would mean there was no memo file to
    // lose.
    ASSERT_TRUE(std::filesystem::remove(memo));

    TToolRun check = RunTool({"check", table});
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Out.find("the memo file " + memo + " is missing"), std::string::npos)
        << check.Out;
    TToolRun repair = RunTool({"repair", table});
    EXPECT_EQ(repair.Status, 0) << repair.Out << repair.Err;
    EXPECT_NE(repair.Out.find("memo file created empty: " + memo), std::string::npos) << repair.Out;
    EXPECT_NE(repair.Out.find("field NOTE: memo reference cleared"), std::string::npos)
        << repair.Out;
    EXPECT_TRUE(std::filesystem::exists(table + ".bak"));
    EXPECT_EQ(RunTool({"check", table}).Status, 0);

    std::vector<std::string> repaired = Lines(RunTool({"export", table}).Out);
    ASSERT_EQ(repaired.size(), original.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
      // NOTE is the sample table's last field, so everything before it must match and the line
      // must end with a null NOTE.
      std::size_t note = original[i].find(",\"NOTE\":");
      ASSERT_NE(note, std::string::npos) << original[i];
      EXPECT_EQ(repaired[i], original[i].substr(0, note) + ",\"NOTE\":null}");
    }
  }
}

TEST(ToolRepairTest, LeavesASoundTableAloneAndKeepsEveryBackup) {
  TTempFolder folder;
  // FormatCases()[1] is dBase VII.
  MakeSampleTable(folder.Path(), FormatCases()[1], kSampleRows);
  std::string table = TableFile(folder.Path());
  TToolRun sound = RunTool({"repair", table});
  EXPECT_EQ(sound.Status, 0);
  // A sound table gives exactly this one line and no backup.
  EXPECT_EQ(sound.Out, table + ": nothing to repair\n");
  EXPECT_FALSE(std::filesystem::exists(table + ".bak"));

  // Each round damages the repaired table again; the repair restored the count to 6, so Damage's
  // check on the count still holds in the second round.
  for (int round = 0; round < 2; ++round) {
    Damage(folder.Path(), FormatCases()[1], TDamage::CountTooHigh);
    TToolRun run = RunTool({"repair", table});
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("record count: 9 -> 6\n"), std::string::npos) << run.Out;
  }
  EXPECT_TRUE(std::filesystem::exists(table + ".bak"));
  // The second repair keeps the first backup and writes the next one beside it.
  EXPECT_TRUE(std::filesystem::exists(table + ".bak2"));
}

}  // namespace
}  // namespace tabulith::dbftool::test

namespace tabulith::dbftool::test {
namespace {

// Damage that leaves nothing to go by: check names it, repair refuses and
// leaves every file as it was.
TEST(ToolRepairTest, RefusesATableWhoseStructureIsUnsound) {
  struct TCase {
    const char* Name;
    // Spoil edits the table bytes in place; Finding is a piece of what check prints.
    void (*Spoil)(std::string& bytes);
    const char* Finding;
  } cases[] = {
      {"record length",
       [](std::string& b) {
         // The FoxPro 2 sample's fields take 40 bytes, so adding 1 to the low byte of the header's
         // record length gives the 41 named in the finding.
         b[dbf::format::kHdrRecLen] = static_cast<char>(b[dbf::format::kHdrRecLen] + 1);
       },
       "the fields take 40 bytes of a record, the header says 41"},
      {"field type", [](std::string& b) { b[32 + dbf::format::kFldType] = 'X'; },
       "the table cannot be opened: "},
      {"short header", [](std::string& b) { b.resize(20); }, "is shorter than a table header"},
  };
  // The field descriptors follow the 32-byte header, so byte 32 + kFldType is the first field's
  // type; cutting the file to 20 bytes leaves less than that header.
  for (const TCase& c : cases) {
    TTempFolder folder;
    MakeSampleTable(folder.Path(), FormatCases()[2], kSampleRows);
    std::string table = TableFile(folder.Path());
    std::string bytes = tabulith::test::ReadWholeFile(table);
    c.Spoil(bytes);
    tabulith::test::WriteWholeFile(table, bytes);
    TToolRun check = RunTool({"check", table});
    EXPECT_EQ(check.Status, 1) << c.Name;
    EXPECT_NE(check.Out.find(c.Finding), std::string::npos) << c.Name << ": " << check.Out;
    TToolRun repair = RunTool({"repair", table});
    // repair refuses with exit 1 and an error, and must not write the table or make a backup.
    EXPECT_EQ(repair.Status, 1) << c.Name;
    EXPECT_NE(repair.Err.find("cannot be repaired"), std::string::npos)
        << c.Name << ": " << repair.Err;
    EXPECT_EQ(tabulith::test::ReadWholeFile(table), bytes) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(table + ".bak")) << c.Name;
  }
}

}  // namespace
}  // namespace tabulith::dbftool::test
