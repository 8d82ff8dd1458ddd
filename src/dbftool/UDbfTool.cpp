/*
 * Dispatches the tool's command line: the first argument picks one of five subcommands, which gets
 * the remaining arguments and whose result becomes the exit status. A missing or unknown command
 * prints the usage text to the error stream and returns kExitUsage, while help requests print it
 * to the output stream and return kExitOk.
 */
#include "UDbfTool.h"

#include <ostream>

namespace tabulith::dbftool {

namespace {

constexpr const char* kUsage =
    "Usage: tabulith-dbf COMMAND [OPTIONS] ...\n"
    "Inspect, check, repair, query and export DBF tables.\n"
    "\n"
    "Commands:\n"
    "  info TABLE              format, fields, memo file and index tags\n"
    "  check TABLE...|FOLDER   looks for damage in tables, memo and index files\n"
    "  repair TABLE            mends what check finds, keeping backups\n"
    "  sql FOLDER [STATEMENT]  runs a statement, or a script from standard input\n"
    "  export TABLE            writes the records as JSON Lines or CSV\n"
    "\n"
    "Run 'tabulith-dbf COMMAND --help' for the options of a command.\n"
    "Exit status: 0 all is well, 1 something was found or failed, 2 wrong usage.\n";

}  // namespace

int RunDbfTool(const std::vector<std::string>& args, TToolIO io) {
  if (args.empty()) {
    io.Err << kUsage;
    return kExitUsage;
  }
  const std::string& command = args.front();
  // rest holds the arguments after the command; a lone command gives an empty vector.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    io.Out << kUsage;
    return kExitOk;
  }
  using TRun = int (*)(const std::vector<std::string>&, TToolIO);
  // Anything unmatched leaves run null and is reported as wrong usage.
  TRun run = command == "info"     ? RunInfo
             : command == "check"  ? RunCheck
             : command == "repair" ? RunRepair
             : command == "sql"    ? RunSql
             : command == "export" ? RunExport
                                   : nullptr;
  if (!run) {
    io.Err << "tabulith-dbf: unknown command '" << command << "'\n" << kUsage;
    return kExitUsage;
  }
  // Usage errors also point to the command's --help; other exceptions end as kExitFound with their
  // message.
  try {
    return run(rest, io);
  } catch (const EUsageError& e) {
    io.Err << "tabulith-dbf " << command << ": " << e.what() << "\nTry 'tabulith-dbf " << command
           << " --help'.\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    io.Err << "tabulith-dbf " << command << ": " << e.what() << '\n';
    return kExitFound;
  }
}

}  // namespace tabulith::dbftool
