#include "UDataMetaData.h"

#include <algorithm>

#include <fmt/printf.h>

#include "UStringUtil.h"

namespace tabulith {

void TDataMetaData::SetRestrictions(const std::vector<std::string>& nameValues) {
  restrictions_.clear();
  for (const std::string& entry : nameValues) {
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      SetRestriction(entry, std::string());
    } else {
      SetRestriction(entry.substr(0, eq), entry.substr(eq + 1));
    }
  }
}

void TDataMetaData::SetRestriction(const std::string& name, const std::string& value) {
  restrictions_[UpperCase(Trim(name))] = value;
}

void TDataMetaData::Open() {
  Close();
  if (!connection_) throw Exception("Connection is not set");
  result_ = connection_->Engine().GetMetaData(kind_, restrictions_);
  ApplyRestrictionsToRows();
  row_ = 0;
  active_ = true;
}

void TDataMetaData::ApplyRestrictionsToRows() {
  for (const auto& [name, value] : restrictions_) {
    if (value.empty()) continue;
    auto column = std::find_if(result_.Columns.begin(), result_.Columns.end(),
                               [&](const std::string& c) { return SameText(c, name); });
    if (column == result_.Columns.end()) continue;
    std::size_t index = static_cast<std::size_t>(column - result_.Columns.begin());
    auto& rows = result_.Rows;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const std::vector<TDataValue>& row) {
                                const TDataValue& cell = row[index];
                                return !cell.IsNullOrEmpty() && !SameText(cell.AsString(), value);
                              }),
               rows.end());
  }
}

void TDataMetaData::Close() {
  active_ = false;
  result_ = TMetaDataResult();
  row_ = 0;
}

void TDataMetaData::Next() {
  if (!Eof()) ++row_;
}

const TDataValue& TDataMetaData::FieldByName(const std::string& name) const {
  auto column = std::find_if(result_.Columns.begin(), result_.Columns.end(),
                             [&](const std::string& c) { return SameText(c, name); });
  if (column == result_.Columns.end()) {
    throw Exception(fmt::sprintf("Field \"%s\" not found", name));
  }
  if (Eof()) throw Exception("No current row");
  return result_.Rows[row_][static_cast<std::size_t>(column - result_.Columns.begin())];
}

}  // namespace tabulith
