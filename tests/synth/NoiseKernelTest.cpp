// The noise kernels against the generator stepped one draw at a time:
// bounds the random settings never reach, walks carried across blocks,
// runs that end inside a vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "classic/kernels/Kernels.h"

namespace {
using tonegen::detail::kClamp8;
using tonegen::detail::kKernelPad;
using tonegen::detail::kSat16;
using tonegen::detail::NamedKernels;
using tonegen::detail::NoiseDraws;
using tonegen::detail::NoiseTone;

// The generator one draw at a time, and a draw's value.
struct Serial {
  uint32_t Seed;
  uint32_t Draw(uint32_t bound) {
    Seed = Seed * 134775813u + 1u;
    return static_cast<uint32_t>((uint64_t{Seed} * bound) >> 32);
  }
};
int32_t ValueOf(const NoiseDraws& d, uint32_t r) {
  return static_cast<int32_t>(r) + d.Base + (r < d.Split ? 1 : 0);
}
int32_t Limit(int op, int32_t x) {
  return op == kSat16 ? std::clamp(x, -32768, 32767) : std::clamp(x, -128, 127);
}

class NoiseKernels : public ::testing::TestWithParam<NamedKernels> {
 protected:
  const tonegen::detail::MixKernels& K() const { return *GetParam().Kernels; }
};

// Runs of frames as the mixer hands them out: whole blocks, then a last
// one that ends anywhere.
const std::vector<int32_t> kRuns = {4096, 4096, 4096, 0, 4096, 1000};

TEST_P(NoiseKernels, AddTheSerialDrawsAndKeepTheWalk) {
  const struct {
    NoiseDraws Draws;
    int Op;
  } cases[] = {
      {{1, 0, -5}, kSat16},                // every draw 0
      {{2, 1, 7}, kSat16},                 // a power of two
      {{128, 64, -64}, kClamp8},           // 8-bit
      {{6554, 3277, -3277}, kSat16},       // a partial of 10 %
      {{65535, 32767, -32767}, kSat16},    // the whole range
      {{65536, 100, -32769}, kSat16},      // every high half as it is, the values end to end
      {{40000, 0, -20000}, kSat16},        // no split
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bound " << c.Draws.Bound << ", run lengths 4096 .. 1000");
    tonegen::detail::NoiseWalk walk;
    walk.Seed = 0x9E3779B9u;
    Serial serial{walk.Seed};
    for (int32_t n : kRuns) {
      for (bool first : {false, true}) {
        // A first tone overwrites the accumulator; a later one adds to it.
        std::vector<int16_t> acc(static_cast<size_t>(n) + kKernelPad);
        for (size_t i = 0; i < acc.size(); ++i) {
          const auto earlier = static_cast<int32_t>(i * 7919 % 65536) - 32768;
          acc[i] = static_cast<int16_t>(Limit(c.Op, earlier));
        }
        std::vector<int16_t> expected(acc.begin(), acc.begin() + n);
        for (int32_t i = 0; i < n; ++i) {
          const int32_t v = ValueOf(c.Draws, serial.Draw(c.Draws.Bound));
          expected[i] = static_cast<int16_t>(Limit(c.Op, first ? v : expected[i] + v));
        }
        K().AddNoise[c.Op][first](walk, c.Draws, acc.data(), n);
        ASSERT_EQ(std::vector<int16_t>(acc.begin(), acc.begin() + n), expected)
            << "n " << n << ", first " << first;
        ASSERT_EQ(walk.Seed, serial.Seed) << "n " << n;
      }
    }
  }
}

// Several noise tones summed and written out, each drawing from its own
// place in the sequence, clamped after every tone unless no sum can clamp.
TEST_P(NoiseKernels, MixTonesInOrderAndWriteEveryForm) {
  const struct {
    std::vector<NoiseDraws> Tones;
    int Op;
  } cases[] = {
      {{{13107, 6554, -6554}, {6554, 3277, -3277}, {6554, 3277, -3277}}, kSat16},  // never clamps
      {{{58981, 29491, -29491}, {58981, 29491, -29491}, {2, 0, 0}}, kSat16},       // clamps
      {{{255, 128, -128}, {128, 64, -64}}, kClamp8},                               // 8-bit, clamps
      {{{64, 32, -32}}, kClamp8},                                                  // one tone
      // More tones than a pass sums at once: the running sum carried between passes.
      {{{13107, 6554, -6554},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277},
        {6554, 3277, -3277}},
       kSat16},  // the largest image's tones, never clamps
      {{{58981, 29491, -29491},
        {58981, 29491, -29491},
        {2, 0, 0},
        {58981, 29491, -29491},
        {6554, 3277, -3277},
        {58981, 29491, -29491},
        {255, 128, -128}},
       kSat16},  // clamps in every pass
      {{{255, 128, -128}, {255, 128, -128}, {2, 1, 0}, {128, 64, -64}, {255, 128, -128}},
       kClamp8},  // 8-bit, clamps
  };
  for (const auto& c : cases) {
    for (int form = 0; form < 4; ++form) {
      const bool is16 = form < 2, stereo = form & 1;
      if (c.Op == kSat16 && !is16) continue;  // 8-bit mixes may write 16-bit lanes, not the reverse
      SCOPED_TRACE(testing::Message() << c.Tones.size() << " tones, bound " << c.Tones[0].Bound
                                      << ", stereo " << stereo);
      std::vector<NoiseTone> tones(c.Tones.size());
      std::vector<std::vector<uint16_t>> carry(tones.size());
      std::vector<Serial> serial;
      for (size_t k = 0; k < tones.size(); ++k) {
        tones[k].Draws = c.Tones[k];
        carry[k].resize(static_cast<size_t>(K().NoiseCarryLength));
        K().FillNoiseCarry(c.Tones[k].Bound, carry[k].data());
        tones[k].Draws.Carry = carry[k].data();
        tones[k].Walk.Seed = 12345u + 1000003u * static_cast<uint32_t>(k);
        serial.push_back({tones[k].Walk.Seed});
      }
      const int32_t frameBytes = (is16 ? 2 : 1) * (stereo ? 2 : 1);
      for (int32_t n : kRuns) {
        std::vector<uint8_t> expected(static_cast<size_t>(n) * frameBytes);
        for (int32_t i = 0; i < n; ++i) {
          int32_t x = 0;
          for (size_t k = 0; k < tones.size(); ++k)
            x = Limit(c.Op, x + ValueOf(c.Tones[k], serial[k].Draw(c.Tones[k].Bound)));
          for (int32_t s = 0; s < (stereo ? 2 : 1); ++s) {
            uint8_t* o = &expected[static_cast<size_t>(i * frameBytes + s * (is16 ? 2 : 1))];
            if (is16) {
              o[0] = static_cast<uint8_t>(x);
              o[1] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> 8);
            } else {
              o[0] = static_cast<uint8_t>(x + 128);
            }
          }
        }
        // One byte past the frames shows a write beyond them.
        std::vector<uint8_t> out(expected.size() + 1, 0xA5);
        K().MixNoise(tones.data(), static_cast<int32_t>(tones.size()), n, c.Op, is16, stereo,
                     out.data());
        ASSERT_EQ(out.back(), 0xA5) << "n " << n;
        out.pop_back();
        ASSERT_EQ(out, expected) << "n " << n;
        for (size_t k = 0; k < tones.size(); ++k) ASSERT_EQ(tones[k].Walk.Seed, serial[k].Seed);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NoiseKernels,
                         ::testing::ValuesIn(tonegen::detail::RunnableKernels()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
