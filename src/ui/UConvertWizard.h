#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "UDataConvertController.h"
#include "UMainForm.h"
#include "UOutputer.h"
#include "UProgressMonitor.h"
#include "UWizardDlg.h"

class QEventLoop;
class QWidget;

// The conversion wizard: a chain of pages that builds a session and runs it.
// Each part of a page is bound to one option model of the session by a
// controller; the wizard owns the session, the controllers and the pages,
// shows one page at a time and runs the session on the output page.
namespace tabulith {

class TConvertSession;
class TConvertSessionExecutor;
class TConvertTypeOptions;
class TFolderChoiceController;
class TJsonSourceController;
class TJsonSourceUIPackage;
class TOpenJsonDlg;
class TOpenFolderDlg;
class TOpenUrlDlg;
class TSetTableDlg;
class TTableDestController;
class TTableFieldMapController;

// The summary page's rows selection, errors to allow, run log and preview.
class TSummaryController : public TDataConvertController {
 public:
  TSummaryController(QWidget* page, TConvertSession& session);
  void SaveToModel() override;
  void LoadFromModel() override;
  // Refills the preview grid from the source's sample rows.
  void RefreshPreview();

 private:
  QWidget* page_;
  TConvertSession& session_;
};

// Runs the session with the output page's progress bar, labels and text.
class TConvertSessionExecuteController : public TDataConvertController,
                                         private TOutputTextPanel,
                                         private TProgressView {
 public:
  TConvertSessionExecuteController(QWidget* page, TConvertSession& session,
                                   TConvertSessionExecutor& executor);
  ~TConvertSessionExecuteController() override;
  // Connects the destination first (nothing runs when it cannot), then runs
  // every item; true when everything converted.
  bool Run();
  void Stop();

 private:
  void Clear() override;
  void AppendLine(const std::string& text) override;
  void SetBarMax(std::int64_t max) override;
  void SetBarPosition(std::int64_t position) override;
  void SetStatusLabel(const std::string& text) override;
  void SetPercentLabel(const std::string& text) override;
  void SetErrorLabel(const std::string& text) override;

  QWidget* page_;
  TConvertSession& session_;
  TConvertSessionExecutor& executor_;
  TProgressConvertOutputer outputer_;
};

class TConvertWizard {
 public:
  TConvertWizard(TWindowContext context, std::unique_ptr<TConvertTypeOptions> type, QWidget* owner);
  virtual ~TConvertWizard();
  TConvertWizard(const TConvertWizard&) = delete;
  TConvertWizard& operator=(const TConvertWizard&) = delete;

  // Builds pages, session and controllers; called once by NewConvertWizard.
  void Init();
  // Shows the first page and returns at once.
  void Start();
  // Shows the first page and returns when the wizard closes.
  void Show();
  // Loads a session file into the session and every page, then shows the
  // summary page (the URL page for URL sources) and returns when the wizard
  // closes. Throws "Can not load session" when the file does not fit.
  void LoadSession(const std::string& fileName);
  // Loads without waiting for the wizard to close.
  void LoadSessionAndStart(const std::string& fileName);
  bool Closed() const { return closed_; }
  bool Running() const;

  TConvertSession& Session() { return *session_; }
  TWizardDlg* VisiblePage() const;
  const std::vector<TWizardDlg*>& Pages() const { return pageList_; }
  TOutputDlg& OutputPage() { return *outputPage_; }
  TSetTableDlg& DestPage() { return *destPage_; }
  TPreviewSummaryDlg& SummaryPage() { return *summaryPage_; }
  TConvertSessionFormMapper& FormMapper() { return mapper_; }
  // "Save Session" on the output page: validates, stores and asks for a name.
  bool SaveSession();
  // Whether the wizard may close; asks to save a changed session first. When
  // the pages cannot be stored or compared the session counts as changed.
  // A failing check or save propagates (the wizard stays open).
  bool CheckSaveBeforeClose();

 protected:
  // Virtual operations, in this order.
  virtual void CreateSourcePages() = 0;
  virtual TStepTitles FillStepTitles() = 0;
  virtual void CreateSourceControllers() = 0;
  virtual void AfterSessionCreated() {}
  virtual void ShowFromSession();

  void AddPage(TWizardDlg* page);
  void ShowPage(TWizardDlg* page);
  void SourceChanged();
  void DestPageNext();
  void ShowOutputPage();
  // The output page's View: the SQL file written, or the table's rows in a
  // query window.
  void ShowConvertedData();
  void ClosePages();
  void WaitUntilClosed();

  TWindowContext context_;
  QWidget* owner_;
  std::unique_ptr<TConvertTypeOptions> type_;
  std::unique_ptr<TConvertSession> session_;
  std::vector<std::unique_ptr<TWizardDlg>> pages_;
  std::vector<TWizardDlg*> pageList_;
  TSetTableDlg* destPage_ = nullptr;
  TPreviewSummaryDlg* summaryPage_ = nullptr;
  TOutputDlg* outputPage_ = nullptr;
  TOpenJsonDlg* jsonPage_ = nullptr;
  std::unique_ptr<TJsonSourceUIPackage> jsonPackage_;
  std::unique_ptr<TJsonSourceController> sourceController_;
  std::unique_ptr<TTableDestController> destController_;
  std::unique_ptr<TTableFieldMapController> fieldMapController_;
  std::unique_ptr<TSummaryController> summaryController_;
  std::unique_ptr<TConvertSessionExecutor> executor_;
  std::unique_ptr<TConvertSessionExecuteController> executeController_;
  TConvertSessionFormMapper mapper_;
  QEventLoop* loop_ = nullptr;
  bool closed_ = false;
  bool closing_ = false;
};

class T1To1Wizard : public TConvertWizard {
 public:
  using TConvertWizard::TConvertWizard;
  TOpenUrlDlg* UrlPage() const { return urlPage_; }

 protected:
  void CreateSourcePages() override;
  TStepTitles FillStepTitles() override;
  void CreateSourceControllers() override;
  void ShowFromSession() override;

 private:
  bool IsUrl() const;
  TOpenUrlDlg* urlPage_ = nullptr;
};

class TNTo1Wizard : public TConvertWizard {
 public:
  using TConvertWizard::TConvertWizard;
  ~TNTo1Wizard() override;

 protected:
  void CreateSourcePages() override;
  TStepTitles FillStepTitles() override;
  void CreateSourceControllers() override;
  void AfterSessionCreated() override;

 private:
  void FolderPageNext();
  TOpenFolderDlg* folderPage_ = nullptr;
  std::unique_ptr<TFolderChoiceController> folderController_;
};

// The wizard of the convert type ("JsonToTable" or "JsonSetToTable"), built.
std::unique_ptr<TConvertWizard> NewConvertWizard(const TWindowContext& context,
                                                 std::unique_ptr<TConvertTypeOptions> type,
                                                 QWidget* owner);

}  // namespace tabulith
