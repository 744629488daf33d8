// tonegen programme through the private sound server, recorded at the
// sink's monitor: a programme file plays its steps in order with their
// frequencies and lengths, and on a terminal (a pseudo-terminal here) the
// keys pause, skip and quit, and the terminal comes back as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <thread>

#include <platform/StoredForm.h>
#include <platform/Streams.h>
#include <tonegen/ToneGen.h>

#include "Listening.h"
#include "MonitorRecorder.h"
#include "TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using soundtest::kMonitorRate;
using soundtest::MonitorRecorder;

using soundtest::kMs;
using soundtest::kSilence;

int ExitCode(int Status) {
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// Power of one frequency in a stretch of samples (Goertzel).
double Power(const std::vector<double>& X, double Hz) {
  const double Coeff = 2 * std::cos(2 * M_PI * Hz / kMonitorRate);
  double S1 = 0, S2 = 0;
  for (const double V : X) {
    const double S0 = V + Coeff * S1 - S2;
    S2 = S1;
    S1 = S0;
  }
  return S1 * S1 + S2 * S2 - Coeff * S1 * S2;
}

class ToolSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER"))
      GTEST_SKIP() << "no private sound server: run under tools/test-env.sh";
    Recorder = std::make_unique<MonitorRecorder>();
    ASSERT_EQ(Recorder->Error(), "");
    ASSERT_TRUE(Recorder->WaitForQuiet(50 * kMs, kSilence, 3s)) << "the sink is not quiet";
  }

  std::string Write(const std::string& Name, const std::string& Text) {
    std::ofstream(Work.file(Name), std::ios::binary) << Text;
    return Work.file(Name);
  }

  // Which of the Candidates sounds in each millisecond from From to To
  // (0 for silence), judged on 5 ms around it.
  std::vector<int> Labels(size_t From, size_t To, const std::vector<int>& Candidates) {
    const std::vector<double> Left = soundtest::Channel(Recorder->Samples(From, To), 0);
    std::vector<int> Out;
    const size_t Window = 5 * kMs;
    for (size_t At = 0; At + Window <= Left.size(); At += kMs) {
      const std::vector<double> Part(Left.begin() + static_cast<long>(At),
                                     Left.begin() + static_cast<long>(At + Window));
      if (soundtest::Rms(Part) < kSilence) {
        Out.push_back(0);
        continue;
      }
      int Best = 0;
      double BestPower = -1;
      for (const int Hz : Candidates) {
        const double P = Power(Part, Hz);
        if (P > BestPower) {
          BestPower = P;
          Best = Hz;
        }
      }
      Out.push_back(Best);
    }
    return Out;
  }

  testsupport::TempDir Work;
  std::unique_ptr<MonitorRecorder> Recorder;
};

TEST_F(ToolSound, ProgrammeFilePlaysItsStepsInOrderWithTheirFrequenciesAndLengths) {
  // A note with a stored form (stereo, 44100 Hz, flat envelope), a fraction,
  // a header line.
  {
    tonegen::TToneGen Tone;
    Tone.SetName("ToneGen1");
    Tone.SetQuality(tonegen::tgLoQ);
    Tone.SetStereo(tonegen::LTrue);
    Tone.SetDuration(500);
    Tone.SetAttack(0);
    Tone.SetHold(100);
    Tone.SetDecay(0);
    Tone.SetSustain(100);
    Tone.SetRelease(0);
    platform::TMemoryStream Stream;
    platform::WriteComponentText(Stream, Tone);
    Write("flat.txt", std::string(reinterpret_cast<const char*>(Stream.Memory()),
                                  static_cast<std::size_t>(Stream.Size())));
  }
  const std::string Path = Write("p.txt",
                                 "# three steps\n"
                                 "default 1s square\n"
                                 "1000.7 0.5s sine\n"
                                 "2000\n"
                                 "O3A 500ms sine form=flat.txt\n");
  const size_t From = Recorder->Frames();
  pid_t Pid = 0;
  std::vector<std::string> Words{TONEGEN_TOOL, "programme", Path};
  std::vector<char*> Argv;
  for (std::string& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&Actions);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  ASSERT_EQ(ExitCode(Status), 0);
  ASSERT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 3s));

  const std::vector<int> Hz{1000, 2000, 220};
  const std::vector<int> L = Labels(From, Recorder->Frames(), Hz);
  // First and last millisecond of each frequency, and the order they came
  // in; runs shorter than 20 ms (the clicks between steps) do not count.
  std::map<int, std::pair<size_t, size_t>> Span;
  std::vector<int> Order;
  for (size_t Start = 0, End = 0; Start < L.size(); Start = End) {
    End = Start;
    while (End < L.size() && L[End] == L[Start]) ++End;
    if (L[Start] == 0 || End - Start < 20) continue;
    if (!Span.count(L[Start])) {
      Span[L[Start]] = {Start, End - 1};
      Order.push_back(L[Start]);
    }
    Span[L[Start]].second = End - 1;
  }
  ASSERT_EQ(Order, Hz);
  const std::map<int, double> Length{{1000, 500}, {2000, 1000}, {220, 500}};
  for (const int F : Hz) {
    SCOPED_TRACE(F);
    // The 5 ms window sees a step 5 ms longer than it is; less one.
    const double Ms = static_cast<double>(Span[F].second - Span[F].first) - 4;
    EXPECT_NEAR(Ms, Length.at(F), 20);
    const size_t Middle = From + (Span[F].first + Span[F].second) / 2 * kMs;
    const std::vector<double> Part =
        soundtest::Channel(Recorder->Samples(Middle - 150 * kMs, Middle + 150 * kMs), 0);
    EXPECT_NEAR(soundtest::PeakFrequency(Part, kMonitorRate, F, 3), F, 1.0);
  }
}

// `play` reads --frequency by the programme's rule and, clean, plays a
// fraction as written (here at the clean-only 48000 frames a second).
// Runs the tool to its end and returns its exit code.
int RunTool(std::vector<std::string> Words) {
  Words.insert(Words.begin(), TONEGEN_TOOL);
  std::vector<char*> Argv;
  for (std::string& W : Words) Argv.push_back(W.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawn(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return ExitCode(Status);
}

// A linear glide down to 20 Hz, then a crossfade: the tone going out holds
// 20 Hz through it (it once glided on to a negative frequency and stopped
// the programme). Plays and exports, and every tone heard lies within the
// glide's two ends.
TEST_F(ToolSound, AGlideThenACrossfadePlaysWithinItsEnds) {
  const std::string Path = Write("g.txt", "440 3s\n2000..20 2s glide=linear\n440 3s crossfade=100ms\n");
  ASSERT_EQ(RunTool({"programme", Path, "--export", Work.file("g.wav")}), 0);
  const size_t From = Recorder->Frames();
  ASSERT_EQ(RunTool({"programme", Path}), 0);
  ASSERT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 3s));
  const std::vector<int16_t> Heard = Recorder->Samples(From, Recorder->Frames());
  // Where the glide starts: the first millisecond after the first second
  // whose strongest tone is above 1000 Hz.
  const std::vector<double> Left = soundtest::Channel(Heard, 0);
  size_t Start = 0;
  for (size_t At = 1000 * kMs; At + 5 * kMs < Left.size() && !Start; At += kMs) {
    const std::vector<double> Part(Left.begin() + static_cast<long>(At),
                                   Left.begin() + static_cast<long>(At + 5 * kMs));
    if (Power(Part, 1900) > Power(Part, 440)) Start = At;
  }
  ASSERT_GT(Start, 0u) << "no glide heard";
  // From just after the glide's top (past the crossfade into it) to its
  // end: upward crossings' spacing gives the frequency, within 2000 and 20
  // (20 Hz held through the crossfade out).
  std::vector<double> At;
  for (size_t i = Start + 10 * kMs; i < Start + 2050 * kMs && i < Left.size(); ++i)
    if (Left[i - 1] < 0 && Left[i] >= 0)
      At.push_back(static_cast<double>(i - 1) + Left[i - 1] / (Left[i - 1] - Left[i]));
  ASSERT_GT(At.size(), 100u);
  for (size_t i = 1; i < At.size(); ++i) {
    const double Hz = kMonitorRate / (At[i] - At[i - 1]);
    EXPECT_LE(Hz, 2000 * 1.02) << "at " << (At[i] - Start) / kMs << " ms";
    EXPECT_GE(Hz, 20 * 0.98) << "at " << (At[i] - Start) / kMs << " ms";
  }
}

TEST_F(ToolSound, PlayPlaysAFractionalFrequencyAsWritten) {
  const size_t From = Recorder->Frames();
  ASSERT_EQ(RunTool({"play", "--frequency", "2479.5", "--rate", "48000", "--duration", "2000"}), 0);
  ASSERT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 3s));
  const long Start = Recorder->WaitForSound(From, kSilence, 1s);
  ASSERT_GE(Start, 0);
  const size_t Middle = static_cast<size_t>(Start) + 1000 * kMs;
  const std::vector<double> Part =
      soundtest::Channel(Recorder->Samples(Middle - 500 * kMs, Middle + 500 * kMs), 0);
  ASSERT_GT(soundtest::Rms(Part), 1000);
  EXPECT_NEAR(soundtest::PeakFrequency(Part, kMonitorRate, 2479.5, 1.5), 2479.5, 0.05);
}

// --left and --right are heard once: the stream's volume, not also the
// samples. A full-scale sine is -3.01 dBFS; at 50 % and 25 % it is 6.02 and
// 12.04 dB below.
TEST_F(ToolSound, PlayLevelsAreHeardOnceInEachEar) {
  for (const char* Synthesis : {"clean", "classic"}) {
    SCOPED_TRACE(Synthesis);
    const size_t From = Recorder->Frames();
    ASSERT_EQ(RunTool({"play", "--synthesis", Synthesis, "--frequency", "440", "--left", "50",
                       "--right", "25", "--duration", "1000"}),
              0);
    ASSERT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 3s));
    const long Start = Recorder->WaitForSound(From, kSilence, 1s);
    ASSERT_GE(Start, 0);
    const size_t Middle = static_cast<size_t>(Start) + 500 * kMs;
    const std::vector<int16_t> Part = Recorder->Samples(Middle - 200 * kMs, Middle + 200 * kMs);
    const auto DbFs = [&](int C) { return 20 * std::log10(soundtest::Rms(soundtest::Channel(Part, C)) / 32767); };
    EXPECT_NEAR(DbFs(0), -9.03, 0.3);
    EXPECT_NEAR(DbFs(1), -15.05, 0.3);
  }
}

// What is heard starts and stops without a click: a tone that ends where
// the wave is (997.3 Hz, 97 % of full scale at 100 ms) and a loop stopped
// by --seconds ramp in and out over 5 ms, so the energy above 14 kHz in a
// window centred on either edge (its first or last 21 ms) is no more than
// a few dB over the steady tone's; cut (--fade 0), both edges click. A
// server that drops the first milliseconds of a new stream from its
// monitor (PulseAudio takes back what it mixed ahead) starts the sound
// mid-wave, which the start's check hears.
TEST_F(ToolSound, PlayStartsAndStopsWithoutAClick) {
  for (const std::vector<std::string>& Play :
       {std::vector<std::string>{"play", "--frequency", "997.3", "--rate", "48000", "--duration",
                                 "100ms"},
        std::vector<std::string>{"play", "--frequency", "997.3", "--rate", "48000", "--loop",
                                 "--seconds", "0.3"}}) {
    SCOPED_TRACE(Play.back());
    double Rise[2][2] = {};  // [ramped, cut][start, end]: dB over the steady tone
    for (int Cut = 0; Cut < 2; ++Cut) {
      std::vector<std::string> Words = Play;
      if (Cut) Words.insert(Words.end(), {"--fade", "0"});
      ASSERT_TRUE(Recorder->WaitForQuiet(50 * kMs, kSilence, 3s));
      const size_t From = Recorder->Frames();
      ASSERT_EQ(RunTool(Words), 0);
      ASSERT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 3s));
      const long Start = Recorder->WaitForSound(From, kSilence, 1s);
      const long End = Recorder->LastSound(From, kSilence);
      ASSERT_GE(Start, 0);
      ASSERT_GT(End, Start + static_cast<long>(60 * kMs));
      // From the quiet before it (WaitForQuiet), so the start's window fits.
      const size_t Base = From - 1024;
      const std::vector<int16_t> Heard = Recorder->Samples(Base, Recorder->Frames());
      const auto High = [&](long Frame) {
        return tonegen::listening::HighBand(Heard, static_cast<size_t>(Frame) - Base, kMonitorRate);
      };
      const double Steady = High((Start + End) / 2);
      Rise[Cut][0] = 10 * std::log10(High(Start) / Steady);
      Rise[Cut][1] = 10 * std::log10(High(End) / Steady);
    }
    for (int Edge = 0; Edge < 2; ++Edge)
      std::printf("%s, %s above 14 kHz: %+.1f dB over the steady tone (%+.1f dB with --fade 0)\n",
                  Play.back().c_str(), Edge ? "end" : "start", Rise[0][Edge], Rise[1][Edge]);
    EXPECT_LT(Rise[0][0], 6.0) << "a click at the start";
    EXPECT_LT(Rise[0][1], 6.0) << "a click at the end";
    // The measure hears a click: the cut edges.
    EXPECT_GT(Rise[1][0], 30.0);
    EXPECT_GT(Rise[1][1], 30.0);
  }
}

// The tool on a pseudo-terminal: what it draws, and keys typed to it.
class TerminalRun {
 public:
  explicit TerminalRun(const std::vector<std::string>& Args) {
    winsize Size{};
    Size.ws_col = 100;
    Size.ws_row = 24;
    FPid = ::forkpty(&FMaster, nullptr, nullptr, &Size);
    if (FPid == 0) {
      std::vector<std::string> Words{TONEGEN_TOOL};
      Words.insert(Words.end(), Args.begin(), Args.end());
      std::vector<char*> Argv;
      for (std::string& W : Words) Argv.push_back(W.data());
      Argv.push_back(nullptr);
      ::setenv("TERM", "xterm", 1);
      ::execv(Argv[0], Argv.data());
      ::_exit(127);
    }
    FSlave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    ::tcgetattr(FSlave, &FBefore);
  }
  ~TerminalRun() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    ::close(FSlave);
    ::close(FMaster);
  }

  pid_t Pid() const { return FPid; }
  void Type(char Key) { ASSERT_EQ(::write(FMaster, &Key, 1), 1); }

  // Reads what the tool drew until Text appears after Since; false after 10 s.
  bool WaitFor(const std::string& Text, size_t Since = 0) {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (Screen.find(Text, Since) == std::string::npos) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Read(50);
    }
    return true;
  }
  // Waits up to 10 s for the tool to end, reading what it draws meanwhile;
  // -1 when it did not end.
  int Finish() {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    int Status = 0;
    while (::waitpid(FPid, &Status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > Deadline) return -1;
      Read(20);
    }
    while (Read(0) > 0) {
    }
    FPid = -1;
    return ExitCode(Status);
  }
  // The terminal's modes now, beside those it had before the tool ran.
  bool ModesRestored() const {
    termios Now{};
    ::tcgetattr(FSlave, &Now);
    return Now.c_lflag == FBefore.c_lflag && Now.c_cc[VMIN] == FBefore.c_cc[VMIN];
  }
  bool ModesChanged() const {
    termios Now{};
    ::tcgetattr(FSlave, &Now);
    return (Now.c_lflag & (ICANON | ECHO)) == 0;
  }

  std::string Screen;

 private:
  // Bytes read, or -1 once the tool has closed the terminal.
  int Read(int TimeoutMs) {
    pollfd P{FMaster, POLLIN, 0};
    if (::poll(&P, 1, TimeoutMs) <= 0) return 0;
    char Buffer[4096];
    const ssize_t N = ::read(FMaster, Buffer, sizeof Buffer);
    if (N <= 0) return -1;
    Screen.append(Buffer, static_cast<size_t>(N));
    return static_cast<int>(N);
  }

  int FMaster = -1;
  int FSlave = -1;
  pid_t FPid = -1;
  termios FBefore{};
};

TEST_F(ToolSound, KeysOnATerminalPauseSkipAndQuitAndTheTerminalIsRestored) {
  const std::string Path = Write("p.txt", "1000 20s\n2000 20s square\n500 20s\n");
  const size_t From = Recorder->Frames();
  TerminalRun Run({"programme", Path});
  ASSERT_TRUE(Run.WaitFor("Step 1/3  1000 Hz sine")) << Run.Screen;
  EXPECT_NE(Run.Screen.find("space pauses and resumes, n next step, p previous step, q quits"),
            std::string::npos);
  ASSERT_GE(Recorder->WaitForSound(From, kSilence, 5s), 0);
  EXPECT_TRUE(Run.ModesChanged());

  // Pause: the line says so and the sound stops; the step's time holds.
  size_t Mark = Run.Screen.size();
  Run.Type(' ');
  ASSERT_TRUE(Run.WaitFor("[paused]", Mark)) << Run.Screen.substr(Mark);
  EXPECT_TRUE(Recorder->WaitForQuiet(300 * kMs, kSilence, 3s)) << "the sound went on";

  // Resume, then skip to the next step: 2000 Hz.
  Mark = Run.Screen.size();
  const size_t Resumed = Recorder->Frames();
  Run.Type(' ');
  ASSERT_GE(Recorder->WaitForSound(Resumed, kSilence, 5s), 0);
  Mark = Run.Screen.size();
  Run.Type('n');
  ASSERT_TRUE(Run.WaitFor("Step 2/3  2000 Hz square", Mark)) << Run.Screen.substr(Mark);
  std::this_thread::sleep_for(400ms);
  const size_t Now = Recorder->Frames();
  const std::vector<double> Part =
      soundtest::Channel(Recorder->Samples(Now - 300 * kMs, Now), 0);
  EXPECT_NEAR(soundtest::PeakFrequency(Part, kMonitorRate, 2000, 5), 2000, 1.0);

  // Quit: exit 0, sound off, cursor and modes back.
  Mark = Run.Screen.size();
  Run.Type('q');
  EXPECT_EQ(Run.Finish(), 0);
  EXPECT_NE(Run.Screen.find("programme stopped", Mark), std::string::npos) << Run.Screen.substr(Mark);
  EXPECT_NE(Run.Screen.find("\033[?25h", Mark), std::string::npos);
  EXPECT_TRUE(Run.ModesRestored());
  EXPECT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 2s));
}

TEST_F(ToolSound, SignalsOnATerminalStopTheSoundAndRestoreTheTerminal) {
  const std::string Path = Write("p.txt", "700 20s\n");
  for (const int Sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Sig);
    const size_t From = Recorder->Frames();
    TerminalRun Run({"programme", Path});
    ASSERT_TRUE(Run.WaitFor("Step 1/1")) << Run.Screen;
    ASSERT_GE(Recorder->WaitForSound(From, kSilence, 5s), 0);
    ::kill(Run.Pid(), Sig);
    EXPECT_EQ(Run.Finish(), 128 + Sig);
    EXPECT_TRUE(Run.ModesRestored());
    EXPECT_TRUE(Recorder->WaitForQuiet(100 * kMs, kSilence, 2s));
  }
}

}  // namespace
