// The keys of a table's index tags: built from one field or from a tag's
// expression over the record, kept in step with every insert and edit.
#include "UDBFDBase.h"

#include <fmt/printf.h>

#include "UDBFFieldTypes.h"
#include "UDBFFormat.h"
#include "UDBFIndexKey.h"
#include "ULogger.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

// A tag over an expression may come without a key type; it takes the
// expression's type now, so that its keys compare before the first write.
void TDBFDBase::SettleIndexKeyType(int idxNo) {
  if (indexFile_->GetIndexKeyType(idxNo) != 0) return;
  try {
    char type = TagKeySource(idxNo).ResultType;
    if (type != 0) indexFile_->SetIndexKeyType(idxNo, type);
  } catch (const Exception& e) {
    // The expression cannot be read; writing a record reports it.
    TLog::GetLogger().Debug(fmt::sprintf("Tag %s: %s", indexFile_->GetIndexName(idxNo), e.what()));
  }
}

// ---------------------------------------------------------------------------
// Index keys

TDBFDBase::TTagKeySource& TDBFDBase::TagKeySource(int idxNo) {
  if (tagKeys_.size() != static_cast<std::size_t>(indexFile_->GetIndexCount())) {
    tagKeys_.clear();
    tagKeys_.resize(indexFile_->GetIndexCount());
  }
  TTagKeySource& source = tagKeys_[idxNo];
  // Compared for every record written: the texts are looked at, not copied.
  const std::string& text = indexFile_->GetIndexExpressionText(idxNo);
  std::string_view filter = TrimView(indexFile_->GetIndexFilterText(idxNo));
  if (source.Built && source.Text == text && source.FilterText == filter) return source;
  source = TTagKeySource();
  source.Built = true;
  source.Text = text;
  source.FilterText = filter;
  if (filter.empty() && indexFile_->GetIndexHasFilter(idxNo)) {
    // The file says the tag has a condition but keeps no text of it that
    // this program reads: keys written without it could be ones the other
    // programs leave out.
    if (!ignoreIndexErrors_)
      source.FilterError = "the condition is not stored in a form this program reads";
  } else if (!filter.empty()) {
    try {
      source.Filter =
          TDBFExpressionNormalizer().VisitExpression(TDBFExpressionParserExt().Parse(filter));
    } catch (const Exception& e) {
      // A condition the engine cannot read would let keys in that others
      // leave out; writes are refused unless index errors are ignored.
      if (!ignoreIndexErrors_) source.FilterError = e.what();
    }
  }
  if (Trim(text).empty()) {
    // An index that keeps no expression text names its one field.
    std::vector<std::string> fields = indexFile_->GetIndexExpressionFields(idxNo);
    if (fields.size() == 1) source.FieldNo = GetFieldNo(fields[0]);
    return source;
  }
  std::unique_ptr<TDBFExpression> tree = TDBFExpressionParserExt().Parse(text);
  if (const TDBFExpression* field = tree->SingleField()) {
    source.FieldNo = GetFieldNo(field->Value.AsString());
    if (source.FieldNo >= 0) return source;
  }
  source.Expression = TDBFExpressionNormalizer().VisitExpression(std::move(tree));
  source.ResultType = ExpressionResultTypeOf(*source.Expression);
  return source;
}

namespace {

// A typical non-blank value of a field, for finding what an expression
// gives without a record: text at the field's full width.
TVariant SampleFieldValue(TDBFDBase* table, const std::string& name) {
  int fieldNo = table->GetFieldNo(name);
  if (fieldNo < 0) return TVariant::Null();
  switch (table->GetFieldType(fieldNo)) {
    case ft::kCharacter:
    case ft::kVarchar:
    case ft::kMemo:
      return TVariant::FromString(std::string(table->GetFieldLength(fieldNo), 'A'));
    case ft::kDate:
    case ft::kDateTime:
    case ft::kTimestamp:
      return TVariant::FromDate(EncodeDate(2000, 1, 1));
    case ft::kLogical:
      return TVariant::FromBool(true);
    case ft::kInteger:
    case ft::kAutoIncrement:
      return TVariant::FromInt(1);
    case ft::kNumeric:
    case ft::kFloat:
    case ft::kDouble:
    case ft::kCurrency:
    case ft::kBinary:
      return TVariant::FromFloat(1);
    default:
      return TVariant::Null();
  }
}

}  // namespace

// The type of an expression does not depend on the record: it is found by
// evaluating the expression once over a typical non-blank value of every
// field, so that a first record with blank fields cannot settle it wrongly.
char TDBFDBase::ExpressionResultTypeOf(TDBFExpression& expression) {
  auto sample = [](TDBFDBase* table, const TVirtualValue&, int, const std::string& name) {
    return SampleFieldValue(table, name);
  };
  try {
    return calculator_.CalculateExpression(this, expression, TVirtualValue::None(), -1, sample)
        .ResultType;
  } catch (const Exception&) {
    return 0;  // settled by the first key built instead
  }
}

void TDBFDBase::ExpressionKeyFormat(const std::string& expression, char& keyType, int& keyLength) {
  std::unique_ptr<TDBFExpression> tree =
      TDBFExpressionNormalizer().VisitExpression(TDBFExpressionParserExt().Parse(expression));
  for (const std::string& name : tree->Fields) {
    if (GetFieldNo(name) < 0) throw Exception(fmt::sprintf("Field %s not found", name));
  }
  auto sample = [](TDBFDBase* table, const TVirtualValue&, int, const std::string& name) {
    return SampleFieldValue(table, name);
  };
  const TVariant& result =
      calculator_.CalculateExpression(this, *tree, TVirtualValue::None(), -1, sample).Result;
  keyLength = 0;
  switch (result.Type()) {
    case TVariantType::String:
      keyType = ft::kCharacter;
      // Text keys are as long as the longest result, fields at full width.
      keyLength = static_cast<int>(EncodeText(result.AsString()).size());
      break;
    case TVariantType::Date:
      keyType = ft::kDate;
      break;
    case TVariantType::Integer:
    case TVariantType::Float:
    case TVariantType::Currency:
      keyType = ft::kNumeric;
      break;
    case TVariantType::Boolean:
      keyType = ft::kLogical;
      break;
    default:
      throw Exception(fmt::sprintf("Invalid index expression %s", expression));
  }
  if (keyType == ft::kCharacter && keyLength == 0) {
    throw Exception(fmt::sprintf("Invalid index expression %s", expression));
  }
}

bool TDBFDBase::KeyFieldBlank(int fieldNo) {
  if (GetFieldNull(fieldNo)) return true;
  // A date or number of blanks is no value, whether or not the variant can
  // say NULL; a date of zeros neither.
  char type = types_[fieldNo];
  if (type != ft::kDate && type != ft::kNumeric && type != ft::kFloat) return false;
  std::string_view text = TrimView(FieldRaw(fieldNo));
  return text.empty() ||
         (type == ft::kDate && text.find_first_not_of('0') == std::string_view::npos);
}

TVariant TDBFDBase::ExpressionFieldValue(int fieldNo) {
  char type = types_[fieldNo];
  bool null = KeyFieldBlank(fieldNo);
  if (null && (IsFieldTypeNullable(fieldNo) || type == ft::kDate || type == ft::kDateTime ||
               type == ft::kTimestamp)) {
    return TVariant::Null();
  }
  // Text fields take part in expressions at their full width, so that
  // "LAST+FIRST" orders by the last name before the first.
  if (type == ft::kCharacter) return TVariant::FromString(DecodeText(FieldRaw(fieldNo)));
  return GetFieldValue(fieldNo);
}

const TVirtualValue& TDBFDBase::IndexKeyValue(const TVirtualValue& value, int fieldNo, int idxNo,
                                              TVirtualValue& computed) {
  if (!indexFile_ || idxNo < 0 || idxNo >= indexFile_->GetIndexCount()) return value;
  TTagKeySource& source = TagKeySource(idxNo);
  if (!source.Expression) return value;
  if (indexFile_->GetIndexKeyType(idxNo) == 0 && source.ResultType != 0) {
    indexFile_->SetIndexKeyType(idxNo, source.ResultType);
  }
  auto lookup = [this](TDBFDBase*, const TVirtualValue& written, int writtenNo,
                       const std::string& name) {
    int n = GetFieldNo(name);
    if (n < 0) return TVariant::Null();
    if (n == writtenNo) return written.Value;
    return ExpressionFieldValue(n);
  };
  TDBFExpression& result =
      calculator_.CalculateExpression(this, *source.Expression, value, fieldNo, lookup);
  if (indexFile_->GetIndexKeyType(idxNo) == 0 && result.ResultType != 0) {
    indexFile_->SetIndexKeyType(idxNo, result.ResultType);
  }
  computed = TVirtualValue::FromVariant(result.Result);
  return computed;
}

void TDBFDBase::CheckIndexKept() const {
  if (unkeptIndex_.empty() || ignoreIndexErrors_) return;
  throw Exception(
      fmt::sprintf("Table %s cannot be changed as %s: its index %s would not be kept up to date",
                   fileName_, DBFFormatName(dbfFormat_), unkeptIndex_));
}

void TDBFDBase::RunIndexChange(const std::function<void()>& change) {
  if (!indexFile_) {
    change();
    return;
  }
  indexFile_->BeginChange();
  try {
    change();
  } catch (...) {
    try {
      indexFile_->RollbackChange();
    } catch (const std::exception& e) {
      TLog::GetLogger().Error(
          fmt::sprintf("Undoing the index change of %s: %s", fileName_, e.what()));
    }
    throw;
  }
  indexFile_->CommitChange();
}

bool TDBFDBase::TagTakesRecord(int idxNo, const TTagKeySource& source) {
  if (!source.FilterError.empty()) {
    std::string condition = source.FilterText.empty() ? "FOR" : source.FilterText;
    throw Exception(fmt::sprintf("The condition %s of index %s cannot be evaluated: %s", condition,
                                 indexFile_->GetIndexName(idxNo), source.FilterError));
  }
  if (!source.Filter) return true;
  auto lookup = [this](TDBFDBase*, const TVirtualValue&, int, const std::string& name) {
    int n = GetFieldNo(name);
    return n < 0 ? TVariant::Null() : ExpressionFieldValue(n);
  };
  TDBFExpression& result =
      calculator_.CalculateExpression(this, *source.Filter, TVirtualValue::None(), -1, lookup);
  if (result.Result.Type() != TVariantType::Boolean) {
    throw Exception(fmt::sprintf("The condition %s of index %s is not true or false",
                                 source.FilterText, indexFile_->GetIndexName(idxNo)));
  }
  return result.Result.AsBool();
}

std::vector<std::optional<std::string>> TDBFDBase::RecordIndexKeys() {
  std::vector<std::optional<std::string>> keys;
  if (!indexFile_) return keys;
  int count = indexFile_->GetIndexCount();
  keys.resize(count);
  for (int tag = 0; tag < count; ++tag) {
    // A record its tag's condition leaves out has no key there.
    // One look at the tag's key source per record: finding it compares the
    // tag's texts with those it was made from.
    const TTagKeySource& source = TagKeySource(tag);
    if (!TagTakesRecord(tag, source)) continue;
    int fieldNo = source.FieldNo;
    TVirtualValue value;
    if (fieldNo >= 0 && !KeyFieldBlank(fieldNo)) {
      char type = types_[fieldNo];
      // Decimal keys come from the number as written, every digit of it, as
      // the other programs build them; binary keys from the value.
      if ((type == ft::kNumeric || type == ft::kFloat) && indexFileType_ == itMDX) {
        value = TVirtualValue::Text(Trim(FieldRaw(fieldNo)));
      } else {
        value = TVirtualValue::FromVariant(GetFieldValue(fieldNo));
      }
    }
    std::string key;
    if (!GetIndexKeyData(value, fieldNo, key, tag)) continue;
    if (fieldNo >= 0 && value.ValueType == vkNone && !GetFieldNull(fieldNo) &&
        indexFile_->GetIndexNullMarker(tag) && !key.empty()) {
      // A blank date or number that is not NULL, in a tag whose first byte
      // tells NULL apart: a value, keyed as the blank value.
      key = static_cast<char>(0x80) +
            MakeFoxProKey(value, indexFile_->GetIndexKeyType(tag), static_cast<int>(key.size()) - 1,
                          false, [](std::string_view text) { return std::string(text); });
    }
    keys[tag] = std::move(key);
  }
  return keys;
}

void TDBFDBase::AddIndexKeys(const std::vector<std::optional<std::string>>& keys) {
  for (std::size_t tag = 0; tag < keys.size(); ++tag) {
    if (keys[tag]) indexFile_->Add(static_cast<int>(tag), currentRecNo_ + 1, *keys[tag]);
  }
}

void TDBFDBase::UpdateIndexKeys(const std::vector<std::optional<std::string>>& before) {
  std::vector<std::optional<std::string>> after = RecordIndexKeys();
  for (std::size_t tag = 0; tag < after.size(); ++tag) {
    const std::optional<std::string>& old = tag < before.size() ? before[tag] : std::nullopt;
    if (old == after[tag]) continue;
    int idxNo = static_cast<int>(tag);
    if (old) indexFile_->Delete(idxNo, currentRecNo_ + 1, *old);
    if (after[tag]) indexFile_->Add(idxNo, currentRecNo_ + 1, *after[tag]);
  }
}

}  // namespace tabulith::dbf
