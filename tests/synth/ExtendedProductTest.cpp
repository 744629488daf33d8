// Trunc of a product rounded to a 64-bit mantissa, by integer arithmetic:
// the x86-64 bytes on every target.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "SynthTone.h"

namespace {
using tonegen::detail::TruncExtendedProduct;

struct ProductCase {
  int64_t A;
  double U;
  int64_t Trunc;
};

TEST(ExtendedProduct, RoundsToSixtyFourBitsBeforeTruncating) {
  // The first group lies just below an integer: the exact product truncates
  // one lower, the rounded one reaches the integer.
  const ProductCase cases[] = {
      {-247847225315, -0x1.088bc1043e594p-24, 15266},
      {-19016700179, -0x1.afbb20e000d2ep-20, 30585},
      {127192114943, 0x1.8f924fcfc81cep-23, 23666},
      {148254255511, 0x1.9a1a70d0dc8c2p-25, 7078},
      {247558052656, 0x1.883bd652b793bp-26, 5652},
      {-148254255511, 0x1.9a1a70d0dc8c2p-25, -7078},
      // Plain ones: exact, toward zero, zero factors, tiny factors.
      {3, 0.5, 1},
      {-3, 0.5, -1},
      {7, -1.0 / 3, -2},
      {0, 12345.678, 0},
      {123456, 0.0, 0},
      {1, 0x1p-1070, 0},
      {3149999, 0x1.b4e81b4e81b4fp+7, 688127781},
  };
  for (const ProductCase& c : cases)
    EXPECT_EQ(TruncExtendedProduct(c.A, c.U), c.Trunc) << c.A << " * " << c.U;
}

#if LDBL_MANT_DIG == 64
// Where long double is that very type, the native product must agree on
// random factors and on factors a few steps from an integer quotient.
TEST(ExtendedProduct, AgreesWithTheNativeExtendedType) {
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 2000000; ++i) {
    int64_t a = static_cast<int64_t>(rng() % (uint64_t{1} << (1 + rng() % 38))) + 1;
    if (rng() & 1) a = -a;
    double u;
    if (rng() & 1) {
      u = static_cast<double>(static_cast<int64_t>(rng() % 65536)) / static_cast<double>(a);
      for (int s = static_cast<int>(rng() % 5) - 2; s != 0; s += s > 0 ? -1 : 1)
        u = std::nextafter(u, s > 0 ? 1e9 : -1e9);
    } else {
      u = std::ldexp(static_cast<double>(rng() >> 11), -53 - static_cast<int>(rng() % 40));
    }
    const auto native = static_cast<int64_t>(static_cast<long double>(a) * u);
    ASSERT_EQ(TruncExtendedProduct(a, u), native) << a << " * " << std::hexfloat << u;
  }
}
#endif

}  // namespace
