#include "UDBDictionary.h"

#include "DestTestSupport.h"
#include "UConfigSettings.h"
#include "UDBHelper.h"
#include "UException.h"
#include "UFieldTypeMap.h"

namespace tabulith {
namespace {

using test::TDestTest;

TEST(DBFDBHelperTest, QuotesEveryNameSoThatItStaysOneName) {
  TDBFDBHelper helper;
  const std::pair<const char*, const char*> cases[] = {
      {"orders", "[orders]"}, {"[orders]", "[orders]"}, {"my table", "[my table]"},
      {"select", "[select]"}, {"a]b", "\"a]b\""},       {"a\"b]", "\"a\"\"b]\""},
      {"[a]b]", "\"[a]b]\""}, {"x[y", "[x[y]"},         {"Müller", "[Müller]"},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(helper.QuoteName(name), quoted) << name;
  EXPECT_EQ(helper.GetQualifiedName("", " orders "), "[orders]");
  EXPECT_EQ(helper.JoinQuotedNames({"a", "b c"}), "[a],[b c]");
  EXPECT_EQ(helper.EscapeText("O'Hara"), "O''Hara");
  EXPECT_EQ(helper.GetLongTextTypeName(), "Memo");
  EXPECT_EQ(helper.GetBinaryTypeName(), "General");
  EXPECT_EQ(helper.GetStringToDateFunction("date"), "");
}

TEST(DBFDBHelperTest, AdjustsTypesToTheFolderFormat) {
  auto adjusted = [](const std::string& format) {
    TNameValueList types;
    types.Add("a", "varchar(254)");
    types.Add("b", "datetime");
    types.Add("c", "integer");
    types.Add("d", "memo");
    types.Add("e", "varchar(255)");
    types.Add("f", "float(20,2)");
    types.Add("g", "Logical");
    TDBFDBHelper::AdjustFieldTypesForFormat(types, format);
    return types.Texts();
  };
  // Visual FoxPro keeps its types; only text goes into character fields and
  // decimals into numeric ones.
  std::vector<std::string> visualFoxPro = {"a=char(254)", "b=datetime",      "c=integer", "d=memo",
                                           "e=char(254)", "f=numeric(20,2)", "g=Logical"};
  EXPECT_EQ(adjusted("dfAuto"), visualFoxPro);
  EXPECT_EQ(adjusted("dfVisualFoxPro"), visualFoxPro);
  EXPECT_EQ(adjusted("dfdBaseIV"),
            (std::vector<std::string>{"a=char(254)", "b=date", "c=numeric", "d=memo", "e=char(254)",
                                      "f=numeric(20,2)", "g=Logical"}));
  // dBase VII has a date-time type of its own.
  EXPECT_EQ(adjusted("dfdBaseVII")[1], "b=timestamp");
}

class TypeMapTest : public TDestTest {
 protected:
  std::vector<std::string> Mapped(const std::string& format,
                                  std::map<std::string, int, TCaseInsensitiveLess> digits = {}) {
    if (!Connection().Connected()) Logon(format);
    TNameValueList sampled;
    sampled.Add("id", "ftInteger");
    sampled.Add("name", "ftString");
    sampled.Add("born", "ftDateTime");
    sampled.Add("stamp", "ftTimeStamp");
    sampled.Add("note", "ftMemo");
    sampled.Add("score", "ftFloat");
    TTableCreateHelper helper;
    helper.MapSourceTypes(sampled, "DBF", digits);
    return helper.MappedTypes.Texts();
  }
};

TEST_F(TypeMapTest, VisualFoxProKeepsTheGenericTypes) {
  EXPECT_EQ(Mapped("dfAuto"),
            (std::vector<std::string>{"id=integer", "name=char(254)", "born=datetime",
                                      "stamp=datetime", "note=memo", "score=numeric"}));
}

TEST_F(TypeMapTest, DBaseIIIGetsItsOwnTypesAndFloatsKeepTheirDecimals) {
  EXPECT_EQ(Mapped("dfdBaseIII", {{"score", 3}}),
            (std::vector<std::string>{"id=numeric", "name=char(254)", "born=date", "stamp=date",
                                      "note=memo", "score=numeric(20,3)"}));
}

TEST_F(TypeMapTest, SingleTypes) {
  Logon("dfVisualFoxPro");
  TGenericFieldTypeMap map;
  EXPECT_EQ(map.MapType("ftString"), "");  // no map selected yet
  map.SelectMap("DBF");
  EXPECT_EQ(map.MapType("ftSmallint"), "varchar(254)");
  EXPECT_EQ(map.MapType("ftLargeint"), "numeric");
  EXPECT_EQ(map.MapType("ftTime"), "datetime");
  TConfigSettings settings;
  settings.defaultFieldType = "memo";
  SetConfigSettings(settings);
  EXPECT_EQ(map.MapType("ftString"), "memo");
  EXPECT_EQ(map.MapType("ftWideString"), "varchar(254)");
}

TEST(FractionDigitsTest, CountsDigitsAfterThePoint) {
  std::vector<std::vector<std::string>> rows = {{"1.5"}, {"12.340"}, {"x"}, {"7"}, {"1.25e3"}};
  EXPECT_EQ(FractionDigitsOf(rows, 0), 3);
  EXPECT_EQ(FractionDigitsOf(rows, 1), 0);
}

class DictionaryTest : public TDestTest {
 protected:
  DictionaryTest() {
    Logon("dfdBaseIV");
    Execute(
        "create table [orders] ([custno] numeric(8,0), [name] char(30), [amount] numeric(10,2), "
        "[born] date, [note] memo, [ok] logical)");
    Execute("create index custno on [orders] ([custno])");
    Execute("create index born on [orders] ([born])");
  }
  TDBDictionary& Dictionary() { return Factory().GetDBDictionary(); }
};

TEST_F(DictionaryTest, ReadsTablesColumnsAndIndexedFields) {
  EXPECT_FALSE(Dictionary().HasSchemas());
  EXPECT_EQ(Dictionary().GetTableNames(""), (std::vector<std::string>{"ORDERS"}));
  EXPECT_TRUE(Dictionary().GetViewNames("").empty());
  EXPECT_EQ(Dictionary().GetDBFieldTypes("", "orders").Texts(),
            (std::vector<std::string>{"CUSTNO=bigint", "NAME=varchar(30)", "AMOUNT=numeric(10,2)",
                                      "BORN=date", "NOTE=text", "OK=boolean"}));
  std::unique_ptr<TTableInfo> info = Dictionary().GetTableInfo("", "orders");
  EXPECT_EQ(info->FieldNames.size(), 6u);
  EXPECT_EQ(info->FieldTypes.Value("CUSTNO"), "bigint(8)");
  EXPECT_EQ(info->IndexColumns.Texts(), (std::vector<std::string>{"CUSTNO=CUSTNO", "BORN=BORN"}));
  EXPECT_EQ(info->IndexTypes.Value("CUSTNO"), "NON_UNIQUE");
  EXPECT_EQ(Dictionary().GetKeyCandidates("", "orders"),
            (std::vector<std::string>{"CUSTNO", "BORN"}));
  EXPECT_EQ(Dictionary().GetSelectSql("", "orders"), "select * from [orders]");
  EXPECT_EQ(Dictionary().GetDropTableSql("", "a b"), "drop table [a b]");
  EXPECT_EQ(Dictionary().GetFieldNames("", "orders").size(), 6u);
  EXPECT_TRUE(Dictionary().GetFieldNames("", "missing").empty());
}

TEST_F(DictionaryTest, FillStructReadsTheLiveTable) {
  TDBTableStruct tableStruct;
  tableStruct.SetFactory(&Factory());
  EXPECT_EQ(tableStruct.DBType(), "DBF");
  tableStruct.TableName = "orders";
  tableStruct.FillStruct();
  EXPECT_EQ(tableStruct.FieldNames,
            (std::vector<std::string>{"CUSTNO", "NAME", "AMOUNT", "BORN", "NOTE", "OK"}));
  EXPECT_EQ(tableStruct.DBFieldNames, tableStruct.FieldNames);
  EXPECT_EQ(tableStruct.FieldType("born"), TFieldType::ftDate);
  EXPECT_EQ(tableStruct.FieldType("note"), TFieldType::ftMemo);
  EXPECT_EQ(tableStruct.FieldType("ok"), TFieldType::ftBoolean);
  EXPECT_EQ(tableStruct.FieldDBTypes.Value("amount"), "numeric(10,2)");
  tableStruct.TableName = "missing";
  EXPECT_THROW(tableStruct.FillStruct(), Exception);
}

}  // namespace
}  // namespace tabulith
