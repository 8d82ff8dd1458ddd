#include "UDBFDataProvider.h"

#include "UDBFConnection.h"
#include "UDBFMetaData.h"

namespace tabulith {

namespace {

class TDBFProviderCommand : public TProviderCommand {
 public:
  TDBFProviderCommand(dbf::TDBFConnection& connection, const std::string& sql)
      : command_(connection) {
    command_.SetSQL(sql);
  }
  void Prepare() override { command_.Prepare(); }
  int ParamCount() const override { return command_.ParamCount(); }
  std::string ParamName(int index) const override { return command_.ParamName(index); }
  void BindParam(int index, const TDataValue& value) override { command_.BindParam(index, value); }
  void BindParamKept(int index, const TDataValue& value) override {
    command_.BindParamKept(index, value);
  }
  bool Execute() override { return command_.Execute(); }
  bool Fetch() override { return command_.Fetch(); }
  void Close() override { command_.Close(); }
  std::int64_t RowsAffected() const override { return command_.RowsAffected(); }
  int ColumnCount() const override { return command_.ColumnCount(); }
  std::string ColumnName(int column) const override { return command_.ColumnName(column); }
  std::string ColumnDeclType(int column) const override { return command_.ColumnDeclType(column); }
  TDataValue ColumnValue(int column) const override { return command_.ColumnValue(column); }

 private:
  dbf::TDBFDirectCommand command_;
};

class TDBFProviderConnection : public TProviderConnection {
 public:
  void SetDatabase(const std::string& database) override { connection_.SetDatabase(database); }
  void SetUserName(const std::string&) override {}
  void SetPassword(const std::string&) override {}
  bool SetOption(const std::string& name, const std::string& value) override {
    return connection_.SetOption(name, value);
  }
  void Connect() override { connection_.Connect(); }
  void Disconnect() override { connection_.Disconnect(); }
  bool Connected() const override { return connection_.Connected(); }
  void StartTransaction() override { connection_.StartTransaction(); }
  void Commit() override { connection_.Commit(); }
  void Rollback() override { connection_.Rollback(); }
  bool InTransaction() const override { return connection_.InTransaction(); }
  void BeginBatch() override { connection_.BeginBatch(); }
  void EndBatch() override { connection_.EndBatch(); }
  std::unique_ptr<TProviderCommand> CreateCommand(const std::string& sql) override {
    return std::make_unique<TDBFProviderCommand>(connection_, sql);
  }
  TValueChangeLog* ValueChanges() override { return &connection_.ValueChanges(); }
  TMetaDataResult GetMetaData(const std::string& kind,
                              const std::map<std::string, std::string>& restrictions) override {
    dbf::TDBFMetaDataResult found = dbf::TDBFMetaData(connection_).Get(kind, restrictions);
    return {std::move(found.Columns), std::move(found.Rows)};
  }

 private:
  dbf::TDBFConnection connection_;
};

}  // namespace

std::unique_ptr<TProviderConnection> TDBFDataProvider::CreateConnection() {
  return std::make_unique<TDBFProviderConnection>();
}

void RegisterDBFDataProvider() {
  if (FindDataProvider("DBF")) return;
  RegisterDataProvider(std::make_unique<TDBFDataProvider>());
}

}  // namespace tabulith
