#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UDataProvider.h"
#include "UDateTime.h"
#include "UFieldType.h"
#include "UNumberFormatParser.h"
#include "UTableStruct.h"

// Turns the destination table's structure into the statements the writers
// send, and every source value (always text) into the value a field stores.
//
// A value is converted once, into a TSqlValue, by the field's kind: dates
// through the field's date format, numbers through the number dress detected
// from the field's first value, truth words for logical fields, text as it
// is. The same TSqlValue is then either bound as a parameter or written as an
// SQL literal, so every path (array inserts, their row-by-row retry, updates,
// update-else-insert, SQL script files) stores exactly the same thing.
//
// Statements are templates with one slot per field value, filled slot by slot:
// a value or a field name that looks like another field's placeholder can
// never change a statement.
namespace tabulith {

class TDBHelper;

enum class TSqlValueKind : std::uint8_t { Null, Integer, Decimal, Boolean, Date, Text };

struct TSqlValue {
  TSqlValueKind Kind = TSqlValueKind::Null;
  std::int64_t Integer = 0;
  bool Boolean = false;
  std::string Text;  // decimal digits, date text or the text itself

  static TSqlValue Null() { return {}; }
  // Back to null in place; the text's memory stays for the next value
  // unless it is large.
  void SetNull();
};

// Literal texts with a slot for a field's value between each two.
class TSqlTemplate {
 public:
  void AddText(std::string_view text) { texts_.back() += text; }
  void AddSlot(int field);
  // The texts with each slot's value taken from `values` (by field index).
  std::string Render(const std::vector<std::string>& values) const;
  const std::vector<int>& Slots() const { return slots_; }

 private:
  std::vector<std::string> texts_{std::string()};
  std::vector<int> slots_;
};

class TSqlCreator {
 public:
  TSqlCreator();
  ~TSqlCreator();
  TSqlCreator(const TSqlCreator&) = delete;
  TSqlCreator& operator=(const TSqlCreator&) = delete;

  // Binds the structure (not owned) and creates the helper of its type.
  void SetTableStruct(TTableStruct* tableStruct);
  TTableStruct& Struct() const { return *struct_; }
  // Sample rows of a source written to a script file: fields set to "auto
  // detect" get their date formats; without table types, the sample also
  // tells which fields are dates and numbers.
  void LearnFromSample(const TSampleRows& rows);
  // The names whose type in `typeMap` is a number type count as numbers when
  // the structure has no table types.
  void InitNumericFields(const std::map<std::string, TFieldType, TCaseInsensitiveLess>& typeMap);
  // Parameter names, field kinds, widths and scales; number dresses and
  // counts start again.
  void Prepare();

  // The value field `index` stores for `text`. Throws EConvertError for a
  // number, logical value or date that cannot be read.
  TSqlValue ConvertValue(int index, const std::string& text);
  // The same into `out`, reusing its text's memory. `out` is left as it was
  // when the conversion throws.
  void ConvertValue(int index, const std::string& text, TSqlValue& out);
  // The SQL literal of a converted value: null, digits, 1/0, or a quoted
  // text. Decimal numbers SQLite could not keep exactly as a literal number
  // (more than 15 significant digits) are written as quoted text.
  std::string Literal(const TSqlValue& value) const;
  std::string FormatValue(int index, const std::string& text) {
    return Literal(ConvertValue(index, text));
  }
  // The parameter value of a converted value (numbers with a fraction and
  // dates travel as text, read exactly by the engine).
  static TDataValue BindValue(const TSqlValue& value);
  static void BindValue(const TSqlValue& value, TDataValue& out);

  // Plain number text ("." as separator) in the number dress of the field,
  // detected from the first value the field sees.
  std::string ParseNumber(int index, const std::string& text, std::string_view mode);
  TDateTime ParseDate(int index, const std::string& text);
  // The date text the destination reads for a value in the field's format
  // (detected per value when the field has none).
  std::string FormatDate(const std::string& fieldName, const std::string& text);
  bool IsNullIfValue(const std::string& fieldName, const std::string& value) const;
  // Empty, "-", "--", "null", "N/A" and the zero dates count as no date.
  static bool IsNullDate(std::string_view text);
  bool IsDateField(const std::string& name) const;
  bool IsNumberField(const std::string& name) const;
  bool IsLobField(const std::string& name) const;
  TFieldType GetFieldType(int index) const;
  bool HasLobFields() const { return !lobFields_.empty(); }

  // Statements. The *Sql forms show the parameter placeholders (":p_a_0")
  // and are what the writers prepare.
  std::string GetQualifiedTable() const;
  TSqlTemplate InsertTemplate() const;
  // Without an update key that names a field, the statement has no where
  // part; writers refuse such settings first.
  TSqlTemplate UpdateTemplate() const;
  std::string BuildInsertSql() const;
  std::string BuildBatchInsertSql();
  std::string BuildUpdateSql() const;
  // By load type: "update" the update, "upsert" the helper's upsert
  // statement (which DBF has none of), anything else the insert.
  std::string BuildDml();
  std::string GetTruncateSql() const;
  std::string GetDeleteSql() const;
  // The field index of the update key, or -1.
  int UpdateKeyIndex() const;

  const std::vector<std::string>& ParamNames() const { return paramNames_; }
  const std::vector<std::string>& Placeholders() const { return placeholders_; }
  const std::vector<std::string>& FieldNames() const { return struct_->FieldNames; }
  const TDBHelper& Helper() const { return *helper_; }

  // The report lines on values stored changed since the last call (see
  // TDataWriter::TakeRunNotes).
  std::vector<std::string> TakeNotes();
  // When the store reports the texts it cut and the numbers it rounded
  // itself, they are not guessed here as well.
  void SetStoreReportsChanges(bool value) { storeReportsChanges_ = value; }

 private:
  enum class TKind : std::uint8_t { Text, Lob, Date, DateOnly, Boolean, WholeNumber, Number };
  struct TFieldState {
    TKind Kind = TKind::Text;
    int Width = 0;   // characters of a text field, 0 when unknown
    int Scale = -1;  // decimals of a number field, -1 when unknown
    TNumberFormat NumberFormat = TNumberFormat::nfUndefined;
    std::string DateFormat;  // internal name; empty until known
    std::int64_t TimesDropped = 0;
    std::int64_t ZeroDatesNulled = 0;
    std::int64_t TextsCut = 0;
    std::int64_t NumbersRounded = 0;
  };

  void BuildParamNames();
  void ClassifyFields();
  TKind KindOfType(TFieldType type) const;
  void ConvertNumber(int index, const std::string& text, TSqlValue& out);
  void ConvertBoolean(const std::string& text, TSqlValue& out) const;
  void ConvertDate(int index, const std::string& text, TSqlValue& out);
  void ConvertText(int index, const std::string& text, TSqlValue& out);
  std::string FormatFieldDate(int index, const std::string& text);
  TTableStruct& S() const;

  TTableStruct* struct_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
  std::unique_ptr<TNumberFormatParser> numberParser_;
  std::vector<std::string> paramNames_;
  std::vector<std::string> placeholders_;
  std::vector<std::string> dateFields_;
  std::vector<std::string> numberFields_;
  std::vector<std::string> lobFields_;
  std::vector<std::string> sampleNumericFields_;
  std::vector<TFieldState> fields_;
  bool storeReportsChanges_ = false;
  bool keepsMilliseconds_ = false;
  std::string cleaned_;  // a value with its line breaks replaced
};

// The DBF date text of a value written exactly in an ISO date format
// ("yyyy-mm-dd", with " hh24:mi:ss" or "Thh24:mi:ss" and fraction digits),
// as the DBF date parser (keeping milliseconds) would give it; nothing for
// any other value or format.
std::optional<std::string> IsoDateText(std::string_view value, std::string_view format);
// The same into `out`; false (and `out` as it was) when there is none.
bool PutIsoDateText(std::string_view value, std::string_view format, std::string& out);

}  // namespace tabulith
