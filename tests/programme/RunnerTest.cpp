// The programme runner through a fake sound server: a stream whose clock
// moves only while the runner waits, which keeps a queue ahead of what it
// has "heard" and drops it on a flush. What is heard is compared with the
// renderer's frames, which are what an export writes.
#include <gtest/gtest.h>

#include <deque>

#include <platform/sound/Backend.h>
#include <platform/sound/Sound.h>
#include <platform/sound/Stream.h>
#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>
#include <tonegen/programme/Renderer.h>
#include <tonegen/programme/Runner.h>

#include "InstalledBackend.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using E = ProgrammeProgress::Event;

class FakeServer;

class FakeStream final : public platform::sound::TSoundStream {
 public:
  FakeStream(FakeServer& Server, uint32_t Rate, platform::sound::TStreamSource& Source)
      : FServer(Server), FRate(Rate), FSource(Source) {}
  ~FakeStream() override;
  void Start() override { FRunning = true; }
  void Pause() override { FRunning = false; }
  void Flush(const std::function<void()>& Then) override {
    FQueue.clear();
    FSourceEnded = false;
    if (Then) Then();
  }
  uint64_t PlayedFrames() override;
  bool WaitEnded(microseconds Timeout) override;
  void Wake() override { FWoken = true; }
  std::string Failure() override { return {}; }

 private:
  FakeServer& FServer;
  uint32_t FRate;
  platform::sound::TStreamSource& FSource;
  std::deque<int16_t> FQueue;
  bool FRunning = false, FWoken = false, FSourceEnded = false;
};

// Installs itself as the process's sound backend for its lifetime.
class FakeServer final : public testsupport::InstalledBackend {
 public:
  std::unique_ptr<platform::sound::TSoundStream> OpenStream(
      const platform::sound::TStreamFormat& Format,
      platform::sound::TStreamSource& Source) override {
    if (Unreachable) throw platform::sound::TSoundError("no sound server reachable (test)");
    ++Opened;
    return std::make_unique<FakeStream>(*this, Format.SampleRate, Source);
  }

  std::vector<int16_t> Heard;     // every frame heard, in order
  microseconds Clock{0};          // moves while the runner waits
  uint64_t PulledWhilePaused = 0;
  int Opened = 0;
  bool Closed = false;
  bool Unreachable = false;
  // Frames queued ahead of what is heard, as a real server keeps them.
  static constexpr std::size_t kQueueFrames = 4000;
};

FakeStream::~FakeStream() { FServer.Closed = true; }

uint64_t FakeStream::PlayedFrames() { return FServer.Heard.size() / kProgrammeChannels; }

bool FakeStream::WaitEnded(microseconds Timeout) {
  if (FWoken) {
    FWoken = false;
    return FSourceEnded && FQueue.empty();
  }
  FServer.Clock += Timeout;
  if (!FRunning) return false;
  uint64_t Due = static_cast<uint64_t>(Timeout.count()) * FRate / 1000000;
  std::vector<int16_t> Block(FakeServer::kQueueFrames * kProgrammeChannels);
  while (Due > 0) {
    if (!FSourceEnded && FQueue.size() < FakeServer::kQueueFrames * kProgrammeChannels) {
      const std::size_t Got = FSource.Render(Block.data(), FakeServer::kQueueFrames);
      FQueue.insert(FQueue.end(), Block.begin(), Block.begin() + Got * kProgrammeChannels);
      FSourceEnded = Got < FakeServer::kQueueFrames;
    }
    if (FQueue.empty()) break;
    for (int c = 0; c < kProgrammeChannels; ++c) {
      FServer.Heard.push_back(FQueue.front());
      FQueue.pop_front();
    }
    --Due;
  }
  return FSourceEnded && FQueue.empty();
}

Programme ThreeSteps() {
  return ParseProgramme("440 500ms\n880 1s square\n O5C 250ms\n", "three");
}

// Everything the renderer makes of a programme, in one go.
std::vector<int16_t> Rendered(const Programme& Prog) {
  ProgrammeRenderer R(Prog, ProgrammeRate(Prog));
  std::vector<int16_t> All(R.TotalFrames() * kProgrammeChannels);
  EXPECT_EQ(R.Render(All.data(), R.TotalFrames()), R.TotalFrames());
  int16_t More[2];
  EXPECT_EQ(R.Render(More, 1), 0u) << "frames beyond the total";
  return All;
}

std::vector<E> EventsOf(const std::vector<ProgrammeProgress>& Seen) {
  std::vector<E> Out;
  for (const ProgrammeProgress& P : Seen)
    if (P.What != E::Playing) Out.push_back(P.What);
  return Out;
}

TEST(ProgrammeRunner, HearsExactlyWhatTheRendererMakesThroughOneStream) {
  // Crossfades, hard cuts, and a classic step's image among clean ones.
  const auto HardCuts = [](Programme& P) {
    for (ProgrammeStep& S : P.Steps) S.Crossfade = microseconds(0);
  };
  const auto Classic = [](Programme& P) { P.Steps[1].Synth = Synthesis::Classic; };
  const std::vector<std::pair<const char*, std::function<void(Programme&)>>> Cases{
      {"440 500ms\n880 1s square\n O5C 250ms\n", nullptr},
      {"440 100ms\n441 100ms\n442 100ms\n", HardCuts},
      {"440 300ms\n440 200ms\n1000 100ms\n", Classic},
  };
  for (const auto& [Text, Change] : Cases) {
    SCOPED_TRACE(Text);
    Programme Prog = ParseProgramme(Text, "steps");
    if (Change) Change(Prog);
    FakeServer Server;
    ProgrammeRunner Runner(Prog);
    EXPECT_TRUE(Runner.Run());
    EXPECT_EQ(Server.Opened, 1) << "one stream for the whole programme";
    EXPECT_TRUE(Server.Closed);
    EXPECT_EQ(Server.Heard, Rendered(Prog));
  }
}

TEST(ProgrammeRunner, PauseHoldsTheSoundWithoutChangingIt) {
  const Programme Prog = ThreeSteps();
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  microseconds PausedAt{-1};
  std::size_t HeardAtPause = 0;
  std::vector<ProgrammeProgress> Seen;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    if (P.Step == 1 && PausedAt < microseconds(0) && P.StepElapsed >= milliseconds(200)) {
      PausedAt = Server.Clock;
      Runner.Pause();
    }
    if (P.What == E::Paused) HeardAtPause = Server.Heard.size();
    if (P.Paused) {
      EXPECT_EQ(Server.Heard.size(), HeardAtPause) << "heard while paused";
      EXPECT_LE(P.StepElapsed, milliseconds(260)) << "the step's clock ran while paused";
      if (Server.Clock - PausedAt >= milliseconds(1000)) Runner.Resume();
    }
  });
  EXPECT_TRUE(Runner.Run());
  EXPECT_EQ(Server.Heard, Rendered(Prog)) << "resume continues where it stopped";
  EXPECT_EQ(EventsOf(Seen), (std::vector<E>{E::StepStarted, E::StepStarted, E::Paused, E::Resumed,
                                            E::StepStarted, E::Finished}));
}

TEST(ProgrammeRunner, NextAndPreviousDropTheQueueAndMoveAtOnce) {
  const Programme Prog = ThreeSteps();
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  Runner.SetPollInterval(milliseconds(10));  // the commands come at 100 and 300 ms
  std::vector<ProgrammeProgress> Seen;
  bool Skipped = false, WentBack = false;
  std::size_t HeardAtNext = 0;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    if (!Skipped && P.StepElapsed >= milliseconds(100)) {
      Skipped = true;
      HeardAtNext = Server.Heard.size() / kProgrammeChannels;
      Runner.Next();
    } else if (Skipped && !WentBack && P.Step == 1 && P.StepElapsed >= milliseconds(300)) {
      WentBack = true;
      Runner.Previous();
    }
  });
  EXPECT_TRUE(Runner.Run());
  std::vector<std::size_t> Started;
  for (const ProgrammeProgress& P : Seen)
    if (P.What == E::StepStarted) Started.push_back(P.Step);
  EXPECT_EQ(Started, (std::vector<std::size_t>{0, 1, 0, 1, 2}));
  // Step 1 was heard only from the moment of n: the queued rest of step 0
  // was dropped, not played first.
  const uint32_t Rate = ProgrammeRate(Prog);
  const std::size_t Whole = (500 + 1000 + 250) * Rate / 1000;
  const std::size_t HeardFrames = Server.Heard.size() / kProgrammeChannels;
  EXPECT_LT(HeardAtNext, 200u * Rate / 1000);
  EXPECT_NEAR(static_cast<double>(HeardFrames),
              static_cast<double>(HeardAtNext + 300 * Rate / 1000 + Whole), Rate * 0.02);
}

TEST(ProgrammeRunner, PreviousOnTheFirstStepRestartsItAndNextOnTheLastEnds) {
  const Programme Prog = ThreeSteps();
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  std::vector<ProgrammeProgress> Seen;
  int Commands = 0;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    if (P.What != E::Playing) return;
    if (Commands == 0 && P.Step == 0) Runner.Previous(), ++Commands;
    else if (Commands == 1 && P.Step == 0) Runner.Next(), ++Commands;
    else if (Commands == 2 && P.Step == 1) Runner.Next(), ++Commands;
    else if (Commands == 3 && P.Step == 2) Runner.Next(), ++Commands;
  });
  EXPECT_TRUE(Runner.Run());
  EXPECT_EQ(EventsOf(Seen), (std::vector<E>{E::StepStarted, E::StepStarted, E::StepStarted,
                                            E::StepStarted, E::Finished}));
  EXPECT_EQ(Seen.back().Step, 2u);
  EXPECT_TRUE(Server.Closed);
}

TEST(ProgrammeRunner, StopEndsAtOnceAndSaysSo) {
  const Programme Prog = ThreeSteps();
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  std::vector<ProgrammeProgress> Seen;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    if (P.Step == 1) Runner.Stop();
  });
  EXPECT_FALSE(Runner.Run());
  EXPECT_TRUE(Server.Closed);
  EXPECT_EQ(EventsOf(Seen), (std::vector<E>{E::StepStarted, E::StepStarted, E::Stopped}));
  EXPECT_LT(Server.Clock, milliseconds(600));
}

TEST(ProgrammeRunner, ProgressTellsStepAndProgrammeTimeLeftFromWhatWasHeard) {
  Programme Prog = ThreeSteps();
  Prog.Repeat = 2;
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  Runner.SetPollInterval(milliseconds(50));
  std::vector<ProgrammeProgress> Seen;
  std::vector<std::size_t> HeardAt;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    Seen.push_back(P);
    HeardAt.push_back(Server.Heard.size() / kProgrammeChannels);
  });
  ASSERT_TRUE(Runner.Run());
  const microseconds Total = milliseconds(2 * 1750);
  const uint32_t Rate = ProgrammeRate(Prog);
  EXPECT_EQ(Seen.front().ProgrammeLeft, Total);
  EXPECT_EQ(Seen.back().What, E::Finished);
  EXPECT_EQ(Seen.back().ProgrammeLeft, microseconds(0));
  for (std::size_t i = 0; i < Seen.size(); ++i) {
    EXPECT_EQ(Seen[i].StepCount, 3u);
    const microseconds Heard(HeardAt[i] * 1000000 / Rate);
    EXPECT_LE(std::chrono::abs(Total - Seen[i].ProgrammeLeft - Heard), milliseconds(1))
        << "report " << i;
  }
}

// However seldom it reports the time, a step's start is reported as it is
// heard, and so is the end.
TEST(ProgrammeRunner, StepsAreReportedAsTheyStartWhateverThePollInterval) {
  Programme Prog = ThreeSteps();
  Prog.Repeat = 2;
  FakeServer Server;
  ProgrammeRunner Runner(Prog);
  Runner.SetPollInterval(std::chrono::seconds(1));
  std::vector<ProgrammeProgress> Started;
  Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
    if (P.What == E::StepStarted) Started.push_back(P);
  });
  ASSERT_TRUE(Runner.Run());
  ASSERT_EQ(Started.size(), 6u);
  for (const ProgrammeProgress& P : Started)
    EXPECT_LE(P.StepElapsed, milliseconds(5)) << "step " << P.Step << " reported late";
  EXPECT_LT(Server.Clock, milliseconds(2 * 1750 + 300)) << "the end waited for a poll";
}

TEST(ProgrammeRunner, WithoutASoundServerSaysSoBeforePlaying) {
  const Programme Prog = ThreeSteps();
  FakeServer Server;
  Server.Unreachable = true;
  ProgrammeRunner Runner(Prog);
  EXPECT_THROW(Runner.Run(), platform::sound::TSoundError);
}

}  // namespace
}  // namespace tonegen
