// tonegen render: the file holds the clean engine's image of the settings,
// or with --synthesis classic the component's own image, byte for byte.
#include <tonegen/CleanSettings.h>

#include "CliFixture.h"

namespace clitest {
namespace {

using namespace tonegen;

// Options and Setup must describe the same tone, once as command line words and once as calls on
// the component. Envelope is kept apart because it is an argument of the rendering and not a
// property that Setup could set.
struct RenderCase {
  const char* Name;
  Args Options;
  bool Envelope;
  std::function<void(TToneGen&)> Setup;
};
// Without this GoogleTest would print the bytes of the struct, as it cannot know how to show a
// function.
void PrintTo(const RenderCase& C, std::ostream* Os) { *Os << C.Name; }

class RenderMatches : public CliTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderMatches, ComponentImage) {
  const RenderCase& C = GetParam();
  Args A = C.Options;
  if (C.Envelope) A.push_back("--envelope");
  const std::string Expected = RenderInProcess(C.Setup, C.Envelope);
  // Two empty images would compare equal, so an empty one has to fail before the comparison.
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
  const std::vector<uint8_t> Expected = RenderSettings(Tone, {.Envelope = C.Envelope});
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
     {"--waveform", "triangle", "--attack", "30", "--hold", "0", "--decay", "10", "--sustain", "80",
      "--release", "40", "--duration", "300"},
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
     {"--partial-note", "3:E", "--partial", "2:30:1.5:sawtooth", "--partial", "8:10:3", "--note",
      "C#"},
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
  // Classic has to be named, since the image from RenderWithTool is the component's and a plain
  // render is clean.
  Args Piped{"render", "--synthesis", "classic"};
  Piped.insert(Piped.end(), A.begin(), A.end());
  Piped.insert(Piped.end(), {"-o", "-"});
  const Result R = Tool(Piped);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  ASSERT_FALSE(FromFile.empty());
  EXPECT_TRUE(R.Out == FromFile);
}

TEST_F(CliTest, RenderReplacesAnExistingFile) {
  // Far longer than the 1996 bytes of the new image, so writing over the old file without
  // shortening it would show in the size.
  WriteFile(File("tool.wav"), std::string(100000, 'x'));
  const std::string Image = RenderWithTool({"--duration", "10"});
  EXPECT_EQ(Image.size(), 44u + 1920u + 32u);
}

// One rule for a frequency, whether --frequency or a programme line gives
// it: what a programme refuses for a synthesis, render refuses for it with
// the same reason (classic takes 20 to 20000 Hz, clean 1 Hz to below half
// the rate).
TEST_F(CliTest, FrequencyIsReadAsProgrammesReadIt) {
  for (const auto& [Given, Synth] : {std::pair<std::string, std::string>{"30000", "classic"},
                                     {"20000.0000000000000001", "classic"},
                                     {"19.9999999999999999999", "classic"},
                                     {"0.0000000000000000000000000000000000000000001", "clean"},
                                     {"192000.5", "clean"},
                                     {"440x", "clean"},
                                     {"1e3", "classic"}}) {
    WriteFile(File("p.txt"), Given + " 1s synthesis=" + Synth + "\n");
    const Result Programme = Tool({"programme", File("p.txt"), "--list"});
    const std::string Place = File("p.txt") + ":1:1: ";
    ASSERT_EQ(Programme.Err.rfind("tonegen: " + Place, 0), 0u) << Programme.Err;
    const Result Render =
        Tool({"render", "--synthesis", Synth, "--frequency", Given, "-o", File("x.wav")});
    EXPECT_EQ(Render.Exit, 2) << Given;
    const std::string Reason = Programme.Err.substr(Place.size() + 9);
    EXPECT_EQ(Render.Err.substr(Render.Err.size() - Reason.size()), Reason) << Given;
  }
}

// A fraction plays as written when clean; classic plays the component's
// whole hertz and says so in the programme's words.
TEST_F(CliTest, FractionalFrequencyCleanAsWrittenClassicCut) {
  const Result Clean = Tool({"render", "--frequency", "2479.5", "-o", File("clean.wav")});
  ASSERT_EQ(Clean.Exit, 0) << Clean.Err;
  EXPECT_EQ(Clean.Err, "");
  TToneGen Tone;
  const std::vector<uint8_t> Expected = RenderSettings(Tone, {.Hertz = 2479.5});
  EXPECT_TRUE(ReadFile(File("clean.wav")) == std::string(Expected.begin(), Expected.end()));
  const std::vector<uint8_t> Whole = [] {
    TToneGen T;
    T.SetFrequency(2479);
    return RenderSettings(T);
  }();
  EXPECT_NE(Expected, Whole);

  const Result Classic =
      Tool({"render", "--synthesis", "classic", "--frequency", "2479.5Hz", "-o", File("c.wav")});
  ASSERT_EQ(Classic.Exit, 0) << Classic.Err;
  WriteFile(File("p.txt"), "2479.5Hz 1s synthesis=classic\n");
  const Result Listed = Tool({"programme", File("p.txt"), "--list"});
  const std::string Said = "2479.5 Hz plays as 2479 Hz (whole hertz)";
  EXPECT_EQ(Classic.Err, "tonegen: --frequency: " + Said + "\n");
  EXPECT_NE(Listed.Err.find(":1:1: " + Said), std::string::npos) << Listed.Err;
  EXPECT_TRUE(ReadFile(File("c.wav")) == RenderWithTool({"--frequency", "2479"}));
}

// The clean engine renders 48000 frames a second too; the header says so.
TEST_F(CliTest, CleanRenderAt48000) {
  const Result R =
      Tool({"render", "--rate", "48000", "--stereo", "--duration", "50", "-o", File("r.wav")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  TToneGen Tone;
  Tone.SetStereo(LTrue);
  Tone.SetDuration(50);
  const std::vector<uint8_t> Expected = RenderSettings(Tone, {.Rate = 48000});
  const std::string Image = ReadFile(File("r.wav"));
  ASSERT_EQ(Image.size(), 44u + 2400u * 4);
  EXPECT_TRUE(Image == std::string(Expected.begin(), Expected.end()));
  const auto U32 = [&](std::size_t At) {
    return static_cast<uint32_t>(static_cast<uint8_t>(Image[At])) |
           static_cast<uint32_t>(static_cast<uint8_t>(Image[At + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(Image[At + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(Image[At + 3])) << 24;
  };
  EXPECT_EQ(U32(24), 48000u);
  EXPECT_EQ(U32(28), 48000u * 4);
}

}  // namespace
}  // namespace clitest
