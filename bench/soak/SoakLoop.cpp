// Loops one tone through the sound server for a given time and reports what
// the sound layer and the process saw: the underflow count and the resident
// memory once the loop runs and at its end. The recording is judged
// elsewhere (soak_analyse). Run by bench/soak/loop.sh.
//
// Usage: soak_loop SECONDS [PAUSE_AT_SECONDS]
// PAUSE_AT_SECONDS stops the tone for 20 ms at that time, a gap made on
// purpose to check the detector against a real recording.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sound/Sound.h"
#include "tonegen/ToneGen.h"

namespace {

// The tone the analyser expects: 1000 Hz has a whole number of frames per
// period at the recorder's 48000 Hz, and a 1000 ms image ends on a whole
// period, so the loop's seam is seamless.
constexpr int16_t kHz = 1000;
constexpr int16_t kImageMs = 1000;

// VmRSS of this process in KiB, or -1.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: soak_loop SECONDS [PAUSE_AT_SECONDS]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const double pauseAt = argc > 2 ? std::atof(argv[2]) : -1;
  if (!std::getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "soak_loop: no private sound server (run under tools/test-env.sh)\n");
    return 2;
  }

  tonegen::TToneGen tg;
  tg.SetFrequency(kHz);
  tg.SetDuration(kImageMs);
  tg.SetWaveform(tonegen::tgSine);
  tg.SetLoop(platform::LTrue);
  tg.Prepare();
  if (!tg.GetDataBuffer()) {
    std::fprintf(stderr, "soak_loop: the synthesis builds no image\n");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  const auto at = [begin](double s) {
    return begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  tg.Play();
  // Settled: the connection, the stream and the first feed exist.
  std::this_thread::sleep_until(at(std::min(2.0, seconds)));
  const long rssStart = ResidentKiB();
  if (pauseAt > 0 && pauseAt < seconds) {
    std::this_thread::sleep_until(at(pauseAt));
    tg.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tg.Play();
  }
  std::this_thread::sleep_until(at(seconds));
  const long rssEnd = ResidentKiB();
  const uint64_t underflows = platform::sound::Underflows();
  tg.Stop();

  std::printf("looped: %.1f s of %d Hz\n",
              std::chrono::duration<double>(Clock::now() - begin).count(), kHz);
  std::printf("underflows: %llu\n", static_cast<unsigned long long>(underflows));
  std::printf("resident memory: %ld KiB at start, %ld KiB at end (growth %ld KiB)\n",
              rssStart, rssEnd, rssEnd - rssStart);
  return 0;
}
