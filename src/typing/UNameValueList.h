#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulith {

// An ordered list of name = value pairs whose names are compared without
// regard to letter case, as the program's field lists are.
class TNameValueList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  void Clear() { items_.clear(); }

  // The position of the first pair with this name, or -1.
  int IndexOfName(std::string_view name) const;
  const std::string& Name(int index) const {
    return items_.at(static_cast<std::size_t>(index)).first;
  }
  const std::string& ValueFromIndex(int index) const {
    return items_.at(static_cast<std::size_t>(index)).second;
  }
  void SetValueFromIndex(int index, std::string value) {
    items_.at(static_cast<std::size_t>(index)).second = std::move(value);
  }
  // The value of the named pair; empty when there is none.
  std::string Value(std::string_view name) const;
  // Sets the value of the named pair, appending the pair when there is none.
  void SetValue(std::string_view name, std::string value);
  // Appends a pair even when the name is already there.
  void Add(std::string name, std::string value) {
    items_.emplace_back(std::move(name), std::move(value));
  }
  // "name=value" for each pair, in order.
  std::vector<std::string> Texts() const;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace tabulith
