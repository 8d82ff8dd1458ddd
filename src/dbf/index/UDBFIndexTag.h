#pragma once

#include <string>
#include <vector>

// Helpers shared by the index formats for a tag's key expression.
namespace tabulith::dbf {

class TDBFDBase;

// Upper-case names of the table's fields that `expression` refers to, in the
// order met, each once. A single field name gives that field.
std::vector<std::string> IndexExpressionFields(const TDBFDBase& table,
                                               const std::string& expression);

}  // namespace tabulith::dbf
