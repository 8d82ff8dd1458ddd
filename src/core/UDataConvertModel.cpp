#include "UDataConvertModel.h"

#include "UClassName.h"

namespace tabulith {

bool TDataConvertModel::IsSame(const TDataConvertModel& other) const {
  return typeid(*this) == typeid(other);
}

std::string TDataConvertModel::Description() const {
  return "DataConvertModel class " + ClassNameOf(typeid(*this));
}

}  // namespace tabulith
