// Writing a file in one step where that loses nothing, in place otherwise (rules in the header).
#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }
std::error_code Code(std::errc Reason) { return std::make_error_code(Reason); }

ReplaceResult FileFailure(std::error_code Error) { return {Error, ReplaceSubject::File}; }
// A failed call on the folder is the folder's fault only for reasons that
// concern it; running out of descriptors or memory is the process's.
ReplaceResult FolderFailure(std::error_code Error) {
  for (const std::errc Reason : {std::errc::permission_denied, std::errc::operation_not_permitted,
                                 std::errc::read_only_file_system, std::errc::no_such_file_or_directory,
                                 std::errc::not_a_directory, std::errc::too_many_symbolic_link_levels,
                                 std::errc::filename_too_long})
    if (Error == Reason) return {Error, ReplaceSubject::Folder};
  return {Error, ReplaceSubject::File};
}

// Retries a call the kernel interrupted before it did anything.
template <typename Call>
auto Restarting(Call Do) {
  for (;;) {
    const auto Result = Do();
    if (!(Result < 0 && errno == EINTR)) return Result;
  }
}

// Closes the descriptor on every way out unless released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int Fd) : FFd(Fd) {}
  ~FileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  FileDescriptor(FileDescriptor&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
  FileDescriptor& operator=(FileDescriptor&& Other) noexcept {
    if (this != &Other) {
      if (FFd >= 0) ::close(FFd);
      FFd = Other.FFd;
      Other.FFd = -1;
    }
    return *this;
  }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now and reports the result: NFS and some file systems report
  // a failed write only here.
  std::error_code Close() {
    const int Fd = FFd;
    FFd = -1;
    return ::close(Fd) == 0 ? std::error_code() : LastError();
  }

 private:
  int FFd = -1;
};

// What a sink does with the pages it has written: a device's or a FIFO's
// are none of its business; a regular file's go to the disk as they fill
// and leave the page cache behind, so a long file neither crowds memory
// (its pages are used again at once) nor leaves all the flushing to the one
// fsync at the end. Only hints: errors still come from the fsync.
enum class WrittenPages { Left, SentAndDropped };

// Bytes sent to the disk at a time, and dropped once the next are sent.
constexpr std::uint64_t kWriteBehindBytes = std::uint64_t{8} << 20;

// Writes to a descriptor from its offset 0 on, refusing more than the
// announced size.
class DescriptorSink final : public FileSink {
 public:
  DescriptorSink(int Fd, std::optional<std::uint64_t> Limit, WrittenPages Pages)
      : FFd(Fd), FLimit(Limit), FPages(Pages) {}
  void Write(const void* Data, std::size_t Size) override {
    if (FLimit && Size > *FLimit - FWritten)
      throw std::system_error(Code(std::errc::file_too_large));
    std::error_code Error;
    FWritten += WriteAll(FFd, Data, Size, Error);
    if (Error) throw std::system_error(Error);
    if (FPages == WrittenPages::SentAndDropped) WriteBehind();
  }
  std::uint64_t Written() const { return FWritten; }

 private:
  void WriteBehind() {
    for (; FWritten >= FSent + kWriteBehindBytes; FSent += kWriteBehindBytes) {
      ::sync_file_range(FFd, static_cast<off_t>(FSent), kWriteBehindBytes, SYNC_FILE_RANGE_WRITE);
      if (FSent < kWriteBehindBytes) continue;
      const auto Before = static_cast<off_t>(FSent - kWriteBehindBytes);
      ::sync_file_range(
          FFd, Before, kWriteBehindBytes,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      ::posix_fadvise(FFd, Before, kWriteBehindBytes, POSIX_FADV_DONTNEED);
    }
  }

  int FFd;
  std::optional<std::uint64_t> FLimit;
  WrittenPages FPages;
  std::uint64_t FWritten = 0;
  std::uint64_t FSent = 0;  // sent to the disk below here
};

// Runs Produce into Sink. System errors come back as a code; anything else
// is passed on to the caller after OnOther has cleaned up.
template <typename Cleanup>
std::error_code Run(DescriptorSink& Sink, const std::function<void(FileSink&)>& Produce,
                    Cleanup OnOther) {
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

bool StopRequested(const ReplaceOptions& Options) {
  return Options.StopRequested && Options.StopRequested();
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

bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// What makes a completed rename or link durable: the folder flushed by
// itself, or, when the process may not read it, the whole file system.
// Opened before anything is written, so a lack of descriptors fails first.
class FolderFlush {
 public:
  std::error_code Open(int Folder) {
    FReadable = FileDescriptor(
        Restarting([&] { return ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    return FReadable.Valid() || errno == EACCES ? std::error_code() : LastError();
  }
  std::error_code Flush(int File) const {
    const int Result = FReadable.Valid() ? ::fsync(FReadable.Get()) : ::syncfs(File);
    return Result == 0 ? std::error_code() : LastError();
  }

 private:
  FileDescriptor FReadable;
};

// Short hidden names, so that any name the system accepts as a target
// leaves room for them; taken names are simply tried again.
std::string TemporaryName() {
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string Name = ".tg";
  for (int I = 0; I < 8; ++I) Name += Letters[Generator() % (sizeof(Letters) - 1)];
  return Name;
}

// A file in Folder that has no name until Publish gives it one, so that
// nothing is left behind whatever happens to the process. Where the file
// system has no unnamed files, a short hidden name stands in and is
// removed on every way out.
class UnnamedFile {
 public:
  // Errors: the folder's (EACCES, EROFS, ENOSPC...) as the kernel reports them.
  std::error_code Create(int Folder, mode_t Mode) {
    FFolder = Folder;
    FFd = FileDescriptor(Restarting([&] { return ::openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, Mode); }));
    if (FFd.Valid()) return {};
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
      const std::string Name = TemporaryName();
      FFd = FileDescriptor(Restarting([&] {
        return ::openat(Folder, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
      }));
      if (FFd.Valid()) {
        FName = Name;
        return {};
      }
      if (errno != EEXIST) return LastError();
    }
    return Code(std::errc::file_exists);
  }
  ~UnnamedFile() { Forget(); }
  // A folder opened only for this file lives as long as the file.
  void KeepFolder(FileDescriptor Folder) { FOwnedFolder = std::move(Folder); }
  int Get() const { return FFd.Get(); }
  std::error_code Close() { return FFd.Close(); }
  void Forget() {
    if (!FName.empty()) ::unlinkat(FFolder, FName.c_str(), 0);
    FName.clear();
  }

  // Gives the file the name Name in the folder: directly when Replace is
  // false (failing with EEXIST when the name is taken), otherwise through a
  // short temporary name renamed over Name.
  std::error_code Publish(const std::string& Name, bool Replace) {
    if (FName.empty()) {
      if (!Replace) {
        const std::error_code Linked = Link(Name);
        if (Linked != Code(std::errc::file_exists)) return Linked;
      }
      for (int Attempt = 0; FName.empty(); ++Attempt) {
        const std::string Temporary = TemporaryName();
        const std::error_code Linked = Link(Temporary);
        if (!Linked) FName = Temporary;
        else if (Linked != Code(std::errc::file_exists) || Attempt == 100) return Linked;
      }
    }
    if (::renameat(FFolder, FName.c_str(), FFolder, Name.c_str()) != 0) return LastError();
    FName.clear();
    return {};
  }

 private:
  std::error_code Link(const std::string& Name) {
    if (::linkat(FFd.Get(), "", FFolder, Name.c_str(), AT_EMPTY_PATH) == 0) return {};
    // Linking by descriptor needs CAP_DAC_READ_SEARCH; the documented way
    // for everyone else goes through the descriptor's /proc entry.
    if (errno != ENOENT && errno != EPERM) return LastError();
    const std::string Proc = "/proc/self/fd/" + std::to_string(FFd.Get());
    if (::linkat(AT_FDCWD, Proc.c_str(), FFolder, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    return LastError();
  }

  int FFolder = -1;
  FileDescriptor FOwnedFolder;
  FileDescriptor FFd;
  std::string FName;
};

// Gives To the extended attributes (and with them the ACL) of From, and
// takes away what To inherited but From lacks. False when any cannot be
// copied: the replacement would then lose something.
bool CopyAttributes(int From, int To) {
  auto Names = [](int Fd, std::vector<char>& List) {
    for (;;) {
      const ssize_t Size = ::flistxattr(Fd, nullptr, 0);
      if (Size < 0) return errno == ENOTSUP;  // none kept here, none to lose
      List.resize(static_cast<std::size_t>(Size));
      if (Size == 0) return true;
      const ssize_t Got = ::flistxattr(Fd, List.data(), List.size());
      if (Got >= 0) {
        List.resize(static_cast<std::size_t>(Got));
        return true;
      }
      if (errno != ERANGE) return false;
    }
  };
  std::vector<char> Old, Inherited;
  if (!Names(From, Old) || !Names(To, Inherited)) return false;
  auto Has = [](const std::vector<char>& List, const char* Name) {
    for (std::size_t At = 0; At < List.size(); At += std::char_traits<char>::length(&List[At]) + 1)
      if (std::char_traits<char>::compare(&List[At], Name, std::char_traits<char>::length(Name) + 1) == 0)
        return true;
    return false;
  };
  for (std::size_t At = 0; At < Inherited.size(); At += std::char_traits<char>::length(&Inherited[At]) + 1)
    if (!Has(Old, &Inherited[At]) && ::fremovexattr(To, &Inherited[At]) != 0) return false;
  std::vector<char> Value;
  for (std::size_t At = 0; At < Old.size(); At += std::char_traits<char>::length(&Old[At]) + 1) {
    const char* Name = &Old[At];
    ssize_t Size;
    for (;;) {
      Size = ::fgetxattr(From, Name, nullptr, 0);
      if (Size < 0) return false;
      Value.resize(static_cast<std::size_t>(Size));
      Size = ::fgetxattr(From, Name, Value.data(), Value.size());
      if (Size >= 0 || errno != ERANGE) break;
    }
    if (Size < 0 || ::fsetxattr(To, Name, Value.data(), static_cast<std::size_t>(Size), 0) != 0)
      return false;
  }
  return true;
}

// Reserves Size bytes for File, so that a full disk or a file-size limit
// is found before any old byte is overwritten. A file that grows shows
// zeros after its old bytes until they are written; on failure it gets its
// old length back.
std::error_code Reserve(int File, std::uint64_t Size) {
  struct stat Info {};
  if (::fstat(File, &Info) != 0) return LastError();
  if (Size == 0) return {};
  if (Restarting([&] { return ::fallocate(File, 0, 0, static_cast<off_t>(Size)); }) == 0) return {};
  std::error_code Error = LastError();
  if (Error == std::errc::operation_not_supported) {
    // glibc then writes a zero into every block that has none, keeping the
    // old bytes.
    const int Code = ::posix_fallocate(File, 0, static_cast<off_t>(Size));
    if (Code == 0) return {};
    Error = std::error_code(Code, std::generic_category());
  }
  ::ftruncate(File, Info.st_size);
  return Error;
}

std::error_code CopyFrom(int From, int To, std::uint64_t Size) {
  std::vector<char> Buffer(1 << 20);
  for (std::uint64_t At = 0; At < Size;) {
    const ssize_t Got = Restarting([&] {
      return ::pread(From, Buffer.data(), std::min<std::uint64_t>(Buffer.size(), Size - At), static_cast<off_t>(At));
    });
    if (Got < 0) return LastError();
    if (Got == 0) return Code(std::errc::io_error);
    std::error_code Error;
    WriteAll(To, Buffer.data(), static_cast<std::size_t>(Got), Error);
    if (Error) return Error;
    At += static_cast<std::uint64_t>(Got);
  }
  return {};
}

// An unnamed file to gather contents of unknown size before a file is
// written in place: in the target's folder when possible, else in TMPDIR.
std::error_code Spool(int Folder, UnnamedFile& File) {
  if (!File.Create(Folder, 0600)) return {};
  const char* Temp = std::getenv("TMPDIR");
  FileDescriptor Other(::open(Temp && *Temp ? Temp : "/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!Other.Valid()) return LastError();
  const std::error_code Error = File.Create(Other.Get(), 0600);
  File.KeepFolder(std::move(Other));
  return Error;
}

// A regular file that cannot be replaced without loss: the descriptor the
// kernel gave is written from offset 0, after the space is reserved.
ReplaceResult WriteRegularInPlace(int Folder, int File, const ReplaceOptions& Options,
                                  const std::function<void(FileSink&)>& Produce) {
  if (Restarting([&] { return ::flock(File, LOCK_EX); }) != 0) return FileFailure(LastError());
  std::optional<std::uint64_t> Size = Options.ExpectedSize;
  UnnamedFile Gathered;
  std::optional<DescriptorSink> Spooled;
  if (!Size) {
    // The size decides the reservation, so the contents come first.
    if (const std::error_code Error = Spool(Folder, Gathered)) return FileFailure(Error);
    Spooled.emplace(Gathered.Get(), std::nullopt, WrittenPages::Left);
    if (const std::error_code Error = Run(*Spooled, Produce, [] {})) return FileFailure(Error);
    Size = Spooled->Written();
  }
  struct stat Before {};
  if (::fstat(File, &Before) != 0) return FileFailure(LastError());
  if (const std::error_code Error = Reserve(File, *Size)) return FileFailure(Error);
  // Until the first new byte lands, a failure gives the file its old length.
  DescriptorSink Sink(File, Size, WrittenPages::SentAndDropped);
  auto Untouched = [&](std::error_code Error) {
    if (Sink.Written() == 0) ::ftruncate(File, Before.st_size);
    return FileFailure(Error);
  };
  if (StopRequested(Options)) return Untouched(Code(std::errc::operation_canceled));
  if (::lseek(File, 0, SEEK_SET) != 0) return Untouched(LastError());
  std::uint64_t Length = *Size;
  if (Spooled) {
    if (const std::error_code Error = CopyFrom(Gathered.Get(), File, Length)) return FileFailure(Error);
  } else {
    if (const std::error_code Error = Run(Sink, Produce, [&] { Untouched({}); })) return Untouched(Error);
    Length = Sink.Written();
  }
  if (Restarting([&] { return ::ftruncate(File, static_cast<off_t>(Length)); }) != 0)
    return FileFailure(LastError());
  if (::fsync(File) != 0) return FileFailure(LastError());
  return {};
}

// Writes a new or replacement file with no name, then names it Name.
ReplaceResult WriteAndPublish(int Folder, const std::string& Name, const struct stat* Old, int OldFd,
                              const ReplaceOptions& Options,
                              const std::function<void(FileSink&)>& Produce, bool& LossFree) {
  LossFree = true;
  FolderFlush Flush;
  if (const std::error_code Error = Flush.Open(Folder)) return FolderFailure(Error);
  UnnamedFile File;
  // A new file gets 0666 and the kernel applies the umask (or the folder's
  // default ACL). A replacement starts private and takes the old file's
  // owner, attributes and mode before anyone can see it.
  if (const std::error_code Error = File.Create(Folder, Old ? 0600 : 0666)) {
    if (Old) LossFree = false;  // a folder we may not write: in place
    return FolderFailure(Error);
  }
  if (Old) {
    // Owner first: changing it clears set-id bits that the mode then restores.
    if (::fchown(File.Get(), Old->st_uid, Old->st_gid) != 0 || !CopyAttributes(OldFd, File.Get()) ||
        ::fchmod(File.Get(), Old->st_mode & 07777) != 0) {
      LossFree = false;
      return {};
    }
  }
  DescriptorSink Sink(File.Get(), Options.ExpectedSize, WrittenPages::SentAndDropped);
  if (Options.ExpectedSize)
    if (const std::error_code Error = Reserve(File.Get(), *Options.ExpectedSize)) return FileFailure(Error);
  if (const std::error_code Error = Run(Sink, Produce, [&] { File.Forget(); })) return FileFailure(Error);
  if (::fsync(File.Get()) != 0) return FileFailure(LastError());
  if (StopRequested(Options)) return FileFailure(Code(std::errc::operation_canceled));
  if (const std::error_code Error = File.Publish(Name, Old != nullptr)) {
    // The new name is the folder's business (a sticky folder, a full one).
    return FolderFailure(Error);
  }
  if (const std::error_code Error = Flush.Flush(File.Get())) return FolderFailure(Error);
  if (const std::error_code Error = File.Close()) return FileFailure(Error);
  return {};
}

// Whether the folder itself is what refused a name in it: it is missing,
// or the process may not look into it.
bool FolderRefuses(int Folder) {
  return ::faccessat(Folder, ".", X_OK, AT_EACCESS) != 0;
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& Path, const ReplaceOptions& Options,
                          const std::function<void(FileSink&)>& Produce) {
  if (Path.empty()) return FileFailure(Code(std::errc::no_such_file_or_directory));
  const std::string Name = NameOf(Path);
  if (Name.empty() || Name == "." || Name == "..") return FileFailure(Code(std::errc::is_a_directory));
  FileDescriptor Folder(Restarting([&] { return ::open(FolderOf(Path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!Folder.Valid()) return FolderFailure(LastError());

  // The kernel opens the target as a redirect would, links and all; a FIFO
  // waits here for its reader.
  const int Flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  FileDescriptor Target(Restarting([&] { return ::openat(Folder.Get(), Name.c_str(), Flags); }));
  bool Created = false;
  if (!Target.Valid()) {
    if (errno != ENOENT) {
      const std::error_code Error = LastError();
      if (Error == Code(std::errc::permission_denied) && FolderRefuses(Folder.Get())) return FolderFailure(Error);
      return FileFailure(Error);
    }
    struct stat Entry {};
    if (::fstatat(Folder.Get(), Name.c_str(), &Entry, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there: a new file, named only once it is whole.
      bool LossFree = true;
      return WriteAndPublish(Folder.Get(), Name, nullptr, -1, Options, Produce, LossFree);
    }
    // A dangling link: the kernel creates what it leads to, with the
    // protections it applies to links.
    Target = FileDescriptor(Restarting([&] { return ::openat(Folder.Get(), Name.c_str(), Flags | O_CREAT, 0666); }));
    if (!Target.Valid()) return FileFailure(LastError());
    Created = true;
  }

  struct stat Info {};
  if (::fstat(Target.Get(), &Info) != 0) return FileFailure(LastError());
  if (!S_ISREG(Info.st_mode)) {
    // Devices, FIFOs: the object itself is written, never replaced.
    DescriptorSink Sink(Target.Get(), Options.ExpectedSize, WrittenPages::Left);
    if (StopRequested(Options)) return FileFailure(Code(std::errc::operation_canceled));
    if (const std::error_code Error = Run(Sink, Produce, [] {})) return FileFailure(Error);
    return FileFailure(Target.Close());
  }

  struct stat Entry {};
  const bool Direct = !Created && ::fstatat(Folder.Get(), Name.c_str(), &Entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                      SameFile(Entry, Info);
  if (Direct && Info.st_nlink == 1) {
    bool LossFree = true;
    ReplaceResult Result = WriteAndPublish(Folder.Get(), Name, &Info, Target.Get(), Options, Produce, LossFree);
    if (LossFree) return Result;
  }

  // A file this call made through a link goes again on failure; it is found
  // by name and removed only while that name is still the same file.
  auto ForgetCreated = [&] {
    if (!Created) return;
    char* Real = ::realpath(Path.c_str(), nullptr);
    struct stat Now {};
    if (Real && ::lstat(Real, &Now) == 0 && SameFile(Now, Info)) ::unlink(Real);
    std::free(Real);
  };
  ReplaceResult Result;
  try {
    Result = WriteRegularInPlace(Folder.Get(), Target.Get(), Options, Produce);
  } catch (...) {
    ForgetCreated();
    throw;
  }
  if (Result.Error) {
    ForgetCreated();
    return Result;
  }
  if (const std::error_code Closed = Target.Close(); !Result.Error && Closed) return FileFailure(Closed);
  return Result;
}

std::size_t WriteAll(int Fd, const void* Data, std::size_t Size, std::error_code& Error) {
  const auto* Bytes = static_cast<const char*>(Data);
  std::size_t Done = 0;
  Error.clear();
  while (Done < Size) {
    const ssize_t Written = Restarting([&] { return ::write(Fd, Bytes + Done, Size - Done); });
    if (Written < 0) {
      Error = LastError();
      break;
    }
    if (Written == 0) {
      Error = Code(std::errc::io_error);
      break;
    }
    Done += static_cast<std::size_t>(Written);
  }
  return Done;
}

void WriteAll(int Fd, const void* Data, std::size_t Size) {
  std::error_code Error;
  WriteAll(Fd, Data, Size, Error);
  if (Error) throw std::system_error(Error);
}

std::string DescribeReplaceFailure(const std::string& Path, const ReplaceResult& Result) {
  std::string Text = "cannot write '" + Path + "': ";
  if (Result.Subject == ReplaceSubject::Folder) Text += "folder '" + FolderOf(Path) + "': ";
  return Text + Result.Error.message();
}

std::error_code ReplaceFileContents(const std::string& Path,
                                    const std::function<void(FileSink&)>& Produce) {
  return ReplaceFile(Path, {}, Produce).Error;
}

std::error_code ReplaceFileContents(const std::string& Path, const void* Data, std::size_t Size) {
  ReplaceOptions Options;
  Options.ExpectedSize = Size;
  return ReplaceFile(Path, Options, [&](FileSink& Sink) { Sink.Write(Data, Size); }).Error;
}

}  // namespace platform
