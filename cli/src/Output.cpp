#include "Output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "CliError.h"
#include "platform/ReplaceFile.h"

namespace tonegen::cli {
namespace {

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

bool WriteAll(int Fd, const uint8_t* Data, std::size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void CheckOutputPath(const std::string& Option, const std::string& Path, bool Binary) {
  namespace fs = std::filesystem;
  if (Path == "-") {
    if (Binary && ::isatty(STDOUT_FILENO))
      throw UsageError(Option + " -: standard output is a terminal; redirect it or name a file");
    return;
  }
  if (Path.empty()) throw UsageError(Option + ": the file name is empty");
  std::error_code Ec;
  if (fs::is_directory(Path, Ec)) throw UsageError(Option + " " + Quote(Path) + ": is a folder");
  fs::path Parent = fs::path(Path).parent_path();
  if (Parent.empty()) Parent = ".";
  if (!fs::is_directory(Parent, Ec))
    throw UsageError(Option + " " + Quote(Path) + ": folder " + Quote(Parent.string()) +
                     " does not exist");
}

void WriteOutput(const std::string& Path, const uint8_t* Data, std::size_t Size) {
  if (Path == "-") {
    if (!WriteAll(STDOUT_FILENO, Data, Size))
      throw CliError(kExitFailure, "cannot write to standard output: " +
                                       std::string(std::strerror(errno)));
    return;
  }
  if (const std::error_code Error = platform::ReplaceFileContents(Path, Data, Size))
    throw CliError(kExitFailure, "cannot write " + Quote(Path) + ": " + Error.message());
}

}  // namespace tonegen::cli
