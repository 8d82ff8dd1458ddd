#include "UTableCreateCommand.h"

#include "UDBDictionary.h"
#include "UDBObjectFactory.h"
#include "UException.h"
#include "USourceOptions.h"
#include "UStringUtil.h"
#include "UTableCreator.h"
#include "UTableStruct.h"

namespace tabulith {

namespace {

TCreateTableDialogFactory& DialogFactory() {
  static TCreateTableDialogFactory factory;
  return factory;
}

TConnectionDBObjectFactory& Target() {
  TConnectionDBObjectFactory* factory = TargetDBObjectFactory();
  if (!factory) throw Exception("This program has no destination database.");
  return *factory;
}

// The sampler knows strings, numbers, date-times and long texts; a column of
// plain dates, or of JSON truth values, deserves a field of its own kind, and
// digits with a leading zero are a code that a number field would change.
TFieldType RefinedType(TFieldType type, const TSourceOptions& source, const std::string& name) {
  int column = source.OriginIndexOf(name);
  if (column < 0) return type;
  if (type == TFieldType::ftDateTime) {
    std::string format =
        source.TableStruct().DateFormatParser().DetectColumnFormatRaw(source.SampleRows, column);
    bool hasTime = ContainsText(format, "hh") || ContainsText(format, "mi");
    return hasTime ? type : TFieldType::ftDate;
  }
  if (type == TFieldType::ftInteger || type == TFieldType::ftFloat) {
    // "01067" is a code (a postal code, an account), not the number 1067.
    for (const TSampleRow& row : source.SampleRows) {
      if (static_cast<std::size_t>(column) >= row.size()) continue;
      std::string value = Trim(row[static_cast<std::size_t>(column)]);
      if (!value.empty() && value[0] == '-') value.erase(0, 1);
      if (value.size() > 1 && value[0] == '0' && value[1] >= '0' && value[1] <= '9')
        return TFieldType::ftString;
    }
    return type;
  }
  if (type != TFieldType::ftString) return type;
  bool any = false;
  for (const TSampleRow& row : source.SampleRows) {
    if (static_cast<std::size_t>(column) >= row.size()) continue;
    const std::string& value = row[static_cast<std::size_t>(column)];
    if (value.empty() || value == "null") continue;
    if (value != "true" && value != "false") return type;
    any = true;
  }
  return any ? TFieldType::ftBoolean : type;
}

}  // namespace

void SetCreateTableDialogFactory(TCreateTableDialogFactory factory) {
  DialogFactory() = std::move(factory);
}

std::unique_ptr<TCreateTableDialog> NewCreateTableDialog() {
  if (DialogFactory()) return DialogFactory()();
  return std::make_unique<TProposedTableDialog>();
}

// ---- TProposedTableDialog

bool TProposedTableDialog::ShowModal() {
  if (!creator_) throw Exception("No table creator");
  std::string error = creator_->ValidateTableName(tableName_);
  if (tableName_.empty()) error = "Please input Table Name";
  if (fields_.IsEmpty()) error = "No Field, Please add";
  if (!error.empty()) throw Exception(error);
  TTableInfo info;
  info.TableName = tableName_;
  for (int i = 0; i < fields_.Count(); ++i) {
    info.FieldNames.push_back(fields_.Name(i));
    info.FieldTypes.SetValue(fields_.Name(i), fields_.ValueFromIndex(i));
  }
  creator_->SetTableInfo(&info);
  bool created = creator_->CreateTable();
  result_ = creator_->ResultText();
  creator_->SetTableInfo(nullptr);
  return created;
}

// ---- TCreateTableCommand

TCreateTableCommand::TCreateTableCommand() : dialog_(NewCreateTableDialog()) {}
TCreateTableCommand::~TCreateTableCommand() = default;

void TCreateTableCommand::SetTableCreator(TTableCreator* creator) {
  creator_ = creator;
  dialog_->SetTableCreator(creator);
}

std::string TCreateTableCommand::GetTableName() const {
  return dialog_->GetTableName();
}

bool TCreateTableCommand::ShowForNewTable() {
  if (!creator_ || !helper_) throw Exception("The table creation is not set up");
  dialog_->SetDictionary(dictionary_);
  dialog_->SetTableName(creator_->NormalizeTableName(helper_->TableName));
  TNameValueList fields = helper_->MappedTypes;
  if (fields.IsEmpty())
    for (const std::string& name : helper_->FieldNameList) fields.Add(name, "");
  dialog_->SetFields(creator_->ProposedFields(fields));
  return dialog_->ShowModal();
}

// ---- TDestTableCreator

TDestTableCreator::TDestTableCreator() {
  TConnectionDBObjectFactory& factory = Target();
  command_.SetDictionary(&factory.GetDBDictionary());
  command_.SetCreateHelper(&helper_);
  destDBType_ = factory.GetDBType();
  destSchema_ = factory.GetDBDictionary().GetDefaultSchema();
  creator_ = TConnectionDBObjectFactory::CreateTableCreator(destDBType_);
  creator_->SetSqlExecutor(&factory.GetSqlExecutor());
  command_.SetTableCreator(creator_.get());
}

TDestTableCreator::~TDestTableCreator() = default;

bool TDestTableCreator::Execute() {
  if (!source_) throw Exception("No source to propose a table for");
  helper_.Schema = destSchema_;
  helper_.TableName = source_->ItemName;
  source_->ApplyColumnsToTableStruct();
  const TTableStruct& sampled = source_->TableStruct();
  TNameValueList types;
  std::map<std::string, int, TCaseInsensitiveLess> fractionDigits;
  helper_.FieldNameList = sampled.FieldNames;
  if (!sampled.FieldTypeMap.empty()) {
    for (const std::string& name : sampled.FieldNames) {
      TFieldType type = RefinedType(sampled.FieldType(name), *source_, name);
      types.Add(name, FieldTypeName(type));
      if (type == TFieldType::ftFloat)
        fractionDigits[name] = FractionDigitsOf(source_->SampleRows, source_->OriginIndexOf(name));
    }
  }
  helper_.MapSourceTypes(types, destDBType_, fractionDigits);
  return command_.ShowForNewTable();
}

// ---- TNewTableCreator

TNewTableCreator::TNewTableCreator() {
  TConnectionDBObjectFactory& factory = Target();
  command_.SetDictionary(&factory.GetDBDictionary());
  command_.SetCreateHelper(&helper_);
  creator_ = TConnectionDBObjectFactory::CreateTableCreator(factory.GetDBType());
  creator_->SetSqlExecutor(&factory.GetSqlExecutor());
  command_.SetTableCreator(creator_.get());
}

TNewTableCreator::~TNewTableCreator() = default;

std::string TNewTableCreator::Execute() {
  return command_.ShowForNewTable() ? command_.GetTableName() : std::string();
}

}  // namespace tabulith
