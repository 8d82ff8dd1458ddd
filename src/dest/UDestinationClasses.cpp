#include "UDestinationClasses.h"

#include "UAppObjects.h"
#include "UClassRegistry.h"
#include "UDBDictionary.h"
#include "UDBFDBLogonOption.h"
#include "UDBHelper.h"
#include "UDBObjectFactory.h"
#include "UDBWriter.h"
#include "UTableCreator.h"
#include "UTableDestOptions.h"

namespace tabulith {

void RegisterDestinationClasses() {
  TClassRegistry::Register<TTableDestOptions>("TableDestOptions");
  TClassRegistry::Register<TDBFDBDictionary>("DBFDBDictionary");
  TClassRegistry::Register<TDBFDBHelper>("DBFDBHelper");
  TClassRegistry::Register<TDBFDBLogonOption>("DBFDBLogonOption");
  TClassRegistry::Register<TDBFTableCreator>("DBFTableCreator");
  TClassRegistry::Register<TDBFWriter>("DBFWriter");
}

void InstallDestinationHooks(TAppHooks& hooks) {
  hooks.createDBObjectFactory = [](const std::string& dbType) -> std::unique_ptr<TDBObjectFactory> {
    return std::make_unique<TConnectionDBObjectFactory>(dbType);
  };
  hooks.createDBConvertObjectFactory =
      [](TDBObjectFactory* database) -> std::unique_ptr<TDBConvertObjectFactory> {
    auto* factory = dynamic_cast<TConnectionDBObjectFactory*>(database);
    if (!factory) return nullptr;
    return std::make_unique<TConnectionDBConvertObjectFactory>(&factory->GetConnection());
  };
}

}  // namespace tabulith
