#pragma once
// Kernel bodies shared by the per-instruction-set files. Everything here
// has internal linkage and uses no library templates, so each file
// compiles its own copy for its own instruction set and nothing leaks
// between them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "SynthEnvelope.h"
#include "SynthKernels.h"
#include "SynthTone.h"

namespace {

// Lane masks: Mask(r) loads from kMaskBits + 32 - r, the first r lanes set.
alignas(64) const int16_t kMaskBits[64] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// Stores op(acc, v), or the value alone when the accumulator is silence.
template <class V, int Op, bool First>
inline void Mix(int16_t* acc, typename V::Vec v) {
  if constexpr (Op == tonegen::detail::kSat16) {
    V::Store(acc, First ? v : V::AddSat(V::Load(acc), v));
  } else {
    V::Store(acc, V::Clamp8(First ? v : V::Add(V::Load(acc), v)));
  }
}

template <class V, int Op, bool First>
void AddValues(int16_t* acc, const int16_t* t, int32_t n) {
  for (int32_t i = 0; i < n; i += V::Lanes) Mix<V, Op, First>(acc + i, V::Load(t + i));
}

// Adds a run of table values at acc in whole vectors, the last one masked
// to its first lastLanes lanes (the others add zero or, for the first
// tone, are written again by the values that follow them).
template <class V, int Op, bool First>
inline void AddRun(int16_t* acc, const int16_t* t, int32_t vectors, int32_t lastLanes) {
  for (int32_t m = 0; m < vectors - 1; ++m)
    Mix<V, Op, First>(acc + m * V::Lanes, V::Load(t + m * V::Lanes));
  const int32_t at = (vectors - 1) * V::Lanes;
  Mix<V, Op, First>(acc + at, V::And(V::Load(t + at), V::Mask(lastLanes)));
}

// A period lying wholly inside the block takes the same number of vectors
// every time (its length is FirstLength or FirstLength + 1), so the loop is predictable; the
// period cut by the block's end is taken in two runs.
template <class V, int Op, bool First>
void AddPeriodic(tonegen::detail::PeriodWalk& w, int16_t* acc, int32_t n) {
  const int32_t perPeriod = (w.FirstLength + V::Lanes) / V::Lanes;  // covers FirstLength + 1 frames
  int32_t i = 0;
  while (i < n) {
    if (w.Index == 0 && w.Length <= n - i) {
      AddRun<V, Op, First>(acc + i, w.Table, perPeriod, w.Length - (perPeriod - 1) * V::Lanes);
      i += w.Length;
      tonegen::detail::NextPeriod(w);
      continue;
    }
    const int32_t c = w.Length - w.Index < n - i ? w.Length - w.Index : n - i;
    const int32_t vectors = (c + V::Lanes - 1) / V::Lanes;
    AddRun<V, Op, First>(acc + i, w.Table + w.Index, vectors, c - (vectors - 1) * V::Lanes);
    i += c;
    w.Index += c;
    if (w.Index == w.Length) tonegen::detail::NextPeriod(w);
  }
}

template <class V>
void WriteFrames(const int16_t* acc, int32_t n, bool Is16, bool Stereo, uint8_t* out) {
  int32_t i = 0;
  if (Is16 && !Stereo) {
    std::memcpy(out, acc, static_cast<size_t>(n) * 2);
  } else if (Is16) {
    for (; i + V::Lanes <= n; i += V::Lanes) V::StoreTwice16(out + 4 * i, V::Load(acc + i));
    for (; i < n; ++i) {
      const uint32_t w = static_cast<uint16_t>(acc[i]) * 0x10001u;
      std::memcpy(out + 4 * i, &w, 4);
    }
  } else if (!Stereo) {
    for (; i + V::Lanes <= n; i += V::Lanes) V::StoreBytes(out + i, V::Load(acc + i));
    for (; i < n; ++i) out[i] = static_cast<uint8_t>(acc[i] + 128);
  } else {
    for (; i + V::Lanes <= n; i += V::Lanes) V::StoreBytesTwice(out + 2 * i, V::Load(acc + i));
    for (; i < n; ++i) out[2 * i] = out[2 * i + 1] = static_cast<uint8_t>(acc[i] + 128);
  }
}

// The ends of periods Number, Number + 1, ... (ends[0] .. ends[count - 1]),
// counted from the block's first frame. The end of period k is
// Trunc(k * Period) in extended precision, each on its own, so there is no
// chain from period to period and four are taken at a time in doubles.
// The double product is within far less than kMargin of the extended one,
// so it settles the truncation unless its fraction lies within kMargin of
// 0 or 1. That test is one compare without a branch: with d = fraction -
// 1/2, the product is near an integer exactly when d * d >= (1/2 -
// kMargin)^2. The near ones are listed without a branch too (each index is
// written, the count moves on only for a near one) and then redone exactly.
// The ends are counted from the block's first frame, so they fit 32 bits.
template <class V>
void FindPeriodEnds(const tonegen::detail::PeriodWalk& w, int64_t first, int32_t count,
                    int32_t* ends, int32_t* redo) {
  typedef double Double4 __attribute__((vector_size(32)));
  typedef int32_t Int32x4 __attribute__((vector_size(16)));
  typedef int64_t Int64x4 __attribute__((vector_size(32)));
  const auto first32 = static_cast<int32_t>(first);  // frames stay below 2^31
  constexpr double kMargin = 1e-6;
  constexpr double kNear = (0.5 - kMargin) * (0.5 - kMargin);
  ends[0] = w.Length - w.Index;
  int32_t near = 0;
  const double k = w.Number;
  Double4 k4 = {k + 1, k + 2, k + 3, k + 4};
  const Double4 p4 = {w.Period, w.Period, w.Period, w.Period};
  // Four products at a time (past count they are harmless extras).
  if constexpr (V::kCheapFma) {
    // With FMA the exact product is x + r, r the remainder. Trunc(x) is the
    // answer unless x is an integer m while r < 0: then the extended
    // rounding reaches m only when -r is at most half a 64-bit unit just
    // below m (2^(E - 64) for 2^E < m < 2^(E + 1), 2^(E - 65) for m = 2^E;
    // a tie goes to m, whose last mantissa bit is 0). No list, no redo.
    typedef uint64_t Bits4 __attribute__((vector_size(32)));
    for (int32_t i = 1; i < count; i += 4, k4 += 4.0) {
      const Double4 x = k4 * p4;
      Double4 r;
      V::FmaError(k4, p4, x, r);
      const Int32x4 e = __builtin_convertvector(x, Int32x4);  // truncates; x < 2^31
      const Bits4 bits = reinterpret_cast<Bits4>(x);
      const Bits4 powerOfTwo = reinterpret_cast<Bits4>((bits & ((uint64_t{1} << 52) - 1)) == 0);
      const Bits4 halfBits = (bits & (uint64_t{0x7FF} << 52)) - (uint64_t{64} << 52) -
                             (powerOfTwo & (uint64_t{1} << 52));
      const Double4 half = reinterpret_cast<Double4>(halfBits);
      const Int64x4 below = (__builtin_convertvector(e, Double4) == x) & (-r > half);
      const Int32x4 rel = e + __builtin_convertvector(below, Int32x4) - first32;
      std::memcpy(ends + i, &rel, sizeof rel);
    }
    return;
  }
  for (int32_t i = 1; i < count; i += 4, k4 += 4.0) {
    const Double4 x = k4 * p4;
    const Int32x4 e = __builtin_convertvector(x, Int32x4);  // truncates; x < 2^31
    const Double4 d = x - __builtin_convertvector(e, Double4) - 0.5;
    const Int64x4 isNear = d * d >= kNear;  // lanes: -1 near, 0 clear
    const Int32x4 rel = e - first32;
    std::memcpy(ends + i, &rel, sizeof rel);
    for (int32_t j = 0; j < 4; ++j) {
      redo[near] = i + j;
      near -= static_cast<int32_t>(isNear[j]);
    }
  }
  for (int32_t b = 0; b < near; ++b)
    ends[redo[b]] = static_cast<int32_t>(
        tonegen::detail::PeriodEnd(w.Period, w.Number + redo[b]) - first);
}

// Writes the offset of every vector of the block and returns the number
// of the period (counted from the block's first) that holds the block's
// last frame. A period reads from the table of its length, starting at
// its first vector's first frame, and stores its vectors' offsets with a
// fixed number of 8-wide stores (the next period overwrites the surplus).
// Where each period's vectors begin and what they read is worked out for
// eight periods at a time first, so the loop over the periods does little
// more than store, and no loop depends on the data but that one.
// bounds[i] is where period i starts (bounds[0] <= 0) and bounds[i + 1]
// where it ends, for every period up to count rounded up to 8, plus one.
template <class V>
int32_t WriteOffsets(tonegen::detail::FusedTone& f, const int32_t* bounds, int32_t count,
                     int32_t n) {
  typedef int32_t Int32x8 __attribute__((vector_size(32)));
  typedef uint32_t Uint32x8 __attribute__((vector_size(32)));
  constexpr int32_t L = V::Lanes;
  static_assert((L & (L - 1)) == 0, "lanes come in powers of two");
  constexpr int kShift = __builtin_ctz(L);
  constexpr int32_t kMaxEnds = tonegen::detail::kBlockFrames / L + 8;
  constexpr int32_t kStep = 2 * L;  // bytes per vector of values
  const int32_t n0 = f.Walk->FirstLength;
  const int32_t perPeriod = (n0 + L) / L;  // vectors starting in FirstLength + 1 frames, at most
  const int32_t stores = ((perPeriod < kMaxEnds ? perPeriod : kMaxEnds) + 7) / 8;
  const Int32x8 table0 = Int32x8{} + static_cast<int32_t>(f.Unrolled[0] - f.Pool) * 2;
  const Int32x8 table1 = Int32x8{} + static_cast<int32_t>(f.Unrolled[1] - f.Pool) * 2;
  alignas(32) int32_t firstVector[kMaxEnds + 8];  // per period: the first vector starting in it
  alignas(32) int32_t offset[kMaxEnds + 8];       // per period: where that vector reads
  Int32x8 outside = {}, ended = {};
  for (int32_t i = 0; i < count; i += 8) {
    Int32x8 start, end;
    std::memcpy(&start, bounds + i, sizeof start);
    std::memcpy(&end, bounds + i + 1, sizeof end);
    const Int32x8 len = end - start;
    outside |= reinterpret_cast<Int32x8>(reinterpret_cast<Uint32x8>(len - n0) > 1u);
    ended -= end < n;  // lanes: -1 where the period ends inside the block
    Int32x8 v0 = (start + (L - 1)) >> kShift;  // ceil(start / L), also below 0
    v0 = v0 > 0 ? v0 : 0;
    const Int32x8 at = (len == n0 ? table0 : table1) + (v0 * L - start) * 2;
    std::memcpy(firstVector + i, &v0, sizeof v0);
    std::memcpy(offset + i, &at, sizeof at);
  }
  int32_t last = 0;
  for (int32_t j = 0; j < 8; ++j) {
    if (outside[j]) throw std::logic_error("period outside its table");
    last += ended[j];
  }
  const Int32x8 iota = {0, kStep, 2 * kStep, 3 * kStep, 4 * kStep, 5 * kStep, 6 * kStep, 7 * kStep};
  int32_t* const offsets = f.Offsets;  // read once: the stores below may alias it
  for (int32_t i = 0; i <= last; ++i) {
    Int32x8 q = offset[i] + iota;
    int32_t* d = offsets + firstVector[i];
    for (int32_t m = 0; m < stores; ++m, q += 8 * kStep) std::memcpy(d + 8 * m, &q, sizeof q);
  }
  return last;
}

// Plans a block of n frames for a fused tone and moves its walk on.
template <class V>
void PlanPeriods(tonegen::detail::FusedTone& f, int32_t n) {
  constexpr int32_t kMaxEnds = tonegen::detail::kBlockFrames / V::Lanes + 8;
  tonegen::detail::PeriodWalk& w = *f.Walk;
  int32_t bounds[kMaxEnds + 16];  // bounds[i]: where period i starts
  int32_t redo[kMaxEnds + 16];
  const int64_t first = w.End - w.Length + w.Index;  // the block's first frame
  // Enough periods to pass the block's end, the last one past it.
  const int32_t count = (n + w.Index) / w.FirstLength + 2;
  bounds[0] = -w.Index;
  int32_t* ends = bounds + 1;  // ends[i] = bounds[i + 1]
  FindPeriodEnds<V>(w, first, (count + 8) & ~7, ends, redo);
  const int32_t i = WriteOffsets<V>(f, bounds, count, n);
  // The next block starts inside period i or, when it ends with the
  // block, at the next one.
  if (ends[i] == n) {
    w.Number += i + 1;
    w.Length = ends[i + 1] - ends[i];
    w.Index = 0;
    w.End = first + ends[i + 1];
  } else {
    w.Number += i;
    w.Length = ends[i] - bounds[i];
    w.Index = n - bounds[i];
    w.End = first + ends[i];
  }
}

// Writes one vector of values as frames in output form Out (0: 16-bit
// mono, 1: 16-bit stereo, 2: 8-bit mono, 3: 8-bit stereo).
template <class V, int Out>
inline void StoreVector(uint8_t* o, typename V::Vec x) {
  if constexpr (Out == 0)
    std::memcpy(o, &x, sizeof x);
  else if constexpr (Out == 1)
    V::StoreTwice16(o, x);
  else if constexpr (Out == 2)
    V::StoreBytes(o, x);
  else
    V::StoreBytesTwice(o, x);
}

// Sums the tones a vector at a time in registers and writes each vector's
// frames straight out: no accumulator to store and load again. A fixed
// Count (1..9, the usual numbers of tones) keeps the plans in registers;
// 0 takes count at run time.
template <class V, int Op, int Out, int Count>
void MixAllAs(const tonegen::detail::FusedTone* t, int32_t count, int32_t n, uint8_t* out) {
  using Vec = typename V::Vec;
  constexpr int32_t L = V::Lanes;
  constexpr int32_t kMax = Count ? Count : 1;
  const int32_t tones = Count ? Count : count;
  const int32_t* plan[kMax];
  const char* base = reinterpret_cast<const char*>(t[0].Pool);
#pragma GCC unroll 16
  for (int32_t i = 0; i < kMax; ++i) plan[i] = t[i].Offsets;
  auto at = [&](int32_t i, int32_t v) {
    return reinterpret_cast<const int16_t*>(base + (Count ? plan[i][v] : t[i].Offsets[v]));
  };
  auto sum = [&](int32_t v) {
    Vec x = V::Load(at(0, v));
    if constexpr (Op == tonegen::detail::kClamp8) x = V::Clamp8(x);
#pragma GCC unroll 16
    for (int32_t i = 1; i < tones; ++i) {
      const Vec y = V::Load(at(i, v));
      if constexpr (Op == tonegen::detail::kSat16)
        x = V::AddSat(x, y);
      else
        x = V::Clamp8(V::Add(x, y));
    }
    return x;
  };
  constexpr bool is16 = Out < 2, stereo = Out & 1;
  constexpr int32_t frameBytes = (is16 ? 2 : 1) * (stereo ? 2 : 1);
  const int32_t full = n / L;
  for (int32_t v = 0; v < full; ++v) {
    const Vec x = sum(v);
    StoreVector<V, Out>(out + static_cast<size_t>(v) * L * frameBytes, x);
  }
  if (const int32_t rest = n - full * L) {
    alignas(64) int16_t tail[L];
    V::Store(tail, sum(full));
    WriteFrames<V>(tail, rest, is16, stereo, out + static_cast<size_t>(full) * L * frameBytes);
  }
}

template <class V, int Op, int Out>
void MixAllCounted(const tonegen::detail::FusedTone* t, int32_t count, int32_t n, uint8_t* out) {
  switch (count) {
    case 1: return MixAllAs<V, Op, Out, 1>(t, count, n, out);
    case 2: return MixAllAs<V, Op, Out, 2>(t, count, n, out);
    case 3: return MixAllAs<V, Op, Out, 3>(t, count, n, out);
    case 4: return MixAllAs<V, Op, Out, 4>(t, count, n, out);
    case 5: return MixAllAs<V, Op, Out, 5>(t, count, n, out);
    case 6: return MixAllAs<V, Op, Out, 6>(t, count, n, out);
    case 7: return MixAllAs<V, Op, Out, 7>(t, count, n, out);
    case 8: return MixAllAs<V, Op, Out, 8>(t, count, n, out);
    case 9: return MixAllAs<V, Op, Out, 9>(t, count, n, out);
    default: return MixAllAs<V, Op, Out, 0>(t, count, n, out);
  }
}

template <class V>
void MixAll(const tonegen::detail::FusedTone* t, int32_t count, int32_t n, int op, bool is16,
            bool stereo, uint8_t* out) {
  using tonegen::detail::kSat16;
  using tonegen::detail::kClamp8;
  const int form = (is16 ? 0 : 2) + (stereo ? 1 : 0);
  if (op == kSat16) {
    switch (form) {
      case 0: return MixAllCounted<V, kSat16, 0>(t, count, n, out);
      case 1: return MixAllCounted<V, kSat16, 1>(t, count, n, out);
      case 2: return MixAllCounted<V, kSat16, 2>(t, count, n, out);
      default: return MixAllCounted<V, kSat16, 3>(t, count, n, out);
    }
  }
  switch (form) {
    case 0: return MixAllCounted<V, kClamp8, 0>(t, count, n, out);
    case 1: return MixAllCounted<V, kClamp8, 1>(t, count, n, out);
    case 2: return MixAllCounted<V, kClamp8, 2>(t, count, n, out);
    default: return MixAllCounted<V, kClamp8, 3>(t, count, n, out);
  }
}

// The generator's step, seed * kRandMul + 1 modulo 2^32, composed with
// itself: Jump[i] takes a seed i + 1 steps on, seed * Mul + Add.
constexpr uint32_t kRandMul = 134775813u;
struct NoiseJumps {
  uint32_t Mul[64], Add[64];
};
constexpr NoiseJumps MakeNoiseJumps() {
  NoiseJumps j{};
  uint32_t m = 1, a = 0;
  for (int i = 0; i < 64; ++i) {
    m *= kRandMul;
    a = a * kRandMul + 1u;
    j.Mul[i] = m;
    j.Add[i] = a;
  }
  return j;
}
constexpr NoiseJumps kNoiseJumps = MakeNoiseJumps();
// The step backwards: kRandMul is odd, so it has an inverse modulo 2^32.
constexpr uint32_t MakeRandMulInverse() {
  uint32_t x = kRandMul;  // right in 3 bits; each round doubles them
  for (int i = 0; i < 4; ++i) x *= 2u - kRandMul * x;
  return x;
}
constexpr uint32_t kRandMulInverse = MakeRandMulInverse();
static_assert(kRandMul * kRandMulInverse == 1u);

// The low 16 bits of a seed step on by themselves (the high bits never
// reach them) through all 2^16 values in one cycle: Low[k] is the low
// half k steps after 0. A jump of J steps takes the high half h to h * ml
// + Jump[k] (modulo 2^16, m = mh:ml and a = ah:al the jump's factor and
// addend), where Jump[k] = low * mh + ((low * ml + al) >> 16) + ah depends
// on the low half low = Low[k] alone. So lanes of consecutive draws read
// both from consecutive places; the tables run J places past the cycle's
// end into its start again, so a vector read never wraps.
template <int J>
struct NoiseCycle {
  static constexpr int32_t kLength = 65536;
  uint16_t Low[kLength + J];
  uint16_t Jump[kLength + J];
};
template <int J>
const NoiseCycle<J>& NoiseCycleOf() {
  static NoiseCycle<J> cycle;
  static const bool filled = [] {
    const uint32_t m = kNoiseJumps.Mul[J - 1], a = kNoiseJumps.Add[J - 1];
    uint32_t low = 0;
    for (int32_t k = 0; k < NoiseCycle<J>::kLength + J; ++k) {
      cycle.Low[k] = static_cast<uint16_t>(low);
      const uint32_t carried = (low * (m & 0xFFFFu) + (a & 0xFFFFu)) >> 16;
      cycle.Jump[k] = static_cast<uint16_t>(low * (m >> 16) + carried + (a >> 16));
      low = (low * kRandMul + 1u) & 0xFFFFu;
    }
    return true;
  }();
  (void)filled;
  return cycle;
}
// Where the low half x lies in the cycle: k with Low[k] = x. Jumping 2^i
// steps keeps the low i bits and flips bit i, so the bits of k fall out
// one at a time from the lowest.
inline uint32_t NoiseCyclePlace(uint32_t x) {
  uint32_t k = 0, at = 0, m = kRandMul, a = 1;  // m, a: the jump of 2^i steps
  for (int i = 0; i < 16; ++i) {
    if (((at ^ x) >> i) & 1u) {
      at = (at * m + a) & 0xFFFFu;
      k |= 1u << i;
    }
    a = a * m + a;
    m *= m;
  }
  return k;
}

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
// the high halves in registers, the low halves read from the cycle. Two
// sets of lanes hold the next J = 2 * Lanes draws, and each lane jumps J
// steps at a time: two chains of multiplies in flight.
template <class V>
struct NoiseLanes {
  using Vec = typename V::Vec;
  static constexpr int32_t L = V::Lanes, J = 2 * L;
  static_assert(J <= 64, "one jump per lane");
  static_assert(tonegen::detail::kBlockFrames % J == 0, "blocks keep the lanes");
  static constexpr int32_t kCycle = NoiseCycle<J>::kLength;

  const NoiseCycle<J>* Cycle;
  Vec High[2];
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
    High[0] = Load(w.High);
    High[1] = Load(w.High + L);
    Index = w.Index;
  }
  Vec Low(int j) const { return Load(Cycle->Low + Index + j * L); }
  void Jump(Vec factor) {
    High[0] = V::Add(V::MulLo(High[0], factor), Load(Cycle->Jump + Index));
    High[1] = V::Add(V::MulLo(High[1], factor), Load(Cycle->Jump + Index + L));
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
    V::Store(reinterpret_cast<int16_t*>(w.High), High[0]);
    V::Store(reinterpret_cast<int16_t*>(w.High + L), High[1]);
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

// Noise tones alone, summed two vectors at a time in registers and
// written straight out: no accumulator, and the image is written evenly
// while the draws are worked out. Every Bound is below 2^16 (the Any
// draw) and count at most kMaxNoiseTones. Plain: no running sum can
// reach the limits, so the tones simply add up and their Base values
// are added once.
template <class V, int Op, int Out, bool Plain>
void MixNoiseAs(tonegen::detail::NoiseTone* t, int32_t count, int32_t n, uint8_t* out) {
  using Vec = typename V::Vec;
  using Lanes = NoiseLanes<V>;
  constexpr int32_t L = V::Lanes, J = 2 * L;
  Lanes lanes[tonegen::detail::kMaxNoiseTones];
  NoiseValues<V> values[tonegen::detail::kMaxNoiseTones];
  uint32_t bases = 0;
  for (int32_t k = 0; k < count; ++k) {
    lanes[k].Start(t[k].Walk);
    values[k] = NoiseValues<V>::From(t[k].Draws);
    bases += static_cast<uint32_t>(t[k].Draws.Base);
  }
  const Vec factor = Lanes::Factor(), allBases = NoiseValues<V>::Splat(bases);
  // Tone k's draws for lane set j.
  auto draw = [&](int32_t k, int j) {
    const NoiseValues<V>& v = values[k];
    const Vec hi = lanes[k].High[j], below = V::MulHiU(lanes[k].Low(j), v.Bound);
    return V::IncWhereBelow(V::MulHiU(hi, v.Bound), V::Add(V::MulLo(hi, v.Bound), below), below);
  };
  // The sums of the next J frames; the lanes move on past them.
  auto sum = [&](Vec& x0, Vec& x1) {
    if constexpr (Plain) {
      x0 = x1 = allBases;
      for (int32_t k = 0; k < count; ++k) {
        const Vec r0 = draw(k, 0), r1 = draw(k, 1);
        x0 = V::IncWhereBelow(V::Add(x0, r0), r0, values[k].Split);
        x1 = V::IncWhereBelow(V::Add(x1, r1), r1, values[k].Split);
        lanes[k].Jump(factor);
      }
      return;
    }
    auto value = [&](int32_t k, int j) {
      return values[k].template Of<kDrawAny>(lanes[k].High[j], lanes[k].Low(j));
    };
    x0 = value(0, 0);
    x1 = value(0, 1);
    if constexpr (Op == tonegen::detail::kClamp8) {
      x0 = V::Clamp8(x0);
      x1 = V::Clamp8(x1);
    }
    lanes[0].Jump(factor);
    for (int32_t k = 1; k < count; ++k) {
      const Vec y0 = value(k, 0), y1 = value(k, 1);
      if constexpr (Op == tonegen::detail::kSat16) {
        x0 = V::AddSat(x0, y0);
        x1 = V::AddSat(x1, y1);
      } else {
        x0 = V::Clamp8(V::Add(x0, y0));
        x1 = V::Clamp8(V::Add(x1, y1));
      }
      lanes[k].Jump(factor);
    }
  };
  constexpr bool is16 = Out < 2, stereo = Out & 1;
  constexpr int32_t frameBytes = (is16 ? 2 : 1) * (stereo ? 2 : 1);
  auto store = [](uint8_t* o, Vec x) { StoreVector<V, Out>(o, x); };
  int32_t i = 0;
  for (; i + J <= n; i += J) {
    Vec x0, x1;
    sum(x0, x1);
    store(out + static_cast<size_t>(i) * frameBytes, x0);
    store(out + static_cast<size_t>(i + L) * frameBytes, x1);
  }
  if (i < n) {
    alignas(64) int16_t tail[J];
    Vec x0, x1;
    sum(x0, x1);
    V::Store(tail, x0);
    V::Store(tail + L, x1);
    WriteFrames<V>(tail, n - i, is16, stereo, out + static_cast<size_t>(i) * frameBytes);
  }
  for (int32_t k = 0; k < count; ++k) lanes[k].Keep(t[k].Walk, n);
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

// The envelope. Each run's values are shaped and written straight out as
// frames, so the stores to the image overlap the arithmetic.

// Frame layouts of the image.
enum FrameForm { k16Mono = 0, k16Stereo = 1, k8Mono = 2, k8Stereo = 3 };
template <int Form>
constexpr int32_t kFrameBytes = (Form < k8Mono ? 2 : 1) * (Form & 1 ? 2 : 1);

// Vectors of W lanes (the sizes spelled out, as for the noise).
template <int W>
struct LaneVectors;
template <>
struct LaneVectors<4> {
  typedef double D __attribute__((vector_size(32)));
  typedef int64_t L __attribute__((vector_size(32)));
  typedef float F __attribute__((vector_size(16)));
  typedef int32_t I __attribute__((vector_size(16)));
  typedef uint32_t U __attribute__((vector_size(16)));
  typedef int16_t S __attribute__((vector_size(8)));
  typedef uint16_t H __attribute__((vector_size(8)));
  typedef uint8_t B __attribute__((vector_size(4)));
};
template <>
struct LaneVectors<8> {
  typedef double D __attribute__((vector_size(64)));
  typedef int64_t L __attribute__((vector_size(64)));
  typedef float F __attribute__((vector_size(32)));
  typedef int32_t I __attribute__((vector_size(32)));
  typedef uint32_t U __attribute__((vector_size(32)));
  typedef int16_t S __attribute__((vector_size(16)));
  typedef uint16_t H __attribute__((vector_size(16)));
  typedef uint8_t B __attribute__((vector_size(8)));
};
template <>
struct LaneVectors<16> {
  typedef float F __attribute__((vector_size(64)));
  typedef int32_t I __attribute__((vector_size(64)));
  typedef uint32_t U __attribute__((vector_size(64)));
  typedef int16_t S __attribute__((vector_size(32)));
  typedef uint16_t H __attribute__((vector_size(32)));
  typedef uint8_t B __attribute__((vector_size(16)));
};

// Whether two vectors hold the same bits, in plain code: the words of
// their difference or'ed together.
template <class I>
inline bool SameBits(const I& a, const I& b) {
  const I d = a ^ b;
  uint64_t words[sizeof(I) / 8];
  std::memcpy(words, &d, sizeof words);
  uint64_t any = 0;
  for (uint64_t w : words) any |= w;
  return any == 0;
}

// Sign-extends as many 16-bit values from p as I has 32-bit lanes.
template <class I>
inline void WidenPlain(const int16_t* p, I& out) {
  typename LaneVectors<sizeof(I) / 4>::S s;
  std::memcpy(&s, p, sizeof s);
  out = __builtin_convertvector(s, I);
}

// The envelope's helpers on four doubles lane by lane, for instruction
// sets without an instruction for them (the portable and SSE2 kernels
// take them over).
struct LaneByLane {
  // Toward zero through 32-bit integers (the values lie within 2^15).
  template <class D>
  static void TruncDoubles(const D& v, D& t) {
    typedef int32_t I4 __attribute__((vector_size(16)));
    t = __builtin_convertvector(__builtin_convertvector(v, I4), D);
  }
  template <class L>
  static bool AllZero(const L& m) {
    return (m[0] | m[1] | m[2] | m[3]) == 0;
  }
  // One fused multiply-add per lane: an instruction on arm64, the
  // library's exact one elsewhere.
  template <class D>
  static void FmaError(const D& a, const D& b, const D& p, D& e) {
    e = D{std::fma(a[0], b[0], -p[0]), std::fma(a[1], b[1], -p[1]),
          std::fma(a[2], b[2], -p[2]), std::fma(a[3], b[3], -p[3])};
  }
  // Whether two vectors agree everywhere.
  template <class I>
  static bool Same(const I& a, const I& b) {
    return SameBits(a, b);
  }
  template <class I>
  static void Widen(const int16_t* p, I& out) {
    WidenPlain(p, out);
  }
};

// Writes shaped values (32-bit lanes, cut to 16 bits like the samples) as
// frames: 16-bit words or bytes value + 128, in stereo each value twice.
template <int Form, class I>
inline void PutFrames(uint8_t* out, const I& t) {
  constexpr int W = sizeof(I) / 4;
  using LV = LaneVectors<W>;
  using U = typename LV::U;
  if constexpr (Form == k16Mono) {
    const typename LV::S s = __builtin_convertvector(t, typename LV::S);
    std::memcpy(out, &s, sizeof s);
  } else if constexpr (Form == k16Stereo) {
    const U u = reinterpret_cast<U>(t) & 0xFFFFu;
    const U w = u | (u << 16);
    std::memcpy(out, &w, sizeof w);
  } else if constexpr (Form == k8Mono) {
    const typename LV::B b = __builtin_convertvector(t + 128, typename LV::B);
    std::memcpy(out, &b, sizeof b);
  } else {
    const U u = reinterpret_cast<U>(t + 128) & 0xFFu;
    const typename LV::H h = __builtin_convertvector(u | (u << 8), typename LV::H);
    std::memcpy(out, &h, sizeof h);
  }
}

template <int Form>
inline void PutFrame(uint8_t* out, int32_t t) {
  const auto word = static_cast<uint16_t>(t);
  const auto byte = static_cast<uint8_t>(t + 128);
  if constexpr (Form == k16Mono) {
    std::memcpy(out, &word, 2);
  } else if constexpr (Form == k16Stereo) {
    const uint32_t w = word * 0x10001u;
    std::memcpy(out, &w, 4);
  } else {
    out[0] = byte;
    if constexpr (Form == k8Stereo) out[1] = byte;
  }
}

// The exact way, V::ShapeDoubles values at a time in doubles: m * x is an
// exact integer (below 2^53) and p = m * x * factor its product rounded to
// a double. Trunc(p) is the extended result unless p is an integer k while
// the exact product is not: elsewhere no integer lies between p and the
// exact value, so the 64-bit rounding truncates alike.
// At an integer k the exact product is k + e (FmaError gives e exactly).
// Rounded to 64 bits it stays k unless e points toward zero by more than
// half the 64-bit spacing just below |k|; then it truncates to k minus its
// sign. That spacing is the double spacing there times 2^-11, so the double
// sum k + e * 2^11 rounds to k exactly when the 64-bit one does (ties go to
// k both ways, its last bits being 0), and otherwise lands strictly between
// k and k minus its sign: its truncation is the answer. An e pointing away
// from zero stays below the next integer either way.
template <class V, int Form, bool Subtract>
void ShapeExact(const int16_t* x, int32_t n, int64_t m0, int32_t step, double factor,
                uint8_t* out) {
  constexpr int32_t W = V::ShapeDoubles;
  using D = typename LaneVectors<W>::D;
  using L = typename LaneVectors<W>::L;
  using I = typename LaneVectors<W>::I;
  const double m0d = static_cast<double>(m0), stepd = step;
  D m;
  for (int32_t j = 0; j < W; ++j) m[j] = m0d + j * stepd;
  const D dm = D{} + W * stepd, u = D{} + factor;
  int32_t i = 0;
  for (; i + W <= n; i += W, m += dm) {
    I xi;
    V::Widen(x + i, xi);
    const D prod = m * __builtin_convertvector(xi, D);
    const D p = prod * u;
    D whole;
    V::TruncDoubles(p, whole);
    const L integral = whole == p;
    D z = p;
    // With FMA in hardware the remainder costs less than a branch on
    // integral values (common: silence, exact levels); without, only those
    // pay for it.
    if (V::kCheapFma || !V::AllZero(integral)) {
      D e;
      V::FmaError(prod, u, p, e);
      z = integral ? p + e * 2048.0 : p;
    }
    I t = __builtin_convertvector(z, I);  // truncates; |z| <= 2^16
    if constexpr (Subtract) t = xi - t;
    PutFrames<Form>(out + i * kFrameBytes<Form>, t);
  }
  for (; i < n; ++i) {
    auto t = static_cast<int32_t>(
        tonegen::detail::TruncExtendedProduct((m0 + int64_t{step} * i) * x[i], factor));
    if constexpr (Subtract) t = x[i] - t;
    PutFrame<Form>(out + i * kFrameBytes<Form>, t);
  }
}

// A ramp, V::ShapeFloats values at a time in floats. The multiplier m is
// exact as a float (|m| < 2^24); the factor is widened by 2^-22 each way
// and the two products x * (m * factor) taken. Each float rounding moves
// them by at most 2^-24 of their size, three roundings together less than
// the widening, so the two bracket the exact product and its rounding to
// 64 bits (which moves it by 2^-64 at most). Where both truncate alike
// that is the answer; where not (an integer within about 2^-22 of the
// product: exact products, rare otherwise) the exact way decides.
template <class V, int Form, bool Subtract>
void ShapeRamp(const int16_t* x, int32_t n, int64_t m0, int32_t step, double factor,
               uint8_t* out) {
  constexpr int32_t W = V::ShapeFloats;
  static_assert(W % V::ShapeDoubles == 0, "the exact way covers a float vector");
  using F = typename LaneVectors<W>::F;
  using I = typename LaneVectors<W>::I;
  constexpr int64_t kExactFloat = int64_t{1} << 24;
  const int64_t mLast = m0 + int64_t{step} * n;
  if (m0 <= -kExactFloat || m0 >= kExactFloat || mLast <= -kExactFloat || mLast >= kExactFloat)
    return ShapeExact<V, Form, Subtract>(x, n, m0, step, factor, out);
  constexpr double kWiden = 0x1p-22;
  const F up = F{} + static_cast<float>(factor * (1 + kWiden));
  const F down = F{} + static_cast<float>(factor * (1 - kWiden));
  F m;
  for (int32_t j = 0; j < W; ++j) m[j] = static_cast<float>(m0 + int64_t{step} * j);
  const F dm = F{} + static_cast<float>(W * step);
  int32_t i = 0;
  for (; i + W <= n; i += W, m += dm) {
    I xi;
    V::Widen(x + i, xi);
    const F xf = __builtin_convertvector(xi, F);
    const I above = __builtin_convertvector(xf * (m * up), I);
    const I below = __builtin_convertvector(xf * (m * down), I);
    uint8_t* o = out + i * kFrameBytes<Form>;
    if (!V::Same(above, below)) {
      ShapeExact<V, Form, Subtract>(x + i, W, m0 + int64_t{step} * i, step, factor, o);
      continue;
    }
    PutFrames<Form>(o, Subtract ? xi - above : above);
  }
  if (i < n)
    ShapeExact<V, Form, Subtract>(x + i, n - i, m0 + int64_t{step} * i, step, factor,
                                  out + i * kFrameBytes<Form>);
}

// A level run (the sustain): T = Trunc((x * Numerator + Sign(x) * Bias) /
// Divisor) in floats, x * Numerator exact, Bias +-1/2 (SynthEnvelope.h).
// The quotient lies at least 1/(2 * Divisor) >= 1/200 from the integers;
// the float reciprocal and the two roundings move it by less than 1/250.
template <class V, int Form>
void ShapeLevel(const tonegen::detail::EnvelopeRun& run, const int16_t* x, int32_t n,
                uint8_t* out) {
  constexpr int32_t W = V::ShapeFloats;
  using F = typename LaneVectors<W>::F;
  using I = typename LaneVectors<W>::I;
  using U = typename LaneVectors<W>::U;
  const F numerator = F{} + static_cast<float>(run.LevelNumerator);
  const F reciprocal = F{} + 1.0f / static_cast<float>(run.LevelDivisor);
  const U bias = reinterpret_cast<U>(F{} + run.LevelBias);
  int32_t i = 0;
  for (; i + W <= n; i += W) {
    I xi;
    V::Widen(x + i, xi);
    const F xf = __builtin_convertvector(xi, F);
    const F signedBias = reinterpret_cast<F>((reinterpret_cast<U>(xf) & 0x80000000u) ^ bias);
    const I t = __builtin_convertvector((xf * numerator + signedBias) * reciprocal, I);
    PutFrames<Form>(out + i * kFrameBytes<Form>, t);
  }
  if (i < n) ShapeExact<V, Form, false>(x + i, n - i, 1, 0, run.Factor, out + i * kFrameBytes<Form>);
}

template <class V, int Form>
void ShapeAs(const tonegen::detail::EnvelopeRun& run, int64_t m0, const int16_t* x, int32_t n,
             uint8_t* out) {
  if (run.Kind == tonegen::detail::ShapeKind::Level)
    ShapeLevel<V, Form>(run, x, n, out);
  else if (run.SubtractFromValue)
    ShapeRamp<V, Form, true>(x, n, m0, run.Step, run.Factor, out);
  else
    ShapeRamp<V, Form, false>(x, n, m0, run.Step, run.Factor, out);
}

template <class V>
void ShapeFrames(const tonegen::detail::EnvelopeRun& run, int64_t from, const int16_t* x,
                 int32_t n, bool Is16, bool Stereo, uint8_t* out) {
  const int64_t m0 = run.M0 + run.Step * (from - run.First);
  switch ((Is16 ? 0 : 2) + (Stereo ? 1 : 0)) {
    case k16Mono: return ShapeAs<V, k16Mono>(run, m0, x, n, out);
    case k16Stereo: return ShapeAs<V, k16Stereo>(run, m0, x, n, out);
    case k8Mono: return ShapeAs<V, k8Mono>(run, m0, x, n, out);
    default: return ShapeAs<V, k8Stereo>(run, m0, x, n, out);
  }
}

template <class V>
const tonegen::detail::MixKernels& KernelsOf() {
  using tonegen::detail::kClamp8;
  using tonegen::detail::kSat16;
  static const tonegen::detail::MixKernels k{
      V::Lanes,
      {{AddPeriodic<V, kSat16, false>, AddPeriodic<V, kSat16, true>},
       {AddPeriodic<V, kClamp8, false>, AddPeriodic<V, kClamp8, true>}},
      {{AddValues<V, kSat16, false>, AddValues<V, kSat16, true>},
       {AddValues<V, kClamp8, false>, AddValues<V, kClamp8, true>}},
      {{AddNoise<V, kSat16, false>, AddNoise<V, kSat16, true>},
       {AddNoise<V, kClamp8, false>, AddNoise<V, kClamp8, true>}},
      WriteFrames<V>, ShapeFrames<V>, PlanPeriods<V>, MixAll<V>, MixNoise<V>};
  return k;
}

}  // namespace
