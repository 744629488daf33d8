// Settings, their clamps, the designer message and the rebuild flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "DesignerRecorder.h"
#include "tonegen/ToneGen.h"

using namespace tonegen;

// Checks a TToneGen through its public accessors: the state after construction, what the setters
// do to values, messages and stale flags, and what the two builds leave in the buffer. Clamping
// and flag raising are table-driven, with rows of lambdas run by one parameterised body against
// fresh components. The flag test has to build with PrepareADSR first, because a new component
// starts with its flags raised and a write would show nothing. The build tests copy the buffer
// before building again, then compare the images byte for byte.
TEST(ToneGenCreate, FieldsHoldTheirDefaults) {
  TToneGen t;
  EXPECT_EQ(t.Frequency(), 440);
  EXPECT_EQ(t.Duration(), 100);
  EXPECT_EQ(t.Waveform(), tgSine);
  EXPECT_EQ(t.Attack(), 10);
  EXPECT_EQ(t.Hold(), 5);
  EXPECT_EQ(t.Decay(), 20);
  EXPECT_EQ(t.Sustain(), 50);
  EXPECT_EQ(t.Release(), 30);
  EXPECT_EQ(t.Async(), LTrue);
  EXPECT_EQ(t.Loop(), LFalse);
  EXPECT_EQ(t.Resolution(), tg16Bit);
  EXPECT_EQ(t.Quality(), tgHiQ);
  EXPECT_EQ(t.LeftVolume(), 100);
  EXPECT_EQ(t.RightVolume(), 100);
  EXPECT_EQ(t.Stereo(), LFalse);
  EXPECT_EQ(t.AMUseMultiplier(), LTrue);
  EXPECT_EQ(t.Octave(), 4);
  EXPECT_EQ(t.AMLevel(), tgAMLevel1);
  EXPECT_EQ(t.AMAmplitude(), 0);
  EXPECT_EQ(t.AMWaveform(), tgSine);
  EXPECT_EQ(t.AMFrequency(), 0.5f);
  EXPECT_EQ(t.DeviceId(), 0u);
  EXPECT_EQ(t.WaveStale(), LTrue);
  EXPECT_EQ(t.EnvelopeStale(), LTrue);
  EXPECT_EQ(t.PlainStale(), LTrue);
  EXPECT_EQ(t.Idle(), LTrue);
  EXPECT_EQ(t.GetDataBuffer(), nullptr);
  EXPECT_EQ(t.BufferSize(), 0);
  for (int i = 0; i < kAMSlots; ++i) {
    const auto s = static_cast<TTGAMLevel>(i);
    EXPECT_EQ(t.AMAmplitudes(s), 0);
    EXPECT_EQ(t.AMWaveforms(s), tgSine);
    // The defaults climb by a half per slot: (0 + 1) / 2 = 0.5 for the first and (7 + 1) / 2 = 4.0
    // for the eighth. The first agrees with the AMFrequency default above, since level 1 is the
    // one selected.
    EXPECT_EQ(t.AMFrequencies(s), (i + 1) / 2.0f);
    EXPECT_EQ(t.AMOctaves(s), 4);
  }
}

TEST(ToneGenCreate, OwnerDestroysTheComponent) {
  auto* owner = new TComponent;
  new TToneGen(owner);
  // The count is shared by the whole process, so an exact 1 holds only while no other component is
  // alive; a test that leaked one would break this check.
  EXPECT_EQ(TToneGen::GetInstanceCount(), 1);
  delete owner;
  EXPECT_EQ(TToneGen::GetInstanceCount(), 0);
}

// One write and its expected outcome. PROP fills the first three members in one go, so name, set
// and get must stay first and in this order.
struct ClampCase {
  const char* name;
  std::function<void(TToneGen&, int16_t)> set;
  std::function<int16_t(const TToneGen&)> get;
  int16_t written;
  int16_t stored;
  const char* designerText;  // null when the value is in range
  friend void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name << "=" << c.written; }
};

class ClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampTest, ClampsAndTellsOnlyTheDesigner) {
  const ClampCase& c = GetParam();
  // Created before any write, so it covers both halves of the test. The run-time half must leave
  // it empty, which ties the single message counted later to the designer half.
  testsupport::DesignerRecorder rec;
  {
    TToneGen run;
    c.set(run, c.written);
    EXPECT_EQ(c.get(run), c.stored);
    EXPECT_TRUE(rec.messages.empty()) << "nothing is shown at run time";
  }
  TComponent designer;
  designer.SetDesigning(true);
  // The designer owns this component and frees it at the end of the test, so there is no delete
  // here. The design state is set on the owner alone, before the component is constructed.
  auto* t = new TToneGen(&designer);
  c.set(*t, c.written);
  EXPECT_EQ(c.get(*t), c.stored);
  if (c.designerText) {
    // A fatal check, because messages[0] below would read past the end of an empty vector.
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].Text, c.designerText);
    EXPECT_EQ(rec.messages[0].Caption, "Error");
    EXPECT_EQ(rec.messages[0].Style, 16u);
  } else {
    EXPECT_TRUE(rec.messages.empty());
  }
}

// PROP(Frequency) becomes the text "Frequency", a lambda calling SetFrequency and a lambda calling
// Frequency(). It therefore works only for properties whose setter is the getter's name with Set
// in front.
#define PROP(P) \
  #P, [](TToneGen& t, int16_t v) { t.Set##P(v); }, [](const TToneGen& t) { return t.P(); }

// The rows sit on or beyond the limits: 20001 is stored as 20000 with a message, while 20000 is
// kept silently. Duration has no row above 32767, as that is the largest int16_t.
INSTANTIATE_TEST_SUITE_P(
    Settings, ClampTest,
    ::testing::Values(
        ClampCase{PROP(Frequency), 19, 20, "Value must be between 20 and 20000"},
        ClampCase{PROP(Frequency), 20001, 20000, "Value must be between 20 and 20000"},
        ClampCase{PROP(Frequency), -5, 20, "Value must be between 20 and 20000"},
        ClampCase{PROP(Frequency), 20000, 20000, nullptr},
        ClampCase{PROP(Duration), 5, 10, "Value must be between 10 and 32767"},
        ClampCase{PROP(Duration), 0, 10, "Value must be between 10 and 32767"},
        ClampCase{PROP(Duration), 32767, 32767, nullptr},
        ClampCase{PROP(Attack), 101, 100, "Value must be between 0 and 100"},
        ClampCase{PROP(Attack), -1, 0, "Value must be between 0 and 100"},
        ClampCase{PROP(Hold), 200, 100, "Value must be between 0 and 100"},
        ClampCase{PROP(Decay), -100, 0, "Value must be between 0 and 100"},
        ClampCase{PROP(Sustain), 100, 100, nullptr},
        ClampCase{PROP(Release), 101, 100, "Value must be between 0 and 100"},
        ClampCase{PROP(LeftVolume), 150, 100, "Value must be between 0 and 100"},
        ClampCase{PROP(RightVolume), -5, 0, "Value must be between 0 and 100"},
        ClampCase{PROP(AMAmplitude), 150, 100, "Value must be between 0 and 100"},
        ClampCase{PROP(AMAmplitude), -1, 0, "Value must be between 0 and 100"}),
    [](const auto& info) {
      // Test names must be unique within a suite, and properties recur in the table, so the row
      // index is added: Frequency_0, Frequency_1 and so on.
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

#undef PROP

// Which flag each kind of write raises; the others stay as they were.
struct FlagCase {
  const char* name;
  std::function<void(TToneGen&)> write;
  // The flags expected after the write, both having been lowered beforehand; false therefore means
  // that the write left the flag down.
  bool wave, envelope;
  friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
};

class FlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, WriteRaisesItsFlagEvenWithTheSameValue) {
  const FlagCase& c = GetParam();
  TToneGen t;
  t.PrepareADSR();  // wave and envelope current, plain stale
  // These preconditions are fatal: with a flag already up, a row expecting true would pass even if
  // its write did nothing.
  ASSERT_EQ(t.WaveStale(), LFalse);
  ASSERT_EQ(t.EnvelopeStale(), LFalse);
  ASSERT_EQ(t.PlainStale(), LTrue);
  c.write(t);
  EXPECT_EQ(t.WaveStale() != 0, c.wave);
  EXPECT_EQ(t.EnvelopeStale() != 0, c.envelope);
  // This flag was up before the write, so the check shows that no row's write lowers it.
  EXPECT_EQ(t.PlainStale(), LTrue);
}

// The rows from Frequency to AMUseMultiplier and the five envelope rows write back the value
// already held, so a setter that skipped equal values would fail. Async, Loop and the volumes do
// change their value and still expect no flag, and a rejected note must raise none either.
INSTANTIATE_TEST_SUITE_P(
    Writes, FlagTest,
    ::testing::Values(
        FlagCase{"Frequency", [](TToneGen& t) { t.SetFrequency(t.Frequency()); }, true, false},
        FlagCase{"Duration", [](TToneGen& t) { t.SetDuration(100); }, true, false},
        FlagCase{"Waveform", [](TToneGen& t) { t.SetWaveform(tgSine); }, true, false},
        FlagCase{"Resolution", [](TToneGen& t) { t.SetResolution(tg16Bit); }, true, false},
        FlagCase{"Quality", [](TToneGen& t) { t.SetQuality(tgHiQ); }, true, false},
        FlagCase{"Stereo", [](TToneGen& t) { t.SetStereo(LFalse); }, true, false},
        FlagCase{"AMLevel", [](TToneGen& t) { t.SetAMLevel(tgAMLevel1); }, true, false},
        FlagCase{"AMAmplitude", [](TToneGen& t) { t.SetAMAmplitude(0); }, true, false},
        FlagCase{"AMWaveform", [](TToneGen& t) { t.SetAMWaveform(tgSine); }, true, false},
        FlagCase{"AMFrequency", [](TToneGen& t) { t.SetAMFrequency(0.5f); }, true, false},
        FlagCase{"AMUseMultiplier", [](TToneGen& t) { t.SetAMUseMultiplier(LTrue); }, true, false},
        FlagCase{"ResetAM", [](TToneGen& t) { t.ResetAM(); }, true, false},
        FlagCase{"SetAMParameter",
                 [](TToneGen& t) { t.SetAMParameter(tgAMLevel2, 0, 1.0f, tgSine); }, true, false},
        FlagCase{"SetNote", [](TToneGen& t) { t.SetNote("A"); }, true, false},
        FlagCase{"SetAMNote", [](TToneGen& t) { t.SetAMNote(tgAMLevel1, "A"); }, true, false},
        FlagCase{"Attack", [](TToneGen& t) { t.SetAttack(10); }, false, true},
        FlagCase{"Hold", [](TToneGen& t) { t.SetHold(5); }, false, true},
        FlagCase{"Decay", [](TToneGen& t) { t.SetDecay(20); }, false, true},
        FlagCase{"Sustain", [](TToneGen& t) { t.SetSustain(50); }, false, true},
        FlagCase{"Release", [](TToneGen& t) { t.SetRelease(30); }, false, true},
        FlagCase{"Async", [](TToneGen& t) { t.SetAsync(LFalse); }, false, false},
        FlagCase{"Loop", [](TToneGen& t) { t.SetLoop(LTrue); }, false, false},
        FlagCase{"LeftVolume", [](TToneGen& t) { t.SetLeftVolume(50); }, false, false},
        FlagCase{"RightVolume", [](TToneGen& t) { t.SetRightVolume(50); }, false, false},
        FlagCase{"InvalidNote", [](TToneGen& t) { t.SetNote("H"); }, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneGenBuild, PlainAndEnvelopedBuildsSetTheFlagsTheirWay) {
  TToneGen t;
  t.Prepare();
  EXPECT_EQ(t.WaveStale(), LFalse);
  // Still up from construction: the plain build does not bring the envelope up to date, so it must
  // not lower this flag.
  EXPECT_EQ(t.EnvelopeStale(), LTrue);
  EXPECT_EQ(t.PlainStale(), LFalse);
  ASSERT_NE(t.GetDataBuffer(), nullptr);
  // Copied rather than kept as a pointer, since the next build may replace or overwrite the memory
  // behind it.
  const std::vector<uint8_t> plain(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize());

  t.PrepareADSR();
  EXPECT_EQ(t.WaveStale(), LFalse);
  EXPECT_EQ(t.EnvelopeStale(), LFalse);
  EXPECT_EQ(t.PlainStale(), LTrue);
  ASSERT_EQ(t.BufferSize(), static_cast<int32_t>(plain.size()));
  const std::vector<uint8_t> shaped(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize());
  EXPECT_NE(shaped, plain);
  // The envelope changes samples but neither format nor length, so the 44 header bytes must match
  // while the images as a whole differ.
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 44, shaped.begin())) << "same header";

  // GetDataBuffer neither builds nor checks: after a change it still
  // hands out the last image.
  const uint8_t* last = t.GetDataBuffer();
  t.SetFrequency(1000);
  EXPECT_EQ(t.GetDataBuffer(), last);
}

TEST(ToneGenBuild, PrepareAlwaysBuildsAgain) {
  TToneGen t;
  t.Prepare();
  std::vector<uint8_t> first(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize());
  t.Prepare();
  ASSERT_NE(t.GetDataBuffer(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(t.GetDataBuffer(), t.GetDataBuffer() + t.BufferSize()), first);
  // With the defaults, 96000 frames a second for 100 ms are 9600 frames, and 2 bytes each in one
  // channel make 19200. The 44-byte header and 32 further bytes bring the image to 19276.
  EXPECT_EQ(t.BufferSize(), 44 + 19200 + 32);
}
