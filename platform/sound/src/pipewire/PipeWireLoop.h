#pragma once
// What the PipeWire backend and its streams share: the sound thread, the
// connection to the server, and waiting on them; internal to the sound layer.
#include <chrono>
#include <string>
#include <vector>

#include "PipeWireLibrary.h"

namespace platform::sound::detail {

// A frozen server must not hold a caller for long.
inline constexpr std::chrono::milliseconds kPwOperationTimeout{2000};

// Holds the thread loop's lock for a scope; on the loop's own thread (a
// source at work) it is already held and nothing is taken.
class TPwLock {
 public:
  explicit TPwLock(pw_thread_loop* Loop) : loop_(pw_thread_loop_in_thread(Loop) ? nullptr : Loop) {
    if (loop_) pw_thread_loop_lock(loop_);
  }
  ~TPwLock() {
    if (loop_) pw_thread_loop_unlock(loop_);
  }
  TPwLock(const TPwLock&) = delete;
  TPwLock& operator=(const TPwLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

// Waits with the lock held until Done() or Timeout; true when Done().
// Whatever Done() looks at must signal the loop when it changes.
template <class F>
bool PwWaitLocked(pw_thread_loop* Loop, F Done, std::chrono::nanoseconds Timeout) {
  if (Done()) return true;
  timespec until{};
  pw_thread_loop_get_time(Loop, &until, Timeout.count());
  while (!Done())
    if (pw_thread_loop_timed_wait_full(Loop, &until) != 0) break;
  return Done();
}

class TPwStream;

// The sound thread and one connection to the server, made at the first
// sound and made again after the server went away.
class TPipeWire {
 public:
  TPipeWire() = default;
  ~TPipeWire();
  TPipeWire(const TPipeWire&) = delete;
  TPipeWire& operator=(const TPipeWire&) = delete;

  // Loads the library and starts the thread; false, with why, when either
  // cannot be done. Thread-safe; once started, Loop() stays valid.
  bool Start(std::string& Why);
  pw_thread_loop* Loop() const { return loop_; }

  // Connects unless connected (again, after the server went away); false,
  // with why, when the server cannot be reached. The caller holds the lock.
  bool ConnectLocked(std::string& Why);
  pw_core* CoreLocked() const { return core_; }
  // Why the last connection failed or was lost; empty while it holds.
  const std::string& LostLocked() const { return lost_; }
  // Whether the server has a sound sink: a server that carries only video
  // (PulseAudio playing the sound) has none. Asks it; the lock is held.
  bool HasAudioSinkLocked();

  // Streams open on the connections, told when theirs is lost.
  std::vector<TPwStream*> Streams;
  // A stream has gone: a lost connection none uses any more is closed.
  void ReleaseLostLocked();

 private:
  struct TConnection {
    pw_core* Core = nullptr;
    spa_hook Listener{};
  };
  static void OnCoreError(void* Self, uint32_t Id, int Seq, int Res, const char* Message);
  static void OnCoreDone(void* Self, uint32_t Id, int Seq);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  TConnection* connection_ = nullptr;
  // Lost connections some stream still holds.
  std::vector<TConnection*> lostConnections_;
  pw_core_events coreEvents_{};
  int doneSeq_ = -1;
  std::string lost_;
};

}  // namespace platform::sound::detail
