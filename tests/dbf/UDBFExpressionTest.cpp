// Tag expressions: parsing (right-grouping operators), normalising and
// evaluating against field values supplied by a callback.
#include <gtest/gtest.h>

#include <map>

#include "UDBFExpression.h"
#include "UDateTime.h"

namespace tabulith::dbf::test {
namespace {

std::map<std::string, TVariant> gFields = {
    {"A", TVariant::FromInt(2)},       {"B", TVariant::FromInt(3)},
    {"C", TVariant::FromInt(4)},       {"NAME", TVariant::FromString("smith")},
    {"X", TVariant::FromFloat(1.5)},   {"BORN", TVariant::FromDate(EncodeDate(2024, 3, 5))},
    {"NUL", TVariant::Null()},         {"FLAG", TVariant::FromBool(true)},
    {"T.F", TVariant::FromString("q")}};

TVariant Lookup(TDBFDBase*, const TVirtualValue& value, int fieldNo, const std::string& name) {
  if (fieldNo == 99 && name == "NAME") return value.Value;
  return gFields.at(name);
}

std::unique_ptr<TDBFExpression> Compile(const std::string& text) {
  return TDBFExpressionNormalizer().VisitExpression(TDBFExpressionParserExt().Parse(text));
}

TVariant Eval(const std::string& text, char* type = nullptr) {
  auto tree = Compile(text);
  TDBFExpressionCalculator calc;
  TDBFExpression& root =
      calc.CalculateExpression(nullptr, *tree, TVirtualValue::None(), -1, Lookup);
  if (type) *type = root.ResultType;
  return root.Result;
}

struct TExprCase {
  const char* text;
  TVariant expected;
  char type;
};

void PrintTo(const TExprCase& c, std::ostream* os) {
  *os << c.text;
}

class ExpressionResult : public ::testing::TestWithParam<TExprCase> {};

TEST_P(ExpressionResult, Evaluates) {
  const TExprCase& c = GetParam();
  char type = 'x';
  TVariant result = Eval(c.text, &type);
  EXPECT_EQ(result.Type(), c.expected.Type()) << result.AsString();
  EXPECT_EQ(result.AsString(), c.expected.AsString());
  EXPECT_EQ(type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    All, ExpressionResult,
    ::testing::Values(
        TExprCase{"A * B + C", TVariant::FromInt(10), 'N'},  // (2*3)+4, not 2*(3+4)
        TExprCase{"C - B - A", TVariant::FromInt(3), 'N'},   // 4-(3-2): operators group right
        TExprCase{"A + B * C", TVariant::FromInt(14), 'N'},
        TExprCase{"(A + B) * C", TVariant::FromInt(20), 'N'},
        TExprCase{"C / A", TVariant::FromFloat(2), 'N'},
        TExprCase{"A + X", TVariant::FromFloat(3.5), 'N'},
        TExprCase{"A + '5'", TVariant::FromString("25"), 'C'},
        TExprCase{"UPPER(NAME) + DTOS(BORN)", TVariant::FromString("SMITH20240305"), 'C'},
        TExprCase{"NAME + BORN", TVariant::FromString("smith20240305"), 'C'},
        TExprCase{"A < B", TVariant::FromBool(true), 0},
        TExprCase{"A > B", TVariant::FromBool(false), 0},
        TExprCase{"A = 2", TVariant::FromBool(true), 0}, TExprCase{"A + NUL", TVariant::Null(), 0},
        TExprCase{"IIF(A = 2, 'two', 'other')", TVariant::FromString("two"), 'C'},
        TExprCase{"IIF(FLAG, 1, 0)", TVariant::FromInt(1), 'N'},
        TExprCase{"EMPTY(A = 3)", TVariant::FromBool(true), 0},
        TExprCase{"str(A, 3) + padl(NAME, 7, '.')", TVariant::FromString("  2..smith"), 'C'},
        TExprCase{"T.F", TVariant::FromString("q"), 'C'},
        TExprCase{"BORN", TVariant::FromDate(EncodeDate(2024, 3, 5)), 'N'},
        TExprCase{"2.5", TVariant::FromFloat(2.5), 'N'},
        TExprCase{"\"x\" + 'y'", TVariant::FromString("xy"), 'C'}));

TEST(ExpressionParser, BuildsRightGroupedTreeWithFields) {
  auto tree = TDBFExpressionParserExt().Parse("A * B + C");
  ASSERT_EQ(tree->ExpressionType, etRoot);
  EXPECT_EQ(tree->Parent, nullptr);
  const TDBFExpression& mul = *tree->Arguments.at(0);
  EXPECT_EQ(mul.ExpressionSubType, '*');
  EXPECT_EQ(mul.Right->ExpressionSubType, '+');  // A * (B + C) before normalising
  EXPECT_EQ(tree->Fields, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(mul.Right->Fields, (std::vector<std::string>{"B", "C"}));

  auto normal = TDBFExpressionNormalizer().VisitExpression(std::move(tree));
  const TDBFExpression& add = *normal->Arguments.at(0);
  EXPECT_EQ(add.ExpressionSubType, '+');
  EXPECT_EQ(add.Left->ExpressionSubType, '*');
  EXPECT_EQ(add.Left->Parent, &add);
  EXPECT_EQ(add.Parent, normal.get());
}

TEST(ExpressionParser, FunctionsFieldsAndSingleField) {
  auto tree = TDBFExpressionParserExt().Parse("left(NAME, 3) + DTOS(BORN) + NAME");
  EXPECT_EQ(tree->Fields, (std::vector<std::string>{"NAME", "BORN"}));
  EXPECT_EQ(tree->SingleField(), nullptr);
  auto single = TDBFExpressionParserExt().Parse("(NAME)");
  ASSERT_NE(single->SingleField(), nullptr);
  EXPECT_EQ(single->SingleField()->Value.AsString(), "NAME");
  // A function name without "(" is a field name.
  auto field = TDBFExpressionParserExt().Parse("upper");
  ASSERT_NE(field->SingleField(), nullptr);
  EXPECT_EQ(field->Fields, (std::vector<std::string>{"upper"}));
}

TEST(ExpressionParser, UnknownFunctionFails) {
  try {
    TDBFExpressionParserExt().Parse("A + FOO(B)");
    FAIL();
  } catch (const EDBFExpressionError& e) {
    EXPECT_STREQ(e.what(), "Unknown function FOO");
  }
  EXPECT_THROW(TDBFExpressionParserExt().Parse("LEFT(A)"), EDBFExpressionError);
}

TEST(ExpressionCalculator, OperationErrorsAndFieldBeingWritten) {
  struct TErr {
    const char* text;
    const char* message;
  };
  for (const TErr& e :
       std::vector<TErr>{{"NAME * 2", "Invalid arguments for multiplication"},
                         {"X * '2'", "Invalid arguments for multiplication"},
                         {"NAME - 'a'", "Invalid arguments for substraction"},
                         {"X + BORN", "Invalid arguments for addition"},
                         {"X / 'z'", "Invalid arguments for division"},
                         {"X = FLAG", "Invalid arguments for comparison"},
                         {"UPPER(A)", "Invalid type of argument #1 for function UPPER"}}) {
    try {
      Eval(e.text);
      ADD_FAILURE() << e.text;
    } catch (const EDBFExpressionError& ex) {
      EXPECT_STREQ(ex.what(), e.message) << e.text;
    }
  }
  auto tree = Compile("UPPER(NAME)");
  TDBFExpressionCalculator calc;
  TVirtualValue written = TVirtualValue::Text("jones");
  EXPECT_EQ(calc.CalculateExpression(nullptr, *tree, written, 99, Lookup).Result.AsString(),
            "JONES");
}

TEST(ExpressionVisitor, UnknownNodeTypeIsInvalid) {
  auto root = std::make_unique<TDBFExpression>(etRoot);
  root->Arguments.push_back(std::make_unique<TDBFExpression>(etComma, root.get()));
  TDBFExpressionCalculator calc;
  EXPECT_THROW(calc.CalculateExpression(nullptr, *root, TVirtualValue::None(), -1, Lookup),
               EDBFExpressionError);
  EXPECT_THROW(TDBFExpressionNormalizer().VisitExpression(std::move(root)), EDBFExpressionError);
}

}  // namespace
}  // namespace tabulith::dbf::test
