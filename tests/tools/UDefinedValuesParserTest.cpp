// DEFINE values and macros as the console substitutes them before a run.
#include "UDefinedValuesParser.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tabulith {
namespace {

struct TDefineCase {
  const char* label;
  const char* text;
  TNameValues values;
  const char* substituted;
};

// Test listings show the case's label, not its bytes.
void PrintTo(const TDefineCase& value, std::ostream* out) {
  *out << value.label;
}

class DefinedValuesTest : public ::testing::TestWithParam<TDefineCase> {};

TEST_P(DefinedValuesTest, CollectsAndSubstitutes) {
  TDefinedValuesParser parser;
  parser.Collect(GetParam().text);
  EXPECT_EQ(parser.Values(), GetParam().values);
  EXPECT_EQ(parser.Substitute(GetParam().text), GetParam().substituted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefinedValuesTest,
    ::testing::Values(
        TDefineCase{"DefineLineLeavesTheText",
                    "DEFINE t=orders\nselect * from &&t",
                    {{"t", "orders"}},
                    "select * from orders"},
        TDefineCase{"BlanksAroundEquals",
                    "DEFINE a = 1 b  =  2\nselect &&a + &&b",
                    {{"a", "1"}, {"b", "2"}},
                    "select 1 + 2"},
        TDefineCase{"QuotesGroupBlanks",
                    "  define \"title=big one\"\nselect '&&title'",
                    {{"title", "big one"}},
                    "select 'big one'"},
        TDefineCase{"LaterDefineWinsAndNamesIgnoreCase",
                    "DEFINE n=1\nDEFINE N=2\nselect &&n",
                    {{"n", "2"}},
                    "select 2"},
        // Only a whole name is replaced, only after "&&", only a defined one.
        TDefineCase{"WholeNamesOnly",
                    "DEFINE t=x\nselect &&tx, &t, &&u, &&t",
                    {{"t", "x"}},
                    "select &&tx, &t, &&u, x"},
        // DEFINE must be the line's first word: a column or a comment is no definition.
        TDefineCase{"NotADefineLine",
                    "select UNDEFINED_COL from t -- DEFINE a=1\nDEFINED b=2",
                    {},
                    "select UNDEFINED_COL from t -- DEFINE a=1\nDEFINED b=2"},
        TDefineCase{"WordWithoutEqualsDefinesNothing", "DEFINE lonely\nselect 1", {}, "select 1"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MacrosTest, FoundOnceInOrderOfUse) {
  EXPECT_EQ(FindMacros("select &a, &&b, &A, &&&c, 'x & y', t.&b_2 from &a"),
            (std::vector<std::string>{"a", "b", "b_2"}));
  EXPECT_TRUE(FindMacros("select 1 & 2").empty());
}

TEST(MacrosTest, ValuesReplaceEveryUse) {
  EXPECT_EQ(ApplyMacros("select '&who', &&who, &WHO, &other from t", {{"who", "Zoë"}}),
            "select 'Zoë', Zoë, Zoë, &other from t");
}

}  // namespace
}  // namespace tabulith
