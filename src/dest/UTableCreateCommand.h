#pragma once

#include <functional>
#include <memory>
#include <string>

#include "UFieldTypeMap.h"
#include "UNameValueList.h"

// Proposing and creating a new destination table. The program proposes a
// name and a typed field per source column; the create-table window (or,
// unattended, TProposedTableDialog) shows the proposal, lets the user change
// it and creates the table through the table creator.
namespace tabulith {

class TDBDictionary;
class TSourceOptions;
class TTableCreator;

// What the create-table window offers the commands below; the window layer
// implements it.
class TCreateTableDialog {
 public:
  virtual ~TCreateTableDialog() = default;
  // Neither is owned.
  virtual void SetTableCreator(TTableCreator* creator) = 0;
  virtual void SetDictionary(TDBDictionary* dictionary) = 0;
  virtual void SetTableName(const std::string& name) = 0;
  virtual std::string GetTableName() const = 0;
  // name=type rows to start with (already normalised, see ProposedFields).
  virtual void SetFields(const TNameValueList& fields) = 0;
  // Shows the window; true when a table was created.
  virtual bool ShowModal() = 0;
};

using TCreateTableDialogFactory = std::function<std::unique_ptr<TCreateTableDialog>()>;
// The window layer installs its dialog; without one, TProposedTableDialog.
void SetCreateTableDialogFactory(TCreateTableDialogFactory factory);
std::unique_ptr<TCreateTableDialog> NewCreateTableDialog();

// Creates the proposed table as it stands, without asking anyone: the
// fields in order with their types, no key, no index.
class TProposedTableDialog : public TCreateTableDialog {
 public:
  void SetTableCreator(TTableCreator* creator) override { creator_ = creator; }
  void SetDictionary(TDBDictionary*) override {}
  void SetTableName(const std::string& name) override { tableName_ = name; }
  std::string GetTableName() const override { return tableName_; }
  void SetFields(const TNameValueList& fields) override { fields_ = fields; }
  // Throws the creator's validation text for a bad name, or the database's
  // message when the creation fails.
  bool ShowModal() override;
  // What the creator reported ("Table t created." ...).
  const std::string& Result() const { return result_; }

 private:
  TTableCreator* creator_ = nullptr;
  std::string tableName_;
  TNameValueList fields_;
  std::string result_;
};

// Drives the dialog for a new table.
class TCreateTableCommand {
 public:
  TCreateTableCommand();
  ~TCreateTableCommand();
  void SetDictionary(TDBDictionary* dictionary) { dictionary_ = dictionary; }
  void SetCreateHelper(TTableCreateHelper* helper) { helper_ = helper; }
  void SetTableCreator(TTableCreator* creator);
  std::string GetTableName() const;
  // Shows the proposal: the helper's table name (normalised) and mapped
  // types (or its plain field names with the default type). True when a
  // table was created.
  bool ShowForNewTable();
  TCreateTableDialog& Dialog() { return *dialog_; }

 private:
  std::unique_ptr<TCreateTableDialog> dialog_;
  TDBDictionary* dictionary_ = nullptr;
  TTableCreateHelper* helper_ = nullptr;
  TTableCreator* creator_ = nullptr;
};

// The destination page's "New Table": a table for the source's columns.
class TDestTableCreator {
 public:
  // Uses the process's destination database.
  TDestTableCreator();
  ~TDestTableCreator();
  // The source (not owned) whose name and sampled columns are proposed.
  void SetSourceOptions(TSourceOptions* source) { source_ = source; }
  std::string GetTableName() const { return command_.GetTableName(); }
  // True when a table was created.
  bool Execute();
  TCreateTableCommand& Command() { return command_; }
  TTableCreator& Creator() { return *creator_; }

 private:
  TCreateTableCommand command_;
  TTableCreateHelper helper_;
  std::string destDBType_;
  std::string destSchema_;
  TSourceOptions* source_ = nullptr;
  std::unique_ptr<TTableCreator> creator_;
};

// The main window's new-table action: no proposal; returns the created
// table's name, empty when none was created.
class TNewTableCreator {
 public:
  TNewTableCreator();
  ~TNewTableCreator();
  std::string Execute();

 private:
  TCreateTableCommand command_;
  TTableCreateHelper helper_;
  std::unique_ptr<TTableCreator> creator_;
};

}  // namespace tabulith
