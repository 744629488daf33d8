// Playing a programme: one stream for the whole of it, the renderer pulled
// by the sound server, the place shown counted from what has been heard.
#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "platform/sound/Stream.h"
#include "tonegen/Meter.h"
#include "tonegen/programme/Listening.h"
#include "tonegen/programme/Renderer.h"
#include "tonegen/programme/Runner.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;

// The queue of a programme played as exported (no listening level).
constexpr microseconds kExactQueued{400000};

microseconds FramesToTime(uint64_t Frames, uint32_t Rate) {
  return microseconds(static_cast<int64_t>(Frames * 1000000u / Rate));
}

// The renderer as the stream's source. The sound thread renders while the
// runner moves it; a failure there ends the sound and is rethrown by Run.
class RendererSource final : public platform::sound::TStreamSource {
 public:
  RendererSource(ProgrammeRenderer& Renderer, std::optional<double> ListeningDb,
                 meter::FrameTap* Tap)
      : FRenderer(Renderer), FTap(Tap) {
    // Ramping in from the first frame: the server takes its first queue's
    // worth as the stream opens.
    if (ListeningDb) {
      FLevel.emplace(Renderer.Rate(), *ListeningDb);
      FLevel->RampIn();
    }
  }
  std::size_t Render(int16_t* Out, std::size_t Frames) override {
    const std::size_t Made = RenderLevelled(Out, Frames);
    if (FTap) FTap->Keep(Out, Made);
    return Made;
  }
  std::size_t RenderLevelled(int16_t* Out, std::size_t Frames) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FError) return 0;
    try {
      if (!FLevel) return FRenderer.Render(Out, Frames);
      std::size_t Done = 0;
      while (Done < Frames) {
        std::size_t Want = Frames - Done;
        // A seek waits for the sound to ramp out, then ramps in from there.
        if (FAfterOut) {
          const uint64_t ToSilence = FLevel->FramesToSilence();
          if (ToSilence == 0) {
            FRenderer.Seek(*FAfterOut);
            FAfterOut.reset();
            FLevel->RampIn();
          } else {
            Want = static_cast<std::size_t>(std::min<uint64_t>(Want, ToSilence));
          }
        }
        int16_t* At = Out + Done * kProgrammeChannels;
        std::size_t Made = FRenderer.Render(At, Want);
        if (Made < Want && FAfterOut) {  // the end came inside the ramp: silence to its end
          std::fill(At + Made * kProgrammeChannels, At + Want * kProgrammeChannels, int16_t{0});
          Made = Want;
        }
        FLevel->Apply(At, Made);
        Done += Made;
        if (Made < Want) break;
      }
      return Done;
    } catch (...) {
      FError = std::current_exception();
      return 0;
    }
  }
  void Jump(std::size_t Entry) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FRenderer.Jump(Entry);
  }
  // With a listening level: the next frames continue from From (what was
  // heard), going silent over the ramp; then, when Then is given, play
  // from it ramping in.
  void RampOut(ProgrammePlace From, std::optional<ProgrammePlace> Then) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FRenderer.Seek(From);
    FLevel->RampOut();
    FAfterOut = Then;
  }
  // The next frames come from From (unless a seek waits), ramping in.
  void Seek(ProgrammePlace To) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FRenderer.Seek(To);
  }
  void RampIn(std::optional<ProgrammePlace> From) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (From) FRenderer.Seek(*From);
    FAfterOut.reset();
    FLevel->RampIn();
  }
  void SetLevelDb(double LevelDb) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FLevel->SetLevelDb(LevelDb);
  }
  bool Listening() const { return FLevel.has_value(); }
  void Rethrow() {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FError) std::rethrow_exception(FError);
  }

 private:
  ProgrammeRenderer& FRenderer;
  std::mutex FMutex;
  std::exception_ptr FError;
  std::optional<ListeningLevel> FLevel;     // none: the frames as exported
  std::optional<ProgrammePlace> FAfterOut;  // where a seek goes once ramped out
  meter::FrameTap* FTap;                    // keeps what goes to the server, if given
};

// What is left of the programme after each entry, from one pass's sums:
// a programme repeated a million times needs no list of its entries.
class Remaining {
 public:
  Remaining(const ProgrammeRenderer& R, const Programme& Prog) : FR(R), FRepeat(Prog.Repeat) {
    const std::size_t N = Prog.Steps.size();
    FAfter.assign(N + 1, 0);
    for (std::size_t i = N; i > 0; --i)
      FAfter[i - 1] = FAfter[i] + static_cast<uint64_t>(Prog.Steps[i - 1].Length.count());
    FHead = R.EntryCount() - static_cast<std::size_t>(Prog.Repeat - 1) * N;
  }
  // Microseconds of the entries after Entry.
  uint64_t After(std::size_t Entry) const {
    const std::size_t N = FAfter.size() - 1;
    const std::size_t Step = FR.StepOf(Entry);
    const uint64_t Pass = FAfter[0];
    const uint64_t PassesLeft =
        Entry < FHead ? FRepeat - 1 : (FR.EntryCount() - 1 - Entry) / N;
    return FAfter[Step + 1] + PassesLeft * Pass;
  }

 private:
  const ProgrammeRenderer& FR;
  uint64_t FRepeat;
  std::vector<uint64_t> FAfter;  // microseconds of steps Step.. of one pass
  std::size_t FHead = 0;         // entries of the first pass
};

}  // namespace

ProgrammeRunner::ProgrammeRunner(const Programme& Prog) : FProg(Prog) {}

void ProgrammeRunner::Wake() {
  std::function<void()> W;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    W = FWake;
  }
  if (W) W();
}

void ProgrammeRunner::Pause() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = true;
  }
  Wake();
}

void ProgrammeRunner::Resume() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = false;
  }
  Wake();
}

void ProgrammeRunner::TogglePause() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPauseWanted = !FPauseWanted;
  }
  Wake();
}

void ProgrammeRunner::Next() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand != Command::Stop) FCommand = Command::Next;
  }
  Wake();
}

void ProgrammeRunner::Previous() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand != Command::Stop) FCommand = Command::Previous;
  }
  Wake();
}

void ProgrammeRunner::SetListeningLevel(double LevelDb) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FListeningDb = LevelDb;
    FListeningChanged = true;
  }
  Wake();
}

void ProgrammeRunner::Seek(ProgrammePlace At) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand == Command::Stop) return;
    FCommand = Command::Seek;
    FSeekTo = At;
  }
  Wake();
}

void ProgrammeRunner::Stop() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FCommand = Command::Stop;
  }
  Wake();
}

bool ProgrammeRunner::Run() {
  ProgrammeRenderer Renderer(FProg);
  const std::size_t Count = Renderer.EntryCount();
  if (Count == 0) return true;
  const uint32_t Rate = Renderer.Rate();
  const Remaining Left(Renderer, FProg);
  std::optional<double> ListeningDb;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    ListeningDb = FListeningDb;
    FListeningChanged = false;
  }
  // A seek asked before Run is where it starts, before the server takes
  // its first frames.
  std::optional<ProgrammePlace> Start;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FCommand == Command::Seek) {
      FCommand = Command::None;
      const std::size_t Entry = std::min(FSeekTo.Entry, Count - 1);
      Start = ProgrammePlace{Entry, std::min(FSeekTo.Frame, Renderer.EntryFrames(Entry))};
      Renderer.Seek(*Start);
    }
  }
  // Read before the stream opens: the server may take its first queue
  // before OpenStream returns, moving the renderer on.
  const uint64_t FirstFrame = Renderer.Place().Frame;
  RendererSource Source(Renderer, ListeningDb, FTap);
  // Without a listening level every command corks or drops the queue, so
  // a longer one delays nothing heard and is topped up half as often; a
  // level change is heard after the queue, which stays short for it.
  platform::sound::TStreamFormat Format{Rate, kProgrammeChannels};
  if (!ListeningDb) Format.Queued = kExactQueued;
  std::unique_ptr<platform::sound::TSoundStream> Stream =
      platform::sound::OpenStream(Format, Source);
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FWake = [S = Stream.get()] { S->Wake(); };
  }
  // The stream goes before anything more is reported: a command from the
  // last report must not wake a closed stream.
  const auto Close = [&] {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FWake = nullptr;
    }
    Stream.reset();
  };
  struct Closing {
    const std::function<void()> Call;
    ~Closing() { Call(); }
  } CloseOnExit{Close};

  // What is heard maps to a place through the last jump: the entry and
  // frame the sound was at when Heard frames had been heard.
  struct Anchor {
    uint64_t Heard = 0;
    std::size_t Entry = 0;
    uint64_t Frame = 0;
  } At{0, 0, FirstFrame};
  const auto PlaceHeard = [&](uint64_t Heard) {
    uint64_t Frame = At.Frame + (Heard > At.Heard ? Heard - At.Heard : 0);
    std::size_t Entry = At.Entry;
    while (Entry + 1 < Count && Frame >= Renderer.EntryFrames(Entry)) {
      Frame -= Renderer.EntryFrames(Entry);
      ++Entry;
    }
    // Walked forward once: the next lookup starts from here.
    At = {std::max(Heard, At.Heard), Entry, Frame};
    return ProgrammePlace{Entry, std::min(Frame, Renderer.EntryFrames(Entry))};
  };

  ProgrammeProgress Progress;
  Progress.StepCount = FProg.Steps.size();
  bool Paused;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    Paused = FPauseWanted;
  }
  std::size_t Shown = Count;  // the entry last reported as started
  ProgrammePlace Place{0, At.Frame};
  const auto Report = [&](ProgrammeProgress::Event What) {
    if (!FProgress) return;
    const ProgrammeStep& Step = FProg.Steps[Renderer.StepOf(Place.Entry)];
    Progress.What = What;
    Progress.Step = Renderer.StepOf(Place.Entry);
    Progress.Paused = Paused;
    Progress.StepLength = Step.Length;
    Progress.StepElapsed = std::min(FramesToTime(Place.Frame, Rate), Step.Length);
    Progress.ProgrammeLeft =
        Step.Length - Progress.StepElapsed + microseconds(Left.After(Place.Entry));
    Progress.Place = Place;
    FProgress(Progress);
  };
  // Drops what the server holds and moves the source; a meter's tap then
  // counts the next frames from what has been heard.
  const auto FlushThen = [&](const std::function<void()>& Move) {
    const uint64_t Heard = Stream->PlayedFrames();
    Stream->Flush([&] {
      Move();
      if (FTap) FTap->Restart(Heard);
    });
  };
  // At a listening level a pause ramps out from what is heard and corks
  // once that is heard; until Resume the place stays where it went out.
  const uint64_t RampFrames = static_cast<uint64_t>(Rate) * kListeningRamp.count() / 1000;
  bool Corking = false;  // a pause's ramp out is on its way
  uint64_t CorkAt = 0;   // the frames heard when it has been
  std::chrono::steady_clock::time_point CorkBy;
  ProgrammePlace PausedAt;
  const auto RampOutFromHeard = [&](std::optional<ProgrammePlace> Then) {
    const ProgrammePlace From = PlaceHeard(Stream->PlayedFrames());
    FlushThen([&] { Source.RampOut(From, Then); });
    // A little more than the ramp: the server's clock is read between blocks.
    return std::pair{From, Stream->PlayedFrames() + RampFrames + RampFrames / 4};
  };
  const auto JumpTo = [&](std::size_t Entry) {
    FlushThen([&] { Source.Jump(Entry); });
    At = {Stream->PlayedFrames(), Entry, 0};
    Place = {std::min(Entry, Count - 1), 0};
    PausedAt = Place;  // a step chosen while paused resumes there
  };

  if (Start) {
    Place = *Start;
    At = {0, Place.Entry, Place.Frame};
  }
  PausedAt = Place;
  if (!Paused) Stream->Start();
  Report(ProgrammeProgress::Event::StepStarted);
  Shown = Place.Entry;

  // Each look at the server's clock is a round trip to it, so the runner
  // sleeps the poll interval, waking sooner only where something is due:
  // the next step or the end heard (reported as it comes), a pause's ramp
  // out heard (then corked). A command wakes it at once.
  const microseconds Past{2000};  // the clock is read a little beyond what is due
  const auto NextWait = [&] {
    microseconds Wait = FPoll;
    if (Corking) {
      const uint64_t Heard = Stream->PlayedFrames();
      Wait = std::min(Wait, FramesToTime(CorkAt > Heard ? CorkAt - Heard : 0, Rate) + Past);
    } else if (!Paused) {  // the next step, or the end
      const uint64_t Frames = Renderer.EntryFrames(Place.Entry);
      Wait = std::min(Wait,
                      FramesToTime(Frames > Place.Frame ? Frames - Place.Frame : 0, Rate) + Past);
    }
    return Wait;
  };

  for (;;) {
    const bool Ended = Stream->WaitEnded(NextWait());
    Source.Rethrow();
    const std::string Failure = Stream->Failure();
    if (!Failure.empty()) throw platform::sound::TSoundError(Failure);
    Command Cmd;
    bool WantPause;
    std::optional<double> LevelDb;
    ProgrammePlace SeekTo;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      Cmd = FCommand;
      FCommand = Command::None;
      WantPause = FPauseWanted;
      SeekTo = FSeekTo;
      if (FListeningChanged && FListeningDb) LevelDb = FListeningDb;
      FListeningChanged = false;
    }
    if (LevelDb && Source.Listening()) Source.SetLevelDb(*LevelDb);
    if (Cmd == Command::Stop) {
      // What plays ramps out before the stream closes.
      if (Source.Listening() && !Paused) {
        const uint64_t Until = RampOutFromHeard(std::nullopt).second;
        const auto By = std::chrono::steady_clock::now() + 4 * kListeningRamp;
        while (Stream->PlayedFrames() < Until && std::chrono::steady_clock::now() < By &&
               Stream->Failure().empty())
          Stream->WaitEnded(microseconds(2000));
      }
      Close();
      Report(ProgrammeProgress::Event::Stopped);
      return false;
    }
    if (Source.Listening() && Paused) {
      // The ramp out of a pause heard: silence without the stream running.
      if (Corking &&
          (Stream->PlayedFrames() >= CorkAt || std::chrono::steady_clock::now() >= CorkBy)) {
        Stream->Pause();
        Corking = false;
      }
      Place = PausedAt;
      if (FTap) FTap->SetHeard(Stream->PlayedFrames());
    } else {
      const uint64_t Heard = Stream->PlayedFrames();
      Place = PlaceHeard(Heard);
      if (FTap) FTap->SetHeard(Heard);
    }
    if (Ended && Cmd == Command::None) {
      Close();
      Place = {Count - 1, Renderer.EntryFrames(Count - 1)};
      Report(ProgrammeProgress::Event::Finished);
      return true;
    }
    if (WantPause && !Paused) {
      if (Source.Listening()) {
        const auto [From, Until] = RampOutFromHeard(std::nullopt);
        PausedAt = From;
        CorkAt = Until;
        Corking = true;
        CorkBy = std::chrono::steady_clock::now() + 4 * kListeningRamp;
        Place = PausedAt;
      } else {
        Stream->Pause();
      }
      Paused = true;
      Report(ProgrammeProgress::Event::Paused);
    } else if (!WantPause && Paused) {
      if (Source.Listening()) {
        // From where it went out, ramping in.
        FlushThen([&] { Source.RampIn(PausedAt); });
        At = {Stream->PlayedFrames(), PausedAt.Entry, PausedAt.Frame};
        Corking = false;
      }
      Stream->Start();
      Paused = false;
      Report(ProgrammeProgress::Event::Resumed);
    }
    if (Cmd == Command::Next) {
      if (Place.Entry + 1 == Count) {
        Close();
        Place.Frame = Renderer.EntryFrames(Place.Entry);
        Report(ProgrammeProgress::Event::Finished);
        return true;
      }
      JumpTo(Place.Entry + 1);
    } else if (Cmd == Command::Previous) {
      JumpTo(Place.Entry > 0 ? Place.Entry - 1 : 0);
      Shown = Count;
    } else if (Cmd == Command::Seek) {
      const ProgrammePlace To{
          std::min(SeekTo.Entry, Count - 1),
          std::min(SeekTo.Frame, Renderer.EntryFrames(std::min(SeekTo.Entry, Count - 1)))};
      if (Source.Listening() && Paused) {
        // Paused: the place moves; Resume ramps in there.
        PausedAt = To;
      } else if (Source.Listening()) {
        // Heard once what plays has ramped out.
        const uint64_t After = RampOutFromHeard(To).second - RampFrames / 4;
        At = {After, To.Entry, To.Frame};
      } else {
        FlushThen([&] { Source.Seek(To); });
        At = {Stream->PlayedFrames(), To.Entry, To.Frame};
      }
      Place = To;
      Shown = Count;
    }
    if (Place.Entry != Shown) {
      Shown = Place.Entry;
      Report(ProgrammeProgress::Event::StepStarted);
    } else {
      Report(ProgrammeProgress::Event::Playing);
    }
  }
}

}  // namespace tonegen
