#include "UJsonSessionClasses.h"

#include "UClassRegistry.h"
#include "UFolderChoiceOptions.h"
#include "UJsonSourceOptions.h"

namespace tabulith {

void RegisterJsonSessionClasses() {
  TClassRegistry::Register<TJsonSourceOptions>("JsonSourceOptions");
  TClassRegistry::Register<TFolderChoiceOptions>("FolderChoiceOptions");
}

}  // namespace tabulith
