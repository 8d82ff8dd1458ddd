#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

// "Save Session" and "Create Batch File".
namespace tabulith {

class TConvertSession;
class TLogonBatchOptions;
class TSessionBatchFileCreator;

// Asks for the session file and saves the session there. "Save && Make
// Batch File" then opens the batch file dialog for the saved file.
class TSaveSessionDlg : public QDialog {
  Q_OBJECT
 public:
  // The batch creator may be null (then only "OK" saves).
  TSaveSessionDlg(TConvertSession& session, TSessionBatchFileCreator* batchCreator,
                  QWidget* parent = nullptr);
  // The label's text: "Save Session (" + file name or description + ")".
  static std::string LabelText(const TConvertSession& session);

 private:
  void Save(bool makeBatchFile);

  TConvertSession& session_;
  TSessionBatchFileCreator* batchCreator_;
  QLineEdit* edtFileName_;
};

// Shows the session's dialog and saves; true when the file exists afterwards.
bool SaveSessionAs(TConvertSession& session, TSessionBatchFileCreator* batchCreator,
                   QWidget* parent);

// The session, log and script names, the destination's logon shown with the
// password masked, and OK, "Create && Schedule Task" and Cancel.
class TLogonBatchFileCreateDlg : public QDialog {
  Q_OBJECT
 public:
  TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent = nullptr);

 private:
  // Validates and writes; false (with the reason shown) when it did not.
  bool WriteFiles();

  TLogonBatchOptions& options_;
  QLineEdit* edtSessionFile_;
  QLineEdit* edtLogFile_;
  QLineEdit* edtBatchFile_;
};

// Makes the batch file creator show this dialog.
void InstallBatchFileDialog();

}  // namespace tabulith
