// A sound server that dies or freezes under a looping tone: no crash, no
// hang, one word on stderr, and the next play connects again. Runs its own
// short-lived PulseAudio server, so it needs no test environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "TempDir.h"
#include "WaveImages.h"
#include "platform/sound/Sound.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace platform::sound;
namespace fs = std::filesystem;

// A private pulseaudio with one null sink, listening on Dir/native.
class PrivateServer {
 public:
  explicit PrivateServer(const fs::path& Dir) : dir_(Dir) {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "config");
    ::chmod((dir_ / "runtime").c_str(), 0700);
  }
  ~PrivateServer() { Stop(); }

  std::string Socket() const { return (dir_ / "runtime" / "native").string(); }

  bool Start() {
    const std::string runtime = (dir_ / "runtime").string();
    const std::string config = (dir_ / "config").string();
    std::string env[] = {"PULSE_RUNTIME_PATH=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
                         "XDG_CONFIG_HOME=" + config, "HOME=" + dir_.string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string args[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                          "--use-pid-file=no", "--load=module-null-sink sink_name=loss",
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "server.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    for (int i = 0; i < 200 && !fs::exists(Socket()); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);  // the socket appears just before it accepts
    return fs::exists(Socket());
  }
  void Signal(int Sig) {
    if (pid_ > 0) ::kill(pid_, Sig);
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::error_code ec;
    fs::remove(Socket(), ec);
  }
  // Number of sink inputs whose application is this program.
  int OurStreams() const {
    const std::string cmd = "PULSE_SERVER=unix:" + Socket() +
                            " pactl list sink-inputs 2>/dev/null | grep -c 'application.name = \"" +
                            program_invocation_short_name + "\"'";
    FILE* p = ::popen(cmd.c_str(), "r");
    int n = -1;
    if (p) {
      if (std::fscanf(p, "%d", &n) != 1) n = -1;
      ::pclose(p);
    }
    return n;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

TEST(ServerLoss, DeadOrFrozenServerNeitherCrashesNorHangsAndIsReconnected) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pulseaudio is not installed";
  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start());
  ::setenv("PULSE_SERVER", ("unix:" + server.Socket()).c_str(), 1);

  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  const uint32_t loop = SND_ASYNC | SND_LOOP | SND_MEMORY;
  ASSERT_TRUE(PlaySound(image.data(), loop));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.OurStreams(), 1);

  // Frozen: calls come back (libpulse's own 30 s wait is not ours).
  server.Signal(SIGSTOP);
  EXPECT_TRUE(SetVolume(0x7FFF7FFFu));
  EXPECT_TRUE(PlaySound(nullptr, SND_SYNC));
  EXPECT_TRUE(PlaySound(image.data(), loop));
  server.Signal(SIGCONT);
  std::this_thread::sleep_for(200ms);

  // Killed while the tone loops.
  server.Stop();
  std::this_thread::sleep_for(200ms);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(PlaySound(nullptr, SND_SYNC));
  EXPECT_TRUE(PlaySound(image.data(), loop)) << "without a server the play is silent";
  EXPECT_TRUE(PlaySound(image.data(), SND_MEMORY));
  EXPECT_TRUE(PlaySound(image.data(), loop));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no sound server"), std::string::npos) << said;
  EXPECT_EQ(said.find("no sound server"), said.rfind("no sound server")) << "said once";
  uint32_t word = 0;
  EXPECT_TRUE(GetVolume(word));
  EXPECT_EQ(word, 0x7FFF7FFFu) << "the level is kept";

  // Back again: the next play connects.
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(PlaySound(image.data(), loop));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.OurStreams(), 1);
  EXPECT_TRUE(PlaySound(nullptr, SND_SYNC));
}

}  // namespace

namespace {

// A frozen server's sink catches up on the time it missed at once, which
// drains more than a loop keeps queued: the stream underflows, and that
// must show in the count, while a one-shot running out at its end must not.
TEST(ServerLoss, UnderflowsOfAFedStreamAreCountedAndTheEndOfAOneShotIsNot) {
  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start());
  ::setenv("PULSE_SERVER", ("unix:" + server.Socket()).c_str(), 1);
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);

  const uint64_t before = Underflows();
  ASSERT_TRUE(PlaySound(image.data(), SND_MEMORY));  // 100 ms, synchronous
  ASSERT_TRUE(PlaySound(image.data(), SND_ASYNC | SND_LOOP | SND_MEMORY));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Underflows(), before) << "a one-shot's end or a steady loop counted";

  server.Signal(SIGSTOP);
  std::this_thread::sleep_for(4s);
  server.Signal(SIGCONT);
  // The server reports it once it has caught up; a loaded machine takes longer.
  for (int i = 0; i < 100 && Underflows() == before; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(Underflows(), before);
  EXPECT_TRUE(PlaySound(nullptr, SND_SYNC));
}

}  // namespace
