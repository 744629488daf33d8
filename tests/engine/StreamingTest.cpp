// The engine as a stream: the bytes do not depend on how the caller cuts
// the frames into blocks, skipping is rendering without output, a change
// of voice keeps a continuing tone's phase, and a voice's gain is the
// product of its factors frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <tonegen/Engine.h>

#include "Spectrum.h"

namespace {

using namespace tonegen::engine;

// Everything at once: binaural glide, partials of every kind, envelope,
// fades, gain; a second voice takes over with a crossfade, a third with
// a hard cut.
Voice busyVoice(uint32_t rate) {
  Voice v;
  v.Frequency = {300.0, 310.5};
  v.GlideTo = {1200.0, 1000.0};
  v.Waveform = Wave::Sawtooth;
  v.Amplitude = 0.3;
  const Wave waves[] = {Wave::Sine,      Wave::Square,     Wave::Triangle, Wave::WhiteNoise,
                        Wave::PinkNoise, Wave::BrownNoise, Wave::Sawtooth, Wave::Sine};
  for (int i = 0; i < kMaxPartials; ++i) {
    Partial& p = v.Partials[static_cast<std::size_t>(i)];
    p.Waveform = waves[i];
    p.Amplitude = 0.08;
    p.Relative = i % 2 == 0;
    p.Frequency = p.Relative ? 1.5 + i : 97.25 * (i + 1);
  }
  v.UseEnvelope = true;
  v.Envelope = {rate / 20, rate / 50, rate / 10, 0.6, rate / 8};
  v.FadeInFrames = rate / 100;
  v.FadeOutFrames = rate / 100;
  v.GainDb = -3.5;
  v.LeftPercent = 90;
  v.RightPercent = 70;
  v.LengthFrames = rate / 2;
  return v;
}

struct Plan {
  uint64_t first, crossfade, second, third;
};

// Renders the plan with blocks of `block` frames; changes of voice happen
// at their frames whatever the block size.
std::vector<uint8_t> renderInBlocks(const Format& f, std::size_t block, const Plan& p,
                                    bool useSkip = false) {
  Renderer r(f);
  Voice a = busyVoice(f.Rate), b = a, c = a;
  b.GlideTo = {0.0, 0.0};
  b.Glide = GlideCurve::Linear;
  b.Waveform = Wave::Triangle;
  c.Frequency = {880.0, 440.0};
  c.GlideTo = {440.0, 880.0};
  c.Glide = GlideCurve::Linear;
  std::vector<uint8_t> out;
  auto run = [&](uint64_t frames) {
    std::vector<uint8_t> buffer(block * f.BytesPerFrame());
    while (frames) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, block));
      r.Render(buffer.data(), n);
      out.insert(out.end(), buffer.begin(),
                 buffer.begin() + static_cast<long>(n * f.BytesPerFrame()));
      frames -= n;
    }
  };
  r.Start(a);
  if (useSkip) {
    // The first half skipped, the rest rendered: compared from there on.
    r.Skip(p.first / 2);
    run(p.first - p.first / 2);
  } else {
    run(p.first);
  }
  r.Change(b, p.crossfade);
  run(p.second);
  r.Change(c, 0);
  run(p.third);
  // A voice on a short cycle, with an envelope: read from its cycle, at
  // steady gains from its mixed copy.
  Voice d;
  d.Frequency = {441.0, 882.0};
  d.Partials[0] = {3.0, true, Wave::Square, 0.2};
  d.UseEnvelope = true;
  d.Envelope = {1000, 3000, 2000, 0.5, 1000};
  d.LengthFrames = 40000;
  r.Change(d, 100);
  run(40000);
  // A glide slow enough for the recurrence, its lanes handed on from
  // period to period, in a crossfade.
  Voice e;
  e.Frequency = {500.0, 530.0};
  e.GlideTo = {520.0, 500.0};
  e.Partials[0] = {2.5, true, Wave::Sine, 0.3};
  e.LengthFrames = 100000;
  r.Change(e, 300);
  run(9000);
  return out;
}

TEST(Streaming, BlockSizesGiveIdenticalBytes) {
  for (SampleType type : {SampleType::S16, SampleType::U8, SampleType::F32})
    for (uint32_t channels : {1u, 2u}) {
      Format f;
      f.Rate = 44100;
      f.Channels = channels;
      f.Type = type;
      const Plan p{10007, 441, 12000, 9000};
      const std::vector<uint8_t> whole = renderInBlocks(f, 4096, p);
      EXPECT_TRUE(renderInBlocks(f, 1, p) == whole) << "1-frame blocks, type " << int(type);
      EXPECT_TRUE(renderInBlocks(f, 7, p) == whole) << "7-frame blocks, type " << int(type);
      EXPECT_TRUE(renderInBlocks(f, 1 << 16, p) == whole) << "one block, type " << int(type);
    }
}

TEST(Streaming, SkippingIsRenderingWithoutOutput) {
  Format f;
  f.Rate = 48000;
  const Plan p{20000, 480, 5000, 5000};
  const std::vector<uint8_t> rendered = renderInBlocks(f, 4096, p);
  const std::vector<uint8_t> skipped = renderInBlocks(f, 4096, p, true);
  const std::size_t from = static_cast<std::size_t>(p.first / 2) * f.BytesPerFrame();
  ASSERT_EQ(skipped.size() + from, rendered.size());
  EXPECT_TRUE(
      std::equal(skipped.begin(), skipped.end(), rendered.begin() + static_cast<long>(from)));

  // Without noise or glide the skip is a jump of the phase: the same bytes.
  Voice plain;
  plain.Frequency = {2479.5, 9918.0};
  plain.Partials[0] = {3.0, true, Wave::Square, 0.2};
  Renderer walked(f), jumped(f);
  walked.Start(plain);
  jumped.Start(plain);
  std::vector<uint8_t> a(1000 * f.BytesPerFrame()), b(a.size());
  for (int i = 0; i < 97; ++i) walked.Render(a.data(), 1000);
  jumped.Skip(97000);
  walked.Render(a.data(), 1000);
  jumped.Render(b.data(), 1000);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(jumped.Position(), 98000u);
}

// A change to the same tone with a hard cut leaves the sound exactly as it
// was: the tone goes on from its phase. With a crossfade it is the same
// sound to within rounding.
TEST(Streaming, AContinuingToneKeepsItsPhase) {
  Format f;
  f.Rate = 48000;
  f.Type = SampleType::F32;
  Voice v;
  v.Frequency = {440.0, 443.0};
  v.Partials[0] = {2.0, true, Wave::Sawtooth, 0.3};
  v.Amplitude = 0.5;
  for (uint64_t crossfade : {uint64_t{0}, uint64_t{480}}) {
    Renderer once(f), changed(f);
    once.Start(v);
    changed.Start(v);
    std::vector<float> a(2 * 3000), b(2 * 3000);
    once.Render(a.data(), 3000);
    changed.Render(b.data(), 1234);
    changed.Change(v, crossfade);
    changed.Render(b.data() + 2 * 1234, 3000 - 1234);
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    EXPECT_LE(worst, crossfade ? 1e-6 : 0.0) << "crossfade " << crossfade;
  }
  // A gliding tone hands on its phase at any frame: cut to a tone held at
  // the frequency the glide has reached, the wave bends no more there than
  // around it.
  f.Channels = 1;
  for (uint64_t at : {uint64_t{6789}, uint64_t{8191}, uint64_t{2048 * 3}}) {
    Voice glide;
    glide.Frequency = {300.0, 300.0};
    glide.GlideTo = {900.0, 900.0};
    glide.LengthFrames = 20000;
    Voice held;
    const double reached = 300.0 * std::pow(3.0, static_cast<double>(at) / 20000.0);
    held.Frequency = {reached, reached};
    Renderer r(f);
    r.Start(glide);
    std::vector<float> out(at + 3000);
    r.Render(out.data(), at);
    r.Change(held, 0);
    r.Render(out.data() + at, 3000);
    const auto bend = [&](std::size_t from, std::size_t to) {
      double worst = 0;
      for (std::size_t i = from + 1; i + 1 < to; ++i)
        worst = std::max(worst, std::fabs(double(out[i + 1]) - 2.0 * out[i] + out[i - 1]));
      return worst;
    };
    EXPECT_LE(bend(at - 3, at + 3), std::max(bend(at - 800, at - 3), bend(at + 3, at + 800)) * 1.01)
        << "cut at " << at;
  }
}

// A crossfade to another tone has no click: the change is smooth, so the
// energy above the two tones stays at the level of the steady tones.
TEST(Streaming, CrossfadeHasNoClick) {
  Format f;
  f.Rate = 48000;
  f.Type = SampleType::F32;
  f.Channels = 1;
  Voice a, b;
  a.Frequency = {440.0, 440.0};
  b.Frequency = {660.0, 660.0};
  Renderer r(f);
  r.Start(a);
  std::vector<float> out(48000);
  r.Render(out.data(), 24000);
  r.Change(b, 480);
  r.Render(out.data() + 24000, 24000);
  // Second difference: large where the wave bends suddenly.
  auto bend = [&](std::size_t from, std::size_t to) {
    double worst = 0;
    for (std::size_t i = from + 1; i + 1 < to; ++i)
      worst = std::max(worst, std::fabs(double(out[i + 1]) - 2.0 * out[i] + out[i - 1]));
    return worst;
  };
  const double steady = std::max(bend(1000, 20000), bend(30000, 47000));
  EXPECT_LE(bend(23000, 25000), steady * 1.01);
}

// A voice whose tones repeat within a short cycle is worked out over that
// cycle once and read from there; the same voice a hair off (2^-40 of its
// frequencies, which no cycle holds) is worked out period by period. Over
// random voices, with envelopes, levels and cycles shorter and longer than
// a block, the two sound the same to within float rounding.
TEST(Streaming, ACycleSoundsAsTheToneWorkedOutPeriodByPeriod) {
  std::mt19937_64 random(20270101);
  const Wave waves[] = {Wave::Sine, Wave::Square, Wave::Triangle, Wave::Sawtooth};
  for (int round = 0; round < 60; ++round) {
    Format f;
    f.Rate = round % 3 == 0 ? 44100 : round % 3 == 1 ? 48000 : 96000;
    f.Channels = 1 + round % 2;
    f.Type = SampleType::F32;
    Voice v;
    const double base = static_cast<double>(20 + random() % 4000) + (random() % 2 ? 0.5 : 0.0);
    v.Frequency = {base, round % 4 == 0 ? base + static_cast<double>(random() % 12) : base};
    v.Waveform = waves[random() % 4];
    v.Amplitude = 0.3;
    for (int i = 0; i < kMaxPartials; ++i) {
      Partial& p = v.Partials[static_cast<std::size_t>(i)];
      if (random() % 3 == 0) continue;
      p.Relative = random() % 2 == 0;
      p.Frequency = p.Relative ? 1.0 + static_cast<double>(random() % 8) * 0.5
                               : static_cast<double>(50 + random() % 5000);
      p.Waveform = waves[random() % 4];
      p.Amplitude = 0.05;
    }
    v.LeftPercent = 80;
    v.RightPercent = 55;
    v.LengthFrames = 30000;
    if (round % 2) {
      v.UseEnvelope = true;
      v.Envelope = {3000, 4000, 5000, 0.5, 6000};
    }
    Voice off = v;
    for (double& hertz : off.Frequency) hertz *= 1 + 0x1p-40;
    for (Partial& p : off.Partials)
      if (!p.Relative) p.Frequency *= 1 + 0x1p-40;
    auto render = [&](const Voice& voice) {
      Renderer r(f);
      r.Start(voice);
      std::vector<float> out(30000 * f.Channels);
      for (std::size_t done = 0; done < 30000; done += 1000)
        r.Render(out.data() + done * f.Channels, 1000);
      return out;
    };
    const std::vector<float> cycle = render(v), periods = render(off);
    double worst = 0;
    for (std::size_t i = 0; i < cycle.size(); ++i)
      worst = std::max(worst, std::fabs(double(cycle[i]) - periods[i]));
    EXPECT_LE(worst, 2e-6) << "round " << round << ": " << base << " Hz, wave " << int(v.Waveform);
  }
}

// A voice's gain frame by frame is its envelope, or the release where
// that is lower (a release may begin before the attack ends), times the
// fades and the gain in dB: the shaped voice over the same voice unshaped,
// wherever that is loud, in floats and in words, rendered in blocks that
// cross the engine's own.
TEST(Streaming, AGainIsTheProductOfItsFactors) {
  struct Case {
    const char* name;
    Envelope envelope;
    uint64_t fadeIn, fadeOut;
    double gainDb;
  };
  const Case cases[] = {
      {"release from within the attack", {30000, 0, 5000, 0.8, 30000}, 0, 0, 0},
      {"release from within the decay", {2000, 1000, 30000, 0.3, 20000}, 0, 0, 0},
      {"every factor", {4800, 2000, 9000, 0.5, 12000}, 3000, 6000, -6},
      {"fades and gain alone", {0, 0, 0, 1, 0}, 7000, 5000, 4},
  };
  constexpr uint64_t kLength = 48000;
  for (const Case& c : cases) {
    Voice plain;
    plain.Frequency = {200.0, 210.5};
    plain.Amplitude = 0.5;  // +4 dB stays below full scale
    plain.LeftPercent = 70;
    plain.LengthFrames = kLength;
    Voice shaped = plain;
    shaped.UseEnvelope = c.envelope.AttackFrames || c.envelope.ReleaseFrames;
    shaped.Envelope = c.envelope;
    shaped.FadeInFrames = c.fadeIn;
    shaped.FadeOutFrames = c.fadeOut;
    shaped.GainDb = c.gainDb;
    const auto expected = [&](double n) {
      const Envelope& e = c.envelope;
      double g = 1;
      if (shaped.UseEnvelope) {
        const double held = static_cast<double>(e.AttackFrames + e.HoldFrames);
        if (n < static_cast<double>(e.AttackFrames))
          g = n / static_cast<double>(e.AttackFrames);
        else if (n < held)
          g = 1;
        else if (n < held + static_cast<double>(e.DecayFrames))
          g = 1 - (1 - e.Sustain) * (n - held) / static_cast<double>(e.DecayFrames);
        else
          g = e.Sustain;
        const double left = static_cast<double>(kLength) - n;
        if (left <= static_cast<double>(e.ReleaseFrames))
          g = std::min(g, e.Sustain * left / static_cast<double>(e.ReleaseFrames));
      }
      if (n < static_cast<double>(c.fadeIn)) g *= n / static_cast<double>(c.fadeIn);
      if (static_cast<double>(kLength) - n < static_cast<double>(c.fadeOut))
        g *= (static_cast<double>(kLength) - n) / static_cast<double>(c.fadeOut);
      return g * std::pow(10.0, c.gainDb / 20);
    };
    for (SampleType type : {SampleType::F32, SampleType::S16}) {
      Format f;
      f.Rate = 48000;
      f.Type = type;
      f.Dither = false;
      const auto render = [&](const Voice& v) {
        Renderer r(f);
        r.Start(v);
        std::vector<uint8_t> bytes(kLength * f.BytesPerFrame());
        for (uint64_t done = 0; done < kLength; done += 1000)
          r.Render(bytes.data() + done * f.BytesPerFrame(), 1000);
        std::vector<double> samples(kLength * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
          if (type == SampleType::F32) {
            float x;
            std::memcpy(&x, bytes.data() + 4 * i, 4);
            samples[i] = x;
          } else {
            int16_t x;
            std::memcpy(&x, bytes.data() + 2 * i, 2);
            samples[i] = x / 32767.0;
          }
        }
        return samples;
      };
      const std::vector<double> a = render(plain), b = render(shaped);
      // Two words' rounding over the quietest sample used.
      const double tolerance = type == SampleType::F32 ? 1e-5 : 2.0 / 32767 / 0.3;
      double worst = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i]) < 0.3) continue;
        const double n = static_cast<double>(i / 2);
        worst = std::max(worst, std::fabs(b[i] / a[i] - expected(n)));
      }
      EXPECT_LE(worst, tolerance) << c.name << (type == SampleType::F32 ? ", floats" : ", words");
    }
  }
}

TEST(Streaming, BadDescriptionsAreRefusedByName) {
  struct Bad {
    void (*spoil)(Voice&);
    const char* says;
  };
  const Bad cases[] = {
      {[](Voice& v) { v.Frequency[1] = -1; }, "right frequency -1"},
      {[](Voice& v) { v.Frequency[0] = NAN; }, "left frequency"},
      {[](Voice& v) { v.GlideTo[0] = 880; }, "a glide needs a length"},
      {[](Voice& v) { v.Partials[2].Amplitude = -0.5; }, "partial 3: the amplitude -0.5"},
      {[](Voice& v) { v.LeftPercent = 101; }, "the level 101 %"},
      {[](Voice& v) { v.GainDb = 30; }, "the gain 30 dB"},
      {[](Voice& v) { v.FadeOutFrames = 10; }, "a fade out needs a length"},
      {[](Voice& v) { v.Envelope.Sustain = 1.5; }, "sustain level 1.5"},
  };
  for (const Bad& c : cases) {
    Voice v;
    c.spoil(v);
    Renderer r{Format{}};
    try {
      r.Start(v);
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  for (Format f : {Format{7999}, Format{48000, 3}}) EXPECT_THROW(Renderer{f}, EngineError);
}

}  // namespace
