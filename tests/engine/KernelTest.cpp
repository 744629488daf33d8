// The engine's builds of its inner loops (portable, AVX2, AVX-512, as the
// processor offers them): each, forced, gives the bytes of the portable
// build; and the sine they work out period by period stays on the exact
// sine of the phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include <tonegen/Engine.h>

#include "engine/Math.h"
#include "engine/kernels/Kernels.h"

namespace {

using namespace tonegen::engine;

struct Case {
  const char* name;
  Format format;
  Voice voice;
};

Format format(uint32_t rate, uint32_t channels, SampleType type) {
  Format f;
  f.Rate = rate;
  f.Channels = channels;
  f.Type = type;
  return f;
}

// Every periodic wave as the base of eight partials of mixed waves, in
// both frequency kinds, with an envelope; binaural; every factor of a gain;
// a glide; and noise.
std::vector<Case> cases() {
  std::vector<Case> all;
  const Wave waves[] = {Wave::Sine, Wave::Square, Wave::Triangle, Wave::Sawtooth};
  for (Wave base : waves) {
    Voice v;
    v.Waveform = base;
    v.Frequency = {440.25, 440.25};
    v.Amplitude = 0.2;
    for (int i = 0; i < kMaxPartials; ++i)
      v.Partials[static_cast<std::size_t>(i)] = {i % 3 ? 1.5 + i : 97.5 * (i + 1), i % 3 != 0,
                                                 waves[(i + 1) % 4], 0.09};
    v.LengthFrames = 30000;
    v.UseEnvelope = true;
    v.Envelope = {2000, 500, 3000, 0.7, 4000};
    all.push_back({"partials", format(96000, 2, SampleType::S16), v});
  }
  Voice binaural;
  binaural.Frequency = {200.0, 210.0};
  binaural.Partials[0] = {3.0, true, Wave::Square, 0.3};
  all.push_back({"binaural", format(48000, 2, SampleType::F32), binaural});
  Voice glide = binaural;
  glide.GlideTo = {4000.0, 3000.0};
  glide.LengthFrames = 20000;
  all.push_back({"glide", format(44100, 1, SampleType::S16), glide});
  // Glides slow enough for the recurrence, exponential and linear, sine and
  // table waves, in both channels alike and apart.
  Voice slow = binaural;
  slow.Partials[1] = {2.5, true, Wave::Sine, 0.2};
  slow.GlideTo = {400.0, 420.0};
  slow.LengthFrames = 48000 * 60;
  all.push_back({"slow glide", format(48000, 2, SampleType::F32), slow});
  slow.Glide = GlideCurve::Linear;
  slow.Frequency = {300.0, 300.0};
  slow.GlideTo = {9000.0, 9000.0};
  slow.LengthFrames = 25000;
  all.push_back({"linear glide", format(48000, 2, SampleType::F32), slow});
  // Every factor of a gain at once, the release crossing the attack; in
  // stereo at two levels and in mono, as words.
  Voice shaped = binaural;
  shaped.LengthFrames = 30000;
  shaped.UseEnvelope = true;
  shaped.Envelope = {20000, 0, 5000, 0.8, 15000};
  shaped.FadeInFrames = 5000;
  shaped.FadeOutFrames = 3000;
  shaped.GainDb = -3;
  shaped.LeftPercent = 80;
  shaped.RightPercent = 60;
  all.push_back({"every factor", format(48000, 2, SampleType::S16), shaped});
  all.push_back({"every factor, mono", format(44100, 1, SampleType::S16), shaped});
  Voice low;
  low.Frequency = {20.0, 20.0};
  low.Waveform = Wave::Triangle;
  all.push_back({"low", format(44100, 1, SampleType::U8), low});
  // Pink noise's sections in the kernels' lanes (two vectors of them at
  // 8 kHz, three at 44.1), with white and brown noise beside it.
  for (uint32_t rate : {8000u, 44100u}) {
    Voice noise;
    noise.Waveform = Wave::PinkNoise;
    noise.Amplitude = 0.6;
    noise.Partials[0] = {1.0, true, Wave::WhiteNoise, 0.1};
    noise.Partials[1] = {1.0, true, Wave::BrownNoise, 0.2};
    all.push_back({"noise", format(rate, 2, SampleType::F32), noise});
  }
  return all;
}

std::vector<uint8_t> render(const Case& c, std::size_t frames) {
  Renderer r(c.format);
  r.Start(c.voice);
  std::vector<uint8_t> out(frames * c.format.BytesPerFrame());
  r.Render(out.data(), frames);
  return out;
}

class Kernels : public ::testing::Test {
 protected:
  void TearDown() override { kernels::UseKernels(nullptr); }
};

TEST_F(Kernels, EveryBuildGivesThePortableBytes) {
  const auto runnable = kernels::RunnableKernels();
#if defined(__x86_64__)
  // The machines that run the tests have AVX2 at least.
  EXPECT_GE(runnable.size(), 2u);
#endif
  for (const Case& c : cases()) {
    kernels::UseKernels(&kernels::PortableKernels());
    const std::vector<uint8_t> expected = render(c, 30011);
    for (const kernels::Kernels* k : runnable) {
      kernels::UseKernels(k);
      EXPECT_TRUE(render(c, 30011) == expected) << c.name << ", " << k->Name;
    }
  }
}

// F32, amplitude 1: every frame within half a float step (2^-25 below 1)
// of the sine of the ideal phase, n hertz / rate cycles worked out exactly,
// from 1 Hz to just below half the rate, and after ten hours.
TEST_F(Kernels, SineStaysOnTheExactPhase) {
  struct Tone {
    double hertz;
    uint32_t rate;
    uint64_t skipped;
    uint64_t quarters;  // the frequency in quarter hertz, for the ideal phase
  };
  const Tone tones[] = {{1.0, 48000, 0, 4},         {20.0, 96000, 0, 80},
                        {440.25, 44100, 0, 1761},   {9918.0, 96000, 96000ull * 36000 + 5, 39672},
                        {23999.0, 48000, 0, 95996}, {2479.5, 44100, 44100ull * 36000 + 77, 9918}};
  __extension__ typedef unsigned __int128 Wide;
  const auto ideal = [](const Tone& t, uint64_t n) {
    const uint64_t den = 4ull * t.rate;
    const uint64_t r = static_cast<uint64_t>(static_cast<Wide>(n) * t.quarters % den);
    return static_cast<uint64_t>((static_cast<Wide>(r) << 64) / den);
  };
  for (const kernels::Kernels* k : kernels::RunnableKernels()) {
    kernels::UseKernels(k);
    for (const Tone& t : tones) {
      Renderer r(format(t.rate, 1, SampleType::F32));
      Voice v;
      v.Frequency = {t.hertz, t.hertz};
      r.Start(v);
      r.Skip(t.skipped);
      std::vector<float> out(5000);
      r.Render(out.data(), out.size());
      double worst = 0;
      for (std::size_t n = 0; n < out.size(); ++n)
        worst = std::max(worst, std::fabs(out[n] - math::SinPhase(ideal(t, t.skipped + n))));
      EXPECT_LE(worst, 0x1p-25 + 1e-12) << t.hertz << " Hz at " << t.rate << ", " << k->Name;
    }
  }
}

// F32: a gliding sine stays on its curve's phase, whatever the build, from
// a voice that begins off the grid of the stream's periods to two hours
// on: a linear glide's frames within half a float step of the sine of the
// exact sum of its steps; an exponential one's phase within the chord's
// bound on the frequency of the curve's sum.
TEST_F(Kernels, GlideStaysOnItsCurve) {
  struct Case {
    GlideCurve curve;
    double from, to;
    uint32_t rate;
    uint64_t lengthFrames, skipped;
  };
  const Case cases[] = {
      {GlideCurve::Linear, 300, 9000, 48000, 30000, 0},
      {GlideCurve::Linear, 9000, 20, 44100, 44100 * 2, 44100},
      {GlideCurve::Exponential, 440, 880, 48000, 48000 * 60, 1000},
      {GlideCurve::Exponential, 200, 100, 8000, 8000ull * 7200, 8000ull * 7200 - 6000},
  };
  constexpr uint64_t kOffGrid = 1000;  // where the glide begins
  for (const kernels::Kernels* k : kernels::RunnableKernels()) {
    kernels::UseKernels(k);
    for (const Case& c : cases) {
      const Format f = format(c.rate, 1, SampleType::F32);
      Renderer r(f);
      Voice quiet;
      quiet.Amplitude = 0;  // hands no phase on
      r.Start(quiet);
      std::vector<float> out(5000);
      r.Render(out.data(), kOffGrid);
      Voice v;
      v.Frequency = {c.from, c.from};
      v.GlideTo = {c.to, c.to};
      v.Glide = c.curve;
      v.LengthFrames = c.lengthFrames;
      r.Change(v, 0);
      r.Skip(c.skipped);
      r.Render(out.data(), out.size());
      const long double c0 = c.from / static_cast<long double>(c.rate);
      const long double frames = static_cast<long double>(c.lengthFrames);
      // A chord over the longest stretch, 512 frames, is off its curve by at
      // most (g 512)^2 / 8 of it, g the glide's natural log a frame.
      const double g512 = std::log(c.to / c.from) / static_cast<double>(c.lengthFrames) * 512;
      const double chord = g512 * g512 / 8;
      double worst = 0, allowed = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const long double n = static_cast<long double>(c.skipped + i);
        long double cycles;  // the curve's steps summed over frames 0 .. n - 1
        if (c.curve == GlideCurve::Linear) {
          const long double d = (c.to - c.from) / static_cast<long double>(c.rate) / frames;
          cycles = n * c0 + d * n * (n - 1) / 2;
        } else {
          const long double g = std::log(static_cast<long double>(c.to) / c.from) / frames;
          cycles = c0 * std::expm1(g * n) / std::expm1(g);
        }
        const long double fraction = cycles - std::floor(cycles);
        const double ideal =
            static_cast<double>(std::sin(2 * std::numbers::pi_v<long double> * fraction));
        const double bound =
            c.curve == GlideCurve::Linear
                ? 0x1p-25 + 1e-9
                : 0x1p-25 + 2 * std::numbers::pi * chord * static_cast<double>(cycles);
        if (std::fabs(out[i] - ideal) - bound > worst - allowed) {
          worst = std::fabs(out[i] - ideal);
          allowed = bound;
        }
      }
      EXPECT_LE(worst, allowed) << c.from << " -> " << c.to << " Hz at " << c.rate << ", "
                                << c.skipped << " frames in, " << k->Name;
    }
  }
}

}  // namespace
