// Building the largest image (32767 ms, 16 bits, stereo, 96000 samples
// per second, a base tone and eight audible partials) per waveform. Each
// result carries "x_memset": its time over that of a memset of the same
// 12582604 bytes, measured in the same run. Both are thread CPU times, so
// the ratio holds on a busy machine too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tonegen/ToneGen.h"

namespace {
using namespace tonegen;

constexpr size_t kImageBytes = 12582604;

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median time of a memset over a buffer that is already mapped.
double MemsetSeconds() {
  static const double seconds = [] {
    std::vector<uint8_t> buf(kImageBytes, 1);
    std::vector<double> runs;
    for (int i = 0; i < 31; ++i) {
      const double t0 = ThreadSeconds();
      std::memset(buf.data(), i & 0xFF, buf.size());
      benchmark::ClobberMemory();
      runs.push_back(ThreadSeconds() - t0);
    }
    std::nth_element(runs.begin(), runs.begin() + 15, runs.end());
    return runs[15];
  }();
  return seconds;
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> buf(kImageBytes, 1);
  int fill = 0;
  for (auto _ : state) {
    std::memset(buf.data(), ++fill & 0xFF, buf.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);

// The largest image with a base tone and eight partials of wave.
void SetUpLargest(TToneGen& t, TTGWave wave) {
  t.SetDuration(32767);
  t.SetResolution(tg16Bit);
  t.SetQuality(tgHiQ);
  t.SetStereo(LTrue);
  t.SetWaveform(wave);
  for (int s = 0; s < kAMSlots; ++s) {
    const auto slot = static_cast<TTGAMLevel>(s);
    t.SetAMParameter(slot, 10, t.AMFrequencies(slot), wave);
  }
}

// Builds the image each iteration (the plain or the enveloped wave).
void RunBuilds(benchmark::State& state, TTGWave wave, bool envelope) {
  TToneGen t;
  SetUpLargest(t, wave);
  auto build = [&] { envelope ? t.PrepareADSR() : t.Prepare(); };
  build();  // the first build maps the memory; later ones reuse it
  if (t.BufferSize() != static_cast<int32_t>(kImageBytes)) {
    state.SkipWithError("unexpected image size");
    return;
  }
  const double memset = MemsetSeconds();
  double total = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    build();
    benchmark::DoNotOptimize(t.GetDataBuffer());
    total += ThreadSeconds() - t0;
  }
  state.counters["x_memset"] = total / static_cast<double>(state.iterations()) / memset;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
void BM_LargestImage(benchmark::State& state) {
  RunBuilds(state, static_cast<TTGWave>(state.range(0)), false);
}
BENCHMARK(BM_LargestImage)
    ->ArgName("wave")
    ->DenseRange(tgSine, tgNoise)
    ->Unit(benchmark::kMillisecond);

// The same sine image shaped by the default envelope.
void BM_LargestImageEnveloped(benchmark::State& state) { RunBuilds(state, tgSine, true); }
BENCHMARK(BM_LargestImageEnveloped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Building stops the sound; no server is needed for that here.
  setenv("TONEGEN_SOUND", "null", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("memset of %zu bytes: %.3f ms\n", kImageBytes, MemsetSeconds() * 1e3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
