#pragma once

#include <QWidget>
#include <string>

#include "UClassName.h"
#include "UException.h"
#include "UUIUtil.h"

// Control bags: a UI package finds the controls of one part of a page by
// their object names, so a page's layout can change without its controller.
namespace tabulith {

// The widget named `name` on `page`, of class T. A missing name raises "Can
// not find '<name>' in '<page>'"; a control of another class is a
// programming error, raised as "Cast Error: ...".
template <class T>
T* FindControl(QWidget* page, const std::string& name) {
  QWidget* found = page->findChild<QWidget*>(QStr(name));
  if (!found)
    throw Exception("Can not find '" + name + "' in '" + StdStr(page->objectName()) + "'");
  T* typed = qobject_cast<T*>(found);
  if (!typed)
    throw Exception("Cast Error: QWidget to " + std::string(T::staticMetaObject.className()) +
                    ", Real type: " + found->metaObject()->className());
  return typed;
}

class TUIPackage {
 public:
  virtual ~TUIPackage() = default;
  // Looks up every control of the package on the page.
  virtual void BindControls(QWidget* page) = 0;
};

}  // namespace tabulith
