#include "UDataProvider.h"

#include <mutex>

#include "UStringUtil.h"

namespace tabulith {

namespace {

struct TProviderRegistry {
  std::mutex lock;
  std::vector<std::unique_ptr<TDataProvider>> providers;
};

TProviderRegistry& Registry() {
  static TProviderRegistry registry;
  return registry;
}

}  // namespace

void RegisterDataProvider(std::unique_ptr<TDataProvider> provider) {
  if (!provider) return;
  TProviderRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (auto& known : registry.providers) {
    if (SameText(known->Name(), provider->Name())) {
      known = std::move(provider);
      return;
    }
  }
  registry.providers.push_back(std::move(provider));
}

TDataProvider* FindDataProvider(const std::string& name) {
  TProviderRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (auto& known : registry.providers) {
    if (SameText(known->Name(), name)) return known.get();
  }
  return nullptr;
}

}  // namespace tabulith
