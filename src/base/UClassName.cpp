/*
 * Turns a type_info into the unqualified class name. It demangles through the Itanium ABI call,
 * keeps the raw name when that fails, and drops everything up to the last "::".
 */
#include "UClassName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tabulith {

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace tabulith
