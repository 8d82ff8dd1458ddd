/*
 * Keeps one process-wide query window maker in a function-local static; SetQueryWindowMaker
 * replaces it, HasQueryWindowMaker tests it, and NewQueryWindow calls it only when it is set.
 */
#include "UQueryWindow.h"

namespace tabulith {

namespace {

TQueryWindowMaker& Maker() {
  static TQueryWindowMaker maker;
  return maker;
}

}  // namespace

void SetQueryWindowMaker(TQueryWindowMaker maker) {
  Maker() = std::move(maker);
}

bool HasQueryWindowMaker() {
  return static_cast<bool>(Maker());
}

TQueryWindow* NewQueryWindow(TConnectionDBObjectFactory* factory, QWidget* parent) {
  return Maker() ? Maker()(factory, parent) : nullptr;
}

}  // namespace tabulith
