#pragma once
// The subcommands. Each takes the words after its name and returns the
// exit code; bad input throws CliError.
#include <string>
#include <vector>

namespace tonegen::cli {

using Words = std::vector<std::string>;

int RunRender(const Words& Args);
int RunPlay(const Words& Args);
int RunNote(const Words& Args);
int RunForm(const Words& Args);

}  // namespace tonegen::cli
