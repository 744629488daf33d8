#pragma once
// A programme as one run of frames: what the runner streams and what an
// export writes are the same frames from the same renderer, block after
// block, in constant memory however long the programme.
//
// Steps follow each other at sample-exact boundaries. A step crossfades
// from the one before over its Crossfade, centred on the boundary (0: a
// hard cut there); its ramps run over its own frames and hold their ends
// outside them; a tone that goes on from one step into the next is one
// tone and keeps its phase. A step's voices and the bed under it are
// rendered by the clean engine (classic voices loop the component's own
// image), summed in floating point, given the programme's ramp in and out
// and fade-out, and rounded to 16 bits once, with a dither that depends
// on the frame's place alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "tonegen/Engine.h"
#include "tonegen/ToneGen.h"
#include "tonegen/Wave.h"
#include "tonegen/programme/Programme.h"

namespace tonegen {

// Stereo, signed 16 bit: what every programme plays and exports.
inline constexpr uint16_t kProgrammeChannels = 2;
// A programme's samples at Rate, as a WAV header announces them.
inline WaveFormat ProgrammeWaveFormat(uint32_t Rate) {
  WaveFormat Format;
  Format.Rate = Rate;
  Format.Channels = kProgrammeChannels;
  Format.Bits = 16;
  return Format;
}
// The rate of a programme without classic steps (most desktops run at it).
inline constexpr uint32_t kCleanProgrammeRate = 48000;

// The rate a programme plays at: Asked when given, else the rate its
// classic steps' images share (from their settings; so a programme of
// classic steps plays its images as built), else kCleanProgrammeRate.
// Classic images at another rate are resampled to it; a build without a
// resampler throws ProgrammeError for them instead.
uint32_t ProgrammeRate(const Programme& Prog, std::optional<uint32_t> Asked = std::nullopt);

// Where the programme is: the entry in playing order (passes of --repeat
// one after another, the first from --from) and the frame within it.
struct ProgrammePlace {
  std::size_t Entry = 0;
  uint64_t Frame = 0;
};

class ProgrammeRenderer {
 public:
  // Plays at Rate, or at ProgrammeRate's choice without one. Throws
  // ProgrammeError when the programme cannot play at that rate.
  explicit ProgrammeRenderer(const Programme& Prog, std::optional<uint32_t> Rate = std::nullopt);
  ~ProgrammeRenderer();
  ProgrammeRenderer(const ProgrammeRenderer&) = delete;
  ProgrammeRenderer& operator=(const ProgrammeRenderer&) = delete;

  uint32_t Rate() const;
  // Entries in playing order and each one's step and length in frames.
  std::size_t EntryCount() const;
  std::size_t StepOf(std::size_t Entry) const;
  uint64_t EntryFrames(std::size_t Entry) const;
  // Frames from the start place to the end, every pass counted.
  uint64_t TotalFrames() const;

  // Writes up to Frames stereo frames into Out; fewer once the programme
  // ends. Blocks of any size give the same frames; a long one (an export's)
  // is rounded on helper threads while it is mixed.
  std::size_t Render(int16_t* Out, std::size_t Frames);
  // The same frames as floats, full scale 1, before they are dithered and
  // rounded to 16 bits (for files wider than that).
  std::size_t Render(float* Out, std::size_t Frames);
  // The place of the next frame rendered.
  ProgrammePlace Place() const;
  // From the next frame rendered, plays Entry from its start (with its
  // crossfade from whatever played). EntryCount() ends the programme.
  void Jump(std::size_t Entry);
  // From the next frame rendered, plays At.Entry from its frame At.Frame:
  // the step's own frames there (its glide, beat, fade, phase from its
  // start; a glide or noise more than 30 s in starts afresh), with the
  // export's dither, and no crossfade from what played (a player ramps
  // that out first). The export holds the same frames where the tone
  // before the step ended on a whole period.
  void Seek(ProgrammePlace At);
  // The place Frames frames after the start place, in playing order; the
  // end (EntryCount(), 0) when the programme is over by then.
  ProgrammePlace PlaceAfter(uint64_t Frames) const;

 private:
  struct State;
  std::unique_ptr<State> d;
};

// Sets Tone up for the step (its form first, then frequency, waveform,
// levels) and builds the image the step loops: plain and
// kStepImageMilliseconds long without a form, the form's duration with its
// envelope with one. False when the image cannot be built.
bool BuildStepImage(const StepVoice& Step, TToneGen& Tone);

}  // namespace tonegen
