#pragma once
// The mixer's inner loops, in one version per instruction set; the best
// one the processor runs is picked once.
#include <cstdint>
#include <vector>

#include "SynthWalk.h"

namespace tonegen::detail {

// Extra elements after every table and after the accumulator that the
// kernels may read (tables) or rewrite (accumulator lanes past n).
inline constexpr int32_t kKernelPad = 16;

// Frames the mixer takes at a time.
inline constexpr int32_t kBlockFrames = 4096;

// How a tone's value meets the sum: a saturating 16-bit add, or at 8 bits
// an add clamped to -128..127 (the accumulator holds b - 128, |t| <= 512).
enum MixOp { kSat16 = 0, kClamp8 = 1 };

// Every kernel handles n frames, n a multiple of Lanes except in the last
// block of the data (its frames past n are never written out). Index
// [op][first]: with first set the accumulator is taken as silence and
// overwritten, so it needs no clearing.
using PeriodicKernel = void (*)(PeriodWalk& w, int16_t* acc, int32_t n);
using ValuesKernel = void (*)(int16_t* acc, const int16_t* t, int32_t n);

// A periodic tone (periods of at least Lanes frames, 16-bit values) mixed
// with all the others in one pass. Ext[0] and Ext[1] hold the period's
// values for lengths N0 and N0 + 1, each followed by the first values
// again, so a vector read anywhere inside a period runs on into the next
// one. Offsets has an entry per vector of the block: where its values lie,
// in bytes from Base (shared by all the tones of a mix, which keeps the
// plans small). It holds kBlockFrames / 4 + 16.
struct FusedTone {
  PeriodWalk* Walk = nullptr;
  const int16_t* Base = nullptr;
  const int16_t* Ext[2] = {nullptr, nullptr};
  int32_t* Offsets = nullptr;
};

struct MixKernels {
  int32_t Lanes;  // the periodic kernels need periods at least this long
  // Adds a periodic tone and moves its walk on.
  PeriodicKernel AddPeriodic[2][2];
  // Adds the values t[0..n) (t readable up to n rounded up to Lanes).
  ValuesKernel AddValues[2][2];
  // Writes n frames from the accumulator: 16-bit words, or bytes
  // acc + 128; in stereo each value twice. Writes nothing beyond them.
  void (*WriteFrames)(const int16_t* acc, int32_t n, bool Is16, bool Stereo, uint8_t* out);
  // Fills a fused tone's Offsets for the next n frames and moves its walk.
  void (*PlanPeriods)(FusedTone& t, int32_t n);
  // Mixes the planned tones in order (op as in MixOp) and writes n frames.
  void (*MixAll)(const FusedTone* t, int32_t Count, int32_t n, int Op, bool Is16, bool Stereo,
                 uint8_t* out);
};

// Plain C++ on generic vectors: builds for every target.
const MixKernels& PortableKernels();
#if defined(__x86_64__)
const MixKernels& Sse2Kernels();
const MixKernels& Avx2Kernels();  // only where the processor has AVX2
#endif
// The fastest version this processor runs, picked on first use.
const MixKernels& BestKernels();

// A version by name, for tests and benchmarks.
struct NamedKernels {
  const char* Name;
  const MixKernels* Kernels;
};
// Every version this processor runs, the best one last.
std::vector<NamedKernels> RunnableKernels();
// Tests pin a version; null goes back to the best one.
void UseKernels(const MixKernels* Kernels);

}  // namespace tonegen::detail
