// Playing a programme: one looping image per step, the step's end counted
// from the frames the output has played.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/sound/Sound.h"
#include "platform/sound/WaveImage.h"
#include "tonegen/Programme.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;

class SoundOutput final : public ProgrammeOutput {
 public:
  void Start(TToneGen& Tone, bool Envelope) override {
    if (Envelope)
      Tone.PlayADSR();
    else
      Tone.Play();
  }
  void Stop(TToneGen& Tone) override { Tone.Stop(); }
  // An empty result makes the runner estimate the frames from the clock instead.
  std::optional<uint64_t> FramesPlayed() override {
    uint64_t Frames = 0;
    if (platform::sound::GetPlayedFrames(Frames)) return Frames;
    return std::nullopt;
  }
  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::now();
  }
  // FWake stays set until a wait consumes it, so a Wake that arrives after the runner read its
  // command but before it sleeps ends this wait at once. Several wakes before one wait count as
  // one.
  void Wait(microseconds Timeout) override {
    std::unique_lock<std::mutex> Lock(FMutex);
    FWoken.wait_for(Lock, Timeout, [this] { return FWake; });
    FWake = false;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FWake = true;
    }
    FWoken.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FWoken;
  bool FWake = false;
};

uint32_t SampleRateOf(const TToneGen& Tone) {
  platform::sound::TWaveFormat Format;
  platform::sound::ParseWaveImage(Tone.GetDataBuffer(), Format);
  return Format.SampleRate;
}

// Multiplies before dividing to keep the fraction of a second, then rounds down: 1 frame at 44100
// gives 22 microseconds. Rate must not be 0.
microseconds FramesToTime(uint64_t Frames, uint32_t Rate) {
  return microseconds(static_cast<int64_t>(Frames * 1000000u / Rate));
}

}  // namespace

std::unique_ptr<ProgrammeOutput> MakeSoundOutput() { return std::make_unique<SoundOutput>(); }

ProgrammeRunner::ProgrammeRunner(const Programme& Prog, ProgrammeOutput& Output)
    : FProg(Prog), FOutput(Output) {}

// Only records the wish; Run stops the output on its next turn, which Wake brings forward.
void ProgrammeRunner::Pause() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = true;
  }
  FOutput.Wake();
}

void ProgrammeRunner::Resume() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = false;
  }
  FOutput.Wake();
}

// Flips the wish, not the state reached, so two quick toggles cancel out even if Run saw neither.
void ProgrammeRunner::TogglePause() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = !FPauseWanted;
  }
  FOutput.Wake();
}

// There is one command slot: a later Next or Previous replaces one not yet taken, but neither
// displaces a pending Stop.
void ProgrammeRunner::Next() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand != Command::Stop) FCommand = Command::Next;
  }
  FOutput.Wake();
}

void ProgrammeRunner::Previous() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand != Command::Stop) FCommand = Command::Previous;
  }
  FOutput.Wake();
}

void ProgrammeRunner::Stop() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FCommand = Command::Stop;
  }
  FOutput.Wake();
}

// Returns true once the last step has ended or been skipped, false after Stop. An empty programme
// returns true without any report.
bool ProgrammeRunner::Run() {
  const std::vector<ProgrammeStep>& Steps = FProg.Steps;
  const std::size_t Count = Steps.size();
  if (Count == 0) return true;
  // What is left of the programme after each step.
  std::vector<microseconds> Later(Count, microseconds(0));
  // Summed from the back: lengths of 10, 20 and 30 s give 50, 30 and 0 s.
  for (std::size_t i = Count - 1; i > 0; --i) Later[i - 1] = Later[i] + Steps[i].Length;

  const auto Make = [&](std::size_t Index) {
    auto Tone = std::make_unique<TToneGen>();
    if (!BuildStepImage(Steps[Index], *Tone))
      throw std::runtime_error("step " + std::to_string(Index + 1) + " (" + Steps[Index].Pitch +
                               "): cannot build its image (not enough memory)");
    return Tone;
  };

  // A build stops whatever the process plays (the old image must not be
  // read while it is replaced), and so does destroying a component: each
  // step's image is built when the step begins, after the last one went.
  std::unique_ptr<TToneGen> Playing;
  std::size_t Index = 0;

  for (;;) {
    const ProgrammeStep& Step = Steps[Index];
    const bool Envelope = StepUsesEnvelope(Step);
    Playing.reset();
    Playing = Make(Index);
    const uint32_t Rate = SampleRateOf(*Playing);
    const uint64_t Target = StepFrames(Step, Rate);

    ProgrammeProgress Progress;
    Progress.Step = Index;
    Progress.StepCount = Count;
    Progress.StepLength = Step.Length;

    uint64_t Before = 0;  // frames played in earlier, paused-away stretches
    uint64_t Played = 0;
    std::chrono::steady_clock::time_point StretchStart{};
    bool Paused;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      // The wish outlives a step change, so a step entered while paused is built and reported but
      // not started until Resume.
      Paused = FPauseWanted;
    }
    const auto StartStretch = [&] {
      FOutput.Start(*Playing, Envelope);
      StretchStart = FOutput.Now();
    };
    // The output's count is taken as starting afresh with each Start: 30000 frames before a pause
    // and 5000 since make 35000. The maximum keeps progress from running backwards, for instance
    // when the source changes between counter and clock.
    const auto PlayedNow = [&] {
      if (Paused) return Before;
      const std::optional<uint64_t> Frames = FOutput.FramesPlayed();
      const uint64_t Stretch =
          Frames ? *Frames
                 : static_cast<uint64_t>(std::chrono::duration_cast<microseconds>(
                                             FOutput.Now() - StretchStart)
                                             .count()) *
                       Rate / 1000000u;
      return std::max(Played, Before + Stretch);
    };
    // Runs without FMutex held, so the callback may call Pause, Next or Stop. Elapsed time is
    // capped at the step's length because a turn can come after its end.
    const auto Report = [&](ProgrammeProgress::Event What) {
      if (!FProgress) return;
      Progress.What = What;
      Progress.Paused = Paused;
      Progress.StepElapsed = std::min(FramesToTime(Played, Rate), Step.Length);
      Progress.ProgrammeLeft = Step.Length - Progress.StepElapsed + Later[Index];
      FProgress(Progress);
    };

    if (!Paused) StartStretch();
    Report(ProgrammeProgress::Event::StepStarted);

    for (;;) {
      Command Cmd;
      bool WantPause;
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        Cmd = FCommand;
        // Cleared under the lock that read it, so a command arriving later is kept for the next
        // turn. The pause wish is a state and stays.
        FCommand = Command::None;
        WantPause = FPauseWanted;
      }
      // Taken before the output is stopped, since a pause carries this count over into Before.
      Played = PlayedNow();
      if (Cmd == Command::Stop) {
        FOutput.Stop(*Playing);
        Report(ProgrammeProgress::Event::Stopped);
        return false;
      }
      if (WantPause && !Paused) {
        FOutput.Stop(*Playing);
        Before = Played;
        Paused = true;
        Report(ProgrammeProgress::Event::Paused);
      } else if (!WantPause && Paused) {
        Paused = false;
        StartStretch();
        Report(ProgrammeProgress::Event::Resumed);
      }
      // On the first step this restarts it, because leaving the inner loop rebuilds the step at
      // Index.
      if (Cmd == Command::Previous) {
        if (Index > 0) --Index;
        break;
      }
      if (Cmd == Command::Next || Played >= Target) {
        if (Index + 1 == Count) {
          FOutput.Stop(*Playing);
          // A last step cut short by Next is reported as played to its target.
          Played = std::max(Played, Target);
          Report(ProgrammeProgress::Event::Finished);
          return true;
        }
        ++Index;
        break;
      }
      Report(ProgrammeProgress::Event::Playing);
      // Near the end, wake in time for it.
      microseconds Wait = FPoll;
      // With 4410 frames left at 44100 the wait is at most 100 ms. The floor of 100 microseconds
      // avoids near-zero waits over the last few frames; while paused the end comes no closer, so
      // the plain poll interval serves.
      if (!Paused && Target > Played)
        Wait = std::min(Wait, std::max(FramesToTime(Target - Played, Rate), microseconds(100)));
      FOutput.Wait(Wait);
    }
  }
}

}  // namespace tonegen
