#pragma once
// The mixer's inner loops, in one version per instruction set; the best
// one the processor runs is picked once.
#include <cstdint>
#include <vector>

#include "classic/Envelope.h"
#include "classic/Walk.h"

namespace tonegen::detail {

// Extra elements after every table and after the accumulator that the
// kernels may read (tables) or rewrite (accumulator lanes past n).
inline constexpr int32_t kKernelPad = 32;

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
// with all the others in one pass: each vector of frames is read straight
// from a table at an offset the planner wrote for it.
struct FusedTone {
  PeriodWalk* Walk = nullptr;  // where the tone stands; the planner moves it on
  // Start of the tables of all the tones of the mix, so offsets fit 32 bits.
  const int16_t* Pool = nullptr;
  // A period's values for lengths FirstLength and FirstLength + 1, each
  // followed by the period's first values again, so a vector read anywhere
  // inside a period runs on into the next one.
  const int16_t* Unrolled[2] = {nullptr, nullptr};
  // Per vector of the block: where its values lie, in bytes from Pool.
  // Holds kBlockFrames / 4 + 16.
  int32_t* Offsets = nullptr;
};

// Noise whose value is its draw r plus Base, plus one more where r <
// Split. The draws come from the shared generator's step (seed *
// 134775813 + 1, then the high half of seed * Bound); the kernels take
// Bound up to 65536, so every r and, once set up, Split fits 16 bits.
struct NoiseDraws {
  uint32_t Bound = 0;  // draws lie in 0..Bound-1
  uint32_t Split = 0;  // draws below it get one more
  int32_t Base = 0;    // added to every draw (classic/Mix.cpp, SetUpNoise)
  // The noise mix's carry table for Bound (MixKernels::FillNoiseCarry).
  const uint16_t* Carry = nullptr;
};

// The most draws a kernel's lanes hold in flight.
inline constexpr int32_t kMaxNoiseLanes = 64;

// A noise tone's place in the generator's sequence.
struct NoiseWalk {
  uint32_t Seed = 0;  // the seed before the next draw
  // Where a kernel's lanes stopped, so the next block goes on from there;
  // they stand for Seed only while Lanes is that kernel's count of lanes
  // in flight (0: not set).
  int32_t Lanes = 0;
  uint32_t Index = 0;     // the next draw's low seed half, as a place in the kernel's cycle
  uint16_t High[kMaxNoiseLanes] = {};  // the high seed halves of the next Lanes draws
};

// Noise kernels take n frames like the others, add the values of the
// next n draws and move the walk on past them.
using NoiseKernel = void (*)(NoiseWalk& w, const NoiseDraws& Draws, int16_t* acc, int32_t n);

// A noise tone as the kernels take it.
struct NoiseTone {
  NoiseWalk Walk;
  NoiseDraws Draws;
};
// The most noise tones mixed at once (a base tone and eight partials).
inline constexpr int32_t kMaxNoiseTones = 9;

struct MixKernels {
  int32_t Lanes;  // the periodic kernels need periods at least this long
  // Adds a periodic tone and moves its walk on.
  PeriodicKernel AddPeriodic[2][2];
  // Adds the values t[0..n) (t readable up to n rounded up to Lanes).
  ValuesKernel AddValues[2][2];
  // Draws noise and adds its values (Draws.Bound <= 65536).
  NoiseKernel AddNoise[2][2];
  // Writes n frames from the accumulator: 16-bit words, or bytes
  // acc + 128; in stereo each value twice. Writes nothing beyond them.
  void (*WriteFrames)(const int16_t* acc, int32_t n, bool Is16, bool Stereo, uint8_t* out);
  // Frames From..From+n-1 of the run (all inside it) from their values x,
  // shaped and written out as WriteFrames does.
  void (*ShapeFrames)(const EnvelopeRun& Run, int64_t From, const int16_t* x, int32_t n,
                      bool Is16, bool Stereo, uint8_t* out);
  // Fills a fused tone's Offsets for the next n frames and moves its walk.
  void (*PlanPeriods)(FusedTone& t, int32_t n);
  // Mixes the planned tones in order (op as in MixOp) and writes n frames.
  void (*MixAll)(const FusedTone* t, int32_t Count, int32_t n, int Op, bool Is16, bool Stereo,
                 uint8_t* out);
  // The same for noise tones alone (1..kMaxNoiseTones of them, each
  // Bound below 65536 and its Carry table filled), moving their walks on.
  void (*MixNoise)(NoiseTone* t, int32_t Count, int32_t n, int Op, bool Is16, bool Stereo,
                   uint8_t* out);
  // Fills the table every tone of the noise mix points to (Draws.Carry):
  // NoiseCarryLength entries for a Bound below 65536, which tones of the
  // same Bound share.
  void (*FillNoiseCarry)(uint32_t Bound, uint16_t* table);
  int32_t NoiseCarryLength;
};

// Plain C++ on generic vectors: builds for every target.
const MixKernels& PortableKernels();
#if defined(__x86_64__)
const MixKernels& Sse2Kernels();
const MixKernels& Avx2Kernels();    // only where the processor has AVX2
const MixKernels& Avx512Kernels();  // only where it has AVX-512 F, BW, VL and DQ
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
// The pinned version, else the best one.
const MixKernels& CurrentKernels();

}  // namespace tonegen::detail
