#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace tonegen::cli {

SignalWatcher::SignalWatcher(Handlers Calls) : FCalls(std::move(Calls)) {
  sigemptyset(&FSet);
  for (const int Sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT}) sigaddset(&FSet, Sig);
  pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  FThread = std::thread(&SignalWatcher::Run, this);
}

SignalWatcher::~SignalWatcher() {
  FDone = true;
  FThread.join();
  pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
}

void SignalWatcher::Run() {
  // Looks for the end every 100 ms; a signal is taken at once.
  const timespec Timeout{0, 100 * 1000 * 1000};
  while (!FDone) {
    const int Sig = sigtimedwait(&FSet, nullptr, &Timeout);
    if (Sig <= 0) continue;
    if (Sig == SIGTSTP) {
      if (FCalls.OnSuspend) FCalls.OnSuspend();
      // kill may return before every thread has stopped; only the SIGCONT
      // that follows the stop says the terminal is ours again.
      sigset_t Cont;
      sigemptyset(&Cont);
      sigaddset(&Cont, SIGCONT);
      const timespec Now{0, 0};
      while (sigtimedwait(&Cont, nullptr, &Now) == SIGCONT) {
      }
      ::kill(::getpid(), SIGSTOP);
      while (!FDone && sigtimedwait(&Cont, nullptr, &Timeout) != SIGCONT) {
      }
      if (FCalls.OnContinue) FCalls.OnContinue();
      continue;
    }
    if (Sig == SIGCONT) {
      if (FCalls.OnContinue) FCalls.OnContinue();
      continue;
    }
    int None = 0;
    if (FSignal.compare_exchange_strong(None, Sig) && FCalls.OnStop) FCalls.OnStop(Sig);
  }
}

bool InForeground(int Fd) { return ::tcgetpgrp(Fd) == ::getpgrp(); }

KeyReader::KeyReader(std::function<void(char)> OnKey) : FOnKey(std::move(OnKey)) {
  FFd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (FFd < 0) return;
  if (::tcgetpgrp(FFd) < 0) {  // not our controlling terminal
    ::close(FFd);
    FFd = -1;
    return;
  }
  Retake();
  FThread = std::thread(&KeyReader::Run, this);
}

KeyReader::~KeyReader() {
  if (FFd < 0) return;
  FDone = true;
  FThread.join();
  Release();
  ::close(FFd);
}

// In the background the terminal is not ours to change: trying would
// stop the process (SIGTTOU), so both wait for the foreground.
void KeyReader::Release() {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FFd < 0 || !FRaw || !InForeground(FFd)) return;
  ::tcsetattr(FFd, TCSANOW, &FSaved);
  FRaw = false;
}

void KeyReader::Retake() {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FFd < 0 || !InForeground(FFd)) return;
  // The settings to give back are the ones the shell hands us each time
  // (a shell may reset the terminal after a stop we did not see coming).
  termios Now{};
  if (::tcgetattr(FFd, &Now) != 0) return;
  if (!FRaw || (Now.c_lflag & ICANON)) FSaved = Now;
  termios Raw = FSaved;
  Raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  FRaw = ::tcsetattr(FFd, TCSANOW, &Raw) == 0;
}

void KeyReader::Run() {
  while (!FDone) {
    // Reading in the background would stop the process (SIGTTIN).
    if (!InForeground(FFd)) {
      ::usleep(100 * 1000);
      continue;
    }
    pollfd Poll{FFd, POLLIN, 0};
    const int Ready = ::poll(&Poll, 1, 100);
    if (Ready <= 0) continue;
    if (Poll.revents & (POLLHUP | POLLERR | POLLNVAL)) return;  // the terminal went away
    char Key = 0;
    if (::read(FFd, &Key, 1) == 1) FOnKey(Key);
  }
}

}  // namespace tonegen::cli
