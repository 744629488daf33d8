#include "TTimer.h"

#include <algorithm>

namespace ondavex {

TQtCountdown::TQtCountdown() {
  FTimer.setSingleShot(true);
  // Minute-long steps should not drift by the coarse timer's 5 %.
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
    if (OnExpired) OnExpired();
  });
}

void TQtCountdown::Start(int Milliseconds) { FTimer.start(Milliseconds); }
void TQtCountdown::Cancel() { FTimer.stop(); }
bool TQtCountdown::Running() const { return FTimer.isActive(); }

TTimer::TTimer(std::unique_ptr<TCountdown> Countdown, uint32_t MaxChunk)
    : FCountdown(Countdown ? std::move(Countdown) : std::make_unique<TQtCountdown>()),
      FMaxChunk(std::max<uint32_t>(1, MaxChunk)) {
  FCountdown->OnExpired = [this] { Expired(); };
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  Restart();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TTimer::SetOnTimer(std::function<void()> Handler) {
  FOnTimer = std::move(Handler);
  Restart();
}

void TTimer::Restart() {
  FCountdown->Cancel();
  if (FEnabled && FInterval != 0 && FOnTimer) {
    FLeft = FInterval;
    StartChunk();
  }
}

void TTimer::StartChunk() {
  const uint32_t chunk = std::min(FLeft, FMaxChunk);
  FLeft -= chunk;
  FCountdown->Start(static_cast<int>(chunk));
}

void TTimer::Expired() {
  if (FLeft > 0) {
    StartChunk();
    return;
  }
  // The next countdown starts before the handler runs, so the handler's
  // own time does not stretch the period and it may change the interval.
  FLeft = FInterval;
  StartChunk();
  if (FOnTimer) FOnTimer();
}

}  // namespace ondavex
