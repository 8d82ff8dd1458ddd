#include "USqlWriter.h"

#include <fmt/printf.h>

#include "UException.h"
#include "UStringUtil.h"

namespace tabulith {

TSqlWriter::TSqlWriter() : creator_(std::make_unique<TSqlCreator>()) {}
TSqlWriter::~TSqlWriter() = default;

void TSqlWriter::SetTableStruct(TTableStruct* tableStruct) {
  creator_->SetTableStruct(tableStruct);
  fieldNames_ = tableStruct->FieldNames;
}

void TSqlWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFileWriter::InitBySourceTableStruct(tableStruct);
  creator_->InitNumericFields(tableStruct.FieldTypeMap);
}

void TSqlWriter::ReadSourceSample(const TSampleRows& rows) {
  creator_->LearnFromSample(rows);
}

void TSqlWriter::BeforeWork() {
  const TTableStruct& s = creator_->Struct();
  std::string table = creator_->GetQualifiedTable();
  if (SameText(s.LoadType, "Upsert"))
    throw Exception("The load type Upsert cannot be written to an SQL file (table " + table +
                    "): choose Append, Replace or Update, or write into the table.");
  creator_->Prepare();
  if (SameText(s.LoadType, "Update") && creator_->UpdateKeyIndex() < 0)
    throw Exception(fmt::sprintf(
        "The update key \"%s\" is not one of the fields written to table %s: the load type "
        "Update needs it to find the records.",
        s.UpdateKey, table));
  if (encoding_.empty()) encoding_ = kEncodingUtf8;
  OpenFile();
  if (SameText(s.LoadType, "Replace")) WriteText(creator_->GetDeleteSql() + ";\r\n");
  statement_ =
      SameText(s.LoadType, "Update") ? creator_->UpdateTemplate() : creator_->InsertTemplate();
  statement_.AddText(";\r\n");
}

void TSqlWriter::NewRecord() {
  literals_.assign(creator_->FieldNames().size(), "null");
}

void TSqlWriter::SetValue(int index, const std::string& text) {
  literals_.at(static_cast<std::size_t>(index)) = creator_->FormatValue(index, text);
}

void TSqlWriter::Write() {
  WriteText(statement_.Render(literals_));
}

}  // namespace tabulith
