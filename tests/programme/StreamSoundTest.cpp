// A programme with every kind of step played by the runner through the
// private sound server (tools/test-env.sh) and recorded at the sink's
// monitor: the recording is, frame for frame, what the renderer makes and
// an export writes. So no step change leaves a gap, every step lasts its
// frames, and what plays is what is exported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>
#include <tonegen/programme/Renderer.h>
#include <tonegen/programme/Runner.h>

#include "Listening.h"
#include "MonitorRecorder.h"
#include "StepForms.h"

namespace tonegen {
namespace {

using namespace std::chrono_literals;
using soundtest::kMonitorRate;
using std::chrono::microseconds;
using std::chrono::milliseconds;

using soundtest::kMs;
using soundtest::kSilence;

std::shared_ptr<StepForm> CleanForm() {
  TToneGen Tone;
  Tone.SetName("ToneGen1");
  Tone.SetDuration(100);
  Tone.SetAttack(20);
  Tone.SetHold(20);
  Tone.SetDecay(20);
  Tone.SetSustain(50);
  Tone.SetRelease(20);
  Tone.SetAMParameter(tgAMLevel1, 30, 2.0f, tgSine);
  return testforms::FormOf(Tone, "bell.txt");
}

// A form of the component's low quality (44100 Hz) with a flat envelope.
std::shared_ptr<StepForm> LowRateForm() {
  TToneGen Tone;
  Tone.SetName("ToneGen1");
  Tone.SetQuality(tgLoQ);
  Tone.SetDuration(50);
  Tone.SetAttack(0);
  Tone.SetHold(100);
  Tone.SetDecay(0);
  Tone.SetSustain(100);
  Tone.SetRelease(0);
  return testforms::FormOf(Tone, "low.txt");
}

// Steady and gliding tones, a beat, a fade, a fraction of a hertz, a
// note, a hard cut, noise, a form rendered clean and classic steps whose
// images are at 44100 and at 96000 Hz.
Programme EveryKindOfStep() {
  Programme Prog = ParseProgramme(
      "440 300ms\n440 400ms\n300 300ms\n2479.5 200ms\nO3C 200ms\n1000 150ms\n"
      "1000 300ms\n440 200ms noise\n220 300ms\n1000 300ms\n3000 300ms\n1500 200ms\n",
      "every kind");
  std::vector<ProgrammeStep>& S = Prog.Steps;
  S[1].EndFrequency = 880;
  S[2].Beat = 10;
  S[3].Fade = milliseconds(20);
  S[6].Crossfade = microseconds(0);
  S[6].EndFrequency = 500;
  S[6].Glide = GlideCurve::Linear;
  S[7].Noise = NoiseColour::Pink;
  S[8].Form = CleanForm();
  S[8].Synth = Synthesis::Clean;
  S[9].Form = LowRateForm();
  S[9].Synth = Synthesis::Classic;
  S[10].Synth = Synthesis::Classic;
  return Prog;
}

// The amplitude of Hz in Count frames of one ear from From.
double AmplitudeOf(const std::vector<int16_t>& Frames, int Which, std::size_t From, std::size_t Count,
                   double Hz) {
  double Re = 0, Im = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const double X = Frames[(From + i) * 2 + Which] / listening::kFull;
    Re += X * std::cos(2 * M_PI * Hz * static_cast<double>(i) / kMonitorRate);
    Im -= X * std::sin(2 * M_PI * Hz * static_cast<double>(i) / kMonitorRate);
  }
  return 2 * std::hypot(Re, Im) / static_cast<double>(Count);
}

// Checks a listener makes on a recording of EveryKindOfStep, in frames at
// kMonitorRate from the programme's first frame.
void ListenTo(const Programme& Prog, const std::vector<int16_t>& Played) {
  std::vector<std::size_t> Start{0};  // each step's first frame by its length
  for (const ProgrammeStep& Step : Prog.Steps)
    Start.push_back(Start.back() + static_cast<std::size_t>(Step.Length.count()) * kMs / 1000);
  ASSERT_EQ(Played.size() / 2, Start.back());

  // Each step's length, to the millisecond: two steady tones cross over
  // at the boundary, their 10 ms crossfade centred on it.
  for (std::size_t k : {4u, 9u, 10u}) {
    const double From = Prog.Steps[k].Frequency, To = Prog.Steps[k + 1].Frequency;
    const std::size_t W = 5 * kMs;
    std::size_t t = Start[k + 1] - 15 * kMs;
    while (t < Start[k + 1] + 25 * kMs &&
           AmplitudeOf(Played, 0, t - W / 2, W, To) < AmplitudeOf(Played, 0, t - W / 2, W, From))
      ++t;
    const double Boundary = static_cast<double>(t) / kMs;
    std::printf("step %zu -> %zu: heard to change at %.2f ms, its lengths say %zu ms\n", k + 1, k + 2,
                Boundary, Start[k + 1] / kMs);
    EXPECT_NEAR(Boundary, static_cast<double>(Start[k + 1] / kMs), 1.0) << "step " << k + 1;
  }

  // Glides on their curve within 0.5 %, in both ears, away from the
  // crossfades' halves inside the step.
  for (std::size_t k : {1u, 6u}) {
    const ProgrammeStep& S = Prog.Steps[k];
    const std::size_t Skip = S.Crossfade.count() > 0 ? 12 * kMs : 2 * kMs;
    const std::size_t Tail = Prog.Steps[k + 1].Crossfade.count() > 0 ? 5 * kMs : 0;
    const std::size_t Frames = Start[k + 1] - Start[k];
    double Worst = 0;
    for (int Which : {0, 1})
      for (const auto& [At, Hz] : listening::Crossings(
               listening::Ear(Played, Which, Start[k] + Skip, Frames - Skip - Tail - 2 * kMs), kMonitorRate)) {
        const double T = (At + Skip) / Frames;
        const double Want = S.Glide == GlideCurve::Linear
                                ? S.Frequency + (*S.EndFrequency - S.Frequency) * T
                                : S.Frequency * std::pow(*S.EndFrequency / S.Frequency, T);
        Worst = std::max(Worst, std::abs(Hz / Want - 1));
      }
    std::printf("step %zu glide: worst %.4f %% from its curve\n", k + 1, Worst * 100);
    EXPECT_LT(Worst, 0.005) << "step " << k + 1;
  }

  // Each ear at its frequency: the beat, the fraction of a hertz, the note.
  for (std::size_t k : {2u, 3u, 4u}) {
    const ProgrammeStep& S = Prog.Steps[k];
    for (int Which : {0, 1}) {
      const double Want = S.Frequency + (Which == 1 ? S.Beat : 0);
      const double Heard = listening::MeanHertz(
          listening::Ear(Played, Which, Start[k] + 30 * kMs, Start[k + 1] - Start[k] - 60 * kMs),
          kMonitorRate);
      std::printf("step %zu, %s ear: %.4f Hz (%.4f asked)\n", k + 1, Which ? "right" : "left", Heard, Want);
      EXPECT_NEAR(Heard / Want, 1, 1e-4) << "step " << k + 1 << (Which ? " right" : " left");
    }
  }
  // The classic steps at their pitch, whatever their image's rate.
  for (std::size_t k : {9u, 10u}) {
    const std::vector<double> P =
        spectrum::powerSpectrum(listening::Ear(Played, 0, Start[k] + 50 * kMs, 8192));
    const double Peak = static_cast<double>(std::max_element(P.begin(), P.end()) - P.begin()) *
                        kMonitorRate / 8192;
    std::printf("step %zu (classic): strongest at %.1f Hz\n", k + 1, Peak);
    EXPECT_NEAR(Peak / Prog.Steps[k].Frequency, 1, 0.01) << "step " << k + 1;
  }

  // No click at any change: the energy above 14 kHz there within 6 dB of
  // the louder steady tone beside it.
  for (std::size_t k = 1; k < Prog.Steps.size(); ++k) {
    const double Steady = std::max(listening::HighBand(Played, (Start[k - 1] + Start[k]) / 2, kMonitorRate),
                                   listening::HighBand(Played, (Start[k] + Start[k + 1]) / 2, kMonitorRate));
    const double Rise = spectrum::decibels(listening::HighBand(Played, Start[k], kMonitorRate) / Steady);
    std::printf("step %zu -> %zu: energy above 14 kHz %+.1f dB against the steady tone\n", k, k + 1, Rise);
    EXPECT_LT(Rise, 6) << "step " << k << " -> " << k + 1;
  }
}

TEST(ProgrammeThroughTheServer, TheRecordingIsTheExportFrameForFrame) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tools/test-env.sh";
  const Programme Prog = EveryKindOfStep();
  ASSERT_EQ(ProgrammeRate(Prog), kMonitorRate) << "compared at the sink's own rate";
  ProgrammeRenderer Renderer(Prog, kMonitorRate);
  const std::size_t Frames = Renderer.TotalFrames();
  std::vector<int16_t> Made(Frames * kProgrammeChannels);
  ASSERT_EQ(Renderer.Render(Made.data(), Frames), Frames);

  soundtest::MonitorRecorder Recorder;
  ASSERT_EQ(Recorder.Error(), "");
  ASSERT_TRUE(Recorder.WaitForQuiet(50 * kMs, kSilence, 3s));
  const size_t From = Recorder.Frames();
  ProgrammeRunner Runner(Prog);
  ASSERT_TRUE(Runner.Run());
  ASSERT_TRUE(Recorder.WaitForQuiet(100 * kMs, kSilence, 3s));
  const std::vector<int16_t> Heard = Recorder.Samples(From, Recorder.Frames());

  // Where the programme begins in the recording: the offset at which a
  // stretch from its middle matches exactly. The sink may swallow a few
  // milliseconds as it wakes (the recording then begins inside the
  // programme); from then on every frame must be the rendered one.
  const std::size_t Waking = 10 * kMs;
  const std::size_t Probe = Frames / 2, Span = 64;
  std::optional<long> Found;
  for (std::size_t j = 0; j + Span <= Heard.size() / 2 && !Found; ++j)
    if (std::equal(Made.begin() + 2 * Probe, Made.begin() + 2 * (Probe + Span), Heard.begin() + 2 * j))
      Found = static_cast<long>(j) - static_cast<long>(Probe);
  ASSERT_TRUE(Found) << "the programme's middle is not in the recording";
  const long Offset = *Found;
  ASSERT_GE(Offset, -static_cast<long>(Waking)) << "the recording misses more than the sink's waking";
  std::size_t Wrong = 0, FirstWrong = 0;
  for (std::size_t i = Waking; i < Frames; ++i) {
    const std::size_t j = static_cast<std::size_t>(Offset + static_cast<long>(i));
    if (j * 2 + 1 >= Heard.size() || Heard[2 * j] != Made[2 * i] || Heard[2 * j + 1] != Made[2 * i + 1])
      if (Wrong++ == 0) FirstWrong = i;
  }
  std::printf("%zu frames rendered, %zu recorded differently after the first %zu\n", Frames,
              Wrong, Waking);
  EXPECT_EQ(Wrong, 0u) << "first at frame " << FirstWrong;

  // What a listener hears in the recording (its first waking frames taken
  // from the render, which the check above holds them to after that).
  std::vector<int16_t> Played(Made.begin(), Made.begin() + 2 * Waking);
  const std::size_t Rest =
      std::min<std::size_t>(Frames, static_cast<std::size_t>(static_cast<long>(Heard.size() / 2) - Offset));
  Played.insert(Played.end(), Heard.begin() + 2 * (Offset + static_cast<long>(Waking)),
                Heard.begin() + 2 * (Offset + static_cast<long>(Rest)));
  ListenTo(Prog, Played);
}

// Pause and next are heard at once, measured in the recording: how much
// more of the step sounds after the command than had been recorded when
// it was given, less what the server was still to deliver of the monitor
// then (PipeWire sends it a period at a time). The server's own count of
// what was heard is printed beside it: PipeWire's runs a period ahead of
// its monitor.
TEST(ProgrammeThroughTheServer, PauseAndNextAreHeardWithin50Ms) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tools/test-env.sh";
  const Programme Prog = ParseProgramme("1000 3s\n2000 3s\n", "pause and next");
  ASSERT_EQ(ProgrammeRate(Prog), kMonitorRate);
  soundtest::MonitorRecorder Recorder;
  ASSERT_EQ(Recorder.Error(), "");
  for (const bool Next : {false, true}) {
    SCOPED_TRACE(Next ? "next" : "pause");
    ASSERT_TRUE(Recorder.WaitForQuiet(50 * kMs, kSilence, 3s));
    const size_t From = Recorder.Frames();
    ProgrammeRunner Runner(Prog);
    std::optional<uint64_t> HeardAtCommand;  // frames of the first step, by the server
    size_t RecordedAtCommand = 0;
    int PausedReports = 0;
    Runner.SetProgressCallback([&](const ProgrammeProgress& P) {
      if (!HeardAtCommand && P.Place.Entry == 0 && P.Place.Frame >= 500 * kMs) {
        HeardAtCommand = P.Place.Frame;
        RecordedAtCommand = Recorder.Frames();
        if (Next)
          Runner.Next();
        else
          Runner.Pause();
      } else if (Next ? P.Place.Entry == 1 && P.Place.Frame >= 300 * kMs
                      : P.Paused && ++PausedReports == 3) {
        Runner.Stop();
      }
    });
    EXPECT_FALSE(Runner.Run());
    ASSERT_TRUE(HeardAtCommand);
    ASSERT_TRUE(Recorder.WaitForQuiet(100 * kMs, kSilence, 3s));
    const long Onset = Recorder.WaitForSound(From, kSilence, 1s);
    ASSERT_GE(Onset, 0);
    const std::vector<int16_t> Heard =
        Recorder.Samples(static_cast<size_t>(Onset), Recorder.Frames());
    // The first step heard ends where its 1000 Hz gives way: to silence
    // (5 ms of it) or to a period of the next step's 2000 Hz.
    std::size_t End = 0;
    if (Next) {
      for (const auto& [At, Hz] :
           listening::Crossings(listening::Ear(Heard, 0, 0, Heard.size() / 2), kMonitorRate))
        if (Hz > 1500) {
          End = static_cast<std::size_t>(At);
          break;
        }
    } else {
      for (std::size_t i = 0, Quiet = 0; i < Heard.size() / 2 && !End; ++i) {
        Quiet = std::abs(Heard[2 * i]) <= kSilence ? Quiet + 1 : 0;
        if (Quiet == 5 * kMs) End = i + 1 - Quiet;
      }
    }
    ASSERT_GT(End, 0u) << "the step never gave way";
    const auto After = [&](double Frame) { return (static_cast<double>(End) - Frame) / kMs; };
    const size_t InFlight = Recorder.DeliveryAfter(RecordedAtCommand);
    const double LateMs =
        After(static_cast<double>(RecordedAtCommand + InFlight) - static_cast<double>(Onset));
    std::printf(
        "%s: the first step heard for %.1f ms after the command (%.1f ms with the %.1f ms then on "
        "its way to the recording; %.1f ms by the server's count)\n",
        Next ? "next" : "pause", LateMs, LateMs + static_cast<double>(InFlight) / kMs,
        static_cast<double>(InFlight) / kMs, After(static_cast<double>(*HeardAtCommand)));
    EXPECT_LT(LateMs, 50.0);
    EXPECT_GT(LateMs + static_cast<double>(InFlight) / kMs, 0.0)
        << "the step gave way before the command";
  }
}

}  // namespace
}  // namespace tonegen
