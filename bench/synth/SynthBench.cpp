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

// Median thread CPU seconds of a build per table row (in row order): a
// median, since a shared machine now and then takes a build away.
struct Row {
  std::string Name;
  double Seconds = 0;
};
std::map<int, Row>& Rows() {
  static std::map<int, Row> rows;
  return rows;
}
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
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

// Thread CPU seconds of one call.
template <class F>
double Timed(F&& f) {
  const double t0 = ThreadSeconds();
  f();
  return ThreadSeconds() - t0;
}

// Builds the plain image of wave each iteration.
void BM_LargestImage(benchmark::State& state) {
  static const char* const kNames[] = {"sine", "square", "triangle", "sawtooth", "noise"};
  const auto wave = static_cast<int>(state.range(0));
  TToneGen t;
  SetUpLargest(t, static_cast<TTGWave>(wave));
  t.Prepare();  // the first build maps the memory; later ones reuse it
  if (t.BufferSize() != static_cast<int32_t>(kImageBytes)) {
    state.SkipWithError("unexpected image size");
    return;
  }
  const double memset = MeasureMemset();
  std::vector<double> times;
  for (auto _ : state) {
    times.push_back(Timed([&] { t.Prepare(); }));
    benchmark::DoNotOptimize(t.GetDataBuffer());
  }
  const double median = Median(times);
  state.counters["x_memset"] = median / memset;
  Rows()[wave] = {kNames[wave], median};
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_LargestImage)
    ->ArgName("wave")
    ->DenseRange(tgSine, tgNoise)
    ->Unit(benchmark::kMillisecond);

// The sine image shaped by the default envelope, each one built right
// after the plain one (two components, each reusing its own memory), so
// the envelope's share is the median of differences taken moments apart.
void BM_LargestImageEnveloped(benchmark::State& state) {
  TToneGen plain, shaped;
  SetUpLargest(plain, tgSine);
  SetUpLargest(shaped, tgSine);
  plain.Prepare();
  shaped.PrepareADSR();
  if (shaped.BufferSize() != static_cast<int32_t>(kImageBytes)) {
    state.SkipWithError("unexpected image size");
    return;
  }
  const double memset = MeasureMemset();
  std::vector<double> times, added;
  for (auto _ : state) {
    const double p = Timed([&] { plain.Prepare(); });
    const double e = Timed([&] { shaped.PrepareADSR(); });
    benchmark::DoNotOptimize(shaped.GetDataBuffer());
    times.push_back(e);
    added.push_back(e - p);
  }
  const double median = Median(times);
  state.counters["x_memset"] = median / memset;
  Rows()[10] = {"sine with the default envelope", median};
  Rows()[11] = {"envelope added to the sine", Median(added)};
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

// One table of every row: its time and its ratio to the median of the
// memsets measured in this run.
void PrintTable() {
  const double memset = MedianMemset();
  std::printf("\n| largest image (96000, stereo, 16 bit, 32.767 s, base + 8 partials) "
              "| thread CPU ms | x memset |\n|---|---|---|\n");
  std::printf("| memset of %zu bytes (median) | %.3f | 1 |\n", kImageBytes, memset * 1e3);
  for (const auto& [row, r] : Rows())
    std::printf("| %s | %.3f | %.2f |\n", r.Name.c_str(), r.Seconds * 1e3, r.Seconds / memset);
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
