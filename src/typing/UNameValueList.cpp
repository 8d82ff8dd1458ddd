#include "UNameValueList.h"

#include "UStringUtil.h"

namespace tabulith {

int TNameValueList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].first, name)) return static_cast<int>(i);
  return -1;
}

std::string TNameValueList::Value(std::string_view name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TNameValueList::SetValue(std::string_view name, std::string value) {
  int index = IndexOfName(name);
  if (index < 0)
    Add(std::string(name), std::move(value));
  else
    SetValueFromIndex(index, std::move(value));
}

std::vector<std::string> TNameValueList::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(items_.size());
  for (const auto& [name, value] : items_) texts.push_back(name + "=" + value);
  return texts;
}

}  // namespace tabulith
