#pragma once
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace ondavex {

// The countdown a TTimer runs on: one single-shot countdown at a time.
class TCountdown {
 public:
  virtual ~TCountdown() = default;
  virtual void Start(int Milliseconds) = 0;  // cancels a running countdown
  virtual void Cancel() = 0;
  virtual bool Running() const = 0;
  std::function<void()> OnExpired;
};

// The countdown on a QTimer; Qt delivers a due expiry once, on the next
// pass of the event loop, so ticks never pile up.
class TQtCountdown : public QObject, public TCountdown {
  Q_OBJECT
 public:
  TQtCountdown();
  void Start(int Milliseconds) override;
  void Cancel() override;
  bool Running() const override;

 private:
  QTimer FTimer;
};

// A repeating timer with the class library's rules: writing the interval
// it already has or enabling it while enabled leaves the running countdown
// alone; a new interval or enabling it restarts the countdown; interval 0
// stops the ticks while the timer stays enabled. The interval is an
// unsigned 32-bit number of milliseconds; intervals beyond what one
// countdown takes are run as a chain of countdowns.
class TTimer {
 public:
  explicit TTimer(std::unique_ptr<TCountdown> Countdown = nullptr,
                  uint32_t MaxChunk = INT32_MAX);

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  void SetOnTimer(std::function<void()> Handler);

  // True while a countdown runs, that is while ticks will come.
  bool Counting() const { return FCountdown->Running(); }

 private:
  void Restart();
  void StartChunk();
  void Expired();

  std::unique_ptr<TCountdown> FCountdown;
  uint32_t FMaxChunk;
  uint32_t FInterval = 1000;
  bool FEnabled = true;
  uint32_t FLeft = 0;  // of the current interval, after the running chunk
  std::function<void()> FOnTimer;
};

}  // namespace ondavex
