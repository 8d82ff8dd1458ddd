#pragma once

struct sqlite3;

// Makes the dBase-style function library callable from SQL: every function
// name and argument count of TDBFFunctions becomes a scalar SQL function
// (taking the place of SQLite's own function of the same name and count).
namespace tabulith::dbf {

class TDBFFunctionManager {
 public:
  // Registers every function with `db`. Throws ESQLiteError when SQLite
  // refuses one.
  static void RegisterDBFFunctions(sqlite3* db);
};

}  // namespace tabulith::dbf
