#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Enumerations and records shared by the table, memo and index classes of the
// DBF engine and by the layers above it.
namespace tabulith::dbf {

// The table variants. dfCodebase keeps the FoxPro 2 value once a table
// object exists.
enum TDBFFormat : std::uint8_t {
  dfAuto = 0,
  dfdBaseIII = 1,
  dfdBaseIV = 2,
  dfdBaseV = 3,
  dfdBaseVII = 4,
  dfFoxPro2 = 5,
  dfVisualFoxPro = 6,
  dfHiPerSix = 7,
  dfCodebase = 8,
  dfClipper = 9
};
// "dfAuto", "dfdBaseIII", ...; the number in decimal when out of range.
std::string DBFFormatName(TDBFFormat format);
// The format whose name matches (case-insensitive); false when none does.
bool TryDBFFormatFromName(const std::string& name, TDBFFormat& format);

// File sharing between processes: cmShared denies writing to others,
// cmExclusive denies everything, cmUnsafe denies nothing.
enum TDBFConnectMode : std::uint8_t { cmShared = 0, cmExclusive = 1, cmUnsafe = 2 };

enum TDBFIndexKind : std::uint8_t { ikNative = 0, ikLocal = 1 };
enum TDBFIdentifierCase : std::uint8_t { icOriginal = 0, icLower = 1, icUpper = 2 };
enum TIndexFileType : std::uint8_t { itNDX = 0, itMDX = 1, itCDX = 2, itNTX = 3, itNSX = 4 };
enum TNumericAlignment : std::uint8_t { naRight = 0, naLeft = 1 };

enum TDBFTransactionAction : std::uint8_t {
  trActionInsert = 0,
  trActionEdit = 1,
  trActionDelete = 2
};

// A record number. A table counts up to 2^32 - 1 records, more than a
// signed 32-bit int holds, so record numbers never pass through one; -1
// stands for no record.
using TRecNo = std::int64_t;

// One entry of a table's transaction log: the record touched and, for edits,
// the record image before the change.
struct TDBFTransactionBuffer {
  TRecNo RecNo = 0;
  TDBFTransactionAction Action = trActionInsert;
  std::string Buffer;
};

// Table definition handed to CreateTable and the alter operations.
struct TColumnInfo {
  std::string Name;
  std::string DataType;  // the type keyword without its size, e.g. "CHAR"
  bool IsAutoIncrement = false;
  std::string DefaultValue;
  int Length = -1;  // -1 when not given
  int Scale = -1;   // -1 when not given
  bool NotNull = false;
};

enum TConstraintType : std::uint8_t {
  ctPrimaryKey = 0,  // also an index made by CREATE INDEX
  ctUnique = 1,
  ctCheck = 2,
  ctForeignKey = 3
};

struct TIndexColumnInfo {
  int ColumnIndex = 0;  // 0-based column or field number
  bool Descending = false;
};

struct TConstraintInfo {
  TConstraintType ConstraintType = ctPrimaryKey;
  std::string Name;
  std::vector<TIndexColumnInfo> Columns;
};

struct TTableMembers {
  std::vector<TColumnInfo> Columns;
  std::vector<TConstraintInfo> Constraints;
  // CREATE INDEX over a key expression (dBase syntax, "UPPER(NAME)"): the
  // tag of the one constraint takes it instead of columns. Empty otherwise.
  std::string IndexExpression;
};

// A tag to create with a new index file; an empty IndexName means the field's
// own name. A tag over an expression names it, with the key type and length
// its results have, and no field.
struct TIndexFieldValue {
  int FieldNo = 0;
  std::string IndexName;
  std::string Expression;
  char KeyType = 0;
  int KeyLength = 0;
};
using TIndexFieldArray = std::vector<TIndexFieldValue>;

}  // namespace tabulith::dbf
