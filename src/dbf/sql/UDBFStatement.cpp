/*
 * Turns SQL text into tokens and reads from them the statements the engine runs itself, producing
 * a TDBFStatement that names the table action with its columns, constraints or index pieces.
 * Tokenize feeds a TTokenReader, a forward-only cursor over the token vector, and each reader
 * function takes tokens in order, deciding by peeking ahead. CREATE TABLE is first checked for
 * shape by Recognize and then parsed again from the full text by ParseColumnDefinitions, which
 * names constraints only once every column is known. RecognizePlainInsert and RecognizePlainUpdate
 * match only the narrow all-parameter forms and give nothing for any other text.
 */
#include "UDBFStatement.h"

#include <cctype>

#include <fmt/printf.h>

#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// End is the default kind, so a default-constructed token reads as the end of input.
enum class TTokenKind : std::uint8_t { Name, Quoted, String, Number, Symbol, End };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Raw;    // as written
  std::string Value;  // quotes removed
};

// Bytes at 0x80 and above count as name characters, so UTF-8 letters stay inside one name token,
// and '$' lets SQLite's $param names come out as one name.
bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '.' || c == '$' || u >= 0x80;
}

// Splits SQL text into tokens; '.' belongs to names so that qualified names
// stay one token. Comments are dropped.
std::vector<TToken> Tokenize(const std::string& sql) {
  std::vector<TToken> tokens;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A '--' comment runs up to the newline, which the next pass then skips as whitespace.
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      continue;
    }
    TToken token;
    std::size_t start = i;
    // Quoted names and string literals: the closing character is the opening one, except that '['
    // closes with ']'.
    if (c == '"' || c == '`' || c == '[' || c == '\'') {
      char close = c == '[' ? ']' : c;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          // A doubled closing quote stands for one literal quote, so 'it''s' gives it's; brackets
          // have no such escape and end at the first ']'.
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            token.Value += close;
            i += 2;
            continue;
          }
          break;
        }
        token.Value += sql[i++];
      }
      // Steps past the closing quote; an unterminated quote ends at the end of the text with what
      // was read so far.
      if (i < n) ++i;
      // Single quotes give a String token; double quotes, backticks and brackets give a Quoted
      // name.
      token.Kind = c == '\'' ? TTokenKind::String : TTokenKind::Quoted;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      token.Kind = TTokenKind::Number;
      token.Value = sql.substr(start, i - start);
    } else if (IsNameChar(c)) {
      while (i < n && IsNameChar(sql[i])) ++i;
      token.Kind = TTokenKind::Name;
      token.Value = sql.substr(start, i - start);
    } else {
      // Every other character is a one-character symbol, so "<=" comes out as '<' then '='.
      ++i;
      token.Kind = TTokenKind::Symbol;
      token.Value = std::string(1, c);
    }
    // Raw keeps the quotes and brackets that Value has lost.
    token.Raw = sql.substr(start, i - start);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Past the last token, Peek returns a static End token with an empty Value, so any lookahead stays
// in range.
class TTokenReader {
 public:
  explicit TTokenReader(const std::string& sql) : tokens_(Tokenize(sql)) {}
  const TToken& Peek(std::size_t ahead = 0) const {
    static const TToken kEnd;
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : kEnd;
  }
  const TToken& Take() {
    const TToken& t = Peek();
    // Take never moves beyond the end, so taking at the end keeps returning the End token.
    if (pos_ < tokens_.size()) ++pos_;
    return t;
  }
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  bool Is(const char* keyword, std::size_t ahead = 0) const {
    const TToken& t = Peek(ahead);
    return t.Kind == TTokenKind::Name && SameText(t.Value, keyword);
  }
  bool IsSymbol(char symbol) const {
    const TToken& t = Peek();
    // Symbol tokens always hold exactly one character, so the first one is the whole symbol.
    return t.Kind == TTokenKind::Symbol && t.Value[0] == symbol;
  }
  bool IsName() const {
    // Quoted names count too, so "[Order]" is accepted wherever a name is.
    return Peek().Kind == TTokenKind::Name || Peek().Kind == TTokenKind::Quoted;
  }
  std::size_t Position() const { return pos_; }

 private:
  std::vector<TToken> tokens_;
  std::size_t pos_ = 0;
};

// Case-insensitive keyword test; quoted tokens never match, so "[PRIMARY]" stays usable as a
// column name.
bool IsOneOf(const TToken& token, std::initializer_list<const char*> words) {
  if (token.Kind != TTokenKind::Name) return false;
  for (const char* w : words) {
    if (SameText(token.Value, w)) return true;
  }
  return false;
}

// Skips a parenthesised group starting at the current '('.
void SkipGroup(TTokenReader& r) {
  // Counts parentheses and stops after the matching ')': for "(a(b))" depth goes 1, 2, 1, 0. A
  // group left open stops at the end of input.
  int depth = 0;
  do {
    const TToken& t = r.Take();
    if (t.Kind == TTokenKind::Symbol && t.Value == "(") ++depth;
    if (t.Kind == TTokenKind::Symbol && t.Value == ")") --depth;
  } while (depth > 0 && !r.AtEnd());
}

// The rest of a table element up to the top-level ',' or the closing ')'.
void SkipToElementEnd(TTokenReader& r) {
  // Leaves the ',' or ')' in place for the caller's loop; nested groups are skipped whole so the
  // comma in "numeric(12,2)" does not end the element.
  while (!r.AtEnd() && !r.IsSymbol(',') && !r.IsSymbol(')')) {
    if (r.IsSymbol('(')) {
      SkipGroup(r);
    } else {
      r.Take();
    }
  }
}

int NumberOr(const std::string& text, int fallback) {
  auto value = TryStrToInt64(Trim(text));
  // When TryStrToInt64 yields nothing for the trimmed text, the fallback is returned, so an empty
  // length gives -1.
  return value ? static_cast<int>(*value) : fallback;
}

// "char(254)" → DataType "char", Length 254; "numeric(12,2)" also Scale 2.
void SplitTypeText(std::string typeText, TColumnInfo& column) {
  // Worked case "numeric(12,2)": open 7, close 12, inside "12,2", comma 2, so Length 12 and Scale
  // 2. Without a parenthesis pair both are -1, meaning not given.
  std::size_t open = typeText.find('(');
  std::size_t close = typeText.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    column.DataType = Trim(typeText);
    column.Length = -1;
    column.Scale = -1;
    return;
  }
  column.DataType = Trim(typeText.substr(0, open));
  std::string inside = typeText.substr(open + 1, close - open - 1);
  std::size_t comma = inside.find(',');
  column.Length = NumberOr(inside.substr(0, comma), -1);
  column.Scale = comma == std::string::npos ? -1 : NumberOr(inside.substr(comma + 1), -1);
}

// Case-insensitive; -1 when no column of that name has been read yet.
int FindColumn(const TTableMembers& members, const std::string& name) {
  for (std::size_t i = 0; i < members.Columns.size(); ++i) {
    if (SameText(members.Columns[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// "(a, b DESC)" of a table constraint.
void ReadConstraintColumns(TTokenReader& r, const TTableMembers& members,
                           TConstraintInfo& constraint) {
  // Only names of columns already read become constraint columns; other names and the separating
  // commas are taken and dropped.
  if (!r.IsSymbol('(')) return;
  r.Take();
  while (!r.AtEnd() && !r.IsSymbol(')')) {
    const TToken& t = r.Take();
    if (t.Kind == TTokenKind::Name || t.Kind == TTokenKind::Quoted) {
      int index = FindColumn(members, t.Value);
      if (index >= 0) {
        TIndexColumnInfo column;
        column.ColumnIndex = index;
        if (r.Is("DESC")) {
          r.Take();
          column.Descending = true;
        } else if (r.Is("ASC")) {
          r.Take();
        }
        constraint.Columns.push_back(column);
      }
    }
  }
  if (r.IsSymbol(')')) r.Take();
}

void ReadTableConstraint(TTokenReader& r, TTableMembers& members) {
  // An optional CONSTRAINT prefix; the token after it is taken whatever its kind.
  if (r.Is("CONSTRAINT")) {
    r.Take();
    r.Take();  // the constraint's own name is not kept
  }
  TConstraintInfo constraint;
  if (r.Is("PRIMARY")) {
    r.Take();
    if (r.Is("KEY")) r.Take();
    constraint.ConstraintType = ctPrimaryKey;
    ReadConstraintColumns(r, members, constraint);
  } else if (r.Is("UNIQUE")) {
    r.Take();
    if (r.Is("KEY")) r.Take();
    constraint.ConstraintType = ctUnique;
    ReadConstraintColumns(r, members, constraint);
  } else if (r.Is("FOREIGN")) {
    r.Take();
    if (r.Is("KEY")) r.Take();
    constraint.ConstraintType = ctForeignKey;
    ReadConstraintColumns(r, members, constraint);
  } else if (r.Is("CHECK")) {
    r.Take();
    constraint.ConstraintType = ctCheck;
    if (r.IsSymbol('(')) SkipGroup(r);
  } else {
    // An element that starts with none of the four keywords adds no constraint.
    SkipToElementEnd(r);
    return;
  }
  members.Constraints.push_back(std::move(constraint));
  SkipToElementEnd(r);
}

// A one-column, ascending constraint on the column at `column`.
void AddColumnConstraint(TTableMembers& members, TConstraintType type, int column) {
  TConstraintInfo constraint;
  constraint.ConstraintType = type;
  constraint.Columns.push_back({column, false});
  members.Constraints.push_back(std::move(constraint));
}

// The column is pushed before its options are read so that its index is known to the constraints
// added on the way.
void ReadColumn(TTokenReader& r, TTableMembers& members) {
  TColumnInfo column;
  column.Name = r.Take().Value;
  members.Columns.push_back(column);
  const int index = static_cast<int>(members.Columns.size()) - 1;
  std::string typeText;
  bool typeEnded = false;
  // Parenthesis depth keeps the comma inside "numeric(12,2)" from ending the column.
  int depth = 0;
  while (!r.AtEnd()) {
    if (depth == 0 && (r.IsSymbol(',') || r.IsSymbol(')'))) break;
    const TToken& t = r.Peek();
    // An option keyword ends the type text; later non-keyword tokens are taken but no longer added
    // to the type.
    if (t.Kind == TTokenKind::Name && IsOneOf(t, {"PRIMARY", "UNIQUE", "NOT", "NULL", "FOREIGN",
                                                  "CHECK", "AUTOINCREMENT", "DEFAULT"})) {
      typeEnded = true;
      std::string word = UpperCase(r.Take().Value);
      if (word == "NOT") {
        if (r.Is("NULL")) r.Take();
        members.Columns[index].NotNull = true;
      } else if (word == "DEFAULT") {
        // DEFAULT takes exactly one token, with its quotes removed.
        members.Columns[index].DefaultValue = r.Take().Value;
      } else if (word == "PRIMARY") {
        if (r.Is("KEY")) r.Take();
        AddColumnConstraint(members, ctPrimaryKey, index);
        // Uses the type text read so far, so the type has to come before PRIMARY KEY for an
        // "integer" column to become autoincrement.
        if (SameText(Trim(typeText), "integer")) members.Columns[index].IsAutoIncrement = true;
      } else if (word == "UNIQUE") {
        AddColumnConstraint(members, ctUnique, index);
      } else if (word == "CHECK" && r.IsSymbol('(')) {
        SkipGroup(r);
      }
      continue;
    }
    r.Take();
    if (t.Kind == TTokenKind::Symbol && t.Value == "(") ++depth;
    if (t.Kind == TTokenKind::Symbol && t.Value == ")") --depth;
    if (typeEnded) continue;
    if (t.Kind == TTokenKind::Name) {
      // Names are joined by one blank except right after '(', other tokens as written: "double
      // precision" keeps its blank and "char ( 10 )" becomes "char(10)".
      if (!typeText.empty() && typeText.back() != '(') typeText += ' ';
      typeText += t.Value;
    } else {
      typeText += t.Raw;
    }
  }
  TColumnInfo& c = members.Columns[index];
  // An "autoinc" type always means autoincrement, whatever constraints the column has.
  if (SameText(Trim(typeText), "autoinc")) c.IsAutoIncrement = true;
  c.DataType = typeText;  // split after the constraints have looked at it
}

// Lower-case names: the primary key is pk_<table>; the rest get u_, c_ or fk_, the table, then
// each column, so UNIQUE(a, b) on Orders gives u_orders_a_b and a CHECK gives c_orders.
void NameConstraints(TTableMembers& members, const std::string& tableName) {
  std::string table = LowerCase(tableName);
  for (TConstraintInfo& constraint : members.Constraints) {
    if (constraint.ConstraintType == ctPrimaryKey) {
      constraint.Name = "pk_" + table;
      continue;
    }
    const char* prefix = constraint.ConstraintType == ctUnique  ? "u_"
                         : constraint.ConstraintType == ctCheck ? "c_"
                                                                : "fk_";
    constraint.Name = prefix + table;
    for (const TIndexColumnInfo& column : constraint.Columns) {
      constraint.Name += '_';
      constraint.Name += LowerCase(members.Columns[column.ColumnIndex].Name);
    }
  }
}

std::string ReadName(TTokenReader& r) {
  // Empty at the end of input; otherwise the next token is taken whatever its kind.
  if (r.AtEnd()) return "";
  return r.Take().Value;
}

// String tokens are accepted too, so 'a b' names a table the same way [a b] does.
bool IsTableNameToken(const TToken& token) {
  return token.Kind == TTokenKind::Name || token.Kind == TTokenKind::Quoted ||
         token.Kind == TTokenKind::String;
}

// The table name of a statement the engine runs itself: one name, so a
// name with a blank must be quoted ([a b] or "a b") and "drop table a b"
// cannot drop table a.
std::string ReadTableName(TTokenReader& r) {
  if (!IsTableNameToken(r.Peek())) throw Exception("TableName expected");
  return r.Take().Value;
}

// Nothing but a closing ';' may follow.
void ExpectEnd(TTokenReader& r) {
  // At most one ';' may close the statement.
  if (r.IsSymbol(';')) r.Take();
  if (!r.AtEnd()) throw Exception(fmt::sprintf("Unexpected token %s", r.Peek().Raw));
}

// Steps over "( ... )" with what it nests; a list that is never closed is
// refused rather than read up to the end of the text.
void SkipColumnList(TTokenReader& r) {
  // At the end of input there is no list to check, so CREATE TABLE with nothing after its name
  // comes through with no columns.
  if (r.AtEnd()) return;
  int depth = 0;
  while (!r.AtEnd()) {
    const TToken& t = r.Take();
    if (t.Kind != TTokenKind::Symbol) continue;
    if (t.Value == "(") ++depth;
    // Returns after the ')' that brings the depth back to zero.
    if (t.Value == ")" && --depth == 0) return;
  }
  throw Exception("\")\" expected at the end of the column list");
}

// The index travels as one constraint named after it: ctUnique for UNIQUE INDEX, ctPrimaryKey
// otherwise.
TDBFStatement RecognizeIndex(TTokenReader& r, bool create, bool unique) {
  TDBFStatement statement;
  statement.TableAction = create ? taCreateIndex : taDropIndex;
  if (!r.IsName()) throw Exception("IndexName expected");
  TConstraintInfo constraint;
  constraint.ConstraintType = unique ? ctUnique : ctPrimaryKey;
  constraint.Name = r.Take().Value;
  if (!r.Is("ON")) throw Exception(fmt::sprintf("\"ON\" expected instead of \"%s\"", r.Peek().Raw));
  r.Take();
  if (!r.IsName()) throw Exception("TableName expected");
  statement.TableName = r.Take().Value;
  statement.Members.Constraints.push_back(std::move(constraint));
  // DROP INDEX needs only the index name and its table.
  if (!create) {
    ExpectEnd(r);
    return statement;
  }
  if (!r.IsSymbol('(')) throw Exception("Invalid index expression");
  r.Take();
  // Pieces are split at top-level commas only; nested parentheses stay inside a piece.
  int depth = 0;
  std::vector<TToken> piece;
  auto flush = [&]() {
    if (piece.empty()) return;
    // A single name, quoted or in brackets, is the field of that name.
    if (piece.size() == 1 &&
        (piece[0].Kind == TTokenKind::Name || piece[0].Kind == TTokenKind::Quoted)) {
      statement.IndexPieces.push_back(piece[0].Value);
      statement.IndexPieceIsName.push_back(true);
    } else {
      // Joined as written: "a + b" gives "a+b", "SUBSTR(x, 1, 3)" gives "SUBSTR(x,1,3)", and "name
      // DESC" stays an expression, not a field.
      std::string text;
      for (const TToken& t : piece) {
        // Words stay apart ("NOT A"), everything else joins as written.
        bool word = t.Kind == TTokenKind::Name || t.Kind == TTokenKind::Number;
        if (word && !text.empty() &&
            (std::isalnum(static_cast<unsigned char>(text.back())) || text.back() == '_')) {
          text += ' ';
        }
        text += t.Raw;
      }
      statement.IndexPieces.push_back(text);
      statement.IndexPieceIsName.push_back(false);
    }
    piece.clear();
  };
  bool closed = false;
  while (!r.AtEnd()) {
    const TToken& t = r.Take();
    if (t.Kind == TTokenKind::Symbol && t.Value == "(") ++depth;
    // A ')' at depth zero closes the list; a nested one is kept in the piece.
    if (t.Kind == TTokenKind::Symbol && t.Value == ")") {
      if (depth == 0) {
        closed = true;
        break;
      }
      --depth;
    }
    if (depth == 0 && t.Kind == TTokenKind::Symbol && t.Value == ",") {
      flush();
      continue;
    }
    piece.push_back(t);
  }
  flush();
  // Empty parentheses, or a list whose ')' never comes, are refused.
  if (statement.IndexPieces.empty() || !closed) throw Exception("Invalid index expression");
  ExpectEnd(r);
  return statement;
}

// TABLE is optional, and the table and column names are read with ReadName, so any token kind is
// taken as the name.
TDBFStatement RecognizeAlter(TTokenReader& r) {
  TDBFStatement statement;
  statement.TableAction = taAlter;
  if (r.Is("TABLE")) r.Take();
  statement.TableName = ReadName(r);
  if (r.Is("ADD")) {
    statement.AlterOperation = aoAddField;
  } else if (r.Is("DROP")) {
    statement.AlterOperation = aoDropField;
  } else if (r.Is("ALTER")) {
    statement.AlterOperation = aoAlterField;
  } else {
    throw Exception(fmt::sprintf("Unexpected token %s", r.Peek().Raw));
  }
  r.Take();
  if (r.Is("COLUMN")) r.Take();
  TColumnInfo column;
  column.Name = ReadName(r);
  TTableMembers& members = statement.Members;
  members.Columns.push_back(column);
  TColumnInfo& c = members.Columns.back();
  // The altered column sits at index 0 of Members, the index AddColumnConstraint is given below.
  if (statement.AlterOperation == aoDropField) {
    // A dropped field takes nothing after its name.
    ExpectEnd(r);
    NameConstraints(members, statement.TableName);
    return statement;
  }
  // A type is read only when the next name is not an option keyword, so "ADD c NOT NULL" leaves
  // DataType unset.
  if (r.Peek().Kind == TTokenKind::Name &&
      !IsOneOf(r.Peek(), {"NOT", "NULL", "PRIMARY", "UNIQUE", "DEFAULT", "NEXTVALUE", "STEP"})) {
    c.DataType = r.Take().Value;
    if (r.IsSymbol('(')) {
      r.Take();
      // Length and scale are one token each; text that is no whole number gives -1.
      c.Length = NumberOr(r.Take().Value, -1);
      if (r.IsSymbol(',')) {
        r.Take();
        c.Scale = NumberOr(r.Take().Value, -1);
      }
      if (r.IsSymbol(')')) r.Take();
    }
  }
  while (!r.AtEnd()) {
    if (r.Is("NOT")) {
      r.Take();
      if (!r.Is("NULL")) {
        throw Exception(
            fmt::sprintf("\"NULL\" expected after \"NOT\" instead of \"%s\"", r.Peek().Raw));
      }
      r.Take();
      c.NotNull = true;
    } else if (r.Is("NULL")) {
      r.Take();
      // A bare NULL is kept as the default text "NULL".
      c.DefaultValue = "NULL";
    } else if (r.Is("PRIMARY")) {
      r.Take();
      if (r.Is("KEY")) r.Take();
      // An INT or INTEGER primary key turns into an AUTOINC field.
      if (SameText(c.DataType, "INT") || SameText(c.DataType, "INTEGER")) {
        c.DataType = "AUTOINC";
        c.IsAutoIncrement = true;
      }
      AddColumnConstraint(members, ctPrimaryKey, 0);
    } else if (r.Is("UNIQUE")) {
      r.Take();
      AddColumnConstraint(members, ctUnique, 0);
    } else if (r.Is("DEFAULT")) {
      r.Take();
      c.DefaultValue = r.Take().Value;
    } else if (r.Is("NEXTVALUE") || r.Is("STEP")) {
      // NEXTVALUE and STEP are taken with their one value token and not kept.
      r.Take();
      r.Take();
    } else {
      // Any other token stops the options; ExpectEnd then reports it.
      break;
    }
  }
  ExpectEnd(r);
  NameConstraints(members, statement.TableName);
  return statement;
}

}  // namespace

// Everything before the first '(' is ignored, so the whole CREATE TABLE text can be passed; text
// without '(' gives empty members.
TTableMembers TDBFStatementParser::ParseColumnDefinitions(const std::string& sql,
                                                          const std::string& tableName) {
  TTableMembers members;
  TTokenReader r(sql);
  while (!r.AtEnd() && !r.IsSymbol('(')) r.Take();
  if (r.AtEnd()) return members;
  r.Take();
  // Ends at the list's top-level ')', since each element reader consumes the groups nested in it.
  while (!r.AtEnd() && !r.IsSymbol(')')) {
    if (r.IsSymbol(',')) {
      r.Take();
      continue;
    }
    if (IsOneOf(r.Peek(), {"CONSTRAINT", "PRIMARY", "FOREIGN", "CHECK", "UNIQUE"})) {
      ReadTableConstraint(r, members);
    } else {
      ReadColumn(r, members);
    }
  }
  NameConstraints(members, tableName);
  // Covers table-level PRIMARY KEY (id) on an integer column, which ReadColumn cannot see; it runs
  // while DataType still holds the unsplit type text.
  for (const TConstraintInfo& constraint : members.Constraints) {
    if (constraint.ConstraintType == ctPrimaryKey && constraint.Columns.size() == 1) {
      TColumnInfo& column = members.Columns[constraint.Columns[0].ColumnIndex];
      if (SameText(Trim(column.DataType), "integer")) column.IsAutoIncrement = true;
    }
  }
  // Splitting comes last, after every check that reads the full type text.
  for (TColumnInfo& column : members.Columns) SplitTypeText(column.DataType, column);
  return members;
}

// Anything not matched below returns the default taNone statement, leaving it to SQLite.
TDBFStatement TDBFStatementParser::Recognize(const std::string& sql) {
  TTokenReader r(sql);
  TDBFStatement statement;
  if (r.Is("CREATE") || r.Is("DROP")) {
    bool create = r.Is("CREATE");
    r.Take();
    if (r.Is("TABLE")) {
      r.Take();
      statement.TableAction = create ? taCreate : taDrop;
      statement.TableName = ReadTableName(r);
      if (!create) {
        ExpectEnd(r);
        return statement;
      }
      // The column list follows the name directly.
      if (!r.AtEnd() && !r.IsSymbol('(')) {
        throw Exception(fmt::sprintf("Unexpected token %s", r.Peek().Raw));
      }
      // Only the balance of the list is checked here; its content is parsed from the full text by
      // ParseColumnDefinitions.
      SkipColumnList(r);
      ExpectEnd(r);
      statement.Members = ParseColumnDefinitions(sql, statement.TableName);
      return statement;
    }
    if (r.Is("INDEX")) {
      r.Take();
      return RecognizeIndex(r, create, false);
    }
    // The table creator writes unique indexes; they get a unique tag.
    if (create && r.Is("UNIQUE") && r.Is("INDEX", 1)) {
      r.Take();
      r.Take();
      return RecognizeIndex(r, true, true);
    }
    throw Exception(fmt::sprintf("Unexpected token %s", r.Peek().Raw));
  }
  if (r.Is("PACK")) {
    r.Take();
    statement.TableAction = taPack;
    // "pack memo" packs the table named memo; "pack memo T" the memo of T.
    bool nameFollows = IsTableNameToken(r.Peek(1));
    if (r.Is("MEMO") && nameFollows) {
      r.Take();
      statement.PackMemo = true;
    } else if (r.Is("DBF") && nameFollows) {
      r.Take();
      statement.PackDbf = true;
    }
    statement.TableName = ReadTableName(r);
    ExpectEnd(r);
    return statement;
  }
  if (r.Is("ZAP") || r.Is("REINDEX")) {
    // Tested before Take, while the keyword is still the next token.
    statement.TableAction = r.Is("ZAP") ? taZap : taReindex;
    r.Take();
    statement.TableName = ReadTableName(r);
    ExpectEnd(r);
    return statement;
  }
  if (r.Is("ALTER")) {
    r.Take();
    return RecognizeAlter(r);
  }
  return statement;
}

namespace {

// A parameter as SQLite names it, taken from the reader; empty when the
// next tokens are no parameter.
std::string TakeParam(TTokenReader& r) {
  const TToken& t = r.Peek();
  // "$name" is one Name token because '$' is a name character; one containing a dot would be a
  // qualified name and is refused.
  if (t.Kind == TTokenKind::Name && t.Value.size() > 1 && t.Value[0] == '$' &&
      t.Value.find('.') == std::string::npos) {
    return r.Take().Value;
  }
  if (t.Kind != TTokenKind::Symbol) return {};
  const TToken& next = r.Peek(1);
  // '?' followed by a whole number gives "?N" (blanks were dropped, so "? 3" gives "?3"); anything
  // else leaves a bare "?".
  if (t.Value == "?") {
    r.Take();
    if (next.Kind != TTokenKind::Number || next.Value.find('.') != std::string::npos) return "?";
    return "?" + r.Take().Value;
  }
  // ':' or '@' followed by a plain name gives e.g. ":a"; a name starting with '$' is not taken
  // after them.
  if ((t.Value == ":" || t.Value == "@") && next.Kind == TTokenKind::Name &&
      next.Value.find('.') == std::string::npos && next.Value[0] != '$') {
    std::string name = r.Take().Value;
    return name + r.Take().Value;
  }
  return {};
}

// An unqualified name, quotes removed; empty when the next token is none.
std::string TakePlainName(TTokenReader& r) {
  // A quoted name keeps any dots in it; only an unquoted dot marks a qualified name.
  const TToken& t = r.Peek();
  if (t.Kind == TTokenKind::Quoted ||
      (t.Kind == TTokenKind::Name && t.Value.find('.') == std::string::npos)) {
    return r.Take().Value;
  }
  return {};
}

// "(" item {"," item} ")" where `take` reads an item; false when the text
// differs.
template <class TakeItem>
bool ReadList(TTokenReader& r, std::vector<std::string>& items, TakeItem take) {
  // Needs at least one item: an empty "()" or a trailing comma fails because `take` returns an
  // empty string.
  if (!r.IsSymbol('(')) return false;
  r.Take();
  for (;;) {
    std::string item = take(r);
    if (item.empty()) return false;
    items.push_back(std::move(item));
    if (r.IsSymbol(')')) {
      r.Take();
      return true;
    }
    if (!r.IsSymbol(',')) return false;
    r.Take();
  }
}

}  // namespace

std::optional<TPlainInsert> TDBFStatementParser::RecognizePlainInsert(const std::string& sql) {
  TTokenReader r(sql);
  // INSERT must be followed directly by INTO.
  if (!r.Is("INSERT") || !r.Is("INTO", 1)) return std::nullopt;
  r.Take();
  r.Take();
  TPlainInsert insert;
  insert.TableName = TakePlainName(r);
  if (insert.TableName.empty()) return std::nullopt;
  if (!ReadList(r, insert.Columns, TakePlainName)) return std::nullopt;
  if (!r.Is("VALUES")) return std::nullopt;
  r.Take();
  if (!ReadList(r, insert.Params, TakeParam)) return std::nullopt;
  // Every column needs exactly one parameter.
  if (insert.Params.size() != insert.Columns.size()) return std::nullopt;
  if (r.IsSymbol(';')) r.Take();
  if (!r.AtEnd()) return std::nullopt;
  return insert;
}

namespace {

// column "=" parameter; false when the text differs.
bool TakeAssignment(TTokenReader& r, std::string& column, std::string& param) {
  // Both sides must be simple: an unqualified column and one parameter.
  column = TakePlainName(r);
  if (column.empty() || !r.IsSymbol('=')) return false;
  r.Take();
  param = TakeParam(r);
  return !param.empty();
}

}  // namespace

// Only the form UPDATE t SET c = p, ... WHERE k = p, with nothing after the one condition, is
// matched.
std::optional<TPlainUpdate> TDBFStatementParser::RecognizePlainUpdate(const std::string& sql) {
  TTokenReader r(sql);
  if (!r.Is("UPDATE")) return std::nullopt;
  r.Take();
  TPlainUpdate update;
  update.TableName = TakePlainName(r);
  if (update.TableName.empty() || !r.Is("SET")) return std::nullopt;
  r.Take();
  for (;;) {
    std::string column;
    std::string param;
    if (!TakeAssignment(r, column, param)) return std::nullopt;
    // A column named twice, in any letter case, makes the text no plain update.
    for (const std::string& earlier : update.Columns) {
      if (SameText(earlier, column)) return std::nullopt;
    }
    update.Columns.push_back(std::move(column));
    update.Params.push_back(std::move(param));
    if (!r.IsSymbol(',')) break;
    r.Take();
  }
  // The WHERE with its single equality is required; an AND after it fails the end check below.
  if (!r.Is("WHERE")) return std::nullopt;
  r.Take();
  if (!TakeAssignment(r, update.KeyColumn, update.KeyParam)) return std::nullopt;
  if (r.IsSymbol(';')) r.Take();
  if (!r.AtEnd()) return std::nullopt;
  return update;
}

}  // namespace tabulith::dbf
