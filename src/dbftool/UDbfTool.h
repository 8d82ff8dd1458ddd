#pragma once

#include <string>
#include <vector>

#include "UDbfToolCommon.h"

// The DBF toolbox: one entry point that picks the subcommand from the first
// argument and returns the process exit code (kExitOk, kExitFound,
// kExitUsage). Every subcommand answers --help. Engine errors are reported on
// the error stream and end with kExitFound; nothing escapes as an exception.
namespace tabulith::dbftool {

int RunDbfTool(const std::vector<std::string>& args, TToolIO io);

// The subcommands, each given the arguments after its name.
int RunInfo(const std::vector<std::string>& args, TToolIO io);
int RunCheck(const std::vector<std::string>& args, TToolIO io);
int RunRepair(const std::vector<std::string>& args, TToolIO io);
int RunSql(const std::vector<std::string>& args, TToolIO io);
int RunExport(const std::vector<std::string>& args, TToolIO io);

}  // namespace tabulith::dbftool
