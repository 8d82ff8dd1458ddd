/*
 * Bridges the function library to SQLite. Registration creates one scalar SQL function per library
 * entry and passes a pointer to that entry as user data. Every SQL call then comes back through
 * CallFunction, which converts the SQLite arguments to TVariant, runs the entry through
 * TDBFFunctions::Execute and converts the TVariant result back. Exceptions are turned into SQL
 * errors instead of crossing into SQLite.
 */
#include "UDBFFunctionManager.h"

#include <cmath>
#include <vector>

#include <sqlite3.h>

#include "UDBFFunctions.h"
#include "UDBFVirtualConnection.h"
#include "UDBFVirtualTable.h"

namespace tabulith::dbf {

namespace {

TVariant ArgumentValue(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return TVariant::FromInt(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
      return TVariant::FromFloat(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      // The text pointer is fetched before the byte count. The length comes from
      // sqlite3_value_bytes, so embedded zero bytes are kept, and a null pointer falls back to an
      // empty literal read for zero bytes.
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return TVariant::FromString(
          std::string(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      return TVariant::FromBytes(
          std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
    default:
      return TVariant::Null();
  }
}

void SetResult(sqlite3_context* context, const TVariant& result) {
  switch (result.Type()) {
    case TVariantType::Null:
    case TVariantType::Empty:
      sqlite3_result_null(context);
      return;
    case TVariantType::Boolean:
      sqlite3_result_int(context, result.AsBool() ? 1 : 0);
      return;
    case TVariantType::Integer:
      sqlite3_result_int64(context, result.AsInt64());
      return;
    case TVariantType::Float:
    case TVariantType::Currency:
      sqlite3_result_double(context, result.AsFloat());
      return;
    // Dates go out as text: a whole-number date value (no time of day) uses FormatSqlDate, and
    // anything with a fraction uses FormatSqlDateTime.
    case TVariantType::Date: {
      TDateTime d = result.AsDateTime();
      std::string text = d == std::floor(d) ? FormatSqlDate(d) : FormatSqlDateTime(d, false);
      // SQLITE_TRANSIENT makes SQLite copy the buffer before the local string is destroyed at the
      // end of this case.
      sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
    case TVariantType::String:
      sqlite3_result_text64(context, result.RawBytes().data(), result.RawBytes().size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    case TVariantType::Bytes:
      sqlite3_result_blob64(context, result.RawBytes().data(), result.RawBytes().size(),
                            SQLITE_TRANSIENT);
      return;
  }
}

// SQLite calls this for every call of a registered function; the user data
// is the function's info.
void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  try {
    const auto* info = static_cast<const TDBFFunctionInfo*>(sqlite3_user_data(context));
    std::vector<TVariant> arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) arguments.push_back(ArgumentValue(argv[i]));
    TVariant result;
    TDBFFunctions::Instance().Execute(*info, arguments, result);
    SetResult(context, result);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(context, "Unknown error", -1);
  }
}

}  // namespace

void TDBFFunctionManager::RegisterDBFFunctions(sqlite3* db) {
  const TDBFFunctions& functions = TDBFFunctions::Instance();
  for (int i = 0; i < functions.Count(); ++i) {
    const TDBFFunctionInfo& info = functions.GetFunctionInfo(i);
    // RECNO and DELETED depend on the record being read, so SQLite must not
    // take them for constants.
    int flags = SQLITE_UTF8;
    if (info.FArgumentCount > 0) flags |= SQLITE_DETERMINISTIC;
    // The info pointer comes from the static library built by Instance, so it stays valid for as
    // long as the connection can call it. The const_cast is needed only because the user-data
    // parameter is a plain void pointer.
    int rc = sqlite3_create_function_v2(db, info.FFunctionName.c_str(), info.FArgumentCount, flags,
                                        const_cast<TDBFFunctionInfo*>(&info), CallFunction, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK) throw ESQLiteError(rc, sqlite3_errmsg(db));
  }
}

}  // namespace tabulith::dbf
