// The function library: argument checks, NULL rules, and each function's
// results at the edges that matter for index keys and SQL calls.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "UDBFExpression.h"
#include "UDBFFunctions.h"
#include "UDateTime.h"

namespace tabulith::dbf::test {
namespace {

TVariant S(const char* text) {
  return TVariant::FromString(text);
}
TVariant I(std::int64_t value) {
  return TVariant::FromInt(value);
}
TVariant F(double value) {
  return TVariant::FromFloat(value);
}
TVariant D(int y, int m, int d) {
  return TVariant::FromDate(EncodeDate(y, m, d));
}
TVariant B(bool value) {
  return TVariant::FromBool(value);
}
TVariant N() {
  return TVariant::Null();
}

TVariant Call(const char* name, std::vector<TVariant> args) {
  const TDBFFunctions& lib = TDBFFunctions::Instance();
  const TDBFFunctionInfo* info = lib.Find(name, static_cast<int>(args.size()));
  if (!info) throw std::logic_error(std::string("no info for ") + name);
  TVariant result = S("not run");
  lib.Execute(*info, args, result);
  return result;
}

struct TCase {
  const char* name;
  std::vector<TVariant> args;
  TVariant expected;
};

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.name << "(";
  for (const TVariant& a : c.args) *os << a.AsString() << ",";
  *os << ")";
}

class FunctionResult : public ::testing::TestWithParam<TCase> {};

TEST_P(FunctionResult, GivesExpectedValueAndType) {
  const TCase& c = GetParam();
  TVariant result = Call(c.name, c.args);
  EXPECT_EQ(result.Type(), c.expected.Type()) << result.AsString();
  EXPECT_EQ(result.AsString(), c.expected.AsString());
}

INSTANTIATE_TEST_SUITE_P(
    Strings, FunctionResult,
    ::testing::Values(
        TCase{"STR", {F(3.14159), I(6), I(2)}, S("3.1416")},
        TCase{"STR", {I(123456), I(4)}, S("****")}, TCase{"STR", {I(42)}, S("        42")},
        TCase{"STR", {F(2.5)}, S("         2")}, TCase{"STR", {F(3.5), I(3)}, S("  4")},
        TCase{"STR", {I(7), I(0)}, S("         7")},  // width outside 1-20 counts as 10
        TCase{"STR", {I(7), I(3), I(-1), S("0")}, S("007")},
        TCase{"STR", {F(1.5), I(8), I(3)}, S("   1.500")},
        TCase{"PADC", {S("ab"), I(5), S("*")}, S("*ab**")},
        TCase{"PADC", {S("ab"), I(6), S("*")}, S("**ab**")},
        TCase{"PADL", {S("abc"), I(2)}, S("abc")}, TCase{"PADL", {S("ab"), I(4)}, S("  ab")},
        TCase{"PADR", {S("ab"), I(4), S("")}, S("ab  ")},
        TCase{"PADR", {S("ab"), I(4), S("xy")}, S("abxx")},
        TCase{"AT", {S("b"), S("abcb"), I(2)}, I(2)}, TCase{"AT", {S("b"), S("abcb"), I(3)}, I(4)},
        TCase{"AT", {S("x"), S("abcb"), I(2)}, I(0)},
        TCase{"REPLICATE", {S("ab"), I(2)}, S("abab")}, TCase{"REPLICATE", {S("ab"), I(0)}, S("")},
        TCase{"REPLICATE", {S("ab"), I(-1)}, S("")},
        TCase{"REPLICATE", {S("\xC3\xA9"), I(3)}, S("\xC3\xA9\xC3\xA9\xC3\xA9")},
        TCase{"CHRTRAN", {S("abc"), S("ac"), S("X")}, S("Xb")},
        TCase{"STRTRAN", {S("aXbXc"), S("X")}, S("abc")},
        TCase{"STRTRAN", {S("aXbXc"), S("X"), S("--"), I(1), I(1)}, S("a--b--c")},
        TCase{"STRTRAN", {S("abc"), S("")}, S("abc")},
        TCase{"LEFT", {S("h\xC3\xA9llo"), I(2)}, S("h\xC3\xA9")},
        TCase{"LEFT", {S("abc"), I(-1)}, S("")}, TCase{"RIGHT", {S("abc"), I(5)}, S("abc")},
        TCase{"RIGHT", {S("abcd"), I(2)}, S("cd")}, TCase{"SUBSTR", {S("abcd"), I(3)}, S("cd")},
        TCase{"SUBSTR", {S("abcd"), I(9)}, S("")}, TCase{"LEN", {S("\xC3\xA9t\xC3\xA9")}, I(3)},
        TCase{"LEN", {S("\xF0\x9F\x98\x80")}, I(2)}, TCase{"ALLTRIM", {S(" \tab \r\n")}, S("ab")},
        TCase{"TRIM", {S("  ab  ")}, S("ab")}, TCase{"LTRIM", {S("  ab  ")}, S("ab  ")},
        TCase{"UPPER", {S("abC1")}, S("ABC1")}, TCase{"LOWER", {S("AbC1")}, S("abc1")},
        TCase{"PROPER", {S("hELLO wORLD")}, S("Hello World")}, TCase{"ASC", {S("A")}, I(65)},
        TCase{"ASC", {S("")}, I(0)}, TCase{"CHR", {I(66)}, S("B")},
        TCase{"SPACE", {I(3)}, S("   ")}, TCase{"SPACE", {I(-3)}, S("")}));

INSTANTIATE_TEST_SUITE_P(
    Tests, FunctionResult,
    ::testing::Values(TCase{"ISALPHA", {S("a1")}, B(true)}, TCase{"ISALPHA", {S("1a")}, B(false)},
                      TCase{"ISALPHA", {S("")}, B(false)}, TCase{"ISDIGIT", {S("7x")}, B(true)},
                      TCase{"ISUPPER", {S("Ab")}, B(true)}, TCase{"ISUPPER", {S("ab")}, B(false)},
                      TCase{"ISLOWER", {S("ab")}, B(true)}, TCase{"ISLOWER", {S("")}, B(false)},
                      TCase{"EMPTY", {N()}, B(true)}, TCase{"EMPTY", {S("")}, B(true)},
                      TCase{"EMPTY", {S(" ")}, B(false)}, TCase{"EMPTY", {I(0)}, B(true)},
                      TCase{"EMPTY", {F(0.0)}, B(true)}, TCase{"EMPTY", {F(0.1)}, B(false)},
                      TCase{"EMPTY", {B(false)}, B(true)}, TCase{"EMPTY", {B(true)}, B(false)},
                      TCase{"EMPTY", {D(2024, 3, 5)}, B(false)},
                      TCase{"IIF", {B(true), S("a"), S("b")}, S("a")},
                      TCase{"IIF", {B(false), S("a"), I(2)}, I(2)},
                      TCase{"IIF", {I(0), S("a"), S("b")}, S("b")}, TCase{"DELETED", {}, B(false)},
                      TCase{"RECNO", {}, N()}, TCase{"STRIPF", {}, N()}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, FunctionResult,
    ::testing::Values(TCase{"ABS", {I(-3)}, F(3)}, TCase{"MAX", {I(2), I(3)}, F(3)},
                      TCase{"MIN", {F(2.5), I(3)}, F(2.5)}, TCase{"MOD", {I(-7), I(3)}, I(-1)},
                      TCase{"MOD", {I(7), I(-3)}, I(1)}, TCase{"CEIL", {F(-1.5)}, I(-1)},
                      TCase{"CEIL", {F(1.2)}, I(2)}, TCase{"FLOOR", {F(-1.5)}, I(-2)},
                      TCase{"INT", {F(-2.7)}, I(-2)}, TCase{"ROUND", {F(2.5)}, I(2)},
                      TCase{"ROUND", {F(3.5)}, I(4)}, TCase{"ROUND", {F(-2.5)}, I(-2)},
                      TCase{"SQRT", {I(16)}, F(4)}, TCase{"LOG10", {I(1000)}, F(3)},
                      TCase{"LOG", {F(1.0)}, F(0)}, TCase{"VAL", {S("42")}, I(42)},
                      TCase{"VAL", {S(" 2.5 ")}, F(2.5)}, TCase{"VAL", {S("abc")}, N()},
                      TCase{"VAL", {I(7)}, I(7)}, TCase{"TTOD", {F(45356.75)}, I(45356)},
                      TCase{"TTOC", {F(45356.75)}, S("18:00:00")}));

INSTANTIATE_TEST_SUITE_P(Dates, FunctionResult,
                         ::testing::Values(TCase{"DTOS", {N()}, S("        ")},
                                           TCase{"DTOS", {D(2024, 3, 5)}, S("20240305")},
                                           TCase{"DTOS", {S("2024-03-05")}, S("20240305")},
                                           TCase{"DTOS", {S("20240305")}, S("20240305")},
                                           TCase{"DTOS", {S("soon")}, S("        ")},
                                           TCase{"DTOS", {I(45356)}, S("20240305")},
                                           TCase{"DTOC", {S("2024-02-30")}, S("    -  -  ")},
                                           TCase{"DTOC", {D(2024, 3, 5)}, S("2024-03-05")},
                                           TCase{"DTOC", {N()}, S("    -  -  ")},
                                           TCase{"CTOD", {N()}, I(0)},
                                           TCase{"CTOD", {S("20240305")}, D(2024, 3, 5)},
                                           TCase{"CTOD", {S("2024-03-05")}, D(2024, 3, 5)}));

struct TNullCase {
  const char* name;
  std::vector<TVariant> args;
};

TEST(FunctionNulls, NullArgumentsShortCutByRule) {
  // caFirst: only a NULL first argument short-cuts; caAll: any argument.
  for (const TNullCase& c : std::vector<TNullCase>{{"UPPER", {N()}},
                                                   {"STR", {N()}},
                                                   {"STR", {I(1), N()}},
                                                   {"LEFT", {S("abc"), N()}},
                                                   {"PADL", {S("a"), I(3), N()}},
                                                   {"IIF", {N(), S("a"), S("b")}},
                                                   {"MOD", {I(1), N()}}}) {
    EXPECT_TRUE(Call(c.name, c.args).IsNull()) << c.name;
  }
  // caNone: the function runs on NULL.
  EXPECT_EQ(Call("EMPTY", {N()}).AsBool(), true);
  // A NULL branch of IIF is a value like any other.
  EXPECT_TRUE(Call("IIF", {B(true), N(), S("b")}).IsNull());
  EXPECT_EQ(Call("IIF", {B(false), N(), S("b")}).AsString(), "b");
}

TEST(FunctionErrors, WrongArgumentClassNamesArgumentAndFunction) {
  struct TErr {
    const char* name;
    std::vector<TVariant> args;
    const char* message;
  };
  for (const TErr& e : std::vector<TErr>{
           {"MAX", {S("a"), S("b")}, "Invalid type of argument #1 for function MAX"},
           {"LEFT", {S("a"), F(1.5)}, "Invalid type of argument #2 for function LEFT"},
           {"UPPER", {I(1)}, "Invalid type of argument #1 for function UPPER"},
           {"IIF", {S("x"), I(1), I(2)}, "Invalid type of argument #1 for function IIF"},
           {"TTOC", {D(2024, 1, 1)}, "Invalid type of argument #1 for function TTOC"},
           {"PADC", {S("a"), I(3), I(4)}, "Invalid type of argument #3 for function PADC"},
           {"MOD", {I(1), I(0)}, "Division by zero"},
           {"CTOD", {S("20241305")}, nullptr},
           {"CTOD", {S("March")}, "'March' is not a valid date"}}) {
    try {
      Call(e.name, e.args);
      ADD_FAILURE() << e.name << " did not fail";
    } catch (const Exception& ex) {
      if (e.message) {
        EXPECT_STREQ(ex.what(), e.message);
      }
    }
  }
}

TEST(FunctionLibrary, RegistersEveryFunctionWithItsCountsAndCodes) {
  const TDBFFunctions& lib = TDBFFunctions::Instance();
  std::set<int> codes;
  std::set<std::string> names;
  for (int i = 0; i < lib.Count(); ++i) {
    const TDBFFunctionInfo& info = lib.GetFunctionInfo(i);
    codes.insert(info.FCode);
    names.insert(info.FFunctionName);
    EXPECT_EQ(info.FArgumentTypes.size(), static_cast<std::size_t>(info.FArgumentCount));
  }
  EXPECT_EQ(codes.size(), 47u);
  EXPECT_EQ(names.size(), 47u);
  EXPECT_EQ(*codes.begin(), 1000);
  EXPECT_EQ(*codes.rbegin(), 1046);
  // 47 names, plus the extra counts of STR (3), PADL/PADR/PADC (1 each), STRTRAN (3).
  EXPECT_EQ(lib.Count(), 47 + 3 + 3 + 3);
  struct TReg {
    const char* name;
    int count;
    int code;
  };
  for (const TReg& r : std::vector<TReg>{{"abs", 1, 1000},
                                         {"Str", 4, 1010},
                                         {"PADC", 2, 1036},
                                         {"PADC", 3, 1036},
                                         {"STRTRAN", 5, 1043},
                                         {"IIF", 3, 1017},
                                         {"RECNO", 0, 1021},
                                         {"STRIPF", 0, 1046},
                                         {"CHRTRAN", 3, 1044},
                                         {"AT", 3, 1015},
                                         {"SUBSTR", 2, 1011}}) {
    const TDBFFunctionInfo* info = lib.Find(r.name, r.count);
    ASSERT_NE(info, nullptr) << r.name << "/" << r.count;
    EXPECT_EQ(info->FCode, r.code);
    EXPECT_EQ(lib.Find(r.code, r.count), info);
  }
  EXPECT_EQ(lib.Find("SUBSTR", 3), nullptr);
  EXPECT_EQ(lib.Find("STR", 5), nullptr);
  EXPECT_EQ(lib.Find("AT", 2), nullptr);
  EXPECT_EQ(lib.Find("NOSUCH", 1), nullptr);
}

}  // namespace
}  // namespace tabulith::dbf::test
