// Takes the README's pictures of the window: the main window, the JSON
// source page with its tree and preview, the create-table window with the
// proposed table, the destination page with its field map, and the output
// page after a run.
// Run by scripts/screenshots.sh under a virtual display; writes PNG files
// into the folder given as the only argument.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "UConfigSettings.h"
#include "UConvertTypeOptions.h"
#include "UConvertWizard.h"
#include "UDBObjectFactory.h"
#include "UDestinationClasses.h"
#include "UGuiApp.h"
#include "UJsonSessionClasses.h"
#include "UMainDialogs.h"
#include "UMainForm.h"
#include "UNameValueList.h"
#include "UQuintarraSessionObjectFactory.h"

using namespace tabulith;

namespace {

void Save(QWidget* widget, const std::string& file) {
  QApplication::processEvents();
  widget->grab()
      .scaled(widget->size() * 0.8, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .save(QString::fromStdString(file), "PNG");
  std::printf("%s\n", file.c_str());
  std::fflush(stdout);
}

// Runs `action`; the create-table window it opens is pictured and confirmed,
// and the result window that follows is closed.
void CreateTablePictured(const std::function<void()>& action, const std::string& file) {
  QTimer timer;
  timer.setInterval(20);
  bool pictured = false;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (modal->inherits("tabulith::TCreateTableDlg") && !pictured) {
      pictured = true;
      Save(modal, file);
      // Outside this slot: the result window opens inside the click, and a
      // timer does not fire again while its slot runs.
      QPushButton* ok = modal->findChild<QPushButton*>("btnOK");
      QTimer::singleShot(0, ok, [ok] { ok->click(); });
    } else if (modal->inherits("tabulith::TSqlMessageForm")) {
      modal->findChild<QPushButton*>("btnClose")->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // Nothing should be refused here; say what was, and go on.
      std::fprintf(stderr, "%s\n", box->text().toStdString().c_str());
      box->defaultButton() ? box->defaultButton()->click() : box->reject();
    }
  });
  timer.start();
  action();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_screenshots <folder>\n");
    return 2;
  }
  std::string out = std::filesystem::absolute(argv[1]).string();
  std::string work = std::filesystem::temp_directory_path() / "tabulith-screenshots";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/db");
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (work + "/documents").c_str(), 1);
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName("Tabulith");
  SetConfigSettings(TConfigSettings());
  RegisterJsonSessionClasses();
  RegisterDestinationClasses();
  RegisterWindowLayer();
  TConnectionDBObjectFactory destination("DBF");
  TConnectionDBConvertObjectFactory convert(&destination.GetConnection());
  SetTargetDatabase(&destination, &convert);
  TNameValueList params;
  params.SetValue("dbf_database", work + "/db");
  params.SetValue("dbf_format", "dfdBaseIV");
  destination.GetDBLogon().LogonByCmdLine(params);
  std::string data = work + "/orders.json";
  std::ofstream(data)
      << "{\"orders\":[\n"
         "{\"id\":1,\"customer\":\"Zoë Müller\",\"total\":12.5,\"date\":\"2024-03-05\","
         "\"items\":[{\"sku\":\"A-1\",\"qty\":2},{\"sku\":\"B-7\",\"qty\":1}]},\n"
         "{\"id\":2,\"customer\":\"Åke Berg\",\"total\":99.95,\"date\":\"2024-03-06\","
         "\"items\":[{\"sku\":\"C-3\",\"qty\":5}]},\n"
         "{\"id\":3,\"customer\":\"O'Neil\",\"total\":-4.2,\"date\":\"2024-03-07\","
         "\"items\":[{\"sku\":\"A-1\",\"qty\":1}]}]}\n";
  destination.GetSqlExecutor().Execute("create table customers (id numeric(5,0), name char(30))");

  // No launch dialog over the main window's picture.
  TStartTaskDlg::WriteNotShowLaunch(true);
  std::filesystem::create_directories(out);
  TQuintarraSessionObjectFactory sessions;
  TWindowContext context{&sessions, &destination, nullptr};
  TMainForm form(context);
  form.show();
  Save(&form, out + "/main-window.png");

  auto wizard =
      NewConvertWizard(context, std::make_unique<TConvertTypeOptions>("JsonToTable"), &form);
  wizard->Start();
  QWidget* page = wizard->VisiblePage();
  auto* edit = page->findChild<QLineEdit*>("edtDataFile");
  edit->setText(QString::fromStdString(data));
  emit edit->editingFinished();
  page->findChild<QComboBox*>("cbbSubLevel")->setCurrentText("2");
  page->findChild<QComboBox*>("cbbRecordOn")->setCurrentText("items");
  Save(page, out + "/json-source-page.png");
  wizard->VisiblePage()->btnNext->click();
  CreateTablePictured(
      [&] { wizard->VisiblePage()->findChild<QPushButton*>("btnNewTable")->click(); },
      out + "/create-table.png");
  Save(wizard->VisiblePage(), out + "/destination-page.png");
  wizard->VisiblePage()->btnNext->click();
  wizard->VisiblePage()->btnNext->click();
  Save(wizard->VisiblePage(), out + "/output-page.png");
  SetTargetDatabase(nullptr, nullptr);
  return 0;
}
