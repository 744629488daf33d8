#pragma once
// The kinds of things a user points an output at, made in a temporary
// folder, and the checks that the write did them no harm. Shared by the
// tests of the file replacement, of ExportFile and of the tool.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "TempDir.h"

namespace testsupport {

enum class OutputTarget {
  NewFile,         // nothing there yet
  PrivateFile,     // an existing file of mode 0600
  ForeignOwner,    // an existing file of another owner and group (as root)
  HardLinked,      // an existing file with a second name
  NullDevice,      // a character device (a null device made with mknod)
  FifoWithReader,  // a FIFO with a reader waiting on it
  LinkToFile,      // a symbolic link to an existing 0640 file
  DanglingLink,    // a relative symbolic link whose target does not exist yet
  LinkChain,       // a link to a link to a missing file
  // Cases decided by the system's permissions; those that need a second
  // user are written by an unprivileged child when the suite runs as root.
  ReadOnlyFile,          // the writer's own file of mode 0444: refused
  OthersFileOpenFolder,  // another user's 0664 file in a 0777 folder: refused
  OthersFileSticky,      // another user's 0666 file in a sticky folder: written in place
  TeamFile,              // a colleague's 0660 file in a setgid team folder: written in place
  ReadOnlyFolderFile,    // a writable file in a folder the writer cannot write: in place
  ReadOnlyFolderNew,     // a new name in that folder: refused, the folder named
  AclAndAttribute,       // a file with an ACL and a user attribute, under a default ACL
  HardLinkedFullDisk,    // a hard-linked file on a full file system: refused, kept
  ImmutableFile,         // chattr +i: refused
  PlantedLink,           // another user's link in a sticky folder, protected_symlinks on
  PlantedDanglingLink,   // the same, leading nowhere yet: nothing is created
};

inline const char* Name(OutputTarget Kind) {
  switch (Kind) {
    case OutputTarget::NewFile: return "NewFile";
    case OutputTarget::PrivateFile: return "PrivateFile";
    case OutputTarget::ForeignOwner: return "ForeignOwner";
    case OutputTarget::HardLinked: return "HardLinked";
    case OutputTarget::NullDevice: return "NullDevice";
    case OutputTarget::FifoWithReader: return "FifoWithReader";
    case OutputTarget::LinkToFile: return "LinkToFile";
    case OutputTarget::DanglingLink: return "DanglingLink";
    case OutputTarget::LinkChain: return "LinkChain";
    case OutputTarget::ReadOnlyFile: return "ReadOnlyFile";
    case OutputTarget::OthersFileOpenFolder: return "OthersFileOpenFolder";
    case OutputTarget::OthersFileSticky: return "OthersFileSticky";
    case OutputTarget::TeamFile: return "TeamFile";
    case OutputTarget::ReadOnlyFolderFile: return "ReadOnlyFolderFile";
    case OutputTarget::ReadOnlyFolderNew: return "ReadOnlyFolderNew";
    case OutputTarget::AclAndAttribute: return "AclAndAttribute";
    case OutputTarget::HardLinkedFullDisk: return "HardLinkedFullDisk";
    case OutputTarget::ImmutableFile: return "ImmutableFile";
    case OutputTarget::PlantedLink: return "PlantedLink";
    case OutputTarget::PlantedDanglingLink: return "PlantedDanglingLink";
  }
  return "?";
}

inline const OutputTarget kAllOutputTargets[] = {
    OutputTarget::NewFile,        OutputTarget::PrivateFile, OutputTarget::ForeignOwner,
    OutputTarget::HardLinked,     OutputTarget::NullDevice,  OutputTarget::FifoWithReader,
    OutputTarget::LinkToFile,     OutputTarget::DanglingLink, OutputTarget::LinkChain,
    OutputTarget::ReadOnlyFile,   OutputTarget::OthersFileOpenFolder,
    OutputTarget::OthersFileSticky, OutputTarget::TeamFile,
    OutputTarget::ReadOnlyFolderFile, OutputTarget::ReadOnlyFolderNew,
    OutputTarget::AclAndAttribute, OutputTarget::HardLinkedFullDisk,
    OutputTarget::ImmutableFile,  OutputTarget::PlantedLink, OutputTarget::PlantedDanglingLink,
};

// What one write through the library or the tool gave: a system error
// number (or the tool's exit status) and any message.
struct WriteOutcome {
  int Code = 0;
  std::string Text;
};

// An ACL in the kernel's extended-attribute form (version 2 entries of tag,
// permissions, id), as setfacl would store it.
inline std::string AclValue(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> Entries) {
  std::string Bytes;
  auto Put = [&](uint64_t Value, int Size) {
    for (int I = 0; I < Size; ++I) Bytes += static_cast<char>((Value >> (8 * I)) & 0xff);
  };
  Put(2, 4);
  for (const auto& [Tag, Perm, Id] : Entries) {
    Put(Tag, 2);
    Put(Perm, 2);
    Put(Id, 4);
  }
  return Bytes;
}
inline constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04,
                          kAclMask = 0x10, kAclOther = 0x20;
inline constexpr uint32_t kAclNoId = 0xffffffff;

inline std::string Attribute(const std::string& Path, const char* Name) {
  std::string Value(4096, '\0');
  const ssize_t Size = ::lgetxattr(Path.c_str(), Name, Value.data(), Value.size());
  if (Size < 0) return "<" + std::string(std::strerror(errno)) + ">";
  Value.resize(static_cast<std::size_t>(Size));
  return Value;
}

// The second user of the permission cases, and the group she shares with
// a colleague. The ids need no entry in the user database.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;
inline constexpr uid_t kColleague = 4321;
inline constexpr gid_t kTeam = 8765;

inline std::string SlurpFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Sets up one target in its own folder; Check() then verifies what a write
// of Expected must have done to it.
class OutputTargetCase {
 public:
  explicit OutputTargetCase(OutputTarget Kind) : FKind(Kind) {
    namespace fs = std::filesystem;
    const std::string Old = "old contents";
    switch (Kind) {
      case OutputTarget::NewFile:
        FPath = FDir.file("new.wav");
        break;
      case OutputTarget::PrivateFile:
        FPath = FDir.file("private.wav");
        MakeFile(FPath, Old, 0600);
        break;
      case OutputTarget::ForeignOwner:
        FPath = FDir.file("foreign.wav");
        MakeFile(FPath, Old, 0640);
        // Without privilege the file stays ours; the mode is still checked.
        if (::geteuid() == 0) {
          EXPECT_EQ(::chown(FPath.c_str(), 4321, 8765), 0);
        }
        break;
      case OutputTarget::HardLinked:
        FPath = FDir.file("linked.wav");
        MakeFile(FPath, Old, 0644);
        EXPECT_EQ(::link(FPath.c_str(), FDir.file("other-name.wav").c_str()), 0);
        break;
      case OutputTarget::NullDevice:
        FPath = FDir.file("null");
        // Only root may make device nodes; others get a link to the system's
        // null device, which they cannot replace either way.
        if (::mknod(FPath.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          EXPECT_EQ(::symlink("/dev/null", FPath.c_str()), 0);
        }
        break;
      case OutputTarget::FifoWithReader:
        FPath = FDir.file("fifo");
        EXPECT_EQ(::mkfifo(FPath.c_str(), 0600), 0);
        FReader = std::async(std::launch::async, [Path = FPath] { return SlurpFile(Path); });
        break;
      case OutputTarget::LinkToFile:
        MakeFile(FDir.file("real.wav"), Old, 0640);
        FPath = FDir.file("link.wav");
        EXPECT_EQ(::symlink("real.wav", FPath.c_str()), 0);
        break;
      case OutputTarget::DanglingLink:
        fs::create_directory(FDir.path() / "sub");
        FPath = FDir.file("dangling.wav");
        EXPECT_EQ(::symlink("sub/later.wav", FPath.c_str()), 0);
        break;
      case OutputTarget::LinkChain:
        FPath = FDir.file("first.wav");
        EXPECT_EQ(::symlink("second.wav", FPath.c_str()), 0);
        EXPECT_EQ(::symlink(FDir.file("end.wav").c_str(), FDir.file("second.wav").c_str()), 0);
        break;
      case OutputTarget::ReadOnlyFile:
        FPath = FDir.file("keep.wav");
        MakeFile(FPath, Old, 0444);
        WriteAsOtherUserIfRoot({FPath});
        break;
      case OutputTarget::OthersFileOpenFolder:
      case OutputTarget::OthersFileSticky:
      case OutputTarget::TeamFile: {
        if (!NeedRoot("another user's file")) break;
        const bool Team = Kind == OutputTarget::TeamFile;
        const bool Sticky = Kind == OutputTarget::OthersFileSticky;
        const fs::path Folder = FDir.path() / "shared";
        fs::create_directory(Folder);
        EXPECT_EQ(::chown(Folder.c_str(), Team ? kColleague : 0, Team ? kTeam : 0), 0);
        EXPECT_EQ(::chmod(Folder.c_str(), Team ? 02770 : Sticky ? 01777 : 0777), 0);
        FPath = (Folder / "theirs.wav").string();
        MakeFile(FPath, Old, Team ? 0660 : Sticky ? 0666 : 0664);
        EXPECT_EQ(::chown(FPath.c_str(), kColleague, kTeam), 0);
        FAsOther = true;
        if (Team) FOtherGroups.push_back(kTeam);
        break;
      }
      case OutputTarget::ReadOnlyFolderFile:
      case OutputTarget::ReadOnlyFolderNew: {
        const fs::path Folder = FDir.path() / "readonly";
        fs::create_directory(Folder);
        FPath = (Folder / "out.wav").string();
        if (Kind == OutputTarget::ReadOnlyFolderFile) {
          MakeFile(FPath, Old, 0644);
          WriteAsOtherUserIfRoot({Folder.string(), FPath});
        } else {
          WriteAsOtherUserIfRoot({Folder.string()});
        }
        EXPECT_EQ(::chmod(Folder.c_str(), 0555), 0);
        FRestoreModes.push_back(Folder.string());
        break;
      }
      case OutputTarget::AclAndAttribute: {
        const fs::path Folder = FDir.path() / "acl";
        fs::create_directory(Folder);
        const std::string Default = AclValue({{kAclUserObj, 7, kAclNoId}, {kAclUser, 7, 4323},
                                              {kAclGroupObj, 5, kAclNoId}, {kAclMask, 7, kAclNoId},
                                              {kAclOther, 5, kAclNoId}});
        FPath = (Folder / "shared.wav").string();
        MakeFile(FPath, Old, 0640);
        const std::string Access = AclValue({{kAclUserObj, 6, kAclNoId}, {kAclUser, 0, 4321},
                                             {kAclUser, 4, 4322}, {kAclGroupObj, 4, kAclNoId},
                                             {kAclMask, 4, kAclNoId}, {kAclOther, 0, kAclNoId}});
        if (::setxattr(Folder.c_str(), "system.posix_acl_default", Default.data(), Default.size(), 0) != 0 ||
            ::setxattr(FPath.c_str(), "system.posix_acl_access", Access.data(), Access.size(), 0) != 0 ||
            ::setxattr(FPath.c_str(), "user.origin", "field", 5, 0) != 0) {
          Unavailable(std::string("ACLs or user attributes: ") + std::strerror(errno));
          break;
        }
        FAcl = Attribute(FPath, "system.posix_acl_access");
        break;
      }
      case OutputTarget::HardLinkedFullDisk: {
        const fs::path Folder = FDir.path() / "disk";
        fs::create_directory(Folder);
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=256k") == 0) {
          FMounted = Folder.string();
          FRefusal = std::errc::no_space_on_device;
          FRoom = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        } else {
          // Without a small file system, a file-size limit stops writes the
          // same way; the reason is then the limit's.
          std::cout << "[   NOTE   ] cannot mount a small file system (" << std::strerror(errno)
                    << "); a file-size limit stands in\n";
          FSizeLimit = 1024;
          FRoom = 1024;
          FRefusal = std::errc::file_too_large;
        }
        FPath = (Folder / "linked.wav").string();
        MakeFile(FPath, Old, 0644);
        EXPECT_EQ(::link(FPath.c_str(), (Folder / "other-name.wav").c_str()), 0);
        if (!FMounted.empty()) {
          std::ofstream Filler(Folder / "filler", std::ios::binary);
          const std::string Block(4096, 'f');
          while (Filler.write(Block.data(), Block.size())) {
          }
        }
        break;
      }
      case OutputTarget::ImmutableFile: {
        FPath = FDir.file("locked.wav");
        MakeFile(FPath, Old, 0644);
        const int Fd = ::open(FPath.c_str(), O_RDONLY);
        int Flags = 0;
        if (Fd < 0 || ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) != 0 ||
            (Flags |= FS_IMMUTABLE_FL, ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags)) != 0)
          Unavailable(std::string("chattr +i: ") + std::strerror(errno));
        else
          FImmutable = true;
        if (Fd >= 0) ::close(Fd);
        break;
      }
      case OutputTarget::PlantedLink:
      case OutputTarget::PlantedDanglingLink: {
        if (!NeedRoot("a link planted by another user") || !ProtectSymlinks()) break;
        const fs::path Folder = FDir.path() / "sticky";
        fs::create_directory(Folder);
        EXPECT_EQ(::chmod(Folder.c_str(), 01777), 0);
        const bool Dangling = Kind == OutputTarget::PlantedDanglingLink;
        FVictim = FDir.file(Dangling ? "nowhere.wav" : "secret.wav");
        if (!Dangling) MakeFile(FVictim, Old, 0644);
        FPath = (Folder / "out.wav").string();
        EXPECT_EQ(::symlink(FVictim.c_str(), FPath.c_str()), 0);
        EXPECT_EQ(::lchown(FPath.c_str(), kOtherUser, kOtherGroup), 0);
        break;
      }
    }
    switch (Kind) {
      case OutputTarget::ReadOnlyFile:
      case OutputTarget::OthersFileOpenFolder:
      case OutputTarget::ReadOnlyFolderNew:
      case OutputTarget::PlantedLink:
      case OutputTarget::PlantedDanglingLink:
        FRefusal = std::errc::permission_denied;
        break;
      case OutputTarget::ImmutableFile:
        FRefusal = std::errc::operation_not_permitted;
        break;
      default:
        break;
    }
    // The other user must reach the case's folder.
    if (FAsOther) {
      EXPECT_EQ(::chmod(FDir.path().c_str(), 0755), 0);
    }
    if (!FPath.empty()) ::lstat(FPath.c_str(), &FBefore);
  }

  ~OutputTargetCase() {
    // A FIFO reader still waiting (the write failed) is released.
    if (FReader.valid()) {
      const int Fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
      if (Fd >= 0) ::close(Fd);
      FReader.wait();
    }
    if (FImmutable) {
      const int Fd = ::open(FPath.c_str(), O_RDONLY);
      int Flags = 0;
      if (Fd >= 0 && ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0) {
        Flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags);
      }
      if (Fd >= 0) ::close(Fd);
    }
    if (!FMounted.empty()) ::umount2(FMounted.c_str(), MNT_DETACH);
    for (const std::string& Folder : FRestoreModes) ::chmod(Folder.c_str(), 0755);
    if (FSysctlLock >= 0) {
      if (!FSysctlBefore.empty()) std::ofstream(kProtectedSymlinks) << FSysctlBefore;
      ::close(FSysctlLock);
    }
  }

  const std::string& Path() const { return FPath; }
  const TempDir& Dir() const { return FDir; }

  // Empty when the case could be made here; otherwise why not (already
  // said in the test output).
  const std::string& Missing() const { return FMissing; }

  // The system's refusal this write must meet, if any; the target must
  // then be as it was (CheckRefused).
  // NewSize matters on the full file system: contents that fit in the
  // block the old file holds are written.
  std::optional<std::errc> Refusal(std::size_t NewSize) const {
    if (FKind == OutputTarget::HardLinkedFullDisk && NewSize <= FRoom) return std::nullopt;
    return FRefusal;
  }
  // Whether the refusal is the folder's, and a message should name it.
  bool FolderRefuses() const { return FKind == OutputTarget::ReadOnlyFolderNew; }

  // Does one write as the case's writer: here, or in a child that becomes
  // the other user (and takes the file-size limit) first. The child passes
  // back Code as its exit status and Text through a pipe.
  WriteOutcome Write(const std::function<WriteOutcome()>& Body) const {
    if (!FAsOther && !FSizeLimit) return Body();
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0) return {-1, "pipe failed"};
    const pid_t Child = ::fork();
    if (Child == 0) {
      ::close(Pipe[0]);
      WriteOutcome Out{255, "cannot become the writer"};
      bool Ready = true;
      if (FSizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit Limit {};
        ::getrlimit(RLIMIT_FSIZE, &Limit);
        Limit.rlim_cur = *FSizeLimit;
        Ready = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
      }
      if (Ready && FAsOther)
        Ready = ::setgroups(FOtherGroups.size(), FOtherGroups.data()) == 0 &&
                ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
                ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
      if (Ready) Out = Body();
      ssize_t Ignored = ::write(Pipe[1], Out.Text.data(), Out.Text.size());
      static_cast<void>(Ignored);
      ::_exit(Out.Code & 0xff);
    }
    ::close(Pipe[1]);
    WriteOutcome Out;
    char Buffer[4096];
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof(Buffer))) > 0;) Out.Text.append(Buffer, static_cast<std::size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    Out.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Out;
  }

  // A refused write changed nothing and left nothing.
  void CheckRefused() {
    SCOPED_TRACE(Name(FKind));
    struct stat After {};
    if (FBefore.st_ino == 0) {
      EXPECT_NE(::lstat(FPath.c_str(), &After), 0) << FPath << " was created";
    } else {
      ASSERT_EQ(::lstat(FPath.c_str(), &After), 0) << FPath << " is gone";
      EXPECT_EQ(After.st_ino, FBefore.st_ino);
      EXPECT_EQ(After.st_mode, FBefore.st_mode);
      EXPECT_EQ(After.st_uid, FBefore.st_uid);
      EXPECT_EQ(After.st_gid, FBefore.st_gid);
      if (S_ISREG(After.st_mode)) {
        EXPECT_EQ(SlurpFile(FPath), "old contents");
      }
    }
    if (FKind == OutputTarget::HardLinkedFullDisk) {
      EXPECT_EQ(SlurpFile((std::filesystem::path(FPath).parent_path() / "other-name.wav").string()),
                "old contents");
    }
    if (FKind == OutputTarget::PlantedLink) {
      EXPECT_EQ(SlurpFile(FVictim), "old contents");
    }
    if (FKind == OutputTarget::PlantedDanglingLink) {
      EXPECT_FALSE(std::filesystem::exists(FVictim)) << "the planted link was followed";
    }
    ExpectNoTemporaryFiles(FDir.path());
  }

  void Check(const std::string& Expected) {
    SCOPED_TRACE(Name(FKind));
    struct stat After {};
    ASSERT_EQ(::lstat(FPath.c_str(), &After), 0) << FPath << " is gone";
    switch (FKind) {
      case OutputTarget::NewFile:
        EXPECT_TRUE(S_ISREG(After.st_mode));
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(After.st_mode & 07777, 0666 & ~CurrentUmask());
        break;
      case OutputTarget::PrivateFile:
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(After.st_mode & 07777, 0600u) << "a private file stays private";
        break;
      case OutputTarget::ForeignOwner:
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(After.st_mode & 07777, 0640u);
        EXPECT_EQ(After.st_uid, FBefore.st_uid);
        EXPECT_EQ(After.st_gid, FBefore.st_gid);
        break;
      case OutputTarget::HardLinked:
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(SlurpFile(FDir.file("other-name.wav")), Expected) << "the link was split";
        EXPECT_EQ(After.st_ino, FBefore.st_ino);
        break;
      case OutputTarget::NullDevice:
        EXPECT_EQ(After.st_mode & S_IFMT, FBefore.st_mode & S_IFMT) << "the node was replaced";
        EXPECT_EQ(After.st_rdev, FBefore.st_rdev);
        EXPECT_EQ(After.st_ino, FBefore.st_ino);
        break;
      case OutputTarget::FifoWithReader:
        EXPECT_TRUE(S_ISFIFO(After.st_mode)) << "the FIFO was replaced";
        ASSERT_EQ(FReader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(FReader.get(), Expected) << "the reader got other bytes";
        break;
      case OutputTarget::LinkToFile:
        EXPECT_TRUE(S_ISLNK(After.st_mode)) << "the link was replaced";
        EXPECT_EQ(SlurpFile(FDir.file("real.wav")), Expected);
        EXPECT_EQ(std::filesystem::status(FDir.file("real.wav")).permissions(),
                  std::filesystem::perms(0640));
        break;
      case OutputTarget::DanglingLink:
        EXPECT_TRUE(S_ISLNK(After.st_mode));
        EXPECT_EQ(SlurpFile(FDir.file("sub/later.wav")), Expected) << "the target was not made";
        break;
      case OutputTarget::LinkChain:
        EXPECT_TRUE(S_ISLNK(After.st_mode));
        EXPECT_EQ(SlurpFile(FDir.file("end.wav")), Expected);
        break;
      case OutputTarget::HardLinkedFullDisk:
        EXPECT_EQ(SlurpFile((std::filesystem::path(FPath).parent_path() / "other-name.wav").string()),
                  Expected);
        [[fallthrough]];
      case OutputTarget::OthersFileSticky:
      case OutputTarget::TeamFile:
      case OutputTarget::ReadOnlyFolderFile:
        // Written where it is, as `>` writes it: still the same file of
        // the same owner.
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(After.st_ino, FBefore.st_ino);
        EXPECT_EQ(After.st_mode, FBefore.st_mode);
        EXPECT_EQ(After.st_uid, FBefore.st_uid) << "the file changed hands";
        EXPECT_EQ(After.st_gid, FBefore.st_gid);
        break;
      case OutputTarget::AclAndAttribute:
        EXPECT_EQ(SlurpFile(FPath), Expected);
        EXPECT_EQ(After.st_mode & 07777, 0640u);
        EXPECT_EQ(Attribute(FPath, "system.posix_acl_access"), FAcl) << "the file's own ACL was lost";
        EXPECT_EQ(Attribute(FPath, "user.origin"), "field");
        break;
      default:
        ADD_FAILURE() << "this case must be refused";
        break;
    }
    ExpectNoTemporaryFiles(FDir.path());
  }

  // Nothing but what the case made (and the written target) is left.
  static void ExpectNoTemporaryFiles(const std::filesystem::path& Folder) {
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
      EXPECT_NE(Entry.path().filename().string().front(), '.') << "left behind: " << Entry.path();
  }

  static mode_t CurrentUmask() {
    // Read from /proc so that the check itself never changes the mask.
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
      if (Line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(Line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 022;
  }

 private:
  static constexpr const char* kProtectedSymlinks = "/proc/sys/fs/protected_symlinks";

  static void MakeFile(const std::string& Path, const std::string& Contents, mode_t Mode) {
    std::ofstream(Path, std::ios::binary) << Contents;
    EXPECT_EQ(::chmod(Path.c_str(), Mode), 0);
  }

  void Unavailable(const std::string& Why) {
    FMissing = Why;
    std::cout << "[   NOTE   ] " << Name(FKind) << " not checked here: " << Why << "\n";
  }

  bool NeedRoot(const char* What) {
    if (::geteuid() == 0) return true;
    Unavailable(std::string(What) + " needs the suite to run as root");
    return false;
  }

  // As root, DAC does not apply: the named files become the other user's
  // and she writes. Otherwise the suite's own user is the one refused.
  void WriteAsOtherUserIfRoot(std::initializer_list<std::string> Paths) {
    if (::geteuid() != 0) return;
    for (const std::string& Path : Paths) EXPECT_EQ(::chown(Path.c_str(), kOtherUser, kOtherGroup), 0);
    FAsOther = true;
  }

  // fs.protected_symlinks on for the case's life, one case at a time
  // across test processes; the old value comes back afterwards.
  bool ProtectSymlinks() {
    FSysctlLock = ::open("/tmp/ondavex-protected-symlinks.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FSysctlLock < 0 || ::flock(FSysctlLock, LOCK_EX) != 0) {
      Unavailable("no lock for fs.protected_symlinks");
      return false;
    }
    std::ifstream(kProtectedSymlinks) >> FSysctlBefore;
    if (FSysctlBefore == "1") return true;
    std::ofstream Set(kProtectedSymlinks);
    if (!(Set << "1" << std::flush)) {
      FSysctlBefore.clear();
      Unavailable("fs.protected_symlinks cannot be set here");
      return false;
    }
    return true;
  }

  OutputTarget FKind;
  TempDir FDir;
  std::string FPath;
  struct stat FBefore {};
  std::future<std::string> FReader;
  std::string FMissing;
  std::optional<std::errc> FRefusal;
  std::size_t FRoom = 0;
  bool FAsOther = false;
  std::vector<gid_t> FOtherGroups;
  std::optional<rlim_t> FSizeLimit;
  std::vector<std::string> FRestoreModes;
  std::string FMounted;
  bool FImmutable = false;
  std::string FAcl;
  std::string FVictim;
  int FSysctlLock = -1;
  std::string FSysctlBefore;
};

}  // namespace testsupport
