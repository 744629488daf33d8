#pragma once
// The terminal while a programme plays: keys read one at a time without
// echo, and stop signals turned into a call, so that every way out
// restores the terminal and stops the sound.
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <termios.h>

namespace tonegen::cli {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGTSTP for the whole process (create
// it before any other thread) and waits for them on a thread of its own.
// A stop signal calls OnStop once with its number; SIGTSTP calls
// OnSuspend, stops the process, and calls OnContinue once it goes on.
class SignalWatcher {
 public:
  struct Handlers {
    std::function<void(int)> OnStop;
    std::function<void()> OnSuspend;
    std::function<void()> OnContinue;
  };
  explicit SignalWatcher(Handlers Calls);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The stop signal that came, or 0.
  int Signal() const { return FSignal.load(); }

 private:
  void Run();

  Handlers FCalls;
  sigset_t FSet{};
  sigset_t FOld{};
  std::atomic<int> FSignal{0};
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// The controlling terminal in character mode, without echo, for the
// object's life; a thread hands each key to OnKey. Signals still work
// (Ctrl+C is SIGINT). Without a terminal it does nothing.
class KeyReader {
 public:
  explicit KeyReader(std::function<void(char)> OnKey);
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  bool Active() const { return FFd >= 0; }
  // Gives the terminal its own settings back for a while (suspension) and
  // takes it again.
  void Release();
  void Retake();

 private:
  void Run();

  std::function<void(char)> FOnKey;
  int FFd = -1;
  termios FSaved{};
  std::mutex FMutex;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

}  // namespace tonegen::cli
