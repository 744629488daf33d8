#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace platform {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// Closes the descriptor on every way out unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int Fd) : FFd(Fd) {}
  ~FileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return FFd; }
  // Closes now and reports the result: NFS and some file systems report
  // a failed write only here.
  std::error_code Close() {
    const int Fd = FFd;
    FFd = -1;
    return ::close(Fd) == 0 ? std::error_code() : LastError();
  }

 private:
  int FFd;
};

class DescriptorSink final : public FileSink {
 public:
  explicit DescriptorSink(int Fd) : FFd(Fd) {}
  void Write(const void* Data, std::size_t Size) override {
    auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
      const ssize_t Written = ::write(FFd, Bytes, Size);
      if (Written < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(LastError());
      }
      // A device that takes nothing would loop forever.
      if (Written == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
      Bytes += Written;
      Size -= static_cast<std::size_t>(Written);
    }
  }

 private:
  int FFd;
};

// Runs Produce into Fd. System errors come back as a code; anything else
// is passed on to the caller after OnOther has cleaned up.
template <typename Cleanup>
std::error_code Run(int Fd, const std::function<void(FileSink&)>& Produce, Cleanup OnOther) {
  DescriptorSink Sink(Fd);
  try {
    Produce(Sink);
  } catch (const std::system_error& E) {
    return E.code();
  } catch (...) {
    OnOther();
    throw;
  }
  return {};
}

std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string NameOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Follows a chain of symbolic links to the name that is finally written.
// Info receives what that name is; Exists is false when nothing is there.
std::error_code ResolveLinks(std::string& Path, struct stat& Info, bool& Exists) {
  for (int Hops = 0; Hops <= 40; ++Hops) {
    if (::lstat(Path.c_str(), &Info) != 0) {
      if (errno != ENOENT) return LastError();
      Exists = false;
      return {};
    }
    if (!S_ISLNK(Info.st_mode)) {
      Exists = true;
      return {};
    }
    std::string Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlink(Path.c_str(), Target.data(), Target.size());
    if (Length < 0) return LastError();
    if (static_cast<std::size_t>(Length) >= Target.size())
      return std::make_error_code(std::errc::filename_too_long);
    Target.resize(static_cast<std::size_t>(Length));
    // A relative link is relative to the folder that holds it.
    Path = Target.front() == '/' ? Target : FolderOf(Path) + "/" + Target;
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// Devices, FIFOs, sockets and files with several names: the object itself
// is written, never replaced.
std::error_code WriteInPlace(const std::string& Path, bool Truncate, bool Flush,
                             const std::function<void(FileSink&)>& Produce) {
  FileDescriptor File(::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (Truncate ? O_TRUNC : 0)));
  if (File.Get() < 0) return LastError();
  std::error_code Error = Run(File.Get(), Produce, [] {});
  if (!Error && Flush && ::fsync(File.Get()) != 0) Error = LastError();
  const std::error_code Closed = File.Close();
  return Error ? Error : Closed;
}

// A temporary name beside the target; created with O_EXCL, so a name taken
// by anyone else is simply tried again.
int CreateTemporary(const std::string& Folder, const std::string& Name, mode_t Mode,
                    std::string& TempPath) {
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    std::string Suffix(8, ' ');
    for (char& C : Suffix) C = Letters[Generator() % (sizeof(Letters) - 1)];
    TempPath = Folder + "/." + Name + "." + Suffix + ".tmp";
    const int Fd = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (Fd >= 0 || errno != EEXIST) return Fd;
  }
  errno = EEXIST;
  return -1;
}

std::error_code ReplaceByRename(const std::string& Path, const struct stat* Old,
                                const std::function<void(FileSink&)>& Produce) {
  const std::string Folder = FolderOf(Path);
  // A new file gets 0666 and the kernel applies the umask (or the folder's
  // default ACL). A replacement starts private and takes the old file's
  // owner and mode before anyone can see it.
  const mode_t Mode = Old ? 0600 : 0666;
  std::string TempPath;
  FileDescriptor File(CreateTemporary(Folder, NameOf(Path), Mode, TempPath));
  if (File.Get() < 0) return LastError();
  bool Named = true;
  auto Forget = [&] {
    if (Named) ::unlink(TempPath.c_str());
    Named = false;
  };

  std::error_code Error;
  if (Old) {
    // Owner first: changing it clears set-id bits that the mode then restores.
    // Only a privileged process may give a file away; others keep what
    // they may (the group, when they belong to it).
    if (::fchown(File.Get(), Old->st_uid, Old->st_gid) != 0)
      (void)::fchown(File.Get(), static_cast<uid_t>(-1), Old->st_gid);
    if (::fchmod(File.Get(), Old->st_mode & 07777) != 0) Error = LastError();
  }
  if (!Error) Error = Run(File.Get(), Produce, Forget);
  if (!Error && ::fsync(File.Get()) != 0) Error = LastError();
  const std::error_code Closed = File.Close();
  if (!Error) Error = Closed;
  if (!Error && ::rename(TempPath.c_str(), Path.c_str()) != 0) Error = LastError();
  if (Error) {
    Forget();
    return Error;
  }
  Named = false;
  // The rename itself reaches the disk with the folder.
  FileDescriptor Dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Dir.Get() >= 0) ::fsync(Dir.Get());
  return {};
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& Path, const ReplaceOptions& Options,
                          const std::function<void(FileSink&)>& Produce) {
  (void)Options;
  return {ReplaceFileContents(Path, Produce), ReplaceSubject::File};
}

std::string DescribeReplaceFailure(const std::string& Path, const ReplaceResult& Result) {
  std::string Text = "cannot write '" + Path + "': ";
  if (Result.Subject == ReplaceSubject::Folder) Text += "folder '" + FolderOf(Path) + "': ";
  return Text + Result.Error.message();
}

std::error_code ReplaceFileContents(const std::string& Path,
                                    const std::function<void(FileSink&)>& Produce) {
  if (Path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  std::string Target = Path;
  struct stat Info {};
  bool Exists = false;
  if (const std::error_code Error = ResolveLinks(Target, Info, Exists)) return Error;
  if (!Exists) return ReplaceByRename(Target, nullptr, Produce);
  if (S_ISDIR(Info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(Info.st_mode)) return WriteInPlace(Target, false, false, Produce);
  if (Info.st_nlink > 1) return WriteInPlace(Target, true, true, Produce);
  return ReplaceByRename(Target, &Info, Produce);
}

std::error_code ReplaceFileContents(const std::string& Path, const void* Data, std::size_t Size) {
  return ReplaceFileContents(Path, [&](FileSink& Sink) { Sink.Write(Data, Size); });
}

}  // namespace platform
