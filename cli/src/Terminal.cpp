#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <ctime>

namespace tonegen::cli {

SignalWatcher::SignalWatcher(Handlers Calls) : FCalls(std::move(Calls)) {
  sigemptyset(&FSet);
  for (const int Sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&FSet, Sig);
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
      ::kill(::getpid(), SIGSTOP);  // returns once the process is continued
      if (FCalls.OnContinue) FCalls.OnContinue();
      continue;
    }
    int None = 0;
    if (FSignal.compare_exchange_strong(None, Sig) && FCalls.OnStop) FCalls.OnStop(Sig);
  }
}

KeyReader::KeyReader(std::function<void(char)> OnKey) : FOnKey(std::move(OnKey)) {
  FFd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (FFd < 0) return;
  // In the background the terminal is not ours to change (and trying
  // would stop the process).
  if (::tcgetpgrp(FFd) != ::getpgrp() || ::tcgetattr(FFd, &FSaved) != 0) {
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

void KeyReader::Release() {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FFd >= 0) ::tcsetattr(FFd, TCSANOW, &FSaved);
}

void KeyReader::Retake() {
  std::lock_guard<std::mutex> Lock(FMutex);
  if (FFd < 0) return;
  termios Raw = FSaved;
  Raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  ::tcsetattr(FFd, TCSANOW, &Raw);
}

void KeyReader::Run() {
  while (!FDone) {
    pollfd Poll{FFd, POLLIN, 0};
    const int Ready = ::poll(&Poll, 1, 100);
    if (Ready <= 0) continue;
    if (Poll.revents & (POLLHUP | POLLERR | POLLNVAL)) return;  // the terminal went away
    char Key = 0;
    if (::read(FFd, &Key, 1) == 1) FOnKey(Key);
  }
}

}  // namespace tonegen::cli
