// tonegen: the tone generator from the command line.
#include <exception>
#include <iostream>

#include "CliError.h"
#include "ToolArguments.h"

// Parsing completes before RunTool starts, so bad input runs no command. CliError supplies its own
// exit code; other standard exceptions end as kExitFailure.
int main(int argc, char** argv) {
  using namespace tonegen::cli;
  try {
    return RunTool(ParseToolArguments(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const CliError& E) {
    std::cerr << "tonegen: " << E.what() << '\n';
    return E.Code();
  } catch (const std::exception& E) {
    std::cerr << "tonegen: " << E.what() << '\n';
    return kExitFailure;
  }
}
