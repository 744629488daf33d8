#pragma once
// Kernel bodies shared by the per-instruction-set files. Everything here
// has internal linkage and uses no library templates, so each file
// compiles its own copy for its own instruction set and nothing leaks
// between them.
#include <cstdint>
#include <cstring>

#include "SynthKernels.h"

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
// every time (its length is N0 or N0 + 1), so the loop is predictable; the
// period cut by the block's end is taken in two runs.
template <class V, int Op, bool First>
void AddPeriodic(tonegen::detail::PeriodWalk& w, int16_t* acc, int32_t n) {
  const int32_t perPeriod = (w.N0 + V::Lanes) / V::Lanes;  // covers N0 + 1 frames
  int32_t i = 0;
  while (i < n) {
    if (w.J == 0 && w.N <= n - i) {
      AddRun<V, Op, First>(acc + i, w.Table, perPeriod, w.N - (perPeriod - 1) * V::Lanes);
      i += w.N;
      tonegen::detail::NextPeriod(w);
      continue;
    }
    const int32_t c = w.N - w.J < n - i ? w.N - w.J : n - i;
    const int32_t vectors = (c + V::Lanes - 1) / V::Lanes;
    AddRun<V, Op, First>(acc + i, w.Table + w.J, vectors, c - (vectors - 1) * V::Lanes);
    i += c;
    w.J += c;
    if (w.J == w.N) tonegen::detail::NextPeriod(w);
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
      WriteFrames<V>};
  return k;
}

}  // namespace
