#pragma once

#include <memory>
#include <string>

#include "UFileDownloader.h"
#include "UProgressMonitor.h"
#include "UWizardDlg.h"

class QLabel;
class QLineEdit;
class QProgressBar;

// The URL page: downloads a file from the web into the program's folder,
// with progress and Stop, before the source page shows it.
namespace tabulith {

class TOpenUrlDlg : public TWizardDlg, private TProgressView {
  Q_OBJECT
 public:
  // `sourceType` names the downloaded file's extension ("Json" gives ".json").
  explicit TOpenUrlDlg(std::string sourceType, QWidget* parent = nullptr);
  // The proposed Save To name for a URL (creates the program's folder).
  std::string ProposedFileName(const std::string& url) const;
  void SaveFile();
  // The URL and Save To checks; a finished download is needed to go on.
  bool Validate();
  std::string Url() const;
  std::string SaveTo() const;
  void SetUrlAndFile(const std::string& url, const std::string& file);

 private:
  bool CheckInput();
  void SetBarMax(std::int64_t max) override;
  void SetBarPosition(std::int64_t position) override;
  void SetStatusLabel(const std::string& text) override;
  void SetPercentLabel(const std::string& text) override;
  void SetErrorLabel(const std::string& text) override;

  std::string sourceType_;
  TFileDownloader downloader_;
  TGUIProgressMonitor monitor_;
  QLineEdit* edtUrl_;
  QLineEdit* edtSaveToFileName_;
  QProgressBar* pgSaveFile_;
};

}  // namespace tabulith
