#include "USqlCreator.h"

#include "DestTestSupport.h"
#include "UDBDictionary.h"
#include "UDBFDateFormatParser.h"
#include "UDestinationClasses.h"
#include "UException.h"

namespace tabulith {
namespace {

// A structure as the table destination fills it, without a database.
class SqlCreatorTest : public ::testing::Test {
 protected:
  SqlCreatorTest() {
    RegisterDestinationClasses();
    s_.SetDBType("DBF");
    s_.TableName = "T";
    Field("city", TFieldType::ftString, "varchar(5)");
    Field("amount", TFieldType::ftFloat, "numeric(10,2)");
    Field("qty", TFieldType::ftInteger, "integer");
    Field("ok", TFieldType::ftBoolean, "boolean");
    Field("born", TFieldType::ftDate, "date");
    Field("stamp", TFieldType::ftDateTime, "timestamp");
    Field("note", TFieldType::ftMemo, "text");
    Field("big", TFieldType::ftLargeint, "bigint(20)");
    s_.FieldNullIfs.SetValue("city", "N/A");
    s_.FieldNullIfs.SetValue("ok", "x");
    creator_.SetTableStruct(&s_);
    creator_.Prepare();
  }
  void Field(const std::string& name, TFieldType type, const std::string& dbType) {
    s_.FieldNames.push_back(name);
    s_.FieldTypeMap[name] = type;
    s_.FieldDBTypes.SetValue(name, dbType);
  }
  int Index(const std::string& name) {
    for (std::size_t i = 0; i < s_.FieldNames.size(); ++i)
      if (s_.FieldNames[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::string Lit(const std::string& field, const std::string& value) {
    return creator_.FormatValue(Index(field), value);
  }

  TDBTableStruct s_;
  TSqlCreator creator_;
};

TEST_F(SqlCreatorTest, LiteralsByFieldKind) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"city", "O'Brien", "'O''Brien'"},  // quotes doubled
      {"city", "a'&b", "'a''&b'"},        // nothing dropped around "&"
      {"city", "null", "null"},
      {"city", "(null)", "null"},
      {"city", "NULL", "'NULL'"},
      {"city", "", "''"},
      {"city", "n/a", "null"},  // NULLIF, any case
      {"note", "line 1\r\nline 2", "'line 1\r\nline 2'"},
      {"amount", "(1,234.50)", "1234.5"},  // parentheses dropped, sign kept
      {"amount", "NaN", "null"},
      {"amount", "n/a", "null"},
      {"amount", "--", "null"},
      {"amount", "", "null"},
      {"amount", "-0.50", "-0.5"},
      {"amount", "\r\n-0.50 ", "-0.5"},  // line breaks and blanks around
      {"amount", " Null\r\n", "null"},
      {"amount", "NA", "null"},
      {"amount", "1234567890.1234567", "'1234567890.1234567'"},  // beyond a double's digits
      {"big", "123456789012345678", "123456789012345678"},
      {"qty", " 42 ", "42"},
      {"qty", "12.0", "12"},
      {"ok", "true", "1"},
      {"ok", "F", "0"},
      {"ok", "Y", "1"},
      {"ok", "no", "0"},
      {"ok", "0", "0"},
      {"ok", "2", "1"},
      {"ok", "", "null"},
      {"ok", "X", "null"},       // NULLIF
      {"ok", " TRUE\r\n", "1"},  // words in any case, blanks around
      {"ok", "Yes", "1"},
      {"ok", "FALSE", "0"},
      {"ok", "\xE6\x98\xAF", "1"},  // 是
      {"ok", "Null", "null"},
      {"ok", "(NULL)", "null"},
      {"ok", "N/A", "null"},
      {"ok", "-0.0", "0"},
      {"ok", "1E2", "1"},
      {"born", "1899-12-31", "null"},
      {"born", "0000-00-00 00:00:00.0", "null"},
      {"born", "\r\n1899-12-31 \n", "null"},
      {"born", "NULL", "null"},
      {"born", " N/A", "null"},
      {"born", "2024-03-05", "'2024-03-05'"},
      {"stamp", "2024-03-05T10:20:30Z", "'2024-03-05 10:20:30'"},
      {"stamp", "2024-03-05\n10:20:30", "'2024-03-05 10:20:30'"},  // a line break inside
      {"stamp", "2024-03-05\r10:20:31", "'2024-03-05 10:20:31'"},
      {"amount", "12345678.5\t", "12345678.5"},  // a control character that is no break
  };
  for (const auto& [field, value, literal] : cases)
    EXPECT_EQ(Lit(field, value), literal) << field << " " << value;
}

TEST_F(SqlCreatorTest, ValuesThatAreNotWhatTheFieldHoldsAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"qty", "12.5"}, {"qty", "abc"}, {"amount", "12abc"}, {"ok", "maybe"}, {"big", "1/2"}};
  for (const auto& [field, value] : cases)
    EXPECT_THROW(creator_.ConvertValue(Index(field), value), EConvertError) << field << value;
}

TEST_F(SqlCreatorTest, TheFirstValueFixesTheNumberDress) {
  EXPECT_EQ(Lit("amount", "1,5"), "1.5");
  EXPECT_EQ(Lit("amount", "2,75"), "2.75");
  // An exponent is a number, not hexadecimal digits.
  EXPECT_EQ(Lit("big", "1E5"), "100000");
  EXPECT_EQ(Lit("big", "2E3"), "2000");
}

TEST_F(SqlCreatorTest, BoundValuesKeepEveryDigit) {
  TSqlValue whole = creator_.ConvertValue(Index("big"), "-123456789012345678");
  EXPECT_EQ(TSqlCreator::BindValue(whole).Type(), TDataValueType::Integer);
  EXPECT_EQ(TSqlCreator::BindValue(whole).AsInt64(), -123456789012345678);
  TSqlValue fraction = creator_.ConvertValue(Index("amount"), "12345678901234.5678");
  EXPECT_EQ(TSqlCreator::BindValue(fraction).AsString(), "12345678901234.5678");
  EXPECT_EQ(TSqlCreator::BindValue(creator_.ConvertValue(Index("ok"), "yes")).Type(),
            TDataValueType::Boolean);
  EXPECT_TRUE(TSqlCreator::BindValue(creator_.ConvertValue(Index("city"), "null")).IsNull());
}

TEST_F(SqlCreatorTest, ChangedValuesAreReported) {
  Lit("born", "2024-03-05 10:20:30");
  Lit("born", "2024-03-06 00:00:00");
  Lit("born", "2024-03-07T08:00:00");
  EXPECT_EQ(Lit("born", "2024-03-05 10:20:30"), "'2024-03-05'");
  // The days that stand for "no date" become NULL, counted; empty and
  // zero-digit forms are no date at all and are not counted.
  Lit("born", "1900-01-01");
  Lit("born", "1899-12-31 00:00:00");
  Lit("born", "0000-00-00 00:00:00.0");
  Lit("born", "");
  Lit("city", "Zürich!");
  Lit("city", "Bern");
  Lit("amount", "1.234");
  Lit("amount", "1.5");
  EXPECT_EQ(creator_.TakeNotes(),
            (std::vector<std::string>{
                "Field \"city\": 1 texts longer than 5 characters were cut.",
                "Field \"amount\": 1 numbers were rounded to 2 decimals.",
                "Field \"born\": 3 date-time values lost their time of day (the field holds "
                "dates only).",
                "Field \"born\": 2 dates 1899-12-31 or 1900-01-01 were stored as NULL (they "
                "stand for no date)."}));
  EXPECT_TRUE(creator_.TakeNotes().empty());
}

// ISO values are turned into DBF text without the date parser's pattern
// matching; the result must be what the parser gives.
TEST(IsoDateTextTest, GivesWhatTheDateParserGives) {
  TDBFDateFormatParser parser;
  parser.SetKeepMilliseconds(true);
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy-mm-dd", "2024-03-05"},
      {"yyyy-mm-dd hh24:mi:ss", "2024-03-05 10:20:30"},
      {"yyyy-mm-ddThh24:mi:ss", "2024-03-05T10:20:30"},
      {"yyyy-mm-ddThh24:mi:ss.fff", "2024-03-05T10:20:30.123"},
      {"yyyy-mm-ddThh24:mi:ss.fff", "2024-03-05T10:20:30.000"},
      {"yyyy-mm-dd hh24:mi:ss.f", "2024-03-05 10:20:30.5"},
      {"yyyy-mm-dd hh24:mi:ss.ffffff", "2024-03-05 10:20:30.000123"},
      {"yyyy-mm-dd hh24:mi:ss.ffffff", "2024-03-05 10:20:30.987654"},
      {"yyyy-mm-ddThh24:mi:ss.ffffff", "1999-12-31T23:59:59.999999"},
  };
  for (const auto& [format, value] : cases) {
    std::optional<std::string> fast = IsoDateText(value, format);
    ASSERT_TRUE(fast.has_value()) << value;
    EXPECT_EQ(*fast, parser.NormalizeDateValue(value, format)) << value;
  }
  // Anything else is left to the parser.
  const std::pair<const char*, const char*> others[] = {
      {"yyyy-mm-dd hh24:mi:ss", "2024-03-05T10:20:30"},    // another separator
      {"yyyy-mm-ddThh24:mi:ss", "2024-03-05T10:20:30.5"},  // digits the format lacks
      {"yyyy-mm-ddThh24:mi:ss.fffZ", "2024-03-05T10:20:30.123Z"},
      {"dd.mm.yyyy", "2024-03-05"},
      {"yyyy-mm-dd", "2024-3-5"},
      {"yyyy-mm-dd", "2024-03-05 "},
      {"yyyy-mm-dd", "2024-03-05 10:20:30"},                  // a time the format lacks
      {"yyyy-mm-dd hh24:mi:ss", "2024-03-05"},                // no time where the format has one
      {"yyyy-mm-dd hh24:mi:ss.ff", "2024-03-05 10:20:30.5"},  // fewer digits than the format
      {"yyyy-mm-dd hh24:mi:ss.f", "2024-03-05 10:20:30.55"},  // more digits than the format
  };
  for (const auto& [format, value] : others) EXPECT_FALSE(IsoDateText(value, format)) << value;
}

TEST_F(SqlCreatorTest, StatementTexts) {
  s_.FieldNames = {"a", "b", "id"};
  s_.UpdateKey = "ID";
  creator_.Prepare();
  EXPECT_EQ(creator_.BuildInsertSql(),
            "insert into [T] ([a],[b],[id]) \r\n  values (:p_a_0,:p_b_0,:p_id_0) ");
  EXPECT_EQ(creator_.BuildUpdateSql(),
            "update [T] set [a]=:p_a_0,[b]=:p_b_0\r\nwhere [id]=:p_id_0 ");
  EXPECT_EQ(creator_.GetDeleteSql(), "delete from [T]");
  EXPECT_EQ(creator_.GetTruncateSql(), "truncate table [T]");
  s_.LoadType = "Upsert";
  EXPECT_THROW(creator_.BuildDml(), Exception);  // DBF has no upsert statement
  s_.LoadType = "update";
  EXPECT_EQ(creator_.BuildDml(), creator_.BuildUpdateSql());
}

TEST_F(SqlCreatorTest, SlotsAreFilledOneByOneWhateverTheNamesAndValues) {
  s_.TableName = "my \"table]";
  s_.FieldNames = {"A", "A_0", "a b", "a_b", "x]y"};
  for (const std::string& name : s_.FieldNames) s_.FieldTypeMap[name] = TFieldType::ftString;
  creator_.Prepare();
  EXPECT_EQ(creator_.ParamNames(),
            (std::vector<std::string>{"p_A_0", "p_A_0_0", "p_a_b_0", "p_a_b_0_001", "p_x_y_0"}));
  std::vector<std::string> literals;
  for (int i = 0; i < 5; ++i) literals.push_back(creator_.FormatValue(i, ":p_A_0_0 ');drop"));
  std::string statement = creator_.InsertTemplate().Render(literals);
  std::string value = "':p_A_0_0 '');drop'";
  EXPECT_EQ(statement,
            "insert into \"my \"\"table]\" ([A],[A_0],[a b],[a_b],\"x]y\") \r\n  values (" + value +
                "," + value + "," + value + "," + value + "," + value + ") ");
}

}  // namespace
}  // namespace tabulith
