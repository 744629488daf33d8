#pragma once
// Test signals for measurement: a synchronized exponential sweep and its
// inverse filter, multitones of low crest factor, and periodic pink noise,
// full band or band-limited to a crest factor. Each renders mono float
// frames block after block in constant memory (a periodic signal holds one
// period); blocks of any size give the same bytes, and the same bytes on
// every processor (the engine's own arithmetic and FFT).
//
//   signals::Sweep s({.FromHz = 20, .ToHz = 20000, .Seconds = 10, .Rate = 48000});
//   signals::SignalStream out(s.Signal(), 2);
//   out.Render(buffer, frames);  // interleaved, as often as needed
//
// Every signal peaks at its Amplitude (1 is full scale).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tonegen/Engine.h"

namespace tonegen::signals {

// A description that cannot be made: names the value and its range.
class SignalError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Frequencies lie from kMinHz to below half the rate.
inline constexpr double kMinHz = engine::kMinHertz;
// Periods of the periodic signals: powers of two in this range.
inline constexpr uint64_t kMinPeriodFrames = uint64_t{1} << 10;
inline constexpr uint64_t kMaxPeriodFrames = uint64_t{1} << 22;
// Multitones hold 1..kMaxTones tones.
inline constexpr int kMaxTones = 1000;
// The crest factors band-limited pink is shaped to.
inline constexpr double kMinCrestDb = 4.0;
inline constexpr double kMaxCrestDb = 12.0;
// A sweep lasts from kMinSweepSeconds to kMaxSweepSeconds.
inline constexpr double kMinSweepSeconds = 0.1;
inline constexpr double kMaxSweepSeconds = 3600.0;

// The period a periodic signal takes when none is given: the smallest
// power of two of at least a second.
uint64_t DefaultPeriodFrames(uint32_t rate);
// A multitone's: the smallest power of two of at least 1/16 s (4096
// frames at 48 kHz, bins 11.7 Hz apart). A longer period holds more independent
// stretches of the tones, and its peak rises towards the sum of their
// amplitudes whatever their phases.
uint64_t DefaultMultitonePeriodFrames(uint32_t rate);

// A signal as a function of its frame number, and its length (0: periodic,
// for ever).
struct SignalFunction {
  std::function<float(uint64_t frame)> Value;
  uint64_t LengthFrames = 0;
};

// Renders a signal's frames in order, the same value on every channel;
// after its length, silence.
class SignalStream {
 public:
  SignalStream(SignalFunction signal, unsigned channels);
  void Render(float* out, std::size_t frames);
  uint64_t Position() const { return FPosition; }

 private:
  SignalFunction FSignal;
  unsigned FChannels;
  uint64_t FPosition = 0;
};

// A synchronized exponential sweep: f(t) = FromHz e^(t/L), with L chosen
// so that FromHz L is a whole number of cycles. Then every harmonic k of
// the sweep is the sweep itself shifted by L ln k, and a recording
// convolved with the inverse filter shows each harmonic's impulse
// response L ln k seconds before the linear one. The length is the
// nearest one with that property; the last 1/24 octave fades out (raised
// cosine) so the end leaves no click.
struct SweepOptions {
  double FromHz = 20;
  double ToHz = 20000;
  double Seconds = 10;  // asked for; the sweep's own is near it
  uint32_t Rate = 48000;
  double Amplitude = 1;
};

class Sweep {
 public:
  explicit Sweep(const SweepOptions& settings);  // throws SignalError

  uint64_t LengthFrames() const { return FLengthFrames; }
  // L, seconds per e-fold of frequency.
  double RateSeconds() const { return FRateSeconds; }
  // How far harmonic k's response lies before the linear one.
  double HarmonicLeadSeconds(int k) const;
  // The frequency at a time from the start.
  double FrequencyAt(double seconds) const;

  float Value(uint64_t frame) const;
  // The inverse filter: the sweep reversed, falling 6 dB per octave so
  // that sweep and inverse together are flat; peaks at 1. The linear
  // response lands at frame LengthFrames() - 1 of the full convolution.
  float InverseValue(uint64_t frame) const;
  // The gain of sweep convolved with inverse over the sweep's band.
  double DeconvolutionGainDb() const;

  SignalFunction Signal() const;
  SignalFunction Inverse() const;

 private:
  double Cycles(uint64_t frame) const;
  double Raw(uint64_t frame) const;

  SweepOptions FSettings;
  double FCycles0 = 0;  // FromHz L, whole
  double FStep = 0;     // log2 of the frequency's growth per frame
  double FRateSeconds = 0;
  uint64_t FLengthFrames = 0;
  uint64_t FFadeFrames = 0;
  double FInverseScale = 1;
};

// A signal that repeats one period exactly, made once.
class PeriodicSignal {
 public:
  uint64_t PeriodFrames() const { return FPeriod.size(); }
  const std::vector<float>& Period() const { return FPeriod; }
  float Value(uint64_t frame) const { return FPeriod[frame % FPeriod.size()]; }
  // Peak over RMS of the period as rendered.
  double CrestDb() const;
  // The FFT bins of the period that carry the signal.
  const std::vector<uint64_t>& Bins() const { return FBins; }
  SignalFunction Signal() const;

 protected:
  std::vector<float> FPeriod;
  std::vector<uint64_t> FBins;
};

// N sines of equal amplitude, each on a bin of the period (so an FFT of
// one period sees each tone alone), log-spaced from FromHz to ToHz or at
// the given frequencies; phases from Schroeder's rule, then turned down
// the slope of the period's p-norm for a low crest factor.
struct MultitoneOptions {
  double FromHz = 20;
  double ToHz = 20000;
  int Tones = 31;
  std::vector<double> Frequencies{};  // instead of the log-spaced ones when given
  uint32_t Rate = 48000;
  uint64_t PeriodFrames = 0;  // 0: DefaultMultitonePeriodFrames
  double Amplitude = 1;
};

class Multitone : public PeriodicSignal {
 public:
  explicit Multitone(const MultitoneOptions& settings);  // throws SignalError
  // The tones' frequencies as played (on the period's bins).
  std::vector<double> Frequencies() const;

 private:
  uint32_t FRate;
};

// Periodic pink noise: every bin of the period's FFT from FromHz to ToHz
// (the whole band when both are 0) at a magnitude falling 3 dB per
// octave, at random phases from the seed; exactly periodic. With a crest
// factor, clipped and restored until the period peaks that far above its
// RMS, the spectrum kept exactly.
struct PinkOptions {
  uint32_t Rate = 48000;
  uint64_t PeriodFrames = 0;  // 0: DefaultPeriodFrames
  double FromHz = 0;
  double ToHz = 0;
  double CrestDb = 0;  // 0: as the random phases give it
  uint64_t Seed = 1;
  double Amplitude = 1;
};

class PeriodicPink : public PeriodicSignal {
 public:
  explicit PeriodicPink(const PinkOptions& settings);  // throws SignalError
};

}  // namespace tonegen::signals
