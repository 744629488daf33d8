// The programme's one rounding in each build the processor runs: the words
// of one sample at a time, whatever the lanes, dithered or not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "programme/Rounding.h"

namespace tonegen::detail {
namespace {

TEST(ProgrammeRounding, HalvesGoAwayFromZeroAndFullScaleHolds) {
  struct Case {
    double Mix;
    int16_t Word;
  };
  const Case Cases[] = {{2.5, 3},         {-2.5, -3},       {0.49999999999999994, 0},
                        {-0.5, -1},       {1.4999999, 1},   {40000, 32767},
                        {-40000, -32768}, {32767.4, 32767}, {-32768.6, -32768}};
  for (const auto& [Name, Build] : RoundingBuilds()) {
    for (const Case& C : Cases) {
      // Enough copies for every build's lanes and a rest.
      const std::vector<double> Mix(19, C.Mix);
      std::vector<int16_t> Out(Mix.size());
      Build(Mix.data(), Out.data(), 0, Mix.size(), false);
      for (const int16_t W : Out) EXPECT_EQ(W, C.Word) << Name << ": " << C.Mix;
    }
  }
}

TEST(ProgrammeRounding, EveryBuildGivesTheWordsOfOneAtATime) {
  std::mt19937_64 Random(7);
  std::vector<double> Mix(4099);
  for (double& V : Mix) {
    switch (Random() % 4) {
      case 0:  // a half, the dither's steps aside
        V = static_cast<double>(static_cast<int64_t>(Random() % 65536) - 32768) + 0.5;
        break;
      case 1:  // beyond full scale
        V = (Random() % 2 ? 1 : -1) * (32767.0 + static_cast<double>(Random() % 2000) / 7);
        break;
      default:
        V = std::ldexp(static_cast<double>(Random() >> 11), -53) * 70000 - 35000;
    }
  }
  const auto Builds = RoundingBuilds();
  ASSERT_GE(Builds.size(), 2u);
  for (const bool Dithered : {true, false})
    for (const uint64_t First : {uint64_t{0}, uint64_t{1} << 40 | 6, ~uint64_t{0} - 4000}) {
      std::vector<int16_t> Want(Mix.size());
      Builds[0].second(Mix.data(), Want.data(), First, Mix.size(), Dithered);
      for (const auto& [Name, Build] : Builds) {
        std::vector<int16_t> Got(Mix.size());
        Build(Mix.data(), Got.data(), First, Mix.size(), Dithered);
        EXPECT_EQ(Got, Want) << Name << (Dithered ? " dithered" : "") << " from " << First;
      }
    }
}

}  // namespace
}  // namespace tonegen::detail
