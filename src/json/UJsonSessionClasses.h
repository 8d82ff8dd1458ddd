#pragma once

// Makes the JSON source's option classes ("JsonSourceOptions",
// "FolderChoiceOptions") known to the class registry, so the session object
// factory can create them by name. Call once at start, before sessions are
// created; calling it again does no harm.
namespace tabulith {

void RegisterJsonSessionClasses();

}  // namespace tabulith
