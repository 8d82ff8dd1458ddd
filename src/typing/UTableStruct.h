#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UDateFormatParser.h"
#include "UFieldType.h"
#include "UNameValueList.h"
#include "UStringUtil.h"

// The structure of a table as the source options, the writers and the SQL
// creator share it: field names in column order, generic field types, date
// (or number) formats per field and the destination's extras. Its three
// sampling operations infer types and formats from the first rows of a
// source. Field names are compared without regard to letter case.
namespace tabulith {

// Creates the date format parser of a database type (never called with an
// empty type). Returning null means the type has no parser of its own, and
// the base parser is used.
using TDateFormatParserFactory =
    std::function<std::unique_ptr<TDateFormatParser>(const std::string& dbType)>;

inline constexpr const char* kDefaultLoadType = "Replace";

// Column tests over sample rows. Each is false when there are no rows or the
// first row has no value at `column`. Values that are empty, "N/A" (any
// case) or "null" (JSON null) are skipped, and a column with nothing else fails the number tests.
// Some value (skipped ones included) has 256 or more characters.
bool AnyLongText(const TSampleRows& rows, int column);
// Every value reads completely as a decimal number with "." and an optional exponent.
bool AllNumbers(const TSampleRows& rows, int column);
// Every value is a whole number within the 32-bit signed range.
bool AllIntegers(const TSampleRows& rows, int column);
// Every value is a decimal number with the locale's separator, or a whole
// number within the 64-bit signed range.
bool AllFloats(const TSampleRows& rows, int column);

class TTableStruct {
 public:
  // The factory makes the parsers of database types; without one every
  // structure uses the base parser. The structure starts with a base parser.
  explicit TTableStruct(TDateFormatParserFactory parserFactory = {});
  TTableStruct(const TTableStruct&) = delete;
  TTableStruct& operator=(const TTableStruct&) = delete;

  // Empties every list and text; LoadType becomes "Replace".
  void Clear();
  // When the name differs from DBType: stores it and replaces the parser by
  // the one of that type (the base parser for an empty name).
  void SetDBType(const std::string& name);
  const std::string& DBType() const { return dbType_; }
  TDateFormatParser& DateFormatParser() const { return *dateFormatParser_; }

  void SetFieldNames(const std::vector<std::string>& names) { FieldNames = names; }
  // "name=ftString" and so on, one per field in FieldNames order.
  std::vector<std::string> FieldTypesText() const;
  // The field's type in FieldTypeMap (unknown when absent) is a date/time type.
  bool IsDateTimeField(std::string_view name) const;
  // A value of FieldFormats is "Auto Detect" (any case).
  bool HasAutoDetectFormats() const;
  // The type of the field in FieldTypeMap, ftUnknown when absent.
  TFieldType FieldType(std::string_view name) const;

  // Replaces every "Auto Detect" value of FieldFormats by the display name of
  // the column's detected format (the default format when nothing fits).
  // Entries whose field is not in FieldNames are left alone. Throws Exception
  // when a field's column is beyond the first row.
  void ReadSourceSample(const TSampleRows& rows);
  // Empties FieldFormats and NumericFields, then gives every field whose
  // column holds dates its display format, and lists the fields whose
  // columns hold only numbers. Throws Exception as ReadSourceSample.
  void ReadSourceSampleForToFile(const TSampleRows& rows);
  // Gives every field a generic type: memo, date-time or time stamp,
  // integer, float or string. Throws Exception as ReadSourceSample.
  void ReadSourceSampleForFieldTypes(const TSampleRows& rows);

  TNameValueList FieldFormats;  // name = date (or number) format
  TNameValueList FieldNullIfs;  // name = NULLIF text
  std::vector<std::string> DBFieldNames;
  TNameValueList FieldDBTypes;  // name = database type text
  std::vector<std::string> NumericFields;
  std::map<std::string, TFieldType, TCaseInsensitiveLess> FieldTypeMap;
  std::vector<std::string> FieldNames;  // in column order
  std::string Schema;
  std::string TableName;
  std::string LoadType = kDefaultLoadType;
  std::string UpdateKey;

 private:
  // The column of field `index`, after checking that the sample has it.
  void CheckColumn(const char* operation, const std::string& name, int index,
                   const TSampleRows& rows) const;
  // A raw detected format that names a date: not "Cannot Detect", no
  // spreadsheet serial number, neither "yyyymm" nor "yymmdd".
  static bool IsDateFormat(const std::string& rawFormat);

  TDateFormatParserFactory parserFactory_;
  std::string dbType_;
  std::unique_ptr<TDateFormatParser> dateFormatParser_;
};

}  // namespace tabulith
