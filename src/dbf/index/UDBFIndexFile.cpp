#include "UDBFIndexFile.h"

#include <array>

#include "UCDXFile.h"
#include "UException.h"
#include "UMDXFile.h"
#include "UStringUtil.h"

namespace tabulith::dbf {

namespace {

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
  IndexClasses().at(type) = indexClass;
}

TDBFIndexClass RegisteredIndexClass(TIndexFileType type) {
  return IndexClasses().at(type);
}

bool TDBFIndexFile::GetIndexHasFilter(int idxNo) const {
  return !Trim(GetIndexFilterText(idxNo)).empty();
}

}  // namespace tabulith::dbf
