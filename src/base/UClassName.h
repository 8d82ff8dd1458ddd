#pragma once

#include <string>
#include <typeinfo>

namespace tabulith {

// The unqualified class name of a type ("TJsonReader"), for debug texts that
// name the class of an object.
std::string ClassNameOf(const std::type_info& type);

}  // namespace tabulith
