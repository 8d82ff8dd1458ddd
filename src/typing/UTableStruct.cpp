#include "UTableStruct.h"

#include <climits>

#include "UDecimalText.h"
#include "UException.h"
#include "ULocaleInfo.h"

namespace tabulith {

namespace {

// JSON null arrives as the text "null": like an empty value it says nothing
// about the column's type.
bool IsSkipped(const std::string& value) {
  return value.empty() || SameText(value, "N/A") || value == "null";
}

bool HasColumn(const TSampleRows& rows, int column) {
  return !rows.empty() && column >= 0 && rows.front().size() > static_cast<std::size_t>(column);
}

// True when the column has a value that is not skipped and every such value passes.
template <typename TTest>
bool AllValues(const TSampleRows& rows, int column, TTest test) {
  if (!HasColumn(rows, column)) return false;
  bool any = false;
  for (const TSampleRow& row : rows) {
    if (row.size() <= static_cast<std::size_t>(column)) continue;
    const std::string& value = row[static_cast<std::size_t>(column)];
    if (IsSkipped(value)) continue;
    if (!test(value)) return false;
    any = true;
  }
  return any;
}

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

bool AnyLongText(const TSampleRows& rows, int column) {
  if (!HasColumn(rows, column)) return false;
  for (const TSampleRow& row : rows) {
    if (row.size() > static_cast<std::size_t>(column) &&
        CodePoints(row[static_cast<std::size_t>(column)]) >= 256)
      return true;
  }
  return false;
}

bool AllNumbers(const TSampleRows& rows, int column) {
  return AllValues(rows, column,
                   [](const std::string& v) { return TryReadDecimal(v, ".").has_value(); });
}

bool AllIntegers(const TSampleRows& rows, int column) {
  return AllValues(rows, column, [](const std::string& v) {
    std::optional<long long> number = TryReadWholeNumber(v);
    return number && *number >= INT32_MIN && *number <= INT32_MAX;
  });
}

bool AllFloats(const TSampleRows& rows, int column) {
  std::string separator = LocaleDecimalSeparator();
  return AllValues(rows, column, [&](const std::string& v) {
    return TryReadDecimal(v, separator).has_value() || TryReadWholeNumber(v).has_value();
  });
}

TTableStruct::TTableStruct(TDateFormatParserFactory parserFactory)
    : parserFactory_(std::move(parserFactory)),
      dateFormatParser_(std::make_unique<TDateFormatParser>()) {}

void TTableStruct::Clear() {
  Schema.clear();
  TableName.clear();
  UpdateKey.clear();
  LoadType = kDefaultLoadType;
  FieldFormats.Clear();
  FieldNullIfs.Clear();
  DBFieldNames.clear();
  FieldDBTypes.Clear();
  NumericFields.clear();
  FieldTypeMap.clear();
  FieldNames.clear();
}

void TTableStruct::SetDBType(const std::string& name) {
  if (name == dbType_) return;
  std::unique_ptr<TDateFormatParser> parser;
  if (!name.empty() && parserFactory_) parser = parserFactory_(name);
  if (!parser) parser = std::make_unique<TDateFormatParser>();
  dbType_ = name;
  dateFormatParser_ = std::move(parser);
}

std::vector<std::string> TTableStruct::FieldTypesText() const {
  std::vector<std::string> texts;
  for (const std::string& name : FieldNames)
    texts.push_back(name + "=" + FieldTypeName(FieldType(name)));
  return texts;
}

TFieldType TTableStruct::FieldType(std::string_view name) const {
  auto it = FieldTypeMap.find(name);
  return it == FieldTypeMap.end() ? TFieldType::ftUnknown : it->second;
}

bool TTableStruct::IsDateTimeField(std::string_view name) const {
  return IsDateTimeFieldType(FieldType(name));
}

bool TTableStruct::HasAutoDetectFormats() const {
  for (int i = 0; i < FieldFormats.Count(); ++i)
    if (SameText(FieldFormats.ValueFromIndex(i), kAutoDetect)) return true;
  return false;
}

void TTableStruct::CheckColumn(const char* operation, const std::string& name, int index,
                               const TSampleRows& rows) const {
  int count = static_cast<int>(rows.front().size());
  if (index > count - 1)
    throw Exception(std::string("TTableStruct.") + operation + ", FieldName: " + name +
                    " FieldIndex: " + std::to_string(index) + " > " +
                    " Source Column Count: " + std::to_string(count) + " - 1");
}

bool TTableStruct::IsDateFormat(const std::string& rawFormat) {
  return !SameText(rawFormat, kCannotDetect) &&
         UpperCase(rawFormat).find("EXCEL") == std::string::npos && rawFormat != "yyyymm" &&
         rawFormat != "yymmdd";
}

void TTableStruct::ReadSourceSample(const TSampleRows& rows) {
  if (FieldFormats.IsEmpty() || rows.empty()) return;
  for (int i = 0; i < FieldFormats.Count(); ++i) {
    if (!SameText(FieldFormats.ValueFromIndex(i), kAutoDetect)) continue;
    const std::string& name = FieldFormats.Name(i);
    int index = -1;
    for (std::size_t f = 0; f < FieldNames.size() && index < 0; ++f)
      if (SameText(FieldNames[f], name)) index = static_cast<int>(f);
    if (index < 0) continue;  // no source column to sample
    CheckColumn("ReadSourceSample", name, index, rows);
    FieldFormats.SetValueFromIndex(i, DateFormatParser().DetectColumnFormat(rows, index));
  }
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& rows) {
  if (rows.empty()) return;
  FieldFormats.Clear();
  NumericFields.clear();
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    const std::string& name = FieldNames[i];
    int index = static_cast<int>(i);
    CheckColumn("ReadSourceSampleForToFile", name, index, rows);
    std::string raw = DateFormatParser().DetectColumnFormatRaw(rows, index);
    if (IsDateFormat(raw))
      FieldFormats.SetValue(name, DateFormatParser().DisplayFormatName(raw));
    else if (AllNumbers(rows, index))
      NumericFields.push_back(name);
  }
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& rows) {
  for (const std::string& name : FieldNames) FieldTypeMap[name] = TFieldType::ftString;
  if (rows.empty()) return;
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    const std::string& name = FieldNames[i];
    int index = static_cast<int>(i);
    CheckColumn("ReadSourceSampleForFieldTypes", name, index, rows);
    TFieldType type = TFieldType::ftString;
    std::string raw;
    if (AnyLongText(rows, index)) {
      type = TFieldType::ftMemo;
    } else if (raw = DateFormatParser().DetectColumnFormatRaw(rows, index); IsDateFormat(raw)) {
      bool withFraction = DateFormatParser().DisplayFormatName(raw).find("ff") != std::string::npos;
      type = withFraction ? TFieldType::ftTimeStamp : TFieldType::ftDateTime;
    } else if (AllIntegers(rows, index)) {
      type = TFieldType::ftInteger;
    } else if (AllFloats(rows, index)) {
      type = TFieldType::ftFloat;
    }
    FieldTypeMap[name] = type;
  }
}

}  // namespace tabulith
