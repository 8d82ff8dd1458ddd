#pragma once

#include <string>
#include <vector>

#include "UClassRegistry.h"
#include "UNameValueList.h"

// The dialect of a destination database: how names are quoted, how text
// literals are escaped, how parameters are written, which type names mean
// long text and binary data, and how generic column types are rewritten for
// the database. One helper per kind, created by name ("U" + kind +
// "DBHelper.T" + kind + "DBHelper") and owned by its user.
namespace tabulith {

class TDataConnection;

class TDBHelper : public TRegisteredObject {
 public:
  // Virtual operations, in this order.
  virtual std::string QuoteName(const std::string& name) const { return name; }
  // Every "'" doubled.
  virtual std::string EscapeText(const std::string& text) const;
  virtual bool SupportsTransactions() const { return true; }
  virtual int CommitInterval() const { return 1000; }
  // An update-else-insert statement; kinds without one throw.
  virtual std::string GetUpsertSql(const std::string& schema, const std::string& table,
                                   const std::vector<std::string>& placeholders,
                                   const std::vector<std::string>& fieldNames,
                                   const std::string& updateKey) const;
  virtual std::string GetParamText(const std::string& paramName, const std::string& dbType) const;
  virtual std::string GetLobParamText(const std::string& paramName,
                                      const std::string& dbType) const;
  virtual std::string GetNullDateText() const { return std::string(); }
  virtual bool NeedsStringToDateFunction() const = 0;
  // Throws "Class: <class> Should implement GetStringToDateFunction" when the
  // kind needs a function and does not name one.
  virtual std::string GetStringToDateFunction(const std::string& fieldType) const;
  virtual std::string GetConnectionTestSql() const { return std::string(); }
  virtual std::string LimitRows(const std::string& sql, int count) const;
  virtual std::string QuoteTableName(const std::string& name) const { return QuoteName(name); }
  virtual std::string QuoteFieldName(const std::string& name) const { return QuoteName(name); }
  virtual std::string GetBinaryTypeName() const { return "BLOB"; }
  virtual std::string GetLongTextTypeName() const { return "CLOB"; }
  virtual bool CanCountRecords(TDataConnection* connection, const std::string& sql) const;
  // Rewrites name=type entries of a table about to be created for the
  // database's own types.
  virtual void AdjustFieldTypes(TNameValueList& types) const { (void)types; }

  // QuoteName of the trimmed name, with the quoted trimmed schema and "."
  // in front when there is a schema.
  std::string GetQualifiedName(const std::string& schema, const std::string& name) const;
  // The quoted names joined with "," (no blanks).
  std::string JoinQuotedNames(const std::vector<std::string>& names) const;
};

// The DBF dialect. Names are quoted so that blanks, reserved words and other
// characters stay part of the name: in brackets, or in double quotes (with
// "" for a double quote) when the name holds "]"; a name already in brackets
// stays as it is.
class TDBFDBHelper : public TDBHelper {
 public:
  std::string QuoteName(const std::string& name) const override;
  bool NeedsStringToDateFunction() const override { return false; }
  std::string GetBinaryTypeName() const override { return "General"; }
  std::string GetLongTextTypeName() const override { return "Memo"; }
  // For the destination folder's format (dfAuto counts as Visual FoxPro,
  // which keeps every type but varchar and float): varchar(255) becomes
  // char(254) and other varchar(n) char(n); a date-time becomes timestamp where the format has
  // one (dBase VII) and date elsewhere; integer, double and float (with or
  // without a size) become numeric of that size.
  void AdjustFieldTypes(TNameValueList& types) const override;
  // The same rewrite for a given format name (exposed for tests and the
  // table creator).
  static void AdjustFieldTypesForFormat(TNameValueList& types, const std::string& dbfFormat);
};

}  // namespace tabulith
