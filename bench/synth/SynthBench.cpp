// Building the largest image (32767 ms, 16 bits, stereo, 96000 samples
// per second, a base tone and eight audible partials) per waveform. Each
// result carries "x_memset": its time over that of a memset of the same
// 12582604 bytes, measured right before it in the same run. Both are thread CPU times, so
// the ratio holds on a busy machine too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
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

// Median time of a memset over a buffer that is already mapped. Each
// benchmark measures it again right before its builds (the machine's load
// changes), and the table takes the median of all those measurements.
std::vector<double>& MemsetMeasurements() {
  static std::vector<double> all;
  return all;
}
double MeasureMemset() {
  std::vector<uint8_t> buf(kImageBytes, 1);
  std::vector<double> runs;
  for (int i = 0; i < 31; ++i) {
    const double t0 = ThreadSeconds();
    std::memset(buf.data(), i & 0xFF, buf.size());
    benchmark::ClobberMemory();
    runs.push_back(ThreadSeconds() - t0);
  }
  std::nth_element(runs.begin(), runs.begin() + 15, runs.end());
  MemsetMeasurements().push_back(runs[15]);
  return runs[15];
}
double MedianMemset() {
  std::vector<double> all = MemsetMeasurements();
  if (all.empty()) return MeasureMemset();
  std::nth_element(all.begin(), all.begin() + static_cast<long>(all.size() / 2), all.end());
  return all[all.size() / 2];
}

// Mean thread CPU seconds of a build and its ratio to the memset measured
// with it, per table row (in row order).
struct Row {
  std::string Name;
  double Seconds = 0, Ratio = 0;
};
std::map<int, Row>& Rows() {
  static std::map<int, Row> rows;
  return rows;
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
void RunBuilds(benchmark::State& state, TTGWave wave, bool envelope, int row,
               const char* name) {
  TToneGen t;
  SetUpLargest(t, wave);
  auto build = [&] { envelope ? t.PrepareADSR() : t.Prepare(); };
  build();  // the first build maps the memory; later ones reuse it
  if (t.BufferSize() != static_cast<int32_t>(kImageBytes)) {
    state.SkipWithError("unexpected image size");
    return;
  }
  const double memset = MeasureMemset();
  double total = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    build();
    benchmark::DoNotOptimize(t.GetDataBuffer());
    total += ThreadSeconds() - t0;
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["x_memset"] = mean / memset;
  Rows()[row] = {name, mean, mean / memset};
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
void BM_LargestImage(benchmark::State& state) {
  static const char* const kNames[] = {"sine", "square", "triangle", "sawtooth", "noise"};
  const auto wave = static_cast<int>(state.range(0));
  RunBuilds(state, static_cast<TTGWave>(wave), false, wave, kNames[wave]);
}
BENCHMARK(BM_LargestImage)
    ->ArgName("wave")
    ->DenseRange(tgSine, tgNoise)
    ->Unit(benchmark::kMillisecond);

// The same sine image shaped by the default envelope.
void BM_LargestImageEnveloped(benchmark::State& state) {
  RunBuilds(state, tgSine, true, 10, "sine with the default envelope");
}

// One table of every row: its time and its ratio to the memset measured
// right before it, and what the envelope adds to the plain sine.
void PrintTable() {
  std::printf("\n| largest image (96000, stereo, 16 bit, 32.767 s, base + 8 partials) "
              "| thread CPU ms | x memset |\n|---|---|---|\n");
  std::printf("| memset of %zu bytes (median) | %.3f | 1 |\n", kImageBytes,
              MedianMemset() * 1e3);
  for (const auto& [row, r] : Rows())
    std::printf("| %s | %.3f | %.2f |\n", r.Name.c_str(), r.Seconds * 1e3, r.Ratio);
  const auto plain = Rows().find(0), shaped = Rows().find(10);
  if (plain != Rows().end() && shaped != Rows().end()) {
    const double added = shaped->second.Seconds - plain->second.Seconds;
    const double memset = shaped->second.Seconds / shaped->second.Ratio;
    std::printf("| envelope added to the sine | %.3f | %.2f |\n", added * 1e3, added / memset);
  }
}

BENCHMARK(BM_LargestImageEnveloped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Building stops the sound; no server is needed for that here.
  setenv("TONEGEN_SOUND", "null", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintTable();
  benchmark::Shutdown();
  return 0;
}
