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

  // The generator's state; draw k (from 1) of a state x is mix(x + k kGolden).
  uint64_t& state() { return state_; }
  static constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
  // Always inlined: the kernels use them in each instruction set's build.
  __attribute__((always_inline)) static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  __attribute__((always_inline)) static double triangularOf(uint64_t z) {
    const double a = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(z))) * 0x1p-32;
    const double b = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(z >> 32))) * 0x1p-32;
    return a + b;
  }

 private:
  uint64_t state_;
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
