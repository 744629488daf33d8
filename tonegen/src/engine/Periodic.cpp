// The periodic tones' sum of a voice: worked out a period at a time by the
// kernels, over the voice's cycle or the stream's chunks, and kept as
// floats for the mix.
#include "engine/Periodic.h"

#include <algorithm>

#include "engine/Blocks.h"
#include "engine/Math.h"
#include "engine/Tables.h"
#include "engine/kernels/Kernels.h"

namespace tonegen::engine {
namespace {

// A gliding sine's lanes start afresh from the exact phase on this grid of
// the stream's frames, and are handed on from period to period in between.
constexpr uint64_t kGlideAnchorFrames = 16 * kPeriod;
static_assert(kGlideAnchorFrames % kChunk == 0);

// Where a period lies in the block of periods worked out together.
enum class PeriodPlace : uint8_t { OpensBlock, WithinBlock };

// A channel's first tone is written into silence, the others added to it.
kernels::Into IntoChannel(bool noToneYet) {
  return noToneYet ? kernels::Into::Silence : kernels::Into::Sum;
}

// The periodic tones' sum over the kPeriod frames of its cycle from j
// on into s.Period, each tone from its exact phase at frame j by the
// kernels: a frame's value depends on the tones and its place in the
// cycle alone.
void WorkOutCycle(VoiceState& s, uint64_t j) {
  const kernels::Kernels& k = kernels::CurrentKernels();
  const int channels = s.Mono ? 1 : 2;
  // Each sine's starting sine and cosine, all worked out together.
  uint64_t starts[4 * kTones];
  double trig[4 * kTones];
  std::size_t sines = 0;
  for (int c = 0; c < channels; ++c)
    for (const ToneState& t : s.Tones) {
      if (t.Waveform != Wave::Sine || !t.Sounds() || !t.Step[c]) continue;
      const uint64_t phase = t.Phase[c] + FractionPhase(j, t.Exact[c]);
      starts[sines++] = phase;
      starts[sines++] = phase + (uint64_t{1} << 62);
    }
  k.WavesAt(trig, starts, sines, nullptr, 1.0);
  sines = 0;
  for (int c = 0; c < channels; ++c) {
    double* out = s.Period.data() + c * kPeriod;
    bool first = true;
    for (const ToneState& t : s.Tones) {
      if (!IsPeriodic(t.Waveform) || !t.Sounds() || !t.Step[c]) continue;
      if (t.Waveform == Wave::Sine) {
        k.AddSine(out, nullptr, t.Sine[c], t.Amplitude * trig[sines], t.Amplitude * trig[sines + 1],
                  IntoChannel(first));
        sines += 2;
      } else {
        k.AddTable(out, nullptr, WaveTables::Of(t.Waveform).Level(t.Step[c]),
                   t.Phase[c] + FractionPhase(j, t.Exact[c]), t.Step[c], t.Amplitude,
                   IntoChannel(first));
      }
      first = false;
    }
    if (first) std::fill(out, out + kPeriod, 0.0);
  }
}

// The periodic tones' sum over kPeriod frames from the stream's frame p
// on into s.Period: tones of fixed frequency by the kernels, from their
// exact phase at p; gliding ones frame by frame, keeping where they were
// when the period opens a block (PhaseAt starts from there).
void WorkOutPeriod(VoiceState& s, uint64_t p, PeriodPlace place) {
  const bool opens = place == PeriodPlace::OpensBlock;
  const kernels::Kernels& k = kernels::CurrentKernels();
  double* out[2] = {s.Period.data(), s.Period.data() + kPeriod};
  const bool mono = s.Mono;
  // The sines of fixed tones start from their exact phase at p: its sine
  // and cosine, all worked out together.
  uint64_t starts[4 * kTones];
  double trig[4 * kTones];
  std::size_t sines = 0;
  for (ToneState& t : s.Tones) {
    if (t.Waveform != Wave::Sine || !t.Sounds() || !t.Fixed) continue;
    for (int c = 0; c < (s.Alike(t) ? 1 : 2); ++c) {
      const uint64_t phase = t.Phase[c] + (p - t.At) * t.Step[c];
      starts[sines++] = phase;
      starts[sines++] = phase + (uint64_t{1} << 62);
    }
  }
  k.WavesAt(trig, starts, sines, nullptr, 1.0);
  sines = 0;
  bool first[2] = {true, true};  // no tone in the channel yet
  for (ToneState& t : s.Tones) {
    if (!IsPeriodic(t.Waveform) || !t.Sounds()) continue;
    const bool both = s.Alike(t);
    // A tone alike in both channels of a stereo sum is worked out once, and
    // written into the right channel as it is into the left.
    double* sameRight = both && !mono ? out[1] : nullptr;
    if (sameRight && first[0] != first[1]) {
      // One channel has tones, the other not yet: both as the first.
      const int empty = first[0] ? 0 : 1;
      std::fill(out[empty], out[empty] + kPeriod, 0.0);
      first[empty] = false;
    }
    const WaveTables* tables = t.Waveform == Wave::Sine ? nullptr : &WaveTables::Of(t.Waveform);
    for (int c = 0; c < (both ? 1 : 2); ++c) {
      if (t.Fixed) {
        const uint64_t step = t.Step[c];
        if (!tables) sines += 2;  // counted whether it sounds or not, as above
        if (!step) continue;      // above half the rate: silent
        const uint64_t phase = t.Phase[c] + (p - t.At) * step;
        // Written into both channels at once: both begin together.
        if (tables) {
          k.AddTable(out[c], sameRight, tables->Level(step), phase, step, t.Amplitude,
                     IntoChannel(first[c]));
        } else {
          k.AddSine(out[c], sameRight, t.Sine[c], t.Amplitude * trig[sines - 2],
                    t.Amplitude * trig[sines - 1], IntoChannel(first[c]));
        }
        first[c] = false;
        if (sameRight) first[1] = false;
        continue;
      }
      // Gliding: from where the voice begins, or the period does, to where
      // either ends; the phase stands after the voice.
      const uint64_t from = std::max(p, s.Origin), to = std::min(p + kPeriod, s.End());
      // A tone that covers the whole period of an empty channel writes its
      // values, stretch by stretch, rather than adding them to silence.
      const uint64_t begin = from - s.Origin, end = to > from ? to - s.Origin : begin;
      const bool written = first[c] && from == p && to == p + kPeriod;
      if (!written)
        for (double* o : {out[c], sameRight})
          if (o && first[o == out[1]]) std::fill(o, o + kPeriod, 0.0);
      first[c] = false;
      if (sameRight) first[1] = false;
      uint64_t phase = t.Phase[c];
      if (opens) t.PeriodPhase[c] = phase;
      // A stretch at a time: a sine whose step rises evenly by the kernels'
      // recurrence; otherwise each frame's phase and step, then the wave at
      // them all by the kernels where every step sounds and reads one level
      // (steps are monotone: their ends tell), else frame by frame.
      std::size_t at = static_cast<std::size_t>(from - p);
      for (uint64_t n = begin; n < end;) {
        const GlideRun run = s.Glide.RunAt(t.Factor, c, n, end);
        const std::size_t count = static_cast<std::size_t>(run.Frames);
        if (run.Linear && !tables) {
          kernels::GlideLanes& lanes = s.Lanes[2 * static_cast<std::size_t>(&t - s.Tones) + c];
          if (p % kGlideAnchorFrames == 0 || lanes.At != s.Origin + n) lanes.Valid = false;
          k.AddGlide(out[c] + at, sameRight ? sameRight + at : nullptr, count, phase, run.Step,
                     run.StepPerFrame, t.Amplitude,
                     written ? kernels::Into::Silence : kernels::Into::Sum, &lanes);
          lanes.At = s.Origin + n + count;
          phase += count * run.Step + run.StepPerFrame * (count * (count - 1) / 2);
          n += count;
          at += count;
          continue;
        }
        uint64_t phases[kPeriod], steps[kPeriod];
        bool silent = false;
        if (run.Linear) {
          uint64_t step = run.Step;
          for (std::size_t i = 0; i < count; ++i) {
            phases[i] = phase;
            steps[i] = step;
            phase += step;
            step += run.StepPerFrame;
          }
        } else {
          double cycles[kPeriod];
          s.ToneCycles(t, c, n, count, cycles);
          for (std::size_t i = 0; i < count; ++i) {
            const uint64_t step = StepOf(cycles[i]);
            phases[i] = phase;
            steps[i] = step;
            silent = silent || !step;
            phase += step;
          }
        }
        kernels::TableLevel level{};
        bool together = count && !silent;
        if (together && tables) {
          level = tables->Level(steps[0]);
          const kernels::TableLevel last = tables->Level(steps[count - 1]);
          together = level.Points == last.Points;
        }
        double ys[kPeriod];
        if (together) {
          k.WavesAt(ys, phases, count, tables ? &level : nullptr, t.Amplitude);
        } else {
          for (std::size_t i = 0; i < count; ++i) {
            const uint64_t step = steps[i];
            ys[i] = t.Amplitude * (!step    ? 0.0
                                   : tables ? tables->Value(phases[i], step)
                                            : math::SinPhase(phases[i]));
          }
        }
        for (double* o : {out[c], sameRight}) {
          if (!o) continue;
          if (written)
            std::copy(ys, ys + count, o + at);
          else
            for (std::size_t i = 0; i < count; ++i) o[at + i] += ys[i];
        }
        n += count;
        at += count;
      }
      t.Phase[c] = phase;
      if (both) {
        t.Phase[1] = phase;
        t.PeriodPhase[1] = t.PeriodPhase[0];
      }
      if (opens) t.PeriodAt = from;
      t.At = std::max(to, from);
    }
  }
  for (int c = 0; c < (mono ? 1 : 2); ++c)
    if (first[c]) std::fill(out[c], out[c] + kPeriod, 0.0);
}

// s.Period as floats into the sum from frame `at`.
void Keep(VoiceState& s, std::size_t at) {
  for (int c = 0; c < (s.Mono ? 1 : 2); ++c) {
    const double* from = s.Period.data() + c * kPeriod;
    float* to = s.Sum.data() + c * s.SumStride + at;
    for (std::size_t j = 0; j < kPeriod; ++j) to[j] = static_cast<float>(from[j]);
  }
}

}  // namespace

void PeriodicSum(VoiceState& s, uint64_t position, std::size_t n, const float* in[2]) {
  if (!s.Cycle) {
    // A chunk's periods at a time.
    const uint64_t p = position - position % kChunk;
    if (s.PeriodStart != p) {
      for (std::size_t k = 0; k < kChunk; k += kPeriod) {
        // Periods over before the voice begins are never read (and what
        // the opening one keeps is the voice's start already).
        if (p + k + kPeriod <= s.Origin) continue;
        WorkOutPeriod(s, p + k, k == 0 ? PeriodPlace::OpensBlock : PeriodPlace::WithinBlock);
        Keep(s, k);
      }
      s.PeriodStart = p;
    }
    in[0] = s.Sum.data() + (position - p);
    in[1] = in[0] + s.SumStride;
    return;
  }
  const uint64_t at = position % s.Cycle;
  if (s.CycleDone < std::min(s.Cycle, at + n)) {
    for (const uint64_t need = std::min(s.Cycle, at + n); s.CycleDone < need;
         s.CycleDone += kPeriod) {
      WorkOutCycle(s, s.CycleDone);
      Keep(s, static_cast<std::size_t>(s.CycleDone));
    }
    if (s.CycleDone >= s.Cycle)
      for (int c = 0; c < (s.Mono ? 1 : 2); ++c) {
        float* sum = s.Sum.data() + c * s.SumStride;
        for (std::size_t k = s.Cycle; k < s.Cycle + kChunk; ++k) sum[k] = sum[k - s.Cycle];
      }
  }
  in[0] = s.Sum.data() + at;
  in[1] = in[0] + s.SumStride;
}

}  // namespace tonegen::engine
