#pragma once
// The mixer's inner loops, in one version per instruction set; the best
// one the processor runs is picked once.
#include <cstdint>

#include "SynthWalk.h"

namespace tonegen::detail {

// Extra elements after every table and after the accumulator that the
// kernels may read (tables) or rewrite (accumulator lanes past n).
inline constexpr int32_t kKernelPad = 16;

// How a tone's value meets the sum: a saturating 16-bit add, or at 8 bits
// an add clamped to -128..127 (the accumulator holds b - 128, |t| <= 512).
enum MixOp { kSat16 = 0, kClamp8 = 1 };

// Every kernel handles n frames, n a multiple of Lanes except in the last
// block of the data (its frames past n are never written out). Index
// [op][first]: with first set the accumulator is taken as silence and
// overwritten, so it needs no clearing.
using PeriodicKernel = void (*)(PeriodWalk& w, int16_t* acc, int32_t n);
using ValuesKernel = void (*)(int16_t* acc, const int16_t* t, int32_t n);

struct MixKernels {
  int32_t Lanes;  // the periodic kernels need periods at least this long
  // Adds a periodic tone and moves its walk on.
  PeriodicKernel AddPeriodic[2][2];
  // Adds the values t[0..n) (t readable up to n rounded up to Lanes).
  ValuesKernel AddValues[2][2];
  // Writes n frames from the accumulator: 16-bit words, or bytes
  // acc + 128; in stereo each value twice. Writes nothing beyond them.
  void (*WriteFrames)(const int16_t* acc, int32_t n, bool Is16, bool Stereo, uint8_t* out);
};

const MixKernels& Sse2Kernels();
const MixKernels& Avx2Kernels();  // only where the processor has AVX2
const MixKernels& BestKernels();
// Tests pin a version; null goes back to the best one.
void UseKernels(const MixKernels* Kernels);

}  // namespace tonegen::detail
