#pragma once
// A voice while it plays: its tones' phases and steps, its glide, its gain
// and the buffers its periodic tones' sum is kept in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Exact.h"
#include "engine/Gain.h"
#include "engine/Glide.h"
#include "engine/Noise.h"
#include "engine/kernels/Kernels.h"
#include "tonegen/Engine.h"

namespace tonegen::engine {

inline constexpr int kTones = 1 + kMaxPartials;

inline bool IsNoise(Wave wave) {
  return wave == Wave::WhiteNoise || wave == Wave::PinkNoise || wave == Wave::BrownNoise;
}
inline bool IsPeriodic(Wave wave) { return wave <= Wave::Sawtooth; }

// One tone of a voice while it plays.
struct ToneState {
  Wave Waveform = Wave::Silence;
  double Amplitude = 0;
  bool Relative = true;
  double Factor = 1;  // of the base frequency when relative
  double Cycles = 0;  // cycles per frame when not relative
  // The phase at the stream's frame `At`. A tone of fixed frequency stays
  // there (its phase at any frame follows from its step); a gliding one
  // moves on as it is worked out, and keeps where its block began.
  uint64_t Phase[2] = {0, 0};
  uint64_t At = 0;
  uint64_t PeriodPhase[2] = {0, 0};
  uint64_t PeriodAt = 0;
  bool Fixed = true;
  uint64_t Step[2] = {0, 0};  // fixed: per frame, 0 when silent
  // Fixed, as an exact fraction (Den 0: none). In a voice worked out over
  // its cycle, `Phase` is where the tone would have been at the stream's
  // frame 0, and its phase at frame x is Phase + x Num / Den (rounded
  // down), to the last bit however long it plays: a tone that goes on
  // into the next voice has the same phase there, frame for frame.
  Fraction Exact[2];
  kernels::SineSteps Sine[2];
  NoiseShaper Noise;

  bool Sounds() const { return Waveform != Wave::Silence && Amplitude > 0; }
};

struct VoiceState {
  Voice Given;
  uint32_t Channels = 2;  // the output's
  bool Active = false;
  uint64_t Frame = 0;
  uint64_t Origin = 0;  // the stream's frame where the voice began
  ToneState Tones[kTones];
  GlidePitch Glide;
  bool HasNoise = false;  // a noise tone sounds
  VoiceGain Gain;
  double Level[2] = {1, 1};
  // The periodic tones' sum, per channel (mono: both channels alike, in the
  // first), as floats: over the voice's cycle when its tones all repeat
  // within kMaxCycle frames (worked out as it is first played), else over
  // one chunk of the stream's frames at a time.
  uint64_t Cycle = 0;      // frames; 0: period by period
  uint64_t CycleDone = 0;  // frames of the cycle worked out
  std::vector<float> Sum;
  std::size_t SumStride = 0;  // from the first channel's frames to the second's
  bool Mono = false;
  uint64_t PeriodStart = ~uint64_t{0};  // the stream's frame where that chunk begins
  std::vector<double> Period;           // one period of the kernels' sums, per channel
  // Each gliding sine's lanes per channel (tone t's at 2 t + channel),
  // handed on from period to period (Periodic.cpp starts them afresh every
  // so many frames); kept apart so that a voice stays small to hand over.
  std::vector<kernels::GlideLanes> Lanes;
  // The cycle and its repeats as mixed at a steady gain, the channels in
  // order, and the factors it was mixed with.
  std::vector<float> Scaled;
  bool ScaledFor = false;
  float ScaledBy[2] = {0, 0};

  // The stream's frame after the voice's last (none: the largest).
  uint64_t End() const { return Given.LengthFrames ? Origin + Given.LengthFrames : ~uint64_t{0}; }

  // The tone's cycles per frame at the voice's frame n.
  double ToneCycles(const ToneState& t, int channel, uint64_t n) const {
    return t.Relative ? Glide.BaseCycles(channel, n) * t.Factor : t.Cycles;
  }
  // The same at the voice's frames n .. n + count, as the above gives them
  // one by one.
  void ToneCycles(const ToneState& t, int channel, uint64_t n, std::size_t count,
                  double* out) const {
    std::size_t i = 0;
    if (t.Relative && Glide.Gliding) i = Glide.Cycles(t.Factor, channel, n, count, out);
    for (; i < count; ++i) out[i] = ToneCycles(t, channel, n + i);
  }

  // The tone's phase at the stream's frame x; a voice that is over stands.
  uint64_t PhaseAt(const ToneState& t, int c, uint64_t x) const {
    x = std::min(x, End());
    if (Cycle && t.Exact[c].Den) return t.Phase[c] + FractionPhase(x, t.Exact[c]);
    if (t.Fixed) return t.Phase[c] + (x - t.At) * t.Step[c];
    uint64_t from = t.At, phase = t.Phase[c];
    if (x < t.At) {
      from = t.PeriodAt;
      phase = t.PeriodPhase[c];
    }
    return from < x ? Glide.Advance(t.Factor, c, from - Origin, x - Origin, phase) : phase;
  }

  // Both channels of the tone alike: worked out once.
  bool Alike(const ToneState& t) const {
    if (Channels == 1) return true;
    if (t.Phase[0] != t.Phase[1]) return false;
    if (t.Fixed)
      return t.Step[0] == t.Step[1] && t.Exact[0].Num == t.Exact[1].Num &&
             t.Exact[0].Den == t.Exact[1].Den;
    return Glide.StartCycles[0] == Glide.StartCycles[1] &&
           Glide.GlidePerFrame[0] == Glide.GlidePerFrame[1];
  }
  // Every sounding tone alike in both channels: they are worked out once
  // and serve both.
  bool AllAlike() const {
    for (const ToneState& t : Tones)
      if (IsPeriodic(t.Waveform) && t.Sounds() && !Alike(t)) return false;
    return true;
  }
};

// Where and how a voice begins: the output, the stream's present frame,
// the voice's number (its tones' noise generators are seeded by it), and
// the coloured noises' filters, designed for the rate when the voice
// needs them.
struct VoiceStart {
  const Format& Output;
  uint64_t Position;
  uint64_t Number;
  PinkDesign& Pink;
};

// Sets the voice up, in place (its buffers are kept), to begin at the
// stream's present frame, its tones at phase 0 (Renderer::Change hands on
// the phases of a voice that goes on). The voice has been validated.
void PrepareVoice(VoiceState& s, const Voice& v, const VoiceStart& start);

// A voice worked out over its cycle holds its tones' phases as at the
// stream's frame 0 (they were set as at the voice's first frame).
void AnchorVoice(VoiceState& s);

}  // namespace tonegen::engine
