#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UException.h"
#include "UFieldType.h"
#include "UValueChangeLog.h"
#include "UVirtualValue.h"

// The provider side of the connection layer. A provider knows one kind of
// database and creates the engine-side objects the layer drives: a
// connection with options, commands that run one statement each, and
// metadata reads. Providers are found by name in a process-wide registry;
// nothing registers itself, a program calls the registration function of
// each provider it wants (RegisterDBFDataProvider for "DBF").
namespace tabulith {

// The typed value of a parameter, a field or a metadata column. The DBF
// engine's variant is the one value type the whole layer uses.
using TDataValue = dbf::TVariant;
using TDataValueType = dbf::TVariantType;

// Columns and rows of one metadata read.
struct TMetaDataResult {
  std::vector<std::string> Columns;
  std::vector<std::vector<TDataValue>> Rows;
};

// One statement on an engine connection, its text given when it is created.
// Prepare is called before parameters are asked for or bound. Failures are
// thrown as the engine's exceptions, with the engine's message.
class TProviderCommand {
 public:
  virtual ~TProviderCommand() = default;
  virtual void Prepare() = 0;
  // Parameters the prepared statement expects; names without the ':'.
  virtual int ParamCount() const = 0;
  virtual std::string ParamName(int index) const = 0;  // 0-based
  virtual void BindParam(int index, const TDataValue& value) = 0;
  // Binds a value the caller keeps alive and unchanged until it binds that
  // parameter again or the command is prepared anew, so an engine may read
  // it when it executes instead of copying it now.
  virtual void BindParamKept(int index, const TDataValue& value) { BindParam(index, value); }
  // Runs the statement with the bound values; true when a result row is
  // ready, then Fetch moves to the next one (false at the end).
  virtual bool Execute() = 0;
  virtual bool Fetch() = 0;
  // Ends a running statement; the command can be executed again.
  virtual void Close() = 0;
  virtual std::int64_t RowsAffected() const = 0;
  // Result columns, known once the statement is prepared.
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnName(int column) const = 0;
  // The declared type, "" when the engine does not know it (expressions).
  virtual std::string ColumnDeclType(int column) const = 0;
  virtual TDataValue ColumnValue(int column) const = 0;
};

// One engine connection. Options are set by name, as text.
class TProviderConnection {
 public:
  virtual ~TProviderConnection() = default;
  virtual void SetDatabase(const std::string& database) = 0;
  virtual void SetUserName(const std::string& userName) = 0;
  virtual void SetPassword(const std::string& password) = 0;
  // False when the provider has no option of that name; throws when the
  // value does not fit the option.
  virtual bool SetOption(const std::string& name, const std::string& value) = 0;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // Between BeginBatch and EndBatch the engine may collect appended rows and
  // write them at once; EndBatch writes what is pending.
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  // A command for one statement; it must not outlive this connection, nor
  // be used after Disconnect.
  virtual std::unique_ptr<TProviderCommand> CreateCommand(const std::string& sql) = 0;
  // Where the engine counts the values it had to change to store them;
  // nullptr for an engine that does not say.
  virtual TValueChangeLog* ValueChanges() { return nullptr; }
  // Restrictions are keyed by upper-case names; an empty value restricts
  // nothing.
  virtual TMetaDataResult GetMetaData(const std::string& kind,
                                      const std::map<std::string, std::string>& restrictions) = 0;
};

class TDataProvider {
 public:
  virtual ~TDataProvider() = default;
  // The name connections give as their ProviderName ("DBF").
  virtual std::string Name() const = 0;
  virtual std::unique_ptr<TProviderConnection> CreateConnection() = 0;
};

// Adds a provider to the registry, replacing one of the same name (compared
// ignoring case). The registry owns it until the process ends.
void RegisterDataProvider(std::unique_ptr<TDataProvider> provider);
// The registered provider of that name (ignoring case), or nullptr.
TDataProvider* FindDataProvider(const std::string& name);

}  // namespace tabulith
