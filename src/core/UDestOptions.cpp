#include "UDestOptions.h"

#include "UDateFormatMatcher.h"

namespace tabulith {

namespace {

bool SameList(const TNameValueList& a, const TNameValueList& b) {
  return a.Texts() == b.Texts();
}

}  // namespace

TDestOptions::~TDestOptions() = default;

bool TDestOptions::IsSame(const TDataConvertModel& other) const {
  auto* o = dynamic_cast<const TDestOptions*>(&other);
  return o && typeid(*this) == typeid(other) && FieldNames == o->FieldNames &&
         SameList(FieldFormats, o->FieldFormats) && SameList(FieldNullIfs, o->FieldNullIfs);
}

void TDestOptions::FreeDataWriter() {
  dataWriter_ = nullptr;
  dataWriterObject_.reset();
}

void TDestOptions::SetDataWriterObject(std::unique_ptr<TDataWriter> writer) {
  dataWriterObject_ = std::move(writer);
  dataWriter_ = dataWriterObject_.get();
}

void TDestOptions::PrepareConvert() {
  AfterLoad();
  PrepareWriter();
}

void TDestOptions::AddFieldCommon(const TDestItemInfo& info, bool keepFormat) {
  FieldNames.push_back(info.FieldName);
  if (keepFormat) FieldFormats.SetValue(info.FieldName, info.Format);
  if (!info.NullIf.empty()) FieldNullIfs.SetValue(info.FieldName, info.NullIf);
  if (info.Flag != 0) FlaggedFields.push_back(info.FieldName);
}

void TDestOptions::AddField(const TDestItemInfo& info) {
  const TDateFormatMatcher* matcher = DateFormatMatcher();
  bool isDateField = !info.FieldName.empty() && matcher && matcher->IsDateColumn(info.FieldName);
  AddFieldCommon(info, isDateField);
}

void TDestOptions::AddLoadedField(const TDestItemInfo& info) {
  AddFieldCommon(info, !info.Format.empty());
}

void TDestOptions::ClearFields() {
  FieldNames.clear();
  FieldFormats.Clear();
  FieldNullIfs.Clear();
  FlaggedFields.clear();
}

}  // namespace tabulith
