// The programme runner with a fake output whose clock moves only while the
// runner waits: step lengths, pause and resume, next and previous, stop,
// and what the progress callback is told.
#include <gtest/gtest.h>

#include <mutex>

#include <platform/sound/Backend.h>
#include <platform/sound/Sound.h>
#include <tonegen/Programme.h>

namespace tonegen {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

class FakeOutput final : public ProgrammeOutput {
 public:
  struct Started {
    int16_t Frequency;
    bool Envelope;
    microseconds At;
  };
  std::vector<Started> Starts;
  std::vector<microseconds> Stops;
  microseconds Clock{0};
  // Frames the "server" plays per frame of the clock: below 1 it falls behind.
  double Speed = 1.0;
  bool Tells = true;  // false: FramesPlayed cannot tell, as without a server

  void Start(TToneGen& Tone, bool Envelope) override {
    Playing = true;
    StartedAt = Clock;
    Rate = Tone.Quality() == tgHiQ ? 96000 : 44100;
    Starts.push_back({Tone.Frequency(), Envelope, Clock});
  }
  void Stop(TToneGen&) override {
    Playing = false;
    Stops.push_back(Clock);
  }
  std::optional<uint64_t> FramesPlayed() override {
    if (!Tells) return std::nullopt;
    if (!Playing) return 0;
    return static_cast<uint64_t>(static_cast<double>((Clock - StartedAt).count()) * Speed * Rate /
                                 1e6);
  }
  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::time_point(Clock);
  }
  // A command from the callback wakes the runner at once, as with the
  // real output; otherwise the time passes.
  void Wait(microseconds Timeout) override {
    if (!Woken) Clock += Timeout;
    Woken = false;
  }
  void Wake() override { Woken = true; }

 private:
  bool Playing = false;
  bool Woken = false;
  microseconds StartedAt{0};
  uint32_t Rate = 96000;
};

Programme ThreeSteps() {
  return ParseProgramme("440 500ms\n880 1s square\n O5C 250ms\n", "three");
}

// Within a millisecond: the fake's clock moves in poll steps, and the
// runner wakes exactly when a step is due.
void ExpectNear(microseconds Actual, microseconds Expected) {
  EXPECT_LE(std::chrono::abs(Actual - Expected), milliseconds(1))
      << Actual.count() << " us, expected " << Expected.count();
}

TEST(ProgrammeRunner, EachStepLastsItsLengthInOrder) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  EXPECT_TRUE(Runner.Run());
  ASSERT_EQ(Out.Starts.size(), 3u);
  EXPECT_EQ(Out.Starts[0].Frequency, 440);
  EXPECT_EQ(Out.Starts[1].Frequency, 880);
  EXPECT_EQ(Out.Starts[2].Frequency, 1047);
  ExpectNear(Out.Starts[0].At, milliseconds(0));
  ExpectNear(Out.Starts[1].At, milliseconds(500));
  ExpectNear(Out.Starts[2].At, milliseconds(1500));
  ASSERT_FALSE(Out.Stops.empty());
  ExpectNear(Out.Stops.back(), milliseconds(1750));
}

TEST(ProgrammeRunner, LengthComesFromFramesPlayedNotFromTheClock) {
  const Programme Prog = ParseProgramme("440 1s\n", "slow");
  FakeOutput Out;
  Out.Speed = 0.5;  // the server plays half as fast as the clock runs
  ProgrammeRunner Runner(Prog, Out);
  EXPECT_TRUE(Runner.Run());
  ExpectNear(Out.Stops.back(), milliseconds(2000));

  // An output that cannot count frames falls back to the clock.
  FakeOutput Silent;
  Silent.Tells = false;
  ProgrammeRunner Fallback(Prog, Silent);
  EXPECT_TRUE(Fallback.Run());
  ExpectNear(Silent.Stops.back(), milliseconds(1000));
}

TEST(ProgrammeRunner, PauseHoldsTheSoundAndTheStepsClock) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  bool PausedOnce = false;
  microseconds PausedAt{-1};
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    if (P.Step == 0 && !PausedOnce && P.StepElapsed >= milliseconds(200)) {
      PausedOnce = true;
      Runner.Pause();
    }
    if (P.What == ProgrammeProgress::Event::Paused) PausedAt = Out.Clock;
    if (P.Paused && Out.Clock - PausedAt >= milliseconds(1000)) Runner.Resume();
  });
  EXPECT_TRUE(Runner.Run());
  // Step 1 stops at 200 ms, starts again 1 s later and plays its last 300 ms.
  ASSERT_EQ(Out.Starts.size(), 4u);
  ExpectNear(Out.Stops.front(), milliseconds(200));
  EXPECT_EQ(Out.Starts[1].Frequency, 440);
  ExpectNear(Out.Starts[1].At, milliseconds(1200));
  EXPECT_EQ(Out.Starts[2].Frequency, 880);
  ExpectNear(Out.Starts[2].At, milliseconds(1500));
  ExpectNear(Out.Stops.back(), milliseconds(2750));
}

TEST(ProgrammeRunner, NextSkipsAndPreviousGoesBack) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  // Step 1: next at once. Step 2: previous after 100 ms (back to step 1),
  // which then plays out. Step 2 again: previous at once. Step 1 again:
  // next at once; the rest plays out.
  int Started = 0;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    if (P.What == ProgrammeProgress::Event::StepStarted) {
      ++Started;
      if (Started == 1 || Started == 5) Runner.Next();
      if (Started == 4) Runner.Previous();
    }
    if (Started == 2 && P.StepElapsed >= milliseconds(100)) Runner.Previous();
  });
  EXPECT_TRUE(Runner.Run());
  std::vector<int16_t> Order;
  for (const auto& S : Out.Starts) Order.push_back(S.Frequency);
  EXPECT_EQ(Order, (std::vector<int16_t>{440, 880, 440, 880, 440, 880, 1047}));
  ExpectNear(Out.Starts[3].At, milliseconds(600));
  ExpectNear(Out.Stops.back(), milliseconds(1850));
}

TEST(ProgrammeRunner, PreviousOnTheFirstStepRestartsItAndNextOnTheLastEnds) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  bool WentBack = false;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    if (P.Step == 0 && !WentBack && P.StepElapsed >= milliseconds(300)) {
      WentBack = true;
      Runner.Previous();
    }
    if (P.Step == 2 && P.What == ProgrammeProgress::Event::StepStarted) Runner.Next();
  });
  EXPECT_TRUE(Runner.Run());
  ASSERT_EQ(Out.Starts.size(), 4u);
  EXPECT_EQ(Out.Starts[1].Frequency, 440);
  ExpectNear(Out.Starts[1].At, milliseconds(300));
  ExpectNear(Out.Stops.back(), milliseconds(1800));
}

TEST(ProgrammeRunner, StopEndsAtOnceAndSaysSo) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  std::vector<ProgrammeProgress::Event> Events;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    if (P.What != ProgrammeProgress::Event::Playing) Events.push_back(P.What);
    if (P.Step == 1 && P.StepElapsed >= milliseconds(250)) Runner.Stop();
  });
  EXPECT_FALSE(Runner.Run());
  ASSERT_EQ(Out.Starts.size(), 2u);
  ExpectNear(Out.Stops.back(), milliseconds(750));
  using E = ProgrammeProgress::Event;
  EXPECT_EQ(Events, (std::vector<E>{E::StepStarted, E::StepStarted, E::Stopped}));
}

TEST(ProgrammeRunner, ProgressTellsStepAndProgrammeTimeLeft) {
  const Programme Prog = ThreeSteps();
  FakeOutput Out;
  ProgrammeRunner Runner(Prog, Out);
  Runner.SetPollInterval(milliseconds(50));
  std::vector<ProgrammeProgress> Seen;
  std::vector<microseconds> SeenAt;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    SeenAt.push_back(Out.Clock);
  });
  ASSERT_TRUE(Runner.Run());
  ASSERT_GE(Seen.size(), 3u);
  EXPECT_EQ(Seen.front().What, ProgrammeProgress::Event::StepStarted);
  EXPECT_EQ(Seen.front().ProgrammeLeft, milliseconds(1750));
  EXPECT_EQ(Seen.back().What, ProgrammeProgress::Event::Finished);
  EXPECT_EQ(Seen.back().ProgrammeLeft, microseconds(0));
  EXPECT_EQ(Seen.back().Step, 2u);
  microseconds Last = milliseconds(1750);
  for (std::size_t i = 0; i < Seen.size(); ++i) {
    const ProgrammeProgress& P = Seen[i];
    EXPECT_EQ(P.StepCount, 3u);
    EXPECT_LE(P.StepElapsed, P.StepLength);
    // Time left never grows, and agrees with the time played so far.
    EXPECT_LE(P.ProgrammeLeft, Last);
    Last = P.ProgrammeLeft;
    ExpectNear(milliseconds(1750) - P.ProgrammeLeft, SeenAt[i]);
  }
  // Every 50 ms while a step plays: 1750 ms give about 35 reports.
  EXPECT_GE(Seen.size(), 34u);
}

// The process's sound layer with a backend that notes when each sound
// starts and ends, and counts played frames by the clock.
class TimedSound final : public platform::sound::TSoundBackend {
 public:
  using Clock = std::chrono::steady_clock;
  struct Call {
    bool Play;  // false: a stop
    Clock::time_point At;
  };

  TimedSound() { FPrevious = platform::sound::InstallBackend(this); }
  ~TimedSound() override { platform::sound::InstallBackend(FPrevious); }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FCalls;
  }
  bool PlaySound(const void* Sound, uint32_t) override {
    std::lock_guard<std::mutex> Lock(FMutex);
    FCalls.push_back({Sound != nullptr, Clock::now()});
    FPlaying = Sound != nullptr;
    FStarted = Clock::now();
    return true;
  }
  bool GetVolume(uint32_t& Word) override {
    Word = 0xFFFFFFFFu;
    return true;
  }
  bool SetVolume(uint32_t) override { return true; }
  bool HasSeparateLR() override { return true; }
  bool GetPlayedFrames(uint64_t& Frames) override {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (!FPlaying) return false;
    Frames = static_cast<uint64_t>(
        std::chrono::duration_cast<microseconds>(Clock::now() - FStarted).count() * 96000 / 1000000);
    return true;
  }

 private:
  std::mutex FMutex;
  std::vector<Call> FCalls;
  bool FPlaying = false;
  Clock::time_point FStarted;
  platform::sound::TSoundBackend* FPrevious = nullptr;
};

TEST(ProgrammeRunner, WithTheSoundLayerEachStepSoundsUntilItsEnd) {
  // Nothing the runner does between steps (building, levels) may cut the
  // sound that plays: each start is followed by silence or the next start
  // only once the step's frames have played.
  const Programme Prog = ParseProgramme("440 150ms\n880 150ms square\n300 150ms\n", "timed");
  TimedSound Sound;
  const std::unique_ptr<ProgrammeOutput> Output = MakeSoundOutput();
  ProgrammeRunner Runner(Prog, *Output);
  ASSERT_TRUE(Runner.Run());
  const std::vector<TimedSound::Call> Calls = Sound.Calls();
  int Starts = 0;
  for (std::size_t i = 0; i < Calls.size(); ++i) {
    if (!Calls[i].Play) continue;
    ++Starts;
    ASSERT_LT(i + 1, Calls.size()) << "the last sound was never stopped";
    EXPECT_GE(Calls[i + 1].At - Calls[i].At, milliseconds(149)) << "start " << Starts;
  }
  EXPECT_EQ(Starts, 3);
}

}  // namespace
}  // namespace tonegen
