#pragma once
// The clean synthesis engine: oscillators on an exact phase, band-limited
// waveforms, noise, envelopes, glides and crossfades, rendered on demand
// into the caller's buffer in any block size with constant memory.
//
// The same description rendered in blocks of any size gives the same
// bytes, and the same bytes on every processor: the sample path uses only
// IEEE additions, subtractions, multiplications and divisions in a fixed
// order (no libm, no contraction into fused multiply-adds).
//
//   engine::Format out{48000, 2, engine::SampleType::S16};
//   engine::Voice v;
//   v.Frequency = {200, 210};          // binaural: left 200 Hz, right 210 Hz
//   v.LengthFrames = 5 * 48000;
//   engine::Renderer r(out);
//   r.Start(v);
//   r.Render(buffer, frames);          // as often as needed
//
// The engine knows no component; CleanSettings.h renders a component's
// settings with it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/sound/WaveImage.h"

namespace tonegen::engine {

enum class Wave : uint8_t {
  Sine,
  Square,      // band-limited: no harmonic at or above half the rate
  Triangle,    // band-limited
  Sawtooth,    // band-limited, rising
  WhiteNoise,
  PinkNoise,   // -3 dB per octave
  BrownNoise,  // -6 dB per octave
  Silence,
};

enum class SampleType : uint8_t {
  S16,  // signed 16-bit little-endian
  U8,   // unsigned 8-bit, 128 is silence
  F32,  // 32-bit float little-endian, full scale +-1
};

// How a glide moves from its start to its end frequency.
enum class GlideCurve : uint8_t { Exponential, Linear };

// Rates from kMinRate to kMaxRate are taken, the ones the sound layer
// plays; 44100, 48000 and 96000 are the usual ones.
inline constexpr uint32_t kMinRate = platform::sound::kMinSampleRate;
inline constexpr uint32_t kMaxRate = platform::sound::kMaxSampleRate;
inline constexpr int kMaxPartials = 8;
// A clean tone lies from kMinHertz to below half its rate; before the rate
// is known a frequency is read within kMinHertz..kMaxHertz. (The
// component's tones keep kMinFrequency..kMaxFrequency, 20..20000.)
inline constexpr uint32_t kMinHertz = 1;
inline constexpr uint32_t kMaxHertz = kMaxRate / 2;
// The largest gain a voice takes (Voice::GainDb).
inline constexpr double kMaxGainDb = 24.0;

// The output's format. Dither (TPDF, one least significant bit peak to
// peak per draw pair) applies to S16 and U8; the seed makes it and the
// noise reproducible.
struct Format {
  uint32_t Rate = 48000;
  uint32_t Channels = 2;  // 1 or 2
  SampleType Type = SampleType::S16;
  bool Dither = true;
  uint64_t Seed = 1;

  std::size_t BytesPerSample() const;
  std::size_t BytesPerFrame() const { return BytesPerSample() * Channels; }
};

// A description the engine cannot render: the field and why.
class EngineError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One partial tone above (or beside) the base tone.
struct Partial {
  double Frequency = 0;  // factor of the base frequency when relative, else hertz
  bool Relative = true;
  Wave Waveform = Wave::Sine;
  double Amplitude = 0;  // linear, 1 is full scale
};

// Attack, hold, decay, sustain, release, in frames. The release takes the
// last `ReleaseFrames` frames of the voice's length; a voice without a length
// never releases. The gain rises linearly from 0 to 1 over the attack,
// stays at 1 over the hold, falls linearly to `Sustain` over the decay,
// and falls linearly from `Sustain` to 0 over the release.
struct Envelope {
  uint64_t AttackFrames = 0;
  uint64_t HoldFrames = 0;
  uint64_t DecayFrames = 0;
  double Sustain = 1.0;  // 0..1
  uint64_t ReleaseFrames = 0;
};

// What one voice plays. The base tone and the partials are summed, then
// shaped by the envelope and the fades, scaled by the gain and put on
// each channel at its level.
struct Voice {
  // Base tone per channel, hertz: left, right. A mono output plays the
  // left one. Frequencies above half the rate are silent.
  std::array<double, 2> Frequency{440.0, 440.0};
  // Where the base tone glides to over the voice's length, per channel;
  // 0 holds the frequency. Needs a length.
  std::array<double, 2> GlideTo{0.0, 0.0};
  GlideCurve Glide = GlideCurve::Exponential;
  Wave Waveform = Wave::Sine;
  double Amplitude = 1.0;                        // base tone, linear, 1 is full scale (at most 100)
  std::array<Partial, kMaxPartials> Partials{};  // amplitude 0 is silent
  bool UseEnvelope = false;
  engine::Envelope Envelope;
  uint64_t FadeInFrames = 0;    // frames rising from silence at the start
  uint64_t FadeOutFrames = 0;   // frames falling to silence at the end; needs a length
  double LeftPercent = 100.0;   // percent, 0..100
  double RightPercent = 100.0;  // percent, 0..100
  double GainDb = 0.0;          // added to everything, -inf..kMaxGainDb
  uint64_t LengthFrames = 0;    // frames; 0 plays for ever (silence after a set length)
};

// Checks a voice for the given format; throws EngineError naming the
// field and the reason.
void Validate(const Voice& voice, const Format& format);

// The weight of the voice coming in at fraction t (0..1) of a crossfade;
// the one going out weighs 1 - CrossfadeWeight(t). Flat at both ends: the
// corners of a straight ramp are heard as a faint tick on high tones.
double CrossfadeWeight(double t);

// Renders voices, block after block, in bounded memory: a voice whose
// tones all repeat within two seconds is worked out over that cycle once
// (as it first plays it) and read from there, any other period by period.
class Renderer {
 public:
  explicit Renderer(const Format& format);  // throws EngineError for a bad format
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;

  const Format& OutputFormat() const;

  // Plays `voice` from the next frame rendered, every phase at 0.
  void Start(const Voice& voice);
  // From the next frame rendered, crossfades from what plays now to
  // `next` over `crossfade` frames (0: a hard cut at that frame).
  // Oscillators that continue keep their phase: the base tone and each
  // partial of `next` start where the same tone of the current voice is,
  // so a tone that stays the same plays on without a seam.
  void Change(const Voice& next, uint64_t crossfade);

  // Writes `frames` frames of the format into `out` (frames *
  // BytesPerFrame() bytes). Blocks of any size give the same bytes.
  void Render(void* out, std::size_t frames);

  // As render(frames) with the frames thrown away; without noise, glide or
  // crossfade it takes no time whatever the count.
  void Skip(uint64_t frames);

  uint64_t Position() const;    // frames rendered (or skipped) since construction
  uint64_t VoiceFrame() const;  // frames of the current voice rendered
  bool Finished() const;        // the current voice's length is over

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace tonegen::engine
