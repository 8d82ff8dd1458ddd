#pragma once

#include <map>
#include <string>
#include <vector>

#include "UVirtualValue.h"

// The metadata of a connected folder: tables, columns and index tags, with
// the standard result columns of each kind.
namespace tabulith::dbf {

class TDBFConnection;

struct TDBFMetaDataResult {
  std::vector<std::string> Columns;
  std::vector<std::vector<TVariant>> Rows;
};

class TDBFMetaData {
 public:
  explicit TDBFMetaData(TDBFConnection& connection) : connection_(connection) {}

  // `kind` is one of "MetaDataKinds", "Restrictions", "Tables", "Columns",
  // "Indexes", "IndexColumns", "Constraints", "ConstraintColumns" (any letter
  // case); restrictions are keyed by their upper-case names and compared
  // ignoring case. Other kinds fail with "Unsupported metadata kind";
  // "Constraints" without TABLE_NAME with "%s restriction must be set".
  TDBFMetaDataResult Get(const std::string& kind,
                         const std::map<std::string, std::string>& restrictions);

 private:
  void GetTables(TDBFMetaDataResult& result, const std::string& tableName);
  void GetColumns(TDBFMetaDataResult& result, const std::string& tableName,
                  const std::string& columnName);
  void GetIndexes(TDBFMetaDataResult& result, const std::string& tableName,
                  const std::string& indexName, bool withColumns);

  TDBFConnection& connection_;
};

}  // namespace tabulith::dbf
