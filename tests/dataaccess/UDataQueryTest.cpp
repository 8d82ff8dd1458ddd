// Queries: parameters from the text, typed values, array binding through
// the engine's batch, a failing row in the middle of a batch, and reading
// result rows with their field names and types.
#include "UDataQuery.h"

#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "DataAccessTestSupport.h"
#include "UStringUtil.h"

namespace tabulith::test {
namespace {

// Names come in order of first appearance, and a repeat differing only in case (:Id after :ID) is
// dropped. Text inside single or double quotes, brackets and both comment kinds is skipped, a
// double-colon cast is no parameter, non-ASCII letters belong to names, and an unclosed quote
// hides the rest.
TEST(ParamNamesTest, ComeFromTheTextOutsideQuotesAndComments) {
  struct TCase {
    const char* sql;
    std::vector<std::string> names;
  };
  const TCase cases[] = {
      {"insert into T values (:ID, :name, :Id)", {"ID", "name"}},
      {"select ':NOT', \":NOR\", [a:b] from T where X = :X", {"X"}},
      {"select 1 -- :COMMENT\n, /* :BLOCK */ :REAL", {"REAL"}},
      {"select X::int, 'it''s :quoted' from T where Y=:Y", {"Y"}},
      {"update T set A = :A_1 where B = :Ünïcode", {"A_1", "Ünïcode"}},
      {"select 'never closed :P", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseParamNames(c.sql), c.names) << c.sql;
}

// BoundValue converts the stored value to the declared type: leading blanks are accepted for
// integers, trailing garbage throws EConvertError, and an integer turns into its text for a string
// parameter.
TEST(ParamValueTest, ValuesAreConvertedToTheParameterType) {
  TDataParam param("P");
  param.SetDataType(TFieldType::ftInteger);
  param.SetValue(TDataValue::FromString(" 42"));
  EXPECT_EQ(param.BoundValue(0), TDataValue::FromInt(42));
  param.SetValue(TDataValue::FromString("4x"));
  EXPECT_THROW(param.BoundValue(0), EConvertError);
  param.SetDataType(TFieldType::ftFloat);
  param.SetValue(TDataValue::FromString("2.5"));
  EXPECT_EQ(param.BoundValue(0), TDataValue::FromFloat(2.5));
  param.SetDataType(TFieldType::ftString);
  param.SetValue(TDataValue::FromInt(7));
  EXPECT_EQ(param.BoundValue(0), TDataValue::FromString("7"));
  param.SetDataType(TFieldType::ftBoolean);
  param.SetValue(TDataValue::FromString("True"));
  EXPECT_EQ(param.BoundValue(0), TDataValue::FromBool(true));
  // Null stays null whatever the type; rows outside the array are refused.
  param.SetNull();
  EXPECT_TRUE(param.BoundValue(0).IsNull());
  // A parameter starts with one row, so index 1 is out of range, and the message names both the
  // parameter and the row.
  EXPECT_EQ(ErrorOf([&] { param.SetValue(TDataValue::FromInt(1), 1); }),
            "Parameter P has no row 1");
}

// A value set again and again in place (parameters, rows handed to a table)
// must end up equal to the value made fresh, whatever it held before.
TEST(ParamValueTest, ValuesSetInPlaceEqualFreshOnes) {
  const std::string longText(200, 'x');
  using TSet = std::function<void(TDataValue&)>;
  const std::pair<TSet, TDataValue> cases[] = {
      {[](TDataValue& v) { v.SetNull(); }, TDataValue::Null()},
      {[](TDataValue& v) { v.SetBool(true); }, TDataValue::FromBool(true)},
      {[](TDataValue& v) { v.SetInt(-7); }, TDataValue::FromInt(-7)},
      {[](TDataValue& v) { v.SetFloat(2.5); }, TDataValue::FromFloat(2.5)},
      {[](TDataValue& v) { v.SetString("short"); }, TDataValue::FromString("short")},
      {[](TDataValue& v) { v.SetBytes(std::string("a\0b", 3)); },
       TDataValue::FromBytes(std::string("a\0b", 3))},
  };
  // Each setter is applied over a long text, an integer and a float, so every change of kind is
  // compared with the freshly made value.
  for (const auto& [set, fresh] : cases) {
    for (const TDataValue& before :
         {TDataValue::FromString(longText), TDataValue::FromInt(9), TDataValue::FromFloat(1.5)}) {
      TDataValue value = before;
      set(value);
      EXPECT_EQ(value, fresh) << fresh.AsString() << " after " << before.AsString();
    }
  }
  // A text set from the value's own text, or a part of it.
  TDataValue own = TDataValue::FromString(longText + "tail");
  // RawBytes views the value's own text, so SetString receives a view into the text it replaces;
  // the result must still be the four-character tail.
  own.SetString(std::string_view(own.RawBytes()).substr(longText.size()));
  EXPECT_EQ(own, TDataValue::FromString("tail"));
}

// Binding without a copy hands over the row's own value where the type needs
// no conversion, and the converted value, equal to BoundValue's, otherwise.
TEST(ParamValueTest, ValuesThatNeedNoConversionAreBoundAsTheyAre) {
  // SetCount(2) makes row 1 valid. The two-argument BoundValue returns a reference: to the stored
  // row itself when no type is set or the type already matches, otherwise to the caller's buffer
  // filled with the conversion, here "12" to integer 12.
  TDataParam param("P");
  param.SetCount(2);
  TDataValue converted;
  param.SetValue(TDataValue::FromString("12"), 1);
  EXPECT_EQ(&param.BoundValue(1, converted), &param.Value(1));  // no type: as it is
  param.SetDataType(TFieldType::ftString);
  EXPECT_EQ(&param.BoundValue(1, converted), &param.Value(1));
  param.SetDataType(TFieldType::ftInteger);
  EXPECT_EQ(&param.BoundValue(1, converted), &converted);
  EXPECT_EQ(converted, TDataValue::FromInt(12));
  // An empty value binds as null through both overloads.
  param.SetValue(TDataValue::Empty(), 1);
  EXPECT_EQ(param.BoundValue(1, converted), TDataValue::Null());
  EXPECT_EQ(param.BoundValue(1), TDataValue::Null());
}

// The size in parentheses does not change the result; NUMERIC with a scale maps to float, and
// unknown or empty text gives ftUnknown.
TEST(FieldTypeTest, DeclaredTypesGiveFieldTypes) {
  const std::pair<const char*, TFieldType> cases[] = {
      {"VARCHAR(10)", TFieldType::ftString}, {"NUMERIC(10, 2)", TFieldType::ftFloat},
      {"BIGINT", TFieldType::ftLargeint},    {"INTEGER", TFieldType::ftInteger},
      {"DATE", TFieldType::ftDate},          {"DATETIME", TFieldType::ftDateTime},
      {"BOOLEAN", TFieldType::ftBoolean},    {"TEXT", TFieldType::ftMemo},
      {"MONEY", TFieldType::ftCurrency},     {"DOUBLE", TFieldType::ftFloat},
      {"", TFieldType::ftUnknown},           {"whatever", TFieldType::ftUnknown}};
  for (const auto& [decl, type] : cases) EXPECT_EQ(FieldTypeOfDeclType(decl), type) << decl;
}

// Fixture for tests that write table T through array-bound inserts and read it back through the
// engine and, where installed, the dbfread Python package.
class DataQueryTest : public DataAccessTest {
 protected:
  // T: ID N(10,0), NAME C(30), AMOUNT N(12,2), BORN D.
  void CreateTable(const std::string& format = "dfdBaseIII") {
    Connect(format);
    Exec("create table T (ID numeric(10,0), NAME char(30), AMOUNT numeric(12,2), BORN date)");
  }
  // An insert with typed parameters and room for `size` rows.
  void PrepareInsert(TDataQuery& query, int size) {
    query.SetSQL("insert into T (ID, NAME, AMOUNT, BORN) values (:ID, :NAME, :AMOUNT, :BORN)");
    // The array size fixes how many rows each parameter holds; Execute(n) later sends the first n
    // of them.
    query.SetArraySize(size);
    query.ParamByName("ID").SetDataType(TFieldType::ftInteger);
    query.ParamByName("NAME").SetDataType(TFieldType::ftString);
    query.ParamByName("AMOUNT").SetDataType(TFieldType::ftFloat);
    query.ParamByName("BORN").SetDataType(TFieldType::ftString);  // dates travel as text
  }
  // Row `slot` of the array gets record number `id`.
  static void FillRow(TDataQuery& query, int slot, int id) {
    query.ParamByName("ID").SetValue(TDataValue::FromInt(id), slot);
    query.ParamByName("NAME").SetValue(TDataValue::FromString("Name " + std::to_string(id)), slot);
    query.ParamByName("AMOUNT").SetValue(TDataValue::FromFloat(id * 0.25), slot);
    char date[16];
    // Month is 1 + id % 12 and day is 1 + id % 28, so id 1000 gives 2024-05-21 and id 2500 gives
    // 2024-05-09; the day never passes 28, which keeps every date valid.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + id % 12, 1 + id % 28);
    query.ParamByName("BORN").SetValue(TDataValue::FromString(date), slot);
  }
  // Inserts ids [first, first + count) in batches of `batch` rows.
  std::vector<std::int64_t> InsertRows(int first, int count, int batch) {
    TDataQuery query(&connection);
    PrepareInsert(query, batch);
    std::vector<std::int64_t> affected;
    // The last batch may be short: 2500 rows in batches of 1000 run as 1000, 1000 and 500, and
    // RowsAffected after each Execute is collected in that order.
    for (int done = 0; done < count;) {
      int n = std::min(batch, count - done);
      for (int slot = 0; slot < n; ++slot) FillRow(query, slot, first + done + slot);
      query.Execute(n);
      affected.push_back(query.RowsAffected());
      done += n;
    }
    return affected;
  }
  // Reads the table file with a separate reader to show the engine wrote a valid file; it prints
  // the row count and the first and last rows, numbers formatted with 'g' so 625.0 prints as 625.
  std::string Dbfread(const std::string& table) {
    int status = 0;
    std::string script = folder.Write("read.py", R"(
import sys, dbfread
rows = list(dbfread.DBF(sys.argv[1]))
print(len(rows))
for r in (rows[0], rows[-1]):
    print('|'.join('NULL' if v is None else format(v, 'g') if isinstance(v, (int, float))
                   else str(v).rstrip() for v in r.values()))
)");
    // Standard error is merged into the pipe so a failing script's traceback shows in the
    // assertion message.
    FILE* pipe =
        popen(("/usr/bin/python3 '" + script + "' '" + folder.File(table) + "' 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
  // A zero exit status means the dbfread module imports; tests skip the file check otherwise.
  static bool HasDbfread() {
    return std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0;
  }
};

TEST_F(DataQueryTest, ArrayBoundInsertWritesEveryRowInBatches) {
  CreateTable();
  EXPECT_EQ(InsertRows(1, 2500, 1000), (std::vector<std::int64_t>{1000, 1000, 500}));
  // The amounts are id * 0.25, so the sum is 0.25 * 2500 * 2501 / 2 = 781562.5; ids 1000 and 1001
  // lie on either side of the first batch boundary.
  EXPECT_EQ(Rows("select count(*), count(distinct ID), min(ID), max(ID), sum(AMOUNT) from T"),
            TRows({{"2500", "2500", "1", "2500", "781562.5"}}));
  EXPECT_EQ(Rows("select ID, NAME, AMOUNT, BORN from T where ID in (1, 1000, 1001, 2500)"),
            TRows({{"1", "Name 1", "0.25", "2024-02-02"},
                   {"1000", "Name 1000", "250", "2024-05-21"},
                   {"1001", "Name 1001", "250.25", "2024-06-22"},
                   {"2500", "Name 2500", "625", "2024-05-09"}}));
  if (!HasDbfread()) GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  // The file check comes after the skip, so the engine-side assertions still run where dbfread is
  // missing.
  EXPECT_EQ(Dbfread("T.DBF"), "2500\n1|Name 1|0.25|2024-02-02\n2500|Name 2500|625|2024-05-09\n");
}

// The engine reads a parameter's own value where it stands, and gets a copy
// of one converted to the parameter's type: rows of one array that mix the
// two (and nulls) each arrive with their own values.
TEST_F(DataQueryTest, ValuesOfTheirOwnTypeAndConvertedOnesMixInOneArray) {
  // Even slots give each column a value of its declared type and odd slots one needing conversion:
  // ID "2" becomes 2, NAME 20 becomes "20". AMOUNT is always text converted to float except in
  // slot 2, which is left unset and so stored as NULL.
  CreateTable();
  TDataQuery query(&connection);
  PrepareInsert(query, 4);
  for (int slot = 0; slot < 4; ++slot) {
    int id = slot + 1;
    bool own = slot % 2 == 0;
    query.ParamByName("ID").SetValue(
        own ? TDataValue::FromInt(id) : TDataValue::FromString(std::to_string(id)), slot);
    query.ParamByName("NAME").SetValue(
        own ? TDataValue::FromString("Name " + std::to_string(id)) : TDataValue::FromInt(id * 10),
        slot);
    if (slot != 2) query.ParamByName("AMOUNT").SetValue(TDataValue::FromString("1.5"), slot);
  }
  query.Execute();
  EXPECT_EQ(Rows("select ID, NAME, AMOUNT from T order by ID"),
            TRows({{"1", "Name 1", "1.5"},
                   {"2", "20", "1.5"},
                   {"3", "Name 3", "NULL"},
                   {"4", "40", "1.5"}}));
}

TEST_F(DataQueryTest, NullParametersStoreNulls) {
  CreateTable();
  TDataQuery query(&connection);
  PrepareInsert(query, 2);
  FillRow(query, 0, 1);
  query.ParamByName("ID").SetValue(TDataValue::FromInt(2), 1);
  // Row 1 leaves NAME, AMOUNT and BORN null.
  query.Execute();
  // Both rows count as affected, although row 1 carries only ID.
  EXPECT_EQ(query.RowsAffected(), 2);
  EXPECT_EQ(Rows("select ID, AMOUNT, BORN from T order by ID"),
            TRows({{"1", "0.25", "2024-02-02"}, {"2", "NULL", "NULL"}}));
  if (!HasDbfread()) GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  // In the file the empty character field reads back as an empty string, while the numeric and
  // date fields read as null.
  EXPECT_EQ(Dbfread("T.DBF"), "2\n1|Name 1|0.25|2024-02-02\n2||NULL|NULL\n");
}

// Execute without a count binds row 0 of each parameter. The type is set after the value and
// conversion happens at bind time, so "9.5" still arrives as a float; ids 8, 9 and 10 match,
// giving 3 rows and a sum of 28.5.
TEST_F(DataQueryTest, SingleExecuteBindsRowZeroAndCountsRowsAffected) {
  CreateTable();
  InsertRows(1, 10, 10);
  TDataQuery update(&connection);
  update.SetSQL("update T set AMOUNT = :AMOUNT where ID > :FROM");
  update.ParamByName("AMOUNT").SetValue(TDataValue::FromString("9.5"));
  update.ParamByName("AMOUNT").SetDataType(TFieldType::ftFloat);
  update.ParamByName("FROM").SetValue(TDataValue::FromInt(7));
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 3);
  EXPECT_EQ(Rows("select sum(AMOUNT) from T where ID > 7"), TRows({{"28.5"}}));
  // A conversion failure names the parameter; the engine is not reached.
  update.ParamByName("FROM").SetDataType(TFieldType::ftInteger);
  update.ParamByName("FROM").SetValue(TDataValue::FromString("seven"));
  std::string message = ErrorOf([&] { update.Execute(); });
  // Only the prefix is checked, since the rest of the message comes from the conversion.
  EXPECT_TRUE(StartsText("Parameter FROM: ", message)) << message;
  // Asking for more rows than the parameter array holds is refused before anything runs.
  EXPECT_EQ(ErrorOf([&] { update.Execute(2); }),
            "Execute of 2 rows with a parameter array of 1 rows");
  // The array size stays with the query, but a statement without
  // parameters runs once.
  update.SetArraySize(3);
  update.SetSQL("update T set AMOUNT = AMOUNT + 1 where ID = 10");
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 1);
  // The 9.5 written above plus 1 gives 10.5 for id 10.
  EXPECT_EQ(Rows("select AMOUNT from T where ID = 10"), TRows({{"10.5"}}));
}

class DataQueryBadRowTest : public DataQueryTest,
                            public ::testing::WithParamInterface<const char*> {};

// Runs for both formats. The first 1000 rows are written by their own batch; the second batch, ids
// 1001 to 2000, holds one bad amount at slot 6, which is id 1007.
TEST_P(DataQueryBadRowTest, UndoesItsBatchAndKeepsWhatWasWritten) {
  // dBase VII keeps an index on ID, which the undone rows must not confuse.
  bool indexed = std::string(GetParam()) == "dfdBaseVII";
  Connect(GetParam());
  Exec(std::string("create table T (ID numeric(10,0), NAME char(30), AMOUNT numeric(12,2), "
                   "BORN date") +
       (indexed ? ", PRIMARY KEY (ID))" : ")"));
  InsertRows(1, 1000, 1000);
  TDataQuery query(&connection);
  PrepareInsert(query, 1000);
  for (int slot = 0; slot < 1000; ++slot) FillRow(query, slot, 1001 + slot);
  // The 7th row's amount is no number; untyped, it reaches the engine so.
  query.ParamByName("AMOUNT").SetDataType(TFieldType::ftUnknown);
  query.ParamByName("AMOUNT").SetValue(TDataValue::FromString("abc"), 6);
  try {
    query.Execute();
    FAIL() << "the bad row was accepted";
  } catch (const EDataArrayError& e) {
    // Row() is zero-based while the message counts from 1, and EngineMessage keeps the engine's
    // text without the row prefix.
    EXPECT_EQ(e.Row(), 6);
    std::string engineMessage = "Invalid data for the field \"AMOUNT\".\r\n" + folder.File("T.DBF");
    EXPECT_EQ(std::string(e.what()), "Error at row 7 of 1000: " + engineMessage);
    EXPECT_EQ(e.EngineMessage(), engineMessage);
  }
  // A failed batch reports no rows affected, matching the undone rows.
  EXPECT_EQ(query.RowsAffected(), 0);
  // The first batch is intact; nothing of the failed one is left, so a
  // writer retrying the good rows one by one stores each once.
  EXPECT_EQ(Rows("select count(*), max(ID) from T"), TRows({{"1000", "1000"}}));
  TDataQuery retry(&connection);
  PrepareInsert(retry, 1);
  // The retry skips id 1007, so 999 rows join the first 1000: 1999 in all, with max 2000.
  for (int id = 1001; id <= 2000; ++id) {
    if (id == 1007) continue;
    FillRow(retry, 0, id);
    retry.Execute();
  }
  EXPECT_EQ(Rows("select count(*), count(distinct ID), max(ID) from T"),
            TRows({{"1999", "1999", "2000"}}));
  EXPECT_EQ(Rows("select ID, NAME from T where ID in (1006, 1007, 1008)"),
            TRows({{"1006", "Name 1006"}, {"1008", "Name 1008"}}));
  // The dbfread check runs only for the unindexed dBase III table; id 2000 gives 2024-09-13 and
  // amount 500.
  if (indexed) return;
  if (!HasDbfread()) GTEST_SKIP() << "dbfread is not installed (python3-dbfread)";
  EXPECT_EQ(Dbfread("T.DBF"), "1999\n1|Name 1|0.25|2024-02-02\n2000|Name 2000|500|2024-09-13\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, DataQueryBadRowTest,
                         ::testing::Values("dfdBaseIII", "dfdBaseVII"));

// Inside a transaction the caller opened, the batch is not undone: rows 1 and 2 stay until the
// caller's Rollback, and the transaction stays open after the error.
TEST_F(DataQueryTest, ABadRowInsideTheCallersTransactionIsLeftToTheCaller) {
  CreateTable();
  TDataQuery query(&connection);
  PrepareInsert(query, 3);
  for (int slot = 0; slot < 3; ++slot) FillRow(query, slot, slot + 1);
  query.ParamByName("AMOUNT").SetDataType(TFieldType::ftUnknown);
  query.ParamByName("AMOUNT").SetValue(TDataValue::FromString("abc"), 2);
  connection.StartTransaction();
  EXPECT_THROW(query.Execute(), EDataArrayError);
  EXPECT_TRUE(connection.InTransaction());
  EXPECT_EQ(Rows("select count(*) from T"), TRows({{"2"}}));
  connection.Rollback();
  EXPECT_EQ(Rows("select count(*) from T"), TRows({{"0"}}));
}

// Numeric(10,0) and the integer expression both come back as ftLargeint, and lookup by name
// ignores case ("name" finds NAME). With FROM = 2 the rows are ids 2 and 3, so TWICE reads 4 and
// 6.
TEST_F(DataQueryTest, OpenReadsRowsWithFieldNamesAndTypes) {
  CreateTable();
  InsertRows(1, 3, 3);
  TDataQuery query(&connection);
  query.SetSQL(
      "select ID, NAME, AMOUNT, BORN, ID * 2 as TWICE from T where ID >= :FROM order by ID");
  query.ParamByName("FROM").SetValue(TDataValue::FromInt(2));
  query.Open();
  ASSERT_EQ(query.FieldCount(), 5);
  std::vector<std::pair<std::string, TFieldType>> fields;
  for (const TDataField& field : query.Fields())
    fields.emplace_back(field.Name(), field.DataType());
  EXPECT_EQ(fields,
            (std::vector<std::pair<std::string, TFieldType>>{{"ID", TFieldType::ftLargeint},
                                                             {"NAME", TFieldType::ftString},
                                                             {"AMOUNT", TFieldType::ftFloat},
                                                             {"BORN", TFieldType::ftDate},
                                                             {"TWICE", TFieldType::ftLargeint}}));
  std::vector<std::string> seen;
  for (; !query.Eof(); query.Next()) {
    seen.push_back(query.FieldByName("name").AsString() + "/" +
                   query.FieldByName("TWICE").AsString());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Name 2/4", "Name 3/6"}));
  EXPECT_EQ(ErrorOf([&] { query.FieldByName("NOPE"); }), "Field \"NOPE\" not found");
  // An empty result still tells the fields, as "where 1=0" is used for.
  query.SetSQL("select * from T where 1=0");
  query.Open();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.FieldCount(), 4);
  // Index 3 is BORN, showing declared types are reported without any row.
  EXPECT_EQ(query.Fields()[3].DataType(), TFieldType::ftDate);
}

// Messages from the engine are passed through as they are, for Open and Execute alike.
TEST_F(DataQueryTest, EngineErrorsPassThroughUnchanged) {
  CreateTable();
  TDataQuery query(&connection);
  query.SetSQL("select * from NOPE");
  EXPECT_EQ(ErrorOf([&] { query.Open(); }), "no such table: NOPE");
  query.SetSQL("selec 1");
  EXPECT_EQ(ErrorOf([&] { query.Execute(); }), "near \"selec\": syntax error");
}

}  // namespace
}  // namespace tabulith::test
