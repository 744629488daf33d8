// render -o and form -o write devices, FIFOs, private and linked files
// without replacing or exposing them.
#include <sys/stat.h>
#include <unistd.h>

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
  Args ToTarget = Output.Command;
  ToTarget.insert(ToTarget.end(), {"-o", Target.Path()});
  const Result R = Tool(ToTarget);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  Target.Check(Expected.Out);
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
