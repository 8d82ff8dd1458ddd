// The tabulith-dbf executable: the DBF toolbox on the engine alone.
#include <iostream>
#include <string>
#include <vector>

#include "UDbfTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tabulith::dbftool::RunDbfTool(args, {std::cin, std::cout, std::cerr});
}
