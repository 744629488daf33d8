// A programme's frames as a listener would check them: boundaries where
// the lengths put them, glides on their curve, each ear at its frequency,
// no click at a crossfaded change, the same frames in any block size, and
// WAV, RF64 and FLAC files that decode to those frames.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>

#include <tonegen/programme/Export.h>
#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>
#include <tonegen/programme/Renderer.h>

#include "Listening.h"
#include "StepForms.h"
#include "TempDir.h"

namespace tonegen {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint32_t kRate = kCleanProgrammeRate;
using listening::Ear;

std::vector<std::pair<double, double>> Crossings(const std::vector<double>& X) {
  return listening::Crossings(X, kRate);
}
double HighBand(const std::vector<int16_t>& Frames, std::size_t Frame) {
  return listening::HighBand(Frames, Frame, kRate);
}

std::vector<int16_t> RenderIn(const Programme& Prog, std::size_t Block) {
  ProgrammeRenderer R(Prog, ProgrammeRate(Prog));
  std::vector<int16_t> All;
  std::vector<int16_t> Buf(Block * kProgrammeChannels);
  for (;;) {
    const std::size_t Got = R.Render(Buf.data(), Block);
    All.insert(All.end(), Buf.begin(), Buf.begin() + Got * kProgrammeChannels);
    if (Got < Block) return All;
  }
}

Programme Parse(const char* Text) { return ParseProgramme(Text, "test"); }

// Clean steps around two classic ones whose images are at other rates than
// the programme's: 44100 Hz (a form of the component's low quality, its
// 50 ms image looped six times) and 96000 Hz (the component's default).
Programme MixedRates() {
  Programme Prog = Parse("440 200ms\n1000 300ms\n3000 300ms\n500 200ms\n");
  TToneGen Low;
  Low.SetName("ToneGen1");
  Low.SetQuality(tgLoQ);
  Low.SetDuration(50);
  // A flat envelope: the image sounds whole, so a seam would be heard.
  Low.SetAttack(0);
  Low.SetHold(100);
  Low.SetDecay(0);
  Low.SetSustain(100);
  Low.SetRelease(0);
  Prog.Steps[1].Form = testforms::FormOf(Low, "low.txt");
  Prog.Steps[1].Synth = Synthesis::Classic;
  Prog.Steps[2].Synth = Synthesis::Classic;
  return Prog;
}

TEST(ProgrammeRenderer, BlocksOfAnySizeGiveTheSameFrames) {
  Programme OneRate = Parse("440 100ms\n880 70ms square\n300 50ms\n500 80ms\n");
  OneRate.Steps[2].Synth = Synthesis::Classic;
  for (Programme Prog : {OneRate, MixedRates()}) {
    Prog.Repeat = 2;
    const std::vector<int16_t> Whole = RenderIn(Prog, 1 << 20);
    EXPECT_EQ(Whole.size(), ProgrammeRenderer(Prog, ProgrammeRate(Prog)).TotalFrames() * 2);
    for (std::size_t Block : {1u, 7u, 4096u}) EXPECT_EQ(RenderIn(Prog, Block), Whole) << Block;
  }
}

// A voice at one gain is mixed with its gain worked out once a block; the
// same voice with a ramp from that gain to itself goes frame by frame. Both
// give the same frames, for a tone that goes on across a crossfade too.
TEST(ProgrammeRenderer, AVoiceAtOneGainMixesAsFrameByFrame) {
  struct Case {
    const char *Steady, *Ramped;
  };
  for (const Case& C : {
           Case{"440..880 300ms gain=-6dB\n880..440 300ms gain=-6dB left=50\n",
                "440..880 300ms gain=-6dB..-6dB\n880..440 300ms gain=-6dB..-6dB left=50\n"},
           Case{"background pink gain=-30dB\n440 200ms gain=-3dB\n440 200ms gain=-3dB\n",
                "background pink gain=-30dB\n440 200ms gain=-3dB..-3dB\n440 200ms "
                "gain=-3dB..-3dB\n"},
           Case{"500 200ms beat=4 gain=-6dB\n500 200ms beat=4 gain=-6dB crossfade=0\n",
                "500 200ms beat=4 gain=-6dB..-6dB\n500 200ms beat=4 gain=-6dB..-6dB crossfade=0\n"},
       }) {
    SCOPED_TRACE(C.Steady);
    EXPECT_EQ(RenderIn(Parse(C.Steady), 4096), RenderIn(Parse(C.Ramped), 4096));
  }
}

TEST(ProgrammeRenderer, AClassicStepLongerThanItsImageLoopsItWhole) {
  // 3.5 s of a 3 s image, read in blocks that straddle the loop's end: the
  // frames after the seam are the image's first ones again.
  Programme Prog = Parse("441 3500ms left=70\n");
  Prog.Steps[0].Synth = Synthesis::Classic;
  Prog.EdgeRamp = {};  // the first frames as the image's
  const uint32_t Rate = ProgrammeRate(Prog);  // the image's own
  const std::size_t Image = std::size_t{Rate} * kStepImageMilliseconds / 1000;
  for (std::size_t Block : {1000u, 4096u}) {
    SCOPED_TRACE(Block);
    const std::vector<int16_t> F = RenderIn(Prog, Block);
    ASSERT_EQ(F.size(), std::size_t{Rate} * 7 / 2 * kProgrammeChannels);
    // Up to two steps apart: the clean engine's dither of the silence under
    // a classic step (one step either way) is added too.
    EXPECT_TRUE(std::equal(F.begin() + Image * kProgrammeChannels, F.end(), F.begin(),
                           [](int16_t A, int16_t B) { return std::abs(A - B) <= 2; }));
    EXPECT_NE(std::count(F.begin(), F.end(), int16_t{0}), static_cast<long>(F.size()));
  }
}

TEST(ProgrammeRenderer, ClassicImagesAtOtherRatesPlayResampledWithoutClicks) {
  const Programme Prog = MixedRates();
  ASSERT_EQ(ProgrammeRate(Prog), kRate) << "mixed classic rates play at the common desktop rate";
  const std::vector<int16_t> F = RenderIn(Prog, 4096);
  const std::size_t Ms = kRate / 1000;
  ASSERT_EQ(F.size() / 2, 1000 * Ms);
  // Each classic step's strongest frequency: an image played at the wrong
  // rate is off by 8.8 % (44100) or 50 % (96000).
  for (const auto& [Start, Hz] : {std::pair{200 * Ms, 1000.0}, std::pair{500 * Ms, 3000.0}}) {
    const std::vector<double> P = spectrum::powerSpectrum(Ear(F, 0, Start + 50 * Ms, 8192));
    const auto Peak = std::max_element(P.begin(), P.end()) - P.begin();
    const double Found = static_cast<double>(Peak) * kRate / 8192;
    EXPECT_NEAR(Found / Hz, 1, 0.01) << Hz << " Hz step";
    std::printf("classic %.0f Hz step at %u Hz: strongest at %.1f Hz\n", Hz, kRate, Found);
  }
  // No click where the steps change, nor where the 44100 Hz image loops
  // (every 50 ms): the energy above 14 kHz there within 6 dB of the
  // louder steady tone beside it.
  const auto Steady = [&](std::size_t At) { return HighBand(F, At); };
  struct Place {
    std::size_t At, Before, After;
  };
  for (const Place& P : {Place{200 * Ms, 100 * Ms, 275 * Ms}, Place{500 * Ms, 275 * Ms, 650 * Ms},
                         Place{800 * Ms, 650 * Ms, 900 * Ms}, Place{350 * Ms, 275 * Ms, 275 * Ms},
                         Place{400 * Ms, 275 * Ms, 275 * Ms}}) {
    const double Rise =
        spectrum::decibels(HighBand(F, P.At) / std::max(Steady(P.Before), Steady(P.After)));
    std::printf("at %zu ms: energy above 14 kHz %+.1f dB against the steady tone\n", P.At / Ms, Rise);
    EXPECT_LT(Rise, 6) << "at " << P.At / Ms << " ms";
  }
}

TEST(ProgrammeRenderer, AHardCutFallsOnTheStepsExactFrame) {
  // Lengths that are no whole number of milliseconds at the rate's grid
  // would show a frame too many or too few at each cut.
  Programme Prog = Parse("440 101ms\n440 33ms left=0 right=0\n1000 250ms\n1000 10ms left=0 right=0\n");
  for (ProgrammeStep& S : Prog.Steps) S.Crossfade = microseconds(0);
  const std::vector<int16_t> F = RenderIn(Prog, 4096);
  const std::size_t Cut1 = 101 * kRate / 1000, Quiet = 33 * kRate / 1000, Cut2 = Cut1 + Quiet,
                    End = Cut2 + 250 * kRate / 1000;
  ASSERT_EQ(F.size() / 2, End + 10 * kRate / 1000);
  const auto Loud = [&](std::size_t i) { return std::abs(F[2 * i]) > 8 || std::abs(F[2 * i + 1]) > 8; };
  std::size_t LastLoud = 0, FirstAgain = 0;
  for (std::size_t i = 0; i < Cut2; ++i)
    if (Loud(i)) LastLoud = i;
  for (FirstAgain = Cut2; FirstAgain < End && !Loud(FirstAgain); ++FirstAgain) {
  }
  EXPECT_GE(LastLoud + 2, Cut1);  // a sine may sit near zero at its last frame
  EXPECT_LT(LastLoud, Cut1);
  EXPECT_LE(FirstAgain, Cut2 + 1);
  for (std::size_t i = End; i < F.size() / 2; ++i) EXPECT_FALSE(Loud(i)) << i;
}

TEST(ProgrammeRenderer, GlidesFollowTheirCurveAndEachEarItsFrequency) {
  struct Case {
    const char* Text;
    double From, To;
    bool Linear;
    double Beat;
  };
  for (const Case& C : {Case{"300..1200 1s", 300, 1200, false, 0},
                        Case{"300..1200 1s glide=linear", 300, 1200, true, 0},
                        Case{"200..400 1s beat=10", 200, 400, false, 10},
                        Case{"2479.5 1s beat=7.5", 2479.5, 2479.5, false, 7.5}}) {
    SCOPED_TRACE(C.Text);
    // The step's fields set directly: the test stands on the renderer alone.
    Programme Prog = Parse("440 1s\n");
    Prog.Steps[0].Frequency = C.From;
    if (C.To != C.From) Prog.Steps[0].EndFrequency = C.To;
    Prog.Steps[0].Glide = C.Linear ? GlideCurve::Linear : GlideCurve::Exponential;
    Prog.Steps[0].Beat = C.Beat;
    Prog.EdgeRamp = {};  // the curve from the first frame to the last
    const std::vector<int16_t> F = RenderIn(Prog, 4096);
    for (int Which : {0, 1}) {
      const double Shift = Which == 1 ? C.Beat : 0;
      double Worst = 0;
      for (const auto& [At, Hz] : Crossings(Ear(F, Which, 0, F.size() / 2))) {
        const double T = At / kRate;
        const double Want = (C.Linear ? C.From + (C.To - C.From) * T
                                      : C.From * std::pow(C.To / C.From, T)) + Shift;
        Worst = std::max(Worst, std::abs(Hz / Want - 1));
      }
      EXPECT_LT(Worst, 0.005) << (Which ? "right" : "left") << " ear";
      std::printf("%s, %s ear: worst deviation from the curve %.4f %%\n", C.Text,
                  Which ? "right" : "left", Worst * 100);
    }
  }
}

// A clean step with a form: the form's partials given as factors of the
// tone follow the step's hertz as written, fraction and all.
TEST(ProgrammeRenderer, AFormsPartialsFollowTheStepsHertzAsWritten) {
  Programme Prog = Parse("440 6s\n");
  TToneGen Tone;
  Tone.SetName("ToneGen1");
  Tone.SetDuration(10000);  // one period of the form's envelope over the step
  Tone.SetAttack(0);
  Tone.SetHold(100);
  Tone.SetDecay(0);
  Tone.SetSustain(100);
  Tone.SetRelease(0);
  Tone.SetAMUseMultiplier(LTrue);
  Tone.SetAMParameter(tgAMLevel1, 30, 8.0f, tgSine);
  Prog.Steps[0].Form = testforms::FormOf(Tone, "partial.txt");
  Prog.Steps[0].Synth = Synthesis::Clean;
  Prog.Steps[0].Frequency = 440.5;
  const std::vector<int16_t> F = RenderIn(Prog, 4096);
  const std::vector<double> Power = spectrum::powerSpectrum(Ear(F, 0, 0, F.size() / 2));
  EXPECT_GT(spectrum::toneAmplitude(Power, kRate, 8 * 440.5),
            100 * spectrum::toneAmplitude(Power, kRate, 8 * 440.0));
}

TEST(ProgrammeRenderer, ACrossfadedChangeMakesNoClick) {
  // A hard cut between unrelated tones clicks; the default crossfade and a
  // fade must not: the energy above 14 kHz at the change stays within 6 dB
  // of the steady tone's.
  struct Case {
    const char* Text;
    double First, Second;
    microseconds Fade;
    int16_t Level;
    bool HardCut;
  };
  // A high tone going out shows the corners of a straight ramp.
  for (const Case& C : {Case{"440, 1234.5", 440, 1234.5, {}, 100, false},
                        Case{"2479.5, 262", 2479.5, 262, {}, 100, false},
                        Case{"440, 5000 fade=20ms", 440, 5000, milliseconds(20), 100, false},
                        Case{"440, 440 left=20", 440, 440, {}, 20, false},
                        Case{"440, 1234.5 crossfade=0", 440, 1234.5, {}, 100, true}}) {
    SCOPED_TRACE(C.Text);
    Programme Prog = Parse("440 500ms\n440 500ms\n");
    Prog.Steps[0].Frequency = C.First;
    Prog.Steps[1].Frequency = C.Second;
    for (ProgrammeStep& S : Prog.Steps) S.Fade = C.Fade;
    Prog.Steps[1].LeftLevel = C.Level;
    if (C.HardCut) Prog.Steps[1].Crossfade = microseconds(0);
    const std::vector<int16_t> F = RenderIn(Prog, 4096);
    const std::size_t Change = kRate / 2;
    // At the change and where the crossfade ends: a ramp's corners are at both.
    const double Rise = spectrum::decibels(
        std::max(HighBand(F, Change), HighBand(F, Change + 10 * kRate / 1000)) / HighBand(F, Change / 2));
    std::printf("%s: energy above 14 kHz at the change %+.1f dB against the steady tone\n", C.Text,
                Rise);
    if (C.HardCut)
      EXPECT_GT(Rise, 6) << "the click the measure must see";
    else
      EXPECT_LT(Rise, 6);
  }
}

// What a file decodes to, read by libsndfile: an implementation not ours.
std::vector<int16_t> Decode(const std::string& Path, int& Format, sf_count_t& Frames) {
  SF_INFO Info{};
  SNDFILE* F = sf_open(Path.c_str(), SFM_READ, &Info);
  EXPECT_NE(F, nullptr) << sf_strerror(nullptr);
  if (!F) return {};
  Format = Info.format;
  Frames = Info.frames;
  std::vector<int16_t> Out(static_cast<std::size_t>(Info.frames * Info.channels));
  EXPECT_EQ(sf_readf_short(F, Out.data(), Info.frames), Info.frames);
  sf_close(F);
  return Out;
}

TEST(ProgrammeExport, WaveAndFlacFilesHoldExactlyTheFramesThatPlay) {
  testsupport::TempDir Dir;
  Programme Prog = Parse("440 300ms\n880 200ms\n300 100ms\n1000 150ms\n");
  Prog.Steps[1].EndFrequency = 440;
  Prog.Steps[2].Beat = 5;
  Prog.Steps[3].Synth = Synthesis::Classic;
  // Classic images at one rate and at two, resampled.
  Programme Mixed = MixedRates();
  Mixed.Steps.insert(Mixed.Steps.end(), Prog.Steps.begin(), Prog.Steps.end());
  // Long enough to be rendered ahead of the writes, a few chunks.
  const Programme Long = Parse("300..600 3s\n600 2s beat=4\n");
  for (const auto& [Name, P] : {std::pair{"all.wav", Prog}, std::pair{"all.flac", Prog},
                                std::pair{"mixed.wav", Mixed}, std::pair{"mixed.flac", Mixed},
                                std::pair{"long.wav", Long}, std::pair{"long.flac", Long}}) {
    SCOPED_TRACE(Name);
    const std::vector<int16_t> Plays = RenderIn(P, 4096);
    const std::string Path = Dir.file(Name);
    ExportOptions Options;
    Options.Container = AudioContainerOfPath(Path).value_or(AudioContainer::Wav);
    ExportProgrammeFile(P, Path, Options);
    int Format = 0;
    sf_count_t Frames = 0;
    EXPECT_EQ(Decode(Path, Format, Frames), Plays);
    EXPECT_EQ(Format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  }
}

TEST(ProgrammeExport, AboveTheLimitTheHeaderIsRf64) {
  // The same header at a threshold of a few bytes: RF64 with its ds64
  // sizes, read back by libsndfile.
  testsupport::TempDir Dir;
  const Programme Prog = Parse("440 20ms\n660 15ms\n");
  const std::vector<int16_t> Plays = RenderIn(Prog, 4096);
  const uint64_t Frames = Plays.size() / kProgrammeChannels;
  for (const uint64_t Above : {uint64_t{16}, kMaxWaveDataBytes}) {
    WaveHeaderOptions Options;
    Options.Rf64Above = Above;
    const std::vector<uint8_t> Header =
        WaveHeader(ProgrammeWaveFormat(kRate), Plays.size() * sizeof(int16_t), Options);
    const std::string Path = Dir.file("rf64.wav");
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Header.data()), static_cast<std::streamsize>(Header.size()))
        .write(reinterpret_cast<const char*>(Plays.data()),
               static_cast<std::streamsize>(Plays.size() * sizeof(int16_t)));
    int Format = 0;
    sf_count_t Read = 0;
    EXPECT_EQ(Decode(Path, Format, Read), Plays);
    EXPECT_EQ(Read, static_cast<sf_count_t>(Frames));
    EXPECT_EQ(Format & SF_FORMAT_TYPEMASK, Above == 16 ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
  }
}

}  // namespace
}  // namespace tonegen
