/*
 * Pins the text-to-integer rules and the truncation of floating values to 32 bits. The table
 * drives TryStrToInt, and separate tests cover the raising form, the form with a default and the
 * results for values out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Conversions.h"

using platform::StrToInt;
using platform::TryStrToInt;

// The value counts only when ok is true.
struct IntCase {
  const char* text;
  bool ok;
  int32_t value;
};

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, FollowsTheRunTimeSyntax) {
  const IntCase& c = GetParam();
  // No case expects 12345, so a success that leaves v unset is noticed.
  int32_t v = 12345;
  EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << "'" << c.text << "'";
  if (c.ok) {
    EXPECT_EQ(v, c.value) << "'" << c.text << "'";
  }
}

// Leading spaces are accepted, but not tabs, trailing spaces or a space after the sign. Hex may
// fill all 32 bits, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and fails. Decimal
// values must lie in the signed range.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntTest,
    ::testing::Values(
        IntCase{"3", true, 3}, IntCase{" 7", true, 7}, IntCase{"   -12", true, -12},
        IntCase{"+5", true, 5}, IntCase{"-0", true, 0}, IntCase{"$30", true, 48},
        IntCase{"$ff", true, 255}, IntCase{"x1A", true, 26}, IntCase{"X1a", true, 26},
        IntCase{"0x10", true, 16}, IntCase{"0X10", true, 16}, IntCase{"-$10", true, -16},
        IntCase{"$FFFFFFFF", true, -1}, IntCase{"2147483647", true, INT32_MAX},
        IntCase{"-2147483648", true, INT32_MIN}, IntCase{"007", true, 7},
        // Failures.
        IntCase{"", false, 0}, IntCase{" ", false, 0}, IntCase{"7 ", false, 0},
        IntCase{"abc", false, 0}, IntCase{"+", false, 0}, IntCase{"-", false, 0},
        IntCase{"$", false, 0}, IntCase{"0x", false, 0}, IntCase{"1.5", false, 0},
        IntCase{"2147483648", false, 0}, IntCase{"-2147483649", false, 0},
        IntCase{"$100000000", false, 0}, IntCase{"12a", false, 0},
        IntCase{"\t7", false, 0}, IntCase{"- 7", false, 0},
        IntCase{"99999999999999999999", false, 0}));

TEST(StrToInt, RaisesTheConversionMessage) {
  try {
    StrToInt("abc");
    FAIL() << "no error";
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value.");
  }
  EXPECT_EQ(platform::StrToIntDef("", -7), -7);
  EXPECT_EQ(platform::StrToIntDef("$30", -7), 48);
}

TEST(TruncToInt32, TruncatesTowardZeroAndIsDefinedEverywhere) {
  using platform::TruncToInt32;
  EXPECT_EQ(TruncToInt32(2.9L), 2);
  EXPECT_EQ(TruncToInt32(-2.9L), -2);
  EXPECT_EQ(TruncToInt32(-16383.5L), -16383);
  // The fraction is dropped before the range matters, so 2147483647.9 still fits, while
  // 2147483648.0 gives INT32_MIN.
  EXPECT_EQ(TruncToInt32(2147483647.9L), INT32_MAX);
  EXPECT_EQ(TruncToInt32(-2147483648.9L), INT32_MIN);
  // What the x86 truncating conversion gives for the rest.
  EXPECT_EQ(TruncToInt32(2147483648.0L), INT32_MIN);
  EXPECT_EQ(TruncToInt32(-2147483649.0L), INT32_MIN);
  EXPECT_EQ(TruncToInt32(std::numeric_limits<long double>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(TruncToInt32(std::numeric_limits<long double>::infinity()), INT32_MIN);
  EXPECT_EQ(TruncToInt32(-std::numeric_limits<long double>::infinity()), INT32_MIN);
}
