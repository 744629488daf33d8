// Set-up and values of one tone. Every stored value is a double; the
// arithmetic between stores is done in long double on purpose, since the
// extended precision decides period boundaries and some sample values.
#include "SynthTone.h"

#include <cmath>

#include "platform/Conversions.h"

namespace tonegen::detail {
namespace {
using platform::TruncToInt32;

constexpr Ext kTwoPi = 6.283185307179586477L;
// The generator's step: seed * 134775813 + 1 (134775813 = 0x08088405).
constexpr uint32_t kRandMul = 134775813u;
constexpr uint32_t kRandAdd = 1u;
}  // namespace

bool ShapeTone(int32_t a, int32_t f, uint8_t Wave, const SynthFormat& Fmt,
               ToneShape& Out) {
  if (a <= 0 || f <= 0) return false;
  ToneShape t;
  t.Wave = Wave;
  // The products are exact integers; a share far above 100 (slots with
  // negative amplitudes) must not wrap them.
  if (Fmt.Is16) {
    t.S = static_cast<double>(static_cast<Ext>(int64_t{a} * 65534) / 100.0L);
    t.L = static_cast<double>(static_cast<Ext>(int64_t{a} * -32767) / 100.0L);
  } else {
    t.S = static_cast<double>(static_cast<Ext>(int64_t{a} * 254) / 100.0L);
    t.L = static_cast<double>(static_cast<Ext>(int64_t{a} * -127) / 100.0L);
  }
  t.P = static_cast<double>(static_cast<Ext>(Fmt.Rate100 * 100) / f);
  t.N = TruncToInt32(t.P);
  t.H = TruncToInt32(static_cast<Ext>(t.P) + 0.5L) / 2;
  switch (Wave) {
    case 0:
      t.A = static_cast<double>(kTwoPi / t.N);
      break;
    case 1:
      t.S = static_cast<double>(static_cast<Ext>(t.S) / 2);
      break;
    case 2:
      // No half period: the rising step would have no value.
      if (t.H == 0) return false;
      t.A = t.L;
      t.D = static_cast<double>(static_cast<Ext>(t.S) / t.H);
      break;
    case 3:
      t.A = t.L;
      t.D = static_cast<double>(static_cast<Ext>(t.S) / t.N);
      break;
    default:
      break;
  }
  Out = t;
  return true;
}

void FillPeriodValues(const ToneShape& Tone, const SynthFormat& Fmt,
                      int32_t* Values, int32_t Count) {
  const Ext silence = Fmt.Silence;
  double A = Tone.A;
  for (int32_t j = 0; j < Count; ++j) {
    double x;
    switch (Tone.Wave) {
      case 0:
        x = TruncToInt32(sinl(static_cast<Ext>(j) * Tone.A) / 2 * Tone.S);
        break;
      case 1:
        x = j < Tone.H ? Tone.L : Tone.S;
        break;
      case 2:
        x = TruncToInt32(A);
        if (j < Tone.H) {
          A = static_cast<double>(static_cast<Ext>(A) + Tone.D);
        } else {
          A = static_cast<double>(static_cast<Ext>(A) - Tone.D);
          if (A < Tone.L) A = Tone.L;
        }
        break;
      default:
        x = TruncToInt32(A);
        A = static_cast<double>(static_cast<Ext>(A) + Tone.D);
        break;
    }
    const double v = static_cast<double>(silence + x);
    Values[j] = TruncToInt32(v);
  }
}

int64_t TruncExtendedProduct(int64_t a, double u) {
  __extension__ typedef unsigned __int128 U128;
  if (a == 0 || u == 0) return 0;
  const bool negative = (a < 0) != (u < 0);
  const uint64_t ma = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  int e = 0;
  const double fraction = std::frexp(std::fabs(u), &e);  // [0.5, 1)
  const auto mu = static_cast<uint64_t>(std::ldexp(fraction, 53));
  e -= 53;  // |u| = mu * 2^e exactly
  U128 p = static_cast<U128>(ma) * mu;  // exact: below 2^116
  const auto hi = static_cast<uint64_t>(p >> 64);
  const int bits = hi ? 128 - __builtin_clzll(hi) : 64 - __builtin_clzll(static_cast<uint64_t>(p));
  if (bits > 64) {
    const int drop = bits - 64;
    const U128 rest = p & ((U128{1} << drop) - 1), half = U128{1} << (drop - 1);
    p >>= drop;
    e += drop;
    if (rest > half || (rest == half && (p & 1))) ++p;  // 2^64 at most: still exact
  }
  U128 whole;
  if (e >= 0)
    whole = p << e;
  else
    whole = e <= -127 ? 0 : p >> -e;
  const auto magnitude = static_cast<int64_t>(whole);
  return negative ? -magnitude : magnitude;
}

int64_t PeriodEnd(double P, int32_t k) { return TruncExtendedProduct(k, P); }

uint32_t NoiseBound(const ToneShape& Tone) {
  return static_cast<uint32_t>(TruncToInt32(static_cast<Ext>(Tone.S) + 1.0L));
}

int32_t NoiseValue(const ToneShape& Tone, const SynthFormat& Fmt, uint32_t r) {
  const double x = static_cast<double>(static_cast<Ext>(r) + Tone.L);
  const double v = static_cast<double>(static_cast<Ext>(Fmt.Silence) + x);
  return TruncToInt32(v);
}

uint32_t SeedAfter(uint32_t Seed, uint64_t Steps) {
  // Composes the affine step with itself by squaring: x -> m*x + c.
  uint32_t m = kRandMul, c = kRandAdd;
  while (Steps) {
    if (Steps & 1) Seed = Seed * m + c;
    c = c * m + c;
    m = m * m;
    Steps >>= 1;
  }
  return Seed;
}

}  // namespace tonegen::detail
