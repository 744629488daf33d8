// The checks of a description: a voice's fields and an output format,
// each refusal naming the field and why.
#include "engine/Validate.h"

#include <string>

namespace tonegen::engine {
namespace {

// Amplitudes above full scale only clip; the bound keeps every sum of a
// voice's tones, its gain and full scale within 32 bits.
constexpr double kMaxAmplitude = 100;

std::string Number(double value) {
  std::string text = std::to_string(value);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The message is worked out only for a refusal: a voice is checked at every
// change (a programme's ramp changes voices every few periods).
template <class Message>
void Require(bool ok, Message&& message) {
  if (!ok) throw EngineError(std::string(message()));
}

bool Finite(double x) { return x == x && x - x == 0; }

}  // namespace

void Validate(const Voice& v, const Format& f) {
  (void)f;
  const char* side[2] = {"left", "right"};
  for (int c = 0; c < 2; ++c) {
    Require(Finite(v.Frequency[c]) && v.Frequency[c] >= 0, [&] {
      return std::string("the ") + side[c] + " frequency " + Number(v.Frequency[c]) +
             " is not a frequency (hertz, 0 or above)";
    });
    Require(Finite(v.GlideTo[c]) && v.GlideTo[c] >= 0, [&] {
      return std::string("the ") + side[c] + " glide target " + Number(v.GlideTo[c]) +
             " is not a frequency (hertz, 0 or above)";
    });
    if (v.GlideTo[c] > 0) {
      Require(v.LengthFrames > 0, [&] { return "a glide needs a length to glide over"; });
      Require(v.Glide == GlideCurve::Linear || v.Frequency[c] > 0,
              [&] { return "an exponential glide cannot start at 0 Hz"; });
    }
  }
  Require(Finite(v.Amplitude) && v.Amplitude >= 0 && v.Amplitude <= kMaxAmplitude, [&] {
    return "the amplitude " + Number(v.Amplitude) + " is not within 0.." + Number(kMaxAmplitude);
  });
  for (int i = 0; i < kMaxPartials; ++i) {
    const Partial& p = v.Partials[static_cast<std::size_t>(i)];
    const auto name = [i] { return "partial " + std::to_string(i + 1); };
    Require(Finite(p.Amplitude) && p.Amplitude >= 0 && p.Amplitude <= kMaxAmplitude, [&] {
      return name() + ": the amplitude " + Number(p.Amplitude) + " is not within 0.." +
             Number(kMaxAmplitude);
    });
    Require(Finite(p.Frequency) && p.Frequency >= 0, [&] {
      return name() + ": the frequency " + Number(p.Frequency) + " is not 0 or above";
    });
  }
  Require(!(v.Envelope.Sustain < 0) && !(v.Envelope.Sustain > 1), [&] {
    return "the sustain level " + Number(v.Envelope.Sustain) + " is not within 0..1";
  });
  Require(!(v.UseEnvelope && v.Envelope.ReleaseFrames && !v.LengthFrames),
          [&] { return "a release needs a length to end at"; });
  Require(!(v.FadeOutFrames && !v.LengthFrames),
          [&] { return "a fade out needs a length to end at"; });
  for (double level : {v.LeftPercent, v.RightPercent})
    Require(level >= 0 && level <= 100,
            [&] { return "the level " + Number(level) + " % is not within 0..100"; });
  Require(v.GainDb == v.GainDb && v.GainDb <= kMaxGainDb, [&] {
    return "the gain " + Number(v.GainDb) + " dB is above " + Number(kMaxGainDb) + " dB";
  });
}

void ValidateFormat(const Format& format) {
  Require(format.Rate >= kMinRate && format.Rate <= kMaxRate, [&] {
    return "the rate " + std::to_string(format.Rate) + " Hz is not within " +
           std::to_string(kMinRate) + ".." + std::to_string(kMaxRate);
  });
  Require(format.Channels == 1 || format.Channels == 2,
          [&] { return "the channels " + std::to_string(format.Channels) + " are not 1 or 2"; });
  Require(format.Type == SampleType::S16 || format.Type == SampleType::U8 ||
              format.Type == SampleType::F32,
          [&] { return "unknown sample type"; });
}

}  // namespace tonegen::engine
