#include "UDataQuery.h"

#include <fmt/printf.h>

#include "USqlText.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

bool IsNameChar(char ch) {
  auto byte = static_cast<unsigned char>(ch);
  return std::isalnum(byte) || ch == '_' || byte >= 0x80;
}

bool IsIntegerType(TFieldType type) {
  switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
      return true;
    default:
      return false;
  }
}

bool IsFloatType(TFieldType type) {
  switch (type) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftExtended:
    case TFieldType::ftSingle:
      return true;
    default:
      return false;
  }
}

bool IsTextType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftOraClob:
      return true;
    default:
      return false;
  }
}

// The value of a result column when the engine declares no type.
TFieldType FieldTypeOfValue(const TDataValue& value) {
  switch (value.Type()) {
    case TDataValueType::Boolean:
      return TFieldType::ftBoolean;
    case TDataValueType::Integer:
      return TFieldType::ftLargeint;
    case TDataValueType::Float:
      return TFieldType::ftFloat;
    case TDataValueType::Currency:
      return TFieldType::ftCurrency;
    case TDataValueType::Date:
      return TFieldType::ftDateTime;
    case TDataValueType::Bytes:
      return TFieldType::ftBlob;
    default:
      return TFieldType::ftString;
  }
}

}  // namespace

std::vector<std::string> ParseParamNames(const std::string& sql) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < sql.size()) {
    std::size_t skipped = SkipQuotedOrComment(sql, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    if (sql[i] != ':') {
      ++i;
      continue;
    }
    // "::" is a cast in some dialects, never a parameter.
    if (i + 1 < sql.size() && sql[i + 1] == ':') {
      i += 2;
      continue;
    }
    std::size_t end = i + 1;
    while (end < sql.size() && IsNameChar(sql[end])) ++end;
    if (end > i + 1) {
      std::string name = sql.substr(i + 1, end - i - 1);
      bool known = false;
      for (const std::string& seen : names) known = known || SameText(seen, name);
      if (!known) names.push_back(name);
    }
    i = end;
  }
  return names;
}

TFieldType FieldTypeOfDeclType(const std::string& declType) {
  std::string type = UpperCase(Trim(SubstringBefore(declType + "(", "(")));
  struct TTypeName {
    const char* name;
    TFieldType type;
  };
  static const TTypeName kTypes[] = {{"VARCHAR", TFieldType::ftString},
                                     {"EXTVARCHAR", TFieldType::ftString},
                                     {"CHAR", TFieldType::ftString},
                                     {"WVARCHAR", TFieldType::ftWideString},
                                     {"EXTWVARCHAR", TFieldType::ftWideString},
                                     {"WCHAR", TFieldType::ftWideString},
                                     {"TEXT", TFieldType::ftMemo},
                                     {"WTEXT", TFieldType::ftWideMemo},
                                     {"TINYINT", TFieldType::ftShortint},
                                     {"SMALLINT", TFieldType::ftSmallint},
                                     {"INTEGER", TFieldType::ftInteger},
                                     {"BIGINT", TFieldType::ftLargeint},
                                     {"UBIGINT", TFieldType::ftLargeint},
                                     {"BYTE", TFieldType::ftByte},
                                     {"WORD", TFieldType::ftWord},
                                     {"LONGWORD", TFieldType::ftLongWord},
                                     {"REAL", TFieldType::ftFloat},
                                     {"FLOAT", TFieldType::ftFloat},
                                     {"DOUBLE", TFieldType::ftFloat},
                                     {"EXTENDED", TFieldType::ftExtended},
                                     {"NUMERIC", TFieldType::ftFloat},
                                     {"MONEY", TFieldType::ftCurrency},
                                     {"BCD", TFieldType::ftBCD},
                                     {"FMTBCD", TFieldType::ftFMTBcd},
                                     {"DATE", TFieldType::ftDate},
                                     {"TIME", TFieldType::ftTime},
                                     {"DATETIME", TFieldType::ftDateTime},
                                     {"TIMESTAMP", TFieldType::ftTimeStamp},
                                     {"BOOLEAN", TFieldType::ftBoolean},
                                     {"BYTES", TFieldType::ftBytes},
                                     {"VARBYTES", TFieldType::ftVarBytes},
                                     {"EXTVARBYTES", TFieldType::ftVarBytes},
                                     {"BLOB", TFieldType::ftBlob},
                                     {"GUID", TFieldType::ftGuid}};
  for (const TTypeName& known : kTypes) {
    if (type == known.name) return known.type;
  }
  return TFieldType::ftUnknown;
}

// ---------------------------------------------------------------------------
// Parameters

void TDataParam::SetDataType(TFieldType type) {
  dataType_ = type;
  bindKind_ = BindKindOf(type);
}

TDataParam::TBindKind TDataParam::BindKindOf(TFieldType type) {
  if (IsIntegerType(type)) return TBindKind::Integer;
  if (IsFloatType(type)) return TBindKind::Float;
  if (IsTextType(type)) return TBindKind::Text;
  if (type == TFieldType::ftBoolean) return TBindKind::Boolean;
  if (IsBinaryFieldType(type)) return TBindKind::Binary;
  return TBindKind::AsIs;
}

void TDataParam::ThrowNoRow(int row) const {
  throw Exception(fmt::sprintf("Parameter %s has no row %d", name_, row));
}

void TDataParam::SetValue(TDataValue value, int row) {
  ValueToSet(row) = std::move(value);
}

void TDataParam::Clear() {
  for (TDataValue& value : values_) value = TDataValue::Null();
}

void TDataParam::SetCount(int count) {
  values_.resize(static_cast<std::size_t>(std::max(count, 1)));
}

TDataValue TDataParam::BoundValue(int row) const {
  TDataValue converted;
  const TDataValue& value = BoundValue(row, converted);
  return &value == &converted ? std::move(converted) : value;
}

const TDataValue& TDataParam::BoundValue(int row, TDataValue& converted) const {
  const TDataValue& value = Value(row);
  if (value.IsNull()) return value;
  if (value.Type() == TDataValueType::Empty) {
    converted = TDataValue::Null();
    return converted;
  }
  switch (bindKind_) {
    case TBindKind::Integer:
      if (value.Type() == TDataValueType::Integer) return value;
      converted = TDataValue::FromInt(value.AsInt64());
      return converted;
    case TBindKind::Float:
      if (value.Type() == TDataValueType::Float) return value;
      converted = TDataValue::FromFloat(value.AsFloat());
      return converted;
    case TBindKind::Text:
      if (value.Type() == TDataValueType::String) return value;
      converted = TDataValue::FromString(value.AsString());
      return converted;
    case TBindKind::Boolean:
      converted = TDataValue::FromBool(value.AsBool());
      return converted;
    case TBindKind::Binary:
      if (value.Type() != TDataValueType::String) break;
      converted = TDataValue::FromBytes(value.RawBytes());
      return converted;
    case TBindKind::AsIs:
      break;
  }
  // Dates travel as they are: the engine reads "yyyy-mm-dd" text itself.
  return value;
}

EDataArrayError::EDataArrayError(int row, int rowCount, const std::string& engineMessage)
    : Exception(fmt::sprintf("Error at row %d of %d: %s", row + 1, rowCount, engineMessage)),
      row_(row),
      engineMessage_(engineMessage) {}

// ---------------------------------------------------------------------------
// Query

TDataQuery::TDataQuery(TDataConnection* connection) {
  SetConnection(connection);
}

TDataQuery::~TDataQuery() {
  ReleaseEngineObjects();
  if (connection_) connection_->RemoveClient(this);
}

void TDataQuery::SetConnection(TDataConnection* connection) {
  if (connection == connection_) return;
  ReleaseEngineObjects();
  if (connection_) connection_->RemoveClient(this);
  connection_ = connection;
  if (connection_) connection_->AddClient(this);
}

void TDataQuery::SetSQL(const std::string& sql) {
  ReleaseEngineObjects();
  sql_ = sql;
  params_.clear();
  for (const std::string& name : ParseParamNames(sql_)) {
    params_.emplace_back(name);
    params_.back().SetCount(arraySize_);
  }
}

TDataParam* TDataQuery::FindParam(const std::string& name) {
  for (TDataParam& param : params_) {
    if (SameText(param.Name(), name)) return &param;
  }
  return nullptr;
}

TDataParam& TDataQuery::ParamByName(const std::string& name) {
  TDataParam* param = FindParam(name);
  if (!param) throw Exception(fmt::sprintf("Parameter \"%s\" not found", name));
  return *param;
}

void TDataQuery::SetArraySize(int size) {
  arraySize_ = std::max(size, 1);
  for (TDataParam& param : params_) param.SetCount(arraySize_);
}

TProviderConnection& TDataQuery::Engine() {
  if (!connection_) throw Exception("Connection is not set");
  return connection_->Engine();
}

void TDataQuery::Prepare() {
  if (command_) return;
  std::unique_ptr<TProviderCommand> command = Engine().CreateCommand(sql_);
  command->Prepare();
  std::vector<TDataParam*> bound;
  for (int i = 0; i < command->ParamCount(); ++i) {
    std::string name = command->ParamName(i);
    TDataParam* param = FindParam(name);
    if (!param) throw Exception(fmt::sprintf("Parameter \"%s\" not found", name));
    bound.push_back(param);
  }
  command_ = std::move(command);
  boundParams_ = std::move(bound);
}

void TDataQuery::Unprepare() {
  ReleaseEngineObjects();
}

void TDataQuery::ReleaseEngineObjects() {
  active_ = false;
  eof_ = true;
  if (!command_) return;
  try {
    command_->Close();
  } catch (...) {
    // The statement is dropped either way.
  }
  command_.reset();
  boundParams_.clear();
}

void TDataQuery::ConnectionDestroyed() {
  ReleaseEngineObjects();
  connection_ = nullptr;
}

void TDataQuery::BindRow(int row) {
  TDataValue converted;
  for (std::size_t i = 0; i < boundParams_.size(); ++i) {
    TDataParam& param = *boundParams_[i];
    const TDataValue* value = nullptr;
    try {
      value = &param.BoundValue(row, converted);
    } catch (const Exception& e) {
      throw EConvertError(fmt::sprintf("Parameter %s: %s", param.Name(), e.what()));
    }
    // The parameter's own value stays as it is until the next bind; a
    // converted one lives only until the next parameter's.
    if (value == &converted) {
      command_->BindParam(static_cast<int>(i), *value);
    } else {
      command_->BindParamKept(static_cast<int>(i), *value);
    }
  }
}

void TDataQuery::Execute(int iterations) {
  Close();
  // A statement without parameters has nothing to repeat.
  int count = iterations > 0 ? iterations : params_.empty() ? 1 : arraySize_;
  if (count > arraySize_) {
    throw Exception(
        fmt::sprintf("Execute of %d rows with a parameter array of %d rows", count, arraySize_));
  }
  Prepare();
  rowsAffected_ = 0;
  if (count == 1) {
    ExecuteRow(0);
    return;
  }
  // The whole array is one unit: appends go through the engine's batch,
  // and a failing row undoes the rows before it, so a caller that retries
  // the rows one by one never stores one twice.
  TProviderConnection& engine = Engine();
  bool ownTransaction = !engine.InTransaction();
  if (ownTransaction) engine.StartTransaction();
  engine.BeginBatch();
  int done = 0;
  try {
    for (; done < count; ++done) ExecuteRow(done);
  } catch (const std::exception& e) {
    std::string message = e.what();
    try {
      engine.EndBatch();
    } catch (...) {
      // The row's error is the one to report.
    }
    if (ownTransaction) {
      rowsAffected_ = 0;
      try {
        engine.Rollback();
      } catch (const std::exception& undo) {
        message += fmt::sprintf(" (undoing the rows before it failed: %s)", undo.what());
      }
    }
    throw EDataArrayError(done, count, message);
  }
  try {
    engine.EndBatch();
  } catch (...) {
    if (ownTransaction) {
      rowsAffected_ = 0;
      try {
        engine.Rollback();
      } catch (...) {
        // The write failure is the one to report.
      }
    }
    throw;
  }
  if (ownTransaction) engine.Commit();
}

void TDataQuery::ExecuteAt(int row) {
  Close();
  if (row < 0 || row >= arraySize_) {
    throw Exception(
        fmt::sprintf("Execute of row %d with a parameter array of %d rows", row + 1, arraySize_));
  }
  Prepare();
  rowsAffected_ = 0;
  ExecuteRow(row);
}

void TDataQuery::ExecuteRow(int row) {
  BindRow(row);
  // Values the engine changes to store them are told by the array row.
  if (TValueChangeLog* changes = Engine().ValueChanges()) changes->SetMark(row);
  if (command_->Execute()) {
    command_->Close();
  } else {
    rowsAffected_ += command_->RowsAffected();
  }
}

void TDataQuery::Open() {
  Close();
  Prepare();
  BindRow(0);
  bool row = command_->Execute();
  active_ = true;
  eof_ = !row;
  BuildFields();
  if (row) ReadRow();
}

void TDataQuery::Close() {
  if (!active_) return;
  active_ = false;
  eof_ = true;
  if (command_) command_->Close();
}

void TDataQuery::Next() {
  if (!active_ || eof_) return;
  if (command_->Fetch()) {
    ReadRow();
  } else {
    eof_ = true;
    for (TDataField& field : fields_) field.value_ = TDataValue::Null();
  }
}

void TDataQuery::BuildFields() {
  fields_.clear();
  for (int c = 0; c < command_->ColumnCount(); ++c) {
    TFieldType type = FieldTypeOfDeclType(command_->ColumnDeclType(c));
    if (type == TFieldType::ftUnknown && !eof_) type = FieldTypeOfValue(command_->ColumnValue(c));
    fields_.emplace_back(command_->ColumnName(c), type);
  }
}

void TDataQuery::ReadRow() {
  for (std::size_t c = 0; c < fields_.size(); ++c) {
    fields_[c].value_ = command_->ColumnValue(static_cast<int>(c));
  }
}

const TDataField* TDataQuery::FindField(const std::string& name) const {
  for (const TDataField& field : fields_) {
    if (SameText(field.Name(), name)) return &field;
  }
  return nullptr;
}

const TDataField& TDataQuery::FieldByName(const std::string& name) const {
  const TDataField* field = FindField(name);
  if (!field) throw Exception(fmt::sprintf("Field \"%s\" not found", name));
  return *field;
}

}  // namespace tabulith
