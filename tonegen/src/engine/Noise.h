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

// TPDF dither for 8 and 16 bits: a sample's draw is a function of a key
// from the seed and the sample's number in the stream, so vector lanes
// draw at once (32-bit lanes: every vector unit multiplies them) and a
// skip is a jump. Two 16-bit halves of one hash (lowbias32) are two
// uniform draws of half a unit each.
struct Dither {
  // Always inlined: the kernels use them in each instruction set's build.
  __attribute__((always_inline)) static uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
  }
  // The key of the samples whose numbers share the top 32 bits.
  static uint32_t key(uint64_t seed, uint64_t sample) {
    return hash(static_cast<uint32_t>(seed) ^
                hash(static_cast<uint32_t>(seed >> 32) + static_cast<uint32_t>(sample >> 32)));
  }
  // Triangular in (-1, 1): sample's low 32 bits under key.
  __attribute__((always_inline)) static double at(uint32_t key, uint32_t low) {
    const uint32_t z = hash(low ^ key);
    // The halves sign-extended in 32-bit lanes.
    const double a = static_cast<double>(static_cast<int32_t>(z << 16) >> 16) * 0x1p-16;
    const double b = static_cast<double>(static_cast<int32_t>(z) >> 16) * 0x1p-16;
    return a + b;
  }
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
