#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UException.h"
#include "UVirtualValue.h"

// The dBase-style expression language of index tags. An expression text is
// parsed once into a tree (TDBFExpressionParserExt), normalised
// (TDBFExpressionNormalizer) and then evaluated for every key
// (TDBFExpressionCalculator), which leaves the value in the root's Result.
//
// Typical use by an index tag:
//   auto tree = TDBFExpressionNormalizer().VisitExpression(
//       TDBFExpressionParserExt().Parse("UPPER(NAME) + DTOS(BORN)"));
//   tree->Fields;  // {"NAME", "BORN"}, as written
//   TDBFExpressionCalculator calc;
//   calc.CalculateExpression(&table, *tree, value, fieldNo, getValue);
//   tree->ResultType;  // 'C', 'N' or 0; tree->Result holds the value
//
// Errors raise EDBFExpressionError with the user-facing texts.
namespace tabulith::dbf {

class TDBFDBase;

class EDBFExpressionError : public Exception {
 public:
  using Exception::Exception;
};

enum TDBFExpressionType : std::uint8_t {
  etNone,
  etRoot,
  etGroup,
  etGroupEnd,
  etField,
  etConstant,
  etOperation,
  etFunction,
  etComma
};

// One node of a parsed expression; a node owns its operands and arguments.
class TDBFExpression {
 public:
  explicit TDBFExpression(TDBFExpressionType type, TDBFExpression* parent = nullptr)
      : Parent(parent), ExpressionType(type) {}
  TDBFExpression(const TDBFExpression&) = delete;
  TDBFExpression& operator=(const TDBFExpression&) = delete;

  TDBFExpression* Parent = nullptr;
  TDBFExpressionType ExpressionType = etNone;
  // The operator symbol ('*', '+', ...) of an operation, the code (1000-1046)
  // of a function; 0 otherwise.
  int ExpressionSubType = 0;
  // 'C' text, 'N' number or date, 0 for anything else (NULL, boolean).
  char ResultType = 0;
  // The field name, the constant, or the operator or function text.
  TVariant Value;
  // The value computed last; NULL before the first evaluation.
  TVariant Result;
  std::unique_ptr<TDBFExpression> Left;
  std::unique_ptr<TDBFExpression> Right;
  // Names of all fields referenced in this node and below, in the order met
  // (repeats are kept once), spelled as in the text.
  std::vector<std::string> Fields;
  std::vector<std::unique_ptr<TDBFExpression>> Arguments;
  // For a single-field tag expression the table's field number, else -1; the
  // index file sets it.
  int FieldNo = -1;
  bool ForceBreak = false;
  bool Closed = false;

  // The field node when the whole expression (root or groups around it) is
  // one field; nullptr otherwise.
  const TDBFExpression* SingleField() const;
};

// Splits and parses an expression text. Operators group to the right
// (A - B - C is A - (B - C)); the normaliser restores * and / over + and -.
class TDBFExpressionParserExt {
 public:
  // Returns the root node (etRoot, one argument, Parent cleared). Throws
  // "Unknown function NAME" for an identifier followed by "(" that is no
  // function of the library.
  std::unique_ptr<TDBFExpression> Parse(std::string_view expression);
};

// Walks a tree. Each handler receives the slot that owns the node it visits
// and may put another node there; the default handlers visit the children.
class TDBFExpressionVisitor {
 public:
  virtual ~TDBFExpressionVisitor() = default;
  // Visits the tree and returns it (or its replacement). Any node type other
  // than root, group, field, constant, operation and function fails with
  // "Invalid expression".
  std::unique_ptr<TDBFExpression> VisitExpression(std::unique_ptr<TDBFExpression> node);

 protected:
  void Visit(std::unique_ptr<TDBFExpression>& node);
  virtual void VisitGroup(std::unique_ptr<TDBFExpression>& node);
  virtual void VisitField(std::unique_ptr<TDBFExpression>& node);
  virtual void VisitConstant(std::unique_ptr<TDBFExpression>& node);
  virtual void VisitOperation(std::unique_ptr<TDBFExpression>& node);
  virtual void VisitFunction(std::unique_ptr<TDBFExpression>& node);
};

// Rotates "A * (B + C)" (as the parser groups A * B + C) into (A * B) + C,
// bottom-up, and the mirror case; nothing else changes.
class TDBFExpressionNormalizer : public TDBFExpressionVisitor {
 protected:
  void VisitOperation(std::unique_ptr<TDBFExpression>& node) override;
};

// Supplies field values to the calculator: given the value being written, the
// number of the field being written (-1: none) and a field name, returns the
// value to use for that name.
using TOnGetDBFValue = std::function<TVariant(TDBFDBase* sender, const TVirtualValue& value,
                                              int fieldNo, const std::string& fieldName)>;

// Evaluates a tree. One calculator per table object; not thread-safe.
class TDBFExpressionCalculator : public TDBFExpressionVisitor {
 public:
  // Evaluates `expression` in place and returns it; the value is in Result,
  // its letter in ResultType. Raises the operation and function errors.
  TDBFExpression& CalculateExpression(TDBFDBase* sender, TDBFExpression& expression,
                                      const TVirtualValue& value, int fieldNo,
                                      TOnGetDBFValue onGetValue);

 protected:
  void VisitGroup(std::unique_ptr<TDBFExpression>& node) override { Evaluate(*node); }
  void VisitField(std::unique_ptr<TDBFExpression>& node) override { Evaluate(*node); }
  void VisitConstant(std::unique_ptr<TDBFExpression>& node) override { Evaluate(*node); }
  void VisitOperation(std::unique_ptr<TDBFExpression>& node) override { Evaluate(*node); }
  void VisitFunction(std::unique_ptr<TDBFExpression>& node) override { Evaluate(*node); }

 private:
  void Evaluate(TDBFExpression& node);
  void EvaluateOperation(TDBFExpression& node);
  void EvaluateFunction(TDBFExpression& node);

  TDBFDBase* FSender = nullptr;
  TOnGetDBFValue FOnGetValue;
  const TVirtualValue* FValue = nullptr;
  int FFieldNo = -1;
};

// The letter of a value: 'C' text, 'N' number or date, 0 otherwise.
char ExpressionResultType(const TVariant& value);

}  // namespace tabulith::dbf
