/*
 * Answers metadata queries about the folder's tables. Get picks the kind by name, ignoring case,
 * reads its filters from the restrictions map and fills a result of column names and rows of
 * variants. Tables is read from the registry alone and opens no file. Columns and Indexes first
 * acquire each matching table, which registers it with the SQL engine, and Indexes also opens the
 * table's file for the read when no statement has it open. Shown names follow the connection's
 * IdentifierCase option, and Constraints and ConstraintColumns give their columns but no rows.
 */
#include "UDBFMetaData.h"

#include <fmt/printf.h>

#include "UDBFConnection.h"
#include "UException.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// A restriction that is absent comes back as an empty string, which Passes treats as no filter at
// all.
std::string Restriction(const std::map<std::string, std::string>& restrictions,
                        const std::string& name) {
  auto found = restrictions.find(name);
  return found == restrictions.end() ? std::string() : found->second;
}

// An empty filter lets every value through; otherwise SameText compares them without regard to
// case.
bool Passes(const std::string& filter, const std::string& value) {
  return filter.empty() || SameText(filter, value);
}

// icOriginal, and any value other than icLower or icUpper, leaves the name as it is.
std::string ApplyCase(const std::string& name, TDBFIdentifierCase identifierCase) {
  if (identifierCase == icLower) return LowerCase(name);
  if (identifierCase == icUpper) return UpperCase(name);
  return name;
}

TVariant Text(const std::string& text) {
  return TVariant::FromString(text);
}

// Opens the table file for the duration of a metadata read when no
// statement has it open.
class TOpenForMetadata {
 public:
  // opened_ records whether this guard opened the file, so the destructor closes only what the
  // guard itself opened and leaves a statement's open file alone.
  explicit TOpenForMetadata(TDBFData& data) : data_(data), opened_(!data.Active()) {
    if (opened_) data_.File().Open(true, false);
  }
  // Failures of Close are swallowed so that nothing escapes the destructor, which would end the
  // program if it ran while an exception from the read was unwinding.
  ~TOpenForMetadata() {
    if (!opened_) return;
    try {
      data_.Close();
    } catch (...) {
      // A read-only file has nothing to flush.
    }
  }
  // The guard cannot be copied, so each opening it makes is closed once.
  TOpenForMetadata(const TOpenForMetadata&) = delete;
  TOpenForMetadata& operator=(const TOpenForMetadata&) = delete;

 private:
  TDBFData& data_;
  bool opened_;
};

}  // namespace

// TABLE_NAME is read once here and serves every kind that takes it; an empty value means all
// tables.
TDBFMetaDataResult TDBFMetaData::Get(const std::string& kind,
                                     const std::map<std::string, std::string>& restrictions) {
  TDBFMetaDataResult result;
  const std::string table = Restriction(restrictions, "TABLE_NAME");
  // Lists the eight kinds this method accepts, one row each.
  if (SameText(kind, "MetaDataKinds")) {
    result.Columns = {"METADATA_NAME"};
    for (const char* name : {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Indexes",
                             "IndexColumns", "Constraints", "ConstraintColumns"}) {
      result.Rows.push_back({Text(name)});
    }
  } else if (SameText(kind, "Restrictions")) {
    result.Columns = {"METADATA_NAME", "RESTRICTION_NAME"};
    const std::pair<const char*, const char*> pairs[] = {{"Tables", "TABLE_NAME"},
                                                         {"Columns", "TABLE_NAME"},
                                                         {"Columns", "COLUMN_NAME"},
                                                         {"Indexes", "TABLE_NAME"},
                                                         {"Indexes", "INDEX_NAME"},
                                                         {"IndexColumns", "TABLE_NAME"},
                                                         {"IndexColumns", "INDEX_NAME"},
                                                         {"Constraints", "TABLE_NAME"},
                                                         {"Constraints", "CONSTRAINT_NAME"},
                                                         {"Constraints", "CONSTRAINT_TYPE"},
                                                         {"ConstraintColumns", "TABLE_NAME"},
                                                         {"ConstraintColumns", "CONSTRAINT_NAME"},
                                                         {"ConstraintColumns", "COLUMN_NAME"}};
    // Only the pairs of the wanted kind are kept, so "columns" gives the two Columns rows, and an
    // empty METADATA_NAME gives all thirteen.
    std::string wanted = Restriction(restrictions, "METADATA_NAME");
    for (const auto& [name, restriction] : pairs) {
      if (Passes(wanted, name)) result.Rows.push_back({Text(name), Text(restriction)});
    }
  } else if (SameText(kind, "Tables")) {
    GetTables(result, table);
  } else if (SameText(kind, "Columns")) {
    GetColumns(result, table, Restriction(restrictions, "COLUMN_NAME"));
  } else if (SameText(kind, "Indexes")) {
    GetIndexes(result, table, Restriction(restrictions, "INDEX_NAME"), false);
  } else if (SameText(kind, "IndexColumns")) {
    GetIndexes(result, table, Restriction(restrictions, "INDEX_NAME"), true);
  } else if (SameText(kind, "Constraints")) {
    // Constraints demands a table name even though it returns no rows.
    if (table.empty()) throw Exception(fmt::sprintf("%s restriction must be set", "TABLE_NAME"));
    result.Columns = {"TABLE_CATALOG",   "TABLE_SCHEMA",  "TABLE_NAME",   "CONSTRAINT_NAME",
                      "CONSTRAINT_TYPE", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"};
  } else if (SameText(kind, "ConstraintColumns")) {
    result.Columns = {"TABLE_CATALOG",   "TABLE_SCHEMA", "TABLE_NAME",
                      "CONSTRAINT_NAME", "COLUMN_NAME",  "COLUMN_POSITION"};
  } else {
    throw Exception("Unsupported metadata kind");
  }
  return result;
}

void TDBFMetaData::GetTables(TDBFMetaDataResult& result, const std::string& tableName) {
  result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
  TDBFIdentifierCase identifierCase = connection_.IdentifierCase();
  for (const auto& table : connection_.DatabaseObject().Tables().Items()) {
    std::string name = ApplyCase(table->TableName, identifierCase);
    // Passes ignores case, so applying IdentifierCase before the test does not change which tables
    // pass.
    if (!Passes(tableName, name)) continue;
    result.Rows.push_back({TVariant::Null(), Text(table->SchemaName), Text(name), Text("TABLE")});
  }
}

void TDBFMetaData::GetColumns(TDBFMetaDataResult& result, const std::string& tableName,
                              const std::string& columnName) {
  result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",   "COLUMN_NAME",
                    "POSITION",      "DATA_TYPE",    "DATA_LENGTH",  "DATA_PRECISION",
                    "DATA_SCALE",    "NULLABLE",     "DEFAULT_VALUE"};
  TDBFDatabase& database = connection_.DatabaseObject();
  TDBFIdentifierCase identifierCase = connection_.IdentifierCase();
  std::vector<std::string> names;
  // Names are gathered before any table is acquired, so the loop does not walk Items() while
  // AcquireTable works on the same registry.
  for (const auto& table : database.Tables().Items()) {
    if (Passes(tableName, table->TableName)) names.push_back(table->TableName);
  }
  for (const std::string& name : names) {
    TDBFTable* table = database.AcquireTable(name);
    // AcquireTable returns nullptr when the folder has no file for the name, and such a table is
    // skipped.
    if (!table) continue;
    TDBFData& data = *table->VirtualTable->Data;
    std::string shownTable = ApplyCase(table->TableName, identifierCase);
    for (const TVirtualFieldDesc& field : data.Fields()) {
      if (field.Hidden || !Passes(columnName, field.Name)) continue;
      // A field of the double DBF type is shown as DOUBLE instead of its generic data type name.
      std::string typeName = field.DbfType == kDbfTypeDouble
                                 ? std::string("DOUBLE")
                                 : std::string(VirtualDataTypeName(field.DataType));
      // POSITION is 1-based (FieldNo + 1); NULLABLE is 0 for a required field and 1 otherwise;
      // length, precision, scale and default start null.
      std::vector<TVariant> row = {TVariant::Null(),
                                   Text(table->SchemaName),
                                   Text(shownTable),
                                   Text(field.Name),
                                   TVariant::FromInt(field.FieldNo + 1),
                                   Text(ApplyCase(typeName, identifierCase)),
                                   TVariant::Null(),
                                   TVariant::Null(),
                                   TVariant::Null(),
                                   TVariant::FromInt(field.Required ? 0 : 1),
                                   TVariant::Null()};
      // A scaled field reports its length as precision: Length 10 with Scale 2 gives
      // DATA_PRECISION 10, DATA_SCALE 2 and a null DATA_LENGTH, while Length 20 with Scale 0 gives
      // DATA_LENGTH 20.
      if (field.Scale > 0) {
        row[7] = TVariant::FromInt(field.Length);
        row[8] = TVariant::FromInt(field.Scale);
      } else if (field.Length != 0) {
        row[6] = TVariant::FromInt(field.Length);
      }
      if (!field.DefaultValue.IsNullOrEmpty()) row[10] = field.DefaultValue;
      result.Rows.push_back(std::move(row));
    }
  }
}

void TDBFMetaData::GetIndexes(TDBFMetaDataResult& result, const std::string& tableName,
                              const std::string& indexName, bool withColumns) {
  result.Columns = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                    "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"};
  // IndexColumns adds the column, position and sort order; Indexes adds the UNIQUE flag instead.
  if (withColumns) {
    result.Columns.insert(result.Columns.end(), {"COLUMN_NAME", "COLUMN_POSITION", "SORT_ORDER"});
  } else {
    result.Columns.push_back("UNIQUE");
  }
  // Tags are reported without a name, so a name restriction finds none.
  if (!indexName.empty()) return;
  TDBFDatabase& database = connection_.DatabaseObject();
  TDBFIdentifierCase identifierCase = connection_.IdentifierCase();
  std::vector<std::string> names;
  for (const auto& table : database.Tables().Items()) {
    if (Passes(tableName, table->TableName)) names.push_back(table->TableName);
  }
  for (const std::string& name : names) {
    TDBFTable* table = database.AcquireTable(name);
    if (!table) continue;
    TDBFData& data = *table->VirtualTable->Data;
    // The guard lives for one loop pass, so a file it opened closes at the end of that pass, even
    // when the table turns out to have no index file.
    TOpenForMetadata open(data);
    TDBFIndexFile* index = data.File().IndexFile();
    if (!index) continue;
    std::string shownTable = ApplyCase(table->TableName, identifierCase);
    // Each tag of the index file gives one row, and its INDEX_NAME is always the empty string.
    for (int tag = 0; tag < index->GetIndexCount(); ++tag) {
      std::vector<TVariant> row = {TVariant::Null(), Text(table->SchemaName), Text(shownTable),
                                   TVariant::Null(), Text(table->SchemaName), Text("")};
      if (!withColumns) {
        row.push_back(TVariant::FromInt(index->GetIndexIsUnique(tag) ? 1 : 0));
      } else {
        std::vector<std::string> fields = index->GetIndexExpressionFields(tag);
        // A tag reports only the first field its expression names, or the whole expression text
        // when it names none.
        std::string column = fields.empty() ? index->GetIndexExpressionText(tag) : fields.front();
        int fieldNo = data.File().GetFieldNo(column);
        row.push_back(Text(ApplyCase(column, identifierCase)));
        // COLUMN_POSITION is the 0-based field number, unlike POSITION in Columns, and null when
        // the column is no field of the file.
        row.push_back(fieldNo >= 0 ? TVariant::FromInt(fieldNo) : TVariant::Null());
        row.push_back(Text(index->GetIndexIsDescending(tag) ? "DESC" : "ASC"));
      }
      result.Rows.push_back(std::move(row));
    }
  }
}

}  // namespace tabulith::dbf
