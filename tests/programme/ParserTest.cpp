// Programme files: what good lines become, and the exact message for each
// kind of bad line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <platform/StoredForm.h>
#include <platform/Streams.h>
#include <tonegen/Programme.h>

#include "TempDir.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

struct Expected {
  double Frequency;
  microseconds Length;
  TTGWave Waveform;
  int16_t Left;
  int16_t Right;
  std::string Form;
};

struct GoodCase {
  const char* Name;
  const char* Text;
  std::vector<Expected> Steps;
  std::vector<std::string> Warnings;
};
void PrintTo(const GoodCase& C, std::ostream* Os) { *Os << C.Name; }

class GoodProgramme : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodProgramme, ParsesIntoTheseSteps) {
  const Programme Prog = ParseProgramme(GetParam().Text, "p.txt");
  ASSERT_EQ(Prog.Steps.size(), GetParam().Steps.size());
  for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const ProgrammeStep& S = Prog.Steps[i];
    const Expected& E = GetParam().Steps[i];
    EXPECT_EQ(S.Frequency, E.Frequency);
    EXPECT_EQ(S.Length, E.Length);
    EXPECT_EQ(S.Waveform, E.Waveform);
    EXPECT_EQ(S.LeftLevel, E.Left);
    EXPECT_EQ(S.RightLevel, E.Right);
    EXPECT_EQ(S.Form ? S.Form->Path : "", E.Form);
  }
  EXPECT_EQ(Prog.Warnings, GetParam().Warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Programme, GoodProgramme,
    ::testing::Values(
        GoodCase{"EveryUnitAndKeyword",
                 "440 3m square\n"
                 "9918 2.5m sine left=50 right=100\n"
                 "1000 500ms sawtooth\n"
                 "30 1h triangle left=0\n"
                 "20000 0.25s noise right=7\n",
                 {{440, minutes(3), tgSquare, 100, 100, ""},
                  {9918, seconds(150), tgSine, 50, 100, ""},
                  {1000, milliseconds(500), tgSawtooth, 100, 100, ""},
                  {30, std::chrono::hours(1), tgTriangle, 0, 100, ""},
                  {20000, milliseconds(250), tgNoise, 100, 7, ""}},
                 {}},
        GoodCase{"NotesCarryTheirOctaveFromLineToLine",
                 "O5C# 90s\n"  // octaves begin at A: the C sharp above 880 Hz
                 "A 1s\n"      // stays in octave 5: 880 Hz
                 "<A 1s\n"     // down to 4
                 "N48 1s\n",
                 {{1109, seconds(90), tgSine, 100, 100, ""},
                  {880, seconds(1), tgSine, 100, 100, ""},
                  {440, seconds(1), tgSine, 100, 100, ""},
                  {440, seconds(1), tgSine, 100, 100, ""}},
                 {}},
        GoodCase{"DefaultLineSetsWhatLaterLinesLeaveOut",
                 "500 1s\n"
                 "default 3m square left=20\n"
                 "600\n"
                 "700 10s sine right=30\n"
                 "default form=bell.txt\n"
                 "800\n"
                 "900 form=other.frm\n",
                 {{500, seconds(1), tgSine, 100, 100, ""},
                  {600, minutes(3), tgSquare, 20, 100, ""},
                  {700, seconds(10), tgSine, 20, 30, ""},
                  {800, minutes(3), tgSquare, 20, 100, "bell.txt"},
                  {900, minutes(3), tgSquare, 20, 100, "other.frm"}},
                 {}},
        GoodCase{"CleanFractionsPlayAsWritten",
                 "2479.5 1s\n"
                 "  1394.7Hz 1s\n"
                 "440.0 1s\n",
                 {{2479.5, seconds(1), tgSine, 100, 100, ""},
                  {1394.7, seconds(1), tgSine, 100, 100, ""},
                  {440, seconds(1), tgSine, 100, 100, ""}},
                 {}},
        GoodCase{"CommentsBlankLinesBomAndCrLf",
                 "\xEF\xBB\xBF# a programme\r\n"
                 "\r\n"
                 "   \t\n"
                 "O5C# 1s # C sharp, and this is a comment\r\n"
                 "440 2s #C",
                 {{1109, seconds(1), tgSine, 100, 100, ""}, {440, seconds(2), tgSine, 100, 100, ""}},
                 {}}));

struct BadCase {
  const char* Name;
  const char* Text;
  const char* Message;
};
void PrintTo(const BadCase& C, std::ostream* Os) { *Os << C.Name; }

class BadProgramme : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadProgramme, IsRefusedWithPlaceAndReason) {
  try {
    ParseProgramme(GetParam().Text, "p.txt");
    FAIL() << "accepted";
  } catch (const ProgrammeError& E) {
    EXPECT_STREQ(E.what(), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programme, BadProgramme,
    ::testing::Values(
        BadCase{"MisspeltWaveform", "440 3m sqare\n",
                "p.txt:1:8: unknown waveform 'sqare' (sine, square, triangle, sawtooth or noise)"},
        BadCase{"FrequencyAbove", "# first\n\n  25000 1s\n",
                "p.txt:3:3: frequency 25000 is above 20000"},
        BadCase{"FractionAbove", "20000.5 1s\n", "p.txt:1:1: frequency 20000.5 is above 20000"},
        BadCase{"FrequencyBelow", "19.9 1s\n", "p.txt:1:1: frequency 19.9 is below 20"},
        BadCase{"HugeFrequency", "99999999999999999999999999999999 1s\n",
                "p.txt:1:1: frequency 99999999999999999999999999999999 is above 20000"},
        BadCase{"NotANote", "H 1s\n", "p.txt:1:1: 'H' is not a frequency or a note name"},
        BadCase{"NumberWithJunk", "44x0 1s\n",
                "p.txt:1:1: '44x0' is not a frequency (hertz, 20 to 20000)"},
        BadCase{"NoteAbove", "N121 1s\n", "p.txt:1:1: note 'N121' lies above 20000 Hz"},
        BadCase{"NoLength", "440 square\n",
                "p.txt:1:1: the step has no length: give one (3m, 90s, 500ms) or a 'default' "
                "line before it"},
        BadCase{"LengthWithoutUnit", "440 3\n", "p.txt:1:5: length '3' needs a unit (ms, s, m or h)"},
        BadCase{"UnknownUnit", "440 3min\n",
                "p.txt:1:6: unknown unit 'min' in length '3min' (ms, s, m or h)"},
        BadCase{"NegativeLength", "440 -3m\n",
                "p.txt:1:5: '-3m' is not a length (a number and ms, s, m or h)"},
        BadCase{"ZeroLength", "440 0s\n", "p.txt:1:5: length '0s' is below 1 ms"},
        BadCase{"TooLong", "440 1001h\n", "p.txt:1:5: length '1001h' is above 1000 h"},
        BadCase{"TwoLengths", "440 3m 5s\n", "p.txt:1:8: a second length '5s' on one line"},
        BadCase{"TwoWaveforms", "440 3m sine square\n",
                "p.txt:1:13: a second waveform 'square' on one line"},
        BadCase{"LevelAbove", "440 3m left=150\n",
                "p.txt:1:13: left level '150' is not a whole percentage 0..100"},
        BadCase{"LevelNotANumber", "440 3m right=x\n",
                "p.txt:1:14: right level 'x' is not a whole percentage 0..100"},
        BadCase{"UnknownSetting", "440 3m volume=3\n",
                "p.txt:1:8: unknown setting 'volume' (left=, right= or form=)"},
        BadCase{"EmptyForm", "440 3m form=\n", "p.txt:1:13: form= needs a file name"},
        BadCase{"EmptyDefault", "default\n",
                "p.txt:1:1: 'default' needs a length, a waveform, a level or a form"},
        BadCase{"DefaultWithFrequency", "default 440\n",
                "p.txt:1:9: length '440' needs a unit (ms, s, m or h)"},
        BadCase{"ControlBytesAreShownEscaped", "440 3m \x1b[2J\n",
                "p.txt:1:8: unknown waveform '\\x1b[2J' (sine, square, triangle, sawtooth or "
                "noise)"},
        BadCase{"NoSteps", "# nothing\ndefault 3m\n", "p.txt: the programme has no steps"},
        BadCase{"FirstBadLineWins", "440 1s\n440 2s\n440 3x\n440 4y\n",
                "p.txt:3:6: unknown unit 'x' in length '3x' (ms, s, m or h)"}));

TEST(ProgrammeFile, FormsAreReadBesideTheFileAndCheckedBeforeAnythingPlays) {
  testsupport::TempDir Dir;
  {
    TToneGen Tone;
    Tone.SetName("ToneGen1");
    Tone.SetDuration(250);
    Tone.SetAMParameter(tgAMLevel1, 40, 2.0f, tgSine);
    platform::TMemoryStream Stream;
    platform::WriteComponentText(Stream, Tone);
    std::ofstream(Dir.file("bell.txt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size());
  }
  std::ofstream(Dir.file("junk.txt")) << "not a form\n";
  std::ofstream(Dir.file("good.prog")) << "default 1s\nN60 500ms form=bell.txt\n440\n";
  std::ofstream(Dir.file("bad.prog")) << "default 1s form=junk.txt\n440\n";
  std::ofstream(Dir.file("missing.prog")) << "440 1s\n  500 1s form=nowhere.txt\n";

  const Programme Good = LoadProgrammeFile(Dir.file("good.prog"));
  ASSERT_EQ(Good.Steps.size(), 2u);
  ASSERT_TRUE(Good.Steps[0].Form && Good.Steps[0].Form->Bytes);
  EXPECT_FALSE(Good.Steps[0].Form->Bytes->empty());
  EXPECT_FALSE(Good.Steps[1].Form);

  const auto MessageOf = [&](const std::string& Name) {
    try {
      LoadProgrammeFile(Dir.file(Name));
    } catch (const ProgrammeError& E) {
      return std::string(E.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(MessageOf("missing.prog"),
            Dir.file("missing.prog") + ":2:10: form 'nowhere.txt': No such file or directory");
  const std::string Bad = MessageOf("bad.prog");
  EXPECT_EQ(Bad.rfind(Dir.file("bad.prog") + ":1:12: form 'junk.txt': not a stored tone generator form", 0),
            0u)
      << Bad;
  EXPECT_EQ(MessageOf("absent.prog"), Dir.file("absent.prog") + ": No such file or directory");
}

TEST(ProgrammeFile, EachStepsImageComesFromItsFormWithTheLinesOwnSettings) {
  ProgrammeStep Step;
  Step.Frequency = 1000;
  Step.Waveform = tgSquare;
  Step.Length = std::chrono::seconds(1);
  {
    TToneGen Tone;
    Tone.SetName("ToneGen1");
    Tone.SetDuration(250);
    Tone.SetQuality(tgLoQ);
    Tone.SetStereo(LTrue);
    Tone.SetFrequency(300);
    platform::TMemoryStream Stream;
    platform::WriteComponent(Stream, Tone);
    const auto* Bytes = static_cast<const uint8_t*>(Stream.Memory());
    Step.Form = std::make_shared<StepForm>();
    Step.Form->Bytes = std::make_shared<const std::vector<uint8_t>>(Bytes, Bytes + Stream.Size());
  }
  TToneGen FromStep;
  ASSERT_TRUE(BuildStepImage(Step, FromStep));
  TToneGen ByHand;
  ByHand.SetDuration(250);
  ByHand.SetQuality(tgLoQ);
  ByHand.SetStereo(LTrue);
  ByHand.SetFrequency(1000);
  ByHand.SetWaveform(tgSquare);
  ByHand.PrepareADSR();
  ASSERT_EQ(FromStep.BufferSize(), ByHand.BufferSize());
  EXPECT_EQ(0, std::memcmp(FromStep.GetDataBuffer(), ByHand.GetDataBuffer(),
                           static_cast<std::size_t>(ByHand.BufferSize())));
  EXPECT_EQ(StepFrames(Step, 44100), 44100u);

  Step.Form.reset();
  TToneGen Plain;
  ASSERT_TRUE(BuildStepImage(Step, Plain));
  EXPECT_EQ(Plain.Duration(), kStepImageMilliseconds);
}

TEST(BuiltinProgramme, TwentyStepsOfTheGivenMinutes) {
  const Programme Prog = BuiltinProgramme(3);
  ASSERT_EQ(Prog.Steps.size(), 20u);
  EXPECT_EQ(Prog.Steps[4].Frequency, 2479.5);
  EXPECT_EQ(ClassicHertz(Prog.Steps[4]), 2479);
  EXPECT_EQ(Prog.Steps[4].Pitch, "2479.5");
  EXPECT_EQ(Prog.Steps[4].Waveform, tgSquare);
  EXPECT_EQ(TotalLength(Prog), std::chrono::minutes(60));
  EXPECT_THROW(BuiltinProgramme(0), std::out_of_range);
}

}  // namespace
}  // namespace tonegen
