// Measures, through the pulse backend and the private test server:
//  - the time from TToneGen::Play to the first non-silent sample at the
//    null sink's monitor (several runs; min, median, max);
//  - the CPU time the process uses (getrusage) while a tone loops for 10 s,
//    and the stream's underflows meanwhile.
// Run: tools/test-env.sh build/bench/playback/bench_playback [loop-seconds]
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/Sound.h"
#include "tonegen/ToneGen.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads the monitor in 2 ms blocks and notes when sound first arrives
// after Arm().
class Monitor {
 public:
  Monitor() {
    const char* sink = std::getenv("ONDAVEX_PULSE_SINK");
    const std::string device = std::string(sink ? sink : "@DEFAULT_SINK@") + ".monitor";
    const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 48000, 2};
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                        static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 96 * 4};
    int err = 0;
    s_ = pa_simple_new(nullptr, "bench-monitor", PA_STREAM_RECORD, device.c_str(), "bench",
                       &sampleSpec, nullptr, &attr, &err);
    if (!s_) {
      std::fprintf(stderr, "cannot record %s: %s\n", device.c_str(), pa_strerror(err));
      std::exit(1);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Monitor() {
    stop_ = true;
    thread_.join();
    pa_simple_free(s_);
  }
  void Arm() {
    heard_ = false;
    armed_ = true;
  }
  // Waits for sound since Arm(); the time it arrived.
  bool WaitHeard(Clock::time_point& When) {
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (!heard_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    When = heardAt_;
    return heard_;
  }

 private:
  void Run() {
    int16_t block[96 * 2];
    while (!stop_) {
      int err = 0;
      if (pa_simple_read(s_, block, sizeof block, &err) < 0) return;
      if (!armed_ || heard_) continue;
      for (int16_t v : block)
        if (v > 64 || v < -64) {
          heardAt_ = Clock::now();
          heard_ = true;
          break;
        }
    }
  }
  pa_simple* s_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false}, armed_{false}, heard_{false};
  Clock::time_point heardAt_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "run under tools/test-env.sh (no private sound server)\n");
    return 2;
  }
  const int loopSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
  auto monitor = std::make_unique<Monitor>();
  tonegen::TToneGen tg;
  tg.SetLoop(platform::LTrue);
  tg.SetDuration(1000);
  tg.Prepare();
  if (!tg.GetDataBuffer()) {
    std::fprintf(stderr, "the synthesis builds no image\n");
    return 1;
  }

  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    tg.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    monitor->Arm();
    const auto t0 = Clock::now();
    tg.Play();
    Clock::time_point heard;
    if (monitor->WaitHeard(heard))
      ms.push_back(std::chrono::duration<double, std::milli>(heard - t0).count());
  }
  tg.Stop();
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf("play to first sound: min %.1f ms, median %.1f ms, max %.1f ms (%zu runs)\n",
                ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
  else
    std::printf("play to first sound: no sound heard\n");

  monitor.reset();  // its reads would count as ours
  tg.Play();
  const uint64_t underflows0 = platform::sound::Underflows();
  const double cpu0 = CpuSeconds();
  const auto wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(loopSeconds));
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const uint64_t underflows = platform::sound::Underflows() - underflows0;
  tg.Stop();
  std::printf("CPU while looping %.1f s: %.3f s (%.2f %% of one core), %llu underflows\n",
              wall, cpu, 100 * cpu / wall, static_cast<unsigned long long>(underflows));
  return 0;
}
