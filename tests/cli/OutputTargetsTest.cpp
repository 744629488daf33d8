// render -o and form -o write devices, FIFOs, private and linked files
// without replacing or exposing them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "CliFixture.h"
#include "OutputTargets.h"

namespace clitest {
namespace {

using testsupport::OutputTarget;

struct ToolOutput {
  const char* Name;
  Args Command;  // without -o
};

const ToolOutput kOutputs[] = {
    {"Render", {"render", "--frequency", "523", "--duration", "150", "--stereo"}},
    {"Form", {"form", "--frequency", "523", "--duration", "150", "--attack", "20"}},
    {"BinaryForm", {"form", "--frequency", "523", "--binary"}},
};

class ToolOutputTarget : public CliTest,
                         public ::testing::WithParamInterface<std::tuple<ToolOutput, OutputTarget>> {};

TEST_P(ToolOutputTarget, WritesWithoutHarm) {
  const auto& [Output, Kind] = GetParam();
  // What the command writes, taken from standard output.
  Args ToStdout = Output.Command;
  ToStdout.insert(ToStdout.end(), {"-o", "-"});
  const Result Expected = Tool(ToStdout);
  ASSERT_EQ(Expected.Exit, 0) << Expected.Err;
  ASSERT_FALSE(Expected.Out.empty());

  testsupport::OutputTargetCase Target(Kind);
  if (!Target.Missing().empty()) return;
  // The tool may run as the other user, who must be able to leave its output.
  std::filesystem::permissions(Capture.path(), std::filesystem::perms::all);
  Args ToTarget = Output.Command;
  ToTarget.insert(ToTarget.end(), {"-o", Target.Path()});
  const testsupport::WriteOutcome R = Target.Write([&] {
    const Result Run = Tool(ToTarget);
    return testsupport::WriteOutcome{Run.Exit, Run.Err};
  });
  if (const auto Refusal = Target.Refusal(Expected.Out.size())) {
    EXPECT_EQ(R.Code, 1) << R.Text;
    EXPECT_NE(R.Text.find(std::make_error_code(*Refusal).message()), std::string::npos) << R.Text;
    const std::string Folder = "folder '" + std::filesystem::path(Target.Path()).parent_path().string() + "'";
    EXPECT_EQ(R.Text.find(Folder) != std::string::npos, Target.FolderRefuses()) << R.Text;
    Target.CheckRefused();
  } else {
    ASSERT_EQ(R.Code, 0) << R.Text;
    EXPECT_EQ(R.Text, "");
    Target.Check(Expected.Out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ToolOutputTarget,
    ::testing::Combine(::testing::ValuesIn(kOutputs), ::testing::ValuesIn(testsupport::kAllOutputTargets)),
    [](const auto& Info) {
      return std::string(std::get<0>(Info.param).Name) + "To" + Name(std::get<1>(Info.param));
    });

TEST_F(CliTest, UnwritableTargetGivesTheSystemsReason) {
  ASSERT_EQ(::symlink("loop-b", File("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", File("loop-b").c_str()), 0);
  for (const char* Command : {"render", "form"}) {
    SCOPED_TRACE(Command);
    const Result R = Tool({Command, "-o", File("loop-a")});
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, "tonegen: cannot write '" + File("loop-a") + "': Too many levels of symbolic links\n");
  }
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

// A stop at any moment: the tool either finished (0, new contents) or
// exits 128+N with the old file whole, and leaves nothing behind. A signal
// that comes before the tool takes its stop signals, or after it has given
// them back on its way out (a sanitized build's exit is slow), kills it:
// then the target is whole, old or new.
TEST_F(CliTest, StopsLeaveTheTargetWholeAndExit128PlusN) {
  const Args Command = {"render", "--duration", "32767", "--stereo", "-o"};
  Args ToStdout = Command;
  ToStdout.push_back("-");
  const std::string New = Tool(ToStdout).Out;
  ASSERT_GT(New.size(), 12000000u);
  int Stopped = 0;
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    // The work takes a tenth of a second or so once the tool is up: delays
    // close together, so some land in it however slow the start.
    for (const int DelayMs : {20, 40, 60, 80, 110, 150, 300}) {
      SCOPED_TRACE(std::to_string(Signal) + " after " + std::to_string(DelayMs) + " ms");
      const std::string Target = File("stopped.wav");
      WriteFile(Target, "old");
      Args A = Command;
      A.push_back(Target);
      ToolRun Run(A, Capture.path().string());
      ::usleep(static_cast<useconds_t>(DelayMs) * 1000);
      ::kill(Run.Pid(), Signal);
      const Result R = Run.Finish();
      if (R.Exit == 0) {
        EXPECT_EQ(ReadFile(Target), New);
      } else if (R.Killed) {
        EXPECT_EQ(R.Exit, 128 + Signal);
        const std::string Now = ReadFile(Target);
        EXPECT_TRUE(Now == "old" || Now == New) << Now.size() << " bytes";
      } else {
        ++Stopped;
        EXPECT_EQ(R.Exit, 128 + Signal) << R.Err;
        EXPECT_EQ(ReadFile(Target), "old");
      }
      testsupport::OutputTargetCase::ExpectNoTemporaryFiles(Work.path());
    }
  }
  EXPECT_GT(Stopped, 0) << "no run was stopped; the delays are too long for this machine";
}

}  // namespace
}  // namespace clitest
