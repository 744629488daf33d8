#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Math.h"
#include "Noise.h"
#include "Tables.h"
#include "tonegen/Engine.h"

namespace tonegen::engine {
namespace {

constexpr int kTones = 1 + kMaxPartials;
// Frames worked on at a time; any value gives the same bytes.
constexpr std::size_t kChunk = 256;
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

// One tone of a voice while it plays.
struct ToneState {
  Wave wave = Wave::Silence;
  double amplitude = 0;
  bool relative = true;
  double factor = 1;          // of the base frequency when relative
  double cycles = 0;          // cycles per frame when not relative
  uint64_t phase[2] = {0, 0};
  NoiseShaper noise;
};

struct VoiceState {
  Voice voice;
  bool active = false;
  uint64_t frame = 0;
  ToneState tones[kTones];
  double startCycles[2] = {0, 0};  // base tone, cycles per frame
  double endCycles[2] = {0, 0};
  double glidePerFrame[2] = {0, 0};  // linear: cycles per frame per frame; exponential: octaves per frame
  bool gliding = false;
  double gain = 1;
  double level[2] = {1, 1};

  double baseCycles(int channel, uint64_t n) const {
    if (!gliding) return startCycles[channel];
    if (n >= voice.length) return endCycles[channel];
    const double k = static_cast<double>(n);
    if (voice.glide == GlideCurve::Linear) return startCycles[channel] + glidePerFrame[channel] * k;
    return startCycles[channel] * math::exp2(glidePerFrame[channel] * k);
  }

  // The envelope, the fades and the gain at frame n of the voice.
  double shape(uint64_t n) const {
    const Voice& v = voice;
    if (v.length && n >= v.length) return 0.0;
    double g = gain;
    if (v.useEnvelope) {
      const Envelope& e = v.envelope;
      double env;
      if (n < e.attack)
        env = static_cast<double>(n) / static_cast<double>(e.attack);
      else if (n < e.attack + e.hold)
        env = 1.0;
      else if (n < e.attack + e.hold + e.decay)
        env = 1.0 - (1.0 - e.sustain) * static_cast<double>(n - e.attack - e.hold) /
                        static_cast<double>(e.decay);
      else
        env = e.sustain;
      if (v.length && e.release && n + e.release >= v.length) {
        const double release =
            e.sustain * static_cast<double>(v.length - n) / static_cast<double>(e.release);
        env = std::min(env, release);
      }
      g *= env;
    }
    if (v.fadeIn && n < v.fadeIn) g *= static_cast<double>(n) / static_cast<double>(v.fadeIn);
    if (v.length && v.fadeOut && n + v.fadeOut >= v.length)
      g *= static_cast<double>(v.length - n) / static_cast<double>(v.fadeOut);
    return g;
  }
};

uint64_t stepOf(double cycles) {
  if (!(cycles > 0) || !(cycles < 0.5)) return 0;
  return static_cast<uint64_t>(static_cast<int64_t>(cycles * 0x1p64));
}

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
  NoiseSource ditherDraws;
  PinkDesign pink;
  double mix[kChunk * 2] = {};
  double voiceMix[kChunk * 2] = {};
  double toneValues[kChunk] = {};

  explicit State(const Format& f)
      : format(f), ditherDraws(NoiseSource(f.seed).next()) {}

  void prepare(VoiceState& s, const Voice& v) {
    validate(v, format);
    s.voice = v;
    s.active = true;
    s.frame = 0;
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
    s.gain = math::decibelsToGain(v.gainDb);
    s.level[0] = v.left / 100.0;
    s.level[1] = (format.channels == 2 ? v.right : v.left) / 100.0;
  }

  // Adds n frames of voice s, times weight(frame), into mix.
  void renderVoice(VoiceState& s, std::size_t n, uint64_t fadeFrom, bool fadingIn) {
    if (s.voice.length && s.frame >= s.voice.length) {
      s.frame += n;  // over: silent
      return;
    }
    const int channels = static_cast<int>(format.channels);
    std::fill(voiceMix, voiceMix + n * 2, 0.0);
    for (ToneState& t : s.tones) {
      if (t.wave == Wave::Silence || !(t.amplitude > 0)) continue;
      if (isNoise(t.wave)) {
        for (std::size_t k = 0; k < n; ++k) {
          const double x = t.amplitude * t.noise.next(t.wave, pink);
          for (int c = 0; c < channels; ++c) voiceMix[k * 2 + static_cast<std::size_t>(c)] += x;
        }
        continue;
      }
      const WaveTables* tables = t.wave == Wave::Sine ? nullptr : &WaveTables::of(t.wave);
      const bool fixed = !s.gliding || !t.relative;
      // Both channels alike (the usual case): worked out once.
      const bool alike = channels == 2 && t.phase[0] == t.phase[1] &&
                         (!t.relative || (s.startCycles[0] == s.startCycles[1] &&
                                          s.glidePerFrame[0] == s.glidePerFrame[1]));
      for (int c = 0; c < (alike ? 1 : channels); ++c) {
        uint64_t phase = t.phase[c];
        if (fixed) {
          const uint64_t step = stepOf(t.relative ? s.startCycles[c] * t.factor : t.cycles);
          if (!step) continue;  // above half the rate: silent, and the phase stands
          if (tables)
            for (std::size_t k = 0; k < n; ++k) toneValues[k] = tables->value(phase + k * step, step);
          else
            for (std::size_t k = 0; k < n; ++k) toneValues[k] = math::sinPhase(phase + k * step);
          phase += n * step;
        } else {
          for (std::size_t k = 0; k < n; ++k) {
            const uint64_t step = stepOf(s.baseCycles(c, s.frame + k) * t.factor);
            toneValues[k] = !step ? 0.0 : tables ? tables->value(phase, step) : math::sinPhase(phase);
            phase += step;
          }
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double x = t.amplitude * toneValues[k];
          voiceMix[k * 2 + static_cast<std::size_t>(c)] += x;
          if (alike) voiceMix[k * 2 + 1] += x;
        }
        t.phase[c] = phase;
        if (alike) t.phase[1] = phase;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      double g = s.shape(s.frame + k);
      if (crossfade) {
        const double w = crossfadeWeight(static_cast<double>(fadeFrom + k) / static_cast<double>(crossfade));
        g *= fadingIn ? w : 1.0 - w;
      }
      for (int c = 0; c < channels; ++c) {
        const std::size_t i = k * 2 + static_cast<std::size_t>(c);
        mix[i] += voiceMix[i] * g * s.level[c];
      }
    }
    s.frame += n;
  }

  void write(uint8_t* out, std::size_t n) {
    const std::size_t channels = format.channels;
    const bool dither = format.dither;
    switch (format.type) {
      case SampleType::F32:
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t c = 0; c < channels; ++c) {
            const float v = static_cast<float>(mix[k * 2 + c]);
            std::memcpy(out, &v, 4);
            out += 4;
          }
        break;
      case SampleType::S16:
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t c = 0; c < channels; ++c) {
            double v = mix[k * 2 + c] * 32767.0;
            if (dither) v += ditherDraws.triangular();
            int64_t q = math::roundToInt(std::clamp(v, -40000.0, 40000.0));
            q = std::clamp<int64_t>(q, -32768, 32767);
            const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(q));
            out[0] = static_cast<uint8_t>(u & 0xFF);
            out[1] = static_cast<uint8_t>(u >> 8);
            out += 2;
          }
        break;
      case SampleType::U8:
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t c = 0; c < channels; ++c) {
            double v = mix[k * 2 + c] * 127.0;
            if (dither) v += ditherDraws.triangular();
            const int64_t q = math::roundToInt(std::clamp(v, -200.0, 200.0));
            *out++ = static_cast<uint8_t>(std::clamp<int64_t>(q + 128, 0, 255));
          }
        break;
    }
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
      next.tones[i].phase[0] = now.tones[i].phase[0];
      next.tones[i].phase[1] = now.tones[i].phase[1];
      if (next.tones[i].wave == now.tones[i].wave) next.tones[i].noise = now.tones[i].noise;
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
    std::size_t n = std::min(frames, kChunk);
    if (s.crossfade) n = static_cast<std::size_t>(std::min<uint64_t>(n, s.crossfade - s.crossfadeDone));
    std::fill(s.mix, s.mix + n * 2, 0.0);
    if (s.crossfade) {
      s.renderVoice(s.voices[0], n, s.crossfadeDone, false);
      s.renderVoice(s.voices[1], n, s.crossfadeDone, true);
      s.crossfadeDone += n;
      if (s.crossfadeDone == s.crossfade) {
        s.crossfade = 0;
        s.voices[0].active = false;
      }
    } else if (s.voices[1].active) {
      s.renderVoice(s.voices[1], n, 0, true);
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
  // Phases move by whole steps (arithmetic modulo 2^64, as frame by frame),
  // the dither by its draws.
  // A voice that is over stands still.
  const uint64_t sounding =
      v.voice.length ? std::min(frames, v.voice.length - std::min(v.frame, v.voice.length)) : frames;
  if (v.active)
    for (ToneState& t : v.tones) {
      if (t.wave == Wave::Silence || !(t.amplitude > 0)) continue;
      for (uint32_t c = 0; c < s.format.channels; ++c)
        t.phase[c] += sounding * stepOf(t.relative ? v.startCycles[c] * t.factor : t.cycles);
    }
  if (s.format.dither && s.format.type != SampleType::F32)
    s.ditherDraws.advance(frames * s.format.channels);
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
