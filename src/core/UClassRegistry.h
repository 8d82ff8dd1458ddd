#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "UClassName.h"
#include "UException.h"

// The process-wide registry of classes that sessions create by name. The
// layers above the engine (JSON source, table destination, windows) register
// their classes under the qualified name "U" + stem + ".T" + stem, so the
// engine can create them from the names its factory tables hold without
// depending on those layers.
namespace tabulith {

// The root of every class that can be created by name.
class TRegisteredObject {
 public:
  virtual ~TRegisteredObject() = default;
};

using TClassConstructor = std::function<std::unique_ptr<TRegisteredObject>()>;

// "U" + name + ".T" + name: "JsonSourceOptions" gives
// "UJsonSourceOptions.TJsonSourceOptions".
std::string QualifiedClassNameOf(std::string_view name);

class TClassRegistry {
 public:
  // Adds or replaces a class.
  static void Register(const std::string& qualifiedName, TClassConstructor constructor);
  template <class T>
  static void Register(std::string_view name) {
    Register(QualifiedClassNameOf(name), [] { return std::make_unique<T>(); });
  }
  static bool IsRegistered(const std::string& qualifiedName);
  static void Unregister(const std::string& qualifiedName);
  // Creates an object of the class. An unknown name is logged at error on
  // "Global" and raised as Exception "Can not find class type: <name>".
  static std::unique_ptr<TRegisteredObject> Create(const std::string& qualifiedName);
};

// Creates the class `name` (a stem such as "JsonSourceOptions") and checks that
// it derives from TBase; otherwise raises Exception "Cast Error: <base> to
// T<name>, Real type: <class>".
template <class TBase>
std::unique_ptr<TBase> CreateClassByName(std::string_view name, std::string_view baseName) {
  std::unique_ptr<TRegisteredObject> object = TClassRegistry::Create(QualifiedClassNameOf(name));
  auto* typed = dynamic_cast<TBase*>(object.get());
  if (!typed) {
    throw Exception("Cast Error: " + std::string(baseName) + " to T" + std::string(name) +
                    ", Real type: " + ClassNameOf(typeid(*object)));
  }
  object.release();
  return std::unique_ptr<TBase>(typed);
}

}  // namespace tabulith
