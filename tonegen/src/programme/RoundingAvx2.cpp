// The programme's rounding built for AVX2, four samples at a time.
#if defined(__x86_64__)
#include "programme/Rounding.h"

constexpr std::size_t kRoundingLanes = 4;
#include "programme/RoundingKernel.h"

namespace tonegen::detail {

void RoundInOrderAvx2(const double* Mix, int16_t* Out, uint64_t First, std::size_t Samples,
                      bool Dithered) {
  rounding::RoundInOrder(Mix, Out, First, Samples, Dithered);
}

}  // namespace tonegen::detail
#endif
