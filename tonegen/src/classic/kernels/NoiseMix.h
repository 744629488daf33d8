#pragma once
// The noise mix: draws of noise tones taken a vector of lanes at a time
// and summed into a block or straight to frames.
#include <cstdint>
#include <cstring>

#include "classic/kernels/Frames.h"
#include "classic/kernels/Lanes.h"
#include "classic/kernels/NoiseJumps.h"
#include "classic/Tone.h"

namespace {

// How a draw r, the high half of seed * Bound, comes from the seed's
// 16-bit halves hi and lo.
//  - Any: r = (hi * Bound + (lo * Bound >> 16)) >> 16, exact for Bound <
//    2^16: the high half of hi * Bound plus the carry out of its low half
//    plus lo * Bound >> 16.
//  - PowerOfTwo (Bound < 2^16): hi * Bound >> 16; the low half cannot carry.
//  - Whole (Bound = 2^16): hi itself.
enum NoiseDrawKind { kDrawAny, kDrawPowerOfTwo, kDrawWhole };

// A tone's values as vectors: Of(hi, lo) is the value of each lane's draw.
template <class V>
struct NoiseValues {
  using Vec = typename V::Vec;
  Vec Bound, Split, Base;
  static Vec Splat(uint32_t x) { return V::Splat(static_cast<int16_t>(static_cast<uint16_t>(x))); }
  static NoiseValues From(const tonegen::detail::NoiseDraws& d) {
    return {Splat(d.Bound), Splat(d.Split), Splat(static_cast<uint32_t>(d.Base))};
  }
  template <int Kind>
  Vec Of(Vec hi, Vec lo) const {
    Vec r = hi;
    if constexpr (Kind == kDrawPowerOfTwo) {
      r = V::MulHiU(hi, Bound);
    } else if constexpr (Kind == kDrawAny) {
      const Vec below = V::MulHiU(lo, Bound);
      r = V::IncWhereBelow(V::MulHiU(hi, Bound), V::Add(V::MulLo(hi, Bound), below), below);
    }
    // Wraps to the value, which fits 16 bits.
    return V::IncWhereBelow(V::Add(r, Base), r, Split);
  }
};

// A lane holds the seed of one draw as two 16-bit halves, so a vector
// holds Lanes draws (32 with AVX-512) and every product is a 16-bit one:
// the high halves in registers, the low halves read from the cycle. C
// sets of lanes hold the next J = C * Lanes draws, and each lane jumps J
// steps at a time: C chains of multiplies in flight.
template <class V, int C = 2>
struct NoiseLanes {
  using Vec = typename V::Vec;
  static constexpr int32_t L = V::Lanes, J = C * L;
  static_assert(J <= tonegen::detail::kMaxNoiseLanes, "one jump per lane");
  static_assert(tonegen::detail::kBlockFrames % J == 0, "blocks keep the lanes");
  static constexpr int32_t kCycle = NoiseCycle<J>::kLength;

  const NoiseCycle<J>* Cycle;
  Vec High[C];
  uint32_t Index;  // of the lanes' low halves in the cycle
  uint32_t Seed;   // the walk's seed on the way in

  static Vec Load(const uint16_t* p) { return V::Load(reinterpret_cast<const int16_t*>(p)); }
  // The jump's factor, hidden from the compiler, which would turn the
  // constant into shifts and adds: slower than the one multiply.
  static Vec Factor() { return V::Opaque(NoiseValues<V>::Splat(kNoiseJumps.Mul[J - 1])); }

  // Takes the walk's lanes, setting them up from its seed if need be.
  void Start(tonegen::detail::NoiseWalk& w) {
    Cycle = &NoiseCycleOf<J>();
    Seed = w.Seed;
    if (w.Lanes != J) {
      for (int32_t i = 0; i < J; ++i)
        w.High[i] = static_cast<uint16_t>((w.Seed * kNoiseJumps.Mul[i] + kNoiseJumps.Add[i]) >> 16);
      w.Index = (NoiseCyclePlace(w.Seed & 0xFFFFu) + 1) % kCycle;
      w.Lanes = J;
    }
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) High[c] = Load(w.High + c * L);
    Index = w.Index;
  }
  Vec Low(int j) const { return Load(Cycle->Low + Index + j * L); }
  // Lane set j's entries of a table laid out like the cycle.
  Vec At(const uint16_t* table, int j) const { return Load(table + Index + j * L); }
  void Jump(Vec factor) {
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c)
      High[c] = V::Add(V::MulLo(High[c], factor), Load(Cycle->Jump + Index + c * L));
    Index += J;
    if (Index >= kCycle) Index -= kCycle;
  }
  // Puts the lanes back after n draws: as they are when n is a whole
  // number of jumps, else only the seed.
  void Keep(tonegen::detail::NoiseWalk& w, int32_t n) const {
    if (n % J != 0) {
      w.Seed = tonegen::detail::SeedAfter(Seed, static_cast<uint64_t>(n));
      w.Lanes = 0;
      return;
    }
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) V::Store(reinterpret_cast<int16_t*>(w.High + c * L), High[c]);
    w.Index = Index;
    // The next draw's seed one step back.
    w.Seed = ((uint32_t{w.High[0]} << 16 | Cycle->Low[Index]) - 1u) * kRandMulInverse;
  }
};

template <class V, int Op, bool First, int Kind>
void AddNoiseAs(tonegen::detail::NoiseWalk& w, const tonegen::detail::NoiseDraws& d,
                int16_t* acc, int32_t n) {
  constexpr int32_t L = V::Lanes, J = 2 * L;
  NoiseLanes<V> lanes;
  lanes.Start(w);
  const NoiseValues<V> values = NoiseValues<V>::From(d);
  const typename V::Vec factor = NoiseLanes<V>::Factor();
  int32_t i = 0;
  for (; i + J <= n; i += J) {
    Mix<V, Op, First>(acc + i, values.template Of<Kind>(lanes.High[0], lanes.Low(0)));
    Mix<V, Op, First>(acc + i + L, values.template Of<Kind>(lanes.High[1], lanes.Low(1)));
    lanes.Jump(factor);
  }
  // The last block's rest, in whole vectors: the accumulator has room.
  if (i < n) Mix<V, Op, First>(acc + i, values.template Of<Kind>(lanes.High[0], lanes.Low(0)));
  if (i + L < n)
    Mix<V, Op, First>(acc + i + L, values.template Of<Kind>(lanes.High[1], lanes.Low(1)));
  lanes.Keep(w, n);
}

template <class V, int Op, bool First>
void AddNoise(tonegen::detail::NoiseWalk& w, const tonegen::detail::NoiseDraws& d, int16_t* acc,
              int32_t n) {
  if (d.Bound == 65536) return AddNoiseAs<V, Op, First, kDrawWhole>(w, d, acc, n);
  if ((d.Bound & (d.Bound - 1)) == 0)
    return AddNoiseAs<V, Op, First, kDrawPowerOfTwo>(w, d, acc, n);
  AddNoiseAs<V, Op, First, kDrawAny>(w, d, acc, n);
}

// Noise tones alone, a few tones at a time over the block: their lanes,
// bounds and splits stay in registers and the draw tables are read as a
// few streams (a pass over all nine tones per vector keeps their lanes in
// memory and reads eighteen streams at once). The running sum waits in a
// block in the cache between passes and the last pass writes the frames.
// Every Bound is below 2^16 (the Any draw) and count at most
// kMaxNoiseTones. Plain: no running sum can reach the limits, so the
// tones simply add up and their Base values are added once, with the
// first tone.
template <class V, int Op, bool Plain>
struct NoiseSum {
  using Vec = typename V::Vec;
  // A tone's value for the high halves hi and the entries t of its carry
  // table (see FillNoiseCarry); Plain leaves its Base out.
  static Vec Value(const NoiseValues<V>& v, Vec hi, Vec t) {
    const Vec r = V::IncWhereBelow(V::MulHiU(hi, v.Bound), t, V::MulLo(hi, v.Bound));
    if constexpr (Plain)
      return V::IncWhereBelow(r, r, v.Split);
    else
      return V::IncWhereBelow(V::Add(r, v.Base), r, v.Split);
  }
  // The first tone's sum: its value (and every Base, when Plain).
  static Vec First(Vec x, Vec bases) {
    if constexpr (Plain)
      return V::Add(x, bases);
    else if constexpr (Op == tonegen::detail::kClamp8)
      return V::Clamp8(x);
    else
      return x;
  }
  static Vec Next(Vec sum, Vec x) {
    if constexpr (Plain)
      return V::Add(sum, x);
    else if constexpr (Op == tonegen::detail::kSat16)
      return V::AddSat(sum, x);
    else
      return V::Clamp8(V::Add(sum, x));
  }
};

// Chains of jumps in flight per tone; with a group of tones two keep the
// multipliers busy (four measured no faster).
constexpr int kNoiseChains = 2;
// Tones summed in registers per pass over the block.
constexpr int32_t kNoiseGroup = 3;

// G tones in order over n frames, their sum in registers. Mode 0: the
// first tones, writing the block; 1: adding to it; 2: adding to it and
// writing whole vectors out as frames (the rest stays in the block).
template <class V, int Op, int Out, bool Plain, int Mode, int G>
void NoisePass(tonegen::detail::NoiseTone* tones, typename V::Vec bases, int16_t* acc, int32_t n,
               uint8_t* out) {
  using Vec = typename V::Vec;
  using Sum = NoiseSum<V, Op, Plain>;
  using Lanes = NoiseLanes<V, kNoiseChains>;
  constexpr int32_t L = V::Lanes, J = Lanes::J;
  constexpr int32_t frameBytes = kFrameBytes<Out>;
  Lanes lanes[G];
  NoiseValues<V> values[G];
  const uint16_t* carry[G];
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) {
    lanes[g].Start(tones[g].Walk);
    values[g] = NoiseValues<V>::From(tones[g].Draws);
    carry[g] = tones[g].Draws.Carry;
  }
  const Vec factor = Lanes::Factor();
  // Forced inline: with G tones GCC would otherwise call it per vector.
  auto put = [&](int32_t at, int j) __attribute__((always_inline)) {
    auto value = [&](int g) __attribute__((always_inline)) {
      return Sum::Value(values[g], lanes[g].High[j], lanes[g].At(carry[g], j));
    };
    Vec y = Mode == 0 ? Sum::First(value(0), bases) : Sum::Next(V::Load(acc + at), value(0));
#pragma GCC unroll 4
    for (int g = 1; g < G; ++g) y = Sum::Next(y, value(g));
    if (Mode == 2 && at + L <= n)
      StoreVector<V, Out>(out + static_cast<size_t>(at) * frameBytes, y);
    else
      V::Store(acc + at, y);
  };
  int32_t i = 0;
  for (; i + J <= n; i += J) {
#pragma GCC unroll 8
    for (int j = 0; j < kNoiseChains; ++j) put(i + j * L, j);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) lanes[g].Jump(factor);
  }
  // The last block's rest, in whole vectors: the block has room.
#pragma GCC unroll 8
  for (int j = 0; j < kNoiseChains; ++j)
    if (i + j * L < n) put(i + j * L, j);
#pragma GCC unroll 4
  for (int g = 0; g < G; ++g) lanes[g].Keep(tones[g].Walk, n);
}

template <class V, int Op, int Out, bool Plain, int Mode>
void NoisePassOf(tonegen::detail::NoiseTone* tones, int32_t g, typename V::Vec bases, int16_t* acc,
                 int32_t n, uint8_t* out) {
  static_assert(kNoiseGroup <= 3, "one case per group size");
  if (g == 3) return NoisePass<V, Op, Out, Plain, Mode, 3>(tones, bases, acc, n, out);
  if (g == 2) return NoisePass<V, Op, Out, Plain, Mode, 2>(tones, bases, acc, n, out);
  NoisePass<V, Op, Out, Plain, Mode, 1>(tones, bases, acc, n, out);
}

template <class V, int Op, int Out, bool Plain>
void MixNoiseAs(tonegen::detail::NoiseTone* t, int32_t count, int32_t n, uint8_t* out) {
  using Vec = typename V::Vec;
  constexpr int32_t L = V::Lanes;
  alignas(64) int16_t acc[tonegen::detail::kBlockFrames + tonegen::detail::kKernelPad];
  static_assert(tonegen::detail::kKernelPad >= L, "a vector past the block's end");
  uint32_t bases = 0;
  for (int32_t k = 0; k < count; ++k) bases += static_cast<uint32_t>(t[k].Draws.Base);
  const Vec allBases = NoiseValues<V>::Splat(bases);
  // Groups as even as they come, the first written, the last writing out.
  const int32_t groups = (count + kNoiseGroup - 1) / kNoiseGroup;
  int32_t k = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t size = (count - k) / (groups - g);
    if (g == 0 && groups == 1) {
      // A lone group has nothing to add to: its block is written out.
      NoisePassOf<V, Op, Out, Plain, 0>(t, size, allBases, acc, n, out);
      WriteFrames<V>(acc, n, Out < 2, Out & 1, out);
      return;
    }
    if (g == 0)
      NoisePassOf<V, Op, Out, Plain, 0>(t, size, allBases, acc, n, out);
    else if (g + 1 < groups)
      NoisePassOf<V, Op, Out, Plain, 1>(t + k, size, allBases, acc, n, out);
    else
      NoisePassOf<V, Op, Out, Plain, 2>(t + k, size, allBases, acc, n, out);
    k += size;
  }
  // The frames of the last vector that the block's end cuts.
  const int32_t whole = n / L * L;
  if (whole < n)
    WriteFrames<V>(acc + whole, n - whole, Out < 2, Out & 1,
                   out + static_cast<size_t>(whole) * kFrameBytes<Out>);
}

// Whether every running sum of the tones' values stays within the
// limits of the mix, so that no clamp ever bites.
inline bool NoiseSumsStayInside(const tonegen::detail::NoiseTone* t, int32_t count, int op) {
  const int64_t limitLow = op == tonegen::detail::kSat16 ? -32768 : -128;
  const int64_t limitHigh = op == tonegen::detail::kSat16 ? 32767 : 127;
  int64_t low = 0, high = 0;
  for (int32_t k = 0; k < count; ++k) {
    const tonegen::detail::NoiseDraws& d = t[k].Draws;
    low += d.Base + (d.Split > 0 ? 1 : 0);  // r = 0
    high += d.Base + int64_t{d.Bound} - 1;   // r = Bound - 1, never below a Split < Bound
    if (low < limitLow || high > limitHigh) return false;
  }
  return true;
}

// A carry table for Bound (below 2^16), laid out like the cycle of the
// mix's lanes: at each place the complement of lo * Bound >> 16 for the
// low half lo there. The low half of hi * Bound carries into the draw
// exactly where it exceeds that entry, so the draw takes two multiplies
// and a compare, no multiply of the low half and no add.
template <class V>
void FillNoiseCarry(uint32_t bound, uint16_t* table) {
  using Vec = typename V::Vec;
  using Lanes = NoiseLanes<V, kNoiseChains>;
  const NoiseCycle<Lanes::J>& cycle = NoiseCycleOf<Lanes::J>();
  const Vec b = NoiseValues<V>::Splat(bound), ones = V::Splat(-1);
  static_assert((Lanes::kCycle + Lanes::J) % V::Lanes == 0, "whole vectors");
  for (int32_t k = 0; k < Lanes::kCycle + Lanes::J; k += V::Lanes) {
    const Vec below = V::MulHiU(Lanes::Load(cycle.Low + k), b);
    // ~x as -1 - x: x * -1 + -1.
    V::Store(reinterpret_cast<int16_t*>(table + k), V::Add(V::MulLo(below, ones), ones));
  }
}
template <class V>
constexpr int32_t kNoiseCarryLength =
    NoiseLanes<V, kNoiseChains>::kCycle + NoiseLanes<V, kNoiseChains>::J;

template <class V, int Op, bool Plain>
void MixNoiseFor(tonegen::detail::NoiseTone* t, int32_t count, int32_t n, bool is16, bool stereo,
                 uint8_t* out) {
  switch ((is16 ? 0 : 2) + (stereo ? 1 : 0)) {
    case 0: return MixNoiseAs<V, Op, 0, Plain>(t, count, n, out);
    case 1: return MixNoiseAs<V, Op, 1, Plain>(t, count, n, out);
    case 2: return MixNoiseAs<V, Op, 2, Plain>(t, count, n, out);
    default: return MixNoiseAs<V, Op, 3, Plain>(t, count, n, out);
  }
}

template <class V>
void MixNoise(tonegen::detail::NoiseTone* t, int32_t count, int32_t n, int op, bool is16,
              bool stereo, uint8_t* out) {
  using tonegen::detail::kSat16;
  using tonegen::detail::kClamp8;
  const bool plain = NoiseSumsStayInside(t, count, op);
  if (op == kSat16)
    return plain ? MixNoiseFor<V, kSat16, true>(t, count, n, is16, stereo, out)
                 : MixNoiseFor<V, kSat16, false>(t, count, n, is16, stereo, out);
  return plain ? MixNoiseFor<V, kClamp8, true>(t, count, n, is16, stereo, out)
               : MixNoiseFor<V, kClamp8, false>(t, count, n, is16, stereo, out);
}

}  // namespace
