// The base tone and the partial slots: shares, slot frequencies, silence
// and saturation of the sum.
#include <gtest/gtest.h>

#include "SynthTestUtil.h"

using namespace tonegen;
using synthtest::Build;
using synthtest::Byte8;
using synthtest::Sample16;

namespace {

synthref::Settings SquareBase() {
  synthref::Settings s;
  s.Waveform = tgSquare;
  return s;
}

TEST(Shares, SlotsAboveOneHundredShareItAndSilenceTheBase) {
  {
    // Two squares of 60 over a sine: 50 each, each low half -16383.
    synthref::Settings s;
    s.Amplitudes = {60, 60, 0, 0, 0, 0, 0, 0};
    s.Waveforms = {tgSquare, tgSquare, 0, 0, 0, 0, 0, 0};
    const auto img = Build(s);
    EXPECT_EQ(Sample16(img, 0), -32766);
  }
  {
    // 30 + 30 + 41 = 101: shares 29, 29, 40; a square base would show.
    synthref::Settings s = SquareBase();
    s.Amplitudes = {30, 30, 41, 0, 0, 0, 0, 0};
    s.Waveforms = {tgSquare, tgSquare, tgSquare, 0, 0, 0, 0, 0};
    EXPECT_EQ(Sample16(Build(s), 0), -9502 - 9502 - 13106);
  }
}

TEST(Shares, OneFullSlotSoundsAlone) {
  synthref::Settings slot = SquareBase();
  slot.Amplitudes[3] = 100;  // factor 2.0
  slot.Waveforms[3] = tgSquare;
  synthref::Settings base = SquareBase();
  base.Frequency = 880;
  EXPECT_EQ(Build(slot), Build(base));
}

TEST(SlotFrequency, FactorProductIsClampedTo20000) {
  synthref::Settings factor = SquareBase();
  factor.Frequency = 9918;
  factor.Amplitudes[7] = 50;  // factor 4.0: 39672 Hz
  factor.Waveforms[7] = tgSawtooth;
  synthref::Settings hertz = factor;
  hertz.UseMultiplier = false;
  hertz.Frequencies[7] = 20000.0f;
  EXPECT_EQ(Build(factor), Build(hertz));
  hertz.Frequencies[7] = 19999.0f;
  EXPECT_NE(Build(factor), Build(hertz));
}

// A silent slot leaves a 50 % square base alone: every sample is -16383 or
// 16383.
TEST(SlotFrequency, SlotsWithoutAUsableFrequencyAreSilent) {
  struct Case {
    float Hertz;
    TTGWave Wave;
    uint8_t Quality;
  };
  const Case cases[] = {
      {0.5f, tgSine, 0},          // truncates to 0 Hz
      {-3.0f, tgSquare, 0},       // negative
      {40000.0f, tgSquare, 0},    // beyond a 16-bit frequency
      {30000.0f, tgTriangle, 1},  // half period 0 at 44100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Hertz << " Hz, wave " << int{c.Wave});
    synthref::Settings s = SquareBase();
    s.Quality = c.Quality;
    s.UseMultiplier = false;
    s.Amplitudes[0] = 50;
    s.Waveforms[0] = c.Wave;
    s.Frequencies[0] = c.Hertz;
    const auto img = Build(s);
    const size_t frames = synthtest::U32At(img, 40) / 2;
    for (size_t f = 0; f < frames; ++f) {
      const int32_t v = Sample16(img, f);
      ASSERT_TRUE(v == -16383 || v == 16383) << "frame " << f << ": " << v;
    }
  }
  // At 96000 the same triangle has a half period and sounds.
  synthref::Settings s = SquareBase();
  s.UseMultiplier = false;
  s.Amplitudes[0] = 50;
  s.Waveforms[0] = tgTriangle;
  s.Frequencies[0] = 30000.0f;
  EXPECT_NE(Sample16(Build(s), 1), -16383);
}

TEST(Saturation, EightBitSumsStopAtTheEndsOfTheByte) {
  synthref::Settings s = SquareBase();
  s.Resolution = 1;
  s.Amplitudes = {50, 0, 0, 0, 0, 0, 0, 0};
  s.Waveforms = {tgSquare, 0, 0, 0, 0, 0, 0, 0};
  // Each tone's -63.5 counts as -64: 128 - 128 = 0.
  EXPECT_EQ(Byte8(Build(s), 0), 0);

  // 20 % base and eight 10 % slots: -26 - 8 * 13 = -130 stays at 0
  // instead of wrapping to 254.
  s.Amplitudes.fill(10);
  s.Waveforms.fill(tgSquare);
  const auto img = Build(s);
  EXPECT_EQ(Byte8(img, 0), 0);
  EXPECT_EQ(Byte8(img, 1), 0);
}

TEST(Saturation, SixteenBitSumsClampAfterEachToneInOrder) {
  // A negative slot amplitude raises the base share to 200: its square
  // reaches -65534 and 65534. Slot 1 (150 %, half the frequency) is still
  // low at frame 109 where the base turns high.
  synthref::Settings s = SquareBase();
  s.Amplitudes = {150, -250, 0, 0, 0, 0, 0, 0};
  s.Waveforms = {tgSquare, tgSquare, 0, 0, 0, 0, 0, 0};
  const auto img = Build(s);
  EXPECT_EQ(Sample16(img, 0), -32768);
  // 32767 (base, clamped) - 49150 (slot): not 65534 - 49150 = 16384.
  EXPECT_EQ(Sample16(img, 109), -16383);
  EXPECT_EQ(img, synthref::BuildImage(s));
}

}  // namespace
