#pragma once

#include <functional>

// Long operations (the record loop, downloads) call ProcessMessages between
// steps so that a window can repaint and its Stop button can act. The window
// installs the handler; without one the call does nothing.
namespace tabulith {

void SetProcessMessagesHandler(std::function<void()> handler);
void ProcessMessages();

}  // namespace tabulith
