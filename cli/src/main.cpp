// tonegen: the tone generator from the command line.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "CliError.h"
#include "Commands.h"

namespace {

const char kUsage[] =
    "Usage: tonegen COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  render   write a tone as a WAV file (or to standard output)\n"
    "  play     play a tone once or in a loop\n"
    "  note     print the frequency and octave of a note name\n"
    "  form     write the stored form of a tone's settings\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; 'tonegen COMMAND --help' for a command\n"
    "      --version  show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for bad input.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tonegen::cli;
  const Words Args(argv + 1, argv + argc);
  try {
    if (Args.empty()) throw UsageError("no command given (see 'tonegen --help')");
    const std::string& Command = Args[0];
    const Words Rest(Args.begin() + 1, Args.end());
    if (Command == "--help" || Command == "-h" || Command == "help") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (Command == "--version") {
      std::cout << "tonegen " ONDAVEX_VERSION "\n";
      return kExitOk;
    }
    if (Command == "play") return RunPlay(Rest);
    // Only play needs the sound device; the others leave it alone unless
    // the caller chose a backend.
    ::setenv("TONEGEN_SOUND", "null", 0);
    if (Command == "render") return RunRender(Rest);
    if (Command == "note") return RunNote(Rest);
    if (Command == "form") return RunForm(Rest);
    throw UsageError("unknown command '" + Command + "' (see 'tonegen --help')");
  } catch (const CliError& E) {
    std::cerr << "tonegen: " << E.what() << '\n';
    return E.Code();
  } catch (const std::exception& E) {
    std::cerr << "tonegen: " << E.what() << '\n';
    return kExitFailure;
  }
}
