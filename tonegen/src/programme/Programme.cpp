// The programme model's own rules: ramp curves, beat names and what a
// classic voice cannot play.
#include "tonegen/programme/Programme.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Math.h"

namespace tonegen {
namespace {

// Computes ramp values, names curves and beat kinds, finds what stops classic synthesis from
// playing a step, and sums a step's peak level. RampAt settles the ends and the exponential case
// itself and leaves the other curves to RampShape; the renderer follows glides, beats and gain
// ramps through it. The step form of NeedsClean asks the voice form about each voice before
// judging the step as a whole, and nullptr means no obstacle was found.
constexpr double kLog2E = 1.4426950408889634074;  // log2(e)

}  // namespace

const char* RampCurveName(RampCurve Curve) {
  switch (Curve) {
    case RampCurve::Exponential:
      return "exponential";
    case RampCurve::Linear:
      return "linear";
    case RampCurve::EaseIn:
      return "ease-in";
    case RampCurve::EaseOut:
      return "ease-out";
    case RampCurve::EaseInOut:
      return "ease-in-out";
    case RampCurve::Sigmoid:
      return "sigmoid";
  }
  return "exponential";
}

double RampShape(RampCurve Curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (Curve) {
    case RampCurve::EaseIn:
      return t * t;
    case RampCurve::EaseOut:
      return 1 - (1 - t) * (1 - t);
    case RampCurve::EaseInOut:
      return t * t * (3 - 2 * t);
    case RampCurve::Sigmoid: {
      // A logistic curve of slope 10 at its middle, scaled to pass through
      // 0 and 1 exactly.
      constexpr double kSteepness = 10;
      // Exp2 of y * log2(e) is e^y. Unscaled, L(0) is about 0.0067 and L(1) about 0.9933, hence
      // the rescaling.
      const auto L = [](double x) {
        return 1 / (1 + engine::math::Exp2(-kSteepness * (x - 0.5) * kLog2E));
      };
      return (L(t) - L(0)) / (L(1) - L(0));
    }
    // Exponential gets here when RampAt finds an end at or below 0, so it then runs straight.
    case RampCurve::Linear:
    case RampCurve::Exponential:
      break;
  }
  return t;
}

double RampAt(RampCurve Curve, double A, double B, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The ends come back exactly as given, with no rounding from the logarithm or the blend.
  if (t == 0 || A == B) return A;
  if (t == 1) return B;
  // Equal steps of t multiply by equal ratios: 100 to 400 at t = 0.5 gives 200, where a linear
  // ramp gives 250.
  if (Curve == RampCurve::Exponential && A > 0 && B > 0)
    return A * engine::math::Exp2(t * engine::math::Log2(B / A));
  return A + (B - A) * RampShape(Curve, t);
}

const char* BeatKindName(BeatKind Kind) {
  switch (Kind) {
    case BeatKind::Isochronic:
      return "isochronic";
    case BeatKind::Monaural:
      return "monaural";
    case BeatKind::Binaural:
      break;
  }
  return "binaural";
}

// The first obstacle in this order is the one reported.
const char* NeedsClean(const StepVoice& Voice) {
  if (Voice.Synth != Synthesis::Classic) return nullptr;
  if (Voice.EndFrequency) return "a glide";
  if (Voice.Beat > 0) {
    if (Voice.BeatType == BeatKind::Isochronic) return "an isochronic pulse";
    if (Voice.BeatType == BeatKind::Monaural) return "a monaural beat";
    return "a binaural beat";
  }
  if (Voice.EndGainDb) return "a gain ramp";
  // Written as a negated range test so that a NaN frequency is refused too.
  if (Voice.Waveform != tgNoise &&
      !(Voice.Frequency >= kMinFrequency && Voice.Frequency <= kMaxFrequency)) {
    // Static, so the pointer returned stays valid after the call.
    static const std::string kOutside = "a frequency outside " + std::to_string(kMinFrequency) +
                                        " to " + std::to_string(kMaxFrequency) + " Hz";
    return kOutside.c_str();
  }
  if (Voice.Waveform == tgNoise && Voice.Noise == NoiseColour::Pink) return "pink noise";
  if (Voice.Waveform == tgNoise && Voice.Noise == NoiseColour::Brown) return "brown noise";
  return nullptr;
}

const char* NeedsClean(const ProgrammeStep& Step) {
  for (std::size_t i = 0; i < Step.VoiceCount(); ++i)
    if (const char* Why = NeedsClean(Step.Voice(i))) return Why;
  // One classic voice, in the step itself or a layer, is enough to rule out layers and a
  // background.
  const bool Classic =
      std::any_of(Step.Layers.begin(), Step.Layers.end(),
                  [](const StepVoice& V) { return V.Synth == Synthesis::Classic; }) ||
      Step.Synth == Synthesis::Classic;
  if (Classic && !Step.Layers.empty()) return "a second voice";
  if (Classic && Step.Background) return "a background";
  return nullptr;
}

// Adds linear gains per ear as if all voices peaked together: two voices at 0 dB and level 100
// give 2.
double StepPeak(const ProgrammeStep& Step) {
  double Ears[2] = {0, 0};
  const auto Add = [&](const StepVoice& Voice) {
    // A gain ramp stays between its ends, so the louder end is its peak.
    const double Db = std::max(Voice.GainDb, Voice.EndGainDb.value_or(Voice.GainDb));
    const double Gain = engine::math::DecibelsToGain(Db);
    Ears[0] += Gain * Voice.LeftLevel / 100.0;
    Ears[1] += Gain * Voice.RightLevel / 100.0;
  };
  for (std::size_t i = 0; i < Step.VoiceCount(); ++i) Add(Step.Voice(i));
  if (Step.Background)
    for (const StepVoice& Voice : Step.Background->Voices) Add(Voice);
  return std::max(Ears[0], Ears[1]);
}

}  // namespace tonegen
