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

// Inside a period a tone's values are one load from its table; a vector
// that crosses a boundary takes its first lanes from the end of this
// period and the rest from the start of the next (a period is at least
// Lanes long, so it crosses one boundary at most).
template <class V, int Op, bool First>
void AddPeriodic(tonegen::detail::PeriodWalk& w, int16_t* acc, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    int32_t whole = (w.N - w.J - 1) / V::Lanes;  // vectors inside the period
    const int32_t room = (n - i + V::Lanes - 1) / V::Lanes;
    if (whole > room) whole = room;
    const int16_t* t = w.Table + w.J;
    for (int32_t m = 0; m < whole; ++m, i += V::Lanes, t += V::Lanes)
      Mix<V, Op, First>(acc + i, V::Load(t));
    w.J += whole * V::Lanes;
    if (i >= n) break;
    const int32_t rest = w.N - w.J;  // 1..Lanes
    Mix<V, Op, First>(acc + i, V::Blend(V::Mask(rest), V::Load(t), V::Load(w.Table - rest)));
    i += V::Lanes;
    tonegen::detail::NextPeriod(w);
    w.J = V::Lanes - rest;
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
