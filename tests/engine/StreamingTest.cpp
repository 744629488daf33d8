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
  v.frequency = {300.0, 310.5};
  v.glideTo = {1200.0, 1000.0};
  v.wave = Wave::Sawtooth;
  v.amplitude = 0.3;
  const Wave waves[] = {Wave::Sine, Wave::Square, Wave::Triangle, Wave::WhiteNoise,
                        Wave::PinkNoise, Wave::BrownNoise, Wave::Sawtooth, Wave::Sine};
  for (int i = 0; i < kMaxPartials; ++i) {
    Partial& p = v.partials[static_cast<std::size_t>(i)];
    p.wave = waves[i];
    p.amplitude = 0.08;
    p.relative = i % 2 == 0;
    p.frequency = p.relative ? 1.5 + i : 97.25 * (i + 1);
  }
  v.useEnvelope = true;
  v.envelope = {rate / 20, rate / 50, rate / 10, 0.6, rate / 8};
  v.fadeIn = rate / 100;
  v.fadeOut = rate / 100;
  v.gainDb = -3.5;
  v.left = 90;
  v.right = 70;
  v.length = rate / 2;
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
  Voice a = busyVoice(f.rate), b = a, c = a;
  b.glideTo = {0.0, 0.0};
  b.glide = GlideCurve::Linear;
  b.wave = Wave::Triangle;
  c.frequency = {880.0, 440.0};
  c.glideTo = {440.0, 880.0};
  c.glide = GlideCurve::Linear;
  std::vector<uint8_t> out;
  auto run = [&](uint64_t frames) {
    std::vector<uint8_t> buffer(block * f.bytesPerFrame());
    while (frames) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, block));
      r.render(buffer.data(), n);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n * f.bytesPerFrame()));
      frames -= n;
    }
  };
  r.start(a);
  if (useSkip) {
    // The first half skipped, the rest rendered: compared from there on.
    r.skip(p.first / 2);
    run(p.first - p.first / 2);
  } else {
    run(p.first);
  }
  r.change(b, p.crossfade);
  run(p.second);
  r.change(c, 0);
  run(p.third);
  // A voice on a short cycle, with an envelope: read from its cycle, at
  // steady gains from its mixed copy.
  Voice d;
  d.frequency = {441.0, 882.0};
  d.partials[0] = {3.0, true, Wave::Square, 0.2};
  d.useEnvelope = true;
  d.envelope = {1000, 3000, 2000, 0.5, 1000};
  d.length = 40000;
  r.change(d, 100);
  run(40000);
  return out;
}

TEST(Streaming, BlockSizesGiveIdenticalBytes) {
  for (SampleType type : {SampleType::S16, SampleType::U8, SampleType::F32})
    for (uint32_t channels : {1u, 2u}) {
      Format f;
      f.rate = 44100;
      f.channels = channels;
      f.type = type;
      const Plan p{10007, 441, 12000, 9000};
      const std::vector<uint8_t> whole = renderInBlocks(f, 4096, p);
      EXPECT_TRUE(renderInBlocks(f, 1, p) == whole) << "1-frame blocks, type " << int(type);
      EXPECT_TRUE(renderInBlocks(f, 7, p) == whole) << "7-frame blocks, type " << int(type);
      EXPECT_TRUE(renderInBlocks(f, 1 << 16, p) == whole) << "one block, type " << int(type);
    }
}

TEST(Streaming, SkippingIsRenderingWithoutOutput) {
  Format f;
  f.rate = 48000;
  const Plan p{20000, 480, 5000, 5000};
  const std::vector<uint8_t> rendered = renderInBlocks(f, 4096, p);
  const std::vector<uint8_t> skipped = renderInBlocks(f, 4096, p, true);
  const std::size_t from = static_cast<std::size_t>(p.first / 2) * f.bytesPerFrame();
  ASSERT_EQ(skipped.size() + from, rendered.size());
  EXPECT_TRUE(std::equal(skipped.begin(), skipped.end(), rendered.begin() + static_cast<long>(from)));

  // Without noise or glide the skip is a jump of the phase: the same bytes.
  Voice plain;
  plain.frequency = {2479.5, 9918.0};
  plain.partials[0] = {3.0, true, Wave::Square, 0.2};
  Renderer walked(f), jumped(f);
  walked.start(plain);
  jumped.start(plain);
  std::vector<uint8_t> a(1000 * f.bytesPerFrame()), b(a.size());
  for (int i = 0; i < 97; ++i) walked.render(a.data(), 1000);
  jumped.skip(97000);
  walked.render(a.data(), 1000);
  jumped.render(b.data(), 1000);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(jumped.position(), 98000u);
}

// A change to the same tone with a hard cut leaves the sound exactly as it
// was: the tone goes on from its phase. With a crossfade it is the same
// sound to within rounding.
TEST(Streaming, AContinuingToneKeepsItsPhase) {
  Format f;
  f.rate = 48000;
  f.type = SampleType::F32;
  Voice v;
  v.frequency = {440.0, 443.0};
  v.partials[0] = {2.0, true, Wave::Sawtooth, 0.3};
  v.amplitude = 0.5;
  for (uint64_t crossfade : {uint64_t{0}, uint64_t{480}}) {
    Renderer once(f), changed(f);
    once.start(v);
    changed.start(v);
    std::vector<float> a(2 * 3000), b(2 * 3000);
    once.render(a.data(), 3000);
    changed.render(b.data(), 1234);
    changed.change(v, crossfade);
    changed.render(b.data() + 2 * 1234, 3000 - 1234);
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    EXPECT_LE(worst, crossfade ? 1e-6 : 0.0) << "crossfade " << crossfade;
  }
  // A gliding tone hands on its phase at any frame: cut to a tone held at
  // the frequency the glide has reached, the wave bends no more there than
  // around it.
  f.channels = 1;
  for (uint64_t at : {uint64_t{6789}, uint64_t{8191}, uint64_t{2048 * 3}}) {
    Voice glide;
    glide.frequency = {300.0, 300.0};
    glide.glideTo = {900.0, 900.0};
    glide.length = 20000;
    Voice held;
    const double reached = 300.0 * std::pow(3.0, static_cast<double>(at) / 20000.0);
    held.frequency = {reached, reached};
    Renderer r(f);
    r.start(glide);
    std::vector<float> out(at + 3000);
    r.render(out.data(), at);
    r.change(held, 0);
    r.render(out.data() + at, 3000);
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
  f.rate = 48000;
  f.type = SampleType::F32;
  f.channels = 1;
  Voice a, b;
  a.frequency = {440.0, 440.0};
  b.frequency = {660.0, 660.0};
  Renderer r(f);
  r.start(a);
  std::vector<float> out(48000);
  r.render(out.data(), 24000);
  r.change(b, 480);
  r.render(out.data() + 24000, 24000);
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
    f.rate = round % 3 == 0 ? 44100 : round % 3 == 1 ? 48000 : 96000;
    f.channels = 1 + round % 2;
    f.type = SampleType::F32;
    Voice v;
    const double base = static_cast<double>(20 + random() % 4000) + (random() % 2 ? 0.5 : 0.0);
    v.frequency = {base, round % 4 == 0 ? base + static_cast<double>(random() % 12) : base};
    v.wave = waves[random() % 4];
    v.amplitude = 0.3;
    for (int i = 0; i < kMaxPartials; ++i) {
      Partial& p = v.partials[static_cast<std::size_t>(i)];
      if (random() % 3 == 0) continue;
      p.relative = random() % 2 == 0;
      p.frequency = p.relative ? 1.0 + static_cast<double>(random() % 8) * 0.5
                               : static_cast<double>(50 + random() % 5000);
      p.wave = waves[random() % 4];
      p.amplitude = 0.05;
    }
    v.left = 80;
    v.right = 55;
    v.length = 30000;
    if (round % 2) {
      v.useEnvelope = true;
      v.envelope = {3000, 4000, 5000, 0.5, 6000};
    }
    Voice off = v;
    for (double& hertz : off.frequency) hertz *= 1 + 0x1p-40;
    for (Partial& p : off.partials)
      if (!p.relative) p.frequency *= 1 + 0x1p-40;
    auto render = [&](const Voice& voice) {
      Renderer r(f);
      r.start(voice);
      std::vector<float> out(30000 * f.channels);
      for (std::size_t done = 0; done < 30000; done += 1000) r.render(out.data() + done * f.channels, 1000);
      return out;
    };
    const std::vector<float> cycle = render(v), periods = render(off);
    double worst = 0;
    for (std::size_t i = 0; i < cycle.size(); ++i)
      worst = std::max(worst, std::fabs(double(cycle[i]) - periods[i]));
    EXPECT_LE(worst, 2e-6) << "round " << round << ": " << base << " Hz, wave " << int(v.wave);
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
    plain.frequency = {200.0, 210.5};
    plain.amplitude = 0.5;  // +4 dB stays below full scale
    plain.left = 70;
    plain.length = kLength;
    Voice shaped = plain;
    shaped.useEnvelope = c.envelope.attack || c.envelope.release;
    shaped.envelope = c.envelope;
    shaped.fadeIn = c.fadeIn;
    shaped.fadeOut = c.fadeOut;
    shaped.gainDb = c.gainDb;
    const auto expected = [&](double n) {
      const Envelope& e = c.envelope;
      double g = 1;
      if (shaped.useEnvelope) {
        const double held = static_cast<double>(e.attack + e.hold);
        if (n < static_cast<double>(e.attack))
          g = n / static_cast<double>(e.attack);
        else if (n < held)
          g = 1;
        else if (n < held + static_cast<double>(e.decay))
          g = 1 - (1 - e.sustain) * (n - held) / static_cast<double>(e.decay);
        else
          g = e.sustain;
        const double left = static_cast<double>(kLength) - n;
        if (left <= static_cast<double>(e.release))
          g = std::min(g, e.sustain * left / static_cast<double>(e.release));
      }
      if (n < static_cast<double>(c.fadeIn)) g *= n / static_cast<double>(c.fadeIn);
      if (static_cast<double>(kLength) - n < static_cast<double>(c.fadeOut))
        g *= (static_cast<double>(kLength) - n) / static_cast<double>(c.fadeOut);
      return g * std::pow(10.0, c.gainDb / 20);
    };
    for (SampleType type : {SampleType::F32, SampleType::S16}) {
      Format f;
      f.rate = 48000;
      f.type = type;
      f.dither = false;
      const auto render = [&](const Voice& v) {
        Renderer r(f);
        r.start(v);
        std::vector<uint8_t> bytes(kLength * f.bytesPerFrame());
        for (uint64_t done = 0; done < kLength; done += 1000)
          r.render(bytes.data() + done * f.bytesPerFrame(), 1000);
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
      {[](Voice& v) { v.frequency[1] = -1; }, "right frequency -1"},
      {[](Voice& v) { v.frequency[0] = NAN; }, "left frequency"},
      {[](Voice& v) { v.glideTo[0] = 880; }, "a glide needs a length"},
      {[](Voice& v) { v.partials[2].amplitude = -0.5; }, "partial 3: the amplitude -0.5"},
      {[](Voice& v) { v.left = 101; }, "the level 101 %"},
      {[](Voice& v) { v.gainDb = 30; }, "the gain 30 dB"},
      {[](Voice& v) { v.fadeOut = 10; }, "a fade out needs a length"},
      {[](Voice& v) { v.envelope.sustain = 1.5; }, "sustain level 1.5"},
  };
  for (const Bad& c : cases) {
    Voice v;
    c.spoil(v);
    Renderer r{Format{}};
    try {
      r.start(v);
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  for (Format f : {Format{7999}, Format{48000, 3}}) EXPECT_THROW(Renderer{f}, EngineError);
}

}  // namespace
