#pragma once

#include <map>
#include <string>
#include <vector>

#include "UDataConnection.h"

// Reads the catalogue of a connection: the kind ("Tables", "Columns",
// "Indexes", "IndexColumns", and whatever else the provider knows) with
// name=value restrictions, and gives the rows one at a time with their
// values by column name.
//
// Restriction names are compared ignoring case. Besides what the provider
// filters itself, a restriction that names a result column keeps only the
// rows whose value in that column equals it (ignoring case); a row without
// a value there (NULL) passes, since the provider does not report it.
namespace tabulith {

class TDataMetaData {
 public:
  explicit TDataMetaData(TDataConnection* connection = nullptr) : connection_(connection) {}

  TDataConnection* Connection() const { return connection_; }
  void SetConnection(TDataConnection* connection) { connection_ = connection; }
  const std::string& MetaDataKind() const { return kind_; }
  void SetMetaDataKind(const std::string& kind) { kind_ = kind; }

  // "NAME=VALUE" entries; the text after the first '=' is the value.
  // Replaces the restrictions set before.
  void SetRestrictions(const std::vector<std::string>& nameValues);
  void SetRestriction(const std::string& name, const std::string& value);
  void ClearRestrictions() { restrictions_.clear(); }

  // Reads the rows. Fails with "Connection is not active" or the provider's
  // error ("Unsupported metadata kind", ...).
  void Open();
  void Close();
  bool Active() const { return active_; }
  bool Eof() const { return !active_ || row_ >= result_.Rows.size(); }
  void Next();
  int RecordCount() const { return static_cast<int>(result_.Rows.size()); }
  const std::vector<std::string>& FieldNames() const { return result_.Columns; }
  // The current row's value of the column; fails with "Field \"%s\" not
  // found" for a column the kind does not have, and at Eof with "No current
  // row".
  const TDataValue& FieldByName(const std::string& name) const;
  // FieldByName as text, "" for NULL.
  std::string FieldText(const std::string& name) const { return FieldByName(name).AsString(); }

 private:
  void ApplyRestrictionsToRows();

  TDataConnection* connection_;
  std::string kind_;
  std::map<std::string, std::string> restrictions_;  // upper-case names
  TMetaDataResult result_;
  std::size_t row_ = 0;
  bool active_ = false;
};

}  // namespace tabulith
