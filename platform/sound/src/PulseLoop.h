#pragma once
// What the pulse backend and its streams share about the threaded main
// loop; internal to the sound layer.
#include "PulseLibrary.h"

#include <memory>
#include <vector>

#include "platform/sound/Stream.h"

namespace platform::sound::detail {

// A frozen server must not hold a caller for libpulse's own 30 s.
inline constexpr pa_usec_t kOperationTimeout = 2 * PA_USEC_PER_SEC;

// A sound the server has not moved on, or not answered about, in
// kStallChecks checks kStallCheck apart while it has more of it is
// reported, 1 to 1.25 s after the server stopped: PipeWire with its session
// manager gone leaves streams unlinked, silent for ever, and a stopped
// (SIGSTOP) or frozen server answers nothing. A merely busy server catches
// up long before: by then a 200 ms queue has run dry and been heard as a
// gap. Each check is a round trip, so they are not made more often.
inline constexpr pa_usec_t kStallCheck = 250 * PA_USEC_PER_MSEC;
inline constexpr int kStallChecks = 4;

// Whether a stream has stood still through kStallChecks checks of its
// timing while it had more to play. A new stream is not watched before it
// has started: a sink that was idle takes a while to start it.
struct TStallWatch {
  int64_t LastReadIndex = -1;  // the server's, at the last check
  int StillChecks = 0;         // checks in a row it has not moved

  void Reset() { *this = {}; }
  // A check that found the last one's question still unanswered; true once
  // the stream has stalled.
  bool Unanswered() { return ++StillChecks >= kStallChecks; }
  // One check's timing; true once the stream has stalled.
  bool Stalled(const pa_timing_info& t) {
    if (LastReadIndex < 0 && t.read_index == 0) return false;
    const bool first = LastReadIndex < 0;
    const bool moved = t.read_index != LastReadIndex;
    LastReadIndex = t.read_index;
    if (first || moved || t.write_index <= t.read_index) {
      StillChecks = 0;
      return false;
    }
    return ++StillChecks >= kStallChecks;
  }
};

// Holds the main loop's lock for a scope. On the loop's own thread (a
// stream's source at work, building a component that stops or levels the
// process's sound) the lock is already held: nothing is taken.
class TLoopLock {
 public:
  explicit TLoopLock(pa_threaded_mainloop* Loop)
      : loop_(pa_threaded_mainloop_in_thread(Loop) ? nullptr : Loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~TLoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  TLoopLock(const TLoopLock&) = delete;
  TLoopLock& operator=(const TLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Waits with the lock held until Done() or Timeout; true when Done().
// Whatever Done() looks at must signal the loop when it changes.
template <class F>
bool WaitLocked(pa_threaded_mainloop* Loop, F Done, pa_usec_t Timeout) {
  if (Done()) return true;
  struct TTimer {
    pa_threaded_mainloop* Loop;
    bool Expired;
  } timer{Loop, false};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), Timeout);
  pa_time_event* event = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* t) {
        auto* self = static_cast<TTimer*>(t);
        self->Expired = true;
        pa_threaded_mainloop_signal(self->Loop, 0);
      },
      &timer);
  while (!Done() && !timer.Expired) pa_threaded_mainloop_wait(Loop);
  api->time_free(event);
  return Done();
}

// A stream playing at the process's level, set anew when the level
// changes; called with the loop's lock held, never on the loop's thread.
class TLevelledStream {
 public:
  virtual void ApplyLevelLocked(const pa_cvolume& Volume) = 0;

 protected:
  ~TLevelledStream() = default;
};

// The process's level and the streams open at it; guarded by the loop's lock.
struct TStreamLevels {
  pa_cvolume Volume{};
  std::vector<TLevelledStream*> Open;
};

// Opens a playback stream on a ready Context at Levels.Volume, listed in
// Levels while it is open; the caller holds the loop's lock. Throws
// TSoundError when the server refuses it.
std::unique_ptr<TSoundStream> MakePulseStream(pa_threaded_mainloop* Loop, pa_context* Context,
                                              const TStreamFormat& Format, TStreamSource& Source,
                                              TStreamLevels& Levels);

// The proplist every connection and stream of ours carries; the caller frees it.
pa_proplist* MakeProperties();

}  // namespace platform::sound::detail
