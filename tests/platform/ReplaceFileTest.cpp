// Replacing a file's contents: what each kind of target becomes, and
// failures that leave the target as it was.
#include "platform/ReplaceFile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "FileSizeLimit.h"
#include "OutputTargets.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using platform::FileSink;
using platform::ReplaceFileContents;
using testsupport::OutputTarget;
using testsupport::OutputTargetCase;
using testsupport::SlurpFile;

// Every umask() call in this process is counted: reading the mask by
// setting it changes it for every other thread in the meantime.
static std::atomic<int> UmaskCalls{0};
// Takes the place of the C library's function for the whole program, counts the call and passes it
// on. The tests' own calls count too, so they compare the counter before and after instead of
// expecting zero.
extern "C" mode_t umask(mode_t Mask) noexcept {
  ++UmaskCalls;
  using UmaskFunction = mode_t (*)(mode_t);
  // RTLD_NEXT finds the next definition after this one. An ordinary lookup could return this
  // function and recurse without end. The address is looked up once.
  static const auto Real = reinterpret_cast<UmaskFunction>(::dlsym(RTLD_NEXT, "umask"));
  return Real(Mask);
}

namespace {

// Big enough to take several writes to a pipe.
const std::string kContents = [] {
  std::string Text(300000, '\0');
  // Since 7 is odd, the low byte takes all 256 values before it repeats, so shifted or missing
  // pieces show up in the comparison.
  for (std::size_t I = 0; I < Text.size(); ++I) Text[I] = static_cast<char>(I * 7);
  return Text;
}();

// Whether the producer announces its size: the writer then reserves it
// up front; otherwise it gathers the contents before writing in place.
class ReplaceFileTarget : public ::testing::TestWithParam<std::tuple<bool, OutputTarget>> {};

}  // namespace

// Runs one kind of target with and without an announced size. The case object prepares the target,
// says whether it should refuse the contents and checks what became of it.
TEST_P(ReplaceFileTarget, WritesWithoutHarm) {
  const auto [Announced, Kind] = GetParam();
  OutputTargetCase Case(Kind);
  // If the case reports something missing, the test ends here without checking and counts as
  // passed.
  if (!Case.Missing().empty()) return;
  const int CallsBefore = UmaskCalls;
  // The outcome is reduced to a number and a text. Announced is captured as a copy of its own
  // because a structured binding cannot be captured by reference in C++17.
  const testsupport::WriteOutcome Out = Case.Write([&, Announced = Announced] {
    platform::ReplaceOptions Options;
    if (Announced) Options.ExpectedSize = kContents.size();
    // In pieces, as a streaming producer writes.
    const platform::ReplaceResult Result = platform::ReplaceFile(Case.Path(), Options, [](FileSink& Sink) {
      // Gives four pieces of 70000 bytes and a last one of 20000.
      for (std::size_t At = 0; At < kContents.size(); At += 70000)
        Sink.Write(kContents.data() + At, std::min<std::size_t>(70000, kContents.size() - At));
    });
    return testsupport::WriteOutcome{
        Result.Error.value(), Result.Subject == platform::ReplaceSubject::Folder ? "folder" : "file"};
  });
  // A value here means that this target must refuse contents of this size. The error and the
  // refused part have to match, and the target is checked as well.
  if (const auto Refusal = Case.Refusal(kContents.size())) {
    EXPECT_EQ(Out.Code, static_cast<int>(*Refusal)) << std::strerror(Out.Code);
    EXPECT_EQ(Out.Text, Case.FolderRefuses() ? "folder" : "file") << "what was refused";
    Case.CheckRefused();
  } else {
    ASSERT_EQ(Out.Code, 0) << std::strerror(Out.Code);
    Case.Check(kContents);
  }
  EXPECT_EQ(UmaskCalls, CallsBefore) << "the mask is never read by setting it";
}

// Runs each kind twice and builds names with the prefix Sized or Streamed from the two parameters.
INSTANTIATE_TEST_SUITE_P(Targets, ReplaceFileTarget,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::ValuesIn(testsupport::kAllOutputTargets)),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param) ? "Sized" : "Streamed") +
                                  Name(std::get<1>(Info.param));
                         });

// The error must be the one the system gives, not a general failure. The two links point at each
// other, so following them never reaches a file. Afterwards the folder must still be there and
// empty, with no temporary file beside it.
TEST(ReplaceFile, RefusalsKeepTheSystemsReason) {
  testsupport::TempDir Dir;
  fs::create_directory(Dir.path() / "folder");
  ASSERT_EQ(::symlink("loop-b", Dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", Dir.file("loop-b").c_str()), 0);
  const struct {
    std::string Path;
    std::errc Reason;
  } Cases[] = {
      {"", std::errc::no_such_file_or_directory},
      {Dir.file("missing/x.wav"), std::errc::no_such_file_or_directory},
      {Dir.file("folder"), std::errc::is_a_directory},
      {Dir.file("loop-a"), std::errc::too_many_symbolic_link_levels},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(ReplaceFileContents(Case.Path, "x", 1), std::make_error_code(Case.Reason));
  }
  EXPECT_TRUE(fs::is_directory(Dir.path() / "folder"));
  EXPECT_TRUE(fs::is_empty(Dir.path() / "folder"));
  OutputTargetCase::ExpectNoTemporaryFiles(Dir.path());
}

TEST(ReplaceFile, SocketIsRefusedAndKept) {
  testsupport::TempDir Dir;
  const std::string Path = Dir.file("sock");
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Fd, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::snprintf(Address.sun_path, sizeof(Address.sun_path), "%s", Path.c_str());
  // Binding creates the name in the folder. Closing the descriptor does not remove it, so the last
  // check shows that the replacement left it alone.
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
  // A socket cannot be opened as a file; any program writing to it fails so.
  EXPECT_EQ(ReplaceFileContents(Path, "x", 1), std::make_error_code(std::errc::no_such_device_or_address));
  ::close(Fd);
  EXPECT_TRUE(fs::is_socket(Path));
}

// A system_error from the producer comes back as the returned code, while another exception passes
// through to the caller. In both cases 1000 bytes were already handed over, and they must reach
// neither the old file nor a leftover temporary one.
TEST(ReplaceFile, FailedProducerLeavesTheOldFile) {
  struct Failure {
    const char* Name;
    bool SystemError;
  };
  for (const Failure& Kind : {Failure{"system error", true}, Failure{"other exception", false}}) {
    SCOPED_TRACE(Kind.Name);
    testsupport::TempDir Dir;
    const std::string Path = Dir.file("keep.wav");
    std::ofstream(Path) << "old";
    auto Produce = [&](FileSink& Sink) {
      Sink.Write(kContents.data(), 1000);
      if (Kind.SystemError) throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
      throw std::logic_error("broken rule");
    };
    if (Kind.SystemError)
      EXPECT_EQ(ReplaceFileContents(Path, Produce), std::make_error_code(std::errc::no_space_on_device));
    else
      EXPECT_THROW(ReplaceFileContents(Path, Produce), std::logic_error);
    EXPECT_EQ(SlurpFile(Path), "old");
    OutputTargetCase::ExpectNoTemporaryFiles(Dir.path());
  }
}

// The link points to a name that does not exist yet, so a successful write would create later.wav.
// After a failure that file must be gone and the link itself must remain.
TEST(ReplaceFile, FailureThroughADanglingLinkCreatesNothing) {
  for (const bool SystemError : {true, false}) {
    SCOPED_TRACE(SystemError ? "system error" : "other exception");
    testsupport::TempDir Dir;
    ASSERT_EQ(::symlink("later.wav", Dir.file("link.wav").c_str()), 0);
    auto Produce = [&](FileSink& Sink) {
      Sink.Write(kContents.data(), 1000);
      if (SystemError) throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
      throw std::logic_error("broken rule");
    };
    if (SystemError)
      EXPECT_EQ(ReplaceFileContents(Dir.file("link.wav"), Produce), std::make_error_code(std::errc::no_space_on_device));
    else
      EXPECT_THROW(ReplaceFileContents(Dir.file("link.wav"), Produce), std::logic_error);
    EXPECT_FALSE(fs::exists(Dir.file("later.wav"))) << "the file made through the link stayed";
    EXPECT_TRUE(fs::is_symlink(Dir.file("link.wav")));
  }
}

TEST(ReplaceFile, ShortWriteReportsTheReasonAndKeepsTheFile) {
  testsupport::TempDir Dir;
  const std::string Path = Dir.file("keep.wav");
  std::ofstream(Path) << "old";
  std::error_code Error;
  {
    // 4096 bytes are far less than the 300000 to be written, so the write stops partway. The block
    // lifts the limit before the checks.
    testsupport::FileSizeLimit Limit(4096);
    Error = ReplaceFileContents(Path, kContents.data(), kContents.size());
  }
  EXPECT_EQ(Error, std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(SlurpFile(Path), "old");
  OutputTargetCase::ExpectNoTemporaryFiles(Dir.path());
}

TEST(ReplaceFile, OtherThreadsKeepTheirUmask) {
  // While files are replaced, another thread of the program creates files;
  // each must get the mode the process mask gives, never a wider one.
  testsupport::TempDir Dir;
  fs::create_directory(Dir.path() / "made");
  // With a mask of 022 this is 0644. The mask is read before the counter is noted below, so this
  // reading does not count against the code under test.
  const mode_t Expected = 0666 & ~OutputTargetCase::CurrentUmask();
  std::atomic<bool> Done{false};
  // Plain integers are enough: the other thread alone changes them, and they are read after join.
  int Wrong = 0, Made = 0;
  std::thread Creator([&] {
    while (!Done) {
      // Reuses 64 names. Each file is removed after its check, so the next open creates it anew
      // and the mask applies again.
      const std::string Path = Dir.file("made/f" + std::to_string(Made++ % 64));
      const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      struct stat Info {};
      if (Fd >= 0 && ::fstat(Fd, &Info) == 0 && (Info.st_mode & 07777) != Expected) ++Wrong;
      if (Fd >= 0) ::close(Fd);
      ::unlink(Path.c_str());
    }
  });
  const int CallsBefore = UmaskCalls;
  for (int I = 0; I < 100; ++I) ASSERT_FALSE(ReplaceFileContents(Dir.file("out.wav"), "x", 1));
  Done = true;
  Creator.join();
  EXPECT_GT(Made, 0);
  EXPECT_EQ(Wrong, 0) << "of " << Made << " files";
  EXPECT_EQ(UmaskCalls, CallsBefore);
}

namespace {

// The targets whose old contents a stop or a kill must leave whole.
enum class Held { NewName, SingleLink, HardLinked };
const struct HeldTarget {
  const char* Name;
  Held Kind;
} kHeldTargets[] = {{"NewName", Held::NewName}, {"SingleLink", Held::SingleLink}, {"HardLinked", Held::HardLinked}};

// Prepares the target and returns its path. For NewName nothing is created, so the path stays
// free.
std::string MakeHeld(const testsupport::TempDir& Dir, Held Kind) {
  const std::string Path = Dir.file("held.wav");
  if (Kind == Held::NewName) return Path;
  std::ofstream(Path) << "old";
  if (Kind == Held::HardLinked) {
    EXPECT_EQ(::link(Path.c_str(), Dir.file("second.wav").c_str()), 0);
  }
  return Path;
}

// Counterpart of MakeHeld: the free name must still be free, and old contents must be whole under
// both names where there are two.
void ExpectHeld(const testsupport::TempDir& Dir, const std::string& Path, Held Kind) {
  if (Kind == Held::NewName) {
    EXPECT_FALSE(fs::exists(Path)) << "a name appeared";
  } else {
    EXPECT_EQ(SlurpFile(Path), "old");
  }
  if (Kind == Held::HardLinked) {
    EXPECT_EQ(SlurpFile(Dir.file("second.wav")), "old");
  }
  OutputTargetCase::ExpectNoTemporaryFiles(Dir.path());
}

}  // namespace

// The stop arrives when the data is complete but the target has not been replaced. This is the
// last moment at which giving up still costs nothing.
TEST(ReplaceFile, StopAfterTheFlushKeepsTheTarget) {
  for (const HeldTarget& Target : kHeldTargets) {
    SCOPED_TRACE(Target.Name);
    testsupport::TempDir Dir;
    const std::string Path = MakeHeld(Dir, Target.Kind);
    // The hook answers false until the producer has finished and true afterwards. Its assignment
    // returns the answer and records it, so the test can tell that the question was asked after
    // producing.
    bool Produced = false, AskedAfterProducing = false;
    platform::ReplaceOptions Options;
    // A stop that came while the data was flushed.
    Options.StopRequested = [&] { return AskedAfterProducing = Produced; };
    const platform::ReplaceResult Result = platform::ReplaceFile(Path, Options, [&](FileSink& Sink) {
      Sink.Write(kContents.data(), kContents.size());
      Produced = true;
    });
    EXPECT_EQ(Result.Error, std::make_error_code(std::errc::operation_canceled));
    EXPECT_TRUE(AskedAfterProducing) << "the stop was not asked for once the data was there";
    ExpectHeld(Dir, Path, Target.Kind);
  }
}

// Kills a writing process while its producer is still running. No cleanup code can run then, so
// unfinished data must not have a name in the folder at any such moment.
TEST(ReplaceFile, KillDuringTheWriteLeavesNoName) {
  for (const HeldTarget& Target : kHeldTargets) {
    SCOPED_TRACE(Target.Name);
    testsupport::TempDir Dir;
    const std::string Path = MakeHeld(Dir, Target.Kind);
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Child = ::fork();
    // The child writes 40 * 300000 = 12000000 bytes, reports with one byte through the pipe and
    // then waits inside the producer. That way the kill comes after much data was written and
    // before the replacement is finished. It leaves by _exit so that it does not run the parent's
    // cleanup.
    if (Child == 0) {
      ::close(Ready[0]);
      platform::ReplaceFileContents(Path, [&](FileSink& Sink) {
        for (int I = 0; I < 40; ++I) Sink.Write(kContents.data(), kContents.size());
        const char Byte = 1;
        static_cast<void>(::write(Ready[1], &Byte, 1));
        ::pause();
      });
      ::_exit(0);
    }
    ::close(Ready[1]);
    char Byte = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0
    // instead of waiting forever.
    EXPECT_EQ(::read(Ready[0], &Byte, 1), 1) << "the writer did not get going";
    ::close(Ready[0]);
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    ExpectHeld(Dir, Path, Target.Kind);
  }
}

// A missing parent folder is reported as the folder's failure, with its path in the message. A
// target that is itself a folder counts as the file's failure, even when written with a trailing
// slash or dot.
TEST(ReplaceFile, FolderRefusalsNameTheFolder) {
  testsupport::TempDir Dir;
  fs::create_directory(Dir.path() / "sub");
  const struct {
    std::string Path;
    std::errc Reason;
    platform::ReplaceSubject Subject;
    const char* Message;
  } Cases[] = {
      {Dir.file("missing/x.wav"), std::errc::no_such_file_or_directory, platform::ReplaceSubject::Folder,
       "folder '%DIR%/missing': No such file or directory"},
      {Dir.file("sub/."), std::errc::is_a_directory, platform::ReplaceSubject::File, "Is a directory"},
      {Dir.file("sub/"), std::errc::is_a_directory, platform::ReplaceSubject::File, "Is a directory"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    const platform::ReplaceResult Result = platform::ReplaceFile(Case.Path, {}, [](FileSink& Sink) { Sink.Write("x", 1); });
    EXPECT_EQ(Result.Error, std::make_error_code(Case.Reason));
    EXPECT_EQ(Result.Subject, Case.Subject);
    std::string Message = Case.Message;
    // The temp folder's path is known only at run time, so the table holds a marker of five
    // characters that is replaced here.
    if (const auto At = Message.find("%DIR%"); At != std::string::npos) Message.replace(At, 5, Dir.path().string());
    EXPECT_EQ(platform::DescribeReplaceFailure(Case.Path, Result), "cannot write '" + Case.Path + "': " + Message);
  }
}

// 255 bytes is the usual limit for one name on Linux. A temporary name made by adding to the
// target's name would be too long.
TEST(ReplaceFile, LongestNameTheSystemTakesIsReplaced) {
  testsupport::TempDir Dir;
  const std::string Path = Dir.file(std::string(255, 'n'));
  std::ofstream(Path) << "old";
  ASSERT_FALSE(ReplaceFileContents(Path, kContents.data(), kContents.size()));
  EXPECT_EQ(SlurpFile(Path), kContents);
  OutputTargetCase::ExpectNoTemporaryFiles(Dir.path());
}

// The target has a second name, so writing in place would change both. Ten bytes are announced and
// eleven sent, and the old contents must survive, which means the refusal comes before the target
// is touched.
TEST(ReplaceFile, MoreThanAnnouncedIsRefusedBeforeItIsWritten) {
  testsupport::TempDir Dir;
  const std::string Path = Dir.file("linked.wav");
  std::ofstream(Path) << "old";
  ASSERT_EQ(::link(Path.c_str(), Dir.file("second.wav").c_str()), 0);
  platform::ReplaceOptions Options;
  Options.ExpectedSize = 10;
  const platform::ReplaceResult Result =
      platform::ReplaceFile(Path, Options, [](FileSink& Sink) { Sink.Write(kContents.data(), 11); });
  EXPECT_EQ(Result.Error, std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(SlurpFile(Path), "old");
}

namespace {
// Has to be a real handler. Ignoring the signal would not interrupt a blocked write, and the
// default action would end the process.
void Ignore(int) {}
}  // namespace

// A writer blocked on a full pipe and interrupted again and again (a
// handler without SA_RESTART, as a terminal's stop and resume bring) still
// delivers every byte once, in order.
TEST(WriteAll, InterruptedWritesDeliverEveryByte) {
  struct sigaction Action {}, Old{};
  Action.sa_handler = Ignore;  // no SA_RESTART: write returns short or with EINTR
  sigemptyset(&Action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &Action, &Old), 0);
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  // 4 MiB is far more than a pipe holds by default, so the writer blocks again and again.
  std::string Data(4 << 20, '\0');
  // The second term shifts the pattern every 4099 bytes. Without it the data would repeat every
  // 256 bytes, and a lost or doubled piece of such a length could go unnoticed in the middle.
  for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 7 + i / 4099);

  std::error_code Error;
  std::size_t Written = 0;
  // Set before the writer closes its end of the pipe. That close is what lets the reader below see
  // the end of the data.
  std::atomic<bool> Done{false};
  std::thread Writer([&] {
    Written = platform::WriteAll(Pipe[1], Data.data(), Data.size(), Error);
    Done = true;
    ::close(Pipe[1]);
  });
  std::string Read;
  char Buffer[1000];
  for (int Round = 0;; ++Round) {
    if (!Done) ::pthread_kill(Writer.native_handle(), SIGUSR1);
    // One round in three takes a single byte, the others up to 1000, so the pipe drains unevenly
    // and the writer is interrupted at varying points.
    const ssize_t Got = ::read(Pipe[0], Buffer, Round % 3 ? sizeof Buffer : 1);
    ASSERT_GE(Got, 0);
    if (Got == 0) break;
    Read.append(Buffer, static_cast<std::size_t>(Got));
  }
  // Written and Error are plain variables of the other thread, so they may be read only after
  // this.
  Writer.join();
  ::close(Pipe[0]);
  sigaction(SIGUSR1, &Old, nullptr);
  EXPECT_FALSE(Error) << Error.message();
  EXPECT_EQ(Written, Data.size());
  // Compared as a truth value so that a failure does not print megabytes of data.
  EXPECT_TRUE(Read == Data);
}

// On Linux, writing to /dev/full fails as if the disk had no space left. The form with an error
// argument returns the bytes written, here 0, and fills in the reason. The form without it throws
// the same reason.
TEST(WriteAll, FailureCarriesTheSystemsReason) {
  const int Full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Full, 0);
  const std::string Data(100, 'x');
  std::error_code Error;
  EXPECT_EQ(platform::WriteAll(Full, Data.data(), Data.size(), Error), 0u);
  EXPECT_EQ(Error, std::errc::no_space_on_device);
  try {
    platform::WriteAll(Full, Data.data(), Data.size());
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& E) {
    EXPECT_EQ(E.code(), std::errc::no_space_on_device);
  }
  ::close(Full);
}
