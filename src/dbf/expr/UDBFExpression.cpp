/*
 * Turns a dBase-style key or filter expression into a tree of TDBFExpression nodes and evaluates
 * it. TLexer splits the text into names, function names, numbers, quoted strings and one-character
 * symbols. TParser builds root, group, field, constant, operation and function nodes from them,
 * and CollectFields then gives each node the field names of its subtree and re-links parent
 * pointers. TDBFExpressionVisitor walks the tree by reference to unique_ptr so that overrides can
 * replace nodes. TDBFExpressionNormalizer uses this to regroup products and sums.
 * TDBFExpressionCalculator fills each node's Result bottom-up, getting field values through a
 * callback and routing operators through Operate.
 */
#include "UDBFExpression.h"

#include <fmt/printf.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "UDBFConvert.h"
#include "UDBFFieldTypes.h"
#include "UDBFFunctions.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

constexpr const char* kInvalidExpression = "Invalid expression";

// --- lexer ---

enum class TTokenKind : std::uint8_t { End, Identifier, Function, Number, String, Symbol };

struct TToken {
  TTokenKind kind = TTokenKind::End;
  std::string text;
  char symbol = 0;
  int code = 0;  // function code
};

class TLexer {
 public:
  explicit TLexer(std::string_view text) : text_(text) { Advance(); }
  const TToken& Current() const { return current_; }
  void Advance() { current_ = Read(); }

 private:
  // Loops only to skip characters that are not tokens. Past the end of the text it keeps returning
  // an End token, so Advance may be called again at the end without harm.
  TToken Read() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ >= text_.size()) return {};
      char c = text_[pos_];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return ReadWord();
      if (std::isdigit(static_cast<unsigned char>(c))) return ReadNumber();
      if (c == '\'' || c == '"') return ReadString(c);
      ++pos_;
      if (std::string_view("()*+,-./<=>").find(c) != std::string_view::npos) {
        TToken t;
        t.kind = TTokenKind::Symbol;
        t.symbol = c;
        t.text = std::string(1, c);
        return t;
      }
      // Any other character is no token of the language.
    }
  }

  TToken ReadWord() {
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    TToken t;
    t.text = std::string(text_.substr(start, pos_ - start));
    // A name known to the function library becomes a Function token. ReadName still treats it as a
    // field when no "(" follows, so a field may share a function's name.
    t.code = TDBFFunctions::Instance().FindCode(t.text);
    t.kind = t.code != 0 ? TTokenKind::Function : TTokenKind::Identifier;
    return t;
  }

  // Reads digits with an optional single fraction, with no sign and no exponent. A leading "-" is
  // lexed as an operator symbol.
  TToken ReadNumber() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    TToken t;
    t.kind = TTokenKind::Number;
    t.text = std::string(text_.substr(start, pos_ - start));
    return t;
  }

  TToken ReadString(char quote) {
    // Quotes have no escape form: the string ends at the next matching quote. An unclosed string
    // runs to the end of the text.
    std::size_t start = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != quote) ++pos_;
    TToken t;
    t.kind = TTokenKind::String;
    t.text = std::string(text_.substr(start, pos_ - start));
    if (pos_ < text_.size()) ++pos_;  // closing quote
    return t;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  TToken current_;
};

// --- parser ---

using TNode = std::unique_ptr<TDBFExpression>;

// "12" becomes Integer 12 and "12.5" becomes Float 12.5. Whole-number text too large for int64
// falls through to the float parse.
TVariant NumberConstant(const std::string& text) {
  if (text.find('.') == std::string::npos) {
    if (auto i = TryStrToInt64(text)) return TVariant::FromInt(*i);
  }
  // Constants are written with ".", whatever the process locale says.
  return TVariant::FromFloat(ParseFloat(text).value_or(0.0));
}

class TParser {
 public:
  explicit TParser(std::string_view text) : lexer_(text) {}

  // The root holds at most one argument. Empty text gives a root with none, which evaluates to
  // Null. Anything after a top-level "," or ")" is never read.
  TNode ParseRoot() {
    auto root = std::make_unique<TDBFExpression>(etRoot);
    if (TNode item = ReadSequence(root.get())) root->Arguments.push_back(std::move(item));
    return root;
  }

 private:
  const TToken& Tok() const { return lexer_.Current(); }
  bool AtSymbol(char c) const { return Tok().kind == TTokenKind::Symbol && Tok().symbol == c; }

  // Reads items until the end, a "," or a ")" (left for the caller); the item
  // built last is the result.
  TNode ReadSequence(TDBFExpression* parent) {
    TNode last;
    while (Tok().kind != TTokenKind::End && !AtSymbol(',') && !AtSymbol(')')) {
      const TToken t = Tok();
      switch (t.kind) {
        case TTokenKind::Symbol:
          if (t.symbol == '(') {
            last = ReadGroup(parent);
          } else if (std::string_view("*+-/<=>").find(t.symbol) != std::string_view::npos) {
            lexer_.Advance();
            auto op = std::make_unique<TDBFExpression>(etOperation, parent);
            op->ExpressionSubType = t.symbol;
            op->Value = TVariant::FromString(t.text);
            if (last) last->Parent = op.get();
            op->Left = std::move(last);
            op->Right = ReadSequence(op.get());
            last = std::move(op);
          } else {
            lexer_.Advance();  // a stray "."
          }
          break;
        case TTokenKind::Function:
        case TTokenKind::Identifier:
          last = ReadName(parent);
          break;
        case TTokenKind::Number:
          last = Constant(parent, NumberConstant(t.text));
          lexer_.Advance();
          break;
        case TTokenKind::String:
          last = Constant(parent, TVariant::FromString(t.text));
          lexer_.Advance();
          break;
        case TTokenKind::End:
          break;
      }
    }
    return last;
  }

  static TNode Constant(TDBFExpression* parent, TVariant value) {
    auto node = std::make_unique<TDBFExpression>(etConstant, parent);
    node->Value = std::move(value);
    return node;
  }

  // Parentheses give an etGroup node rather than the inner node itself. This keeps the normaliser
  // from regrouping a sum the user bracketed explicitly.
  TNode ReadGroup(TDBFExpression* parent) {
    lexer_.Advance();  // "("
    auto group = std::make_unique<TDBFExpression>(etGroup, parent);
    if (TNode item = ReadSequence(group.get())) group->Arguments.push_back(std::move(item));
    // A "," inside a group ends its sequence; the rest up to ")" is skipped.
    while (Tok().kind != TTokenKind::End && !AtSymbol(')')) {
      lexer_.Advance();
      // The items read after a "," inside a group are discarded, so "(A, B)" keeps only A.
      ReadSequence(group.get());
    }
    if (AtSymbol(')')) lexer_.Advance();
    // Closed is set even when the text ended before a ")".
    group->Closed = true;
    return group;
  }

  TNode ReadName(TDBFExpression* parent) {
    const TToken t = Tok();
    lexer_.Advance();
    if (AtSymbol('(')) {
      // An unknown name followed by "(" is an error. Without the "(" it is taken as a field name.
      if (t.kind == TTokenKind::Identifier) throw EDBFExpressionError("Unknown function " + t.text);
      return ReadCall(parent, t);
    }
    auto field = std::make_unique<TDBFExpression>(etField, parent);
    std::string name = t.text;
    // "A.B" names one field (an alias-qualified name).
    while (AtSymbol('.')) {
      lexer_.Advance();
      // A "." not followed by a name is consumed and ends the field name there.
      if (Tok().kind != TTokenKind::Identifier && Tok().kind != TTokenKind::Function) break;
      name += "." + Tok().text;
      lexer_.Advance();
    }
    field->Value = TVariant::FromString(name);
    return field;
  }

  TNode ReadCall(TDBFExpression* parent, const TToken& name) {
    lexer_.Advance();  // "("
    auto call = std::make_unique<TDBFExpression>(etFunction, parent);
    call->ExpressionSubType = name.code;
    call->Value = TVariant::FromString(UpperCase(name.text));
    for (;;) {
      // An empty argument, as in "F(,X)", adds no node. The arity checked below therefore counts
      // only the non-empty arguments.
      if (TNode arg = ReadSequence(call.get())) call->Arguments.push_back(std::move(arg));
      if (!AtSymbol(',')) break;
      lexer_.Advance();
    }
    if (AtSymbol(')')) lexer_.Advance();
    call->Closed = true;
    int count = static_cast<int>(call->Arguments.size());
    // Functions are looked up by code and argument count together, so a known name with the wrong
    // number of arguments is also rejected here.
    if (!TDBFFunctions::Instance().Find(name.code, count))
      throw EDBFExpressionError("Unknown function " + name.text);
    return call;
  }

  TLexer lexer_;
};

// Duplicates are detected without regard to case, and the first spelling found is the one kept.
void AddField(std::vector<std::string>& fields, const std::string& name) {
  for (const std::string& f : fields)
    if (SameText(f, name)) return;
  fields.push_back(name);
}

// Fills Fields bottom-up; each node gets the names of its subtree.
void CollectFields(TDBFExpression& node) {
  node.Fields.clear();
  if (node.ExpressionType == etField) AddField(node.Fields, node.Value.AsString());
  auto take = [&node](TDBFExpression* child) {
    if (!child) return;
    // Re-links every child to its current parent. Rewrites that move subtrees therefore get
    // correct Parent pointers on the next collection.
    child->Parent = &node;
    CollectFields(*child);
    for (const std::string& f : child->Fields) AddField(node.Fields, f);
  };
  take(node.Left.get());
  take(node.Right.get());
  for (auto& arg : node.Arguments) take(arg.get());
}

bool IsAdditive(const TDBFExpression* node) {
  return node && node->ExpressionType == etOperation &&
         (node->ExpressionSubType == '+' || node->ExpressionSubType == '-');
}

// --- operations ---

enum class TKind : std::uint8_t { Integer, Float, Text };

bool IsTextValue(const TVariant& v) {
  return v.Type() == TVariantType::String;
}
bool IsFloatValue(const TVariant& v) {
  return v.Type() == TVariantType::Float || v.Type() == TVariantType::Currency;
}

// Text wins over everything, then Float or Currency, and two Integers stay Integer. Any other mix,
// such as one with a Date, Boolean or Bytes operand, is handled as text.
TKind CommonKind(const TVariant& a, const TVariant& b) {
  if (IsTextValue(a) || IsTextValue(b)) return TKind::Text;
  if (IsFloatValue(a) || IsFloatValue(b)) return TKind::Float;
  if (a.Type() == TVariantType::Integer && b.Type() == TVariantType::Integer) return TKind::Integer;
  return TKind::Text;
}

std::string AsText(const TVariant& v) {
  // Dates join text as "yyyymmdd" rather than in AsString's "yyyy-mm-dd" form.
  if (v.Type() == TVariantType::Date) {
    TDateTimeParts p = DecodeDateTime(v.AsDateTime());
    return fmt::format("{:04}{:02}{:02}", p.year, p.month, p.day);
  }
  return v.AsString();
}

// Returns false for types with no numeric reading, such as Date or Boolean. A Float plus a Date
// therefore throws "Invalid arguments for addition" in Operate.
bool ToFloat(const TVariant& v, double& out) {
  switch (v.Type()) {
    case TVariantType::Integer:
    case TVariantType::Float:
    case TVariantType::Currency:
      out = v.AsFloat();
      return true;
    case TVariantType::String: {
      TDBFFunctionInfo const* val = TDBFFunctions::Instance().Find("VAL", 1);
      TVariant r;
      TVariant arg = v;
      TDBFFunctions::Instance().Execute(*val, std::span<const TVariant>(&arg, 1), r);
      if (r.IsNull()) return false;
      out = r.AsFloat();
      return true;
    }
    default:
      return false;
  }
}

const char* OperationError(int op) {
  switch (op) {
    case '*':
      return "Invalid arguments for multiplication";
    case '+':
      return "Invalid arguments for addition";
    case '-':
      return "Invalid arguments for substraction";
    case '/':
      return "Invalid arguments for division";
    default:
      return "Invalid arguments for comparison";
  }
}

template <typename T>
TVariant Compare(int op, const T& a, const T& b) {
  switch (op) {
    case '=':
      return TVariant::FromBool(a == b);
    case '<':
      return TVariant::FromBool(a < b);
    default:
      // Any operator other than "=" and "<" is taken as ">".
      return TVariant::FromBool(a > b);
  }
}

TVariant IntegerOperation(int op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case '*':
      overflow = __builtin_mul_overflow(a, b, &r);
      break;
    case '+':
      overflow = __builtin_add_overflow(a, b, &r);
      break;
    case '-':
      overflow = __builtin_sub_overflow(a, b, &r);
      break;
    case '/':
      // Division of integers always yields a float, so 7/2 gives 3.5.
      return TVariant::FromFloat(static_cast<double>(a) / static_cast<double>(b));
    default:
      return Compare(op, a, b);
  }
  // INT64_MAX + 1 overflows, so it is redone in doubles and returns about 9.22e18 as a Float
  // rather than wrapping.
  if (!overflow) return TVariant::FromInt(r);
  // Beyond 64 bits the result continues as a floating-point number.
  double x = static_cast<double>(a), y = static_cast<double>(b);
  return TVariant::FromFloat(op == '*' ? x * y : op == '+' ? x + y : x - y);
}

TVariant FloatOperation(int op, double a, double b) {
  switch (op) {
    case '*':
      return TVariant::FromFloat(a * b);
    case '+':
      return TVariant::FromFloat(a + b);
    case '-':
      return TVariant::FromFloat(a - b);
    case '/':
      return TVariant::FromFloat(a / b);
    default:
      return Compare(op, a, b);
  }
}

TVariant Operate(int op, const TVariant& a, const TVariant& b) {
  switch (CommonKind(a, b)) {
    case TKind::Integer:
      return IntegerOperation(op, a.AsInt64(), b.AsInt64());
    case TKind::Float: {
      double x = 0, y = 0;
      if (!ToFloat(a, x) || !ToFloat(b, y)) throw EDBFExpressionError(OperationError(op));
      return FloatOperation(op, x, y);
    }
    case TKind::Text: {
      std::string x = AsText(a), y = AsText(b);
      // Text supports only concatenation and byte-wise comparison. "*", "-" and "/" on text throw.
      if (op == '+') return TVariant::FromString(x + y);
      if (op == '=' || op == '<' || op == '>') return Compare(op, x, y);
      throw EDBFExpressionError(OperationError(op));
    }
  }
  return TVariant::Null();
}

}  // namespace

// Looks through a root and any single-item groups, so "(NAME)" yields the NAME field node, while
// "NAME+1" or an empty root yields nullptr.
const TDBFExpression* TDBFExpression::SingleField() const {
  const TDBFExpression* node = this;
  while ((node->ExpressionType == etRoot || node->ExpressionType == etGroup) &&
         node->Arguments.size() == 1)
    node = node->Arguments[0].get();
  return node->ExpressionType == etField ? node : nullptr;
}

// Dates count as numeric results. Booleans, Bytes and Null give 0.
char ExpressionResultType(const TVariant& value) {
  switch (value.Type()) {
    case TVariantType::String:
      return ft::kCharacter;
    case TVariantType::Integer:
    case TVariantType::Float:
    case TVariantType::Currency:
    case TVariantType::Date:
      return ft::kNumeric;
    default:
      return 0;
  }
}

// The tree is complete only after CollectFields, which fills Fields and the parent links that the
// normaliser reads.
std::unique_ptr<TDBFExpression> TDBFExpressionParserExt::Parse(std::string_view expression) {
  TNode root = TParser(expression).ParseRoot();
  root->Parent = nullptr;
  CollectFields(*root);
  return root;
}

// --- visitor ---

std::unique_ptr<TDBFExpression> TDBFExpressionVisitor::VisitExpression(
    std::unique_ptr<TDBFExpression> node) {
  // Overrides may have replaced nodes through the reference, so field lists and parent links are
  // collected again afterwards.
  Visit(node);
  if (node) CollectFields(*node);
  return node;
}

void TDBFExpressionVisitor::Visit(std::unique_ptr<TDBFExpression>& node) {
  // A null node is reached only as the start node or as an argument. VisitOperation skips missing
  // operands before calling Visit.
  if (!node) throw EDBFExpressionError(kInvalidExpression);
  switch (node->ExpressionType) {
    case etRoot:
    case etGroup:
      VisitGroup(node);
      break;
    case etField:
      VisitField(node);
      break;
    case etConstant:
      VisitConstant(node);
      break;
    case etOperation:
      VisitOperation(node);
      break;
    case etFunction:
      VisitFunction(node);
      break;
    default:
      throw EDBFExpressionError(kInvalidExpression);
  }
}

void TDBFExpressionVisitor::VisitGroup(std::unique_ptr<TDBFExpression>& node) {
  for (auto& arg : node->Arguments) Visit(arg);
}

void TDBFExpressionVisitor::VisitField(std::unique_ptr<TDBFExpression>& /*node*/) {}

void TDBFExpressionVisitor::VisitConstant(std::unique_ptr<TDBFExpression>& /*node*/) {}

void TDBFExpressionVisitor::VisitOperation(std::unique_ptr<TDBFExpression>& node) {
  if (node->Left) Visit(node->Left);
  if (node->Right) Visit(node->Right);
}

void TDBFExpressionVisitor::VisitFunction(std::unique_ptr<TDBFExpression>& node) {
  for (auto& arg : node->Arguments) Visit(arg);
}

// --- normaliser ---

void TDBFExpressionNormalizer::VisitOperation(std::unique_ptr<TDBFExpression>& node) {
  // Children are rewritten first, so a nested product is already regrouped when its parent is
  // checked. Each node is rotated at most once.
  TDBFExpressionVisitor::VisitOperation(node);
  int op = node->ExpressionSubType;
  if (op != '*' && op != '/') return;
  TDBFExpression* parent = node->Parent;
  if (IsAdditive(node->Right.get())) {
    // A * (B + C) -> (A * B) + C
    TNode sum = std::move(node->Right);
    node->Right = std::move(sum->Left);
    sum->Left = std::move(node);
    // The node that was moved down keeps its old Parent here. The CollectFields pass in
    // VisitExpression re-links it to sum.
    sum->Parent = parent;
    node = std::move(sum);
  } else if (IsAdditive(node->Left.get())) {
    // (A + B) * C -> A + (B * C)
    TNode sum = std::move(node->Left);
    node->Left = std::move(sum->Right);
    sum->Right = std::move(node);
    sum->Parent = parent;
    node = std::move(sum);
  }
}

// --- calculator ---

TDBFExpression& TDBFExpressionCalculator::CalculateExpression(TDBFDBase* sender,
                                                              TDBFExpression& expression,
                                                              const TVirtualValue& value,
                                                              int fieldNo,
                                                              TOnGetDBFValue onGetValue) {
  // The context is kept in members because the field branch of Evaluate needs it at every depth of
  // the recursion.
  FSender = sender;
  FValue = &value;
  FFieldNo = fieldNo;
  FOnGetValue = std::move(onGetValue);
  Evaluate(expression);
  return expression;
}

void TDBFExpressionCalculator::Evaluate(TDBFExpression& node) {
  switch (node.ExpressionType) {
    case etRoot:
    case etGroup:
      for (auto& arg : node.Arguments) Evaluate(*arg);
      // A root or group takes the result of its first argument. With no arguments the result is
      // Null.
      node.Result = node.Arguments.empty() ? TVariant::Null() : node.Arguments[0]->Result;
      break;
    case etField:
      // The field name is passed as written, alias prefix included. Without a callback every field
      // reads as Null.
      node.Result = FOnGetValue ? FOnGetValue(FSender, *FValue, FFieldNo, node.Value.AsString())
                                : TVariant::Null();
      break;
    case etConstant:
      node.Result = node.Value;
      break;
    case etOperation:
      EvaluateOperation(node);
      break;
    case etFunction:
      EvaluateFunction(node);
      break;
    default:
      throw EDBFExpressionError(kInvalidExpression);
  }
  // ResultType is refreshed for every node after its Result is set, including intermediate nodes.
  node.ResultType = ExpressionResultType(node.Result);
}

void TDBFExpressionCalculator::EvaluateOperation(TDBFExpression& node) {
  // Both operands are evaluated before the Null check, so any function calls inside them still
  // run.
  if (node.Left) Evaluate(*node.Left);
  if (node.Right) Evaluate(*node.Right);
  // A missing operand (a leading or trailing operator) counts as NULL.
  if (!node.Left || !node.Right || node.Left->Result.IsNullOrEmpty() ||
      node.Right->Result.IsNullOrEmpty()) {
    node.Result = TVariant::Null();
    return;
  }
  node.Result = Operate(node.ExpressionSubType, node.Left->Result, node.Right->Result);
}

void TDBFExpressionCalculator::EvaluateFunction(TDBFExpression& node) {
  std::vector<TVariant> args;
  args.reserve(node.Arguments.size());
  for (auto& arg : node.Arguments) {
    Evaluate(*arg);
    args.push_back(arg->Result);
  }
  const TDBFFunctions& library = TDBFFunctions::Instance();
  // Lookup uses the same code and argument count that ReadCall checked. A tree built or changed by
  // hand with a count the library lacks throws here.
  const TDBFFunctionInfo* info =
      library.Find(node.ExpressionSubType, static_cast<int>(node.Arguments.size()));
  if (!info) throw EDBFExpressionError(kInvalidExpression);
  library.Execute(*info, args, node.Result);
}

}  // namespace tabulith::dbf
