/*
 * Lets the SQL engine read and write one DBF table, and supplies the SQL date text and CREATE
 * TABLE text it needs. The constructor picks the file class for the table's format and passes the
 * connection settings to it. Prepare describes the fields, and PrepareConstraints prices a filter
 * and may pick one item for a local index. Open then collects candidate records from a row id, a
 * local index or the index file's tags, and ScanFrom reads either those candidates or every
 * record, testing each against all items. Every write goes through AfterChange, which drops the
 * cached record and the local indexes.
 */
#include "UDBFVirtualTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <cctype>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sqlite3.h>

#include "UDBFConvert.h"
#include "UDBFFieldTypes.h"
#include "UDBFFileClass.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// True only when a dot follows the last slash: "a/b.dbf" has one, "a.d/b" has none.
bool HasExtension(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Integer kinds: ConvertItemValue turns text values for these into integers, and CollectFromIndex
// treats them as numbers.
bool IsIntegerType(TVirtualDataType type) {
  switch (type) {
    case TVirtualDataType::TinyInt:
    case TVirtualDataType::SmallInt:
    case TVirtualDataType::Integer:
    case TVirtualDataType::BigInt:
    case TVirtualDataType::Byte:
    case TVirtualDataType::Word:
    case TVirtualDataType::LongWord:
    case TVirtualDataType::UBigInt:
      return true;
    default:
      return false;
  }
}

// Fields of these kinds compare as doubles, so ConvertItemValue turns integer and text values into
// floats for them.
bool IsFloatType(TVirtualDataType type) {
  switch (type) {
    case TVirtualDataType::Real:
    case TVirtualDataType::Float:
    case TVirtualDataType::Extended:
    case TVirtualDataType::Money:
    case TVirtualDataType::BCD:
    case TVirtualDataType::FmtBCD:
    case TVirtualDataType::Numeric:
      return true;
    default:
      return false;
  }
}

// Date and time fields compare by their day numbers; ConvertItemValue turns their SQL text into a
// date value.
bool IsDateType(TVirtualDataType type) {
  return type == TVirtualDataType::Date || type == TVirtualDataType::Time ||
         type == TVirtualDataType::DateTime || type == TVirtualDataType::TimeStamp;
}

bool IsTextType(TVirtualDataType type) {
  switch (type) {
    case TVirtualDataType::VarChar:
    case TVirtualDataType::ExtVarChar:
    case TVirtualDataType::WVarChar:
    case TVirtualDataType::ExtWVarChar:
    case TVirtualDataType::Char:
    case TVirtualDataType::WChar:
      return true;
    default:
      return false;
  }
}

// Text read as a number with "." as the decimal separator, nothing else
// around it but blanks.
bool TryParseFloat(const std::string& text, double& value) {
  // Trimming lets " 1.5 " parse; text that is blank or empty is not a number.
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return false;
  // Never strtod: it follows the process locale, which a toolkit may set to
  // a decimal comma.
  std::optional<double> parsed = ParseFloat(trimmed);
  // Infinities and NaN are refused, so a filter value never becomes a number that cannot compare
  // or key.
  if (!parsed || !std::isfinite(*parsed)) return false;
  value = *parsed;
  return true;
}

// Orders two values of one field: numbers numerically, text byte-wise (the
// same result as any locale-aware order for ASCII text, and the one SQLite
// uses itself), booleans as 0/1, dates as their day numbers.
int CompareVariants(const TVariant& a, const TVariant& b) {
  // Booleans, integers, floats, currency and dates all count as numbers here.
  auto numeric = [](const TVariant& v) {
    switch (v.Type()) {
      case TVariantType::Boolean:
      case TVariantType::Integer:
      case TVariantType::Float:
      case TVariantType::Currency:
      case TVariantType::Date:
        return true;
      default:
        return false;
    }
  };
  if (numeric(a) && numeric(b)) {
    // Two integers are compared as 64-bit values, so large neighbours such as 9007199254740993 and
    // 9007199254740992, which are equal as doubles, still compare as different.
    if (a.Type() == TVariantType::Integer && b.Type() == TVariantType::Integer) {
      return a.AsInt64() < b.AsInt64() ? -1 : (a.AsInt64() > b.AsInt64() ? 1 : 0);
    }
    double x = a.AsFloat();
    double y = b.AsFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Mixed kinds fall back to text: Integer 10 against String "9" compares "10" with "9" and gives
  // -1.
  const std::string x = a.Type() == TVariantType::String || a.Type() == TVariantType::Bytes
                            ? a.RawBytes()
                            : a.AsString();
  const std::string y = b.Type() == TVariantType::String || b.Type() == TVariantType::Bytes
                            ? b.RawBytes()
                            : b.AsString();
  int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Bytes 0x20 to 0x7E only; CollectFromIndex uses this to allow range searches through text keys.
bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Field letters whose keys keep the order of the values SQL compares.
bool IsIndexableLetter(char type, TDBFFormat format) {
  // Only these letters give keys whose order follows the field values, so only they may use index
  // tags.
  switch (type) {
    case ft::kCharacter:
    case ft::kNumeric:
    case ft::kFloat:
    case ft::kDate:
    case ft::kInteger:
    case ft::kAutoIncrement:
    case ft::kDouble:
      return true;
    case ft::kBinary:
      return format == dfVisualFoxPro;  // a double there, a memo elsewhere
    default:
      return false;
  }
}

// Applies an operation to a three-way result, e.g. voLess holds for -1. An operation outside these
// six throws.
bool OperationHolds(int operation, int comparison) {
  switch (operation) {
    case voEqual:
      return comparison == 0;
    case voGreater:
      return comparison > 0;
    case voLess:
      return comparison < 0;
    case voGreaterOrEqual:
      return comparison >= 0;
    case voLessOrEqual:
      return comparison <= 0;
    case voNotEqual:
      return comparison != 0;
    default:
      throw Exception(fmt::sprintf("Unknown operation %d", operation));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Date and time text

std::string FormatSqlDate(TDateTime value) {
  // Zero-padded "YYYY-MM-DD".
  TDateTimeParts p = DecodeDateTime(value);
  return fmt::format("{:04d}-{:02d}-{:02d}", p.year, p.month, p.day);
}

std::string FormatSqlDateTime(TDateTime value, bool milliseconds) {
  TDateTimeParts p = DecodeDateTime(value);
  std::string text = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", p.year, p.month,
                                 p.day, p.hour, p.minute, p.second);
  // Milliseconds are added as three digits after a point.
  if (milliseconds) text += fmt::format(".{:03d}", p.millisecond);
  return text;
}

bool TryParseSqlDateTime(const std::string& text, TDateTime& value) {
  TDateTimeParts p;
  // Date-only text leaves the time at midnight.
  p.hour = p.minute = p.second = p.millisecond = 0;
  int used = 0;
  std::string t = Trim(text);
  // The date must use exactly ten characters, so a one-digit month or day is refused.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &p.year, &p.month, &p.day, &used) != 3 ||
      used != 10) {
    return false;
  }
  // A time part is optional; when it is present the hours, minutes and seconds are all required.
  if (t.size() > 10) {
    int more = 0;
    if (std::sscanf(t.c_str() + 10, " %2d:%2d:%2d%n", &p.hour, &p.minute, &p.second, &more) != 3)
      return false;
    std::size_t at = 10 + static_cast<std::size_t>(more);
    // Milliseconds: up to three digits after a point.
    if (at < t.size() && t[at] == '.') {
      // Up to three digits are read and scaled to milliseconds: ".5" gives 500, ".05" gives 50,
      // ".123" gives 123.
      std::size_t digits = 0;
      int ms = 0;
      while (at + 1 + digits < t.size() && digits < 3 &&
             std::isdigit(static_cast<unsigned char>(t[at + 1 + digits])))
        ms = ms * 10 + (t[at + 1 + digits++] - '0');
      // A point with no digit after it is refused.
      if (digits == 0) return false;
      for (std::size_t i = digits; i < 3; ++i) ms *= 10;
      p.millisecond = ms;
      at += 1 + digits;
    }
    // Any text left over, such as a fourth millisecond digit, refuses the whole value.
    if (at != t.size()) return false;
  }
  // The result of the encoding decides, so parts that cannot be encoded also give false.
  return TryEncodeDateTime(p, value);
}

// ---------------------------------------------------------------------------
// Life

TDBFData::TDBFData(const std::string& database, const std::string& tableName, TDBFCodePage codePage,
                   TDBFFormat dbfFormat, TDBFConnectMode connectMode, TDBFIndexKind indexOnReading,
                   bool ignoreDataErrors, bool ignoreMetadataErrors,
                   TDBFIdentifierCase identifierCase, bool allFieldsAsNullable)
    : database_(database),
      tableName_(tableName),
      connectMode_(connectMode),
      indexOnReading_(indexOnReading),
      ignoreDataErrors_(ignoreDataErrors),
      ignoreMetadataErrors_(ignoreMetadataErrors),
      identifierCase_(identifierCase),
      allFieldsAsNullable_(allFieldsAsNullable) {
  // file_ is still null here, so GetDBFFormat detects the format from the file on disk.
  TDBFFormat format = GetDBFFormat(dbfFormat);
  file_ = TDBFDBase::GetFileClass(format)(database, tableName);
  file_->SetCodePage(codePage);
  file_->SetConnectMode(connectMode);
  file_->SetIndexOnReading(indexOnReading);
  file_->SetIgnoreDataErrors(ignoreDataErrors);
  file_->SetIgnoreMetadataErrors(ignoreMetadataErrors);
  file_->SetIdentifierCase(identifierCase);
  file_->SetAllFieldsAsNullable(allFieldsAsNullable);
}

// Close errors are swallowed, because a destructor must not throw.
TDBFData::~TDBFData() {
  try {
    if (file_) file_->Close();
  } catch (...) {
    // A destructor cannot report; the batch that failed to flush was already
    // taken off the record count by the file object.
  }
}

// Once a file exists, dfAuto answers the open file's format. Otherwise the format is detected from
// database/table, with ".DBF" added when the name has no extension.
TDBFFormat TDBFData::GetDBFFormat(TDBFFormat format) const {
  if (file_ && format == dfAuto) return file_->DBFFormat();
  std::string fileName = database_ + "/" + tableName_;
  if (!HasExtension(tableName_)) fileName += ".DBF";
  return DetectDBFFormat(fileName, format);
}

bool TDBFData::Active() const {
  return file_->Active();
}

// Rebuilds the field descriptions and drops the local indexes and the cached record, which belong
// to the previous layout.
void TDBFData::Prepare() {
  file_->Prepare();
  fields_.clear();
  int idx = 0;
  for (int i = 0; i < file_->GetFieldCount(); ++i) {
    TVirtualFieldDesc desc;
    file_->DescribeField(i, idx, desc);
    fields_.push_back(desc);
  }
  localIndexNames_.clear();
  localIndexes_.clear();
  loadedRecNo_ = -1;
  prepared_ = true;
}

// Prepares on first use, so a plain read works without an explicit Prepare.
void TDBFData::OpenForReading() {
  if (!prepared_) Prepare();
  if (!file_->Active()) {
    file_->Open(true, false);
  } else if (connectMode_ == cmUnsafe && !file_->InBatch()) {
    // Other processes may have appended since the last statement. In the
    // other modes the open file denies them writing, so the header read
    // when it was opened still holds.
    file_->ReadHeader();
  }
  // Forces the next LoadRecord to read from the file again.
  loadedRecNo_ = -1;
}

void TDBFData::Close() {
  loadedRecNo_ = -1;
  file_->Close();
}

bool TDBFData::InTransaction() const {
  return file_->InTransaction();
}

// ---------------------------------------------------------------------------
// Plans and scans

bool TDBFData::IsSimpleFieldType(int fieldIndex) const {
  // An index outside the fields answers false instead of reading past fields_.
  if (fieldIndex < 0 || fieldIndex >= static_cast<int>(fields_.size())) return false;
  TVirtualDataType type = fields_[fieldIndex].DataType;
  return IsIntegerType(type) || IsFloatType(type) || IsDateType(type) || IsTextType(type) ||
         type == TVirtualDataType::Boolean;
}

// Prices a filter as the sum over its items: 1 for the row id, 5 for a key or autoincrement field,
// 10 for any other field. Without any items the price is 10 per field. The sum is multiplied by
// 100 when no local index item is found. Example: one key item and one plain item cost 15 with a
// local index and 1500 without.
void TDBFData::PrepareConstraints(TVirtualConstraint& filter, double& cost) {
  double sum = 0;
  bool used = false;
  for (TVirtualConstraintItem& item : filter.Items) {
    if (item.FieldIndex == kUnusedFieldIndex) continue;
    used = true;
    if (item.FieldIndex == kRowIdFieldIndex) {
      sum += 1;
      continue;
    }
    // Recorded here because the local index choice below and later searches read it.
    item.SimpleFieldType = IsSimpleFieldType(item.FieldIndex);
    const TVirtualFieldDesc& field = fields_[item.FieldIndex];
    sum += field.IsKey || field.IsAutoIncrement ? 5 : 10;
  }
  if (!used) sum = 10.0 * std::max<std::size_t>(fields_.size(), 1);
  filter.LocalIndexNo = -1;
  filter.LocalIndexItem = -1;
  if (indexOnReading_ == ikLocal) {
    for (std::size_t i = 0; i < filter.Items.size(); ++i) {
      const TVirtualConstraintItem& item = filter.Items[i];
      // Only the first item on a simple field with an ordering operation (up to voLessOrEqual) is
      // chosen; not-equal cannot narrow a sorted index.
      if (item.FieldIndex >= 0 && item.SimpleFieldType && item.Operation <= voLessOrEqual) {
        filter.LocalIndexItem = static_cast<int>(i);
        break;
      }
    }
  }
  if (filter.LocalIndexItem < 0) sum *= 100;
  cost = sum;
}

// Each open resets the candidates and the converted flags, because the item values may be bound
// anew for every run.
std::int64_t TDBFData::Open(TVirtualConstraint& filter) {
  OpenForReading();
  filter.UseCandidates = false;
  filter.Candidates.clear();
  filter.CandidatePos = 0;
  for (TVirtualConstraintItem& item : filter.Items) item.ValueConverted = false;
  // Row-id equality reads at most one record. A 1-based integer or a whole float works: 3 or 3.0
  // gives record index 2. A value of 3.5, 0 or past the end leaves an empty candidate list, so no
  // row comes back.
  if (filter.Items.size() == 1 && filter.Items[0].FieldIndex == kRowIdFieldIndex &&
      filter.Items[0].Operation == voEqual) {
    const TVirtualValue& v = filter.Items[0].Value;
    std::int64_t bookmark = -1;
    if (v.ValueType == vkInteger) {
      bookmark = v.Value.AsInt64();
    } else if (v.ValueType == vkFloat && v.Value.AsFloat() == std::floor(v.Value.AsFloat())) {
      bookmark = static_cast<std::int64_t>(v.Value.AsFloat());
    }
    filter.UseCandidates = true;
    if (bookmark >= 1 && bookmark <= GetRecordCount()) {
      filter.Candidates.push_back(bookmark - 1);
    }
    return ScanFrom(filter, 0);
  }
  // The index file is searched only when the local index gave no candidates.
  if (indexOnReading_ == ikLocal && filter.LocalIndexItem >= 0) {
    SearchLocalIndex(filter);
  }
  if (!filter.UseCandidates) SearchIndexFile(filter);
  return ScanFrom(filter, 0);
}

// The bookmark is the 1-based number of the last match, which is the 0-based index of the next
// record: after bookmark 5, the scan resumes at record index 5.
std::int64_t TDBFData::Next(TVirtualConstraint& filter, std::int64_t bookmark) {
  if (bookmark < 0) return -1;
  return ScanFrom(filter, bookmark);
}

std::int64_t TDBFData::ScanFrom(TVirtualConstraint& filter, TRecNo recNo) {
  // In candidate mode recNo is ignored; CandidatePos carries the position between calls.
  if (filter.UseCandidates) {
    while (filter.CandidatePos < filter.Candidates.size()) {
      TRecNo candidate = filter.Candidates[filter.CandidatePos++];
      // An index may name records the file no longer holds.
      if (candidate < 0 || candidate >= static_cast<TRecNo>(file_->GetRecordCount())) continue;
      // An unreadable candidate is skipped, while in a plain scan a failed read ends the scan.
      if (!LoadRecord(candidate)) continue;
      if (!file_->RecordDeleted() && RecordMatches(filter)) return candidate + 1;
    }
    return -1;
  }
  auto count = static_cast<TRecNo>(file_->GetRecordCount());
  for (TRecNo r = recNo; r < count; ++r) {
    if (!LoadRecord(r)) return -1;
    if (!file_->RecordDeleted() && RecordMatches(filter)) return r + 1;
  }
  return -1;
}

bool TDBFData::LoadRecord(TRecNo recNo) {
  // The cache counts only when the file's position still agrees with the loaded number.
  if (loadedRecNo_ == recNo && file_->RecNo() == recNo) return true;
  if (!file_->Active()) OpenForReading();
  file_->SetRecNo(recNo);
  // Counts every read from the file, cache misses only.
  ++recordsRead_;
  if (!file_->ReadRecord()) {
    loadedRecNo_ = -1;
    return false;
  }
  loadedRecNo_ = recNo;
  return true;
}

bool TDBFData::RecordMatches(TVirtualConstraint& filter) {
  for (TVirtualConstraintItem& item : filter.Items) {
    // Items form an AND: one failing item rejects the record.
    if (item.FieldIndex == kUnusedFieldIndex) continue;
    if (!ItemHolds(item)) return false;
  }
  return true;
}

// Converts the bound value to the field's kind once per open. The flag is set first, so a value
// that cannot convert is not tried again.
void TDBFData::ConvertItemValue(TVirtualConstraintItem& item) {
  item.ValueConverted = true;
  TVirtualValue& v = item.Value;
  if (v.ValueType == vkNone || item.FieldIndex < 0) return;
  TVirtualDataType type = fields_[item.FieldIndex].DataType;
  if (IsIntegerType(type)) {
    if (v.IsText()) {
      // On an integer field, "42" becomes Integer 42 and "4.5" becomes Float 4.5. Text such as
      // "abc" becomes no value, which matches no record.
      if (auto number = TryStrToInt64(Trim(v.Value.AsString()))) {
        v = TVirtualValue::Integer(*number);
      } else {
        double d = 0;
        v = TryParseFloat(v.Value.AsString(), d) ? TVirtualValue::Float(d) : TVirtualValue();
      }
    }
  } else if (IsFloatType(type) || IsDateType(type)) {
    if (v.ValueType == vkInteger) {
      v = TVirtualValue::Float(static_cast<double>(v.Value.AsInt64()));
    } else if (v.IsText()) {
      double d = 0;
      TDateTime date = 0;
      std::string text = v.Value.AsString();
      // Date fields try SQL date text first, which yields a date held as vkFloat; otherwise the
      // text is read as a plain number.
      if (IsDateType(type) && TryParseSqlDateTime(text, date)) {
        v.ValueType = vkFloat;
        v.Value = TVariant::FromDate(date);
      } else if (TryParseFloat(text, d)) {
        v = TVirtualValue::Float(d);
      } else {
        v = TVirtualValue();
      }
    }
  } else if (IsTextType(type)) {
    // Numbers bound against a text field compare as their text. Blobs are left as they are.
    if (!v.IsText() && v.ValueType != vkBlob) {
      v = TVirtualValue::Text(v.Value.AsString());
    } else if (v.IsText()) {
      // Stored text has lost its trailing blanks; the value loses them too.
      std::string text = v.Value.AsString();
      // "ab  " becomes "ab". An all-blank value becomes "", because npos + 1 wraps to 0.
      text.erase(text.find_last_not_of(' ') + 1);
      v = TVirtualValue::Text(text);
    }
  }
}

bool TDBFData::ItemHolds(TVirtualConstraintItem& item) {
  // Compares the current 1-based record number, so it needs the record loaded.
  if (item.FieldIndex == kRowIdFieldIndex) {
    TVariant bookmark = TVariant::FromInt(file_->RecNo() + 1);
    if (item.Value.ValueType == vkNone) return false;
    return OperationHolds(item.Operation, CompareVariants(bookmark, item.Value.Value));
  }
  if (!item.ValueConverted) ConvertItemValue(item);
  // A value that could not convert matches nothing, like an SQL comparison with NULL.
  if (item.Value.ValueType == vkNone) return false;
  int fieldNo = fields_[item.FieldIndex].FieldNo;
  // Null fields and empty values never meet a condition.
  if (file_->GetFieldNull(fieldNo)) return false;
  TVariant value;
  try {
    value = file_->GetFieldValue(fieldNo);
  } catch (const Exception&) {
    // With ignoreDataErrors_ set, an unreadable value only drops the record from the results.
    if (!ignoreDataErrors_) throw;
    return false;
  }
  if (value.IsNullOrEmpty()) return false;
  return OperationHolds(item.Operation, CompareVariants(value, item.Value.Value));
}

// ---------------------------------------------------------------------------
// Local indexes

int TDBFData::GetLocalIndex(TVirtualConstraint& filter) {
  // Local indexes are cached by upper-cased field name and built on first use. The answer is the
  // index's position in localIndexes_.
  if (indexOnReading_ != ikLocal || filter.LocalIndexItem < 0) return -1;
  int fieldIndex = filter.Items[filter.LocalIndexItem].FieldIndex;
  const std::string key = UpperCase(fields_[fieldIndex].Name);
  auto found = localIndexNames_.find(key);
  if (found != localIndexNames_.end()) return found->second;
  TLocalIndex index;
  index.FieldNo = fields_[fieldIndex].FieldNo;
  BuildLocalIndex(index);
  localIndexes_.push_back(std::move(index));
  int number = static_cast<int>(localIndexes_.size()) - 1;
  localIndexNames_[key] = number;
  return number;
}

// Reads every record, deleted ones included (ScanFrom drops those later), and stops at the first
// failed read. Null or unreadable values stay empty.
void TDBFData::BuildLocalIndex(TLocalIndex& index) {
  auto count = static_cast<TRecNo>(file_->GetRecordCount());
  index.Items.reserve(static_cast<std::size_t>(count));
  for (TRecNo r = 0; r < count; ++r) {
    if (!LoadRecord(r)) break;
    TLocalIndexItem item;
    item.RecNo = r;
    if (!file_->GetFieldNull(index.FieldNo)) {
      try {
        item.Value = file_->GetFieldValue(index.FieldNo);
      } catch (const Exception&) {
        if (!ignoreDataErrors_) throw;
      }
    }
    index.Items.push_back(std::move(item));
  }
  // Empty values sort first, then values in CompareVariants order. The stable sort keeps equal
  // values in record order.
  std::stable_sort(index.Items.begin(), index.Items.end(),
                   [](const TLocalIndexItem& a, const TLocalIndexItem& b) {
                     if (a.Value.IsNullOrEmpty() || b.Value.IsNullOrEmpty()) {
                       return a.Value.IsNullOrEmpty() && !b.Value.IsNullOrEmpty();
                     }
                     return CompareVariants(a.Value, b.Value) < 0;
                   });
}

// Narrows the candidates by binary search over the non-empty part of the index. With values
// [empty, 1, 3, 3, 7] and 3, voEqual gives both 3s, voGreater gives 7, voLess gives 1 and
// voLessOrEqual gives 1, 3, 3. Empty entries are never candidates.
void TDBFData::SearchLocalIndex(TVirtualConstraint& filter) {
  int number = GetLocalIndex(filter);
  if (number < 0) return;
  filter.LocalIndexNo = number;
  const TLocalIndex& index = localIndexes_[number];
  TVirtualConstraintItem& item = filter.Items[filter.LocalIndexItem];
  ConvertItemValue(item);
  // Set even when the value could not convert, so that case yields no rows instead of a full scan.
  filter.UseCandidates = true;
  if (item.Value.ValueType == vkNone) return;
  const TVariant& value = item.Value.Value;
  auto firstValue = std::find_if(index.Items.begin(), index.Items.end(),
                                 [](const TLocalIndexItem& i) { return !i.Value.IsNullOrEmpty(); });
  auto below = [](const TLocalIndexItem& i, const TVariant& v) {
    return CompareVariants(i.Value, v) < 0;
  };
  auto notAbove = [](const TVariant& v, const TLocalIndexItem& i) {
    return CompareVariants(v, i.Value) < 0;
  };
  auto lower = std::lower_bound(firstValue, index.Items.end(), value, below);
  auto upper = std::upper_bound(firstValue, index.Items.end(), value, notAbove);
  auto from = firstValue;
  auto to = index.Items.end();
  switch (item.Operation) {
    case voEqual:
      from = lower;
      to = upper;
      break;
    case voGreater:
      from = upper;
      break;
    case voGreaterOrEqual:
      from = lower;
      break;
    case voLess:
      to = lower;
      break;
    case voLessOrEqual:
      to = upper;
      break;
    default:
      // Other operations keep every non-empty entry; RecordMatches then tests each record.
      break;
  }
  for (auto it = from; it < to; ++it) filter.Candidates.push_back(it->RecNo);
}

// ---------------------------------------------------------------------------
// Candidate search through the table's index file

int TDBFData::FindServingTag(const TDBFIndexFile& index, int fieldIndex) const {
  const std::string& name = fields_[fieldIndex].Name;
  // A tag whose expression is more than the field (UPPER(NAME), NAME+CITY)
  // orders other values than the field's, whatever its name; a unique tag
  // keeps one record per key and a tag with a condition only some records,
  // so they would hide the others.
  auto serves = [&](int tag) {
    // A tag serves only when it is valid, not unique, has no filter, and its expression is exactly
    // the field name.
    return tag >= 0 && index.GetIndexIsValid(tag) && !index.GetIndexIsUnique(tag) &&
           !index.GetIndexHasFilter(tag) && SameText(Trim(index.GetIndexExpressionText(tag)), name);
  };
  // A tag named after the field is tried before the others.
  int tag = index.GetIndexNo(name);
  if (serves(tag)) return tag;
  // Any tag on the bare field serves, whatever it is called: CREATE INDEX
  // and primary keys name their tags after the index, not the field.
  for (int i = 0; i < index.GetIndexCount(); ++i) {
    if (serves(i)) return i;
  }
  return -1;
}

// Answers false when the index cannot serve this item; SearchIndexFile then sets the item aside
// and the per-record test still applies it. On success, records holds 0-based numbers in ascending
// order.
bool TDBFData::CollectFromIndex(TVirtualConstraintItem& item, std::vector<TRecNo>& records) {
  TDBFIndexFile& index = *file_->IndexFile();
  const TVirtualFieldDesc& field = fields_[item.FieldIndex];
  if (!IsIndexableLetter(file_->GetFieldType(field.FieldNo), file_->DBFFormat())) return false;
  int tag = FindServingTag(index, item.FieldIndex);
  if (tag < 0) return false;
  if (!item.ValueConverted) ConvertItemValue(item);
  const TVirtualValue& value = item.Value;
  // When the file says it cannot hold the value, the tag is not used.
  if (!file_->VirtualContainsValue(value)) return false;
  // A key grows with the value but may lose detail: text is cut to the key
  // length, numbers are rounded, date keys may drop the time. So '>' and
  // '<' collect the equal keys as well; the test of every record that
  // follows removes what does not meet the condition.
  int operation = voEqual;
  switch (item.Operation) {
    case voEqual:
      operation = voEqual;
      break;
    case voGreater:
    case voGreaterOrEqual:
      operation = voGreaterOrEqual;
      break;
    case voLess:
    case voLessOrEqual:
      operation = voLessOrEqual;
      break;
    default:
      return false;
  }
  if (IsTextType(field.DataType)) {
    // A text field is searched only with a text value, after conversion.
    if (!value.IsText()) return false;
    // Text keys are the table's code-page bytes padded with blanks; their
    // order is the order of the comparison for printable ASCII only.
    if (operation != voEqual && !IsPrintableAscii(value.Value.AsString())) return false;
  } else if (IsIntegerType(field.DataType) || IsFloatType(field.DataType) ||
             field.DataType == TVirtualDataType::Date) {
    // Numeric and date tags need a number after conversion; text that did not parse has no key.
    if (value.ValueType != vkInteger && value.ValueType != vkFloat) return false;
    double number = value.Value.AsFloat();
    // Beyond this no field holds a value, and the numeric keys lose digits.
    if (!std::isfinite(number) || std::fabs(number) >= 1e18) return false;
  } else {
    return false;
  }
  std::string key;
  try {
    if (!file_->GetIndexKeyData(value, field.FieldNo, key, tag)) return false;
  } catch (const Exception&) {
    // The value has no key in this tag (out of the key type's range).
    return false;
  }
  // The tag answers 1-based record numbers, which are shifted to 0-based below.
  std::vector<TRecNo> found = index.CollectCandidates(tag, operation, key);
  // A blank date has the key the other programs give it (0 in FoxPro
  // tags, after every date in dBase tags), while a variant may read it as
  // a date: its records are always candidates, and the test of every
  // record keeps them where the value read meets the condition.
  std::string blank;
  // The blank-date records are added only when their key differs from the one already searched.
  if (file_->GetFieldType(field.FieldNo) == ft::kDate &&
      file_->GetIndexKeyData(TVirtualValue::None(), field.FieldNo, blank, tag) && blank != key) {
    std::vector<TRecNo> blanks = index.CollectCandidates(tag, voEqual, blank);
    found.insert(found.end(), blanks.begin(), blanks.end());
  }
  records.clear();
  records.reserve(found.size());
  for (TRecNo recNo : found) {
    if (recNo >= 1) records.push_back(recNo - 1);
  }
  // In record order, as a plain scan would give them.
  std::sort(records.begin(), records.end());
  // Sorting and removing repeats keeps the list usable by set_intersection in SearchIndexFile.
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return true;
}

// Only MDX and CDX index files are searched. Each usable item gives a sorted record list, and the
// lists are intersected: {2, 5, 9} and {5, 9, 11} give {5, 9}. An empty result means no rows; when
// no item was usable, the scan reads every record.
void TDBFData::SearchIndexFile(TVirtualConstraint& filter) {
  TDBFIndexFile* index = file_->IndexFile();
  if (!index || (file_->IndexFileType() != itMDX && file_->IndexFileType() != itCDX)) return;
  bool found = false;
  std::vector<TRecNo> candidates;
  std::vector<TRecNo> records;
  for (TVirtualConstraintItem& item : filter.Items) {
    if (item.FieldIndex < 0) continue;
    if (!CollectFromIndex(item, records)) continue;
    if (!found) {
      candidates.swap(records);
      found = true;
      continue;
    }
    std::vector<TRecNo> both;
    std::set_intersection(candidates.begin(), candidates.end(), records.begin(), records.end(),
                          std::back_inserter(both));
    candidates.swap(both);
  }
  if (!found) return;
  filter.UseCandidates = true;
  filter.Candidates = std::move(candidates);
  filter.CandidatePos = 0;
}

// ---------------------------------------------------------------------------
// Values

std::int64_t TDBFData::GetBookmark() const {
  // Bookmarks are 1-based; -1 means the file has no current record.
  return file_->RecNo() < 0 ? -1 : file_->RecNo() + 1;
}

void TDBFData::GotoBookmark(std::int64_t bookmark) {
  if (bookmark < 0) return;
  if (!file_->Active()) OpenForReading();
  LoadRecord(bookmark - 1);
}

std::int64_t TDBFData::GetRecordCount() const {
  return file_->GetRecordCount();
}

bool TDBFData::GetFieldNull(int fieldNo) {
  return file_->GetFieldNull(fieldNo);
}

TVariant TDBFData::GetFieldValue(int fieldNo) {
  return file_->GetFieldValue(fieldNo);
}

// With ignoreDataErrors_ or allFieldsAsNullable_ set, a read error or an empty value comes back as
// null. Otherwise the error is rethrown, or the empty value is reported through RaiseDataError.
TVariant TDBFData::GetFieldValue(int fieldIndex, bool& fieldNull) {
  int fieldNo = fields_[fieldIndex].FieldNo;
  fieldNull = GetFieldNull(fieldNo);
  if (fieldNull) return TVariant::Null();
  TVariant value;
  try {
    value = GetFieldValue(fieldNo);
  } catch (const Exception&) {
    if (!ignoreDataErrors_ && !allFieldsAsNullable_) throw;
    value = TVariant::Null();
  }
  if (value.IsNullOrEmpty()) {
    if (!ignoreDataErrors_ && !allFieldsAsNullable_) file_->RaiseDataError(fieldNo);
    fieldNull = true;
  }
  return value;
}

// Each write makes the cached record and the local indexes stale; the indexes are rebuilt when a
// search next needs them.
void TDBFData::AfterChange() {
  loadedRecNo_ = -1;
  // The local indexes no longer describe the file.
  localIndexNames_.clear();
  localIndexes_.clear();
}

void TDBFData::InsertRecord(TVirtualValues& values) {
  if (!prepared_) Prepare();
  AfterChange();
  // The batch starts at the first insert after BeginBatch. The file is reopened for writing when
  // it is closed or forced read-only.
  if (batchRequested_ && !file_->InBatch()) {
    if (!file_->Active() || file_->ForceReadOnly()) file_->Open(false, false);
    file_->BeginBatch();
  }
  file_->InsertRecord(values);
}

void TDBFData::EditRecord(TVirtualValues& values) {
  // Read before AfterChange resets loadedRecNo_, so the file learns whether the record it edits is
  // the loaded one.
  bool loaded = loadedRecNo_ >= 0 && file_->RecNo() == loadedRecNo_;
  AfterChange();
  file_->EditRecord(values, loaded);
}

void TDBFData::DeleteRecord() {
  AfterChange();
  file_->SetRecordDeleted(true);
}

// Only records the request; InsertRecord starts the file's batch.
void TDBFData::BeginBatch() {
  batchRequested_ = true;
}

void TDBFData::EndBatch() {
  batchRequested_ = false;
  // Ends the file's batch only when an insert started one.
  if (file_->InBatch()) file_->EndBatch();
}

// Old transaction data is cleared before the file is marked as in a transaction.
void TDBFData::StartTransactionNoSQLite() {
  file_->ClearTransactionData();
  file_->SetInTransaction(true);
}

void TDBFData::CommitNoSQLite() {
  file_->CommitTransaction();
}

void TDBFData::RollbackNoSQLite() {
  // Local indexes are dropped only when a rollback can change the file. The transaction data and
  // flag are cleared in every case.
  if (file_->InTransaction()) {
    AfterChange();
    file_->RollbackTransaction();
  }
  file_->ClearTransactionData();
  file_->SetInTransaction(false);
}

// ---------------------------------------------------------------------------
// Declaration

std::string TDBFData::TypeNameText(const TVirtualFieldDesc& field) {
  // Double-letter fields are declared DOUBLE whatever their data type. Other types add length and
  // scale when known: Length 10 and Scale 2 give "name(10, 2)", and a text length of 20 gives
  // "name(20)".
  if (field.DbfType == kDbfTypeDouble) return "DOUBLE";
  std::string name = VirtualDataTypeName(field.DataType);
  switch (field.DataType) {
    case TVirtualDataType::Numeric:
    case TVirtualDataType::Float:
    case TVirtualDataType::BCD:
    case TVirtualDataType::FmtBCD:
      if (field.Length > 0) return fmt::format("{}({}, {})", name, field.Length, field.Scale);
      return name;
    case TVirtualDataType::Time:
    case TVirtualDataType::DateTime:
    case TVirtualDataType::TimeStamp:
      if (field.Scale > 0) return fmt::format("{}({})", name, field.Scale);
      return name;
    case TVirtualDataType::VarChar:
    case TVirtualDataType::ExtVarChar:
    case TVirtualDataType::WVarChar:
    case TVirtualDataType::ExtWVarChar:
    case TVirtualDataType::Char:
    case TVirtualDataType::WChar:
    case TVirtualDataType::Bytes:
    case TVirtualDataType::VarBytes:
      if (field.Length > 0) return fmt::format("{}({})", name, field.Length);
      return name;
    default:
      return name;
  }
}

}  // namespace tabulith::dbf

namespace tabulith::dbf {

namespace {

// Words the engine's own commands reserve besides SQLite's keywords.
constexpr const char* kEngineKeywords[] = {
    "CREATE", "DROP",   "TABLE",   "PACK",   "MEMO",    "DBF",    "ZAP",     "REINDEX",   "ALTER",
    "ADD",    "COLUMN", "NOT",     "NULL",   "PRIMARY", "UNIQUE", "DEFAULT", "NEXTVALUE", "STEP",
    "INDEX",  "ON",     "FOREIGN", "DELETE", "CHECK",   "IN",     "COLLATE", "CASE",      "EXCEPT"};

// Plain means a letter, underscore or byte of 0x80 or above first, and only those or digits after
// it.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  auto alpha = [](unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
  if (!alpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return alpha(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

// Quotes a name that is not plain, is an SQLite keyword, or matches an engine word in any case.
// Inner quotes are doubled: my"col becomes "my""col" and Order becomes "Order", while Name stays
// as it is.
std::string NormalizeSqlName(const std::string& name) {
  bool quote = !IsPlainIdentifier(name) ||
               sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) != 0;
  for (const char* keyword : kEngineKeywords) {
    if (SameText(name, keyword)) quote = true;
  }
  if (!quote) return name;
  std::string quoted = "\"";
  quoted += ReplaceAll(name, "\"", "\"\"");
  quoted += '"';
  return quoted;
}

std::string TDBFData::DeclarationText() const {
  std::vector<const TVirtualFieldDesc*> keys;
  for (const TVirtualFieldDesc& f : fields_) {
    if (f.IsKey) keys.push_back(&f);
  }
  std::string text = "CREATE TABLE VT(";
  // A table without fields still gets a hidden _id column, so the statement stays valid.
  if (fields_.empty()) text += "_id HIDDEN INTEGER";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TVirtualFieldDesc& f = fields_[i];
    if (i > 0) text += ", ";
    text += NormalizeSqlName(f.Name) + " ";
    if (f.Hidden) text += "HIDDEN ";
    text += TypeNameText(f);
    // One key field takes PRIMARY KEY on its column; several keys get a table constraint after the
    // columns instead.
    bool singleKey = keys.size() == 1 && keys[0] == &f;
    if (singleKey) text += " PRIMARY KEY";
    // No NOT NULL, even for fields that cannot store NULL: their blank
    // values read back as NULL, and SQLite would take "IS NULL" on such a
    // column for false without asking.
  }
  if (keys.size() > 1) {
    text += ", PRIMARY KEY(";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) text += ", ";
      text += NormalizeSqlName(keys[i]->Name);
    }
    text += ")";
  }
  text += ")";
  return text;
}

}  // namespace tabulith::dbf
