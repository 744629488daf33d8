// The clean engine's cost. The largest image (96000 frames per second,
// stereo, 16 bit, 32.767 s, a base tone and eight partials) per waveform,
// as thread CPU time over that of a memset of the same bytes measured in
// the same run; the envelope's share as the median of differences between
// builds taken moments apart; and one stereo voice while playing, as the
// share of one core it takes to render it as fast as it plays. Also the
// largest sine and square image with each build of the engine's kernels
// the processor runs, the image with no cycle to read it from, and the
// image gliding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <tonegen/Engine.h>

#include "engine/kernels/Kernels.h"

namespace {

using namespace tonegen::engine;

constexpr uint32_t kRate = 96000;
constexpr std::size_t kFrames = std::size_t{32767} * kRate / 1000;
constexpr std::size_t kBytes = kFrames * 4;

double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F>
double timed(F&& f) {
  const double t0 = threadSeconds();
  f();
  return threadSeconds() - t0;
}

// The time-stamp counter (its nominal clock), else nanoseconds.
uint64_t cycleCount() {
#if defined(__x86_64__)
  return __builtin_ia32_rdtsc();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double memsetSeconds(std::vector<uint8_t>& buffer) {
  std::vector<double> runs;
  for (int i = 0; i < 31; ++i) {
    runs.push_back(timed([&] {
      std::memset(buffer.data(), i & 0xFF, buffer.size());
      benchmark::ClobberMemory();
    }));
  }
  return median(runs);
}

Format largestFormat() {
  Format f;
  f.Rate = kRate;
  f.Channels = 2;
  f.Type = SampleType::S16;
  return f;
}

Voice largestVoice(Wave wave, bool envelope) {
  Voice v;
  v.Waveform = wave;
  v.Amplitude = 0.2;
  v.Frequency = {440.0, 440.0};
  for (int i = 0; i < kMaxPartials; ++i)
    v.Partials[static_cast<std::size_t>(i)] = {(i + 2) / 2.0, true, wave, 0.1};
  v.LengthFrames = kFrames;
  if (envelope) {
    v.UseEnvelope = true;
    v.Envelope = {kFrames / 10, kFrames / 20, kFrames / 5, 0.5, kFrames * 3 / 10};
  }
  return v;
}

void render(std::vector<uint8_t>& buffer, const Voice& v) {
  Renderer r(largestFormat());
  r.Start(v);
  r.Render(buffer.data(), kFrames);
  benchmark::ClobberMemory();
}

// The voice's image against the memset, as the state's counters.
void measure(benchmark::State& state, const Voice& v) {
  std::vector<uint8_t> buffer(kBytes, 1);
  render(buffer, v);  // maps the memory, builds the tables
  const double memset = memsetSeconds(buffer);
  std::vector<double> times;
  for (auto _ : state) times.push_back(timed([&] { render(buffer, v); }));
  state.counters["ms"] = median(times) * 1e3;
  state.counters["x_memset"] = median(times) / memset;
}

void BM_LargestImage(benchmark::State& state) {
  measure(state, largestVoice(static_cast<Wave>(state.range(0)), false));
}
BENCHMARK(BM_LargestImage)
    ->ArgName("wave")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same image a hair off 440 Hz (2^-40 of it), which repeats within no
// cycle the engine keeps: worked out period by period all through.
void BM_LargestImageWithoutACycle(benchmark::State& state) {
  Voice v = largestVoice(static_cast<Wave>(state.range(0)), false);
  v.Frequency = {440.0 * (1 + 0x1p-40), 440.0 * (1 + 0x1p-40)};
  measure(state, v);
}
// The same image gliding an octave up over its length, exponentially
// (0) or linearly (1): worked out frame by frame.
void BM_LargestImageGliding(benchmark::State& state) {
  Voice v = largestVoice(Wave::Sine, false);
  v.GlideTo = {880.0, 880.0};
  v.Glide = state.range(0) ? GlideCurve::Linear : GlideCurve::Exponential;
  measure(state, v);
}
BENCHMARK(BM_LargestImageGliding)
    ->ArgName("linear")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_LargestImageWithoutACycle)
    ->ArgName("wave")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One noise tone (white 4, pink 5, brown 6) over the largest image's
// frames, in time-stamp counter cycles per frame and against the memset.
void BM_Noise(benchmark::State& state) {
  Voice v;
  v.Waveform = static_cast<Wave>(state.range(0));
  v.Amplitude = 0.5;
  v.LengthFrames = kFrames;
  std::vector<uint8_t> buffer(kBytes, 1);
  render(buffer, v);
  const double memset = memsetSeconds(buffer);
  std::vector<double> times, cycles;
  for (auto _ : state) {
    const uint64_t c0 = cycleCount();
    times.push_back(timed([&] { render(buffer, v); }));
    cycles.push_back(static_cast<double>(cycleCount() - c0) / kFrames);
  }
  state.counters["ms"] = median(times) * 1e3;
  state.counters["x_memset"] = median(times) / memset;
  state.counters["cycles_per_frame"] = median(cycles);
}
BENCHMARK(BM_Noise)
    ->ArgName("wave")
    ->DenseRange(4, 6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A noise tone's start at a rate no renderer of the process has used
// before (its filters' design included), and a sine's, in milliseconds.
void BM_NoiseStart(benchmark::State& state) {
  static uint32_t rate = 44100;
  Voice v;
  v.Waveform = static_cast<Wave>(state.range(0));
  std::vector<uint8_t> frame(4);
  std::vector<double> times;
  for (auto _ : state) {
    Format f;
    f.Rate = ++rate;
    times.push_back(timed([&] {
      Renderer r(f);
      r.Start(v);
      r.Render(frame.data(), 1);
      benchmark::ClobberMemory();
    }));
  }
  state.counters["ms"] = median(times) * 1e3;
}
BENCHMARK(BM_NoiseStart)
    ->ArgName("wave")
    ->Arg(0)
    ->Arg(5)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// One tone, fixed without a cycle (glide 0) and gliding an octave
// exponentially (1), linearly (2) and along an S-curve in 256 straight
// pieces, each a voice of its own taking over with a hard cut (3: how a
// programme follows its other ramp curves), a sine (wave 0) or a square
// (1), in cycles per tone-frame.
void renderPieces(std::vector<uint8_t>& buffer, Voice v) {
  constexpr std::size_t kPieces = 256;
  const auto hertz = [](std::size_t k) {
    const double u = static_cast<double>(k) / kPieces;
    return 440.0 + 440.0 * u * u * (3 - 2 * u);
  };
  Renderer r(largestFormat());
  std::size_t done = 0;
  for (std::size_t k = 0; k < kPieces; ++k) {
    const std::size_t frames = kFrames * (k + 1) / kPieces - done;
    v.Frequency = {hertz(k), hertz(k)};
    v.GlideTo = {hertz(k + 1), hertz(k + 1)};
    v.Glide = GlideCurve::Linear;
    v.LengthFrames = frames;
    if (k == 0)
      r.Start(v);
    else
      r.Change(v, 0);
    r.Render(buffer.data() + done * 4, frames);
    done += frames;
  }
  benchmark::ClobberMemory();
}

void BM_OneTone(benchmark::State& state) {
  Voice v;
  v.Waveform = static_cast<Wave>(state.range(1));
  v.Amplitude = 0.5;
  v.Frequency = {440.0 * (1 + 0x1p-40), 440.0 * (1 + 0x1p-40)};
  if (state.range(0)) v.GlideTo = {880.0, 880.0};
  v.Glide = state.range(0) == 2 ? GlideCurve::Linear : GlideCurve::Exponential;
  v.LengthFrames = kFrames;
  std::vector<uint8_t> buffer(kBytes, 1);
  const auto once = [&] {
    if (state.range(0) == 3)
      renderPieces(buffer, v);
    else
      render(buffer, v);
  };
  once();
  std::vector<double> cycles;
  for (auto _ : state) {
    const uint64_t c0 = cycleCount();
    once();
    cycles.push_back(static_cast<double>(cycleCount() - c0) / kFrames);
  }
  state.counters["cycles_per_frame"] = median(cycles);
}
BENCHMARK(BM_OneTone)
    ->ArgNames({"glide", "wave"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// Forces the kernels' build number Index (0 portable, then AVX2 and
// AVX-512 where the processor has them); false, the run skipped, where it
// has not. The caller puts the dispatch back with UseKernels(nullptr).
bool ForceBuild(benchmark::State& state, int64_t Index) {
  const auto builds = kernels::RunnableKernels();
  const auto build = static_cast<std::size_t>(Index);
  if (build >= builds.size()) {
    state.SkipWithError("the processor does not run this build");
    for (auto _ : state) {
    }
    return false;
  }
  kernels::UseKernels(builds[build]);
  state.SetLabel(builds[build]->Name);
  return true;
}

// The fixed and the exponentially gliding sine of BM_OneTone with each
// build of the kernels the processor runs forced (0 portable, then AVX2
// and AVX-512).
void BM_OneToneByBuild(benchmark::State& state) {
  if (!ForceBuild(state, state.range(1))) return;
  Voice v;
  v.Amplitude = 0.5;
  v.Frequency = {440.0 * (1 + 0x1p-40), 440.0 * (1 + 0x1p-40)};
  if (state.range(0)) v.GlideTo = {880.0, 880.0};
  v.LengthFrames = kFrames;
  std::vector<uint8_t> buffer(kBytes, 1);
  render(buffer, v);
  std::vector<double> cycles;
  for (auto _ : state) {
    const uint64_t c0 = cycleCount();
    render(buffer, v);
    cycles.push_back(static_cast<double>(cycleCount() - c0) / kFrames);
  }
  state.counters["cycles_per_frame"] = median(cycles);
  kernels::UseKernels(nullptr);
}
BENCHMARK(BM_OneToneByBuild)
    ->ArgNames({"glide", "build"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// wave, build: each build of the kernels forced (0 portable, then AVX2 and
// AVX-512 where the processor has them).
void BM_LargestImageByBuild(benchmark::State& state) {
  if (!ForceBuild(state, state.range(1))) return;
  measure(state, largestVoice(static_cast<Wave>(state.range(0)), false));
  kernels::UseKernels(nullptr);
}
BENCHMARK(BM_LargestImageByBuild)
    ->ArgNames({"wave", "build"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_EnvelopeAdded(benchmark::State& state) {
  std::vector<uint8_t> buffer(kBytes, 1);
  const Voice plain = largestVoice(Wave::Sine, false), shaped = largestVoice(Wave::Sine, true);
  render(buffer, plain);
  const double memset = memsetSeconds(buffer);
  std::vector<double> added;
  for (auto _ : state) {
    const double p = timed([&] { render(buffer, plain); });
    const double e = timed([&] { render(buffer, shaped); });
    added.push_back(e - p);
  }
  state.counters["ms"] = median(added) * 1e3;
  state.counters["x_memset"] = median(added) / memset;
}
BENCHMARK(BM_EnvelopeAdded)->Unit(benchmark::kMillisecond)->Iterations(5);

// One stereo sine voice at 48000 frames per second, in blocks of 1024 as a
// sound server asks for them: the share of a core (percent) it takes.
void BM_PlayingVoice(benchmark::State& state) {
  Format f;
  f.Rate = 48000;
  Voice v;
  v.Frequency = {200.0, 210.0};
  Renderer r(f);
  r.Start(v);
  std::vector<uint8_t> block(1024 * f.BytesPerFrame());
  constexpr uint32_t kBlocks = 47;  // a second, near enough; scaled to one below
  std::vector<double> perSecond;
  for (auto _ : state) {
    const double t = timed([&] {
      for (uint32_t i = 0; i < kBlocks; ++i) r.Render(block.data(), 1024);
      benchmark::ClobberMemory();
    });
    perSecond.push_back(t * f.Rate / (kBlocks * 1024.0));
  }
  state.counters["core_percent"] = median(perSecond) * 100;
}
BENCHMARK(BM_PlayingVoice)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
