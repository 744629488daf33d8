// A voice's glide: its rates of change set up from the description, and a
// gliding tone's cycles per frame over a block of frames.
#include "engine/Glide.h"

#include <algorithm>
#include <cmath>

#include "engine/Exact.h"

namespace tonegen::engine {

void GlidePitch::SetUp(const Voice& v, uint32_t outputRate, uint64_t origin) {
  const double rate = static_cast<double>(outputRate);
  for (int c = 0; c < 2; ++c) {
    StartCycles[c] = v.Frequency[c] / rate;
    EndCycles[c] = v.GlideTo[c] > 0 ? v.GlideTo[c] / rate : StartCycles[c];
  }
  Gliding = v.GlideTo[0] > 0 || v.GlideTo[1] > 0;
  Curve = v.Glide;
  LengthFrames = v.LengthFrames;
  if (!Gliding) return;
  const double frames = static_cast<double>(v.LengthFrames);
  for (int c = 0; c < 2; ++c) {
    if (v.Glide == GlideCurve::Linear)
      GlidePerFrame[c] = (EndCycles[c] - StartCycles[c]) / frames;
    else if (StartCycles[c] > 0)
      GlidePerFrame[c] = math::Log2(EndCycles[c] / StartCycles[c]) / frames;
    if (v.Glide == GlideCurve::Linear) continue;
    if (c == 1 && GlidePerFrame[1] == GlidePerFrame[0]) {
      std::copy(Rise[0], Rise[0] + kGlideGrid, Rise[1]);
      std::copy(GridRise[0], GridRise[0] + kAnchorGrids, GridRise[1]);
      continue;
    }
    // The rise over k frames as that over the sixteens in k times that
    // over the rest: 2^x for 96 values of x, not 512.
    constexpr uint64_t kFine = 16;
    double fine[kFine];
    for (uint64_t k = 0; k < kFine; ++k)
      fine[k] = math::Exp2(GlidePerFrame[c] * static_cast<double>(k));
    for (uint64_t k = 0; k < kGlideGrid; k += kFine) {
      const double coarse = math::Exp2(GlidePerFrame[c] * static_cast<double>(k));
      for (uint64_t j = 0; j < kFine; ++j) Rise[c][k + j] = coarse * fine[j];
    }
    for (uint64_t k = 0; k < kAnchorGrids; ++k)
      GridRise[c][k] = math::Exp2(GlidePerFrame[c] * static_cast<double>(k * kGlideGrid));
  }
  // A linear glide's steps lie on their chord; an exponential one's stretch
  // is as long as its chord's ripple allows (Glide.h). The highest tone: a
  // sine's own, a table wave's harmonics up to half the rate.
  constexpr double kLn2 = 0.693147180559945309417232121458;
  const double g = v.Glide == GlideCurve::Linear
                       ? 0.0
                       : kLn2 * std::max(std::fabs(GlidePerFrame[0]), std::fabs(GlidePerFrame[1]));
  const double highest = std::max({StartCycles[0], StartCycles[1], EndCycles[0], EndCycles[1]});
  double top = 0;
  const auto tone = [&](Wave wave, double amplitude, double factor) {
    if (amplitude > 0 && wave <= Wave::Sawtooth)
      top = std::max(top, wave == Wave::Sine ? std::min(0.5, highest * factor) : 0.5);
  };
  tone(v.Waveform, v.Amplitude, 1.0);
  for (const Partial& p : v.Partials)
    if (p.Relative) tone(p.Waveform, p.Amplitude, p.Frequency);
  SegmentFrames = kGlideGrid;
  while (SegmentFrames >= kShortestSegment) {
    const double n = static_cast<double>(SegmentFrames);
    if ((g * n) * (g * n) / 8 * top * n <= kGlideRipple) break;
    SegmentFrames /= 2;
  }
  if (SegmentFrames < kShortestSegment) SegmentFrames = 0;
  GridShift = SegmentFrames ? origin % SegmentFrames : 0;
}

GlideRun GlidePitch::RunAt(double factor, int channel, uint64_t n, uint64_t to) const {
  GlideRun run;
  if (!SegmentFrames) {
    run.Frames = to - n;
    return run;
  }
  // The stretch [a, b) around n.
  const uint64_t into = (n + GridShift) % SegmentFrames;
  const uint64_t a = n >= into ? n - into : 0;
  const uint64_t b = std::min(n - into + SegmentFrames, LengthFrames);
  run.Frames = std::min(b, to) - n;
  const uint64_t from = StepOf(EdgeCycles(channel, a) * factor);
  const uint64_t until = StepOf(EdgeCycles(channel, b) * factor);
  if (!from || !until) return run;
  const int64_t rise = static_cast<int64_t>(until - from) / static_cast<int64_t>(b - a);
  run.Linear = true;
  run.StepPerFrame = static_cast<uint64_t>(rise);
  run.Step = from + (n - a) * run.StepPerFrame;
  return run;
}

double GlidePitch::EdgeCycles(int channel, uint64_t n) const {
  uint64_t* at = EdgeAt[channel];
  double* value = EdgeValue[channel];
  for (int i = 0; i < 2; ++i)
    if (at[i] == n) return value[i];
  // Kept in the place of the edge further back.
  const int i = at[0] == ~uint64_t{0} || (at[1] != ~uint64_t{0} && at[0] < at[1]) ? 0 : 1;
  at[i] = n;
  value[i] = BaseCycles(channel, n);
  return value[i];
}

uint64_t GlidePitch::Advance(double factor, int channel, uint64_t from, uint64_t to,
                             uint64_t phase) const {
  while (from < to) {
    const uint64_t end = std::min(to, LengthFrames);
    if (from >= end) {
      // Past the glide: its last frequency.
      return phase + (to - from) * StepOf(EndCycles[channel] * factor);
    }
    const GlideRun run = RunAt(factor, channel, from, end);
    const uint64_t k = run.Frames;
    if (run.Linear) {
      phase += k * run.Step + run.StepPerFrame * (k * (k - 1) / 2);
    } else {
      for (uint64_t j = from; j < from + k; ++j) phase += StepOf(BaseCycles(channel, j) * factor);
    }
    from += k;
  }
  return phase;
}

std::size_t GlidePitch::Cycles(double factor, int channel, uint64_t n, std::size_t count,
                               double* out) const {
  std::size_t i = 0;
  const double start = StartCycles[channel], per = GlidePerFrame[channel];
  for (; i < count && n + i < LengthFrames;) {
    const uint64_t at = n + i;
    if (Curve == GlideCurve::Linear) {
      const std::size_t m =
          static_cast<std::size_t>(std::min<uint64_t>(count - i, LengthFrames - at));
      for (std::size_t j = 0; j < m; ++j)
        out[i + j] = (start + per * static_cast<double>(at + j)) * factor;
      i += m;
      continue;
    }
    // A grid's frames at a time.
    const uint64_t grid = at - at % kGlideGrid, anchor = at - at % kAnchorFrames;
    const std::size_t m = static_cast<std::size_t>(
        std::min<uint64_t>({count - i, LengthFrames - at, grid + kGlideGrid - at}));
    const double a = Anchored(channel, anchor) * GridRise[channel][(grid - anchor) / kGlideGrid];
    const double* r = Rise[channel] + (at - grid);
    for (std::size_t j = 0; j < m; ++j) out[i + j] = (a * r[j]) * factor;
    i += m;
  }
  return i;
}

}  // namespace tonegen::engine
