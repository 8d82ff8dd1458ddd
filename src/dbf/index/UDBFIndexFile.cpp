/*
 * Keeps a table of index format factories, indexed by TIndexFileType, and the default behaviour of
 * TDBFIndexFile that formats may override. TIndexKeyList packs all keys into one string, with an
 * offset list marking where each key starts. The default RebuildIndex empties the tags and then
 * feeds every key back through Add.
 */
#include "UDBFIndexFile.h"

#include <array>

#include "UCDXFile.h"
#include "UException.h"
#include "UMDXFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

// Slots 1 and 2 start with the MDX and CDX factories and the others stay empty until registered.
std::array<TDBFIndexClass, 5>& IndexClasses() {
  static std::array<TDBFIndexClass, 5> classes{nullptr, &TMDXFile::Make, &TCDXFile::Make, nullptr,
                                               nullptr};
  return classes;
}

}  // namespace

void TDBFIndexFile::AddExpressionIndex(const std::string& /*indexName*/,
                                       const std::string& /*expression*/, char /*keyType*/,
                                       int /*keyLength*/) {
  throw Exception("CREATE INDEX on an expression is not supported");
}

void RegisterIndexClass(TIndexFileType type, TDBFIndexClass indexClass) {
  // `at` throws std::out_of_range for a type past the five slots.
  IndexClasses().at(type) = indexClass;
}

TDBFIndexClass RegisteredIndexClass(TIndexFileType type) {
  return IndexClasses().at(type);
}

void TIndexKeyList::Add(std::string_view key, TRecNo recNo) {
  bytes_.append(key);
  // `starts_` begins as {0}, so key i spans starts_[i] to starts_[i+1]. Adding "AB" then "C" gives
  // starts 0, 2, 3.
  starts_.push_back(bytes_.size());
  recNos_.push_back(recNo);
}

void TIndexKeyList::Clear() {
  bytes_.clear();
  // This restores the leading 0 that Key needs.
  starts_.assign(1, 0);
  recNos_.clear();
}

void TDBFIndexFile::RebuildIndex(const std::vector<TIndexKeyList>& keys) {
  ZapIndex();
  for (std::size_t tag = 0; tag < keys.size(); ++tag) {
    for (std::size_t i = 0; i < keys[tag].Size(); ++i) {
      // The tag number is the list's position in `keys`.
      Add(static_cast<int>(tag), keys[tag].RecNo(i), std::string(keys[tag].Key(i)));
    }
  }
}

const std::string& TDBFIndexFile::NoText() {
  static const std::string empty;
  return empty;
}

bool TDBFIndexFile::GetIndexHasFilter(int idxNo) const {
  // A filter text made only of blanks counts as no filter.
  return !TrimView(GetIndexFilterText(idxNo)).empty();
}

}  // namespace tabulith::dbf
