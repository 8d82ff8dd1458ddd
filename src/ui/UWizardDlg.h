#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

// The frame of every wizard page: the list of steps on the left, the page's
// own controls, and Back, Next and Cancel. A page only reports what the user
// asked for; the wizard decides what happens.
namespace tabulith {

using TStepTitles = std::vector<std::pair<std::string, std::string>>;  // name, comment

class TWizardDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TWizardDlg(const char* name, QWidget* parent = nullptr);
  // Lists the steps with the page's own selected; the caption becomes its name.
  void SetSteps(const TStepTitles& steps, int current);
  QVBoxLayout* Body() const { return body_; }

  std::function<void()> OnBack;
  std::function<void()> OnNext;
  // The title bar's close, Esc and Cancel all come here; the page itself
  // stays open until the wizard hides it.
  std::function<void()> OnClose;

  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnCancel;

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* lstSteps_;
  QVBoxLayout* body_;
};

// The summary page: the session's description, which rows to convert, the
// errors to allow, the run log and a preview of the mapped rows.
class TPreviewSummaryDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TPreviewSummaryDlg(QWidget* parent = nullptr);
  // Shows the session's description.
  void Prepare(const std::string& description);
};

// The output page: progress, the run's lines, and Stop, Save Session, View
// and Close.
class TOutputDlg : public TWizardDlg {
  Q_OBJECT
 public:
  explicit TOutputDlg(QWidget* parent = nullptr);
  // While a run goes on only Stop can be pressed.
  void BeginRun();
  void EndRun();
  bool Running() const { return running_; }

  std::function<void()> OnStop;
  std::function<void()> OnSaveSession;
  std::function<void()> OnView;
  std::function<void()> OnCloseButton;

 private:
  bool running_ = false;
};

}  // namespace tabulith
