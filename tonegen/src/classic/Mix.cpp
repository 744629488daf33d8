// One-pass mixer. The plain way to build an image is a pass per tone over
// every frame, adding Trunc(value) and clamping the sum after each tone;
// tests/synth/Reference.cpp is exactly that walk. The mixer gives the same
// bytes by these steps, each exact:
//  - A periodic tone's value depends only on the index inside its period
//    (the ramps restart at every period), so one table of a period holds
//    every value it will ever add, worked out with the walk's own rules.
//  - The periods' ends are Trunc(k * Period) in extended precision, each
//    on its own; a double product decides all but the few near an integer,
//    which integer arithmetic decides (classic/Walk.h, the kernels' planner).
//  - Clamping after each tone in turn is kept by adding the tones to a
//    block's 16-bit lanes in their order: a saturating add at 16 bits is
//    the clamped sum, at 8 bits the lanes hold b - 128 clamped to
//    -128..127. When every tone is periodic the planner hands the kernels
//    a table offset per vector and the sum goes straight to the image.
//  - Noise draws from the shared generator as if each tone had its own
//    pass: tone n starts from the seed after the draws of the noise tones
//    before it, and the lanes draw consecutive values (classic/kernels/Impl.h).
//    When every tone is noise their sums, too, go straight to the image.
//  - The envelope shapes each block as it is written, with the same
//    extended-precision products as a pass of its own: floats bracket a
//    ramp's product and the exact way decides where they disagree; the
//    sustain is an exact fraction of the value (classic/Envelope.h).
#include "classic/Mix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/Cpu.h"
#include "classic/kernels/Kernels.h"
#include "classic/Walk.h"
#include "platform/Random.h"

namespace tonegen::detail {
namespace {

// Frames per block: the accumulator stays in L1, and every block but the
// last is a whole number of vectors.
constexpr int32_t kBlock = kBlockFrames;

const MixKernels* gPinned = nullptr;

// How a tone's values are added to the accumulator.
//  - Sat16: 16-bit samples, values within 16 bits: a saturating add is
//    exactly the clamped sum.
//  - Wide16: 16-bit samples, values beyond 16 bits (only from amplitudes
//    outside 0..100): clamped in 32-bit arithmetic, a lane at a time.
//  - Clamp8: 8-bit samples held as b - 128, clamped to -128..127.
enum class AddMode { Sat16, Wide16, Clamp8 };

void AddWide16(int16_t* acc, const int32_t* t, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    acc[i] = static_cast<int16_t>(std::clamp(acc[i] + t[i], -32768, 32767));
}

// Trunc(v) as the accumulator adds it: at 8 bits counted from the silence
// byte. The cuts keep the clamped result (beyond them the sum saturates
// anyway) and keep 32-bit sums from overflowing.
int32_t Centered(int32_t v, bool Is16) {
  return Is16 ? std::clamp(v, -65536, 65536)
              : static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} - 128, -512, 512));
}
bool Fits16(int32_t v) { return v >= -32768 && v <= 32767; }

// A tone on its way through the data.
struct Track {
  bool Noise = false;
  AddMode Mode = AddMode::Sat16;
  ToneShape Shape;
  // Periodic tones: one period's values, padded for the kernels.
  std::vector<int16_t> Narrow;  // Sat16, Clamp8
  std::vector<int32_t> Wide;    // Wide16
  PeriodWalk Walk;
  // Noise: this tone's own position in the generator's sequence.
  NoiseWalk Generator;
  uint32_t Bound = 0;
  // Noise whose values are the draw r plus Draws.Base, one more below
  // Draws.Split, all within 16 bits (see SetUpNoise).
  bool NoiseByDraw = false;
  NoiseDraws Draws;
  // The fused mix: the plan of a block.
  std::vector<int32_t> Offsets;
};

// A tone whose period is shorter than a vector, or whose values need 32
// bits, walks frame by frame.
void AddPeriodicByFrame(const MixKernels& k, Track& t, int16_t* acc, int16_t* tmp16,
                        int32_t n, bool first) {
  PeriodWalk& w = t.Walk;
  if (t.Mode == AddMode::Wide16) {
    if (first) std::fill_n(acc, n, int16_t{0});
    const int32_t* wide = t.Wide.data();
    for (int32_t i = 0; i < n; ++i) {
      acc[i] = static_cast<int16_t>(std::clamp(acc[i] + wide[w.Index], -32768, 32767));
      if (++w.Index == w.Length) NextPeriod(w);
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    tmp16[i] = w.Table[w.Index];
    if (++w.Index == w.Length) NextPeriod(w);
  }
  k.AddValues[t.Mode == AddMode::Sat16 ? kSat16 : kClamp8][first](acc, tmp16, n);
}

void AddPeriodic(const MixKernels& k, Track& t, int16_t* acc, int16_t* tmp16, int32_t n,
                 bool first) {
  if (t.Mode == AddMode::Wide16 || t.Walk.FirstLength < k.Lanes)
    AddPeriodicByFrame(k, t, acc, tmp16, n, first);
  else
    k.AddPeriodic[t.Mode == AddMode::Sat16 ? kSat16 : kClamp8][first](t.Walk, acc, n);
}

void AddNoise(const MixKernels& k, Track& t, const SynthFormat& Fmt, int16_t* acc,
              int16_t* tmp16, int32_t* tmp32, int32_t n, bool first) {
  if (t.NoiseByDraw && t.Bound <= 65536) {
    k.AddNoise[Fmt.Is16 ? kSat16 : kClamp8][first](t.Generator, t.Draws, acc, n);
    return;
  }
  // The draws go through the shared generator, parked on this tone's own
  // seed for the block.
  const uint32_t outer = platform::RandSeed;
  platform::RandSeed = t.Generator.Seed;
  bool narrow = true;
  if (t.NoiseByDraw) {
    // Branch-free: the draws are random, so a branch would mispredict.
    const NoiseDraws& d = t.Draws;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t r = platform::Random(t.Bound);
      tmp16[i] = static_cast<int16_t>(static_cast<int32_t>(r) + d.Base + (r < d.Split));
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t r = platform::Random(t.Bound);
      tmp32[i] = Centered(NoiseValue(t.Shape, Fmt, r), Fmt.Is16);
      narrow &= Fits16(tmp32[i]);
    }
    if (narrow)
      for (int32_t i = 0; i < n; ++i) tmp16[i] = static_cast<int16_t>(tmp32[i]);
  }
  t.Generator.Seed = platform::RandSeed;
  platform::RandSeed = outer;
  if (!narrow) {
    if (first) std::fill_n(acc, n, int16_t{0});
    AddWide16(acc, tmp32, n);
    return;
  }
  k.AddValues[Fmt.Is16 ? kSat16 : kClamp8][first](acc, tmp16, n);
}

// A noise value is Trunc(silence + (r + L)) for the draw r. The sum r + L
// is exact in extended precision and its fraction is L's, a whole number
// of hundredths away from the integers (or none), so neither rounding to
// double moves it across an integer: the value is r plus L rounded toward
// zero for the sign of the sum, Ceil(L) below the draw where the sum turns
// non-negative and Floor(L) from there on, one apart at most. The literal
// formula at the ends and around the split confirms it; otherwise each
// draw takes it.
void SetUpNoise(Track& t, const SynthFormat& Fmt) {
  const int64_t silence = Fmt.Is16 ? 0 : 128;
  const double L = t.Shape.Low;
  if (!(std::fabs(L) < 1e9) || t.Bound == 0) return;
  const int64_t down = static_cast<int64_t>(std::floor(L)), up = static_cast<int64_t>(std::ceil(L));
  const int64_t first = static_cast<int64_t>(std::ceil(-(static_cast<double>(silence) + L)));
  const int64_t split = std::clamp<int64_t>(first, 0, t.Bound);
  const int64_t offset = Fmt.Is16 ? 0 : -128;
  const int64_t below = silence + up + offset, atOrAbove = silence + down + offset;
  auto fast = [&](int64_t r) { return r + (r < split ? below : atOrAbove); };
  const int64_t last = int64_t{t.Bound} - 1;
  for (int64_t r : {int64_t{0}, split - 1, split, last}) {
    if (r < 0 || r > last) continue;
    const int32_t exact = Centered(NoiseValue(t.Shape, Fmt, static_cast<uint32_t>(r)), Fmt.Is16);
    if (fast(r) != exact || !Fits16(exact)) return;
  }
  t.NoiseByDraw = true;
  t.Draws.Bound = t.Bound;
  // Every draw is below a split at the bound; none below one when both
  // sides add the same.
  const bool allBelow = split == t.Bound;
  t.Draws.Split = allBelow || below == atOrAbove ? 0 : static_cast<uint32_t>(split);
  t.Draws.Base = static_cast<int32_t>(allBelow ? below : atOrAbove);
}

void SetUpPeriodic(Track& t, const SynthFormat& Fmt) {
  // Index j never reaches the number of frames, so a long period needs no
  // more of its table than the data holds.
  const int32_t len = static_cast<int32_t>(
      std::min<int64_t>(int64_t{t.Shape.FirstPeriod} + 1, std::max(Fmt.Frames, 1)));
  std::vector<int32_t> values(static_cast<size_t>(len));
  FillPeriodValues(t.Shape, Fmt, values.data(), len);
  bool narrow = true;
  for (int32_t& v : values) {
    v = Centered(v, Fmt.Is16);
    narrow &= Fits16(v);
  }
  if (!Fmt.Is16 || narrow) {
    t.Mode = Fmt.Is16 ? AddMode::Sat16 : AddMode::Clamp8;
    t.Narrow.assign(static_cast<size_t>(len) + kKernelPad, 0);
    std::transform(values.begin(), values.end(), t.Narrow.begin(),
                   [](int32_t v) { return static_cast<int16_t>(v); });
    t.Walk.Table = t.Narrow.data();
  } else {
    t.Mode = AddMode::Wide16;
    t.Wide = std::move(values);
  }
  t.Walk.Period = t.Shape.Period;
  t.Walk.FirstLength = t.Walk.Length = t.Shape.FirstPeriod;
  t.Walk.End = t.Shape.FirstPeriod;
}

// Whether every tone can go through the fused mix, which then needs no
// accumulator at all. Its plans take period ends as 32-bit integers.
bool CanFuse(const std::vector<Track>& tracks, const SynthFormat& Fmt, const MixKernels& k) {
  if (tracks.empty() || Fmt.Frames > (1 << 30)) return false;
  for (const Track& t : tracks)
    if (t.Noise || t.Mode == AddMode::Wide16 || t.Walk.FirstLength < k.Lanes) return false;
  return true;
}

// Whether every tone is noise the noise mix takes: no accumulator then either.
bool AllNoiseByDraw(const std::vector<Track>& tracks) {
  if (tracks.empty() || tracks.size() > static_cast<size_t>(kMaxNoiseTones)) return false;
  for (const Track& t : tracks)
    if (!t.Noise || !t.NoiseByDraw || t.Bound >= 65536) return false;
  return true;
}

// The unrolled tables of all tones lie in one pool, so the plans can be 32-bit
// offsets from its start.
size_t FusedStride(const Track& t) { return static_cast<size_t>(t.Walk.FirstLength) + 1 + kKernelPad; }

void SetUpFused(Track& t, int16_t* pool, FusedTone& f) {
  const int32_t n0 = t.Walk.FirstLength;
  // The table holds min(FirstLength + 1, frames) values; past them nothing is written out.
  const int32_t len = static_cast<int32_t>(t.Narrow.size()) - kKernelPad;
  auto value = [&](int32_t j) { return j < len ? t.Narrow[static_cast<size_t>(j)] : int16_t{0}; };
  const size_t stride = FusedStride(t);
  for (int32_t j = 0; j < n0 + kKernelPad; ++j) {
    pool[static_cast<size_t>(j)] = value(j < n0 ? j : j - n0);
    pool[stride + static_cast<size_t>(j)] = value(j <= n0 ? j : j - n0 - 1);
  }
  t.Offsets.assign(kBlockFrames / 4 + 16, 0);
  f.Walk = &t.Walk;
  f.Unrolled[0] = pool;
  f.Unrolled[1] = pool + stride;
  f.Offsets = t.Offsets.data();
}

}  // namespace

std::vector<NamedKernels> RunnableKernels() {
  std::vector<NamedKernels> all{{"portable", &PortableKernels()}};
#if defined(__x86_64__)
  if (cpu::Runs(cpu::Level::Sse2)) all.push_back({"sse2", &Sse2Kernels()});
  if (cpu::Runs(cpu::Level::Avx2)) all.push_back({"avx2", &Avx2Kernels()});
  if (cpu::Runs(cpu::Level::Avx512)) all.push_back({"avx512", &Avx512Kernels()});
#endif
  return all;
}

const MixKernels& BestKernels() {
  static const MixKernels& best = *RunnableKernels().back().Kernels;
  return best;
}

void UseKernels(const MixKernels* Kernels) { gPinned = Kernels; }

const MixKernels& CurrentKernels() { return gPinned ? *gPinned : BestKernels(); }

void MixTones(const std::vector<ToneShape>& Tones, const SynthFormat& Fmt,
              uint32_t Seed, uint8_t* Data, const EnvelopePlan* Envelope) {
  const MixKernels& kernels = CurrentKernels();
  std::vector<Track> tracks(Tones.size());
  uint64_t drawsBefore = 0;
  for (size_t n = 0; n < Tones.size(); ++n) {
    Track& t = tracks[n];
    t.Shape = Tones[n];
    if (t.Shape.Wave >= tgNoise) {
      // Each noise tone draws once per frame after all earlier noise tones.
      t.Noise = true;
      t.Generator.Seed = SeedAfter(Seed, drawsBefore);
      t.Bound = NoiseBound(t.Shape);
      SetUpNoise(t, Fmt);
      drawsBefore += static_cast<uint64_t>(Fmt.Frames);
    } else {
      SetUpPeriodic(t, Fmt);
    }
  }

  if (CanFuse(tracks, Fmt, kernels)) {
    std::vector<FusedTone> fused(tracks.size());
    size_t poolSize = 0;
    for (const Track& t : tracks) poolSize += 2 * FusedStride(t);
    std::vector<int16_t> pool(poolSize, 0);
    size_t at = 0;
    for (size_t n = 0; n < tracks.size(); ++n) {
      SetUpFused(tracks[n], pool.data() + at, fused[n]);
      fused[n].Pool = pool.data();
      at += 2 * FusedStride(tracks[n]);
    }
    const int op = Fmt.Is16 ? kSat16 : kClamp8;
    alignas(64) int16_t values[kBlock + kKernelPad];
    for (int32_t start = 0; start < Fmt.Frames; start += kBlock) {
      const int32_t n = std::min(kBlock, Fmt.Frames - start);
      uint8_t* out = Data + static_cast<size_t>(start) * Fmt.FrameBytes;
      for (FusedTone& f : fused) kernels.PlanPeriods(f, n);
      if (!Envelope) {
        kernels.MixAll(fused.data(), static_cast<int32_t>(fused.size()), n, op, Fmt.Is16,
                       Fmt.Stereo, out);
        continue;
      }
      // The block's values, shaped while they are in the cache.
      kernels.MixAll(fused.data(), static_cast<int32_t>(fused.size()), n, op, true, false,
                     reinterpret_cast<uint8_t*>(values));
      WriteShaped(*Envelope, kernels, start, values, n, Fmt.Is16, Fmt.Stereo, out);
    }
    return;
  }

  if (AllNoiseByDraw(tracks)) {
    std::vector<NoiseTone> noise;
    // One carry table per bound: the partials mostly share theirs.
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> carries;
    for (const Track& t : tracks) {
      noise.push_back({t.Generator, t.Draws});
      auto same = std::find_if(carries.begin(), carries.end(),
                               [&](const auto& c) { return c.first == t.Draws.Bound; });
      if (same == carries.end()) {
        carries.emplace_back(t.Draws.Bound,
                             std::vector<uint16_t>(static_cast<size_t>(kernels.NoiseCarryLength)));
        same = carries.end() - 1;
        kernels.FillNoiseCarry(t.Draws.Bound, same->second.data());
      }
      noise.back().Draws.Carry = same->second.data();
    }
    const auto count = static_cast<int32_t>(noise.size());
    const int op = Fmt.Is16 ? kSat16 : kClamp8;
    alignas(64) int16_t values[kBlock + kKernelPad];
    for (int32_t start = 0; start < Fmt.Frames; start += kBlock) {
      const int32_t n = std::min(kBlock, Fmt.Frames - start);
      uint8_t* out = Data + static_cast<size_t>(start) * Fmt.FrameBytes;
      if (!Envelope) {
        kernels.MixNoise(noise.data(), count, n, op, Fmt.Is16, Fmt.Stereo, out);
        continue;
      }
      kernels.MixNoise(noise.data(), count, n, op, true, false, reinterpret_cast<uint8_t*>(values));
      WriteShaped(*Envelope, kernels, start, values, n, Fmt.Is16, Fmt.Stereo, out);
    }
    return;
  }

  alignas(64) int16_t acc[kBlock + kKernelPad];
  alignas(64) int16_t tmp16[kBlock + kKernelPad] = {};
  int32_t tmp32[kBlock];
  for (int32_t start = 0; start < Fmt.Frames; start += kBlock) {
    const int32_t n = std::min(kBlock, Fmt.Frames - start);
    if (tracks.empty()) std::fill_n(acc, n, int16_t{0});
    bool first = true;  // the accumulator holds silence until the first tone
    for (Track& t : tracks) {
      if (t.Noise)
        AddNoise(kernels, t, Fmt, acc, tmp16, tmp32, n, first);
      else
        AddPeriodic(kernels, t, acc, tmp16, n, first);
      first = false;
    }
    uint8_t* out = Data + static_cast<size_t>(start) * Fmt.FrameBytes;
    if (Envelope)
      WriteShaped(*Envelope, kernels, start, acc, n, Fmt.Is16, Fmt.Stereo, out);
    else
      kernels.WriteFrames(acc, n, Fmt.Is16, Fmt.Stereo, out);
  }
}

}  // namespace tonegen::detail
