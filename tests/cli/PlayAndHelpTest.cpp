// tonegen play with the null backend, signals, --help and --version.
#include <chrono>
#include <thread>

#include "CliFixture.h"

namespace clitest {
namespace {

TEST_F(CliTest, PlayOnceAndLoopForSomeSecondsEndNormally) {
  for (const Args& A : {Args{"play", "--duration", "30"},
                        Args{"play", "--envelope", "--waveform", "square", "--duration", "30"},
                        Args{"play", "--loop", "--seconds", "0.05"}}) {
    const Result R = Tool(A);
    EXPECT_EQ(R.Exit, 0) << A.back() << ": " << R.Err;
  }
}

class PlayLoopSignal : public CliTest, public ::testing::WithParamInterface<int> {};

// A loop without --seconds runs until a signal, then stops the sound and
// exits 128 + the signal instead of being killed by it.
TEST_P(PlayLoopSignal, StopsCleanly) {
  ToolRun Play({"play", "--loop", "--duration", "20"}, Capture.path().string());
  // Wait for the tool to say it plays; by then the signals are caught.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Play.ErrSoFar().find("Ctrl+C stops") == std::string::npos &&
         std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(Play.ErrSoFar().find("Ctrl+C stops"), std::string::npos);
  ::kill(Play.Pid(), GetParam());
  const Result R = Play.Finish();
  EXPECT_EQ(R.Exit, 128 + GetParam());
  EXPECT_EQ(R.Err, "tonegen: playing in a loop; Ctrl+C stops\n");
}

INSTANTIATE_TEST_SUITE_P(Cli, PlayLoopSignal, ::testing::Values(SIGINT, SIGTERM));

TEST_F(CliTest, HelpForEveryCommandAndVersion) {
  for (const std::string Command : {"render", "play", "note", "form", "programme"}) {
    const Result R = Tool({Command, "--help"});
    EXPECT_EQ(R.Exit, 0) << Command;
    EXPECT_EQ(R.Out.rfind("Usage: tonegen " + Command, 0), 0u) << R.Out;
    EXPECT_EQ(R.Err, "");
  }
  const Result Top = Tool({"--help"});
  EXPECT_EQ(Top.Exit, 0);
  for (const char* Command : {"render", "play", "note", "form", "programme"})
    EXPECT_NE(Top.Out.find(Command), std::string::npos);
  const Result Version = Tool({"--version"});
  EXPECT_EQ(Version.Exit, 0);
  EXPECT_EQ(Version.Out, "tonegen " ONDAVEX_VERSION "\n");
}

}  // namespace
}  // namespace clitest
