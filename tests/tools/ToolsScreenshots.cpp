// Takes the README's picture of the SQL console: the main window with a
// query window whose SELECT filled the grid. Run by scripts/screenshots.sh
// under a virtual display; writes the PNG file into the folder given as the
// only argument.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "UConfigSettings.h"
#include "UDBObjectFactory.h"
#include "UDestinationClasses.h"
#include "UGuiApp.h"
#include "UJsonSessionClasses.h"
#include "UMainDialogs.h"
#include "UMainForm.h"
#include "UNameValueList.h"
#include "UQuintarraSessionObjectFactory.h"
#include "USqlForm.h"

using namespace tabulith;

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is expected; anything else prints the usage and exits
  // with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: tools_screenshots <folder>\n");
    return 2;
  }
  // The folder is made absolute at once, from the folder the program was started in.
  std::string out = std::filesystem::absolute(argv[1]).string();
  std::string work = std::filesystem::temp_directory_path() / "tabulith-tools-screenshots";
  // Clearing the work folder first gives every run the same empty database, config and documents
  // folders.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/db");
  // Both variables are set before QApplication and the settings are created, so config and
  // documents go into the work folder.
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work + "/documents").c_str(), 1);
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName("Tabulith");
  SetConfigSettings(TConfigSettings());
  RegisterJsonSessionClasses();
  RegisterDestinationClasses();
  RegisterWindowLayer();
  InstallSqlConsole();
  TConnectionDBObjectFactory destination("DBF");
  TConnectionDBConvertObjectFactory convert(&destination.GetConnection());
  SetTargetDatabase(&destination, &convert);
  TNameValueList params;
  params.SetValue("dbf_database", work + "/db");
  params.SetValue("dbf_format", "dfdBaseIV");
  destination.GetDBLogon().LogonByCmdLine(params);
  // Four orders for three customers, the first customer ordering twice. The grouped query below
  // therefore shows three rows ordered by total: 99.95, then 12.5 + 31 = 43.5, then -4.2.
  destination.GetSqlExecutor().Execute(
      "create table orders (id numeric(5,0), customer char(30), total numeric(10,2), "
      "ordered date);"
      "insert into orders values (1, 'Zoë Müller', 12.5, '2024-03-05');"
      "insert into orders values (2, 'Åke Berg', 99.95, '2024-03-06');"
      "insert into orders values (3, 'O''Neil', -4.2, '2024-03-07');"
      "insert into orders values (4, 'Zoë Müller', 31, '2024-03-09');"
      "create table customers (id numeric(5,0), name char(30))");

  TStartTaskDlg::WriteNotShowLaunch(true);
  std::filesystem::create_directories(out);
  TQuintarraSessionObjectFactory sessions;
  TWindowContext context{&sessions, &destination, nullptr};
  TMainForm form(context);
  form.resize(1000, 620);
  form.show();
  // The title with its leading blank is the one the main window gives its own query tabs.
  TQueryWindow* window = form.OpenQueryWindow(" Query");
  // DEFINE t=orders is substituted into &&t before the select runs.
  window->SetSqlText(
      "DEFINE t=orders\n"
      "select customer, count(*) as orders, sum(total) as total\n"
      "  from &&t\n"
      " group by customer\n"
      " order by total desc");
  window->RunSql();
  // Lets pending layout and paint events through before the grab.
  QApplication::processEvents();
  std::string file = out + "/sql-console.png";
  // 1000 x 620 scaled by 0.8 gives an 800 x 496 picture.
  form.grab()
      .scaled(form.size() * 0.8, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .save(QString::fromStdString(file), "PNG");
  std::printf("%s\n", file.c_str());
  // Clears the target before destination and convert go out of scope.
  SetTargetDatabase(nullptr, nullptr);
  return 0;
}
