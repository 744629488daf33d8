// Note names for the base tone and for the partial slots.
#include <gtest/gtest.h>

#include <cmath>

#include "tonegen/ToneGen.h"

using namespace tonegen;

// A note text, the rounded frequency it should give, or 0 if it is refused, and the octave the
// generator holds afterwards.
struct NoteCase {
  const char* name;
  int32_t hz;
  int32_t octaveAfter;
  friend void PrintTo(const NoteCase& c, std::ostream* os) { *os << "'" << c.name << "'"; }
};

class SetNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(SetNoteTest, FromOctaveFour) {
  const NoteCase& c = GetParam();
  TToneGen t;
  // No case expects 300, so a refused name that still changed the frequency would be noticed.
  t.SetFrequency(300);
  EXPECT_EQ(t.SetNote(c.name), c.hz) << "'" << c.name << "'";
  EXPECT_EQ(t.Octave(), c.octaveAfter) << "'" << c.name << "'";
  EXPECT_EQ(t.Frequency(), c.hz ? c.hz : 300) << "'" << c.name << "'";
}

// An octave runs from A up to G#: C in octave 4 is 523, above A at 440, and A- drops to 415 in
// octave 3. N48 is 440, also written in hex as N$30 or N0x30. O9D# at 19912 is the last note below
// 20000; O9E is refused and leaves the octave at 4.
INSTANTIATE_TEST_SUITE_P(
    Names, SetNoteTest,
    ::testing::Values(
        NoteCase{"A", 440, 4}, NoteCase{" c# ", 554, 4}, NoteCase{"C", 523, 4},
        NoteCase{"B-", 466, 4}, NoteCase{"A-", 415, 3}, NoteCase{"<A", 220, 3},
        NoteCase{">>E", 2637, 6}, NoteCase{"<<<<<<A", 28, 0}, NoteCase{"O3A", 220, 3},
        NoteCase{"O9D#", 19912, 9}, NoteCase{"O9E", 0, 4}, NoteCase{"O1A-", 52, 0},
        NoteCase{"O0A-", 0, 4}, NoteCase{"N60", 880, 4}, NoteCase{"N$30", 440, 4},
        NoteCase{"N122", 0, 4}, NoteCase{"N-1", 0, 4}, NoteCase{"H", 0, 4},
        NoteCase{"A+X", 0, 4}, NoteCase{"A4", 0, 4}, NoteCase{"Bb", 0, 4},
        NoteCase{"E#", 0, 4}, NoteCase{"C##", 0, 4}, NoteCase{"O3<A", 0, 4},
        NoteCase{"O", 0, 4}, NoteCase{"", 0, 4},
        // Further forms.
        NoteCase{"N0", 28, 4}, NoteCase{"n 48", 440, 4}, NoteCase{"N0x30", 440, 4},
        NoteCase{"N114", 19912, 4}, NoteCase{"N115", 0, 4}, NoteCase{"N121", 0, 4},
        NoteCase{">>>>>>>>>>>A", 14080, 9}, NoteCase{"\t g+\n", 831, 4},
        NoteCase{"a#", 466, 4}, NoteCase{"D-", 554, 4}, NoteCase{"G-", 740, 4},
        NoteCase{"B+", 0, 4}, NoteCase{"C-", 0, 4}, NoteCase{"F-", 0, 4},
        NoteCase{"N", 0, 4}, NoteCase{"N 7 ", 41, 4}, NoteCase{"<", 0, 4},
        NoteCase{"O10A", 0, 4}, NoteCase{"OA", 0, 4}, NoteCase{"A-B", 0, 4}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SetNote, OctaveCarriesToTheNextName) {
  TToneGen t;
  EXPECT_EQ(t.SetNote("A-"), 415);
  // The flat before it moved to octave 3, so the plain A is now 220, not 440.
  EXPECT_EQ(t.SetNote("A"), 220);
  EXPECT_EQ(t.Octave(), 3);
}

// The octave is read and written through the reference. A well-formed name out of range still
// updates it, unlike SetNote, which keeps its own; a malformed name leaves it alone.
TEST(ParseNote, OctaveGoesBackEvenWhenTheFrequencyIsOutOfRange) {
  int32_t oct = 4;
  EXPECT_EQ(ParseNote("O9E", oct), 0);
  EXPECT_EQ(oct, 9);
  oct = 4;
  EXPECT_EQ(ParseNote("A+X", oct), 0);
  EXPECT_EQ(oct, 4);
  oct = 2;
  EXPECT_EQ(ParseNote("N60", oct), 880);
  EXPECT_EQ(oct, 2) << "the number form neither uses nor changes the octave";
  // An octave handed in beyond 0..9 is used as it is.
  oct = 12;
  // Octave 11 puts A at 440 * 2^7 = 56320, above 20000, so the result is 0 while the octave still
  // moves.
  EXPECT_EQ(ParseNote("<A", oct), 0);
  EXPECT_EQ(oct, 11);
}

TEST(SetAMNote, StoresRatioOrHertzAndTheSlotOctave) {
  TToneGen t;
  // The build clears the stale flag, so finding it set at the end shows that a slot note asks for
  // a new build.
  t.Prepare();
  EXPECT_EQ(t.SetAMNote(tgAMLevel1, "A"), 1.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel1), 1.0f);
  EXPECT_EQ(t.SetAMNote(tgAMLevel1, ">A"), 2.0f);
  EXPECT_EQ(t.AMOctaves(tgAMLevel1), 5);
  EXPECT_EQ(t.AMOctaves(tgAMLevel2), 4);
  // The ratio uses the note's rounded hertz: 659 / 440, not the exact musical interval.
  EXPECT_EQ(t.SetAMNote(tgAMLevel2, "E"), static_cast<float>(659.0f / 440));
  EXPECT_NEAR(t.AMFrequencies(tgAMLevel2), 1.4977273f, 1e-7);
  EXPECT_EQ(t.AMFrequency(), 0.5f) << "the shown field stays";
  EXPECT_EQ(t.WaveStale(), LTrue);

  t.SetAMUseMultiplier(LFalse);
  EXPECT_EQ(t.SetAMNote(tgAMLevel3, "C"), 523.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel3), 523.0f);
}

TEST(SetAMNote, InvalidNameChangesNothing) {
  TToneGen t;
  // Built first so that a refused name can be seen not to mark the wave stale. 2.5 is this slot's
  // starting ratio.
  t.Prepare();
  EXPECT_EQ(t.SetAMNote(tgAMLevel5, "Bb"), 0.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel5), 2.5f);
  EXPECT_EQ(t.AMOctaves(tgAMLevel5), 4);
  EXPECT_EQ(t.WaveStale(), LFalse);
}

TEST(ParseNote, EveryNoteNumberMatchesTheFormula) {
  for (int n = 0; n <= 121; ++n) {
    int32_t oct = 4;
    // Twelve steps double the frequency, and adding 0.5 rounds it. N0 is 27.5, rounded to 28; N115
    // is about 21096, so from there on the result is 0.
    const int expected = static_cast<int>(440.0 * std::pow(2.0, (n - 48) / 12.0) + 0.5);
    EXPECT_EQ(ParseNote("N" + std::to_string(n), oct),
              (expected >= 20 && expected <= 20000) ? expected : 0)
        << n;
  }
}

TEST(ParseNote, AFlatBelowTheLowestOctaveIsInvalid) {
  // The flat steps down an octave; none is left below 0 or the 32-bit floor.
  for (const int32_t start : {INT32_MIN, -1, 0}) {
    int32_t oct = start;
    EXPECT_EQ(ParseNote("A-", oct), 0) << start;
    EXPECT_EQ(oct, start) << start;
  }
  int32_t oct = 1;
  EXPECT_EQ(ParseNote("A-", oct), 52);  // just below the 55 Hz of A in octave 1
  EXPECT_EQ(oct, 0);
}
