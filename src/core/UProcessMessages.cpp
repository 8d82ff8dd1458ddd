#include "UProcessMessages.h"

namespace tabulith {

namespace {

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void SetProcessMessagesHandler(std::function<void()> handler) {
  Handler() = std::move(handler);
}

void ProcessMessages() {
  if (Handler()) Handler()();
}

}  // namespace tabulith
