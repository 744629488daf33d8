#pragma once
// The programme's rounding, a few samples at a time in the processor's
// vectors: included by each build of it (plain, AVX2, AVX-512), each its
// own copy, with kRoundingLanes defined first.
// The same words as one at a time: integer hashing, and double sums and
// products that are exact or rounded once, in the same order.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tonegen::detail::rounding {
namespace {

constexpr uint64_t kSeed = 0x9E3779B97F4A7C15u;

// TPDF dither, one step peak to peak, from the sample's number alone: the
// same whatever the blocks.
inline double Dither(uint64_t Sample) {
  uint64_t z = kSeed + Sample * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  const double A = static_cast<double>(z >> 32), B = static_cast<double>(z & 0xFFFFFFFFu);
  return (A + B - 4294967295.0) / 8589934592.0;
}

// lround for |v| well below 2^52: the fraction left by truncation is
// exact, and halves go away from zero.
inline int32_t RoundHalfAway(double v) {
  const auto t = static_cast<int32_t>(v);
  const double Fraction = v - static_cast<double>(t);
  return t + (Fraction >= 0.5 ? 1 : 0) - (Fraction <= -0.5 ? 1 : 0);
}

inline int16_t Word(double v, uint64_t Sample, bool Dithered) {
  if (Dithered) v += Dither(Sample);
  v = v < -32768.0 ? -32768.0 : (32767.0 < v ? 32767.0 : v);  // std::clamp's order
  return static_cast<int16_t>(RoundHalfAway(v));
}

// kRoundingLanes samples at a time, the rest one by one.
void RoundInOrder(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                  bool Dithered) {
  constexpr std::size_t Lanes = kRoundingLanes;
  typedef uint64_t U64 __attribute__((vector_size(8 * Lanes)));
  typedef int64_t I64 __attribute__((vector_size(8 * Lanes)));
  typedef double F64 __attribute__((vector_size(8 * Lanes)));
  typedef int32_t I32 __attribute__((vector_size(4 * Lanes)));
  typedef int16_t I16 __attribute__((vector_size(2 * Lanes)));
  U64 Lane;
  for (std::size_t k = 0; k < Lanes; ++k) Lane[k] = k;
  std::size_t i = 0;
  for (; i + Lanes <= Samples; i += Lanes) {
    F64 v;
    std::memcpy(&v, Mix + i, sizeof v);
    if (Dithered) {
      U64 z = kSeed + ((First + i) + Lane) * 0x9E3779B97F4A7C15u;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      // A + B - (2^32 - 1), exact in integers (|x| < 2^33), made a double
      // exactly through the 1.5 * 2^52 bias; then the scale by 2^-33.
      const I64 x = (I64)((z >> 32) + (z & 0xFFFFFFFFu)) - 4294967295;  // the same bits
      const I64 Biased = x + 0x4338000000000000;
      F64 d;
      std::memcpy(&d, &Biased, sizeof d);
      d -= 6755399441055744.0;
      v += d * 0x1p-33;
    }
    v = v < -32768.0 ? F64{} - 32768.0 : (32767.0 < v ? F64{} + 32767.0 : v);
    const I32 t = __builtin_convertvector(v, I32);
    const F64 Fraction = v - __builtin_convertvector(t, F64);
    const I64 Up = Fraction >= 0.5, Down = Fraction <= -0.5;  // -1 where true
    const I32 q = t - __builtin_convertvector(Up, I32) + __builtin_convertvector(Down, I32);
    const I16 w = __builtin_convertvector(q, I16);
    std::memcpy(Out + i, &w, sizeof w);
  }
  for (; i < Samples; ++i) Out[i] = Word(Mix[i], First + i, Dithered);
}

}  // namespace
}  // namespace tonegen::detail::rounding
