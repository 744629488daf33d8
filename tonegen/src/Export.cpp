// Writing the image to a WAV file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "tonegen/ToneGen.h"

namespace tonegen {
namespace {

// Writes all of Data or fails; a short write is a failure.
bool WriteAll(int fd, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(fd, Data, Size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

LongBool TToneGen::ExportFile(const std::string& FileName) {
  if (!FBuffer || FileName.empty()) return LFalse;

  // A link is written through, as opening it would; the file it names is
  // the one replaced.
  std::string target = FileName;
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(FileName.c_str(), nullptr);
    if (!real) return LFalse;
    target = real;
    std::free(real);
  }

  // The whole image goes to a temporary file beside the target, which
  // replaces the target only once every byte is on disk: a failure leaves
  // an existing file as it was and nothing half-written behind.
  const size_t slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string tmp = dir + (dir.back() == '/' ? "" : "/") + ".tonegen-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return LFalse;

  bool ok = ::fchmod(fd, NewFileMode()) == 0 &&
            WriteAll(fd, FBuffer, static_cast<size_t>(FBufferSize)) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return LFalse;
  }
  return LTrue;
}

}  // namespace tonegen
