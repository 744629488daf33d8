#include "Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "CliError.h"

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
  const std::filesystem::path Target(Path);
  std::filesystem::path Dir = Target.parent_path();
  if (Dir.empty()) Dir = ".";
  std::string Tmp = (Dir / ".tonegen-XXXXXX").string();
  const int Fd = ::mkstemp(Tmp.data());
  if (Fd < 0)
    throw CliError(kExitFailure, "cannot write " + Quote(Path) + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t Mask = ::umask(0);
  ::umask(Mask);
  bool Ok = ::fchmod(Fd, 0666 & ~Mask) == 0 && WriteAll(Fd, Data, Size);
  int Err = errno;
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Err = errno;
  }
  if (Ok && ::rename(Tmp.c_str(), Path.c_str()) != 0) {
    Ok = false;
    Err = errno;
  }
  if (!Ok) {
    ::unlink(Tmp.c_str());
    throw CliError(kExitFailure, "cannot write " + Quote(Path) + ": " + std::strerror(Err));
  }
}

}  // namespace tonegen::cli
