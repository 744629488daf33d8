#pragma once
// Band-limited periodic waveforms from tables: one table per octave of
// harmonic count (1, 2, 4, ... 2048 harmonics), each holding 128 points per
// harmonic so that 4-point interpolation images stay far below the tone.
// A tone reads the table with the most harmonics that all lie below half
// the rate, so nothing folds back.
#include <cstdint>
#include <memory>

#include "tonegen/Engine.h"

namespace tonegen::engine {

class WaveTables {
 public:
  static constexpr int kLevels = 12;       // 2^0 .. 2^11 harmonics
  static constexpr int kPointsPerHarmonicLog2 = 7;

  // The tables of a periodic wave (square, triangle, sawtooth), built on
  // first use and shared by the whole process; thread-safe.
  static const WaveTables& of(Wave wave);

  // The wave's value at the phase for a tone whose phase advances by step
  // each frame (step > 0 and below half a cycle).
  double value(uint64_t phase, uint64_t step) const {
    // The most harmonics h with h * step below half a cycle.
    const uint64_t most = (uint64_t{1} << 63) / step;
    int level = 63 - __builtin_clzll(most | 1);
    if (level >= kLevels) level = kLevels - 1;
    return read(level, phase);
  }

  double read(int level, uint64_t phase) const;

 private:
  explicit WaveTables(Wave wave);
  std::unique_ptr<float[]> points_;  // every level, each with guard points
  uint64_t offsets_[kLevels] = {};
};

}  // namespace tonegen::engine
