#include "UTableStruct.h"

#include <gtest/gtest.h>

#include "UDBFDateFormatParser.h"
#include "UException.h"

namespace tabulith {
namespace {

// A sample of one column.
TSampleRows Column(std::initializer_list<const char*> values) {
  TSampleRows rows;
  for (const char* value : values) rows.push_back({value});
  return rows;
}

TDateFormatParserFactory DbfFactory(int* calls = nullptr) {
  return [calls](const std::string& type) -> std::unique_ptr<TDateFormatParser> {
    if (calls) ++*calls;
    if (type == "DBF") return std::make_unique<TDBFDateFormatParser>(DefaultLocaleInfo());
    return nullptr;
  };
}

// The float test reads the locale's decimal separator: pin it to ".".
class TableStructTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLocaleInfo(DefaultLocaleInfo()); }
};
using TableStructColumnTest = TableStructTest;

TEST_F(TableStructColumnTest, NumberTestsSkipEmptyAndNotAvailableValues) {
  struct TCase {
    TSampleRows rows;
    bool numbers, integers, floats;
  } cases[] = {
      {Column({"12", "N/A", "", "7"}), true, true, true},
      {Column({"12", "7.5"}), true, false, true},
      {Column({"12", "abc"}), false, false, false},
      {Column({"N/A", ""}), false, false, false},  // nothing left to test
      {Column({"2147483648"}), true, false, true},
      {Column({"-2147483648"}), true, true, true},
      {Column({"9223372036854775808"}), true, false, true},  // read as a decimal number
      {Column({"1e5", " 2.5 "}), true, false, true},
      {Column({"1,5"}), false, false, false},
      {Column({"$1F"}), false, false, false},
      {{}, false, false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AllNumbers(c.rows, 0), c.numbers);
    EXPECT_EQ(AllIntegers(c.rows, 0), c.integers);
    EXPECT_EQ(AllFloats(c.rows, 0), c.floats);
  }
  EXPECT_FALSE(AllIntegers({{"1"}}, 1));  // the first row has no such column
}

TEST_F(TableStructColumnTest, LongTextCountsCharacters) {
  EXPECT_TRUE(AnyLongText(Column({"1", std::string(256, 'x').c_str()}), 0));
  EXPECT_FALSE(AnyLongText(Column({std::string(255, 'x').c_str()}), 0));
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ä";  // 400 bytes, 200 characters
  EXPECT_FALSE(AnyLongText(Column({umlauts.c_str()}), 0));
}

TEST_F(TableStructTest, FieldTypesFollowTheFirstRuleThatHolds) {
  struct TCase {
    TSampleRows rows;
    TFieldType expected;
  } cases[] = {
      {Column({"12", "N/A", "", "7"}), TFieldType::ftInteger},
      {Column({"12", "7.5"}), TFieldType::ftFloat},
      {Column({"12", "abc"}), TFieldType::ftString},
      {Column({"abc", "2020-01-31"}), TFieldType::ftDateTime},  // the last value decides
      {Column({"2020-01-31", "abc"}), TFieldType::ftString},
      {Column({"2020-01-31", std::string(300, 'x').c_str()}), TFieldType::ftMemo},
      {Column({"43831", "43832"}), TFieldType::ftInteger},
      {Column({"0.5"}), TFieldType::ftFloat},
      {Column({"20200131"}), TFieldType::ftDateTime},
      {Column({"202001"}), TFieldType::ftInteger},  // "yyyymm" is no date column
      {Column({"991231"}), TFieldType::ftInteger},  // nor is "yymmdd"
      {Column({"2020-01-31 10:20:30.123"}), TFieldType::ftTimeStamp},
  };
  for (const TCase& c : cases) {
    TTableStruct table;
    table.SetFieldNames({"f"});
    table.ReadSourceSampleForFieldTypes(c.rows);
    EXPECT_EQ(table.FieldType("F"), c.expected) << c.rows.back().front();
  }
}

TEST_F(TableStructTest, DbfStructuresNeverChooseTimeStamps) {
  TTableStruct table(DbfFactory());
  table.SetDBType("DBF");
  table.SetFieldNames({"f"});
  table.ReadSourceSampleForFieldTypes(Column({"2020-01-31 10:20:30.123"}));
  EXPECT_EQ(table.FieldType("f"), TFieldType::ftDateTime);
}

TEST_F(TableStructTest, WithoutSampleRowsEveryFieldIsString) {
  TTableStruct table;
  table.SetFieldNames({"a", "b"});
  table.ReadSourceSampleForFieldTypes({});
  EXPECT_EQ(table.FieldTypesText(), (std::vector<std::string>{"a=ftString", "b=ftString"}));
}

TEST_F(TableStructTest, SamplingFailsWhenFieldsOutnumberColumns) {
  TTableStruct table;
  table.SetFieldNames({"a", "b"});
  TSampleRows rows = {{"1"}, {"2", "3"}};
  try {
    table.ReadSourceSampleForFieldTypes(rows);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: b FieldIndex: 1 >  "
                 "Source Column Count: 1 - 1");
  }
  try {
    table.ReadSourceSampleForToFile(rows);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TTableStruct.ReadSourceSampleForToFile, FieldName: b FieldIndex: 1 >  "
                 "Source Column Count: 1 - 1");
  }
  table.FieldFormats.SetValue("B", "Auto Detect");
  try {
    table.ReadSourceSample(rows);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "TTableStruct.ReadSourceSample, FieldName: B FieldIndex: 1 >  "
                 "Source Column Count: 1 - 1");
  }
}

TEST_F(TableStructTest, ReadSourceSampleDetectsOnlyAutoDetectFormats) {
  TTableStruct table(DbfFactory());
  table.SetDBType("DBF");
  table.SetFieldNames({"start", "stop", "note", "when"});
  table.FieldFormats.SetValue("start", "Auto Detect");
  table.FieldFormats.SetValue("stop", "dd.mm.yyyy");
  table.FieldFormats.SetValue("note", "AUTO DETECT");
  table.FieldFormats.SetValue("when", "auto detect");
  table.FieldFormats.SetValue("elsewhere", "Auto Detect");  // no such source column
  EXPECT_TRUE(table.HasAutoDetectFormats());
  table.ReadSourceSample({{"31/01/2020", "x", "hello", "2020-01-31 10:20:30.5"}});
  EXPECT_EQ(table.FieldFormats.Value("start"), "dd/mm/yyyy");
  EXPECT_EQ(table.FieldFormats.Value("stop"), "dd.mm.yyyy");
  EXPECT_EQ(table.FieldFormats.Value("note"), "yyyy-mm-dd hh:mi:ss");
  EXPECT_EQ(table.FieldFormats.Value("when"), "yyyy-mm-dd hh:mi:ss.n");
  EXPECT_EQ(table.FieldFormats.Value("elsewhere"), "Auto Detect");

  TTableStruct untouched;
  untouched.SetFieldNames({"start"});
  untouched.FieldFormats.SetValue("start", "Auto Detect");
  untouched.ReadSourceSample({});
  EXPECT_EQ(untouched.FieldFormats.Value("start"), "Auto Detect");
}

TEST_F(TableStructTest, ReadSourceSampleForToFileFindsDatesAndNumbers) {
  TTableStruct table(DbfFactory());
  table.SetDBType("DBF");
  table.SetFieldNames({"when", "amount", "name", "serial", "empty"});
  table.FieldFormats.SetValue("old", "x");
  table.NumericFields.push_back("old");
  table.ReadSourceSampleForToFile({{"2020-01-31 10:20:30", "1.5", "bob", "43831", ""},
                                   {"2020-02-01 08:00:00", "N/A", "amy", "43832", ""}});
  EXPECT_EQ(table.FieldFormats.Texts(), (std::vector<std::string>{"when=yyyy-mm-dd hh:mi:ss"}));
  EXPECT_EQ(table.NumericFields, (std::vector<std::string>{"amount", "serial"}));
}

TEST_F(TableStructTest, ParserFollowsTheDatabaseType) {
  int calls = 0;
  TTableStruct table(DbfFactory(&calls));
  EXPECT_EQ(table.DateFormatParser().DefaultFormatName(), "yyyy-mm-dd hh24:mi:ss");
  table.SetDBType("DBF");
  EXPECT_EQ(table.DBType(), "DBF");
  EXPECT_EQ(table.DateFormatParser().DefaultFormatName(), "yyyy-mm-dd hh:mi:ss");
  table.SetDBType("DBF");  // unchanged: the parser is kept
  EXPECT_EQ(calls, 1);
  table.SetDBType("Other");  // a type without a parser of its own
  EXPECT_EQ(table.DateFormatParser().DefaultFormatName(), "yyyy-mm-dd hh24:mi:ss");
  table.SetDBType("");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(table.DateFormatParser().DefaultFormatName(), "yyyy-mm-dd hh24:mi:ss");
}

TEST_F(TableStructTest, ClearEmptiesEverything) {
  TTableStruct table;
  table.SetFieldNames({"a"});
  table.ReadSourceSampleForFieldTypes(Column({"2020-01-31"}));
  EXPECT_TRUE(table.IsDateTimeField("A"));
  table.Schema = "s";
  table.TableName = "t";
  table.UpdateKey = "k";
  table.LoadType = "Append";
  table.FieldFormats.SetValue("a", "x");
  table.FieldNullIfs.SetValue("a", "x");
  table.FieldDBTypes.SetValue("a", "x");
  table.DBFieldNames.push_back("a");
  table.NumericFields.push_back("a");
  table.Clear();
  EXPECT_TRUE(table.Schema.empty() && table.TableName.empty() && table.UpdateKey.empty());
  EXPECT_EQ(table.LoadType, "Replace");
  EXPECT_TRUE(table.FieldFormats.IsEmpty() && table.FieldNullIfs.IsEmpty() &&
              table.FieldDBTypes.IsEmpty());
  EXPECT_TRUE(table.DBFieldNames.empty() && table.NumericFields.empty() &&
              table.FieldNames.empty() && table.FieldTypeMap.empty());
  EXPECT_FALSE(table.IsDateTimeField("a"));
}

}  // namespace
}  // namespace tabulith
