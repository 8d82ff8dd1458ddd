#include "UDBFIndexFile.h"

#include <array>

#include "UCDXFile.h"
#include "UMDXFile.h"

namespace tabulith::dbf {

namespace {

std::array<TDBFIndexClass, 5>& IndexClasses() {
  static std::array<TDBFIndexClass, 5> classes{nullptr, &TMDXFile::Make, &TCDXFile::Make, nullptr,
                                               nullptr};
  return classes;
}

}  // namespace

void RegisterIndexClass(TIndexFileType type, TDBFIndexClass indexClass) {
  IndexClasses().at(type) = indexClass;
}

TDBFIndexClass RegisteredIndexClass(TIndexFileType type) {
  return IndexClasses().at(type);
}

}  // namespace tabulith::dbf
