#pragma once
// A programme played through one sound stream, with pause, skip and stop
// from any thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "tonegen/programme/Programme.h"
#include "tonegen/programme/Renderer.h"

namespace tonegen {
namespace meter {
class FrameTap;
}

// Where a running programme is, as the progress callback sees it.
struct ProgrammeProgress {
  enum class Event {
    StepStarted,  // a step begins (also after next/previous)
    Playing,      // a periodic report while a step plays or is paused
    Paused,
    Resumed,
    Finished,  // the last step ended
    Stopped,   // Stop was called
  };
  Event What = Event::Playing;
  std::size_t Step = 0;  // 0-based index of the current step
  std::size_t StepCount = 0;
  std::chrono::microseconds StepElapsed{0};  // played of the current step
  std::chrono::microseconds StepLength{0};
  std::chrono::microseconds ProgrammeLeft{0};  // the current step's rest plus all later steps
  bool Paused = false;
  ProgrammePlace Place;  // the entry and frame heard, as ProgrammeRenderer counts them
};

// Plays a programme through one sound stream (see ProgrammeSound.h for
// the frames). Run() plays on the calling thread until the programme ends
// or Stop() is called; Pause, Resume, Next, Previous and Stop may be
// called from any thread (or from the progress callback) and are heard
// within a few tens of milliseconds: the queued sound is dropped.
class ProgrammeRunner {
 public:
  using ProgressCallback = std::function<void(const ProgrammeProgress&)>;

  explicit ProgrammeRunner(const Programme& Prog);

  // How often Run reports Event::Playing and looks at the frames played;
  // 100 ms by default. A step's start is reported as it is heard whatever
  // the interval.
  void SetPollInterval(std::chrono::microseconds Interval) { FPoll = Interval; }
  void SetProgressCallback(ProgressCallback Callback) { FProgress = std::move(Callback); }

  // True when the last step ended, false when stopped. Throws
  // platform::sound::TSoundError when no sound server can be reached or
  // the stream fails, std::runtime_error when a step's image cannot be
  // built.
  bool Run();

  void Pause();
  void Resume();
  void TogglePause();
  void Next();      // ends the current step now; after the last, the programme ends
  void Previous();  // restarts the step before (the first step restarts itself)
  void Stop();

  // Plays at a listening level (ListeningLevel, kMinListeningDb..
  // kMaxListeningDb), for a player: every start and resume ramps in, every
  // pause and stop ramps out over kListeningRamp, a change glides. Set
  // before Run, or while it plays (heard once the queued sound has played).
  // Without it the frames go out exactly as an export writes them.
  void SetListeningLevel(double LevelDb);
  // Plays from At (an entry and its frame, as ProgrammeRenderer counts
  // them; ProgrammeRenderer::PlaceAfter finds one): the queued sound is
  // dropped, and at a listening level what plays ramps out first.
  void Seek(ProgrammePlace At);
  // Hands every frame going to the server to Tap (at the listening level)
  // and tells it what has been heard, for a meter. Set before Run; Tap
  // outlives it.
  void SetFrameTap(meter::FrameTap* Tap) { FTap = Tap; }

 private:
  enum class Command { None, Next, Previous, Stop, Seek };
  void Wake();
  const Programme& FProg;
  std::chrono::microseconds FPoll{250000};
  std::function<void()> FWake;  // wakes Run's wait; set while Run plays
  ProgressCallback FProgress;
  std::mutex FMutex;
  Command FCommand = Command::None;
  bool FPauseWanted = false;
  std::optional<double> FListeningDb;  // none: as exported
  bool FListeningChanged = false;
  ProgrammePlace FSeekTo;
  meter::FrameTap* FTap = nullptr;
};

}  // namespace tonegen
