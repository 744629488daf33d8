#pragma once
// Noise for the engine: a seeded generator, and the filters that colour its
// white draws pink (-3 dB per octave) and brown (-6 dB per octave).
#include <cstdint>

#include "tonegen/Engine.h"

namespace tonegen::engine {

// splitmix64: every draw is a function of the seed and the draw's number.
class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed) : state_(seed) {}
  uint64_t next() { return mix(state_ += kGolden); }
  // As `draws` calls of next().
  void advance(uint64_t draws) { state_ += draws * kGolden; }
  // Uniform in [-1, 1).
  double uniform() { return static_cast<double>(static_cast<int64_t>(next()) >> 11) * 0x1p-52; }
  // Triangular in (-1, 1): the sum of two uniform draws of half a unit each.
  double triangular() { return triangularOf(next()); }

  static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static double triangularOf(uint64_t z) {
    const double a = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(z))) * 0x1p-32;
    const double b = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(z >> 32))) * 0x1p-32;
    return a + b;
  }

 private:
  uint64_t state_;
};

// TPDF dither for 8 and 16 bits, in least significant bits: a sample's
// draw is a function of the seed and the sample's number in the stream,
// so a skip is a jump and blocks of any size draw alike. The draws come
// from one table of kSize triangular values (two uniform draws of half a
// unit each), small enough to stay in the nearest cache, read from a
// rotation of its own in every run of kSize samples: a load costs far
// less than a hash a sample, and the rotations keep the sequence from
// repeating (at any rotation, or their sum would be a line at the
// rate over the rotations' grid). The table is held twice over, so a
// run's draws lie in a row.
struct Dither {
  static constexpr int kBits = 12;
  static constexpr uint64_t kSize = uint64_t{1} << kBits;
  static constexpr uint64_t kMask = kSize - 1;

  static uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
  }
  // The table (2 kSize values), made on first use and shared by every
  // renderer.
  static const float* table();
  // The rotation of run number `run` (samples run kSize .. run kSize +
  // kSize - 1).
  static uint64_t rotation(uint64_t seed, uint64_t run) {
    const uint32_t key = hash(static_cast<uint32_t>(seed) ^
                              hash(static_cast<uint32_t>(seed >> 32) ^
                                   hash(static_cast<uint32_t>(run) ^ hash(static_cast<uint32_t>(run >> 32)))));
    return key & kMask;
  }
  // Where the draw of `sample` lies in the table, given its run's rotation.
  static uint64_t index(uint64_t rotation, uint64_t sample) { return rotation + (sample & kMask); }
  // Samples from `sample` on whose draws lie in a row: to the run's end.
  static uint64_t inARow(uint64_t sample) { return kSize - (sample & kMask); }
};

// The coloured noises' filters for one rate: first-order pink sections
// whose poles and zeros alternate an octave apart, brown's leaky
// integrator, and the gains that set their loudness.
struct PinkDesign {
  static constexpr int kMaxSections = 14;
  uint32_t rate = 0;
  int sections = 0;
  double pole[kMaxSections] = {};
  double zero[kMaxSections] = {};
  double pinkGain = 1;
  double brownPole = 0;
  double brownGain = 1;

  void designFor(uint32_t rate);
  // |H|^2 of the pink sections at f hertz.
  double power(double hertz) const;
};

// One noise tone's draws and filter memory. Each tone draws from its own
// generator, so the draws do not depend on how frames are grouped.
struct NoiseShaper {
  NoiseSource source{0};
  double x[PinkDesign::kMaxSections] = {};
  double y[PinkDesign::kMaxSections] = {};
  double brown = 0;

  double next(Wave wave, const PinkDesign& design);
};

}  // namespace tonegen::engine
