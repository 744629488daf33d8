// A voice set up from its description: its tones, their steps and exact
// fractions, its cycle, glide, gain and levels.
#include "engine/Voice.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "engine/Blocks.h"
#include "engine/Tables.h"

namespace tonegen::engine {
namespace {

// A voice whose tones all repeat within this many frames is worked out
// over one such cycle, once, and read from there (2 s at 96 kHz: a tone
// given to half a hertz repeats within it).
constexpr uint64_t kMaxCycle = 192000;

}  // namespace

void PrepareVoice(VoiceState& s, const Voice& v, const VoiceStart& start) {
  const Format& output = start.Output;
  std::vector<float> sum = std::move(s.Sum);
  std::vector<double> period = std::move(s.Period);
  std::vector<float> scaled = std::move(s.Scaled);
  std::vector<kernels::GlideLanes> lanes = std::move(s.Lanes);
  // Made afresh in place, its tables left to be filled as they are set up:
  // a voice's arrays are large to copy or clear.
  std::destroy_at(&s);
  ::new (static_cast<void*>(&s)) VoiceState;
  s.Sum = std::move(sum);
  s.Period = std::move(period);
  s.Scaled = std::move(scaled);
  s.Lanes = std::move(lanes);
  s.Period.resize(2 * kPeriod);
  s.Given = v;
  s.Channels = output.Channels;
  s.Active = true;
  s.Origin = start.Position;
  const double rate = static_cast<double>(output.Rate);
  s.Glide.SetUp(v, output.Rate, s.Origin);
  if (s.Glide.Gliding) {
    // Nothing handed on yet: each lane set is worked out afresh first.
    s.Lanes.resize(2 * kTones);
    for (kernels::GlideLanes& lanes : s.Lanes) {
      lanes.Valid = false;
      lanes.At = ~uint64_t{0};
    }
  }
  ToneState& base = s.Tones[0];
  base.Waveform = v.Waveform;
  base.Amplitude = v.Amplitude;
  base.Relative = true;
  base.Factor = 1.0;
  for (int i = 0; i < kMaxPartials; ++i) {
    const Partial& p = v.Partials[static_cast<std::size_t>(i)];
    ToneState& t = s.Tones[i + 1];
    t.Waveform = p.Amplitude > 0 ? p.Waveform : Wave::Silence;
    t.Amplitude = p.Amplitude;
    t.Relative = p.Relative;
    t.Factor = p.Frequency;
    t.Cycles = p.Frequency / rate;
  }
  for (int i = 0; i < kTones; ++i) {
    // A generator per tone, its seed a function of the format's seed, the
    // voice's number and the tone's.
    NoiseSource seeder(output.Seed ^
                       (start.Number * kTones + static_cast<uint64_t>(i)) * 0xD1B54A32D192ED03ull);
    s.Tones[i].Noise.Source = NoiseSource(seeder.Next());
  }
  const GlidePitch& glide = s.Glide;
  // The cycle: every sounding periodic tone's exact period divides it.
  uint64_t cycle = glide.Gliding ? 0 : 1;
  for (ToneState& t : s.Tones) {
    t.At = t.PeriodAt = start.Position;
    t.Fixed = !glide.Gliding || !t.Relative;
    for (int c = 0; c < 2; ++c) {
      t.Step[c] = t.Fixed ? StepOf(s.ToneCycles(t, c, 0)) : 0;
      if (t.Fixed) {
        t.Exact[c] = FractionOf(t.Relative ? v.Frequency[c] * t.Factor : t.Factor, output.Rate);
        // Silent by its fraction: silent in every way of working it out.
        if (t.Exact[c].Den && !t.Exact[c].Num) t.Step[c] = 0;
      }
      if (t.Fixed && t.Waveform == Wave::Sine && t.Step[c] && t.Amplitude > 0 &&
          (c == 0 || t.Step[1] != t.Step[0]))
        t.Sine[c].SetUp(t.Step[c]);
      if (!cycle || !IsPeriodic(t.Waveform) || !t.Sounds() ||
          c >= static_cast<int>(output.Channels))
        continue;
      const Fraction f = t.Exact[c];
      if (!f.Den) cycle = 0;
      if (!f.Num) continue;
      const uint64_t part = cycle / Gcd(cycle, f.Den);
      cycle = part <= kMaxCycle / f.Den ? part * f.Den : 0;
    }
    // Only what was set up is read (a fixed sounding sine's steps).
    if (t.Fixed && t.Waveform == Wave::Sine && t.Step[0] && t.Amplitude > 0 &&
        t.Step[1] == t.Step[0])
      t.Sine[1] = t.Sine[0];
    if (IsPeriodic(t.Waveform) && t.Waveform != Wave::Sine) {
      // The steps the tone takes, over the whole glide.
      uint64_t low = ~uint64_t{0}, high = 0;
      for (int c = 0; c < 2; ++c)
        for (double b : {glide.StartCycles[c], glide.EndCycles[c]}) {
          uint64_t step = StepOf(t.Relative ? b * t.Factor : t.Cycles);
          // A linear glide from or to 0 Hz passes every lower level.
          if (!step && t.Relative && glide.Gliding && b == 0) step = 1;
          if (!step) continue;
          low = std::min(low, step);
          high = std::max(high, step);
        }
      if (high) WaveTables::Of(t.Waveform).Prepare(low, high);
    }
    if (t.Waveform == Wave::PinkNoise || t.Waveform == Wave::BrownNoise)
      start.Pink.DesignFor(output.Rate);
    s.HasNoise = s.HasNoise || (IsNoise(t.Waveform) && t.Sounds());
  }
  s.Cycle = cycle;
  s.Mono = s.AllAlike();
  // A cycle is followed by a chunk's frames of its repeats, so any chunk
  // of it lies in a row.
  const std::size_t frames =
      cycle ? std::max<std::size_t>((cycle + kPeriod - 1) / kPeriod * kPeriod, cycle + kChunk)
            : kChunk;
  s.SumStride = s.Mono ? 0 : frames;
  s.Sum.resize(frames * (s.Mono ? 1 : 2));
  s.Gain.SetUp(v);
  s.Level[0] = v.LeftPercent / 100.0;
  s.Level[1] = (output.Channels == 2 ? v.RightPercent : v.LeftPercent) / 100.0;
}

void AnchorVoice(VoiceState& s) {
  if (!s.Cycle) return;
  for (ToneState& t : s.Tones)
    for (int c = 0; c < 2; ++c)
      if (t.Exact[c].Den) t.Phase[c] -= FractionPhase(s.Origin, t.Exact[c]);
}

}  // namespace tonegen::engine
