#pragma once

#include "UDataProvider.h"

// The provider "DBF": connections to a folder of DBF tables served by the
// DBF engine (TDBFConnection). Options are the engine's connection options
// by name ("Direct", "DBFFormat", "UseUnicode", "CodePage", ...); user name
// and password are accepted and unused, since a folder has no logon.
namespace tabulith {

class TDBFDataProvider : public TDataProvider {
 public:
  std::string Name() const override { return "DBF"; }
  std::unique_ptr<TProviderConnection> CreateConnection() override;
};

// Makes the provider "DBF" known to the connection layer. Safe to call more
// than once.
void RegisterDBFDataProvider();

}  // namespace tabulith
