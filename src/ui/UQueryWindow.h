#pragma once

#include <QWidget>
#include <functional>
#include <string>

// The query windows the main window opens as tab pages ("Sql Query", "Open
// Sql File", "View Table Data", workspaces). The window layer only knows
// this interface; the SQL console installs the maker that creates them, so
// the window does not depend on the tools above it.
namespace tabulith {

class TConnectionDBObjectFactory;

class TQueryWindow : public QWidget {
 public:
  using QWidget::QWidget;
  // Puts the text into the editor.
  virtual void SetSqlText(const std::string& text) = 0;
  // Loads the file into the editor; throws when it cannot be read.
  virtual void LoadSqlFile(const std::string& fileName) = 0;
  // Runs the editor's text (or its selection). Errors are shown in the
  // window, never thrown.
  virtual void RunSql() = 0;
  // The SQL file last loaded or saved; empty when there is none.
  virtual std::string FileName() const = 0;
};

// Makes a query window over the factory's connection (not owned), parented
// to `parent`.
using TQueryWindowMaker =
    std::function<TQueryWindow*(TConnectionDBObjectFactory* factory, QWidget* parent)>;

// Installs the maker; an empty one uninstalls it.
void SetQueryWindowMaker(TQueryWindowMaker maker);
bool HasQueryWindowMaker();
// A new window from the installed maker; null when none is installed.
TQueryWindow* NewQueryWindow(TConnectionDBObjectFactory* factory, QWidget* parent);

}  // namespace tabulith
