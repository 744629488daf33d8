// A programme with every kind of step played by the runner through the
// private sound server (tools/test-env.sh) and recorded at the sink's
// monitor: the recording is, frame for frame, what the renderer makes and
// an export writes. So no step change leaves a gap, every step lasts its
// frames, and what plays is what is exported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <tonegen/Programme.h>
#include <tonegen/ProgrammeSound.h>

#include "MonitorRecorder.h"
#include "StepForms.h"

namespace tonegen {
namespace {

using namespace std::chrono_literals;
using soundtest::kMonitorRate;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kSilence = 64;
constexpr size_t kMs = kMonitorRate / 1000;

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

// Steady and gliding tones, a beat, a fade, a fraction of a hertz, a
// note, a hard cut, noise and a form rendered clean.
Programme EveryKindOfStep() {
  Programme Prog = ParseProgramme(
      "440 300ms\n440 400ms\n300 300ms\n2479.5 200ms\nO5C 200ms\n1000 150ms\n"
      "1000 300ms\n440 200ms noise\n220 300ms\n",
      "every kind");
  std::vector<ProgrammeStep>& S = Prog.Steps;
  S[1].EndFrequency = 880;
  S[2].Beat = 10;
  S[3].Fade = milliseconds(20);
  S[5].Crossfade = microseconds(0);
  S[6].EndFrequency = 500;
  S[6].Glide = GlideCurve::Linear;
  S[7].Noise = NoiseColour::Pink;
  S[8].Form = CleanForm();
  S[8].Synth = Synthesis::Clean;
  return Prog;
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
  // stretch from its middle matches exactly.
  const std::size_t Probe = Frames / 2, Span = 64;
  long Offset = -1;
  for (std::size_t j = 0; j + Span <= Heard.size() / 2 && Offset < 0; ++j)
    if (std::equal(Made.begin() + 2 * Probe, Made.begin() + 2 * (Probe + Span), Heard.begin() + 2 * j))
      Offset = static_cast<long>(j) - static_cast<long>(Probe);
  ASSERT_GE(Offset, 0) << "the programme's middle is not in the recording";
  // The sink may swallow a few milliseconds as it wakes; from then on
  // every frame must be the rendered one.
  const std::size_t Waking = 10 * kMs;
  std::size_t Wrong = 0, FirstWrong = 0;
  for (std::size_t i = Waking; i < Frames; ++i) {
    const std::size_t j = static_cast<std::size_t>(Offset) + i;
    if (j * 2 + 1 >= Heard.size() || Heard[2 * j] != Made[2 * i] || Heard[2 * j + 1] != Made[2 * i + 1])
      if (Wrong++ == 0) FirstWrong = i;
  }
  std::printf("%zu frames rendered, %zu recorded differently after the first %zu\n", Frames,
              Wrong, Waking);
  EXPECT_EQ(Wrong, 0u) << "first at frame " << FirstWrong;
}

}  // namespace
}  // namespace tonegen
