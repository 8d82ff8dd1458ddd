#include "UDataReader.h"

#include <algorithm>

#include "UClassName.h"
#include "UStringUtil.h"

namespace tabulith {

std::string TDataReader::PositionText() const { return " Row " + std::to_string(RowIndex()); }

std::string TDataReader::DebugInfo() const {
  return "DataReader class " + ClassNameOf(typeid(*this)) + "\r\n" + " Desc: " + Description();
}

void TDataReader::OpenFirst(std::int64_t) { Open(); }

std::string TFilterDataReader::DebugInfo() const {
  return "FilterDataReader class " + ClassNameOf(typeid(*this)) + "\r\n" + " " + inner_.DebugInfo();
}

TPartColumnDataReader::TPartColumnDataReader(TDataReader& inner,
                                             const std::vector<std::string>& columnIndexes)
    : TFilterDataReader(inner) {
  columnIndexes_.reserve(columnIndexes.size());
  for (const std::string& text : columnIndexes)
    columnIndexes_.push_back(static_cast<int>(StrToInt64(text)));
}

int TPartColumnDataReader::InnerIndex(int index) const {
  return index >= 0 && index < ColumnCount() ? columnIndexes_[static_cast<std::size_t>(index)] : -1;
}

std::string TPartColumnDataReader::ColumnName(int index) const {
  int inner = InnerIndex(index);
  return inner < 0 ? std::string() : inner_.ColumnName(inner);
}

std::string TPartColumnDataReader::Value(int index) {
  int inner = InnerIndex(index);
  return inner < 0 ? std::string() : inner_.Value(inner);
}

std::string TPartColumnDataReader::FilteredValue(int index) {
  int inner = InnerIndex(index);
  return inner < 0 ? std::string() : inner_.FilteredValue(inner);
}

const std::string& TPartColumnDataReader::FilteredValueText(int index, std::string& scratch) {
  int inner = InnerIndex(index);
  if (inner >= 0) return inner_.FilteredValueText(inner, scratch);
  scratch.clear();
  return scratch;
}

TPartColumnDataReader& TPartColumnDataReaderAdapter::GetReader(
    TDataReader& inner, const std::vector<std::string>& columnIndexes) {
  reader_.reset();
  reader_ = std::make_unique<TPartColumnDataReader>(inner, columnIndexes);
  return *reader_;
}

std::int64_t TPartRowDataReader::RowCount() const {
  std::int64_t count = std::min(inner_.RowCount() + 1 - startRow_, loadCount_);
  return count < 0 ? 0 : count;
}

}  // namespace tabulith
