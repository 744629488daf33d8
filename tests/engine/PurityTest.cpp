// What the clean engine sounds like, measured: the purity of its sine and
// band-limited waves, the exactness of its phase, its noise colours, its
// glides and its binaural channels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>

#include <tonegen/Engine.h>

#include "Spectrum.h"

namespace {

using namespace tonegen::engine;
using spectrum::worstSpurDbc;

constexpr std::size_t kFrames = std::size_t{1} << 18;

Format mono16(uint32_t rate, bool dither = true) {
  Format f;
  f.Rate = rate;
  f.Channels = 1;
  f.Type = SampleType::S16;
  f.Dither = dither;
  return f;
}

Voice tone(Wave wave, double hertz) {
  Voice v;
  v.Waveform = wave;
  v.Frequency = {hertz, hertz};
  return v;
}

double spur(const Format& f, const Voice& v, bool skipHarmonics) {
  const auto samples = spectrum::channel(spectrum::render(f, v, kFrames), f, 0);
  return worstSpurDbc(spectrum::powerSpectrum(samples), f.Rate, v.Frequency[0], skipHarmonics);
}

// A full-scale 16-bit sine, dithered as by default: nothing else, not even
// a harmonic, reaches -120 dBc anywhere in the audible band.
class SinePurity : public ::testing::TestWithParam<std::tuple<uint32_t, double>> {};

TEST_P(SinePurity, EveryOtherComponentIsBelowMinus120Dbc) {
  const auto [rate, hertz] = GetParam();
  const double dithered = spur(mono16(rate), tone(Wave::Sine, hertz), false);
  const double plain = spur(mono16(rate, false), tone(Wave::Sine, hertz), false);
  RecordProperty("dithered_dbc", std::to_string(dithered));
  RecordProperty("undithered_dbc", std::to_string(plain));
  std::printf("sine %g Hz at %u: worst %.1f dBc dithered, %.1f dBc without dither\n", hertz, rate,
              dithered, plain);
  EXPECT_LE(dithered, -120.0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndFrequencies, SinePurity,
                         ::testing::Combine(::testing::Values(44100u, 48000u, 96000u),
                                            // 1234.567 Hz repeats within no short cycle: worked out
                                            // period by period.
                                            ::testing::Values(20.0, 97.0, 440.0, 1000.0, 1234.567,
                                                              2479.5, 9918.0, 15000.0, 20000.0)));

// Square, triangle and sawtooth: harmonics only. An alias of a harmonic
// above half the rate would land between them.
class BandLimited : public ::testing::TestWithParam<std::tuple<Wave, uint32_t, double>> {};

TEST_P(BandLimited, NothingButHarmonicsAboveMinus110Dbc) {
  const auto [wave, rate, hertz] = GetParam();
  const double worst = spur(mono16(rate), tone(wave, hertz), true);
  std::printf("wave %d %g Hz at %u: worst non-harmonic %.1f dBc\n", static_cast<int>(wave), hertz,
              rate, worst);
  EXPECT_LE(worst, -110.0);
}

INSTANTIATE_TEST_SUITE_P(WavesRatesAndFrequencies, BandLimited,
                         ::testing::Combine(::testing::Values(Wave::Square, Wave::Triangle,
                                                              Wave::Sawtooth),
                                            ::testing::Values(44100u, 48000u, 96000u),
                                            ::testing::Values(4000.0, 9918.0, 440.0, 55.0, 1234.567,
                                                              997.3, 7000.0, 11000.0)));

// The same waves keep every harmonic they can: each one below 20 kHz and
// below 0.45 of the rate stands to the fundamental as in the wave's
// Fourier series, within 0.5 dB. Floats, so the weakest of a triangle's
// are measured above no dither. And at full scale in 16 bits, dithered,
// no sample is clipped: the overshoot of a band-limited edge and the
// dither both fit below full scale.
double SeriesAmplitude(Wave wave, int k) {
  if (wave == Wave::Sawtooth) return 1.0 / k;
  if (k % 2 == 0) return 0;
  return wave == Wave::Square ? 1.0 / k : 1.0 / (static_cast<double>(k) * k);
}

class Harmonics : public ::testing::TestWithParam<std::tuple<Wave, uint32_t, double>> {};

TEST_P(Harmonics, EveryHarmonicBelowTheBandIsThere) {
  const auto [wave, rate, hertz] = GetParam();
  Format f = mono16(rate, false);
  f.Type = SampleType::F32;
  const auto power = spectrum::powerSpectrum(
      spectrum::channel(spectrum::render(f, tone(wave, hertz), kFrames), f, 0));
  const double fundamental = spectrum::toneAmplitude(power, rate, hertz);
  const double top = std::min(20000.0, 0.45 * rate);
  int measured = 0;
  for (int k = 2; k * hertz < top; ++k) {
    const double series = SeriesAmplitude(wave, k);
    if (series == 0) continue;
    const double db =
        20 * std::log10(spectrum::toneAmplitude(power, rate, k * hertz) / fundamental / series);
    EXPECT_NEAR(db, 0.0, 0.5) << "harmonic " << k << " at " << k * hertz << " Hz";
    ++measured;
  }
  std::printf("wave %d %g Hz at %u: %d harmonics as in the series\n", static_cast<int>(wave), hertz,
              rate, measured);

  // Full scale is the peak of what plays, overshoot included: the floats
  // pass 1 nowhere. Dithered words have a step of headroom,
  // so the most negative word, which only the clip would give, never
  // comes.
  const auto floats = spectrum::channel(spectrum::render(f, tone(wave, hertz), kFrames / 4), f, 0);
  double peak = 0;
  for (double x : floats) peak = std::max(peak, std::fabs(x));
  EXPECT_LE(peak, 1.0);
  const Format words = mono16(rate);
  const auto samples =
      spectrum::channel(spectrum::render(words, tone(wave, hertz), kFrames / 4), words, 0);
  int clipped = 0;
  for (double x : samples) clipped += x * 32767 <= -32767.5;
  EXPECT_EQ(clipped, 0) << "samples clipped at full scale";
}

INSTANTIATE_TEST_SUITE_P(WavesRatesAndFrequencies, Harmonics,
                         ::testing::Combine(::testing::Values(Wave::Square, Wave::Triangle,
                                                              Wave::Sawtooth),
                                            ::testing::Values(44100u, 48000u, 96000u),
                                            ::testing::Values(55.0, 440.0, 997.3, 1234.567, 4000.0,
                                                              7000.0, 9918.0, 11000.0)));

// The phase comes from an exact count: ten hours on, the tone is where the
// ideal tone is, to a millionth of a cycle. Frequencies are num/den hertz.
struct PhaseCase {
  int64_t num, den;
  uint32_t rate;
};

class ExactPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(ExactPhase, TenHoursOnWithinAMillionthOfACycle) {
  const PhaseCase c = GetParam();
  Format f = mono16(c.rate, false);
  f.Type = SampleType::F32;
  Renderer r(f);
  r.Start(tone(Wave::Sine, static_cast<double>(c.num) / static_cast<double>(c.den)));
  const uint64_t start = uint64_t{10} * 3600 * c.rate;
  r.Skip(start);
  constexpr std::size_t kN = 8192;
  std::vector<float> out(kN);
  r.Render(out.data(), kN);
  // Least squares for a small phase offset e (cycles): y ~ sin(2 pi (p + e)).
  double num = 0, den = 0;
  const int64_t period =
      c.den * static_cast<int64_t>(c.rate);  // phase = (num * m mod period) / period
  for (std::size_t i = 0; i < kN; ++i) {
    const int64_t m =
        static_cast<int64_t>(start + i) % period * c.num % period;  // no overflow here
    const double p = static_cast<double>(m) / static_cast<double>(period);
    const double s = std::sin(2 * std::numbers::pi * p), co = std::cos(2 * std::numbers::pi * p);
    num += (out[i] - s) * co;
    den += 2 * std::numbers::pi * co * co;
  }
  const double offset = num / den;
  std::printf("%g Hz at %u after 10 h: phase off by %.3g cycle\n",
              static_cast<double>(c.num) / static_cast<double>(c.den), c.rate, offset);
  EXPECT_LT(std::fabs(offset), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ExactPhase,
                         ::testing::Values(PhaseCase{9918, 1, 96000}, PhaseCase{4959, 2, 44100},
                                           PhaseCase{440, 1, 48000},
                                           PhaseCase{1000001, 100000, 48000}));

// A fraction of a hertz plays as written.
TEST(Frequency, FractionsPlayAsWritten) {
  for (double hertz : {2479.5, 440.25, 9918.7}) {
    const Format f = mono16(48000);
    const auto samples =
        spectrum::channel(spectrum::render(f, tone(Wave::Sine, hertz), kFrames), f, 0);
    EXPECT_NEAR(spectrum::peakHertz(spectrum::powerSpectrum(samples), f.Rate), hertz, 0.01)
        << hertz;
  }
}

// Binaural: each ear hears its own frequency and nothing of the other's.
TEST(Binaural, EachChannelAtItsFrequency) {
  Format f = mono16(48000);
  f.Channels = 2;
  Voice v = tone(Wave::Sine, 200);
  v.Frequency = {200.0, 210.0};
  const auto bytes = spectrum::render(f, v, kFrames);
  for (unsigned c = 0; c < 2; ++c) {
    const auto power = spectrum::powerSpectrum(spectrum::channel(bytes, f, c));
    EXPECT_NEAR(spectrum::peakHertz(power, f.Rate), v.Frequency[c], 0.01) << "channel " << c;
    EXPECT_LE(worstSpurDbc(power, f.Rate, v.Frequency[c], false), -120.0) << "channel " << c;
  }
}

// Glides follow their curve: the frequency measured over short stretches
// (from zero crossings) lies within 0.5 % of the curve's.
TEST(Glide, FollowsItsCurve) {
  for (GlideCurve curve : {GlideCurve::Exponential, GlideCurve::Linear}) {
    Format f = mono16(48000, false);
    f.Type = SampleType::F32;
    Voice v = tone(Wave::Sine, 300);
    v.GlideTo = {2400.0, 2400.0};
    v.Glide = curve;
    v.LengthFrames = 3 * f.Rate;
    const auto x = spectrum::channel(spectrum::render(f, v, v.LengthFrames), f, 0);
    const std::size_t stretch = f.Rate / 50;
    for (std::size_t at = 0; at + stretch <= x.size(); at += stretch * 5) {
      double first = -1, last = -1;
      int crossings = 0;
      for (std::size_t i = at; i + 1 < at + stretch; ++i)
        if (x[i] < 0 && x[i + 1] >= 0) {
          const double t = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
          if (first < 0) first = t;
          last = t;
          ++crossings;
        }
      const double measured = (crossings - 1) / (last - first) * f.Rate;
      const double mid = (first + last) / 2 / static_cast<double>(v.LengthFrames);
      const double expected =
          curve == GlideCurve::Exponential ? 300 * std::pow(8.0, mid) : 300 + 2100 * mid;
      EXPECT_NEAR(measured / expected, 1.0, 0.005)
          << (curve == GlideCurve::Linear ? "linear" : "exponential") << " at " << mid;
    }
  }
}

// A gliding sine puts nothing outside the band it sweeps, no more than
// when each frame was worked out from the curve: the strongest bin more
// than 20 Hz beyond either end, against the strongest within, in floats
// (no dither, no words). A stretch's steps, a lane's recurrence or
// what a period hands on to the next, gone wrong, would show as sidebands
// at multiples of the rate over the period and lane counts.
TEST(Glide, NothingOutsideItsBand) {
  struct Case {
    GlideCurve curve;
    double from, to;
    uint32_t rate;
    double limitDbc;  // what working it out frame by frame gives, and 2 dB
  };
  const Case cases[] = {{GlideCurve::Exponential, 1000, 1100, 48000, -170},
                        {GlideCurve::Linear, 1000, 1100, 48000, -168},
                        {GlideCurve::Exponential, 15000, 14000, 44100, -158},
                        {GlideCurve::Linear, 60, 75, 96000, -174}};
  for (const Case& c : cases) {
    Format f = mono16(c.rate, false);
    f.Type = SampleType::F32;
    Voice v = tone(Wave::Sine, c.from);
    v.GlideTo = {c.to, c.to};
    v.Glide = c.curve;
    v.LengthFrames = kFrames;
    const auto power =
        spectrum::powerSpectrum(spectrum::channel(spectrum::render(f, v, kFrames), f, 0));
    const double binHertz = static_cast<double>(c.rate) / static_cast<double>(kFrames);
    const double low = std::min(c.from, c.to) - 20, high = std::max(c.from, c.to) + 20;
    double inside = 0, outside = 0;
    for (std::size_t k = 1; k < power.size(); ++k) {
      const double hertz = static_cast<double>(k) * binHertz;
      (hertz >= low && hertz <= high ? inside : outside) =
          std::max(hertz >= low && hertz <= high ? inside : outside, power[k]);
    }
    const double dbc = spectrum::decibels(outside / inside);
    std::printf("glide %g -> %g Hz at %u: worst outside its band %.1f dBc\n", c.from, c.to, c.rate,
                dbc);
    EXPECT_LE(dbc, c.limitDbc) << c.from << " -> " << c.to << " Hz";
  }
}

// Noise colours. Pink and brown noise are white draws through a filter,
// and the same seed gives the same draws: the ratio of their averaged
// spectrum to white's is the filter's response, free of the draws'
// randomness. Times f (pink) or f^2 (brown) it stays level in every third
// octave of the band. White itself is level to within what a finite
// recording shows.
struct NoiseCase {
  Wave wave;
  double slope;  // the power's exponent of f
  uint32_t rate;
  double lowHertz, highHertz, tolerance;
};

class NoiseColour : public ::testing::TestWithParam<NoiseCase> {};

spectrum::Welch averaged(Wave wave, uint32_t rate) {
  Format f = mono16(rate, false);
  f.Type = SampleType::F32;
  constexpr std::size_t kSegment = std::size_t{1} << 16;
  spectrum::Welch welch(rate, kSegment);
  Renderer r(f);
  r.Start(tone(wave, 0));
  r.Skip(kSegment);  // the filters settle
  std::vector<float> block(kSegment);
  for (int i = 0; i < 48; ++i) {
    r.Render(block.data(), kSegment);
    welch.add(std::vector<double>(block.begin(), block.end()));
  }
  return welch;
}

TEST_P(NoiseColour, SlopeHoldsInEveryThirdOctave) {
  const NoiseCase c = GetParam();
  const spectrum::Welch white = averaged(Wave::WhiteNoise, c.rate);
  const spectrum::Welch coloured = averaged(c.wave, c.rate);
  std::vector<double> levels;
  double mean = 0;
  constexpr double kThird = 1.2599210498948732;
  for (double low = c.lowHertz; low * kThird <= c.highHertz * 1.0001; low *= kThird) {
    const double high = low * kThird;
    double density = coloured.bandDensity(low, high);
    if (c.wave != Wave::WhiteNoise) density /= white.bandDensity(low, high);
    const double level = spectrum::decibels(density * std::pow(std::sqrt(low * high), c.slope));
    levels.push_back(level);
    mean += level;
  }
  mean /= static_cast<double>(levels.size());
  double worst = 0;
  for (double level : levels) worst = std::max(worst, std::fabs(level - mean));
  std::printf("noise %d at %u: largest deviation %.2f dB over %zu bands\n",
              static_cast<int>(c.wave), c.rate, worst, levels.size());
  EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Colours, NoiseColour,
                         ::testing::Values(NoiseCase{Wave::PinkNoise, 1, 44100, 20, 20000, 0.5},
                                           NoiseCase{Wave::PinkNoise, 1, 48000, 20, 20000, 0.5},
                                           NoiseCase{Wave::PinkNoise, 1, 96000, 20, 20000, 0.5},
                                           NoiseCase{Wave::BrownNoise, 2, 44100, 20, 20000, 0.5},
                                           NoiseCase{Wave::BrownNoise, 2, 48000, 20, 20000, 0.5},
                                           NoiseCase{Wave::BrownNoise, 2, 96000, 20, 20000, 0.5},
                                           NoiseCase{Wave::WhiteNoise, 0, 44100, 20, 20000, 1.0}));

}  // namespace
