#include "SessionTestSupport.h"

#include <sys/wait.h>

#include "UBatchOptions.h"

namespace tabulith::test {

TRunResult RunShell(const std::string& folder, const std::string& command) {
  TTempFolder capture;
  std::string err = capture.File("err");
  int status = 0;
  TRunResult result;
  result.out = RunShellCommand("cd " + TBatchOptions::ShellQuote(folder) + " && XDG_CONFIG_HOME=" +
                                   TBatchOptions::ShellQuote(folder + "/config") + " " + command +
                                   " 2>" + TBatchOptions::ShellQuote(err),
                               status);
  result.err = ReadWholeFile(err);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TRunResult RunTabulith(const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  std::string command;
  for (const std::string& assignment : environment) command += assignment + " ";
  command += TBatchOptions::ShellQuote(TABULITH_EXECUTABLE);
  for (const std::string& arg : args) command += " " + TBatchOptions::ShellQuote(arg);
  return RunShell(folder, command);
}

}  // namespace tabulith::test
