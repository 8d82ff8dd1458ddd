#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"

// The real tabulith executable run as a user runs it, in a temporary folder
// that is also its configuration folder.
namespace tabulith::test {

struct TRunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `tabulith` with the arguments (each passed as one argument) in `folder`,
// with XDG_CONFIG_HOME set to folder/config and the extra environment
// assignments ("NAME=value") given.
TRunResult RunTabulith(const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});
// Runs a shell command line in `folder` the same way.
TRunResult RunShell(const std::string& folder, const std::string& command);

}  // namespace tabulith::test
