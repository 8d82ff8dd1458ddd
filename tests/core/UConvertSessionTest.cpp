/*
 * Tests how a convert type splits into its parts and set kind, how a session file's section and
 * types are found, and how a convert session saves, loads, samples and prepares its source. The
 * engine fixture supplies a temp folder, an in-memory table store and a session factory, so each
 * session reads tables put with PutMemoryTable. Column selection is checked in two forms, as
 * indexes and as names, and the name decides which column is read once PrepareConvert or ConfigOne
 * has run. ConfigOne must be called with an item index before the item or the destination's
 * first/last flags are read.
 */
#include "UConvertSession.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "UDateFormatMatcher.h"
#include "UException.h"
#include "UIniFile.h"
#include "UTableStruct.h"

namespace tabulith {
namespace {

using test::PutMemoryTable;
using test::ReadWholeFile;
using test::TEngineTest;
using test::TMemoryChoiceOptions;
using test::TMemorySourceOptions;

// One expected split per convert type; in every case exactly one of the three set-kind flags is
// true.
struct TTypeCase {
  const char* convertType;
  const char* sourceType;
  const char* destType;
  bool oneToOne, nToOne, nToN;
  const char* itemType;
};

TEST(ConvertTypeOptionsTest, SplitsTheConvertTypeAndTellsTheSetKind) {
  const TTypeCase cases[] = {
      {"JsonToTable", "Json", "Table", true, false, false, "Json"},
      {"JsonSetToTable", "JsonSet", "Table", false, true, false, "Json"},
      {"JsonSetToTableSet", "JsonSet", "TableSet", false, false, true, "Json"},
      {"TxtToJson", "Txt", "Json", true, false, false, "Txt"},
  };
  for (const TTypeCase& c : cases) {
    TConvertTypeOptions type(c.convertType);
    EXPECT_EQ(type.SourceType, c.sourceType) << c.convertType;
    EXPECT_EQ(type.DestType, c.destType) << c.convertType;
    EXPECT_EQ(type.Is1To1(), c.oneToOne) << c.convertType;
    EXPECT_EQ(type.IsNTo1(), c.nToOne) << c.convertType;
    EXPECT_EQ(type.IsNToN(), c.nToN) << c.convertType;
    // The item type of a set source drops its Set suffix: JsonSet gives Json, while Txt stays Txt.
    EXPECT_EQ(TConvertTypeOptions::ItemTypeOf(type.SourceType), c.itemType) << c.convertType;
  }
  // An unset SourceStoreType still prints its label, followed by an empty value.
  EXPECT_EQ(TConvertTypeOptions("JsonSetToTable").Description(),
            "ConvertType: JsonSetToTable, SourceType: JsonSet, DestType: Table, SourceStoreType: ");
  EXPECT_EQ(TConvertTypeOptions::SetKindWordOf("TableSet"), "tables");
  EXPECT_EQ(TConvertTypeOptions::SetKindWordOf("MongoCollectionSet"), "collections");
  EXPECT_EQ(TConvertTypeOptions::SetKindWordOf("JsonSet"), "files");
}

TEST(ConvertTypeOptionsTest, FindsTheSectionInTheFixedOrder) {
  // The match ignores case ([LOAD] gives Load) and returns the canonical spelling; Load wins
  // although [Export] comes first in the text, so the order of candidate names decides, not their
  // place in the file.
  EXPECT_EQ(TConvertTypeOptions::FindSessionSection("[Export]\r\na=1\r\n[LOAD]\r\n"), "Load");
  // [convert] is in the text, yet Unload is what comes back.
  EXPECT_EQ(TConvertTypeOptions::FindSessionSection("[convert]\r\n[Unload]"), "Unload");
  EXPECT_EQ(TConvertTypeOptions::FindSessionSection("[Import]"), "Import");
  // A key named load is not a section, and no match gives an empty string rather than an error.
  EXPECT_EQ(TConvertTypeOptions::FindSessionSection("[Other]\r\nload=1"), "");
}

// The b.jin file has SourceType alone, without ConvertType and DestType, so it reads as no type; a
// file that does not exist also gives an empty result instead of throwing.
TEST(ConvertTypeOptionsTest, ReadsTheTypesOfASessionFileOnlyWhenBothAreThere) {
  test::TTempFolder temp;
  std::string full = temp.Write("a.jin",
                                "[Load]\r\nConvertType=JsonToTable\r\nSourceType=Json\r\n"
                                "DestType=Table\r\n");
  auto type = TConvertTypeOptions::FromSessionFile(full);
  ASSERT_TRUE(type);
  EXPECT_EQ(type->SourceType, "Json");
  EXPECT_EQ(type->ConvertType, "JsonToTable");
  EXPECT_FALSE(
      TConvertTypeOptions::FromSessionFile(temp.Write("b.jin", "[Load]\r\nSourceType=Json\r\n")));
  EXPECT_FALSE(TConvertTypeOptions::FromSessionFile(temp.File("missing.jin")));
}

class ConvertSessionTest : public TEngineTest {};

// ErrorsToAllow is 0 when constructed but 50 after loading a section that has no such key, so the
// file default and the constructor default differ.
TEST_F(ConvertSessionTest, RowsSelectAndMiscDefaults) {
  std::string path = temp_.Write("s.mif", "[Load]\r\nLoadRowsType=Part\r\n");
  TIniFile ini(path);
  TConvertMiscOptions misc;
  EXPECT_EQ(misc.ErrorsToAllow, 0);
  misc.LoadFromFile(ini, "Load");
  EXPECT_EQ(misc.ErrorsToAllow, 50);
  TConvertRowsSelectOptions rows;
  EXPECT_EQ(rows.LoadRowsType, "");
  rows.LoadFromFile(ini, "Load");
  EXPECT_TRUE(rows.IsPart());
  rows.LoadRowsType = "All";
  rows.LoadRows = 7;
  TIniFile out(temp_.File("out.ini"));
  // With LoadRowsType All the row count is written as 0, not the 7 held in memory.
  rows.SaveToFile(out, "Load");
  EXPECT_EQ(out.ReadInteger("Load", "LoadRows", -1), 0);
}

// SaveToFile copies the old file to .bak, then merges its keys into the file, so the unrelated
// Old=1 key survives. Indexes are stored one-based: the selection 0 and 2 is written as 1|3.
// Saving also sets the session's file name and puts the path in the MRU list.
TEST_F(ConvertSessionTest, SavesAndLoadsEveryModelAndKeepsABackup) {
  PutMemoryTable("t", {{"a", "b", "c"}, {{"1", "2", "3"}}, ""});
  auto session = MemorySession("t", temp_.File("out.csv"));
  TSourceOptions& source = session->CurrentSourceOptions();
  source.SelectedColumns = {"0", "2"};
  source.SelectedColumnNames = {"a", "c"};
  source.MapColumns = true;
  session->RowsSelectOptions().LoadRowsType = "Part";
  session->RowsSelectOptions().LoadRows = 5;
  session->RowsSelectOptions().SkipRows = 2;
  session->MiscOptions().ErrorsToAllow = 9;
  session->MiscOptions().LogFile = temp_.File("run.log");

  std::string path = temp_.Write("s.mif", "[Load]\r\nOld=1\r\n");
  session->SaveToFile(path);
  EXPECT_EQ(ReadWholeFile(path + ".bak"), "[Load]\r\nOld=1\r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Load", "ConvertType", ""), "MemoryToTable");
  EXPECT_EQ(ini.ReadString("Load", "Columns", ""), "1|3");
  EXPECT_EQ(ini.ReadString("Load", "SelectedColumnNames", ""), "a|c");
  EXPECT_EQ(ini.ReadString("Load", "Old", ""), "1");
  EXPECT_EQ(session->FileName(), path);
  EXPECT_EQ(session->MruList().Items(), std::vector<std::string>{path});

  // The loaded session reports OriginColumns a,b,c even though the test never set them before
  // saving, and IsSame holds until a misc option differs.
  auto loaded = factory_.LoadSession(path);
  EXPECT_TRUE(loaded->IsSame(*session));
  EXPECT_EQ(loaded->CurrentSourceOptions().SelectedColumns, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(loaded->CurrentSourceOptions().OriginColumns,
            (std::vector<std::string>{"a", "b", "c"}));
  loaded->MiscOptions().ErrorsToAllow = 10;
  EXPECT_FALSE(loaded->IsSame(*session));
}

// With 12 rows in the table the sample keeps only the first ten, in order, so row 9 holds "9".
TEST_F(ConvertSessionTest, SampleHoldsColumnsAndAtMostTenRows) {
  test::TMemoryTable table{{"a", "b"}, {}, ""};
  for (int i = 0; i < 12; ++i) table.rows.push_back({std::to_string(i), "x"});
  PutMemoryTable("t", table);
  auto session = MemorySession("t", temp_.File("out.csv"));
  TSourceOptions& source = session->CurrentSourceOptions();
  source.ReadSourceSample();
  EXPECT_EQ(source.OriginColumns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(source.SampleRows.size(), 10u);
  EXPECT_EQ(source.SampleRows[9], (TSampleRow{"9", "x"}));
}

TEST_F(ConvertSessionTest, SelectionRulesOfThePreparedSource) {
  PutMemoryTable("t", {{"a", "b", "c"}, {{"1", "2", "3"}}, ""});
  auto session = MemorySession("t", temp_.File("out.csv"));
  TSourceOptions& source = session->CurrentSourceOptions();

  // No selection: every column.
  source.PrepareConvert();
  // With no selection the reader handed out is the raw reader object itself, with no filtering
  // layer in between.
  EXPECT_TRUE(source.IsAllColumnsSelected());
  EXPECT_EQ(&source.DataReader(), &source.DataReaderObject());
  EXPECT_EQ(source.TableStruct().FieldNames, (std::vector<std::string>{"a", "b", "c"}));

  // An index past the sampled columns drops the whole selection.
  source.SelectedColumns = {"0", "3"};
  source.SelectedColumnNames = {"a", "d"};
  source.PrepareConvert();
  // Index 3 does not exist among the three sampled columns, so the whole selection falls back to
  // 0, 1, 2 rather than keeping the valid index 0.
  EXPECT_EQ(source.SelectedColumns, (std::vector<std::string>{"0", "1", "2"}));

  // A stored name that no longer exists reads as an empty column.
  source.SelectedColumns = {"2", "1"};
  source.SelectedColumnNames = {"C", "gone"};
  // "C" matches column c at index 2 although the case differs, and "gone" matches nothing, so the
  // indexes become 2 and -1; the filtered reader then returns "3" and an empty value.
  source.PrepareConvert();
  TDataReader& reader = source.DataReader();
  ASSERT_NE(&reader, &source.DataReaderObject());
  reader.Open();
  EXPECT_EQ(reader.ColumnCount(), 2);
  EXPECT_EQ(reader.FilteredValue(0), "3");
  EXPECT_EQ(reader.FilteredValue(1), "");
  EXPECT_EQ(source.SelectedColumns, (std::vector<std::string>{"2", "-1"}));
}

// Naming the source table "t" as the log file makes ConfigOne throw; a log file in the temp folder
// passes.
TEST_F(ConvertSessionTest, ConfigOneRefusesALogFileThatIsTheSource) {
  PutMemoryTable("t", {{"a"}, {{"1"}}, ""});
  auto session = MemorySession("t", temp_.File("out.csv"));
  session->MiscOptions().LogFile = "t";
  try {
    session->ConfigOne(0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Log File can not set to Source Data File.");
  }
  session->MiscOptions().LogFile = temp_.File("run.log");
  session->ConfigOne(0);
  // For a one-to-one session the item points straight at the session's current source options.
  EXPECT_EQ(session->Item().SourceOptions, &session->CurrentSourceOptions());
  EXPECT_FALSE(session->Item().IsMultiItem);
}

// With three items, only item 0 is marked first and only item 2 is marked last, while item 1 is
// neither.
TEST_F(ConvertSessionTest, NTo1ItemsTellTheDestinationTheirPlace) {
  PutMemoryTable("t1", {{"a"}, {{"1"}}, ""});
  PutMemoryTable("t2", {{"a"}, {{"2"}}, ""});
  PutMemoryTable("t3", {{"a"}, {{"3"}}, ""});
  auto session = MemorySetSession({"t1", "t2", "t3"}, temp_.File("out.csv"));
  EXPECT_EQ(session->ItemCount(), 3);
  TDestOptions& dest = session->CurrentDestOptions();
  const bool firsts[] = {true, false, false};
  const bool lasts[] = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    session->ConfigOne(i);
    EXPECT_TRUE(dest.IsNTo1);
    EXPECT_EQ(dest.IsFirstItem, firsts[i]) << i;
    EXPECT_EQ(dest.IsLastItem, lasts[i]) << i;
    EXPECT_EQ(session->SourceItemName(), "t" + std::to_string(i + 1));
    EXPECT_TRUE(session->Item().IsMultiItem);
  }
  EXPECT_EQ(session->CurrentSourceOptions().SetType, "SetTypeNTo1");
}

// Without MapColumns, ConfigOne on the second item clears the selection made for the first.
TEST_F(ConvertSessionTest, NTo1SelectionIsResetPerItemUnlessColumnsAreMapped) {
  PutMemoryTable("t1", {{"a", "b"}, {{"1", "2"}}, ""});
  PutMemoryTable("t2", {{"b", "c", "d"}, {{"3", "4", "5"}}, ""});
  auto session = MemorySetSession({"t1", "t2"}, temp_.File("out.csv"));
  TSourceOptions& source = session->CurrentSourceOptions();
  source.SelectedColumns = {"1"};
  source.SelectedColumnNames = {"b"};
  session->ConfigOne(1);
  EXPECT_TRUE(source.SelectedColumns.empty());

  // With MapColumns the name b is looked up again in t2, where it sits at index 0, so the value
  // read is "3" and not t2's column 1.
  source.MapColumns = true;
  source.SelectedColumns = {"1"};
  source.SelectedColumnNames = {"b"};
  session->ConfigOne(1);
  source.PrepareConvert();
  TDataReader& reader = source.DataReader();
  reader.Open();
  EXPECT_EQ(reader.ColumnCount(), 1);
  EXPECT_EQ(reader.FilteredValue(0), "3");
}

// Only t1 exists in the store; loading samples the first item alone, so the missing t2 does no
// harm. Columns=2 is one-based and reads back as index 1.
TEST_F(ConvertSessionTest, LoadingAnNTo1SessionSamplesTheFirstItem) {
  PutMemoryTable("t1", {{"a", "b"}, {{"1", "2"}}, ""});
  std::string path = temp_.Write("s.min", "[Load]\r\nMemoryTables=t1|t2\r\nColumns=2\r\n");
  auto session = factory_.LoadSession(path);
  EXPECT_EQ(session->ConvertTypeOptions().ConvertType, "MemorySetToTable");
  EXPECT_EQ(session->ItemCount(), 2);
  EXPECT_EQ(session->CurrentSourceOptions().SelectedColumns, std::vector<std::string>{"1"});
  EXPECT_EQ(session->CurrentSourceOptions().OriginColumns, (std::vector<std::string>{"a", "b"}));

  // A set without items loads without sampling anything.
  auto empty = factory_.LoadSession(temp_.Write("e.min", "[Load]\r\nMapColumns=1\r\n"));
  EXPECT_EQ(empty->ItemCount(), 0);
  EXPECT_TRUE(empty->CurrentSourceOptions().MapColumns);
}

// A matcher that knows one date field.
class TBornMatcher : public TDateFormatMatcher {
 public:
  bool IsDateColumn(std::string_view name) const override { return name == "born"; }
};

// Text destination whose date matcher recognises only the born field.
class TDatedDest : public test::TTestTxtDestOptions {
 public:
  const TDateFormatMatcher* DateFormatMatcher() const override { return &matcher_; }

 private:
  TBornMatcher matcher_;
};

// AddField keeps a format only for a date field and drops "x" on the unnamed field, though that
// name still joins FieldNames. A null-if text is kept for any field, and the trailing 1 puts id
// among the flagged fields. AddLoadedField keeps any non-empty format, so id=#0 survives there,
// and IsSame also compares the null-if map.
TEST(DestOptionsTest, AddFieldKeepsFormatsOfDateFieldsOnlyWhileLoadingKeepsAll) {
  TDatedDest dest;
  dest.AddField({"born", "yyyy-mm-dd", "", 0});
  dest.AddField({"id", "#0", "N/A", 1});
  dest.AddField({"", "x", "", 0});
  EXPECT_EQ(dest.FieldNames, (std::vector<std::string>{"born", "id", ""}));
  EXPECT_EQ(dest.FieldFormats.Texts(), std::vector<std::string>{"born=yyyy-mm-dd"});
  EXPECT_EQ(dest.FieldNullIfs.Texts(), std::vector<std::string>{"id=N/A"});
  EXPECT_EQ(dest.FlaggedFields, std::vector<std::string>{"id"});
  dest.ClearFields();
  dest.AddLoadedField({"id", "#0", "", 0});
  dest.AddLoadedField({"name", "", "", 0});
  EXPECT_EQ(dest.FieldFormats.Texts(), std::vector<std::string>{"id=#0"});
  TDatedDest other;
  other.AddLoadedField({"id", "#0", "", 0});
  other.AddLoadedField({"name", "", "", 0});
  EXPECT_TRUE(dest.IsSame(other));
  other.FieldNullIfs.SetValue("name", "-");
  EXPECT_FALSE(dest.IsSame(other));
}

}  // namespace
}  // namespace tabulith
