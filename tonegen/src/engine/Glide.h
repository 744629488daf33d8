#pragma once
// A voice's base tone over its length: held, or gliding linearly or
// exponentially, in cycles per frame at any of its frames.
#include <cstddef>
#include <cstdint>

#include "engine/Math.h"
#include "tonegen/Engine.h"

namespace tonegen::engine {

// Exponential glides are anchored every kAnchorFrames frames of the voice
// by a power of two, and moved on from there by tables of the rise over
// kGlideGrid frames and over each kGlideGrid frames.
inline constexpr uint64_t kGlideGrid = 512;
inline constexpr uint64_t kAnchorGrids = 64;
inline constexpr uint64_t kAnchorFrames = kGlideGrid * kAnchorGrids;

// A gliding tone's steps are the curve's at the ends of stretches of
// SegmentFrames frames on the stream's grid (and at the voice's ends), and
// rise by the same whole amount each frame in between; so its phase in a
// stretch is a closed form, and its sine a recurrence. A stretch is at
// most kGlideGrid frames. Its chord bends the frequency off the curve by up
// to e = (g N)^2 / 8 of it (g the curve's natural log a frame, N the
// stretch's frames), and the phase off the curve's and back once a
// stretch: sidebands in proportion to e times the cycles of the voice's
// highest tone in a stretch, kept below kGlideRipple (at the bound about
// -171 dBc, where working each frame out from the curve gives -173). A glide
// too fast for the shortest stretch, or a stretch that ends silent, goes
// frame by frame from the curve.
inline constexpr uint64_t kShortestSegment = 64;
inline constexpr double kGlideRipple = 1e-8;

// Frames of a gliding tone whose step rises by StepPerFrame each frame
// (Linear), or whose steps are each frame's from the curve.
struct GlideRun {
  uint64_t Frames = 0;
  uint64_t Step = 0;          // at the first frame (phase units, 2^64 a cycle)
  uint64_t StepPerFrame = 0;  // two's complement
  bool Linear = false;
};

struct GlidePitch {
  double StartCycles[2] = {0, 0};  // base tone, cycles per frame
  double EndCycles[2] = {0, 0};
  // Linear: cycles per frame per frame; exponential: octaves per frame.
  double GlidePerFrame[2] = {0, 0};
  bool Gliding = false;
  GlideCurve Curve = GlideCurve::Exponential;
  uint64_t LengthFrames = 0;
  // Exponential glides: 2^(octaves per frame k) for k < kGlideGrid, the
  // same for k kGlideGrid frames (k < kAnchorGrids), and the last anchor's
  // value.
  // (Filled by SetUp for exponential glides alone, the only ones that read
  // them.)
  double Rise[2][kGlideGrid];
  double GridRise[2][kAnchorGrids];
  mutable uint64_t AnchorAt[2] = {~uint64_t{0}, ~uint64_t{0}};
  mutable double AnchorCycles[2] = {0, 0};
  // The base tone at the ends of the stretch last asked for, per channel:
  // every tone asks for the same ends, and a stretch begins where the one
  // before ended.
  mutable uint64_t EdgeAt[2][2] = {{~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, ~uint64_t{0}}};
  mutable double EdgeValue[2][2] = {};
  uint64_t SegmentFrames = 0;  // 0: frame by frame
  uint64_t GridShift = 0;      // the voice's first frame on the stream's grid of stretches

  // origin: the stream's frame where the voice begins.
  void SetUp(const Voice& voice, uint32_t rate, uint64_t origin);

  // The base tone at the voice's frame n. An exponential glide is its value
  // at the anchor before n (a multiple of kAnchorFrames) times the rise
  // over the grids and then the frames since, from tables: one power of two
  // an anchor's frames, not one a frame.
  double BaseCycles(int channel, uint64_t n) const {
    if (!Gliding) return StartCycles[channel];
    if (n >= LengthFrames) return EndCycles[channel];
    if (Curve == GlideCurve::Linear)
      return StartCycles[channel] + GlidePerFrame[channel] * static_cast<double>(n);
    const uint64_t anchor = n - n % kAnchorFrames, grid = n - n % kGlideGrid;
    return Anchored(channel, anchor) * GridRise[channel][(grid - anchor) / kGlideGrid] *
           Rise[channel][n - grid];
  }
  // An exponential glide at an anchor, kept while frames near it are asked.
  double Anchored(int channel, uint64_t anchor) const {
    if (AnchorAt[channel] != anchor) {
      AnchorAt[channel] = anchor;
      AnchorCycles[channel] =
          StartCycles[channel] * math::Exp2(GlidePerFrame[channel] * static_cast<double>(anchor));
    }
    return AnchorCycles[channel];
  }
  // A tone at `factor` times the gliding base tone, in cycles per frame, at
  // the voice's frames n .. n + count into out, as BaseCycles gives them
  // one by one, up to the glide's end; returns how many it wrote.
  std::size_t Cycles(double factor, int channel, uint64_t n, std::size_t count, double* out) const;

  // A tone at `factor` times the base tone from the voice's frame n to the
  // end of its stretch or `to`, whichever comes first (n < to <= the
  // glide's length).
  GlideRun RunAt(double factor, int channel, uint64_t n, uint64_t to) const;
  // BaseCycles at a stretch's end.
  double EdgeCycles(int channel, uint64_t n) const;
  // The tone's phase at the voice's frame `to`, given it at `from`.
  uint64_t Advance(double factor, int channel, uint64_t from, uint64_t to, uint64_t phase) const;
};

}  // namespace tonegen::engine
