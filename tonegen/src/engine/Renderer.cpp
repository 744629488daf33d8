#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Kernels.h"
#include "Math.h"
#include "Noise.h"
#include "Tables.h"
#include "tonegen/Engine.h"

namespace tonegen::engine {
namespace {

constexpr int kTones = 1 + kMaxPartials;
// Frames mixed at a time; any value gives the same bytes. Chunks also end
// at the kernels' periods, so a chunk lies in one of them.
constexpr std::size_t kChunk = 256;
constexpr std::size_t kPeriod = kernels::kPeriod;
static_assert(kPeriod % kChunk == 0);
constexpr double kMaxGainDb = 24.0;

bool isNoise(Wave wave) {
  return wave == Wave::WhiteNoise || wave == Wave::PinkNoise || wave == Wave::BrownNoise;
}
bool isPeriodic(Wave wave) { return wave <= Wave::Sawtooth; }

std::string number(double value) {
  std::string text = std::to_string(value);
  while (text.size() > 1 && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

void require(bool ok, const std::string& message) {
  if (!ok) throw EngineError(message);
}

bool finite(double x) { return x == x && x - x == 0; }

uint64_t stepOf(double cycles) {
  if (!(cycles > 0) || !(cycles < 0.5)) return 0;
  return static_cast<uint64_t>(static_cast<int64_t>(cycles * 0x1p64));
}

// A factor that is linear in pieces over a voice's frames: piece i holds
// a + b (n - ref) from its frame on. A frame's value depends on the frame
// alone, however the frames are grouped.
class Ramp {
 public:
  bool empty() const { return count_ == 0; }
  // Pieces go in order of their first frame; one at the same frame as the
  // last replaces it.
  void add(uint64_t from, double a, double b, uint64_t ref) {
    if (count_ && pieces_[count_ - 1].from == from) --count_;
    pieces_[count_++] = {from, a, b, ref};
  }
  // Sets out to the values of frames n .. n + count, takes the smaller
  // of out and them, or multiplies out by them.
  void apply(uint64_t n, std::size_t count, double* out, kernels::Kernels::Ramp op) const {
    const kernels::Kernels& k = kernels::currentKernels();
    forPieces(n, count, [&](double* o, int m, double a, double b, double d) {
      k.ramp(o, m, a, b, d, op);
    }, out);
  }
  // Whether frames n .. n + count lie in one piece that is constant, and
  // its value.
  bool constantOver(uint64_t n, std::size_t count, double& value) const {
    int i = 0;
    while (i + 1 < count_ && pieces_[i + 1].from <= n) ++i;
    if (i + 1 < count_ && pieces_[i + 1].from < n + count) return false;
    if (pieces_[i].b != 0.0) return false;
    value = pieces_[i].a;
    return true;
  }

 private:
  struct Piece {
    uint64_t from;
    double a, b;
    uint64_t ref;
  };
  // f(out + first, frames, a, b, d) for each stretch of the frames in one
  // piece, d being the stretch's first frame less ref.
  template <class F>
  void forPieces(uint64_t n, std::size_t count, F&& f, double* out) const {
    std::size_t k = 0;
    int i = 0;
    while (i + 1 < count_ && pieces_[i + 1].from <= n) ++i;
    while (k < count) {
      const uint64_t next = i + 1 < count_ ? pieces_[i + 1].from : ~uint64_t{0};
      const std::size_t end =
          static_cast<std::size_t>(std::min<uint64_t>(count, next - std::min(next, n)));
      const Piece& p = pieces_[i];
      f(out + k, static_cast<int>(std::max(end, k) - k), p.a, p.b,
        static_cast<double>(static_cast<int64_t>(n + k - p.ref)));
      k = std::max(end, k);
      ++i;
    }
  }
  Piece pieces_[4] = {};
  int count_ = 0;
};

// One tone of a voice while it plays.
struct ToneState {
  Wave wave = Wave::Silence;
  double amplitude = 0;
  bool relative = true;
  double factor = 1;          // of the base frequency when relative
  double cycles = 0;          // cycles per frame when not relative
  // The phase at the stream's frame `at`. A tone of fixed frequency stays
  // there (its phase at any frame follows from its step); a gliding one
  // moves on as it is worked out, and keeps where its period began.
  uint64_t phase[2] = {0, 0};
  uint64_t at = 0;
  uint64_t periodPhase[2] = {0, 0};
  uint64_t periodAt = 0;
  bool fixed = true;
  uint64_t step[2] = {0, 0};  // fixed: per frame, 0 when silent
  kernels::SineSteps sine[2];
  NoiseShaper noise;

  bool sounds() const { return wave != Wave::Silence && amplitude > 0; }
};

struct VoiceState {
  Voice voice;
  bool active = false;
  uint64_t frame = 0;
  uint64_t origin = 0;  // the stream's frame where the voice began
  ToneState tones[kTones];
  double startCycles[2] = {0, 0};  // base tone, cycles per frame
  double endCycles[2] = {0, 0};
  double glidePerFrame[2] = {0, 0};  // linear: cycles per frame per frame; exponential: octaves per frame
  bool gliding = false;
  double gain = 1;
  double level[2] = {1, 1};
  // The periodic tones' sum over one period of the stream's frames, per
  // channel (mono: both channels alike, in the first).
  std::vector<double> period = std::vector<double>(2 * kPeriod);
  uint64_t periodStart = ~uint64_t{0};
  bool periodMono = false;

  // The stream's frame after the voice's last (none: the largest).
  uint64_t end() const { return voice.length ? origin + voice.length : ~uint64_t{0}; }

  double toneCycles(const ToneState& t, int channel, uint64_t n) const {
    return t.relative ? baseCycles(channel, n) * t.factor : t.cycles;
  }

  // The tone's phase at the stream's frame x; a voice that is over stands.
  uint64_t phaseAt(const ToneState& t, int c, uint64_t x) const {
    x = std::min(x, end());
    if (t.fixed) return t.phase[c] + (x - t.at) * t.step[c];
    uint64_t from = t.at, phase = t.phase[c];
    if (x < t.at) {
      from = t.periodAt;
      phase = t.periodPhase[c];
    }
    for (; from < x; ++from) phase += stepOf(toneCycles(t, c, from - origin));
    return phase;
  }

  double baseCycles(int channel, uint64_t n) const {
    if (!gliding) return startCycles[channel];
    if (n >= voice.length) return endCycles[channel];
    const double k = static_cast<double>(n);
    if (voice.glide == GlideCurve::Linear) return startCycles[channel] + glidePerFrame[channel] * k;
    return startCycles[channel] * math::exp2(glidePerFrame[channel] * k);
  }

  // The envelope, the fades and the end of the voice as factors of its
  // gain (unused ones are left out).
  Ramp envelope, release, fadeIn, fadeOut, alive;

  void setUpShape() {
    const Voice& v = voice;
    envelope = release = fadeIn = fadeOut = alive = Ramp{};
    if (v.useEnvelope) {
      const Envelope& e = v.envelope;
      if (e.attack) envelope.add(0, 0.0, 1.0 / static_cast<double>(e.attack), 0);
      envelope.add(e.attack, 1.0, 0.0, 0);
      const uint64_t held = e.attack + e.hold;
      if (e.decay) envelope.add(held, 1.0, -(1.0 - e.sustain) / static_cast<double>(e.decay), held);
      envelope.add(held + e.decay, e.sustain, 0.0, 0);
      if (v.length && e.release) {
        // Taken where it is below the envelope.
        release.add(0, std::numeric_limits<double>::max(), 0.0, 0);
        release.add(v.length - std::min(v.length, e.release), 0.0,
                    -e.sustain / static_cast<double>(e.release), v.length);
      }
    }
    if (v.fadeIn) {
      fadeIn.add(0, 0.0, 1.0 / static_cast<double>(v.fadeIn), 0);
      fadeIn.add(v.fadeIn, 1.0, 0.0, 0);
    }
    if (v.length && v.fadeOut) {
      fadeOut.add(0, 1.0, 0.0, 0);
      fadeOut.add(v.length - std::min(v.length, v.fadeOut), 0.0, -1.0 / static_cast<double>(v.fadeOut),
                  v.length);
    }
    if (v.length) {
      alive.add(0, 1.0, 0.0, 0);
      alive.add(v.length, 0.0, 0.0, 0);
    }
  }

  // The gain at frames n .. n + count of the voice: the envelope (below its
  // release), the fades and the voice's gain.
  void shape(uint64_t n, std::size_t count, double* g, double* scratch) const {
    // While every factor so far is constant over the frames, their product
    // is kept as one number (the same multiplications, in the same order).
    double uniform = gain;
    bool spread = false;
    auto spreadOut = [&] {
      if (spread) return;
      std::fill(g, g + count, uniform);
      spread = true;
    };
    auto times = [&](const double* f, double c) {
      if (f) spreadOut();
      if (!spread)
        uniform *= c;
      else if (f)
        for (std::size_t k = 0; k < count; ++k) g[k] *= f[k];
      else if (c != 1.0)
        for (std::size_t k = 0; k < count; ++k) g[k] *= c;
    };
    if (!envelope.empty()) {
      double e = 0, r = 0;
      if (envelope.constantOver(n, count, e) &&
          (release.empty() || (release.constantOver(n, count, r) && !(r < e)))) {
        times(nullptr, e);
      } else {
        envelope.apply(n, count, scratch, kernels::Kernels::Ramp::Set);
        if (!release.empty()) release.apply(n, count, scratch, kernels::Kernels::Ramp::Min);
        times(scratch, 0);
      }
    }
    for (const Ramp* ramp : {&fadeIn, &fadeOut, &alive}) {
      if (ramp->empty()) continue;
      double c = 0;
      if (ramp->constantOver(n, count, c)) {
        times(nullptr, c);
      } else {
        spreadOut();
        ramp->apply(n, count, g, kernels::Kernels::Ramp::Times);
      }
    }
    if (!spread) std::fill(g, g + count, uniform);
  }
};

}  // namespace

std::size_t Format::bytesPerSample() const {
  switch (type) {
    case SampleType::S16: return 2;
    case SampleType::U8: return 1;
    case SampleType::F32: return 4;
  }
  return 2;
}

void validate(const Voice& v, const Format& f) {
  (void)f;
  const char* side[2] = {"left", "right"};
  for (int c = 0; c < 2; ++c) {
    require(finite(v.frequency[c]) && v.frequency[c] >= 0,
            std::string("the ") + side[c] + " frequency " + number(v.frequency[c]) +
                " is not a frequency (hertz, 0 or above)");
    require(finite(v.glideTo[c]) && v.glideTo[c] >= 0,
            std::string("the ") + side[c] + " glide target " + number(v.glideTo[c]) +
                " is not a frequency (hertz, 0 or above)");
    if (v.glideTo[c] > 0) {
      require(v.length > 0, "a glide needs a length to glide over");
      require(v.glide == GlideCurve::Linear || v.frequency[c] > 0,
              "an exponential glide cannot start at 0 Hz");
    }
  }
  require(finite(v.amplitude) && v.amplitude >= 0,
          "the amplitude " + number(v.amplitude) + " is not 0 or above");
  for (int i = 0; i < kMaxPartials; ++i) {
    const Partial& p = v.partials[static_cast<std::size_t>(i)];
    const std::string name = "partial " + std::to_string(i + 1);
    require(finite(p.amplitude) && p.amplitude >= 0,
            name + ": the amplitude " + number(p.amplitude) + " is not 0 or above");
    require(finite(p.frequency) && p.frequency >= 0,
            name + ": the frequency " + number(p.frequency) + " is not 0 or above");
  }
  require(!(v.envelope.sustain < 0) && !(v.envelope.sustain > 1),
          "the sustain level " + number(v.envelope.sustain) + " is not within 0..1");
  require(!(v.useEnvelope && v.envelope.release && !v.length),
          "a release needs a length to end at");
  require(!(v.fadeOut && !v.length), "a fade out needs a length to end at");
  for (double level : {v.left, v.right})
    require(level >= 0 && level <= 100, "the level " + number(level) + " % is not within 0..100");
  require(v.gainDb == v.gainDb && v.gainDb <= kMaxGainDb,
          "the gain " + number(v.gainDb) + " dB is above " + number(kMaxGainDb) + " dB");
}

struct Renderer::State {
  Format format;
  uint64_t position = 0;
  VoiceState voices[2];  // the one fading out, the one playing
  int current = 1;
  uint64_t crossfade = 0;      // frames of the crossfade
  uint64_t crossfadeDone = 0;  // frames of it rendered
  uint64_t voicesPrepared = 0;  // numbers the noise generators of each voice
  uint64_t ditherSample = 0;  // the number of the next sample's dither draw
  PinkDesign pink;
  double mix[kChunk * 2] = {};
  double voiceMix[kChunk * 2] = {};
  double gains[kChunk] = {};
  double scratch[kChunk] = {};

  explicit State(const Format& f)
      : format(f) {}

  // Sets the voice up to begin at the stream's present frame, its tones at
  // phase 0 (change() hands on the phases of a voice that goes on).
  void prepare(VoiceState& s, const Voice& v) {
    validate(v, format);
    s.voice = v;
    s.active = true;
    s.frame = 0;
    s.origin = position;
    const double rate = static_cast<double>(format.rate);
    for (int c = 0; c < 2; ++c) {
      s.startCycles[c] = v.frequency[c] / rate;
      s.endCycles[c] = v.glideTo[c] > 0 ? v.glideTo[c] / rate : s.startCycles[c];
      s.glidePerFrame[c] = 0;
    }
    s.gliding = v.glideTo[0] > 0 || v.glideTo[1] > 0;
    if (s.gliding) {
      const double frames = static_cast<double>(v.length);
      for (int c = 0; c < 2; ++c) {
        if (v.glide == GlideCurve::Linear)
          s.glidePerFrame[c] = (s.endCycles[c] - s.startCycles[c]) / frames;
        else if (s.startCycles[c] > 0)
          s.glidePerFrame[c] = math::log2(s.endCycles[c] / s.startCycles[c]) / frames;
      }
    }
    ToneState& base = s.tones[0];
    base.wave = v.wave;
    base.amplitude = v.amplitude;
    base.relative = true;
    base.factor = 1.0;
    for (int i = 0; i < kMaxPartials; ++i) {
      const Partial& p = v.partials[static_cast<std::size_t>(i)];
      ToneState& t = s.tones[i + 1];
      t.wave = p.amplitude > 0 ? p.wave : Wave::Silence;
      t.amplitude = p.amplitude;
      t.relative = p.relative;
      t.factor = p.frequency;
      t.cycles = p.frequency / rate;
    }
    ++voicesPrepared;
    for (int i = 0; i < kTones; ++i) {
      // A generator per tone, its seed a function of the format's seed, the
      // voice's number and the tone's.
      NoiseSource seeder(format.seed ^ (voicesPrepared * kTones + static_cast<uint64_t>(i)) * 0xD1B54A32D192ED03ull);
      s.tones[i].noise.source = NoiseSource(seeder.next());
    }
    for (ToneState& t : s.tones) {
      t.at = t.periodAt = position;
      t.fixed = !s.gliding || !t.relative;
      for (int c = 0; c < 2; ++c) {
        t.phase[c] = t.periodPhase[c] = 0;
        t.step[c] = t.fixed ? stepOf(s.toneCycles(t, c, 0)) : 0;
        if (t.fixed && t.wave == Wave::Sine && t.step[c] && t.amplitude > 0 &&
            (c == 0 || t.step[1] != t.step[0]))
          t.sine[c].setUp(t.step[c]);
      }
      if (t.fixed && t.step[1] == t.step[0]) t.sine[1] = t.sine[0];
      if (isPeriodic(t.wave) && t.wave != Wave::Sine) {
        // The steps the tone takes, over the whole glide.
        uint64_t low = ~uint64_t{0}, high = 0;
        for (int c = 0; c < 2; ++c)
          for (double base : {s.startCycles[c], s.endCycles[c]}) {
            uint64_t step = stepOf(t.relative ? base * t.factor : t.cycles);
            // A linear glide from or to 0 Hz passes every lower level.
            if (!step && t.relative && s.gliding && base == 0) step = 1;
            if (!step) continue;
            low = std::min(low, step);
            high = std::max(high, step);
          }
        if (high) WaveTables::of(t.wave).prepare(low, high);
      }
      if (t.wave == Wave::PinkNoise || t.wave == Wave::BrownNoise) pink.designFor(format.rate);
    }
    s.periodStart = ~uint64_t{0};
    s.gain = math::decibelsToGain(v.gainDb);
    s.setUpShape();
    s.level[0] = v.left / 100.0;
    s.level[1] = (format.channels == 2 ? v.right : v.left) / 100.0;
  }

  // Both channels of the tone alike: worked out once.
  bool alike(const VoiceState& s, const ToneState& t) const {
    if (format.channels == 1) return true;
    if (t.phase[0] != t.phase[1]) return false;
    if (t.fixed) return t.step[0] == t.step[1];
    return s.startCycles[0] == s.startCycles[1] && s.glidePerFrame[0] == s.glidePerFrame[1];
  }

  // The periodic tones' sum over the period of the stream's frames that
  // begins at p: tones of fixed frequency by the kernels, from their exact
  // phase at p; gliding ones frame by frame.
  void workOutPeriod(VoiceState& s, uint64_t p) {
    const kernels::Kernels& k = kernels::currentKernels();
    double* out[2] = {s.period.data(), s.period.data() + kPeriod};
    bool mono = true;
    for (const ToneState& t : s.tones)
      if (isPeriodic(t.wave) && t.sounds()) mono = mono && alike(s, t);
    bool first[2] = {true, true};  // no tone in the channel yet
    for (ToneState& t : s.tones) {
      if (!isPeriodic(t.wave) || !t.sounds()) continue;
      const bool both = alike(s, t);
      double* twin = both && !mono ? out[1] : nullptr;
      if (twin && first[0] != first[1]) {
        // One channel has tones, the other not yet: both as the first.
        const int empty = first[0] ? 0 : 1;
        std::fill(out[empty], out[empty] + kPeriod, 0.0);
        first[empty] = false;
      }
      const WaveTables* tables = t.wave == Wave::Sine ? nullptr : &WaveTables::of(t.wave);
      for (int c = 0; c < (both ? 1 : 2); ++c) {
        if (t.fixed) {
          const uint64_t step = t.step[c];
          if (!step) continue;  // above half the rate: silent
          const uint64_t phase = t.phase[c] + (p - t.at) * step;
          // A twin is written when the first channel is: both begin together.
          if (tables) {
            k.addTable(out[c], twin, tables->level(step), phase, step, t.amplitude, first[c]);
          } else {
            k.addSine(out[c], twin, t.sine[c], t.amplitude * math::sinPhase(phase),
                      t.amplitude * math::cosPhase(phase), first[c]);
          }
          first[c] = false;
          if (twin) first[1] = false;
          continue;
        }
        // Gliding: from where the voice begins, or the period does, to where
        // either ends; the phase stands after the voice.
        const uint64_t from = std::max(p, s.origin), to = std::min(p + kPeriod, s.end());
        for (double* o : {out[c], twin})
          if (o && first[o == out[1]]) std::fill(o, o + kPeriod, 0.0);
        first[c] = false;
        if (twin) first[1] = false;
        uint64_t phase = t.phase[c];
        t.periodPhase[c] = phase;
        for (uint64_t x = from; x < to; ++x) {
          const uint64_t step = stepOf(s.toneCycles(t, c, x - s.origin));
          const double v = !step ? 0.0 : tables ? tables->value(phase, step) : math::sinPhase(phase);
          const double y = t.amplitude * v;
          out[c][x - p] += y;
          if (twin) twin[x - p] += y;
          phase += step;
        }
        t.phase[c] = phase;
        if (both) {
          t.phase[1] = phase;
          t.periodPhase[1] = t.periodPhase[0];
        }
        t.periodAt = from;
        t.at = std::max(to, from);
      }
    }
    for (int c = 0; c < (mono ? 1 : 2); ++c)
      if (first[c]) std::fill(out[c], out[c] + kPeriod, 0.0);
    s.periodStart = p;
    s.periodMono = mono;
  }

  // Adds n frames of voice s from the stream's present frame, times the
  // crossfade's weight, into mix (first: mix taken as silence and
  // overwritten). The n frames lie in one period.
  void renderVoice(VoiceState& s, std::size_t n, uint64_t fadeFrom, bool fadingIn, bool first) {
    if (s.voice.length && s.frame >= s.voice.length) {
      if (first) std::fill(mix, mix + n * format.channels, 0.0);
      s.frame += n;  // over: silent
      return;
    }
    const uint64_t p = position - position % kPeriod;
    if (s.periodStart != p) workOutPeriod(s, p);
    const double* in[2] = {s.period.data() + (position - p), nullptr};
    in[1] = s.periodMono ? in[0] : in[0] + kPeriod;
    bool noise = false;
    for (const ToneState& t : s.tones) noise = noise || (isNoise(t.wave) && t.sounds());
    if (noise) {
      for (std::size_t k = 0; k < n; ++k) {
        voiceMix[k] = in[0][k];
        voiceMix[kChunk + k] = in[1][k];
      }
      for (ToneState& t : s.tones) {
        if (!isNoise(t.wave) || !t.sounds()) continue;
        for (std::size_t k = 0; k < n; ++k) {
          const double x = t.amplitude * t.noise.next(t.wave, pink);
          voiceMix[k] += x;
          voiceMix[kChunk + k] += x;
        }
      }
      in[0] = voiceMix;
      in[1] = voiceMix + kChunk;
    }
    s.shape(s.frame, n, gains, scratch);
    if (crossfade)
      for (std::size_t k = 0; k < n; ++k) {
        const double w = crossfadeWeight(static_cast<double>(fadeFrom + k) / static_cast<double>(crossfade));
        gains[k] *= fadingIn ? w : 1.0 - w;
      }
    kernels::currentKernels().mix(in[0], in[1], gains, s.level[0], s.level[1], n,
                                  format.channels, first, mix);
    s.frame += n;
  }

  // Writes n frames of mix (n * channels samples in order).
  void write(uint8_t* out, std::size_t n) {
    const std::size_t count = n * format.channels;
    const bool dither = format.dither && format.type != SampleType::F32;
    switch (format.type) {
      case SampleType::F32:
        for (std::size_t i = 0; i < count; ++i) {
          const float v = static_cast<float>(mix[i]);
          std::memcpy(out + 4 * i, &v, 4);
        }
        break;
      case SampleType::S16:
        for (std::size_t i = 0; i < count;) {
          // The kernel's numbers do not wrap: a new key every 2^32 samples.
          const uint64_t sample = ditherSample + i;
          const std::size_t m = static_cast<std::size_t>(
              std::min<uint64_t>(count - i, (uint64_t{1} << 32) - (sample & 0xFFFFFFFFu)));
          kernels::currentKernels().writeS16(mix + i, m, dither, Dither::key(format.seed, sample),
                                            static_cast<uint32_t>(sample), out + 2 * i);
          i += m;
        }
        break;
      case SampleType::U8:
        for (std::size_t i = 0; i < count; ++i) {
          double v = mix[i] * 127.0;
          const uint64_t sample = ditherSample + i;
          if (dither)
            v += Dither::at(Dither::key(format.seed, sample), static_cast<uint32_t>(sample));
          const int64_t q = math::roundToInt(std::clamp(v, -200.0, 200.0));
          out[i] = static_cast<uint8_t>(std::clamp<int64_t>(q + 128, 0, 255));
        }
        break;
    }
    if (dither) ditherSample += count;
  }
};

double crossfadeWeight(double t) { return t * t * (3.0 - 2.0 * t); }

Renderer::Renderer(const Format& format) {
  require(format.rate >= kMinRate && format.rate <= kMaxRate,
          "the rate " + std::to_string(format.rate) + " Hz is not within " +
              std::to_string(kMinRate) + ".." + std::to_string(kMaxRate));
  require(format.channels == 1 || format.channels == 2,
          "the channels " + std::to_string(format.channels) + " are not 1 or 2");
  require(format.type == SampleType::S16 || format.type == SampleType::U8 ||
              format.type == SampleType::F32,
          "unknown sample type");
  d = std::make_unique<State>(format);
}
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

const Format& Renderer::format() const { return d->format; }

void Renderer::start(const Voice& voice) {
  VoiceState next;
  d->prepare(next, voice);
  d->voices[0].active = false;
  d->voices[1] = std::move(next);
  d->crossfade = 0;
}

void Renderer::change(const Voice& voice, uint64_t crossfade) {
  VoiceState next;
  d->prepare(next, voice);
  VoiceState& now = d->voices[1];
  if (now.active)
    for (int i = 0; i < kTones; ++i) {
      ToneState& t = next.tones[i];
      for (int c = 0; c < 2; ++c)
        t.phase[c] = t.periodPhase[c] = now.phaseAt(now.tones[i], c, d->position);
      if (t.wave == now.tones[i].wave) t.noise = now.tones[i].noise;
    }
  if (crossfade && now.active) {
    d->voices[0] = std::move(now);
    d->crossfade = crossfade;
    d->crossfadeDone = 0;
  } else {
    d->voices[0].active = false;
    d->crossfade = 0;
  }
  d->voices[1] = std::move(next);
}

void Renderer::render(void* out, std::size_t frames) {
  auto* bytes = static_cast<uint8_t*>(out);
  State& s = *d;
  while (frames) {
    std::size_t n = std::min({frames, kChunk, kChunk - static_cast<std::size_t>(s.position % kChunk)});
    if (s.crossfade) n = static_cast<std::size_t>(std::min<uint64_t>(n, s.crossfade - s.crossfadeDone));
    if (s.crossfade) {
      s.renderVoice(s.voices[0], n, s.crossfadeDone, false, true);
      s.renderVoice(s.voices[1], n, s.crossfadeDone, true, false);
      s.crossfadeDone += n;
      if (s.crossfadeDone == s.crossfade) {
        s.crossfade = 0;
        s.voices[0].active = false;
      }
    } else if (s.voices[1].active) {
      s.renderVoice(s.voices[1], n, 0, true, true);
    } else {
      std::fill(s.mix, s.mix + n * s.format.channels, 0.0);
    }
    s.write(bytes, n);
    bytes += n * s.format.bytesPerFrame();
    s.position += n;
    frames -= n;
  }
}

void Renderer::skip(uint64_t frames) {
  State& s = *d;
  VoiceState& v = s.voices[1];
  bool quick = !s.crossfade && !v.gliding;
  for (const ToneState& t : v.tones) quick = quick && !isNoise(t.wave);
  if (!quick) {
    std::vector<uint8_t> scratch(kChunk * s.format.bytesPerFrame());
    while (frames) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, kChunk));
      render(scratch.data(), n);
      frames -= n;
    }
    return;
  }
  // Tones of fixed frequency follow the stream's frame; the dither moves by
  // its draws.
  if (s.format.dither && s.format.type != SampleType::F32)
    s.ditherSample += frames * s.format.channels;
  v.frame += frames;
  s.position += frames;
}

uint64_t Renderer::position() const { return d->position; }
uint64_t Renderer::voiceFrame() const { return d->voices[1].active ? d->voices[1].frame : 0; }
bool Renderer::finished() const {
  const VoiceState& v = d->voices[1];
  return !v.active || (v.voice.length && v.frame >= v.voice.length);
}

}  // namespace tonegen::engine
