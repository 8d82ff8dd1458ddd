/*
 * Keeps a process-wide map from qualified class names to constructors, guarded by one mutex.
 * Register replaces any existing entry. Create copies the constructor under the lock and calls it
 * after the lock is released, and an unknown name is logged and throws.
 */
#include "UClassRegistry.h"

#include <map>
#include <mutex>

#include "ULogger.h"

namespace tabulith {

namespace {

struct TRegistryData {
  std::mutex mutex;
  std::map<std::string, TClassConstructor> classes;
};

TRegistryData& Registry() {
  // The function-local static is built on first use, and C++11 makes that initialisation
  // thread-safe.
  static TRegistryData data;
  return data;
}

}  // namespace

std::string QualifiedClassNameOf(std::string_view name) {
  // For example, "Foo" gives "UFoo.TFoo".
  std::string qualified(1, 'U');
  qualified.append(name).append(".T").append(name);
  return qualified;
}

void TClassRegistry::Register(const std::string& qualifiedName, TClassConstructor constructor) {
  std::lock_guard lock(Registry().mutex);
  Registry().classes[qualifiedName] = std::move(constructor);
}

bool TClassRegistry::IsRegistered(const std::string& qualifiedName) {
  std::lock_guard lock(Registry().mutex);
  return Registry().classes.count(qualifiedName) > 0;
}

void TClassRegistry::Unregister(const std::string& qualifiedName) {
  std::lock_guard lock(Registry().mutex);
  Registry().classes.erase(qualifiedName);
}

std::unique_ptr<TRegisteredObject> TClassRegistry::Create(const std::string& qualifiedName) {
  // The constructor is copied out so it runs without the lock held, which lets it call back into
  // the registry without deadlocking on the non-recursive mutex.
  TClassConstructor constructor;
  {
    std::lock_guard lock(Registry().mutex);
    auto found = Registry().classes.find(qualifiedName);
    if (found != Registry().classes.end()) constructor = found->second;
  }
  // An unknown name or an empty constructor is logged as an error before the exception is thrown.
  if (!constructor) {
    std::string message = "Can not find class type: " + qualifiedName;
    TLog::GetLogger().Error(message);
    throw Exception(message);
  }
  return constructor();
}

}  // namespace tabulith
