#pragma once
// Makes writes stop part-way, as a full disk does: a file-size limit for
// the life of the object, with SIGXFSZ ignored so the write just fails.
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0) throw std::runtime_error("getrlimit failed");
    FPrevious = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = FOld;
    Small.rlim_cur = Bytes;
    if (::setrlimit(RLIMIT_FSIZE, &Small) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FPrevious);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit FOld {};
  void (*FPrevious)(int) = nullptr;
};

}  // namespace testsupport
