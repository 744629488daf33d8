// The partial slots as the published properties and methods edit them.
#include <gtest/gtest.h>

#include "DesignerRecorder.h"
#include "tonegen/ToneGen.h"

using namespace tonegen;

// Tests how the eight partial slots and the one set of shown fields relate. Writing a shown field
// also writes the slot chosen with SetAMLevel, and selecting a slot loads its values into the
// shown fields, clamping the amplitude on the way. SetAMParameter and ResetAM change slots alone,
// so slot and fields can differ until the next selection.
TEST(Slots, AMAmplitudeClampsIntoShownFieldAndSlot) {
  TToneGen t;
  t.SetAMLevel(tgAMLevel4);
  t.SetAMAmplitude(150);
  EXPECT_EQ(t.AMAmplitude(), 100);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel4), 100);
  t.SetAMAmplitude(-1);
  EXPECT_EQ(t.AMAmplitude(), 0);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel4), 0);
  t.SetAMWaveform(tgNoise);
  t.SetAMFrequency(7.25f);
  EXPECT_EQ(t.AMWaveforms(tgAMLevel4), tgNoise);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel4), 7.25f);
  EXPECT_EQ(t.AMWaveforms(tgAMLevel1), tgSine) << "other slots untouched";
}

TEST(Slots, SelectingASlotLoadsItIntoTheShownFields) {
  TToneGen t;
  // Lowers the wave flag, so that the check at the end proves the selection raised it.
  t.Prepare();
  t.SetAMLevel(tgAMLevel2);
  EXPECT_EQ(t.AMAmplitude(), 0);
  EXPECT_EQ(t.AMWaveform(), tgSine);
  EXPECT_EQ(t.AMFrequency(), 1.0f);
  EXPECT_EQ(t.WaveStale(), LTrue);
}

TEST(Slots, SetAMParameterStoresUncheckedUntilTheSlotIsSelected) {
  testsupport::DesignerRecorder rec;
  TToneGen t;
  t.SetAMParameter(tgAMLevel3, 150, 2.0f, tgSquare);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel3), 150);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel3), 2.0f);
  EXPECT_EQ(t.AMWaveforms(tgAMLevel3), tgSquare);
  EXPECT_EQ(t.AMAmplitude(), 0) << "shown fields unchanged";
  EXPECT_EQ(t.AMFrequency(), 0.5f);
  t.SetAMLevel(tgAMLevel3);
  EXPECT_EQ(t.AMAmplitude(), 100);
  // Selection writes the clamped amplitude back: 150 becomes 100 in the slot as well as in the
  // shown field.
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel3), 100);
  EXPECT_EQ(t.AMWaveform(), tgSquare);
  EXPECT_EQ(t.AMFrequency(), 2.0f);
  EXPECT_TRUE(rec.messages.empty());
}

TEST(Slots, ResetAMResetsSlotsButNotShownFieldsOrOctaves) {
  TToneGen t;
  t.SetAMFrequency(9.0f);
  t.SetAMAmplitude(40);
  t.SetAMUseMultiplier(LFalse);
  t.SetAMNote(tgAMLevel2, ">A");
  t.SetAMLevel(tgAMLevel1);
  t.SetAMFrequency(9.0f);
  t.ResetAM();
  for (int i = 0; i < kAMSlots; ++i) {
    const auto s = static_cast<TTGAMLevel>(i);
    EXPECT_EQ(t.AMAmplitudes(s), 0);
    EXPECT_EQ(t.AMWaveforms(s), tgSine);
    EXPECT_EQ(t.AMFrequencies(s), (i + 1) / 2.0f);
  }
  // Slot 1 is back at 0.5 while the field showing it keeps 9.0, because the reset does not reload
  // the selected slot.
  EXPECT_EQ(t.AMFrequency(), 9.0f);
  EXPECT_EQ(t.AMAmplitude(), 40);
  EXPECT_EQ(t.AMOctaves(tgAMLevel2), 5);
  EXPECT_EQ(t.AMUseMultiplier(), LFalse);
}

TEST(Slots, SwitchingToHertzConvertsNothing) {
  TToneGen t;
  t.SetAMUseMultiplier(LFalse);
  // The fourth slot keeps its default (3 + 1) / 2 = 2.0; only the meaning changes, from a factor
  // to hertz.
  EXPECT_EQ(t.AMFrequencies(tgAMLevel4), 2.0f);
}

TEST(Slots, AnIndexOutsideTheEightSlotsChangesNothing) {
  TToneGen t;
  t.Prepare();
  // Valid indices run from 0 to 7, so 8 is the first one outside.
  const auto bad = static_cast<TTGAMLevel>(8);
  t.SetAMLevel(bad);
  t.SetAMParameter(bad, 50, 3.0f, tgNoise);
  EXPECT_EQ(t.AMLevel(), tgAMLevel1);
  EXPECT_EQ(t.WaveStale(), LFalse);
  EXPECT_EQ(t.AMAmplitudes(bad), 0);
  EXPECT_EQ(t.SetAMNote(bad, "A"), 0.0f);
  for (int i = 0; i < kAMSlots; ++i)
    EXPECT_EQ(t.AMAmplitudes(static_cast<TTGAMLevel>(i)), 0);
}

TEST(Slots, DesignerIsToldOfAClampedSlotAmplitudeOnSelection) {
  testsupport::DesignerRecorder rec;
  TComponent designer;
  designer.SetDesigning(true);
  auto* t = new TToneGen(&designer);
  t->SetAMParameter(tgAMLevel2, -3, 1.0f, tgSine);
  t->SetAMLevel(tgAMLevel2);
  // One message in total for the two calls, although -3 is corrected in both the field and the
  // slot.
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].Text, "Value must be between 0 and 100");
  EXPECT_EQ(t->AMAmplitudes(tgAMLevel2), 0);
}
