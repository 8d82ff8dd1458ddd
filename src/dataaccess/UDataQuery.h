#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UDataConnection.h"

// A statement on a connection: SQL text with named parameters (":NAME"),
// executed once or for an array of parameter rows, or opened to read its
// result rows.
//
// Parameters come from the text: every ":NAME" outside quotes, brackets and
// comments, each name once (ignoring case), in order of first use. Each has
// a data type, and one value per row of the parameter array (ArraySize,
// default 1); a plain Execute or Open binds row 0. Values are converted to
// the parameter's data type when bound; ftUnknown binds them as they are.
//
// The query refers to its connection, which must outlive it (a connection
// destroyed first leaves the query without one). The engine statement is
// prepared on first use and kept until the text changes or the connection
// disconnects.
namespace tabulith {

class TDataParam {
 public:
  explicit TDataParam(std::string name) : name_(std::move(name)), values_(1) {}
  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type);
  // Values of the parameter array, row 0 by default. A row outside the
  // array fails with "Parameter %s has no row %d".
  const TDataValue& Value(int row = 0) const {
    if (row < 0 || row >= Count()) ThrowNoRow(row);
    return values_[static_cast<std::size_t>(row)];
  }
  void SetValue(TDataValue value, int row = 0);
  // The row's value to set in place (its text memory is kept for it).
  TDataValue& ValueToSet(int row = 0) {
    if (row < 0 || row >= Count()) ThrowNoRow(row);
    return values_[static_cast<std::size_t>(row)];
  }
  void SetNull(int row = 0) { ValueToSet(row).SetNull(); }
  bool IsNull(int row = 0) const { return Value(row).IsNullOrEmpty(); }
  // Every row back to null.
  void Clear();
  int Count() const { return static_cast<int>(values_.size()); }
  // Resizes the array; new rows are null.
  void SetCount(int count);
  // The value of the row converted to DataType, as the engine gets it.
  // Throws EConvertError when the value does not fit the type.
  TDataValue BoundValue(int row) const;
  // The same without a copy: the row's own value when it binds as it is,
  // else `converted` holding the converted value.
  const TDataValue& BoundValue(int row, TDataValue& converted) const;

 private:
  // What binding makes of a value, by the parameter's type: worked out once
  // when the type is set, not for every value bound.
  enum class TBindKind : unsigned char { AsIs, Integer, Float, Text, Boolean, Binary };
  static TBindKind BindKindOf(TFieldType type);
  [[noreturn]] void ThrowNoRow(int row) const;

  std::string name_;
  TFieldType dataType_ = TFieldType::ftUnknown;
  TBindKind bindKind_ = BindKindOf(TFieldType::ftUnknown);
  std::vector<TDataValue> values_;
};

class TDataField {
 public:
  TDataField(std::string name, TFieldType type) : name_(std::move(name)), dataType_(type) {}
  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  const TDataValue& Value() const { return value_; }
  bool IsNull() const { return value_.IsNullOrEmpty(); }
  // "" for null.
  std::string AsString() const { return value_.AsString(); }

 private:
  friend class TDataQuery;
  std::string name_;
  TFieldType dataType_;
  TDataValue value_;
};

// A failing row of an array execute: the message names the row (1-based)
// and carries the engine's message; Row() is 0-based.
class EDataArrayError : public Exception {
 public:
  EDataArrayError(int row, int rowCount, const std::string& engineMessage);
  int Row() const { return row_; }
  const std::string& EngineMessage() const { return engineMessage_; }

 private:
  int row_;
  std::string engineMessage_;
};

class TDataQuery : public TDataConnectionClient {
 public:
  explicit TDataQuery(TDataConnection* connection = nullptr);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  TDataConnection* Connection() const { return connection_; }
  void SetConnection(TDataConnection* connection);

  const std::string& SQL() const { return sql_; }
  // Closes the query and rebuilds the parameter list from the text.
  void SetSQL(const std::string& sql);

  std::vector<TDataParam>& Params() { return params_; }
  // Fails with "Parameter \"%s\" not found".
  TDataParam& ParamByName(const std::string& name);
  TDataParam* FindParam(const std::string& name);

  // Rows of the parameter array; every parameter gets that many values. It
  // stays when the text changes.
  int ArraySize() const { return arraySize_; }
  void SetArraySize(int size);

  void Prepare();
  void Unprepare();
  bool Prepared() const { return command_ != nullptr; }

  // Runs the statement for parameter rows 0 .. iterations-1 (0: the whole
  // array; once for a statement without parameters). Several rows run as one unit inside the
  // engine's batch, so its appends are written together; when a row fails, the rows before it in
  // this execute are undone (unless the caller has a transaction open, which
  // is then left to the caller) and EDataArrayError names the row. A single
  // row fails with the engine's error as it is.
  void Execute(int iterations = 0);
  // Runs the statement once with parameter row `row` of the array, as a
  // single-row Execute does (the engine's error as it is). Lets a caller
  // retry the rows of a failed array one by one with exactly their values.
  void ExecuteAt(int row);
  // Rows inserted, updated or deleted by the last Execute, over all rows.
  std::int64_t RowsAffected() const { return rowsAffected_; }

  // Runs the statement with row 0 and keeps its result open.
  void Open();
  void Close();
  bool Active() const { return active_; }
  bool Eof() const { return eof_; }
  void Next();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::vector<TDataField>& Fields() const { return fields_; }
  // Fails with "Field \"%s\" not found".
  const TDataField& FieldByName(const std::string& name) const;
  const TDataField* FindField(const std::string& name) const;

  void ReleaseEngineObjects() override;
  void ConnectionDestroyed() override;

 private:
  TProviderConnection& Engine();
  void BindRow(int row);
  void ExecuteRow(int row);
  void BuildFields();
  void ReadRow();

  TDataConnection* connection_ = nullptr;
  std::string sql_;
  std::vector<TDataParam> params_;
  int arraySize_ = 1;
  std::unique_ptr<TProviderCommand> command_;
  std::vector<TDataParam*> boundParams_;  // the query's parameter for each engine index
  std::int64_t rowsAffected_ = 0;
  std::vector<TDataField> fields_;
  bool active_ = false;
  bool eof_ = true;
};

// The names of the ":NAME" parameters in SQL text, each once, in order.
std::vector<std::string> ParseParamNames(const std::string& sql);
// The field type a declared column type stands for ("VARCHAR(10)" gives
// ftString, "NUMERIC(10, 2)" ftFloat, "DATE" ftDate); ftUnknown when none.
TFieldType FieldTypeOfDeclType(const std::string& declType);

}  // namespace tabulith
