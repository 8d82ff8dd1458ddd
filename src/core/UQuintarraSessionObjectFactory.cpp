#include "UQuintarraSessionObjectFactory.h"

namespace tabulith {

TQuintarraSessionObjectFactory::TQuintarraSessionObjectFactory() {
  RegisterAll();
}

void TQuintarraSessionObjectFactory::RegisterSessionTypes() {
  RegisterSessionType(".jif", kConvertTypeJsonToTable);
  RegisterSessionType(".jin", kConvertTypeJsonSetToTable);
}

void TQuintarraSessionObjectFactory::RegisterSessionFileSettings() {
  RegisterSessionFileSetting(
      kConvertTypeJsonToTable,
      {"1To1SessionList", "1 To 1 Json Import Session (*.jif)|*.jif", "jif", "Load"});
  RegisterSessionFileSetting(
      kConvertTypeJsonSetToTable,
      {"NTo1SessionList", "N To 1 Json Import Session (*.jin)|*.jin", "jin", "Load"});
}

void TQuintarraSessionObjectFactory::RegisterClasses() {
  RegisterSourceClass("Json", "SourceUIPackage", "JsonSourceUIPackage");
  RegisterSourceClass("Json", "SourceOptions", "JsonSourceOptions");
  RegisterSourceClass("Json", "SourceController", "JsonSourceController");
  RegisterSourceClass("Json", "SourceSetChoiceUIPackage", "FolderChoiceUIPackage");
  RegisterSourceClass("Json", "SourceSetChoiceOptions", "FolderChoiceOptions");
  RegisterSourceClass("Json", "SourceSetChoiceController", "FolderChoiceController");
  RegisterDestClass("Table", "DestUIPackage", "TableDestUIPackage");
  RegisterDestClass("Table", "DestOptions", "TableDestOptions");
  RegisterDestClass("Table", "DestController", "TableDestController");
}

}  // namespace tabulith
