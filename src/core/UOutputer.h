#pragma once

#include <memory>
#include <string>

#include "UProgressMonitor.h"

// Where a session run reports: lines for a log file (command line), or a
// progress display with a text panel (window). A convert outputer attaches to
// the record loop's status and turns its callbacks into lines.
namespace tabulith {

class TConvertStatus;

class TOutputer {
 public:
  virtual ~TOutputer() = default;
  virtual void AttachStatus(TConvertStatus& status) = 0;
  virtual void ClearOutput() {}
  // Appends the text to LogFile (time-stamped, ANSI code page) when set.
  // Throws EInOutError when the log file cannot be written.
  virtual void Output(const std::string& text);

  std::string LogFile;
};

class TConvertOutputer : public TOutputer {
 public:
  // Installs OnError, OnMessage, OnStart, OnFinish and OnProgress of this
  // outputer as the status callbacks; the status must outlive the outputer's
  // use of it.
  void AttachStatus(TConvertStatus& status) override;
  virtual void OnError(TConvertStatus& status) = 0;
  virtual void OnMessage(TConvertStatus& status) = 0;
  virtual void OnStart(TConvertStatus& status) = 0;
  virtual void OnFinish(TConvertStatus& status) = 0;
  virtual void OnProgress(TConvertStatus& status) = 0;

  TConvertStatus* Status() const { return status_; }

 protected:
  TConvertStatus* status_ = nullptr;
};

// The command line's outputer: error texts, messages and each item's totals
// go to the log file.
class TLogConvertOutputer : public TConvertOutputer {
 public:
  void OnError(TConvertStatus& status) override;
  void OnMessage(TConvertStatus& status) override;
  void OnStart(TConvertStatus&) override {}
  // The source and destination descriptions, then "<n> records    Elapsed:
  // hh:mm:ss.zzz" (+ ".  <e> rows can not convert." when rows failed).
  void OnFinish(TConvertStatus& status) override;
  void OnProgress(TConvertStatus&) override {}
};

// The output window's text panel.
class TOutputTextPanel {
 public:
  virtual ~TOutputTextPanel() = default;
  virtual void Clear() = 0;
  virtual void AppendLine(const std::string& text) = 0;
};

// The window's outputer: a progress monitor and a text panel, plus the log file.
class TProgressConvertOutputer : public TConvertOutputer {
 public:
  // Neither the panel nor the view is owned; either may be null.
  explicit TProgressConvertOutputer(TOutputTextPanel* panel = nullptr,
                                    TProgressView* view = nullptr);

  void ClearOutput() override;
  void Output(const std::string& text) override;
  void OnError(TConvertStatus& status) override;
  void OnMessage(TConvertStatus&) override {}
  void OnStart(TConvertStatus& status) override;
  void OnFinish(TConvertStatus& status) override;
  void OnProgress(TConvertStatus& status) override;

  TGUIProgressMonitor& Monitor() { return monitor_; }

 private:
  TOutputTextPanel* panel_;
  TGUIProgressMonitor monitor_;
};

}  // namespace tabulith
