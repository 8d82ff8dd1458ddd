#pragma once

namespace tabulith {

struct TAppHooks;

// Registers the destination's classes under the names sessions and factories
// create them by: the table destination options and the DBF dictionary,
// helper, logon options, table creator and writer.
void RegisterDestinationClasses();

// Lets the application create its destination database factory (a
// TConnectionDBObjectFactory of the type it asks for) and the conversion
// factory bound to its connection.
void InstallDestinationHooks(TAppHooks& hooks);

}  // namespace tabulith
