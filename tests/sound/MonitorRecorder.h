#pragma once
// Records the private test server's null-sink monitor (S16LE stereo,
// 48000 Hz) in a thread, noting when each block arrived.
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace soundtest {

using Clock = std::chrono::steady_clock;

inline constexpr uint32_t kMonitorRate = 48000;
// Below this a recorded sample counts as silence.
inline constexpr int kSilence = 64;
inline constexpr size_t kMs = kMonitorRate / 1000;

class MonitorRecorder {
 public:
  // Empty Error() when recording runs.
  MonitorRecorder();
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  const std::string& Error() const { return error_; }

  // Frames received so far.
  size_t Frames() const;
  // Interleaved left/right samples of frames [From, To).
  std::vector<int16_t> Samples(size_t From, size_t To) const;
  // Waits until Count frames exist; false after Timeout.
  bool WaitForFrames(size_t Count, std::chrono::milliseconds Timeout) const;
  // First frame at or after From with a sample above Threshold in size;
  // waits up to Timeout for it. Returns -1 when none came.
  long WaitForSound(size_t From, int Threshold, std::chrono::milliseconds Timeout) const;
  // Waits until the latest Span frames are all silent (at most Threshold in
  // size); false after Timeout.
  bool WaitForQuiet(size_t Span, int Threshold, std::chrono::milliseconds Timeout) const;
  // Last frame in [From, Frames()) with a sample above Threshold, or -1.
  long LastSound(size_t From, int Threshold) const;
  // When the block holding frame Index arrived.
  Clock::time_point ArrivalOf(size_t Index) const;
  // Frames that came in one delivery from the server (blocks within 2 ms of
  // each other) with the first block after frame Index; 0 when none came.
  // A server that sends its monitor a period at a time (PipeWire) has that
  // much recorded late at any moment.
  size_t DeliveryAfter(size_t Index) const;

 private:
  void Run();

  pa_simple* stream_ = nullptr;
  std::string error_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  // (first frame of a block, its arrival), in order
  std::vector<std::pair<size_t, Clock::time_point>> arrivals_;
  std::thread thread_;
};

// Helpers for analysing one channel (0 left, 1 right) of interleaved stereo.
std::vector<double> Channel(const std::vector<int16_t>& Stereo, int Which);
double Rms(const std::vector<double>& X);
// Frequency of the strongest component within Hz +- Span, found by a
// Hann-windowed DFT on a 0.01 Hz grid.
double PeakFrequency(const std::vector<double>& X, double Rate, double Hz, double Span);
// Largest change between neighbouring samples.
double MaxStep(const std::vector<double>& X);

// The text of `pactl list sink-inputs`.
std::string ListSinkInputs();
// The entry of the sink input whose application.name is Name, as `pactl`
// prints it, or an empty text.
std::string SinkInputOf(const std::string& Name);
// Raw left and right volumes of the sink input whose application.name is
// Name, as the server reports them, or {-1, -1}.
std::pair<long, long> ListedVolume(const std::string& Name);

}  // namespace soundtest
