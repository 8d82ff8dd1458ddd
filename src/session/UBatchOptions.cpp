#include "UBatchOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "UException.h"
#include "UFile.h"
#include "ULogonOption.h"
#include "UPaths.h"
#include "UStringUtil.h"

namespace tabulith {

namespace {

TSessionBatchFileCreator::TDialog& Dialog() {
  static TSessionBatchFileCreator::TDialog dialog;
  return dialog;
}

bool SameFile(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && ExpandFileName(a) == ExpandFileName(b);
}

// The path with its last extension (if any) replaced.
std::string WithExtension(const std::string& path, const std::string& ext) {
  std::filesystem::path p(path);
  return p.replace_extension(ext).string();
}

}  // namespace

std::string RunningExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("tabulith") : path.string();
}

// ---- TBatchOptions

std::string TBatchOptions::ShellQuote(const std::string& text) {
  std::string quoted = "'";
  quoted += ReplaceAll(text, "'", "'\\''");
  quoted += '\'';
  return quoted;
}

void TBatchOptions::PresetSessionFile(const std::string& sessionFile) {
  SessionFile = sessionFile;
  LogFile = WithExtension(sessionFile, ".log");
  BatchFile = WithExtension(sessionFile, ".sh");
}

bool TBatchOptions::Validate() {
  ErrorText.clear();
  if (Trim(SessionFile).empty())
    ErrorText = "Please enter sessoin file name.";
  else if (Trim(LogFile).empty())
    ErrorText = "Please enter log file name.";
  else if (Trim(BatchFile).empty())
    ErrorText = "Please enter batch file name.";
  else if (SameFile(LogFile, SessionFile))
    ErrorText = "The log file cannot be the session file.";
  else if (SameFile(BatchFile, SessionFile))
    ErrorText = "The batch file cannot be the session file.";
  return ErrorText.empty();
}

std::string TBatchOptions::ScriptText() const {
  std::string executable = ExecutablePath.empty() ? RunningExecutablePath() : ExecutablePath;
  return "#!/bin/sh\nexec " + ShellQuote(executable) + " " +
         ShellQuote(ParamName + "=" + ExpandFileName(SessionFile)) + " " +
         ShellQuote("logfile=" + ExpandFileName(LogFile)) + "\n";
}

void TBatchOptions::WriteFiles() {
  WriteFileBytes(BatchFile, ScriptText());
  if (chmod(BatchFile.c_str(), 0755) != 0)
    throw EInOutError("Cannot make \"" + BatchFile + "\" executable.");
}

// ---- TLogonBatchOptions

bool TLogonBatchOptions::Validate() {
  ErrorText.clear();
  for (TLogonOption* option : {SourceLogonOption, DestLogonOption}) {
    if (option && !option->Validate()) {
      ErrorText = option->ErrorMessage;
      return false;
    }
  }
  return TBatchOptions::Validate();
}

void TLogonBatchOptions::WriteFiles() {
  if (SourceLogonOption) SourceLogonOption->SaveToIni(SessionFile, "SourceDB");
  if (DestLogonOption) DestLogonOption->SaveToIni(SessionFile, "TargetDB");
  TBatchOptions::WriteFiles();
}

std::string TLogonBatchOptions::DestLogonText() const {
  if (!DestLogonOption) return std::string();
  return DestLogonOption->GetDBType() + " (Target DB)\n" +
         Trim(DestLogonOption->GetMaskedCmdLineParams());
}

// ---- TSessionBatchFileCreator

TLogonBatchOptions TSessionBatchFileCreator::CreateOptions() const {
  TLogonBatchOptions options;
  options.SourceLogonOption = source_;
  options.DestLogonOption = dest_;
  return options;
}

void TSessionBatchFileCreator::SetBatchFileDialog(TDialog dialog) {
  Dialog() = std::move(dialog);
}

bool TSessionBatchFileCreator::Show(const std::string& sessionFile) {
  if (!Dialog()) throw Exception("This program has no window for creating batch files.");
  TLogonBatchOptions options = CreateOptions();
  if (!sessionFile.empty()) options.PresetSessionFile(sessionFile);
  return Dialog()(options);
}

}  // namespace tabulith
