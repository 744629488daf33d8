// A sound server that dies or freezes under a looping tone: no crash, no
// hang, one word on stderr, and the next play connects again. Runs its own
// short-lived server (ONDAVEX_SOUND_SERVER chooses which), so it needs no
// test environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "WaveImages.h"
#include "platform/sound/Sound.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace platform::sound;
namespace fs = std::filesystem;

// The private server of tools/sound-server.sh that ONDAVEX_SOUND_SERVER
// names (pulseaudio when unset), with one null sink, listening on
// Dir/native. It runs in a process group of its own, so a signal reaches
// every process the server is made of.
class PrivateServer {
 public:
  explicit PrivateServer(const fs::path& Dir) : dir_(Dir) {}
  ~PrivateServer() { Stop(); }

  std::string Socket() const { return (dir_ / "native").string(); }

  static std::string Name() {
    const char* name = std::getenv("ONDAVEX_SOUND_SERVER");
    return name && *name ? name : "pulseaudio";
  }

  // False, with the server's own words on stderr, when it does not come up.
  bool Start() {
    std::string args[] = {ONDAVEX_SOUND_SERVER_SCRIPT, Name(), dir_.string(), "loss"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path ready = dir_ / "ready";
    std::error_code ec;
    fs::remove(ready, ec);  // left by a server that was killed
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&pid_, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    for (int i = 0; i < 1500 && !fs::exists(ready); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return fs::exists(ready);
  }
  void Signal(int Sig) {
    if (pid_ > 0) ::kill(-pid_, Sig);
  }
  // Kills the whole server at once, as a crash would.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGCONT);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Number of sink inputs whose application is Program (this one by default).
  int OurStreams(const std::string& Program = program_invocation_short_name) const {
    const std::string cmd = "PULSE_SERVER=unix:" + Socket() +
                            " pactl list sink-inputs 2>/dev/null | grep -c 'application.name = \"" +
                            Program + "\"'";
    FILE* p = ::popen(cmd.c_str(), "r");
    int n = -1;
    if (p) {
      if (std::fscanf(p, "%d", &n) != 1) n = -1;
      ::pclose(p);
    }
    return n;
  }
  // Waits up to 5 s for Count of our streams (a new stream takes a moment
  // to be linked on some servers); the last count seen.
  int WaitForOurStreams(int Count,
                        const std::string& Program = program_invocation_short_name) const {
    int n = OurStreams(Program);
    for (int i = 0; i < 100 && n != Count; ++i) {
      std::this_thread::sleep_for(50ms);
      n = OurStreams(Program);
    }
    return n;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

// Points both client libraries at Server: PulseAudio's by its socket,
// PipeWire's by the runtime folder beside it.
template <class S>
void UseServer(const S& Server) {
  ::setenv("PULSE_SERVER", ("unix:" + Server.Socket()).c_str(), 1);
  ::setenv("PIPEWIRE_RUNTIME_DIR", (fs::path(Server.Socket()).parent_path() / "runtime").c_str(),
           1);
}

TEST(ServerLoss, DeadOrFrozenServerNeitherCrashesNorHangsAndIsReconnected) {
  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
  UseServer(server);

  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  const uint32_t loop = SND_ASYNC | SND_LOOP | SND_MEMORY;
  ASSERT_TRUE(PlaySound(image.data(), loop));
  EXPECT_EQ(server.WaitForOurStreams(1), 1);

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
  ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
  ASSERT_TRUE(PlaySound(image.data(), loop));
  EXPECT_EQ(server.WaitForOurStreams(1), 1);
  EXPECT_TRUE(PlaySound(nullptr, SND_SYNC));
}

}  // namespace

namespace {

// The looping player (LoopPlayer.cpp) in a process of its own, which a test
// can freeze; each question is answered with its count of underflows.
class LoopPlayer {
 public:
  LoopPlayer() = default;
  ~LoopPlayer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::close(ask_);  // its input ends: it stops its sound and exits
    ::waitpid(pid_, nullptr, 0);
    if (answers_) std::fclose(answers_);
  }
  LoopPlayer(const LoopPlayer&) = delete;
  LoopPlayer& operator=(const LoopPlayer&) = delete;

  bool Start() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = ONDAVEX_LOOP_PLAYER;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ask_ = in[1];
    answers_ = ::fdopen(out[0], "r");
    if (rc != 0) pid_ = -1;
    return rc == 0 && answers_;
  }
  // Its count of underflows so far; -1 when it does not answer.
  long Underflows() {
    char line[64];
    if (::write(ask_, "\n", 1) != 1 || !std::fgets(line, sizeof line, answers_)) return -1;
    return std::strtol(line, nullptr, 10);
  }
  void Signal(int Sig) { ::kill(pid_, Sig); }

 private:
  pid_t pid_ = -1;
  int ask_ = -1;
  FILE* answers_ = nullptr;
};

// An underflow is a fed stream the server played dry: a player frozen for
// longer than its loop keeps queued (2 s) while the server plays on, as on
// a machine too busy to run it. The server says so, and the player counts
// it once it runs again. A one-shot running out at its end is no underflow.
TEST(ServerLoss, UnderflowsOfAFedStreamAreCountedAndTheEndOfAOneShotIsNot) {
  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
  UseServer(server);
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);

  const uint64_t before = Underflows();
  ASSERT_TRUE(PlaySound(image.data(), SND_MEMORY));  // 100 ms, synchronous
  EXPECT_EQ(Underflows(), before) << "a one-shot's end counted";

  LoopPlayer player;
  ASSERT_TRUE(player.Start());
  ASSERT_EQ(server.WaitForOurStreams(1, "sound_loop_player"), 1) << "the player's loop never came";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(player.Underflows(), 0) << "a steady loop counted";

  player.Signal(SIGSTOP);
  std::this_thread::sleep_for(3s);
  player.Signal(SIGCONT);
  // The server's word waits in the player's connection; a loaded machine
  // takes a moment to deliver it.
  long counted = 0;
  for (int i = 0; i < 50 && (counted = player.Underflows()) == 0; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(counted, 0);
}

}  // namespace

namespace {

// The tool in a process of its own, its standard error kept.
class Tool {
 public:
  explicit Tool(const fs::path& Dir) : err_(Dir / "tool.err") {}
  ~Tool() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Start(std::vector<std::string> Args) {
    Args.insert(Args.begin(), ONDAVEX_TONEGEN);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  // Its exit status once it has ended within Timeout; -1 while it runs.
  int WaitExit(std::chrono::milliseconds Timeout) {
    const auto until = std::chrono::steady_clock::now() + Timeout;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
    return -1;
  }
  std::string Said() const {
    std::string text;
    if (FILE* f = std::fopen(err_.c_str(), "r")) {
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

 private:
  fs::path err_;
  pid_t pid_ = -1;
};

// Every way the tool plays notices a server that dies under it at once:
// it says so and exits 1, neither playing silence to the end nor hanging.
TEST(ServerLoss, TheToolSaysAServerThatDiesUnderItsSoundAndExits1) {
  const std::vector<std::vector<std::string>> plays = {
      {"play", "--loop"},
      {"play", "--loop", "--seconds", "30"},
      {"play", "--duration", "30000"},
      {"programme", "--builtin", "--minutes", "1"},
  };
  for (const auto& play : plays) {
    const std::string what = play[0] + " " + play[1];
    testsupport::TempDir tmp;
    PrivateServer server(tmp.path());
    ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
    UseServer(server);
    Tool tool(tmp.path());
    ASSERT_TRUE(tool.Start(play));
    ASSERT_EQ(server.WaitForOurStreams(1, "tonegen"), 1) << what << ": no stream came";
    std::this_thread::sleep_for(300ms);

    server.Stop();
    const auto killed = std::chrono::steady_clock::now();
    const int status = tool.WaitExit(5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - killed);
    EXPECT_EQ(status, 1) << what << " (-1: still running 5 s later)";
    const std::string said = tool.Said();
    EXPECT_NE(said.find("went away"), std::string::npos) << what << " said: " << said;
    EXPECT_EQ(said.find(": OK"), std::string::npos) << what << " said: " << said;
    // Far more than it takes (a few milliseconds); the playback bench
    // measures it.
    EXPECT_LT(took.count(), 1000) << what;
  }
}

// A server stopped outright (SIGSTOP: it keeps its connections and answers
// nothing) is noticed by every kind of play within the stall watch's bound
// (1 to 1.25 s): the tool says so and exits 1, the component's sound says
// it in Problem().
TEST(ServerLoss, AStoppedServerIsSaidWithinASecondAndAQuarter) {
  const std::vector<std::vector<std::string>> plays = {
      {"play", "--loop"},
      {"play", "--duration", "30000"},
      {"programme", "--builtin", "--minutes", "1"},
  };
  const auto took = [](std::chrono::steady_clock::time_point Since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 Since);
  };
  for (const auto& play : plays) {
    const std::string what = play[0] + " " + play[1];
    testsupport::TempDir tmp;
    PrivateServer server(tmp.path());
    ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
    UseServer(server);
    Tool tool(tmp.path());
    ASSERT_TRUE(tool.Start(play));
    ASSERT_EQ(server.WaitForOurStreams(1, "tonegen"), 1) << what << ": no stream came";
    std::this_thread::sleep_for(300ms);

    server.Signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const int status = tool.WaitExit(5s);
    const auto ms = took(stopped).count();
    std::printf("%s: said after %lld ms\n", what.c_str(), static_cast<long long>(ms));
    EXPECT_EQ(status, 1) << what << " (-1: still running 5 s later)";
    const std::string said = tool.Said();
    EXPECT_NE(said.find("sound server stopped"), std::string::npos) << what << " said: " << said;
    // The bound and a loaded machine's moment to end the process.
    EXPECT_LT(ms, 1750) << what;
  }

  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start()) << PrivateServer::Name() << " did not start";
  UseServer(server);
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  ASSERT_TRUE(PlaySound(image.data(), SND_ASYNC | SND_LOOP | SND_MEMORY));
  ASSERT_EQ(server.WaitForOurStreams(1), 1);
  std::this_thread::sleep_for(300ms);
  server.Signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  std::string problem;
  while ((problem = Problem()).empty() && took(stopped) < 5s) std::this_thread::sleep_for(10ms);
  const auto ms = took(stopped).count();
  std::printf("the component's loop: said after %lld ms\n", static_cast<long long>(ms));
  EXPECT_NE(problem.find("sound server stopped"), std::string::npos) << problem;
  EXPECT_LT(ms, 1500);
  server.Signal(SIGCONT);
  PlaySound(nullptr, SND_SYNC);
}

// PipeWire's session manager dying alone unlinks every stream: played
// natively, each kind of play says so within a fraction of a second (the
// stall watch of the pulse path takes 1 to 1.25 s) and the tool exits 1.
TEST(ServerLoss, ASessionManagerThatDiesIsSaidAtOnceNatively) {
  const char* sound = std::getenv("TONEGEN_SOUND");
  if (PrivateServer::Name() != "pipewire" || !sound ||
      (std::string(sound) != "pipewire" && std::string(sound) != "auto"))
    GTEST_SKIP() << "needs PipeWire played natively (ONDAVEX_SOUND_SERVER=pipewire, "
                    "TONEGEN_SOUND=pipewire or auto)";
  const auto KillSessionManager = [](const fs::path& Dir) {
    std::FILE* f = std::fopen((Dir / "wireplumber.pid").c_str(), "r");
    int pid = 0;
    if (f) {
      if (std::fscanf(f, "%d", &pid) != 1) pid = 0;
      std::fclose(f);
    }
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
  };
  const auto Since = [](std::chrono::steady_clock::time_point T) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 T)
        .count();
  };
  for (const std::vector<std::string>& play :
       {std::vector<std::string>{"play", "--loop"}, {"programme", "--builtin", "--minutes", "1"}}) {
    const std::string what = play[0] + " " + play[1];
    testsupport::TempDir tmp;
    PrivateServer server(tmp.path());
    ASSERT_TRUE(server.Start()) << "pipewire did not start";
    UseServer(server);
    Tool tool(tmp.path());
    ASSERT_TRUE(tool.Start(play));
    ASSERT_EQ(server.WaitForOurStreams(1, "tonegen"), 1) << what << ": no stream came";
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(KillSessionManager(tmp.path()));
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(tool.WaitExit(5s), 1) << what << " (-1: still running 5 s later)";
    const long took = Since(killed);
    const std::string said = tool.Said();
    std::printf("%s: said %ld ms after the kill: %s", what.c_str(), took, said.c_str());
    EXPECT_NE(said.find("session manager"), std::string::npos) << what << " said: " << said;
    // Twice what it takes here, far below the pulse path's 2 s.
    EXPECT_LT(took, 500) << what;
  }

  // The component's sound: Problem() says it while the play itself returned.
  testsupport::TempDir tmp;
  PrivateServer server(tmp.path());
  ASSERT_TRUE(server.Start()) << "pipewire did not start";
  UseServer(server);
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  ASSERT_TRUE(PlaySound(image.data(), SND_ASYNC | SND_LOOP | SND_MEMORY));
  ASSERT_EQ(server.WaitForOurStreams(1), 1);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(KillSessionManager(tmp.path()));
  const auto killed = std::chrono::steady_clock::now();
  std::string problem;
  while ((problem = Problem()).empty() && Since(killed) < 5000) std::this_thread::sleep_for(5ms);
  const long took = Since(killed);
  EXPECT_NE(problem.find("session manager"), std::string::npos) << problem;
  EXPECT_LT(took, 500);
  PlaySound(nullptr, SND_SYNC);
}

}  // namespace

namespace {

// PipeWire and its PulseAudio server with no session manager, which is
// what links streams: the server takes a stream and never opens it.
class UnmanagedPipeWire {
 public:
  explicit UnmanagedPipeWire(const fs::path& Dir) : dir_(Dir) {}
  ~UnmanagedPipeWire() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string Socket() const { return (dir_ / "native").string(); }
  // False when its PulseAudio server does not answer within 10 s.
  bool Start() {
    const std::string script = R"(
      d=$0; mkdir -p "$d/runtime" "$d/config/pipewire/pipewire-pulse.conf.d"
      chmod 700 "$d/runtime"
      export XDG_RUNTIME_DIR="$d/runtime" XDG_CONFIG_HOME="$d/config" HOME="$d"
      export PIPEWIRE_RUNTIME_DIR="$d/runtime"
      echo "pulse.properties = { server.address = [ \"unix:$d/native\" ] }" \
        >"$d/config/pipewire/pipewire-pulse.conf.d/socket.conf"
      pipewire >"$d/pipewire.log" 2>&1 & a=$!
      while [ ! -S "$d/runtime/pipewire-0" ]; do sleep 0.05; done
      pipewire-pulse >"$d/pipewire-pulse.log" 2>&1 & b=$!
      trap 'kill $b $a; wait' TERM
      wait)";
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                    const_cast<char*>(script.c_str()), const_cast<char*>(dir_.c_str()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&pid_, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    const std::string ask = "PULSE_SERVER=unix:" + Socket() + " pactl info >/dev/null 2>&1";
    for (int i = 0; i < 200; ++i) {
      if (std::system(ask.c_str()) == 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

// With no session manager the server never opens the stream: every way of
// playing says so, naming the likely cause, and ends (no "OK" for it).
TEST(ServerLoss, AServerThatNeverOpensTheStreamIsSaidAndNotAHang) {
  testsupport::TempDir tmp;
  UnmanagedPipeWire server(tmp.path());
  ASSERT_TRUE(server.Start()) << "PipeWire's PulseAudio server did not answer";
  UseServer(server);
  for (const std::vector<std::string>& play :
       {std::vector<std::string>{"play"}, {"play", "--loop"}, {"programme", "--builtin"}}) {
    const std::string what = play[0] + (play.size() > 1 ? " " + play[1] : "");
    Tool tool(tmp.path());
    ASSERT_TRUE(tool.Start(play));
    EXPECT_EQ(tool.WaitExit(10s), 1) << what << " (-1: still running 10 s later)";
    const std::string said = tool.Said();
    EXPECT_NE(said.find("no session manager"), std::string::npos) << what << " said: " << said;
    EXPECT_EQ(said.find(": OK"), std::string::npos) << what << " said: " << said;
  }

  // The component's sound: Problem() says it while the play itself returns.
  const auto image = testsupport::MakeCosine(1000, 48000, 4800);
  ASSERT_TRUE(PlaySound(image.data(), SND_ASYNC | SND_LOOP | SND_MEMORY));
  std::string problem;
  for (int i = 0; i < 100 && (problem = Problem()).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(problem.find("no session manager"), std::string::npos) << problem;
  PlaySound(nullptr, SND_SYNC);
}

}  // namespace
