// Programme files: what good lines become, and the exact message for each
// kind of bad line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <platform/StoredForm.h>
#include <platform/Streams.h>
#include <tonegen/programme/Builtin.h>
#include <tonegen/programme/Files.h>
#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>
#include <tonegen/programme/Renderer.h>

#include "TempDir.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using namespace std::string_literals;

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


// The settings clean steps add, each line on its own.
struct Clean {
  double Frequency;
  std::optional<double> End;
  GlideCurve Glide;
  double Beat;
  TTGWave Waveform;
  NoiseColour Noise;
  double GainDb;
  microseconds Fade;
  microseconds Crossfade;
  Synthesis Synth;
};
constexpr auto kExp = GlideCurve::Exponential;
constexpr auto kWhite = NoiseColour::White;
constexpr auto kClean = Synthesis::Clean;
constexpr auto kClassic = Synthesis::Classic;
constexpr microseconds k10ms = kDefaultCrossfade;

struct CleanCase {
  const char* Name;
  std::string Text;
  std::vector<Clean> Steps;
  std::vector<std::string> Warnings;
};
void PrintTo(const CleanCase& C, std::ostream* Os) { *Os << C.Name; }

class CleanSettings : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanSettings, ParseIntoTheseSteps) {
  testsupport::TempDir Dir;
  const Programme Prog = ParseProgramme(GetParam().Text, "p.txt");
  ASSERT_EQ(Prog.Steps.size(), GetParam().Steps.size());
  for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const ProgrammeStep& S = Prog.Steps[i];
    const Clean& E = GetParam().Steps[i];
    EXPECT_EQ(S.Frequency, E.Frequency);
    EXPECT_EQ(S.EndFrequency, E.End);
    EXPECT_EQ(S.Glide, E.Glide);
    EXPECT_EQ(S.Beat, E.Beat);
    EXPECT_EQ(S.Waveform, E.Waveform);
    EXPECT_EQ(S.Noise, E.Noise);
    EXPECT_EQ(S.GainDb, E.GainDb);
    EXPECT_EQ(S.Fade, E.Fade);
    EXPECT_EQ(S.Crossfade, E.Crossfade);
    EXPECT_EQ(S.Synth, E.Synth);
  }
  EXPECT_EQ(Prog.Warnings, GetParam().Warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Programme, CleanSettings,
    ::testing::Values(
        CleanCase{"Glides",
                  "440..880 5m\n"
                  "A..O5A 1s glide=linear\n"  // notes carry their octave inside a glide too
                  "1000Hz..20.5hz 1s glide=exponential\n",
                  {{440, 880, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {440, 880, GlideCurve::Linear, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {1000, 20.5, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean}},
                  {}},
        CleanCase{"BeatsAndNoiseColours",
                  "200 beat=10 1s\n"
                  "19990 1s beat=10Hz\n"  // the right ear at exactly 20000
                  "440 1s pink\n"
                  "440 1s brown\n"
                  "440 1s white\n",
                  {{200, {}, kExp, 10, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {19990, {}, kExp, 10, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {440, {}, kExp, 0, tgNoise, NoiseColour::Pink, 0, {}, k10ms, kClean},
                   {440, {}, kExp, 0, tgNoise, NoiseColour::Brown, 0, {}, k10ms, kClean},
                   {440, {}, kExp, 0, tgNoise, kWhite, 0, {}, k10ms, kClean}},
                  {}},
        CleanCase{"FadesCrossfadesAndGainsFromTheLineOrTheDefault",
                  "440 1s fade=50ms crossfade=0 gain=-6dB\n"
                  "default crossfade=20ms gain=+3 fade=0\n"
                  "440 1s\n"
                  "440 1s gain=0db crossfade=1.5s\n",
                  {{440, {}, kExp, 0, tgSine, kWhite, -6, milliseconds(50), {}, kClean},
                   {440, {}, kExp, 0, tgSine, kWhite, 3, {}, milliseconds(20), kClean},
                   {440, {}, kExp, 0, tgSine, kWhite, 0, {}, milliseconds(1500), kClean}},
                  {}},
        CleanCase{"SynthesisFromTheLineTheDefaultOrTheFormRule",
                  "440 1s form=bell.txt\n"                    // forms keep the component's images
                  "440 1s form=bell.txt synthesis=clean\n"
                  "2479.5 1s synthesis=classic\n"             // classic cuts to whole hertz
                  "default synthesis=classic\n"
                  "440 1s\n"
                  "440 1s synthesis=clean\n",
                  {{440, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic},
                   {440, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {2479.5, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic},
                   {440, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic},
                   {440, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean}},
                  {"p.txt:3:1: 2479.5 Hz plays as 2479 Hz (whole hertz)"}},
        // Clean steps reach from 1 Hz (their rate's half is checked when
        // they render), classic ones keep the component's 20..20000.
        CleanCase{"LimitsAreExactAsWritten",
                  "1.0000000000000000000000 1s\n"
                  "25000 1s\n"
                  "0192000 1s\n"
                  "20.0000000000000000000000 1s synthesis=classic\n"
                  "019999.99999999999999999999 1s synthesis=classic\n"
                  "20000.000 1s synthesis=classic\n",
                  {{1, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {25000, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {192000, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClean},
                   {20, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic},
                   {20000, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic},
                   {20000, {}, kExp, 0, tgSine, kWhite, 0, {}, k10ms, kClassic}},
                  {}}));

struct BadCase {
  const char* Name;
  std::string Text;
  std::string Message;
};
void PrintTo(const BadCase& C, std::ostream* Os) { *Os << C.Name; }

class BadProgramme : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadProgramme, IsRefusedWithPlaceAndReason) {
  try {
    ParseProgramme(GetParam().Text, "p.txt");
    FAIL() << "accepted";
  } catch (const ProgrammeError& E) {
    EXPECT_EQ(E.what(), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programme, BadProgramme,
    ::testing::Values(
        BadCase{"MisspeltWaveform", "440 3m sqare\n",
                "p.txt:1:8: unknown waveform 'sqare' (sine, square, triangle, sawtooth, noise, "
                "white, pink "
                "or brown)"},
        BadCase{"FrequencyAbove", "# first\n\n  250000 1s\n",
                "p.txt:3:3: frequency 250000 is above 192000 (clean synthesis takes 1 Hz to below "
                "half the rate)"},
        BadCase{"FractionAbove", "192000.5 1s\n",
                "p.txt:1:1: frequency 192000.5 is above 192000 (clean synthesis takes 1 Hz to "
                "below half the rate)"},
        BadCase{"FrequencyBelow", "0.9 1s\n",
                "p.txt:1:1: frequency 0.9 is below 1 (clean synthesis takes 1 Hz to below half the "
                "rate)"},
        BadCase{
            "ClassicAbove", "25000 1s synthesis=classic\n",
            "p.txt:1:1: frequency 25000 is above 20000 (classic synthesis takes 20 to 20000 Hz)"},
        BadCase{"ClassicBelow", "default synthesis=classic\n19.9 1s\n",
                "p.txt:2:1: frequency 19.9 is below 20 (classic synthesis takes 20 to 20000 Hz)"},
        BadCase{"HugeFrequency", "99999999999999999999999999999999 1s\n",
                "p.txt:1:1: frequency 99999999999999999999999999999999 is above 192000 (clean "
                "synthesis takes 1 Hz to below half the rate)"},
        BadCase{"NotANote", "H 1s\n", "p.txt:1:1: 'H' is not a frequency or a note name"},
        BadCase{"NumberWithJunk", "44x0 1s\n",
                "p.txt:1:1: '44x0' is not a frequency (hertz, 1 to 192000)"},
        BadCase{"NoteAbove", "N121 1s\n", "p.txt:1:1: note 'N121' lies above 20000 Hz"},
        BadCase{"NoLength", "440 square\n",
                "p.txt:1:1: the step has no length: give one (3m, 90s, 500ms) or a 'default' "
                "line before it"},
        BadCase{"LengthWithoutUnit", "440 3\n",
                "p.txt:1:5: length '3' needs a unit (ms, s, m or h)"},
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
                "p.txt:1:8: unknown setting 'volume' (left=, right=, form=, beat=, pulse=, "
                "monaural=, duty=, edge=, glide=, curve=, fade=, crossfade=, gain= or synthesis=)"},
        BadCase{"EmptyForm", "440 3m form=\n", "p.txt:1:13: form= needs a file name"},
        BadCase{"EmptyDefault", "default\n",
                "p.txt:1:1: 'default' needs a length, a waveform or a setting"},
        BadCase{"DefaultWithFrequency", "default 440\n",
                "p.txt:1:9: length '440' needs a unit (ms, s, m or h)"},
        BadCase{"ControlBytesAreShownEscaped", "440 3m \x1b[2J\n",
                "p.txt:1:8: unknown waveform '\\x1b[2J' (sine, square, triangle, sawtooth, noise, "
                "white, pink or brown)"},
        BadCase{"TinyFrequencyIsBelow", "0." + std::string(400, '0') + "1 1s\n",
                "p.txt:1:1: frequency 0.00000000000000000000000000000000000000... (403 bytes) is "
                "below 1 (clean synthesis takes 1 Hz to below half the rate)"},
        BadCase{"TinyLengthIsBelow", "440 0." + std::string(400, '0') + "1ms\n",
                "p.txt:1:5: length '0.00000000000000000000000000000000000000...' (405 bytes) "
                "is below 1 ms"},
        BadCase{"JustBelowTheLowestIsBelow", "0.99999999999999999999 1s\n",
                "p.txt:1:1: frequency 0.99999999999999999999 is below 1 (clean synthesis takes 1 "
                "Hz to below half the rate)"},
        BadCase{"JustAboveTheHighestIsAbove", "192000.0000000000000001 1s\n",
                "p.txt:1:1: frequency 192000.0000000000000001 is above 192000 (clean synthesis "
                "takes 1 Hz to below half the rate)"},
        BadCase{"JustBelowTheClassicLowestIsBelow", "19.9999999999999999999 1s synthesis=classic\n",
                "p.txt:1:1: frequency 19.9999999999999999999 is below 20 (classic synthesis takes "
                "20 to 20000 Hz)"},
        BadCase{"JustAboveTheClassicHighestIsAbove",
                "20000.0000000000000001 1s synthesis=classic\n",
                "p.txt:1:1: frequency 20000.0000000000000001 is above 20000 (classic synthesis "
                "takes 20 to 20000 Hz)"},
        BadCase{"LongWordsAreCut", "440 1s " + std::string(10 << 20, 'x') + "\n",
                "p.txt:1:8: unknown waveform 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...' "
                "(10485760 bytes) (sine, square, triangle, sawtooth, noise, white, pink or brown)"},
        BadCase{"BytesAroundANoteName",
                "\x1b"
                "c 1s\n",
                "p.txt:1:1: '\\x1bc' is not a frequency or a note name"},
        BadCase{"DeleteAfterANoteName", "C\x7f 1s\n",
                "p.txt:1:1: 'C\\x7f' is not a frequency or a note name"},
        BadCase{"NulInAFormName", "440 1s form=bell.txt\0../x\n"s,
                "p.txt:1:13: form name 'bell.txt\\x00../x' holds a NUL byte"},
        BadCase{"LevelTwice", "440 1s left=5 right=1 left=6\n",
                "p.txt:1:23: a second left= 'left=6' on one line"},
        BadCase{"FormTwice", "440 1s form=a.txt form=b.txt\n",
                "p.txt:1:19: a second form= 'form=b.txt' on one line"},
        BadCase{"GainTwiceInADefault", "default gain=-1dB gain=-2dB\n",
                "p.txt:1:19: a second gain= 'gain=-2dB' on one line"},
        BadCase{"ColourAfterAWaveform", "440 1s sine pink\n",
                "p.txt:1:13: a second waveform 'pink' on one line"},
        BadCase{"GlideWithoutAnEnd", "440.. 1s\n",
                "p.txt:1:6: glide '440..' needs a frequency after '..'"},
        BadCase{"GlideEndAbove", "440..250000 1s\n",
                "p.txt:1:6: frequency 250000 is above 192000 (clean synthesis takes 1 Hz to below "
                "half the rate)"},
        BadCase{"GlideCurveUnknown", "440..880 1s glide=log\n",
                "p.txt:1:19: glide 'log' is not exponential, linear, ease-in, ease-out, "
                "ease-in-out or sigmoid"},
        BadCase{"ClassicGlide", "440..880 1s synthesis=classic\n",
                "p.txt:1:1: a glide needs synthesis=clean"},
        BadCase{"FormStepsArePinkOnlyWhenClean", "440 1s pink form=bell.txt\n",
                "p.txt:1:1: pink noise needs synthesis=clean"},
        BadCase{"ClassicByDefaultBeat", "default synthesis=classic\n200 1s beat=4\n",
                "p.txt:2:1: a binaural beat needs synthesis=clean"},
        BadCase{"GlideOnNoise", "440..880 1s noise\n",
                "p.txt:1:1: a glide needs a tone, not noise"},
        BadCase{"BeatPastTheTop", "191995 1s beat=10\n",
                "p.txt:1:11: beat=10 takes the right ear to 192005 Hz, above 192000"},
        BadCase{"BeatNotANumber", "200 1s beat=-3\n",
                "p.txt:1:13: beat '-3' is not a frequency in hertz"},
        BadCase{"FadeLongerThanTheStep", "default fade=600ms\n440 1s\n",
                "p.txt:2:9: fade 600 ms in and out is longer than the step"},
        BadCase{"FadeWithoutUnit", "440 1s fade=5\n",
                "p.txt:1:13: length '5' needs a unit (ms, s, m or h)"},
        BadCase{"GainOutOfRange", "440 1s gain=-200dB\n",
                "p.txt:1:13: gain '-200dB' is not a gain in dB (-100dB to +24dB)"},
        BadCase{"SynthesisUnknown", "440 1s synthesis=fast\n",
                "p.txt:1:18: synthesis 'fast' is not clean or classic"},
        BadCase{"NoSteps", "# nothing\ndefault 3m\n", "p.txt: the programme has no steps"},
        BadCase{"PlusWithNothingAfter", "440 1s +\n", "p.txt:1:8: '+' needs a voice after it"},
        BadCase{"PlusWithNothingBefore", "440 1s + + pink\n",
                "p.txt:1:10: '+' needs a voice before it"},
        BadCase{"NineVoices", "100 1s + 200 + 300 + 400 + 500 + 600 + 700 + 800 + 900\n",
                "p.txt:1:50: more than 8 voices on one line"},
        BadCase{"LengthInTwoVoices", "440 1s + 880 2s\n",
                "p.txt:1:14: a second length '2s' on one line"},
        BadCase{"ToneWithoutFrequency", "440 1s + sine\n",
                "p.txt:1:10: a tone needs its frequency first (or a noise: noise, white, pink, "
                "brown)"},
        BadCase{"TwoBeatKinds", "440 1s beat=4 pulse=4\n",
                "p.txt:1:15: a second beat 'pulse=4' on one voice (one of beat=, pulse=, "
                "monaural=)"},
        BadCase{"DutyWithoutPulse", "440 1s beat=4 duty=30\n",
                "p.txt:1:15: duty= shapes an isochronic pulse: give pulse=HZ"},
        BadCase{"DutyOutOfRange", "440 1s pulse=4 duty=100\n",
                "p.txt:1:21: duty '100' is not a percentage 1..99"},
        BadCase{"PulseAtZero", "440 1s pulse=0\n",
                "p.txt:1:8: pulse=0: a pulse needs a rate above 0 Hz"},
        BadCase{"ExponentialBeatToZero", "440 1s beat=10..0\n",
                "p.txt:1:8: beat=10..0 cannot move exponentially to or from 0 Hz: give a curve "
                "(curve=linear, ease-in, ...)"},
        BadCase{"MonauralPastTheTop", "191995 1s monaural=2..10 curve=linear\n",
                "p.txt:1:11: monaural=2..10 takes the upper tone to 192005 Hz, above 192000"},
        BadCase{"BeatOnNoise", "pink 1s monaural=4\n", "p.txt:1:1: a beat needs a tone, not noise"},
        BadCase{"CurveUnknown", "440 1s gain=-9..-3dB curve=smooth\n",
                "p.txt:1:28: curve 'smooth' is not exponential, linear, ease-in, ease-out, "
                "ease-in-out or sigmoid"},
        BadCase{"GainRampEndOutOfRange", "440 1s gain=-9..+30dB\n",
                "p.txt:1:13: gain '-9..+30dB' is not a gain in dB (-100dB to +24dB)"},
        BadCase{"ClassicWithALayer", "440 1s synthesis=classic + pink\n",
                "p.txt:1:1: a second voice needs synthesis=clean"},
        BadCase{"BackgroundWithALength", "background pink 3m\n440 1s\n",
                "p.txt:1:17: a background lasts while the steps under it play: no length or "
                "crossfade"},
        BadCase{"BackgroundRamp", "background 100 gain=-30..-20dB\n",
                "p.txt:1:16: a background is steady: no gain ramp"},
        BadCase{"BackgroundEmpty", "background\n",
                "p.txt:1:1: 'background' needs its voices (pink gain=-20dB) or 'off'"},
        BadCase{"EndWithoutRepeat", "440 1s\nend\n",
                "p.txt:2:1: 'end' without a 'repeat' before it"},
        BadCase{"RepeatWithoutEnd", "repeat 2\n440 1s\n",
                "p.txt:1:8: 'repeat' has no 'end' (the file ends inside the block)"},
        BadCase{"EmptyBlock", "440 1s\nrepeat 2\nend\n",
                "p.txt:3:1: the block from line 2 has no steps"},
        BadCase{"ABillionTimes", "repeat 1000000000\n440 1s\nend\n",
                "p.txt:1:8: repeat 1000000000: a block repeats 1 to 1000000 times"},
        BadCase{"HugeRepeatCount", "repeat 99999999999999999999999\n440 1s\nend\n",
                "p.txt:1:8: repeat 99999999999999999999999: a block repeats 1 to 1000000 times"},
        BadCase{"NestedPastTheSteps", "repeat 1000\nrepeat 1000\n440 1s\n441 1s\nend\nend\n",
                "p.txt:1:8: repeat 1000 makes more than 1000000 steps"},
        BadCase{"LongLinesRepeated", "repeat 1000\n440." + std::string(1 << 20, '0') + "1 1s\nend\n",
                "p.txt:1:8: repeat 1000 makes more than 64 MiB of repeated steps"},
        BadCase{"EightVoicesAMillionTimes",
                "repeat 1000000\n100 1s + 100 + 100 + 100 + 100 + 100 + 100 + 100\nend\n",
                "p.txt:1:8: repeat 1000000 makes more than 64 MiB of repeated steps"},
        BadCase{"NineDeep",
                [] {
                  std::string Text;
                  for (int i = 0; i < 9; ++i) Text += "repeat 2\n";
                  return Text;
                }(),
                "p.txt:9:1: blocks nest at most 8 deep"},
        BadCase{"SwapTwice", "swap\n440 1s\nswap\n",
                "p.txt:3:1: 'swap' is given once per programme (line 1 gave it)"},
        BadCase{"RampTooLong", "ramp 11s\n440 1s\n", "p.txt:1:6: ramp '11s' is longer than 10 s"},
        BadCase{"RampWithoutLength", "ramp\n440 1s\n",
                "p.txt:1:1: 'ramp' needs one length (20ms, 10m)"},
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

namespace tonegen {
namespace {

TEST(ProgrammeFile, StepsShareOneFormAndOneCopyOfItsBytes) {
  testsupport::TempDir Dir;
  {
    TToneGen Tone;
    Tone.SetName("ToneGen1");
    platform::TMemoryStream Stream;
    platform::WriteComponentText(Stream, Tone);
    std::ofstream(Dir.file("bell.txt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size());
  }
  std::ofstream(Dir.file("p.prog")) << "default 1s form=bell.txt\n440\n500\n600 form=bell.txt\n";
  const Programme Prog = LoadProgrammeFile(Dir.file("p.prog"));
  ASSERT_EQ(Prog.Steps.size(), 3u);
  EXPECT_EQ(Prog.Steps[0].Form, Prog.Steps[1].Form);  // one default, one form
  ASSERT_NE(Prog.Steps[0].Form, Prog.Steps[2].Form);
  ASSERT_TRUE(Prog.Steps[0].Form->Bytes);
  EXPECT_EQ(Prog.Steps[0].Form->Bytes, Prog.Steps[2].Form->Bytes);  // one file, one copy
  EXPECT_EQ(Prog.Steps[2].Form->Line, 4);
  EXPECT_EQ(Prog.Steps[2].Form->Column, 5);
}

TEST(ProgrammeFile, ReadingStopsAtTheCap) {
  testsupport::TempDir Dir;
  std::ofstream(Dir.file("big.prog")) << std::string(200000, '#');
  EXPECT_EQ(ReadWholeFile(Dir.file("big.prog"), 200000).size(), 200000u);
  try {
    ReadWholeFile(Dir.file("big.prog"), 199999);
    FAIL() << "read past the cap";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "the file is larger than 199999 bytes");
  }
}

// The options a command line gives most often.
PlayOptions Opt(double GainDb, std::optional<std::string> From, uint32_t Repeat,
                std::optional<Synthesis> Synth) {
  PlayOptions Options;
  Options.GainDb = GainDb;
  Options.From = std::move(From);
  Options.Repeat = Repeat;
  Options.Synth = Synth;
  return Options;
}

struct OptionsCase {
  const char* Name;
  PlayOptions Options;
  std::size_t FirstStep;
  microseconds FirstOffset;
};
void PrintTo(const OptionsCase& C, std::ostream* Os) { *Os << C.Name; }

// Three steps: 0:00-1:00, 1:00-1:30, 1:30-11:30.
constexpr char kThreeSteps[] = "440 1m\n500..600 30s gain=-3dB\n700 10m\n";

class PlayOptionsApplied : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PlayOptionsApplied, StartWhereAsked) {
  Programme Prog = ParseProgramme(kThreeSteps, "p.txt");
  ApplyPlayOptions(Prog, GetParam().Options);
  EXPECT_EQ(Prog.FirstStep, GetParam().FirstStep);
  EXPECT_EQ(Prog.FirstOffset, GetParam().FirstOffset);
  EXPECT_EQ(Prog.Repeat, GetParam().Options.Repeat);
  EXPECT_EQ(Prog.Steps[0].GainDb, GetParam().Options.GainDb);
  EXPECT_EQ(Prog.Steps[1].GainDb, GetParam().Options.GainDb - 3);  // added, not replaced
}

INSTANTIATE_TEST_SUITE_P(
    Programme, PlayOptionsApplied,
    ::testing::Values(OptionsCase{"Nothing", {}, 0, {}},
                      OptionsCase{"StepNumber", Opt(-6, "2", 3, {}), 1, {}},
                      OptionsCase{"TimeInsideAStep", Opt(0, "1:15", 1, {}), 1, seconds(15)},
                      OptionsCase{"TimeAtABoundary", Opt(0, "1:30", 1, {}), 2, {}},
                      OptionsCase{"HoursAndFraction", Opt(0, "0:02:00.25", 1, {}), 2,
                                  seconds(30) + milliseconds(250)}));

TEST(PlayOptions, RefusalsNameTheOption) {
  const std::vector<std::pair<PlayOptions, std::string>> Cases = {
      {Opt(0, "4", 1, {}), "--from '4': the programme has steps 1 to 3"},
      {Opt(0, "0", 1, {}), "--from '0': the programme has steps 1 to 3"},
      {Opt(0, "11:30", 1, {}), "--from '11:30': the programme is over by then"},
      {Opt(0, "1:5", 1, {}), "--from '1:5' is neither a step number nor a time (12:30, 1:02:03)"},
      {Opt(0, "x", 1, {}), "--from 'x' is neither a step number nor a time (12:30, 1:02:03)"},
      {Opt(0, {}, 0, {}), "--repeat 0 is outside 1..1000000"},
      {Opt(30, {}, 1, {}), "--gain 30 dB is outside -100..+24 dB"},
      {Opt(0, {}, 1, Synthesis::Classic),
       "--synthesis classic: p.txt:2 asks for a glide, which needs clean synthesis"},
  };
  for (const auto& [Options, Message] : Cases) {
    Programme Prog = ParseProgramme(kThreeSteps, "p.txt");
    try {
      ApplyPlayOptions(Prog, Options);
      ADD_FAILURE() << "accepted: " << Message;
    } catch (const std::invalid_argument& E) {
      EXPECT_EQ(E.what(), Message);
    }
  }
  Programme Plain = ParseProgramme("440.5 1s\n", "p.txt");
  ApplyPlayOptions(Plain, Opt(0, {}, 1, Synthesis::Classic));
  EXPECT_EQ(Plain.Steps[0].Synth, Synthesis::Classic);
  // A clean step below the component's range cannot be made classic.
  for (const char* Low : {"440 1s\n10 1s\n", "440 1s\n25000 1s\n"}) {
    Programme Prog = ParseProgramme(Low, "p.txt");
    try {
      ApplyPlayOptions(Prog, Opt(0, {}, 1, Synthesis::Classic));
      ADD_FAILURE() << "accepted: " << Low;
    } catch (const std::invalid_argument& E) {
      EXPECT_STREQ(E.what(),
                   "--synthesis classic: p.txt:2 asks for a frequency outside 20 to 20000 Hz, "
                   "which needs clean synthesis");
    }
  }
}

}  // namespace
}  // namespace tonegen

namespace tonegen {
namespace {

TEST(ProgrammeVoices, ALineOfVoicesIsOneStep) {
  const Programme Prog = ParseProgramme(
      "default gain=-12dB\n"
      "200 5m beat=10 + pink gain=-20dB + 300..600 square pulse=4..8 duty=30 edge=2ms "
      "curve=ease-in\n"
      "O5C 1s monaural=7 glide=linear gain=-30..-10dB curve=sigmoid\n",
      "p.txt");
  ASSERT_EQ(Prog.Steps.size(), 2u);
  const ProgrammeStep& S = Prog.Steps[0];
  ASSERT_EQ(S.VoiceCount(), 3u);
  EXPECT_EQ(S.Length, std::chrono::minutes(5));
  EXPECT_EQ(S.Frequency, 200);
  EXPECT_EQ(S.BeatType, BeatKind::Binaural);
  EXPECT_EQ(S.Beat, 10);
  EXPECT_EQ(S.GainDb, -12);  // the default, for every voice that does not say
  const StepVoice& Noise = S.Voice(1);
  EXPECT_EQ(Noise.Waveform, tgNoise);
  EXPECT_EQ(Noise.Noise, NoiseColour::Pink);
  EXPECT_EQ(Noise.Pitch, "");
  EXPECT_EQ(Noise.GainDb, -20);
  const StepVoice& Pulse = S.Voice(2);
  EXPECT_EQ(Pulse.Waveform, tgSquare);
  EXPECT_EQ(Pulse.EndFrequency, 600);
  EXPECT_EQ(Pulse.BeatType, BeatKind::Isochronic);
  EXPECT_EQ(Pulse.Beat, 4);
  EXPECT_EQ(Pulse.EndBeat, 8);
  EXPECT_EQ(Pulse.DutyPercent, 30);
  EXPECT_EQ(Pulse.Edge, std::chrono::milliseconds(2));
  EXPECT_EQ(Pulse.Glide, RampCurve::EaseIn);  // curve= moves every ramp of the voice
  EXPECT_EQ(Pulse.BeatCurve, RampCurve::EaseIn);
  const ProgrammeStep& M = Prog.Steps[1];
  EXPECT_EQ(M.VoiceCount(), 1u);
  EXPECT_EQ(M.BeatType, BeatKind::Monaural);
  EXPECT_EQ(M.Glide, RampCurve::Linear);  // glide= wins for the frequency
  EXPECT_EQ(M.GainCurve, RampCurve::Sigmoid);
  EXPECT_EQ(M.GainDb, -30);
  EXPECT_EQ(M.EndGainDb, -10);
}

TEST(ProgrammeVoices, BlocksRepeatExpandedAndBedsLastTillTheirBlockEnds) {
  const Programme Prog = ParseProgramme(
      "swap\nramp 0\nfade-out 10m\n"
      "background pink gain=-30dB\n"
      "100 1s\n"
      "repeat 2\n"
      "  200 1s\n"
      "  background 50 gain=-20dB + brown gain=-40dB\n"
      "  repeat 3\n"
      "    300 1s\n"
      "  end\n"
      "end\n"
      "400 1s\n"
      "background off\n"
      "500 1s\n",
      "p.txt");
  std::vector<double> Hertz;
  for (const ProgrammeStep& S : Prog.Steps) Hertz.push_back(S.Frequency);
  EXPECT_EQ(Hertz, (std::vector<double>{100, 200, 300, 300, 300, 200, 300, 300, 300, 400, 500}));
  ASSERT_EQ(Prog.Blocks.size(), 2u);
  EXPECT_EQ(Prog.Blocks[0].FirstStep, 1u);
  EXPECT_EQ(Prog.Blocks[0].StepCount, 4u);
  EXPECT_EQ(Prog.Blocks[0].Times, 2u);
  EXPECT_EQ(Prog.Blocks[0].Line, 6);
  EXPECT_EQ(Prog.Blocks[1].FirstStep, 2u);
  EXPECT_EQ(Prog.Blocks[1].StepCount, 1u);
  EXPECT_EQ(Prog.Blocks[1].Times, 3u);
  EXPECT_EQ(Prog.Blocks[1].Depth, 1);
  // One bed for the whole, another inside the block (the same one in each
  // pass, so it plays on), the first back after the block, none at the end.
  const auto& Outer = Prog.Steps[0].Background;
  ASSERT_TRUE(Outer);
  EXPECT_EQ(Outer->Voices.size(), 1u);
  EXPECT_EQ(Prog.Steps[1].Background, Outer);
  const auto& Inner = Prog.Steps[2].Background;
  ASSERT_TRUE(Inner);
  ASSERT_EQ(Inner->Voices.size(), 2u);
  EXPECT_EQ(Inner->Voices[0].Frequency, 50);
  EXPECT_EQ(Inner->Voices[1].Noise, NoiseColour::Brown);
  EXPECT_EQ(Prog.Steps[5].Background,
            Outer);  // each pass as written: its first step before the line
  EXPECT_EQ(Prog.Steps[8].Background, Inner);
  EXPECT_EQ(Prog.Steps[9].Background, Outer);
  EXPECT_FALSE(Prog.Steps[10].Background);
  EXPECT_TRUE(Prog.Swap);
  EXPECT_EQ(Prog.EdgeRamp, microseconds(0));
  EXPECT_EQ(Prog.FadeOut, std::chrono::minutes(10));
}

TEST(ProgrammeVoices, TheWholeProgrammeIsCheckedForItsCeilingAndItsPeak) {
  struct Case {
    const char* Text;
    PlayOptions Options;
    std::string Message;  // empty: accepted
  };
  PlayOptions Ceiling;
  Ceiling.MaxGainDb = -6;
  PlayOptions Louder;
  Louder.GainDb = 3;
  const std::vector<Case> Cases = {
      {"440 1s\n", {}, ""},
      {"440 1s gain=-6.1dB + 880 gain=-6.1dB\n", {}, ""},  // just under full scale
      {"440 1s\n440 1s + pink gain=-20dB\n",
       {},
       "p.txt:2: step 2 peaks at +0.8 dBFS with its voices summed: lower a gain, or --normalize"},
      {"440 1s\n", Louder,
       "p.txt:1: step 1 peaks at +3 dBFS with its voices summed: lower a gain, or --normalize"},
      {"background pink gain=-3dB\n440 1s gain=-6dB\n",
       {},
       "p.txt:2: step 1 peaks at +1.6 dBFS with its voices summed: lower a gain, or --normalize"},
      {"440 1s gain=-9dB\n440 1s gain=-12..-3dB\n", Ceiling,
       "p.txt:2: step 2: a voice's gain -3 dB is above the ceiling (--max-gain -6 dB)"},
      {"max-gain -20dB\nbackground pink gain=-10dB\n440 1s gain=-30dB\n",
       {},
       "p.txt:3: step 1: its background's gain -10 dB is above the ceiling (--max-gain -20 dB)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    Programme Prog = ParseProgramme(C.Text, "p.txt");
    try {
      ApplyPlayOptions(Prog, C.Options);
      EXPECT_EQ(C.Message, "");
    } catch (const std::invalid_argument& E) {
      EXPECT_EQ(E.what(), C.Message);
    }
  }
  // --gain reaches the bed too, once however many steps share it.
  Programme Bed =
      ParseProgramme("background pink gain=-30dB\n440 1s gain=-6dB\n440 1s gain=-6dB\n", "p.txt");
  ApplyPlayOptions(Bed, Opt(-6, {}, 1, {}));
  EXPECT_EQ(Bed.Steps[0].Background, Bed.Steps[1].Background);
  EXPECT_EQ(Bed.Steps[0].Background->Voices[0].GainDb, -36);
}

TEST(ProgrammeVoices, AToneAboveHalfTheRateIsRefusedBeforeAnythingPlays) {
  const Programme Prog = ParseProgramme("440 1s\n15000 1s + pink\n", "p.txt");
  EXPECT_EQ(ProgrammeRate(Prog, 44100), 44100u);
  try {
    ProgrammeRate(Prog, 22050);
    ADD_FAILURE() << "accepted";
  } catch (const ProgrammeError& E) {
    EXPECT_STREQ(E.what(),
                 "p.txt:2: step 2 reaches 15000 Hz, at or above half the programme's rate (22050 "
                 "Hz plays tones below 11025 Hz)");
  }
  // Above the component's 20000 Hz where the rate reaches it.
  const Programme High = ParseProgramme("25000 1s\n", "p.txt");
  EXPECT_EQ(ProgrammeRate(High, 96000), 96000u);
  EXPECT_THROW(ProgrammeRate(High, 48000), ProgrammeError);
  // A binaural beat's right ear counts; noise has no tone to refuse.
  EXPECT_THROW(ProgrammeRate(ParseProgramme("10000 1s beat=1100\n", "p.txt"), 22050),
               ProgrammeError);
  EXPECT_EQ(ProgrammeRate(ParseProgramme("15000 1s white\n", "p.txt"), 22050), 22050u);
}

}  // namespace
}  // namespace tonegen
