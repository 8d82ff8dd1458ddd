/*
 * Builds and drives the conversion wizard. The subclass creates its source pages first, then the
 * target, summary and output pages are added, and a session is made from a copy of the convert
 * type. Controllers then bind each page part to one option model of that session. Each OnNext
 * callback validates a controller, stores its options into the session and shows the next page,
 * and showing a page hides the one shown before. A source change rereads the sample and pushes it
 * to the destination, the field map and the preview. The output page runs the session through an
 * executor that reports into the page's bar, labels and text; closing quits the local event loop
 * that Show and LoadSession wait on.
 */
#include "UConvertWizard.h"

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "UBatchOptions.h"
#include "UConvertSession.h"
#include "UConvertSessionExecutor.h"
#include "UConvertSessionObjectFactory.h"
#include "UConvertTypeOptions.h"
#include "UDBObjectFactory.h"
#include "UFileUtil.h"
#include "UFolderChoiceOptions.h"
#include "UFolderPage.h"
#include "UJsonSourceOptions.h"
#include "UJsonSourcePage.h"
#include "ULogger.h"
#include "UPaths.h"
#include "UProcessMessages.h"
#include "UQueryWindow.h"
#include "USessionDlgs.h"
#include "USessionManager.h"
#include "USetTableDlg.h"
#include "USourceSetOptions.h"
#include "UStringUtil.h"
#include "UTableDestOptions.h"
#include "UUIPackage.h"
#include "UUrlPage.h"

namespace tabulith {

namespace {

// The record loop and downloads let the window work between rows.
void InstallProcessMessages() {
  // Pumping every pending event here is what lets Stop and Close clicks reach the wizard while Run
  // is still inside executor_.Execute().
  SetProcessMessagesHandler([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

// The JSON page's controllers work only on JSON source options, so any other kind throws here
// instead of going on with a null pointer.
TJsonSourceOptions& JsonSource(TConvertSession& session) {
  auto* json = dynamic_cast<TJsonSourceOptions*>(&session.CurrentSourceOptions());
  if (!json) throw Exception("The wizard needs a JSON source.");
  return *json;
}

// The destination and field-map controllers work only on table destination options; any other
// destination kind throws.
TTableDestOptions& TableDest(TConvertSession& session) {
  auto* table = dynamic_cast<TTableDestOptions*>(&session.CurrentDestOptions());
  if (!table) throw Exception("The wizard needs a table destination.");
  return *table;
}

// "From : <source>\r\nTo : <destination>" in the words of the current item.
std::string SummaryText(TConvertSession& session) {
  return "From : " + session.SourceItemName() +
         "\r\nTo : " + session.CurrentDestOptions().ItemName();
}

}  // namespace

// ---- TSummaryController

TSummaryController::TSummaryController(QWidget* page, TConvertSession& session)
    : page_(page), session_(session) {
  // Cancelling the dialog keeps the edit box unchanged. An existing file is accepted as it is. A
  // new name is created as an empty file first, so a name that cannot be written is refused now
  // rather than during the run.
  auto* browse = FindControl<QPushButton>(page, "btnLogFile");
  auto* edit = FindControl<QLineEdit>(page, "edtLogFile");
  QObject::connect(browse, &QPushButton::clicked, page, [this, edit] {
    QString chosen =
        QFileDialog::getSaveFileName(page_, "Log File", edit->text(), "Log files (*.log)");
    if (chosen.isEmpty()) return;
    std::string name = StdStr(chosen);
    // TryWriteTextFile returns an error text, empty on success; an existing file is not rewritten
    // here, so its content stays.
    std::string failure = FileExists(name) ? std::string() : TryWriteTextFile("", name);
    if (!failure.empty()) {
      ShowMessage(page_, "Can not create log file \"" + name + "\": " + failure +
                             ", please select another file.");
      edit->clear();
      return;
    }
    edit->setText(chosen);
  });
}

// Copies the page into the session's rows and misc options. With "All" selected, LoadRows is
// stored as 0 whatever the spin box shows; any other choice stores the spin box value.
void TSummaryController::SaveToModel() {
  TConvertRowsSelectOptions& rows = session_.RowsSelectOptions();
  rows.LoadRowsType = StdStr(FindControl<QComboBox>(page_, "cbbConvertRows")->currentText());
  rows.LoadRows =
      rows.LoadRowsType == "All" ? 0 : FindControl<QSpinBox>(page_, "edtConvertRows")->value();
  rows.SkipRows = FindControl<QSpinBox>(page_, "edtSkipRows")->value();
  TConvertMiscOptions& misc = session_.MiscOptions();
  misc.ErrorsToAllow = FindControl<QSpinBox>(page_, "edtErrorsToAllow")->value();
  misc.LogFile = StdStr(FindControl<QLineEdit>(page_, "edtLogFile")->text());
}

// The inverse of SaveToModel. The combo shows index 1 when the rows options select a part and
// index 0 otherwise, so the combo's item order must match that rule. The counts are narrowed to
// int for the spin boxes, and the preview is refilled from the current source.
void TSummaryController::LoadFromModel() {
  TConvertRowsSelectOptions& rows = session_.RowsSelectOptions();
  auto* type = FindControl<QComboBox>(page_, "cbbConvertRows");
  type->setCurrentIndex(rows.IsPart() ? 1 : 0);
  FindControl<QSpinBox>(page_, "edtConvertRows")->setValue(int(rows.LoadRows));
  FindControl<QSpinBox>(page_, "edtSkipRows")->setValue(int(rows.SkipRows));
  TConvertMiscOptions& misc = session_.MiscOptions();
  FindControl<QSpinBox>(page_, "edtErrorsToAllow")->setValue(misc.ErrorsToAllow);
  FindControl<QLineEdit>(page_, "edtLogFile")->setText(QStr(misc.LogFile));
  RefreshPreview();
}

// Each grid column is one selected source column, headed by the destination field at the same
// position, or left empty when the field list is shorter. Column 0 holds the 1-based row number.
void TSummaryController::RefreshPreview() {
  auto* grid = FindControl<QTableWidget>(page_, "grdPreview");
  TSourceOptions& source = session_.CurrentSourceOptions();
  TDestOptions& dest = session_.CurrentDestOptions();
  std::vector<std::string> columns = source.GetSelectedColumnNames();
  const std::vector<std::string>& fields = dest.FieldNameList();
  grid->clear();
  grid->setColumnCount(int(columns.size()) + 1);
  QStringList headers{""};
  for (std::size_t c = 0; c < columns.size(); ++c)
    headers << QStr(c < fields.size() ? fields[c] : std::string());
  grid->setHorizontalHeaderLabels(headers);
  const TSampleRows& sample = source.SampleRows;
  // At most 10 sample rows are shown; a source with 3 sample rows gives 3 rows.
  grid->setRowCount(int(std::min<std::size_t>(sample.size(), 10)));
  for (int r = 0; r < grid->rowCount(); ++r) {
    grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Each selected column is read at its original position in the sample row. An unknown column
      // (origin -1) or a short row gives an empty cell, and each value is cut to 200 characters.
      int origin = source.OriginIndexOf(columns[c]);
      std::string value = origin >= 0 && origin < int(sample[r].size()) ? sample[r][origin] : "";
      grid->setItem(r, int(c) + 1, new QTableWidgetItem(QStr(CutToChars(value, 200))));
    }
  }
  grid->setColumnWidth(0, 20);
  grid->resizeColumnsToContents();
  // Data columns are fitted to their content but capped at 200 pixels, so a 350-pixel column is
  // set back to 200.
  for (int c = 1; c < grid->columnCount(); ++c)
    if (grid->columnWidth(c) > 200) grid->setColumnWidth(c, 200);
}

// ---- TConvertSessionExecuteController

TConvertSessionExecuteController::TConvertSessionExecuteController(
    QWidget* page, TConvertSession& session, TConvertSessionExecutor& executor)
    : page_(page), session_(session), executor_(executor), outputer_(this, this) {
  // Bind now, so a page without the output controls fails at once.
  FindControl<QProgressBar>(page, "pbConvert");
  FindControl<QLabel>(page, "lblMessage");
  FindControl<QLabel>(page, "lblPercent");
  FindControl<QLabel>(page, "lblNotify");
  FindControl<QPlainTextEdit>(page, "memOutput");
  // outputer_ was built with this object as both text panel and progress view, so all executor
  // output ends in the private overrides below. The executor keeps pointers to the session and the
  // outputer, which must outlive its runs.
  executor_.SetSession(&session_);
  executor_.SetOutputer(&outputer_);
}

TConvertSessionExecuteController::~TConvertSessionExecuteController() = default;

// A connection-based target must connect first; when it cannot, the method returns false before
// touching the output. The log file name is set before any output is produced.
bool TConvertSessionExecuteController::Run() {
  if (TConnectionDBObjectFactory* destination = TargetDBObjectFactory())
    if (!destination->GetDBLogon().EnsureConnected()) return false;
  outputer_.LogFile = session_.MiscOptions().LogFile;
  outputer_.ClearOutput();
  outputer_.Output("Converting...");
  return executor_.Execute();
}

// Stop only signals the executor; Run returns later, from inside Execute. The display name and the
// "Stopped" line change at once.
void TConvertSessionExecuteController::Stop() {
  executor_.Stop();
  QApplication::setApplicationDisplayName("TabulithConvert Stop");
  AppendLine("Stopped");
}

void TConvertSessionExecuteController::Clear() {
  FindControl<QPlainTextEdit>(page_, "memOutput")->clear();
}
// Line breaks in "\r\n" form become "\n" before the text is appended.
void TConvertSessionExecuteController::AppendLine(const std::string& text) {
  FindControl<QPlainTextEdit>(page_, "memOutput")
      ->appendPlainText(QStr(ReplaceAll(text, "\r\n", "\n")));
}
// QProgressBar takes int ranges, so the maximum is capped at 2^30 (1073741824); a total of
// 5000000000 therefore shows as 1073741824.
void TConvertSessionExecuteController::SetBarMax(std::int64_t max) {
  FindControl<QProgressBar>(page_, "pbConvert")
      ->setRange(0, int(std::min<std::int64_t>(max, 1 << 30)));
}
// The position is clamped to the current maximum, so a position past a capped maximum shows a full
// bar instead of being narrowed to a wrong int.
void TConvertSessionExecuteController::SetBarPosition(std::int64_t position) {
  auto* bar = FindControl<QProgressBar>(page_, "pbConvert");
  bar->setValue(int(std::min<std::int64_t>(position, bar->maximum())));
}
void TConvertSessionExecuteController::SetStatusLabel(const std::string& text) {
  FindControl<QLabel>(page_, "lblMessage")->setText(QStr(text));
}
void TConvertSessionExecuteController::SetPercentLabel(const std::string& text) {
  FindControl<QLabel>(page_, "lblPercent")->setText(QStr(text));
}
void TConvertSessionExecuteController::SetErrorLabel(const std::string& text) {
  FindControl<QLabel>(page_, "lblNotify")->setText(QStr(text));
}

// ---- TConvertWizard

TConvertWizard::TConvertWizard(TWindowContext context, std::unique_ptr<TConvertTypeOptions> type,
                               QWidget* owner)
    : context_(context), owner_(owner), type_(std::move(type)) {
  // Each wizard installs the global process-messages handler again when it is constructed.
  InstallProcessMessages();
}

TConvertWizard::~TConvertWizard() {
  // Controllers hold references into pages and the session: free them first.
  executeController_.reset();
  summaryController_.reset();
  fieldMapController_.reset();
  destController_.reset();
  sourceController_.reset();
  // pageList_ holds raw pointers into pages_. It is cleared before pages_ frees the dialogs, so no
  // stale pointer is left behind.
  pageList_.clear();
  pages_.clear();
}

// pages_ owns the dialog. pageList_ keeps the display order that the Back links, VisiblePage and
// the step numbers are built from.
void TConvertWizard::AddPage(TWizardDlg* page) {
  pages_.emplace_back(page);
  pageList_.push_back(page);
}

// Order matters. Pages come first, so each page's Back can point to the page before it in
// pageList_. The session must exist before the controllers, because they hold references into its
// options. Step titles come last, once every page exists.
void TConvertWizard::Init() {
  CreateSourcePages();
  destPage_ = new TSetTableDlg(owner_);
  AddPage(destPage_);
  summaryPage_ = new TPreviewSummaryDlg(owner_);
  AddPage(summaryPage_);
  outputPage_ = new TOutputDlg(owner_);
  AddPage(outputPage_);
  for (std::size_t i = 0; i < pageList_.size(); ++i) {
    TWizardDlg* page = pageList_[i];
    page->OnClose = [this] { ClosePages(); };
    if (i > 0) {
      TWizardDlg* before = pageList_[i - 1];
      page->OnBack = [this, before] { ShowPage(before); };
    }
  }
  destPage_->OnNext = [this] { DestPageNext(); };
  summaryPage_->OnNext = [this] { ShowOutputPage(); };
  // OnStop dereferences executeController_, which exists once Init has finished.
  outputPage_->OnStop = [this] { executeController_->Stop(); };
  outputPage_->OnSaveSession = [this] { SaveSession(); };
  outputPage_->OnCloseButton = [this] {
    if (CheckSaveBeforeClose()) ClosePages();
  };
  outputPage_->OnView = [this] { ShowConvertedData(); };

  // The session gets a fresh copy of the convert type with its source store type. type_ stays with
  // the wizard for IsUrl and FolderPageNext.
  auto type = std::make_unique<TConvertTypeOptions>(type_->ConvertType);
  type->SourceStoreType = type_->SourceStoreType;
  session_ = context_.sessions->NewSession(std::move(type));
  AfterSessionCreated();
  // A proposed log file name is set only when the session has no destination table yet and no log
  // file.
  if (TableDest(*session_).TableOptions.DestTable.empty() &&
      session_->MiscOptions().LogFile.empty())
    session_->MiscOptions().LogFile = TConvertMiscOptions::ProposedLogFile();

  // The subclass creates its source controllers and adds them to mapper_ itself. The mapper then
  // collects the remaining controllers, so SaveViews, LoadViews and ValidateAll reach every page
  // at once.
  CreateSourceControllers();
  destController_ = std::make_unique<TTableDestController>(destPage_, TableDest(*session_),
                                                           session_->CurrentSourceOptions());
  fieldMapController_ = std::make_unique<TTableFieldMapController>(
      destPage_, session_->CurrentSourceOptions(), TableDest(*session_),
      context_.sessions->ShowFieldMapOptions());
  summaryController_ = std::make_unique<TSummaryController>(summaryPage_, *session_);
  executor_ = context_.sessions->NewExecutor();
  executeController_ =
      std::make_unique<TConvertSessionExecuteController>(outputPage_, *session_, *executor_);
  mapper_.Add(destController_.get());
  mapper_.Add(fieldMapController_.get());
  mapper_.Add(summaryController_.get());
  mapper_.Add(executeController_.get());
  // A destination change refreshes the field map before the preview, because the preview headers
  // come from the destination's field names.
  destController_->SetOnChange([this] {
    fieldMapController_->DestChanged();
    summaryController_->RefreshPreview();
  });
  fieldMapController_->SetOnChange([this] { summaryController_->RefreshPreview(); });
  // The session's options are loaded into the target and summary pages here; the source pages are
  // not loaded by this step.
  destController_->LoadSessionOptions();
  fieldMapController_->LoadSessionOptions();
  summaryController_->LoadSessionOptions();

  // Each page receives the whole title list and its own index. In the URL one-to-one wizard, for
  // example, the JSON page is index 1 of 0..4.
  TStepTitles steps = FillStepTitles();
  for (std::size_t i = 0; i < pageList_.size(); ++i) pageList_[i]->SetSteps(steps, int(i));
}

void TConvertWizard::SourceChanged() {
  // The sample feeds the destination's new table and the summary's preview.
  session_->CurrentSourceOptions().ReadSourceSample();
  // The destination and field map get the new sample first; the preview is rebuilt last from their
  // state.
  destController_->SourceChanged();
  fieldMapController_->SourceChanged();
  summaryController_->RefreshPreview();
}

// Returns the first visible page in page order, or null when every page is hidden.
TWizardDlg* TConvertWizard::VisiblePage() const {
  for (TWizardDlg* page : pageList_)
    if (page->isVisible()) return page;
  return nullptr;
}

// The new page is shown before the old one is hidden. Showing the page that is already visible
// hides nothing.
void TConvertWizard::ShowPage(TWizardDlg* page) {
  TWizardDlg* current = VisiblePage();
  page->show();
  page->raise();
  page->activateWindow();
  if (current && current != page) current->hide();
}

void TConvertWizard::Start() {
  ShowPage(pageList_.front());
}

// Runs a local event loop until ClosePages quits it. If the wizard has already closed, it returns
// at once, so a close that happened earlier leaves no loop waiting.
void TConvertWizard::WaitUntilClosed() {
  if (closed_) return;
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
}

void TConvertWizard::Show() {
  Start();
  WaitUntilClosed();
}

// True only while the output page reports a run; false before Init has created that page.
bool TConvertWizard::Running() const {
  return outputPage_ && outputPage_->Running();
}

// A nested call made while the pages are being hidden returns at once because closing_ is set.
void TConvertWizard::ClosePages() {
  if (closing_) return;
  if (Running()) {
    // The loop runs inside the output page: stop it and keep the page until
    // the run has ended.
    executeController_->Stop();
    return;
  }
  closing_ = true;
  for (TWizardDlg* page : pageList_) page->hide();
  closed_ = true;
  closing_ = false;
  // Ends the wait of Show or LoadSession. After Start alone there is no loop, and the pages are
  // only hidden.
  if (loop_) loop_->quit();
}

// Each check stops at its first failure and leaves the target page visible. The preview and the
// summary text are rebuilt from the stored options before the summary page shows.
void TConvertWizard::DestPageNext() {
  if (!destController_->ValidateController()) return;
  // The field map checks the update key the destination stores.
  destController_->SaveSessionOptions();
  if (!fieldMapController_->ValidateController()) return;
  fieldMapController_->SaveSessionOptions();
  summaryController_->RefreshPreview();
  summaryPage_->Prepare(SummaryText(*session_));
  ShowPage(summaryPage_);
}

void TConvertWizard::ShowConvertedData() {
  const TTableDestOptions& dest = TableDest(*session_);
  // Without a query window maker, only the SQL-file case can be viewed.
  bool toFile = dest.TableOptions.SaveTo == kSaveToSqlFile;
  if (!toFile && !HasQueryWindowMaker()) {
    return ShowMessage(outputPage_,
                       "Viewing the table's data is not available in this version yet.");
  }
  QDialog dialog(outputPage_);
  dialog.setObjectName("frmViewData");
  auto* layout = new QVBoxLayout(&dialog);
  if (toFile) {
    // The script the run wrote, as text.
    const std::string& file = dest.TableOptions.SaveToSqlFile;
    dialog.setWindowTitle(QStr(ExtractFileName(file)));
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName("memViewFile");
    text->setReadOnly(true);
    // The file is read in binary and decoded as UTF-8. A missing file shows a message, and the
    // dialog is never opened.
    std::ifstream in(file, std::ios::binary);
    if (!in) return ShowMessage(outputPage_, "File " + file + " not exists.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text->setPlainText(QString::fromUtf8(bytes.str().data(), static_cast<int>(bytes.str().size())));
    layout->addWidget(text);
  } else {
    const std::string& table = dest.TableOptions.DestTable;
    dialog.setWindowTitle(QStr(table));
    // The query window runs the dictionary's select statement for the schema and table the
    // destination stored.
    TQueryWindow* window = NewQueryWindow(context_.destination, &dialog);
    layout->addWidget(window);
    window->SetSqlText(
        context_.destination->GetDBDictionary().GetSelectSql(dest.SchemaOptions.Schema, table));
    window->RunSql();
  }
  dialog.resize(900, 600);
  dialog.exec();
}

// Views are saved into the session before the run, so the run uses what the pages show. EndRun is
// called on both the normal and the exception path, and an exception is then passed on.
void TConvertWizard::ShowOutputPage() {
  ShowPage(outputPage_);
  mapper_.SaveViews();
  outputPage_->BeginRun();
  try {
    executeController_->Run();
  } catch (const std::exception& error) {
    outputPage_->EndRun();
    throw;
  }
  outputPage_->EndRun();
}

// ValidateAll runs first, so a page that fails its check is never written into the session.
bool TConvertWizard::SaveSession() {
  if (!mapper_.ValidateAll()) return false;
  mapper_.SaveViews();
  return SaveSessionAs(*session_, context_.batchCreator, VisiblePage());
}

// Returns true when the wizard may close. If the views could not be stored, a blank session closes
// without asking; otherwise the user is asked. After a yes, a failed validation keeps the wizard
// open, while the result of the save does not decide the close.
bool TConvertWizard::CheckSaveBeforeClose() {
  bool stored = true;
  try {
    mapper_.SaveViews();
  } catch (const std::exception& error) {
    // The model misses what the pages show, so no comparison can say the
    // session is unchanged: ask.
    TLog::GetLogger().Error(error.what());
    stored = false;
  }
  auto ask = [this](const std::string& question) { return AskYesNo(VisiblePage(), question); };
  bool save = stored ? TConvertSessionManager::AskSaveIfChanged(*session_, ask)
                     : !TConvertSessionManager::IsBlank(*session_) &&
                           TConvertSessionManager::AskSave(*session_, ask);
  if (!save) return true;
  if (!mapper_.ValidateAll()) return false;
  SaveSessionAs(*session_, context_.batchCreator, VisiblePage());
  return true;
}

// A load failure is logged with its cause and rethrown with the generic message. The views are
// filled only after a load succeeds.
void TConvertWizard::LoadSessionAndStart(const std::string& fileName) {
  TLog::GetLogger().Debug("Load session file: " + fileName);
  try {
    session_->LoadFromFile(fileName);
  } catch (const std::exception& error) {
    TLog::GetLogger().Error("Load session " + fileName + ": " + error.what());
    throw Exception("Can not load session");
  }
  mapper_.LoadViews();
  ShowFromSession();
}

void TConvertWizard::LoadSession(const std::string& fileName) {
  LoadSessionAndStart(fileName);
  WaitUntilClosed();
}

// Base behaviour: the summary page with its From/To text. T1To1Wizard overrides it for URL
// sources.
void TConvertWizard::ShowFromSession() {
  summaryPage_->Prepare(SummaryText(*session_));
  ShowPage(summaryPage_);
}

// ---- T1To1Wizard

bool T1To1Wizard::IsUrl() const {
  return SameText(type_->SourceStoreType, "Url");
}

// For URL sources the URL page comes first and its Back is hidden; otherwise the JSON page is
// first, and its Back is hidden instead.
void T1To1Wizard::CreateSourcePages() {
  if (IsUrl()) {
    urlPage_ = new TOpenUrlDlg("Json", owner_);
    urlPage_->btnBack->setVisible(false);
    AddPage(urlPage_);
  }
  jsonPage_ = new TOpenJsonDlg(owner_);
  if (!IsUrl()) jsonPage_->btnBack->setVisible(false);
  AddPage(jsonPage_);
}

// There must be one title per page, in page order: 5 for URL sources (URL, JSON, target, summary,
// output) and 4 otherwise.
TStepTitles T1To1Wizard::FillStepTitles() {
  TStepTitles steps;
  if (IsUrl()) steps.push_back({"Url", "Open Url"});
  steps.push_back({"Source", IsUrl() ? "Config Source" : "Open Source"});
  steps.push_back({"Target", "Set Target"});
  steps.push_back({"Summary", "Summary"});
  steps.push_back({"Convert", "Convert Data"});
  return steps;
}

void T1To1Wizard::CreateSourceControllers() {
  jsonPackage_ = std::make_unique<TJsonSourceUIPackage>();
  jsonPackage_->BindControls(jsonPage_);
  sourceController_ = std::make_unique<TJsonSourceController>(*jsonPackage_, JsonSource(*session_));
  sourceController_->SetOnChange([this] { SourceChanged(); });
  mapper_.Add(sourceController_.get());
  // Next on the JSON page validates and stores the source options, rereads the sample through
  // SourceChanged, then shows the target page.
  jsonPage_->OnNext = [this] {
    if (!sourceController_->ValidateController()) return;
    sourceController_->SaveSessionOptions();
    SourceChanged();
    ShowPage(destPage_);
  };
  if (urlPage_) {
    // The JSON page is shown first. The trimmed URL then goes into the source's "Url" parameter,
    // and the trimmed save-to path becomes the data file name.
    urlPage_->OnNext = [this] {
      if (!urlPage_->Validate()) return;
      ShowPage(jsonPage_);
      JsonSource(*session_).SetParam("Url", Trim(urlPage_->Url()));
      sourceController_->SetDataFileName(Trim(urlPage_->SaveTo()));
    };
  }
}

void T1To1Wizard::ShowFromSession() {
  if (!urlPage_) return TConvertWizard::ShowFromSession();
  TJsonSourceOptions& source = JsonSource(*session_);
  // A loaded URL session reopens at the URL page, filled with the stored "Url" and "DataFile"
  // parameters.
  urlPage_->SetUrlAndFile(source.GetParam("Url"), source.GetParam("DataFile"));
  ShowPage(urlPage_);
}

// ---- TNTo1Wizard

TNTo1Wizard::~TNTo1Wizard() {
  // The folder controller is freed here, before the base destructor frees the pages it refers to.
  folderController_.reset();
}

// The folder page comes first with no Back, then the JSON configuration page; 5 pages in all with
// the base pages.
void TNTo1Wizard::CreateSourcePages() {
  folderPage_ = new TOpenFolderDlg(owner_);
  folderPage_->btnBack->setVisible(false);
  AddPage(folderPage_);
  jsonPage_ = new TOpenJsonDlg(owner_);
  AddPage(jsonPage_);
}

TStepTitles TNTo1Wizard::FillStepTitles() {
  return {{"Open Source", "Open Source Set"},
          {"Source Config", "Config Source"},
          {"Target", "Set Target"},
          {"Summary", "Summary"},
          {"Convert", "Convert Data"}};
}

// Marks the destination as the target of many source items.
void TNTo1Wizard::AfterSessionCreated() {
  session_->CurrentDestOptions().IsNTo1 = true;
}

void TNTo1Wizard::CreateSourceControllers() {
  // These reference casts throw std::bad_cast when the session's source set or its choice is
  // another kind.
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSetOptions());
  auto& folder = dynamic_cast<TFolderChoiceOptions&>(set.Choice());
  folderController_ = std::make_unique<TFolderChoiceController>(folderPage_, folder);
  folderController_->SetChangeModel(&folder);
  mapper_.Add(folderController_.get());
  jsonPackage_ = std::make_unique<TJsonSourceUIPackage>();
  jsonPackage_->BindControls(jsonPage_);
  sourceController_ = std::make_unique<TJsonSourceController>(*jsonPackage_, JsonSource(*session_));
  sourceController_->SetOnChange([this] { SourceChanged(); });
  mapper_.Add(sourceController_.get());
  folderPage_->OnNext = [this] { FolderPageNext(); };
  jsonPage_->OnNext = [this] {
    if (!sourceController_->ValidateController()) return;
    sourceController_->SaveSessionOptions();
    SourceChanged();
    ShowPage(destPage_);
  };
}

// The folder options are stored before the check runs. Once the choice is loaded, an empty item
// list keeps the folder page shown; otherwise item 0 becomes the current source.
void TNTo1Wizard::FolderPageNext() {
  folderController_->SaveSessionOptions();
  if (!folderController_->ValidateController()) return;
  auto& set = dynamic_cast<TNItemSourceSetOptions&>(session_->SourceSetOptions());
  set.Choice().AfterLoad();
  if (set.ItemCount() == 0) return;
  set.SelectItem(0);
  // Item types that are not files skip the JSON page and go straight to the target.
  if (!TConvertSessionObjectFactory::IsFileType(
          TConvertTypeOptions::ItemTypeOf(type_->SourceType))) {
    ShowPage(destPage_);
    return;
  }
  ShowPage(jsonPage_);
  // The JSON page receives the data file of the item selected just above.
  sourceController_->SetDataFileName(JsonSource(*session_).DataFile);
}

std::unique_ptr<TConvertWizard> NewConvertWizard(const TWindowContext& context,
                                                 std::unique_ptr<TConvertTypeOptions> type,
                                                 QWidget* owner) {
  std::unique_ptr<TConvertWizard> wizard;
  if (type->IsNTo1())
    wizard = std::make_unique<TNTo1Wizard>(context, std::move(type), owner);
  else
    wizard = std::make_unique<T1To1Wizard>(context, std::move(type), owner);
  // Init is called after construction because it calls virtual members, and these would not reach
  // the subclass from inside the base constructor.
  wizard->Init();
  return wizard;
}

}  // namespace tabulith
