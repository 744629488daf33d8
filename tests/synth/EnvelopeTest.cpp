// The envelope on data of our own: phase boundaries and the extended
// precision of its factors.
#include <gtest/gtest.h>

#include "SynthTestUtil.h"

using namespace tonegen;

namespace {

struct Adsr {
  int16_t A, H, D, S, R;
};

void SetAdsr(TToneGen& t, const Adsr& e) {
  t.SetAttack(e.A);
  t.SetHold(e.H);
  t.SetDecay(e.D);
  t.SetSustain(e.S);
  t.SetRelease(e.R);
}

// 16-bit frames of one channel holding x each, shaped.
std::vector<int32_t> Shape16(const Adsr& e, const std::vector<int32_t>& in,
                             size_t extraBytes = 0) {
  TToneGen t;
  SetAdsr(t, e);
  std::vector<uint8_t> data(in.size() * 2 + extraBytes, 0x55);
  for (size_t i = 0; i < in.size(); ++i) {
    data[2 * i] = static_cast<uint8_t>(in[i]);
    data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(in[i]) >> 8);
  }
  TToneGenAccess::SynthTestApplyEnvelope(t, data.data(), static_cast<int32_t>(data.size()),
                                         LFalse);
  for (size_t i = in.size() * 2; i < data.size(); ++i)
    EXPECT_EQ(data[i], 0x55) << "byte after the whole frames touched";
  std::vector<int32_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
  return out;
}

TEST(EnvelopePhases, DefaultSettingsAt44100For100Ms) {
  // 4410 frames: attack 0-441, hold 442-662, decay 663-1545, sustain
  // 1546-3089, release 3090-4409.
  const auto out = Shape16({10, 5, 20, 50, 30}, std::vector<int32_t>(4410, 10000));
  const std::pair<size_t, int32_t> expected[] = {
      {0, 0},       {1, 22},      {442, 10000}, {662, 10000}, {663, 10000},
      {664, 9995},  {1544, 5006}, {1546, 5000}, {3089, 5000}, {3091, 4996},
      {4409, 3}};
  for (const auto& [frame, value] : expected) EXPECT_EQ(out[frame], value) << "frame " << frame;
}

TEST(EnvelopePhases, LengthsAboveOneHundredAreScaled) {
  // 60/30/40/20 become 40/20/26/14: attack 0-1764, hold 1765-2647, decay
  // 2648-3794, no sustain, release 3795-4409.
  const auto out = Shape16({60, 30, 40, 50, 20}, std::vector<int32_t>(4410, 10000));
  const std::pair<size_t, int32_t> expected[] = {
      {0, 0},       {1, 5},       {1765, 10000}, {2647, 10000}, {2648, 10000},
      {2649, 9996}, {3796, 4991}, {4409, 8}};
  for (const auto& [frame, value] : expected) EXPECT_EQ(out[frame], value) << "frame " << frame;
}

struct ValueCase {
  const char* Name;
  Adsr Env;
  std::vector<int32_t> In, Out;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.Name; }

class EnvelopeValues : public ::testing::TestWithParam<ValueCase> {};

// Six frames and an odd trailing byte: a phase of 50 % is 3 frames.
TEST_P(EnvelopeValues, FactorsStoredAsDoublesProductsInExtended) {
  EXPECT_EQ(Shape16(GetParam().Env, GetParam().In, 1), GetParam().Out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeValues,
    ::testing::Values(
        // The stored 1/3 lies below a third: 3 * 100 gives 99.
        ValueCase{"Attack3", {50, 0, 0, 100, 0}, {100, 100, 100, 100, 100, 100},
                  {0, 33, 66, 99, 100, 100}},
        ValueCase{"Attack3Negative", {50, 0, 0, 100, 0}, {-100, -100, -100, -100, -100, -100},
                  {0, -33, -66, -99, -100, -100}},
        ValueCase{"Sustain70", {0, 0, 0, 70, 0}, {100, 10, -100, 10, 100, 0},
                  {69, 6, -69, 6, 69, 0}},
        ValueCase{"Sustain50", {0, 0, 0, 50, 0}, {32767, 101, -101, -32768, 1, -1},
                  {16383, 50, -50, -16384, 0, 0}},
        // Decay to silence keeps 1 at its last frame; the rest is silent.
        ValueCase{"Sustain0", {0, 0, 50, 0, 0}, {100, 100, 100, 100, 100, 100},
                  {100, 67, 34, 1, 0, 0}},
        // The last frame has the gain 5/6; the stored 1/6 lies below a sixth.
        ValueCase{"AttackAll", {100, 0, 0, 50, 0}, {100, 100, 100, 100, 100, 100},
                  {0, 16, 33, 49, 66, 83}},
        ValueCase{"HoldAll", {0, 100, 0, 50, 0}, {100, -7, 3, 32767, -32768, 0},
                  {100, -7, 3, 32767, -32768, 0}},
        // From the sustain level down; the stored 1/12 lies below a twelfth,
        // so 6 * 100 of it is just under 50.
        ValueCase{"ReleaseAll", {0, 0, 0, 50, 100}, {100, 100, 100, 100, 100, 100},
                  {49, 41, 33, 24, 16, 8}},
        // Four times 100 share 25 each; here a phase is 1 frame.
        ValueCase{"AllFull", {100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100},
                  {0, 100, 100, 100, 100, 100}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EnvelopeFormats, EightBitStereoShapesFromTheLeftSample) {
  TToneGen t;
  t.SetResolution(tg8Bit);
  SetAdsr(t, {50, 0, 0, 100, 0});
  // Six frames of two bytes: x = 100 on the left, something else on the right.
  std::vector<uint8_t> data;
  for (int i = 0; i < 6; ++i) {
    data.push_back(228);
    data.push_back(7);
  }
  TToneGenAccess::SynthTestApplyEnvelope(t, data.data(), static_cast<int32_t>(data.size()),
                                         LTrue);
  const uint8_t expected[] = {128, 161, 194, 227, 228, 228};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(data[2 * i], expected[i]) << "frame " << i;
    EXPECT_EQ(data[2 * i + 1], expected[i]) << "frame " << i;
  }
  EXPECT_EQ(t.EnvelopeStale(), LFalse);
  EXPECT_EQ(t.WaveStale(), LFalse);
  EXPECT_EQ(t.PlainStale(), LTrue);
}

TEST(EnvelopeFormats, SameFramesInEveryFormat) {
  // The same 100 ms tone at 44100 in each format: mono and stereo of one
  // width get the same phase boundaries, so their frames agree.
  synthref::Settings s;
  s.Quality = 1;
  s.Waveform = tgSquare;
  s.WithEnvelope = true;
  std::vector<std::vector<uint8_t>> images;
  for (int fmt = 0; fmt < 4; ++fmt) {
    s.Resolution = fmt < 2 ? 0 : 1;
    s.Stereo = fmt % 2 == 1;
    images.push_back(synthtest::Build(s));
    EXPECT_EQ(images.back(), synthref::BuildImage(s)) << "format " << fmt;
  }
  for (size_t f = 0; f < 4410; ++f) {
    ASSERT_EQ(synthtest::Sample16(images[0], f), synthtest::Sample16(images[1], f, 4));
    ASSERT_EQ(synthtest::Byte8(images[2], f), synthtest::Byte8(images[3], f, 2));
  }
}

}  // namespace
