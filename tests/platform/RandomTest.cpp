/*
 * Pins the exact sequence: a draw sets the global RandSeed to RandSeed * 134775813 + 1 modulo 2^32
 * and returns the upper 32 bits of seed * n. From seed 1, 134775814 * 255 / 2^32 gives 8.
 */
#include <gtest/gtest.h>

#include "platform/Random.h"

TEST(Random, LinearCongruentialDrawsBelowN) {
  platform::RandSeed = 1;
  // Seeds 134775814, ... and the upper half of seed * n.
  EXPECT_EQ(platform::Random(65535), 2056u);
  EXPECT_EQ(platform::Random(65535), 56428u);
  EXPECT_EQ(platform::Random(65535), 13276u);
  EXPECT_EQ(platform::Random(65535), 17885u);
  platform::RandSeed = 1;
  EXPECT_EQ(platform::Random(255), 8u);
  EXPECT_EQ(platform::Random(255), 219u);
  EXPECT_EQ(platform::Random(0), 0u);
  platform::RandSeed = 0xFFFFFFFFu;
  const uint32_t r = platform::Random(10);
  EXPECT_LT(r, 10u);
  EXPECT_EQ(platform::RandSeed, 0xFFFFFFFFu * 134775813u + 1u);
}
