// tonegen render: the file holds the clean engine's image of the settings,
// or with --synthesis classic the component's own image, byte for byte.
#include <tonegen/Engine.h>

#include "CliFixture.h"

namespace clitest {
namespace {

using namespace tonegen;

struct RenderCase {
  const char* Name;
  Args Options;
  bool Envelope;
  std::function<void(TToneGen&)> Setup;
};
void PrintTo(const RenderCase& C, std::ostream* Os) { *Os << C.Name; }

class RenderMatches : public CliTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderMatches, ComponentImage) {
  const RenderCase& C = GetParam();
  Args A = C.Options;
  if (C.Envelope) A.push_back("--envelope");
  const std::string Expected = RenderInProcess(C.Setup, C.Envelope);
  ASSERT_FALSE(Expected.empty()) << "the component built no image";
  EXPECT_TRUE(RenderWithTool(A) == Expected);
}

// By default the same settings render clean: the engine's image of the
// component the tool set up.
TEST_P(RenderMatches, CleanImageByDefault) {
  const RenderCase& C = GetParam();
  Args A{"render"};
  A.insert(A.end(), C.Options.begin(), C.Options.end());
  if (C.Envelope) A.push_back("--envelope");
  A.insert(A.end(), {"-o", File("clean.wav")});
  const Result R = Tool(A);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  TToneGen Tone;
  C.Setup(Tone);
  const std::vector<uint8_t> Expected = engine::renderSettings(Tone, C.Envelope);
  EXPECT_TRUE(ReadFile(File("clean.wav")) == std::string(Expected.begin(), Expected.end()));
}

const RenderCase kRenderCases[] = {
    {"Defaults", {}, false, [](TToneGen&) {}},
    {"Square8BitLowRateStereo",
     {"--waveform", "square", "--bits", "8", "--rate", "44100", "--stereo", "--duration", "250",
      "--frequency", "1000"},
     false,
     [](TToneGen& T) {
       T.SetWaveform(tgSquare);
       T.SetResolution(tg8Bit);
       T.SetQuality(tgLoQ);
       T.SetStereo(LTrue);
       T.SetDuration(250);
       T.SetFrequency(1000);
     }},
    {"EnvelopeTriangle",
     {"--waveform", "triangle", "--attack", "30", "--hold", "0", "--decay", "10", "--sustain",
      "80", "--release", "40", "--duration", "300"},
     true,
     [](TToneGen& T) {
       T.SetWaveform(tgTriangle);
       T.SetAttack(30);
       T.SetHold(0);
       T.SetDecay(10);
       T.SetSustain(80);
       T.SetRelease(40);
       T.SetDuration(300);
     }},
    // Given after the partial note, --note still sets the base tone first:
    // the note's ratio is taken against the new base.
    {"NoteAndPartials",
     {"--partial-note", "3:E", "--partial", "2:30:1.5:sawtooth", "--partial", "8:10:3",
      "--note", "C#"},
     false,
     [](TToneGen& T) {
       T.SetNote("C#");
       T.SetAMParameter(tgAMLevel2, 30, 1.5f, tgSawtooth);
       T.SetAMNote(tgAMLevel3, "E");
       T.SetAMParameter(tgAMLevel8, 10, 3.0f, tgSine);
     }},
    // Partials apply in the order given, after --hertz wherever it stands.
    {"HertzPartials",
     {"--partial", "2:20:0", "--partial-note", "2:>A", "--partial", "1:40:660:1", "--hertz",
      "--waveform", "4"},
     false,
     [](TToneGen& T) {
       T.SetWaveform(tgNoise);
       T.SetAMUseMultiplier(LFalse);
       T.SetAMParameter(tgAMLevel2, 20, 0.0f, tgSine);
       T.SetAMNote(tgAMLevel2, ">A");
       T.SetAMParameter(tgAMLevel1, 40, 660.0f, tgSquare);
     }},
    {"LastOfOppositeFlagsWins",
     {"--stereo", "--mono", "--hertz", "--multiplier", "--partial", "1:50:2"},
     false,
     [](TToneGen& T) { T.SetAMParameter(tgAMLevel1, 50, 2.0f, tgSine); }},
};

INSTANTIATE_TEST_SUITE_P(Cli, RenderMatches, ::testing::ValuesIn(kRenderCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CliTest, RenderToStandardOutputEqualsFile) {
  const Args A{"--frequency", "523", "--stereo", "--duration", "40"};
  const std::string FromFile = RenderWithTool(A);
  Args Piped{"render", "--synthesis", "classic"};
  Piped.insert(Piped.end(), A.begin(), A.end());
  Piped.insert(Piped.end(), {"-o", "-"});
  const Result R = Tool(Piped);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  ASSERT_FALSE(FromFile.empty());
  EXPECT_TRUE(R.Out == FromFile);
}

TEST_F(CliTest, RenderReplacesAnExistingFile) {
  WriteFile(File("tool.wav"), std::string(100000, 'x'));
  const std::string Image = RenderWithTool({"--duration", "10"});
  EXPECT_EQ(Image.size(), 44u + 1920u + 32u);
}

// Out-of-range values are clamped by the component, not wrapped, and said
// so on stderr; the image is that of the clamped value.
struct ClampCase {
  Args Given;
  Args Equivalent;
  const char* Warning;
};
void PrintTo(const ClampCase& C, std::ostream* Os) { *Os << Joined(C.Given); }

class RenderClamps : public CliTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(RenderClamps, WarnsAndUsesTheClampedValue) {
  const ClampCase& C = GetParam();
  Args A{"render", "--synthesis", "classic"};
  A.insert(A.end(), C.Given.begin(), C.Given.end());
  A.insert(A.end(), {"-o", File("given.wav")});
  const Result R = Tool(A);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, std::string("tonegen: ") + C.Warning + "\n");
  EXPECT_TRUE(ReadFile(File("given.wav")) == RenderWithTool(C.Equivalent));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RenderClamps,
    ::testing::Values(
        ClampCase{{"--frequency", "30000"}, {"--frequency", "20000"},
                  "frequency 30000 is outside 20..20000; using 20000"},
        // Wrapped to 16 bits, 99999 would be -31073 and end up as 20.
        ClampCase{{"--frequency", "99999"}, {"--frequency", "20000"},
                  "frequency 99999 is outside 20..20000; using 20000"},
        ClampCase{{"--frequency", "-99999999999999999999"}, {"--frequency", "20"},
                  "frequency -99999999999999999999 is outside 20..20000; using 20"},
        ClampCase{{"--duration", "5"}, {"--duration", "10"},
                  "duration 5 is outside 10..32767; using 10"},
        ClampCase{{"--envelope", "--sustain", "150"}, {"--envelope", "--sustain", "100"},
                  "sustain 150 is outside 0..100; using 100"},
        ClampCase{{"--partial", "1:150:2"}, {"--partial", "1:100:2"},
                  "partial 1 amplitude 150 is outside 0..100; using 100"},
        ClampCase{{"--left", "-4"}, {}, "left -4 is outside 0..100; using 0"}));

}  // namespace
}  // namespace clitest
