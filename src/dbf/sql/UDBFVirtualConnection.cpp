/*
 * Exposes registered DBF tables to an in-memory SQLite database as virtual tables and wraps SQLite
 * statements for the rest of the engine. TVirtualSqlConnection opens the database, registers the
 * module with itself as the auxiliary pointer and keeps the tables in a map keyed by schema and
 * name; CreateTable issues CREATE VIRTUAL TABLE, and the module callbacks then find the entry by
 * that key. xBestIndex turns SQLite's conditions into a search plan carried as text in idxStr;
 * xFilter decodes it, fills in the condition values and opens the scan, and xNext, xColumn and
 * xRowid work from the cursor's bookmark.
 */
#include "UDBFVirtualConnection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sqlite3.h>

#include "UDBFFunctionManager.h"
#include "UDateTime.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

constexpr const char* kModuleName = "LiteModule";

// The SQLite base struct must stay the first member: VTab casts SQLite's sqlite3_vtab pointer back
// to this struct.
struct TLiteVTab {
  sqlite3_vtab base{};
  TVirtualSqlConnection* connection = nullptr;
  TSQLiteVirtualTable* table = nullptr;
};

// Same layout rule as TLiteVTab: the base must come first for Cursor's cast.
struct TLiteCursor {
  sqlite3_vtab_cursor base{};
  TSQLiteVirtualTable* table = nullptr;
  // The decoded plan with its condition values, kept for each xNext.
  TVirtualConstraint plan;
  // A negative bookmark means no current row; xEof reports the end from it.
  std::int64_t bookmark = -1;
};

TLiteVTab* VTab(sqlite3_vtab* vtab) {
  return reinterpret_cast<TLiteVTab*>(vtab);
}
TLiteCursor* Cursor(sqlite3_vtab_cursor* cursor) {
  return reinterpret_cast<TLiteCursor*>(cursor);
}

// Hands the message of the exception being handled to SQLite.
int ReportError(sqlite3_vtab* vtab) {
  // Has to be called from inside a catch block, since it rethrows the current exception to sort
  // it: ESQLiteError keeps its code, anything else gives SQLITE_ERROR. With no vtab only the code
  // is returned.
  int code = SQLITE_ERROR;
  std::string message;
  try {
    throw;
  } catch (const ESQLiteError& e) {
    code = e.Code();
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  if (vtab) {
    // The old message is freed first; SQLite expects zErrMsg to come from its own allocator, hence
    // sqlite3_mprintf.
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
  }
  return code;
}

// A date goes to SQLite as its SQL text, a whole day without a time.
std::string SqlDateText(TDateTime value) {
  // A value with no fractional part is written as a date alone; one with a fraction gets its time
  // as well.
  return value == std::floor(value) ? FormatSqlDate(value) : FormatSqlDateTime(value, false);
}

TVirtualValue ValueFromSqlite(sqlite3_value* value, bool useUnicode) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return TVirtualValue::Integer(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return TVirtualValue::Float(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      // The length comes from SQLite, so text with an embedded NUL byte is kept whole.
      std::string s(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
      return TVirtualValue::Text(std::move(s), useUnicode ? vkWideString : vkAnsiString);
    }
    case SQLITE_BLOB: {
      // An empty blob is a value, not NULL: a varbinary field keeps it as
      // zero bytes.
      int size = sqlite3_value_bytes(value);
      const char* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      if (size == 0 || bytes == nullptr) return TVirtualValue::Blob(std::string());
      return TVirtualValue::Blob(std::string(bytes, static_cast<std::size_t>(size)));
    }
    default:
      return TVirtualValue();
  }
}

void ResultText(sqlite3_context* context, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go away once this returns.
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Hands a field value on by the field's generic type, as SQL reads it: `out`
// takes an integer, a double, text or bytes.
template <class TOut>
void PutFieldValue(TOut& out, const TVirtualFieldDesc& field, const TVariant& v) {
  switch (field.DataType) {
    case TVirtualDataType::TinyInt:
    case TVirtualDataType::SmallInt:
    case TVirtualDataType::Integer:
    case TVirtualDataType::Byte:
    case TVirtualDataType::Word:
    case TVirtualDataType::BigInt:
    case TVirtualDataType::LongWord:
    case TVirtualDataType::UBigInt:
      if (v.Type() == TVariantType::Float) {
        // A whole number beyond 64 bits (N(20,0) has room for one) stays a
        // double rather than wrapping around.
        double number = v.AsFloat();
        // The negated test also sends NaN to Double, as any comparison with NaN is false; within
        // range, llround rounds 2.5 to 3.
        if (!(std::fabs(number) < 9.2e18)) {
          out.Double(number);
          return;
        }
        out.Integer(std::llround(number));
      } else {
        out.Integer(v.AsInt64());
      }
      return;
    case TVirtualDataType::Real:
    case TVirtualDataType::Float:
    case TVirtualDataType::Extended:
    case TVirtualDataType::Money:
    case TVirtualDataType::BCD:
    case TVirtualDataType::FmtBCD:
    case TVirtualDataType::Numeric:
      out.Double(v.AsFloat());
      return;
    case TVirtualDataType::Date:
      out.Text(FormatSqlDate(v.AsDateTime()));
      return;
    case TVirtualDataType::Time:
      out.Text(FormatSqlDateTime(v.AsDateTime(), false).substr(11));
      return;
    case TVirtualDataType::DateTime: {
      // Milliseconds a value holds are shown, whatever the field declares.
      TDateTime value = v.AsDateTime();
      out.Text(FormatSqlDateTime(value, field.Scale > 0 || DecodeDateTime(value).millisecond != 0));
      return;
    }
    case TVirtualDataType::TimeStamp:
      out.Text(FormatSqlDateTime(v.AsDateTime(), true));
      return;
    case TVirtualDataType::Boolean:
      out.Integer(v.AsBool() ? 1 : 0);
      return;
    case TVirtualDataType::Bytes:
    case TVirtualDataType::VarBytes:
    case TVirtualDataType::ExtVarBytes:
    case TVirtualDataType::Blob: {
      const std::string& bytes = v.RawBytes();
      out.Blob(bytes);
      return;
    }
    default:
      // Strings pass their raw bytes; other variants go through their text form.
      out.Text(v.Type() == TVariantType::String ? v.RawBytes() : v.AsString());
      return;
  }
}

// Writes each value straight into SQLite's result for the current column.
struct TSqliteResult {
  sqlite3_context* context;
  void Integer(std::int64_t v) { sqlite3_result_int64(context, v); }
  void Double(double v) { sqlite3_result_double(context, v); }
  void Text(const std::string& text) { ResultText(context, text); }
  void Blob(const std::string& bytes) {
    sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
};

// Gives SQLite a field value.
void ResultValue(sqlite3_context* context, const TVirtualFieldDesc& field, const TVariant& v) {
  TSqliteResult out{context};
  PutFieldValue(out, field, v);
}

// The value SQLite holds once a field value was handed to it.
struct TReadValue {
  // Text kind chosen by the connection's Unicode setting.
  TVirtualValueKind textKind;
  TVirtualValue value;
  void Integer(std::int64_t v) { value = TVirtualValue::Integer(v); }
  // SQLite keeps no NaN: it turns into NULL.
  void Double(double v) { value = std::isnan(v) ? TVirtualValue() : TVirtualValue::Float(v); }
  void Text(const std::string& text) { value = TVirtualValue::Text(text, textKind); }
  void Blob(const std::string& bytes) { value = TVirtualValue::Blob(bytes); }
};

// ---------------------------------------------------------------------------
// Module callbacks

// SQLite calls this for CREATE VIRTUAL TABLE and whenever it reloads the
// schema: the registered table declares its columns.
int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
             char** error) {
  try {
    auto* connection = static_cast<TVirtualSqlConnection*>(aux);
    // SQLite passes the module name, schema and table name as the first three arguments.
    if (argc < 3) throw Exception("Table name cannot be empty");
    std::string schema = argv[1];
    TSQLiteVirtualTable* table = connection->FindTable(schema, argv[2]);
    if (!table) throw Exception(fmt::sprintf("Table %s is not found", argv[2]));
    // The data is prepared before its declaration text is asked for.
    table->Data->Prepare();
    int rc = sqlite3_declare_vtab(db, table->Data->DeclarationText().c_str());
    if (rc != SQLITE_OK) throw ESQLiteError(rc, sqlite3_errmsg(db));
    // Lets xUpdate report constraint errors so SQLite can apply the statement's conflict handling.
    sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, 1);
    auto vtab = std::make_unique<TLiteVTab>();
    vtab->connection = connection;
    vtab->table = table;
    *out = &vtab.release()->base;
    return SQLITE_OK;
  } catch (...) {
    // A scratch vtab lets ReportError be reused; the message it allocates becomes *error, which
    // SQLite frees.
    sqlite3_vtab scratch{};
    int code = ReportError(&scratch);
    *error = scratch.zErrMsg;
    return code;
  }
}

int xDisconnect(sqlite3_vtab* vtab) {
  // Serves as xDestroy too, and frees only the wrapper; the registration in the connection stays.
  delete VTab(vtab);
  return SQLITE_OK;
}

// Operators other than the five comparisons give -1 and are left for SQLite to test.
int ToOperation(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ:
      return voEqual;
    case SQLITE_INDEX_CONSTRAINT_GT:
      return voGreater;
    case SQLITE_INDEX_CONSTRAINT_LT:
      return voLess;
    case SQLITE_INDEX_CONSTRAINT_GE:
      return voGreaterOrEqual;
    case SQLITE_INDEX_CONSTRAINT_LE:
      return voLessOrEqual;
    default:
      return -1;
  }
}

// SQLite asks how a search with these conditions would run.
int xBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  try {
    TSQLiteVirtualTable* table = VTab(vtab)->table;
    const int fieldCount = static_cast<int>(table->Data->Fields().size());
    TVirtualConstraint plan;
    int argIndex = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      TVirtualConstraintItem item;
      int op = ToOperation(c.op);
      // Column -1 is SQLite's row id, mapped to kRowIdFieldIndex.
      bool column = c.iColumn >= 0 && c.iColumn < fieldCount;
      if (c.usable && op >= 0 && (column || c.iColumn == -1)) {
        item.FieldIndex = column ? c.iColumn : kRowIdFieldIndex;
        item.Operation = op;
        // Argument numbers count from 1 over usable conditions only: for EQ, LIKE, GT they are 1,
        // none, 2. Unusable conditions still add an item, so Items lines up with aConstraint by
        // position.
        item.ArgIndex = ++argIndex;
        info->aConstraintUsage[i].argvIndex = item.ArgIndex;
        // The adapter evaluates the condition exactly.
        info->aConstraintUsage[i].omit = 1;
      }
      plan.Items.push_back(std::move(item));
    }
    double cost = 0;
    // The plan is encoded only after PrepareConstraints, so anything that call records in it
    // travels to xFilter; it also sets the cost given to SQLite.
    table->Data->PrepareConstraints(plan, cost);
    // SQLite asks for plans it may never use; each one is kept by the
    // statement that chose it and freed with it.
    info->idxStr = sqlite3_mprintf("%s", EncodeSearchPlan(plan).c_str());
    // No memory for the plan text: SQLite gets SQLITE_NOMEM.
    if (!info->idxStr) return SQLITE_NOMEM;
    info->needToFreeIdxStr = 1;
    // A constant; xFilter ignores idxNum and reads only idxStr.
    info->idxNum = 1;
    info->estimatedCost = cost;
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

int xOpen(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  try {
    auto cursor = std::make_unique<TLiteCursor>();
    cursor->table = VTab(vtab)->table;
    // Counted so that xClose knows when the last cursor of the table is gone.
    ++cursor->table->OpenCursors;
    *out = &cursor.release()->base;
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

bool MayCloseFile(TSQLiteVirtualTable& table) {
  TDBFData& data = *table.Data;
  // The file may close only with no open cursor, no transaction and no batch in progress.
  return table.OpenCursors == 0 && data.Active() && !data.InTransaction() && !data.File().InBatch();
}

// The cursor's statement is done with it; the last cursor of a shared table
// closes the file so other processes can write between statements.
int xClose(sqlite3_vtab_cursor* cursor) {
  TLiteCursor* c = Cursor(cursor);
  TSQLiteVirtualTable* table = c->table;
  // The cursor is freed first, so it goes away even if closing the file throws.
  delete c;
  try {
    --table->OpenCursors;
    if (table->Data->CloseOnLastCursor() && MayCloseFile(*table)) table->Data->Close();
    return SQLITE_OK;
  } catch (...) {
    // With no vtab to carry the message, SQLite gets only the code.
    return ReportError(nullptr);
  }
}

// Starts a scan with the plan best-index made and the condition values.
int xFilter(sqlite3_vtab_cursor* cursor, int /*idxNum*/, const char* idxStr, int argc,
            sqlite3_value** argv) {
  TLiteCursor* c = Cursor(cursor);
  try {
    TSQLiteVirtualTable& table = *c->table;
    // Throws on plan text it cannot read, which ReportError hands back to SQLite.
    c->plan = DecodeSearchPlan(idxStr);
    bool useUnicode = VTab(cursor->pVtab)->connection->UseUnicode();
    for (auto& item : c->plan.Items) {
      if (item.FieldIndex == kUnusedFieldIndex) continue;
      // A condition whose argument is out of range is dropped from the search.
      if (item.ArgIndex < 1 || item.ArgIndex > argc) {
        item.FieldIndex = kUnusedFieldIndex;
        continue;
      }
      item.Value = ValueFromSqlite(argv[item.ArgIndex - 1], useUnicode);
    }
    // Open returns the first bookmark, negative when no row matches.
    c->bookmark = table.Data->Open(c->plan);
    return SQLITE_OK;
  } catch (...) {
    return ReportError(cursor->pVtab);
  }
}

int xNext(sqlite3_vtab_cursor* cursor) {
  TLiteCursor* c = Cursor(cursor);
  try {
    c->bookmark = c->table->Data->Next(c->plan, c->bookmark);
    return SQLITE_OK;
  } catch (...) {
    return ReportError(cursor->pVtab);
  }
}

int xEof(sqlite3_vtab_cursor* cursor) {
  return Cursor(cursor)->bookmark < 0 ? 1 : 0;
}

int xColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  TLiteCursor* c = Cursor(cursor);
  try {
    TDBFData& data = *c->table->Data;
    // Any column beyond the fields gets the bookmark.
    if (column < 0 || column >= static_cast<int>(data.Fields().size())) {
      sqlite3_result_int64(context, c->bookmark);
      return SQLITE_OK;
    }
    // Every read repositions on the bookmark, as other cursors on the same TDBFData may have moved
    // it.
    data.GotoBookmark(c->bookmark);
    bool null = false;
    TVariant value = data.GetFieldValue(column, null);
    if (null) {
      sqlite3_result_null(context);
    } else {
      ResultValue(context, data.Fields()[column], value);
    }
    return SQLITE_OK;
  } catch (...) {
    int code = ReportError(cursor->pVtab);
    // The message also goes to the result context so the failing statement reports it.
    sqlite3_result_error(context, cursor->pVtab->zErrMsg ? cursor->pVtab->zErrMsg : "", -1);
    sqlite3_result_error_code(context, code);
    return code;
  }
}

int xRowid(sqlite3_vtab_cursor* cursor, sqlite_int64* rowid) {
  *rowid = Cursor(cursor)->bookmark;
  return SQLITE_OK;
}

// SQLite inserts (argv[0] NULL), edits (argv[0] the old row id) or deletes
// (argc 1) a row.
int xUpdate(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite_int64* rowid) {
  try {
    if (argc < 1) return SQLITE_MISUSE;
    TSQLiteVirtualTable& table = *VTab(vtab)->table;
    TDBFData& data = *table.Data;
    // SQLite passes the old row id first, then the new one, then the column values from argv[2].
    bool hasOld = sqlite3_value_type(argv[0]) != SQLITE_NULL;
    if (hasOld) data.GotoBookmark(sqlite3_value_int64(argv[0]));
    if (argc == 1) {
      data.DeleteRecord();
    } else {
      bool useUnicode = VTab(vtab)->connection->UseUnicode();
      TVirtualValues values;
      const int fieldCount = static_cast<int>(data.Fields().size());
      values.reserve(fieldCount);
      // Extra arguments beyond the field count are ignored.
      for (int i = 2; i < argc && i - 2 < fieldCount; ++i) {
        values.push_back(ValueFromSqlite(argv[i], useUnicode));
      }
      if (!hasOld) {
        *rowid = InsertTableRow(table, values);
        return SQLITE_OK;
      }
      data.EditRecord(values);
    }
    // A file closed after each change lets others write; it stays open while a cursor, transaction
    // or batch holds it.
    if (data.CloseAfterChange() && MayCloseFile(table)) data.Close();
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

int xBegin(sqlite3_vtab* vtab) {
  try {
    // Each transaction callback is passed straight to the table's data.
    VTab(vtab)->table->Data->StartTransaction();
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

int xCommit(sqlite3_vtab* vtab) {
  try {
    VTab(vtab)->table->Data->Commit();
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

int xRollback(sqlite3_vtab* vtab) {
  try {
    VTab(vtab)->table->Data->Rollback();
    return SQLITE_OK;
  } catch (...) {
    return ReportError(vtab);
  }
}

// Version 1: xCreate is xConnect and xDestroy is xDisconnect, so creating or dropping the virtual
// table touches no file; savepoints and renaming are not supported.
const sqlite3_module kModule = {
    /* iVersion */ 1,
    /* xCreate */ xConnect,
    /* xConnect */ xConnect,
    /* xBestIndex */ xBestIndex,
    /* xDisconnect */ xDisconnect,
    /* xDestroy */ xDisconnect,
    /* xOpen */ xOpen,
    /* xClose */ xClose,
    /* xFilter */ xFilter,
    /* xNext */ xNext,
    /* xEof */ xEof,
    /* xColumn */ xColumn,
    /* xRowid */ xRowid,
    /* xUpdate */ xUpdate,
    /* xBegin */ xBegin,
    /* xSync */ nullptr,
    /* xCommit */ xCommit,
    /* xRollback */ xRollback,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

std::int64_t InsertTableRow(TSQLiteVirtualTable& table, TVirtualValues& values) {
  TDBFData& data = *table.Data;
  data.InsertRecord(values);
  // The row id of the new record is its bookmark, read before the file may close.
  std::int64_t rowid = data.GetBookmark();
  if (data.CloseAfterChange() && MayCloseFile(table)) data.Close();
  return rowid;
}

// The value SQLite will hold after reading the field: a true Boolean becomes Integer 1, a NaN
// float becomes NULL.
TVirtualValue ColumnValueAsRead(const TVirtualFieldDesc& field, const TVariant& value,
                                bool useUnicode) {
  TReadValue out{useUnicode ? vkWideString : vkAnsiString, {}};
  PutFieldValue(out, field, value);
  return std::move(out.value);
}

// Mirrors Bind without a statement: a Boolean becomes 1 or 0, a date its SQL text, a NaN number
// NULL.
void PutBoundParamValue(const TVariant& value, bool useUnicode, TVirtualValue& out) {
  const TVirtualValueKind textKind = useUnicode ? vkWideString : vkAnsiString;
  // Every case not returning inside the switch ends as NULL below.
  switch (value.Type()) {
    case TVariantType::Boolean:
      out.ValueType = vkInteger;
      out.Value.SetInt(value.AsBool() ? 1 : 0);
      return;
    case TVariantType::Integer:
      out.ValueType = vkInteger;
      out.Value.SetInt(value.AsInt64());
      return;
    case TVariantType::Float:
    case TVariantType::Currency: {
      double number = value.AsFloat();
      if (std::isnan(number)) break;
      out.ValueType = vkFloat;
      out.Value.SetFloat(number);
      return;
    }
    case TVariantType::Date:
      out.ValueType = textKind;
      out.Value.SetString(SqlDateText(value.AsDateTime()));
      return;
    case TVariantType::String:
      out.ValueType = textKind;
      out.Value.SetString(value.RawBytes());
      return;
    case TVariantType::Bytes:
      out.ValueType = vkBlob;
      out.Value.SetBytes(value.RawBytes());
      return;
    case TVariantType::Null:
    case TVariantType::Empty:
      break;
  }
  out.ValueType = vkNone;
  out.Value.SetNull();
}

TVirtualValue BoundParamValue(const TVariant& value, bool useUnicode) {
  TVirtualValue out;
  PutBoundParamValue(value, useUnicode, out);
  return out;
}

std::string EncodeSearchPlan(const TVirtualConstraint& plan) {
  // Text of three numbers, then four per item: LocalIndexNo 2, LocalIndexItem 0 and one item on
  // field 3, argument 1, operation k, not simple, give "2 0 1 3 1 k 0". Condition values are not
  // encoded; xFilter fills them in.
  std::string text =
      fmt::format("{} {} {}", plan.LocalIndexNo, plan.LocalIndexItem, plan.Items.size());
  for (const TVirtualConstraintItem& item : plan.Items) {
    text += fmt::format(" {} {} {} {}", item.FieldIndex, item.ArgIndex, item.Operation,
                        item.SimpleFieldType ? 1 : 0);
  }
  return text;
}

TVirtualConstraint DecodeSearchPlan(const char* text) {
  std::string_view rest = text ? text : "";
  // Always throws; its plan return type only lets callers write "return fail()".
  auto fail = [&]() -> TVirtualConstraint {
    throw Exception(fmt::sprintf("Unknown search plan \"%s\"", text ? text : ""));
  };
  auto next = [&](int& number) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // from_chars reads a leading '-', so negative indexes decode as they were encoded.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || end == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  TVirtualConstraint plan;
  int count = 0;
  // More than 1000 items, or fewer than none, are refused before any memory is reserved.
  if (!next(plan.LocalIndexNo) || !next(plan.LocalIndexItem) || !next(count) || count < 0 ||
      count > 1000) {
    return fail();
  }
  plan.Items.resize(static_cast<std::size_t>(count));
  for (TVirtualConstraintItem& item : plan.Items) {
    int simple = 0;
    if (!next(item.FieldIndex) || !next(item.ArgIndex) || !next(item.Operation) || !next(simple))
      return fail();
    item.SimpleFieldType = simple != 0;
  }
  // Trailing text or a LocalIndexItem not below the item count makes the plan unreadable.
  if (!rest.empty() || plan.LocalIndexItem >= count) return fail();
  return plan;
}

// ---------------------------------------------------------------------------
// Connection

TVirtualSqlConnection::TVirtualSqlConnection(bool useUnicode) : useUnicode_(useUnicode) {}

TVirtualSqlConnection::~TVirtualSqlConnection() {
  Disconnect();
}

void TVirtualSqlConnection::Connect() {
  // Connecting twice leaves the open database as it is.
  if (db_) return;
  int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may return a handle even when opening fails; its message is read before the handle is
    // closed.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw ESQLiteError(rc, message);
  }
  // Extended result codes are off, so ESQLiteError codes are primary codes.
  sqlite3_extended_result_codes(db_, 0);
  // `this` is the auxiliary pointer that xConnect receives as its connection.
  rc = sqlite3_create_module_v2(db_, kModuleName, &kModule, this, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db_);
    Disconnect();
    throw ESQLiteError(rc, message);
  }
  try {
    // A failure of the hook undoes the whole connection before rethrowing.
    AfterConnect();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TVirtualSqlConnection::Disconnect() {
  if (db_) {
    // sqlite3_close_v2 lets SQLite finish closing once any open statement is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  tables_.clear();
  attached_.clear();
  createdCount_ = 0;
}

std::string TVirtualSqlConnection::Key(const std::string& schema, const std::string& tableName) {
  // "main" and an empty schema give the same key, and letter case is folded, so ("main", "Orders")
  // and ("", "ORDERS") match.
  std::string s = SameText(schema, "main") ? std::string() : schema;
  return UpperCase(s) + "\x01" + UpperCase(tableName);
}

void TVirtualSqlConnection::RegisterTable(const std::string& schema, const std::string& tableName,
                                          std::unique_ptr<TDBFData> data) {
  if (tableName.empty()) throw Exception("Table name cannot be empty");
  // The main schema is stored as an empty SchemaName.
  std::string s = SameText(schema, "main") ? std::string() : schema;
  std::string key = Key(s, tableName);
  if (tables_.count(key)) {
    std::string shown = s.empty() ? NormalizeSqlName(tableName)
                                  : NormalizeSqlName(s) + "." + NormalizeSqlName(tableName);
    throw Exception(fmt::sprintf("Table %s already registered", shown));
  }
  auto table = std::make_unique<TSQLiteVirtualTable>();
  table->SchemaName = s;
  table->TableName = tableName;
  table->Data = std::move(data);
  tables_[key] = std::move(table);
}

TSQLiteVirtualTable* TVirtualSqlConnection::FindTable(const std::string& schema,
                                                      const std::string& tableName) {
  auto found = tables_.find(Key(schema, tableName));
  return found == tables_.end() ? nullptr : found->second.get();
}

std::vector<TSQLiteVirtualTable*> TVirtualSqlConnection::Tables() {
  std::vector<TSQLiteVirtualTable*> list;
  for (auto& [key, table] : tables_) list.push_back(table.get());
  return list;
}

void TVirtualSqlConnection::Attach(const std::string& schema) {
  // The main schema is never attached, and each other schema only once, in any letter case.
  if (schema.empty() || SameText(schema, "main")) return;
  for (const std::string& name : attached_) {
    if (SameText(name, schema)) return;
  }
  TVirtualSqlStatement attach;
  // The schema name is bound as a parameter rather than written into the SQL text.
  attach.Prepare(db_, "ATTACH DATABASE ':memory:' AS ?");
  attach.Bind(1, TVariant::FromString(schema));
  attach.Step();
  attached_.push_back(schema);
  std::sort(attached_.begin(), attached_.end());
}

void TVirtualSqlConnection::CreateTable(const std::string& schema, const std::string& tableName) {
  TSQLiteVirtualTable* table = FindTable(schema, tableName);
  std::string qualified = schema.empty() || SameText(schema, "main")
                              ? NormalizeSqlName(tableName)
                              : NormalizeSqlName(schema) + "." + NormalizeSqlName(tableName);
  if (!table) throw Exception(fmt::sprintf("Table %s is not found", qualified));
  // The schema is attached first so that the qualified CREATE VIRTUAL TABLE can name it.
  Attach(table->SchemaName);
  ExecSQL("CREATE VIRTUAL TABLE " + qualified + " USING " + kModuleName);
  // Declared tells DropTable that SQLite knows this table.
  table->Declared = true;
  ++createdCount_;
}

void TVirtualSqlConnection::DropTable(const std::string& schema, const std::string& tableName) {
  TSQLiteVirtualTable* table = FindTable(schema, tableName);
  if (!table) return;
  std::string qualified = table->SchemaName.empty() ? NormalizeSqlName(table->TableName)
                                                    : NormalizeSqlName(table->SchemaName) + "." +
                                                          NormalizeSqlName(table->TableName);
  if (table->Declared) {
    // SQLite refuses while a statement still reads the table; the
    // registration then stays, since SQLite's table still points at it.
    ExecSQL("DROP TABLE IF EXISTS " + qualified);
    // Not reached when ExecSQL throws, so the count and the registration stay together.
    --createdCount_;
  }
  tables_.erase(Key(schema, tableName));
}

void TVirtualSqlConnection::ExecSQL(const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite's own message is preferred; the one sqlite3_exec allocated is freed before throwing.
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw ESQLiteError(rc, message);
  }
}

void TDBFVirtualConnection::AfterConnect() {
  // The DBF functions are registered on each new database handle.
  TDBFFunctionManager::RegisterDBFFunctions(Handle());
}

// ---------------------------------------------------------------------------
// Statements

TVirtualSqlStatement::~TVirtualSqlStatement() {
  Finalize();
}

void TVirtualSqlStatement::Prepare(sqlite3* db, const std::string& sql) {
  // Any earlier statement is finalized first, so one object can be prepared again.
  Finalize();
  db_ = db;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    Finalize();
    throw ESQLiteError(rc, message);
  }
  // Text holding only blanks or comments prepares without error yet gives no statement.
  if (!stmt_) throw ESQLiteError(SQLITE_MISUSE, "The SQL text holds no statement");
}

void TVirtualSqlStatement::Finalize() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

int TVirtualSqlStatement::ParamCount() const {
  return sqlite3_bind_parameter_count(stmt_);
}

std::string TVirtualSqlStatement::ParamName(int index) const {
  const char* name = sqlite3_bind_parameter_name(stmt_, index);
  if (!name || !*name) return "";
  // The first character (':', '@', '$' or '?') is dropped; an unnamed '?' gives an empty name.
  return name + 1;
}

int TVirtualSqlStatement::ParamIndex(const std::string& name) const {
  // The name must include its prefix character; 0 when no parameter has that name.
  return sqlite3_bind_parameter_index(stmt_, name.c_str());
}

// Parameter indexes start at 1; text and blobs are copied by SQLite through SQLITE_TRANSIENT.
void TVirtualSqlStatement::Bind(int index, const TVariant& value) {
  int rc = SQLITE_OK;
  switch (value.Type()) {
    case TVariantType::Null:
    case TVariantType::Empty:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case TVariantType::Boolean:
      rc = sqlite3_bind_int(stmt_, index, value.AsBool() ? 1 : 0);
      break;
    case TVariantType::Integer:
      rc = sqlite3_bind_int64(stmt_, index, value.AsInt64());
      break;
    case TVariantType::Float:
    case TVariantType::Currency:
      rc = sqlite3_bind_double(stmt_, index, value.AsFloat());
      break;
    case TVariantType::Date: {
      std::string text = SqlDateText(value.AsDateTime());
      rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
    }
    case TVariantType::String:
      rc = sqlite3_bind_text64(stmt_, index, value.RawBytes().data(), value.RawBytes().size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case TVariantType::Bytes:
      rc = sqlite3_bind_blob64(stmt_, index, value.RawBytes().data(), value.RawBytes().size(),
                               SQLITE_TRANSIENT);
      break;
  }
  if (rc != SQLITE_OK) throw ESQLiteError(rc, sqlite3_errmsg(db_));
}

void TVirtualSqlStatement::ClearBindings() {
  sqlite3_clear_bindings(stmt_);
}

bool TVirtualSqlStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is read before the reset, so the statement can run again after the error.
  std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw ESQLiteError(rc, message);
}

void TVirtualSqlStatement::Reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

int TVirtualSqlStatement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}

std::string TVirtualSqlStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

std::string TVirtualSqlStatement::ColumnDeclType(int column) const {
  const char* type = sqlite3_column_decltype(stmt_, column);
  return type ? type : "";
}

TVariant TVirtualSqlStatement::ColumnValue(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return TVariant::FromInt(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return TVariant::FromFloat(sqlite3_column_double(stmt_, column));
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      return TVariant::FromString(std::string(
          text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
    }
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
      // A null pointer with no bytes gives an empty blob rather than NULL.
      return TVariant::FromBytes(std::string(
          bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
    }
    default:
      return TVariant::Null();
  }
}

std::int64_t TVirtualSqlStatement::Changes() const {
  // Counts the rows changed by the latest statement run on the connection, whichever statement
  // object ran it.
  return sqlite3_changes64(db_);
}

}  // namespace tabulith::dbf
