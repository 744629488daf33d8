// The 10-byte extended float of the binary form, through the native and
// the portable conversion alike.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../../platform/src/FormFormat.h"

using namespace platform::form;

namespace {

struct ExtendedCase {
  const char* Label;
  long double Value;
  const char* Bytes;  // ten bytes, little-endian
};

TEST(ExtendedFloat, KnownEncodingsBothWays) {
  const ExtendedCase Cases[] = {
      {"0.5", 0.5L, "\x00\x00\x00\x00\x00\x00\x00\x80\xFE\x3F"},
      {"single 1/3", 1.0f / 3, "\x00\x00\x00\x00\x00\xAB\xAA\xAA\xFD\x3F"},
      {"-2", -2.0L, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0"},
      {"zero", 0.0L, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"},
      {"negative zero", -0.0L, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80"},
      {"smallest single denormal", 1.40129846e-45f, "\x00\x00\x00\x00\x00\x00\x00\x80\x6A\x3F"},
      {"largest single", FLT_MAX, "\x00\x00\x00\x00\x00\xFF\xFF\xFF\x7E\x40"},
      {"infinity", HUGE_VALL, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F"},
      {"smallest extended denormal", std::ldexp(1.0L, -16445),
       "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"},
  };
  for (const ExtendedCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Want(C.Bytes, 10);
    uint8_t Native[10], Portable[10];
    EncodeExtended(C.Value, Native);
    EncodeExtendedPortable(C.Value, Portable);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Native), 10), Want);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Portable), 10), Want);
    const auto* In = reinterpret_cast<const uint8_t*>(C.Bytes);
    for (long double Back : {DecodeExtended(In), DecodeExtendedPortable(In)}) {
      EXPECT_EQ(Back, C.Value);
      EXPECT_EQ(std::signbit(Back), std::signbit(C.Value));
    }
  }
  uint8_t NaN[10];
  EncodeExtendedPortable(NAN, NaN);
  EXPECT_TRUE(std::isnan(DecodeExtended(NaN)));
  EXPECT_TRUE(std::isnan(DecodeExtendedPortable(NaN)));
  // An "unnormal" (exponent set, integer bit clear) reads as its bits say.
  const uint8_t Unnormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
  EXPECT_EQ(DecodeExtended(Unnormal), 0.5L);
}

TEST(ExtendedFloat, TextOfFloatsReadsBackExactly) {
  // Values of the 10-byte format on any machine: where long double is
  // wider, the literals are rounded to it first.
  const long double LargestExtended = std::ldexp(static_cast<long double>(UINT64_MAX), 16320);
  const long double Values[] = {0.5L, 1.0f / 3, -0.0L, 1e-30L, 123456789.125L, 1e300L,
                                std::ldexp(1.0L, -16445), LargestExtended, 0.1L};
  for (long double Literal : Values) {
    const long double V = RoundToExtended(Literal);
    const std::string Text = FormatFloat(V);
    long double Back = 0;
    ASSERT_TRUE(ParseFloat(Text, Back)) << Text;
    EXPECT_EQ(Back, V) << Text;
    EXPECT_EQ(std::signbit(Back), std::signbit(V)) << Text;
  }
  EXPECT_EQ(FormatFloat(0.5L), "0.500000000000000000");
  EXPECT_EQ(FormatFloat(1.0f / 3), "3.33333343267440795898E-0001");
  EXPECT_EQ(FormatFloat(-HUGE_VALL), "-Inf");
  long double V = 0;
  EXPECT_TRUE(ParseFloat("5.00000000000000000000E-0001", V));
  EXPECT_EQ(V, 0.5L);
  EXPECT_EQ(FormatFloat(LargestExtended), "1.18973149535723176502E+4932");
  EXPECT_TRUE(ParseFloat("-1e99999", V));
  EXPECT_EQ(V, -HUGE_VALL);
  for (const char* Bad : {"", "-", "1.2.3", "0x10", "e5", "1e", "1e99999x"}) EXPECT_FALSE(ParseFloat(Bad, V)) << Bad;
}

}  // namespace
