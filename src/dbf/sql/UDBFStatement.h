#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UDBFTypes.h"

// Recognises the statements the engine runs itself (CREATE/DROP TABLE,
// CREATE/DROP INDEX, ALTER, PACK, ZAP, REINDEX) and parses column
// definitions. Every other statement is left to SQLite. Pure text work: no
// file is touched here.
namespace tabulith::dbf {

enum TDBFTableAction : std::uint8_t {
  taNone,
  taCreate,
  taDrop,
  taPack,
  taZap,
  taReindex,
  taAlter,
  taCreateIndex,
  taDropIndex
};

enum TAlterOperation : std::uint8_t { aoNone, aoAddField, aoDropField, aoAlterField };

// What a recognised statement asks for.
struct TDBFStatement {
  TDBFTableAction TableAction = taNone;
  std::string TableName;
  // Columns and constraints: CREATE TABLE's definition, ALTER's one column,
  // and for CREATE/DROP INDEX one constraint named after the index.
  TTableMembers Members;
  bool PackMemo = false;
  bool PackDbf = false;
  TAlterOperation AlterOperation = aoNone;
  // CREATE INDEX: the indexed pieces between the parentheses, each a field
  // name (brackets and quotes around a single name removed) or, for a
  // longer piece, its tokens as written joined without blanks.
  std::vector<std::string> IndexPieces;
  // Per piece: true when it was one name (a field), false for an expression.
  std::vector<bool> IndexPieceIsName;
};

// INSERT INTO t (c1, c2, ...) VALUES (p1, p2, ...) whose every value is a
// parameter: a statement the engine can hand straight to the table.
struct TPlainInsert {
  std::string TableName;             // quotes removed
  std::vector<std::string> Columns;  // quotes removed
  // Each value's parameter as SQLite names it (":a", "@a", "$a", "?3"), or
  // "?" for an unnumbered one.
  std::vector<std::string> Params;
};

// UPDATE t SET c1 = p1, ... WHERE k = p whose every value is a parameter:
// an update the engine can run on the records its search finds.
struct TPlainUpdate {
  std::string TableName;             // quotes removed
  std::vector<std::string> Columns;  // set, quotes removed
  std::vector<std::string> Params;   // per set column, as TPlainInsert names them
  std::string KeyColumn;             // the column of the condition
  std::string KeyParam;              // the condition's parameter
};

class TDBFStatementParser {
 public:
  // taNone for statements SQLite runs. Throws Exception with "Unexpected
  // token %s" (also for anything after the one table name of DROP TABLE,
  // PACK, ZAP, REINDEX and DROP INDEX, or between CREATE TABLE's name and
  // its column list), "IndexName expected", "TableName expected", "Invalid index
  // expression" or "\"NULL\" expected after \"NOT\" instead of \"%s\"".
  static TDBFStatement Recognize(const std::string& sql);
  // Parses the column list of CREATE TABLE text and names the constraints
  // after `tableName`.
  static TTableMembers ParseColumnDefinitions(const std::string& sql, const std::string& tableName);
  // The statement when it is one plain INSERT as TPlainInsert describes,
  // naming its table by one unqualified name; nothing for any other text.
  static std::optional<TPlainInsert> RecognizePlainInsert(const std::string& sql);
  // The statement when it is one plain UPDATE as TPlainUpdate describes (no
  // column set twice); nothing for any other text.
  static std::optional<TPlainUpdate> RecognizePlainUpdate(const std::string& sql);
};

}  // namespace tabulith::dbf
