#pragma once
// Walking a periodic tone's period boundaries. Internal linkage: the
// per-instruction-set kernel files compile their own copies.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "SynthTone.h"

namespace tonegen::detail {

// A periodic tone's position: index J inside period K, which is N frames
// long and ends after frame End (counted from 1). Table holds one period's
// values and kKernelPad readable entries after them.
struct PeriodWalk {
  const int16_t* Table = nullptr;
  double P = 0;
  int32_t N0 = 0;  // the first period's length
  int32_t J = 0, N = 0, K = 1;
  int64_t End = 0;
};

namespace {

// The extended product itself, for products close to an integer, worked
// out exactly by integer arithmetic.
[[maybe_unused, gnu::noinline]] void NextPeriodExactly(PeriodWalk& w) {
  w.N = static_cast<int32_t>(PeriodEnd(w.P, w.K) - w.End);
  if (w.N < w.N0 || w.N > w.N0 + 1) throw std::logic_error("period outside its table");
}

// Moves on to the next period. Its end is Trunc((K + 1) * P) taken in
// extended precision, and its length is N0 or N0 + 1. A double product
// decides that whenever it lies clearly away from the integers (its error
// is far below the margin); near them the extended formula decides.
[[maybe_unused]] inline void NextPeriod(PeriodWalk& w) {
  constexpr double kMargin = 1e-6;
  ++w.K;
  const double past = static_cast<double>(w.K) * w.P - static_cast<double>(w.End);
  const double n0 = w.N0;
  if (past > n0 + kMargin && past < n0 + 2 - kMargin && std::fabs(past - (n0 + 1)) > kMargin)
    w.N = past > n0 + 1 ? w.N0 + 1 : w.N0;
  else
    NextPeriodExactly(w);
  w.End += w.N;
  w.J = 0;
}

}  // namespace
}  // namespace tonegen::detail
