#pragma once
// The engine's inner loops, one build per instruction set, picked once at
// run time. Every build does the same IEEE operations lane by lane in the
// same order (no contraction, no reassociation), so all of them, and every
// processor, give the same bytes; the lane counts below belong to the
// arithmetic, not to a vector width.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tonegen::engine::kernels {

// Frames a tone is worked out in at a time, on a grid of the stream's
// frames: every period starts again from the exact phase, so rounding
// cannot build up and the values do not depend on how frames are asked for.
inline constexpr std::size_t kPeriod = 512;
// Within a period a sine runs as kLanes interleaved recurrences,
// s[m + 1] = 2 cos(kLanes w) s[m] - s[m - 1], each over kPeriod / kLanes
// frames (their rounding stays below 1e-13 of the amplitude).
inline constexpr std::size_t kLanes = 32;

// A fixed phase step's constants: the first 2 kLanes frames' rotations
// and the recurrence's factor, all from the exact sine.
struct SineSteps {
  double Cos[2 * kLanes];
  double Sin[2 * kLanes];
  double TwiceCos = 0;
  void SetUp(uint64_t step);
};

// A gliding sine runs as kGlideLanes interleaved lanes over a stretch of
// at most kPeriod frames whose step rises by the same amount each frame:
// each lane a fixed rotation (s[m + 1] = 2 cos(w) s[m] - s[m - 1] on both
// its parts) times a rotation shared by all lanes that turns by one more
// step each time. Stretches shorter than two rounds are worked out frame by
// frame from the exact phase.
inline constexpr std::size_t kGlideLanes = 16;

// A glide's lanes as one stretch of a period hands them on to the next:
// their values at the next stretch's first frames and their rotations then,
// as the last stretch's step would go on. The next stretch corrects them by
// the difference of its own step and rise, or works them out afresh when
// they are not valid.
struct GlideLanes {
  double Re[kGlideLanes] = {}, Im[kGlideLanes] = {};
  double TurnRe[kGlideLanes] = {}, TurnIm[kGlideLanes] = {};
  // The rotation shared by the lanes at each round, r^(m (m - 1) / 2), and
  // r^Rounds, Rounds the last stretch's.
  double QRe[kPeriod / kGlideLanes + 2] = {}, QIm[kPeriod / kGlideLanes + 2] = {};
  double ByMRe = 1, ByMIm = 0;
  std::size_t Rounds = 0;
  uint64_t Step = 0, Rise = 0;
  uint64_t At = ~uint64_t{0};  // the caller's: the stream's frame they stand at
  bool Valid = false;
};

// A band-limited table level as the kernels read it.
struct TableLevel {
  const float* Points = nullptr;  // readable from index -1 to size + 1
  int Bits = 0;                   // size is 2^bits
};

// Where a phase falls in a level: the point before it, and the fraction
// of the way to the next, its top 52 bits exactly, through the exponent (a
// conversion every vector unit does lane by lane). Always inlined, as the
// sine (Math.h), as are the two below.
__attribute__((always_inline)) inline int32_t LevelIndex(TableLevel level, uint64_t phase) {
  return static_cast<int32_t>(phase >> (64 - level.Bits));
}
__attribute__((always_inline)) inline double LevelFraction(TableLevel level, uint64_t phase) {
  const uint64_t fraction = ((phase << level.Bits) >> 12) | 0x4330000000000000ull;
  double x;
  __builtin_memcpy(&x, &fraction, sizeof x);
  return (x - 0x1p52) * 0x1p-52;
}
// 4-point Lagrange through the points at -1, 0, 1, 2, at x in [0, 1).
__attribute__((always_inline)) inline double Lagrange(double x, double ym, double y0, double y1,
                                                      double y2) {
  const double xm1 = x - 1.0;
  const double xm2 = x - 2.0;
  const double xp1 = x + 1.0;
  const double p01 = x * xm1;    // x (x - 1)
  const double q12 = xp1 * xm2;  // (x + 1)(x - 2)
  const double sixth = 1.0 / 6.0;
  const double cm = -(p01 * xm2) * sixth;
  const double c0 = q12 * xm1 * 0.5;
  const double c1 = -(q12 * x) * 0.5;
  const double c2 = p01 * xp1 * sixth;
  return ((cm * ym + c0 * y0) + c1 * y1) + c2 * y2;
}
// The level's value at a phase (2^64 per cycle).
__attribute__((always_inline)) inline double ReadLevel(TableLevel level, uint64_t phase) {
  const float* t = level.Points + LevelIndex(level, phase);
  return Lagrange(LevelFraction(level, phase), t[-1], t[0], t[1], t[2]);
}

// One factor of a gain over a stretch of frames: at its frame j it is
// a + b (d + j), d + j taken exactly as a float; the first of a gain's
// factors sets it, each later one takes the smaller of the gain and it, or
// multiplies the gain by it, in order.
enum class GainOp : int32_t { Set, Min, Times };
struct GainTerm {
  float A, B;
  int32_t D;
  GainOp Op;
  bool operator==(const GainTerm&) const = default;
};
// The most factors a gain has: the envelope, its release, the voice's gain
// and three fades.
inline constexpr int kMaxGainTerms = 6;

// What a kernel writes its values into: silence (the buffer is taken as
// silence and overwritten), or the sum so far (they are added to it).
enum class Into : uint8_t { Silence, Sum };

// Pink noise's first-order sections in a row, y = (x - zero x') + pole y'
// on each section's input x and its output y (x' and y' the sample's
// before), worked out kPinkBlock samples at a time with each section a
// block behind the one before it: the sections' recurrences are then
// independent of one another within a block and run side by side as lanes,
// while every sample sees the same operations as one section after another.
inline constexpr std::size_t kPinkBlock = 16;
inline constexpr int kPinkLanes = 16;
struct PinkSections {
  int Count = 0;  // at most kPinkLanes
  double Zero[kPinkLanes] = {};
  double Pole[kPinkLanes] = {};
  double X[kPinkLanes] = {};  // each section's last input and output
  double Y[kPinkLanes] = {};
};

struct Kernels {
  const char* Name;
  // Adds kPeriod frames of amp sin(phase + j step) to a (and to b unless
  // null), given amp sin(phase) and amp cos(phase), into silence or the
  // sum so far.
  void (*AddSine)(double* a, double* b, const SineSteps& steps, double ampSin, double ampCos,
                  Into into);
  // Adds n (at most kPeriod) frames of amp sin(phase + j step + j (j - 1) / 2
  // rise), phase arithmetic modulo 2^64 (rise two's complement), to a (and
  // b), into as above. With lanes, a stretch of whole rounds of kGlideLanes
  // frames hands its lanes on to the next, and takes them from the one
  // before when they are valid (and its rounds as many).
  void (*AddGlide)(double* a, double* b, std::size_t n, uint64_t phase, uint64_t step,
                   uint64_t rise, double amp, Into into, GlideLanes* lanes);
  // Adds kPeriod frames of amp table(phase + j step) to a (and b), into
  // as above.
  void (*AddTable)(double* a, double* b, TableLevel level, uint64_t phase, uint64_t step,
                   double amp, Into into);
  // Sets a[j] to amp wave(phase[j]) for j < n: the sine, or the level's
  // wave when level is given.
  void (*WavesAt)(double* a, const uint64_t* phase, std::size_t n, const TableLevel* level,
                  double amp);
  // The gain of `count` terms at frames 0 .. n into g.
  void (*Gains)(const GainTerm* terms, int count, std::size_t n, float* g);
  // Adds n frames of a voice into mix (n * channels samples in order):
  // a[k] (g[k] left) left, and in stereo b[k] (g[k] right) right; without
  // g, a[k] left and b[k] right. Into as above.
  void (*Mix)(const float* a, const float* b, const float* g, float left, float right,
              std::size_t n, uint32_t channels, Into into, float* mix);
  // Gains, Mix and WriteS16 in one pass, for a lone voice: n frames of
  // a[k] (g[k] left) and b[k] (g[k] right) plus their draws, written as
  // words, g[k] the gain of the terms at frame k (at most kMaxGainTerms).
  void (*MixS16)(const float* a, const float* b, const GainTerm* terms, int count, float left,
                 float right, std::size_t n, uint32_t channels, const float* dither, uint8_t* out);
  // Writes n samples of x plus (when given) their dither draws as 16-bit
  // little-endian words: rounded to the nearest (halves to even), then
  // clipped; |x| stays below 2^31.
  void (*WriteS16)(const float* x, std::size_t n, const float* dither, uint8_t* out);
  // Runs blocks kPinkBlock samples of io through the sections, in place.
  void (*Pink)(PinkSections& sections, double* io, std::size_t blocks);
};

const Kernels& PortableKernels();
#if defined(__x86_64__)
const Kernels& Avx2Kernels();    // only where the processor has AVX2
const Kernels& Avx512Kernels();  // only where it has AVX-512 F, DQ and VL
#endif

// Every build this processor runs, the best one last.
std::vector<const Kernels*> RunnableKernels();
// Tests and benchmarks pin a build; null goes back to the best one.
void UseKernels(const Kernels* kernels);
// The pinned build, else the best one.
const Kernels& CurrentKernels();

}  // namespace tonegen::engine::kernels
