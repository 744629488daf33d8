#pragma once
// The kinds of things a user points an output at, made in a temporary
// folder, and the checks that the write did them no harm. Shared by the
// tests of the file replacement, of ExportFile and of the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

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
  }
  return "?";
}

inline const OutputTarget kAllOutputTargets[] = {
    OutputTarget::NewFile,        OutputTarget::PrivateFile, OutputTarget::ForeignOwner,
    OutputTarget::HardLinked,     OutputTarget::NullDevice,  OutputTarget::FifoWithReader,
    OutputTarget::LinkToFile,     OutputTarget::DanglingLink, OutputTarget::LinkChain,
};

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
    }
    ::lstat(FPath.c_str(), &FBefore);
  }

  ~OutputTargetCase() {
    // A FIFO reader still waiting (the write failed) is released.
    if (FReader.valid()) {
      const int Fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
      if (Fd >= 0) ::close(Fd);
      FReader.wait();
    }
  }

  const std::string& Path() const { return FPath; }
  const TempDir& Dir() const { return FDir; }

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
  static void MakeFile(const std::string& Path, const std::string& Contents, mode_t Mode) {
    std::ofstream(Path, std::ios::binary) << Contents;
    EXPECT_EQ(::chmod(Path.c_str(), Mode), 0);
  }

  OutputTarget FKind;
  TempDir FDir;
  std::string FPath;
  struct stat FBefore {};
  std::future<std::string> FReader;
};

}  // namespace testsupport
