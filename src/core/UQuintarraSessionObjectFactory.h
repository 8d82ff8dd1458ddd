#pragma once

#include "UConvertSessionObjectFactory.h"

// The session kinds and classes of this program: JSON files and folders of
// JSON files into a table. The classes named here are registered by the
// layers that implement them (see RegisterJsonSessionClasses and the
// destination layer).
namespace tabulith {

inline constexpr const char* kConvertTypeJsonToTable = "JsonToTable";
inline constexpr const char* kConvertTypeJsonSetToTable = "JsonSetToTable";

class TQuintarraSessionObjectFactory : public TConvertSessionObjectFactory {
 public:
  TQuintarraSessionObjectFactory();

  // ".jif" gives "JsonToTable", ".jin" "JsonSetToTable".
  void RegisterSessionTypes() override;
  void RegisterSessionFileSettings() override;
  void RegisterExtraTypes() override {}
  void RegisterClasses() override;
};

}  // namespace tabulith
