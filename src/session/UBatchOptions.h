#pragma once

#include <functional>
#include <string>

#include "UAppObjects.h"

// Batch scripts that run a saved session unattended: a POSIX shell script of
// one exec line calling this program with session= and logfile=, each
// argument in single quotes so that no path can run anything. Writing one
// also stores the destination's logon (password encrypted) in the session
// file's "TargetDB" section, so the script needs no logon parameters.
namespace tabulith {

class TLogonOption;

class TBatchOptions {
 public:
  virtual ~TBatchOptions() = default;
  // False with ErrorText set when a name is missing or a file would overwrite
  // the session file.
  virtual bool Validate();
  // Writes the script (replacing one of that name), mode 0755. Throws
  // EInOutError when it cannot be written.
  virtual void WriteFiles();

  // The session file, and log and script names made from it (its last
  // extension replaced by ".log" and ".sh").
  void PresetSessionFile(const std::string& sessionFile);
  // The script's text: "#!/bin/sh" and one exec line.
  std::string ScriptText() const;
  // One argument for a POSIX shell: in single quotes, a quote written '\''.
  static std::string ShellQuote(const std::string& text);

  std::string ParamName = "session";
  std::string SessionFile;
  std::string LogFile;
  std::string BatchFile;
  std::string ErrorText;
  // The program the script runs; the running executable unless set.
  std::string ExecutablePath;
};

class TLogonBatchOptions : public TBatchOptions {
 public:
  // The logon options' own checks first, then the names.
  bool Validate() override;
  // Stores the logons into the session file ("SourceDB", "TargetDB"), then
  // writes the script.
  void WriteFiles() override;
  // "DBF (Target DB)" and the logon parameters with the password shown as
  // "******", for the dialog's panel.
  std::string DestLogonText() const;

  TLogonOption* SourceLogonOption = nullptr;  // not owned; absent here
  TLogonOption* DestLogonOption = nullptr;    // not owned
};

// The application's batch file creator: keeps the logon options and makes the
// options the "Create Batch File" window edits. The window installs how it is
// shown (SetBatchFileDialog); without a window, Show fails with a message.
class TSessionBatchFileCreator : public TLogonBatchFileCreator {
 public:
  using TDialog = std::function<bool(TLogonBatchOptions& options)>;
  void SetSourceLogonOption(TLogonOption* option) override { source_ = option; }
  void SetDestLogonOption(TLogonOption* option) override { dest_ = option; }
  TLogonBatchOptions CreateOptions() const;
  static void SetBatchFileDialog(TDialog dialog);
  // Runs the window (for a session file when one is given); true after OK.
  bool Show(const std::string& sessionFile = std::string());

 private:
  TLogonOption* source_ = nullptr;
  TLogonOption* dest_ = nullptr;
};

// The path of the running executable (/proc/self/exe), or "tabulith".
std::string RunningExecutablePath();

}  // namespace tabulith
