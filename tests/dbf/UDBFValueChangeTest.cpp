// Values a field cannot hold exactly but can hold changed (a text cut to its
// width, a character its code page lacks, a number rounded to its decimals,
// a dBase III memo cut at 0x1A) are stored changed and counted in the
// connection's change log; values it cannot hold at all are refused and
// counted nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBFTestSupport.h"
#include "TestSupport.h"
#include "UDBFConnection.h"
#include "UValueChangeLog.h"

namespace tabulith::dbf::test {
namespace {

using tabulith::test::TTempFolder;

// One row of the parametrized test below.
struct TChangeCase {
  std::string label;
  TDBFFormat format;
  TDBFCodePage codePage;
  std::string sqlType;
  TVariant value;
  std::string stored;  // what SELECT reads back
  // The change noted; Count 0 when the value must arrive unchanged.
  TValueChangeKind kind = TValueChangeKind::TextCut;
  // What the field allows: width in characters for a cut, code page number for a replaced
  // character, decimals for rounding.
  int limit = 0;
  // Changes per insert; each case inserts twice, so the log has to show twice this count.
  int count = 0;
};

// Lets gtest print a failing case by its label.
void PrintTo(const TChangeCase& c, std::ostream* out) {
  *out << c.label;
}

std::vector<TChangeCase> ChangeCases() {
  using K = TValueChangeKind;
  const TVariant cyrillic = TVariant::FromString(std::string("\xd0\x94\xd0\xbe\xd0\xbc"));  // "Дом"
  // Worked cases: "abcdefgh" into char(5) gives "abcde", 3.14159 into numeric(10,2) gives 3.14,
  // 2.5 into an integer gives 3, and 1.23456 as currency gives 1.2346. "3.100" stored as "3.1"
  // counts no change.
  return {
      {"TextLongerThanField", dfdBaseIII, dpDefault, "char(5)",
       TVariant::FromString(std::string("abcdefgh")), "abcde", K::TextCut, 5, 1},
      {"TextThatFits", dfdBaseIII, dpDefault, "char(5)", TVariant::FromString(std::string("abcde")),
       "abcde"},
      // Cut between whole characters: "é" is two bytes in UTF-8 but one here.
      {"AccentedTextCutByCharacters", dfdBaseIII, dpWindowsANSILatin1, "char(3)",
       TVariant::FromString(std::string("\xc3\xa9t\xc3\xa9s")), "\xc3\xa9t\xc3\xa9", K::TextCut, 3,
       1},
      {"LettersTheCodePageLacks", dfdBaseIII, dpWindowsANSILatin1, "char(10)", cyrillic, "???",
       K::CharacterReplaced, 1252, 1},
      {"LettersTheCodePageHas", dfdBaseIII, dpWindowsANSILatin1, "char(10)",
       TVariant::FromString(std::string("caf\xc3\xa9")), "caf\xc3\xa9"},
      {"MoreDecimalsThanField", dfdBaseIII, dpDefault, "numeric(10,2)",
       TVariant::FromFloat(3.14159), "3.14", K::NumberRounded, 2, 1},
      {"TrailingZerosAreNoRounding", dfdBaseIII, dpDefault, "numeric(10,2)",
       TVariant::FromString(std::string("3.100")), "3.1"},
      {"FractionInIntegerField", dfVisualFoxPro, dpDefault, "integer", TVariant::FromFloat(2.5),
       "3", K::NumberRounded, 0, 1},
      {"FifthDecimalInCurrency", dfVisualFoxPro, dpDefault, "currency",
       TVariant::FromString(std::string("1.23456")), "1.2346", K::NumberRounded, 4, 1},
      {"VarcharLongerThanField", dfVisualFoxPro, dpDefault, "varchar(4)",
       TVariant::FromString(std::string("abcdef")), "abcd", K::TextCut, 4, 1},
      {"DBaseIIIMemoHoldingEndMark", dfdBaseIII, dpDefault, "memo",
       TVariant::FromString(std::string("ab\x1a"
                                        "cd")),
       "ab", K::MemoCutAtEndMark, 0, 1},
      {"FoxProMemoKeepsEndMark", dfFoxPro2, dpDefault, "memo",
       TVariant::FromString(std::string("ab\x1a"
                                        "cd")),
       "ab\x1a"
       "cd"},
  };
}

class ValueChangeTest : public ::testing::TestWithParam<TChangeCase> {
 protected:
  // Direct mode, format and code page are all set before Connect.
  void Connect(TDBFFormat format, TDBFCodePage codePage) {
    connection.SetDatabase(folder.Path());
    connection.SetDirect(true);
    connection.SetDBFFormat(format);
    connection.SetCodePage(codePage);
    connection.Connect();
  }

  TTempFolder folder;
  TDBFConnection connection;
};

TEST_P(ValueChangeTest, StoredValueAndNotedChange) {
  const TChangeCase& c = GetParam();
  Connect(c.format, c.codePage);
  ExecSql(connection, "create table T (K numeric(5,0), V " + c.sqlType + ")");
  // The mark is stamped on an entry's first change; the second insert's change leaves FirstMark at
  // 7.
  connection.ValueChanges().SetMark(7);
  ExecSql(connection, "insert into T (K, V) values (1, ?)", {c.value});
  ExecSql(connection, "insert into T (K, V) values (2, ?)", {c.value});
  // Both inserts cause the same change, so they merge into one entry with count 2 × c.count.
  std::vector<TValueChange> changes = connection.ValueChanges().Take();
  if (c.count == 0) {
    EXPECT_TRUE(changes.empty());
  } else {
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Table, "T");
    EXPECT_EQ(changes[0].Field, "V");
    EXPECT_EQ(changes[0].Kind, c.kind);
    EXPECT_EQ(changes[0].Limit, c.limit);
    EXPECT_EQ(changes[0].Count, 2 * c.count);
    EXPECT_EQ(changes[0].FirstMark, 7);
  }
  EXPECT_TRUE(connection.ValueChanges().Take().empty()) << "Take starts the log again";
  connection.Disconnect();
  // Reconnecting makes the SELECT read what was written to disk.
  Connect(c.format, c.codePage);
  EXPECT_EQ(QuerySql(connection, "select V from T order by K"), (TRows{{c.stored}, {c.stored}}));
}

// Each label becomes the test name, so labels must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Fields, ValueChangeTest, ::testing::ValuesIn(ChangeCases()),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) {
                           return info.param.label;
                         });

// A record that fails on a later field is not stored, so the change an
// earlier field made for it is not counted either.
TEST(ValueChangeLogTest, RefusedRecordsCountNothing) {
  TTempFolder folder;
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(dfdBaseIII);
  connection.Connect();
  ExecSql(connection, "create table T (C char(3), N numeric(6,2))");
  // C would be cut, but N gets "x", which it cannot hold, so the whole insert fails.
  std::string error = SqlErrorOf(
      connection, "insert into T (C, N) values (?, ?)",
      {TVariant::FromString(std::string("abcdef")), TVariant::FromString(std::string("x"))});
  EXPECT_NE(error.find("Invalid data for the field \"N\""), std::string::npos) << error;
  // The cut made for C is dropped along with the refused record.
  EXPECT_TRUE(connection.ValueChanges().Take().empty());
  EXPECT_TRUE(QuerySql(connection, "select C from T").empty());
}

// An edit counts its changes like an insert.
TEST(ValueChangeLogTest, UpdatesCountTheirChanges) {
  TTempFolder folder;
  TDBFConnection connection;
  connection.SetDatabase(folder.Path());
  connection.SetDirect(true);
  connection.SetDBFFormat(dfdBaseIV);
  connection.Connect();
  ExecSql(connection, "create table T (C char(3), N numeric(6,1))");
  ExecSql(connection, "insert into T (C, N) values ('a', 1)");
  ExecSql(connection, "insert into T (C, N) values ('b', 2)");
  // Values that fit note nothing.
  EXPECT_TRUE(connection.ValueChanges().Take().empty());
  // The update touches both rows, so each field notes two changes.
  ExecSql(connection, "update T set C = ?, N = ?",
          {TVariant::FromString(std::string("long")), TVariant::FromString(std::string("2.25"))});
  std::vector<TValueChange> changes = connection.ValueChanges().Take();
  // One entry per field, with C before N.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].Field, "C");
  EXPECT_EQ(changes[0].Kind, TValueChangeKind::TextCut);
  EXPECT_EQ(changes[0].Count, 2);
  EXPECT_EQ(changes[1].Field, "N");
  EXPECT_EQ(changes[1].Kind, TValueChangeKind::NumberRounded);
  EXPECT_EQ(changes[1].Count, 2);
  // "long" is cut to "lon", and 2.25 rounds to 2.3 at one decimal.
  EXPECT_EQ(QuerySql(connection, "select C, N from T"), (TRows{{"lon", "2.3"}, {"lon", "2.3"}}));
}

}  // namespace
}  // namespace tabulith::dbf::test
