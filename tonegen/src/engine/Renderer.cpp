// The renderer: voices started, changed with a crossfade, mixed a chunk at
// a time into the output, and skipped.
#include <algorithm>
#include <vector>

#include "engine/Blocks.h"
#include "engine/Gain.h"
#include "engine/Noise.h"
#include "engine/Output.h"
#include "engine/Periodic.h"
#include "engine/Validate.h"
#include "engine/Voice.h"
#include "engine/kernels/Kernels.h"
#include "tonegen/Engine.h"

namespace tonegen::engine {
namespace {

// Which way a voice in a crossfade goes: it takes the weight, or one less
// the weight.
enum class Crossfading : uint8_t { In, Out };
struct VoiceMixing {
  uint64_t CrossfadeFrame = 0;  // frames of the crossfade rendered before
  Crossfading Direction = Crossfading::In;
  // The first voice goes into the mix as silence, the next onto its sum.
  kernels::Into Target = kernels::Into::Silence;
};

}  // namespace

double CrossfadeWeight(double t) { return t * t * (3.0 - 2.0 * t); }

struct Renderer::State {
  OutputWriter Writer;
  uint64_t Position = 0;
  // The one fading out and the one playing, by pointer, so that a change
  // swaps them without copying their arrays.
  VoiceState Slots[2];
  VoiceState* Voices[2] = {&Slots[0], &Slots[1]};
  uint64_t Crossfade = 0;       // frames of the crossfade
  uint64_t CrossfadeDone = 0;   // frames of it rendered
  uint64_t VoicesPrepared = 0;  // numbers the noise generators of each voice
  PinkDesign Pink;
  float Mix[kChunk * 2] = {};
  float VoiceMix[kChunk * 2] = {};
  float Gains[kChunk] = {};
  Shape LastShape;  // the gain of the voice last rendered
  LoneVoice Lone;   // a lone voice mixed as it is written, its gain LastShape

  explicit State(const Format& f) : Writer(f) { Lone.Gain = &LastShape; }

  const Format& Output() const { return Writer.Output; }

  void Prepare(VoiceState& s, const Voice& v) {
    ++VoicesPrepared;
    PrepareVoice(s, v, {Writer.Output, Position, VoicesPrepared, Pink});
  }

  // Adds n frames of voice s from the stream's present frame, times the
  // crossfade's weight, into the mix. Returns where the mixed samples are:
  // in Mix, or for a lone voice at a steady gain, in its scaled cycle, or
  // none when the lone voice is left to be mixed as it is written.
  const float* RenderVoice(VoiceState& s, std::size_t n, const VoiceMixing& how) {
    const bool first = how.Target == kernels::Into::Silence;
    const uint32_t channels = Output().Channels;
    if (s.Given.LengthFrames && s.Frame >= s.Given.LengthFrames) {
      if (first) std::fill(Mix, Mix + n * channels, 0.0f);
      s.Frame += n;  // over: silent
      return Mix;
    }
    const float* in[2];
    PeriodicSum(s, Position, n, in);
    if (s.HasNoise) {
      for (int c = 0; c < 2; ++c) {
        float* to = VoiceMix + c * kChunk;
        if (in[c] != to) std::copy(in[c], in[c] + n, to);
        in[c] = to;
      }
      for (ToneState& t : s.Tones) {
        if (!IsNoise(t.Waveform) || !t.Sounds()) continue;
        t.Noise.Add(t.Waveform, Pink, t.Amplitude, n, VoiceMix, VoiceMix + kChunk);
      }
    }
    s.Gain.Over(s.Frame, n, LastShape);
    const float uniform = LastShape.Uniform;
    bool spread = LastShape.SpanCount > 0;
    // The gain frame by frame into Gains, from its spans' terms by the
    // kernels (or the one value), for all but the lone voice.
    const auto fillGains = [&] {
      if (!spread) {
        std::fill(Gains, Gains + n, uniform);
        return;
      }
      const kernels::Kernels& k = kernels::CurrentKernels();
      for (int i = 0; i < LastShape.SpanCount; ++i) {
        const Span& span = LastShape.Spans[i];
        k.Gains(span.Terms, span.TermCount, span.Count, Gains + span.From);
      }
    };
    if (Crossfade) {
      fillGains();
      spread = true;
      for (std::size_t k = 0; k < n; ++k) {
        const double w = CrossfadeWeight(static_cast<double>(how.CrossfadeFrame + k) /
                                         static_cast<double>(Crossfade));
        Gains[k] *= static_cast<float>(how.Direction == Crossfading::In ? w : 1.0 - w);
      }
    }
    const float left = static_cast<float>(s.Level[0]) * Writer.FullScale,
                right = static_cast<float>(s.Level[1]) * Writer.FullScale;
    s.Frame += n;
    if (!spread && first && !Crossfade && s.Cycle && !s.HasNoise && s.CycleDone >= s.Cycle) {
      // The cycle once more, already mixed: the same multiplications.
      const float by[2] = {uniform * left, uniform * right};
      if (!s.ScaledFor || s.ScaledBy[0] != by[0] || s.ScaledBy[1] != by[1]) {
        const std::size_t frames = static_cast<std::size_t>(s.Cycle) + kChunk;
        s.Scaled.resize(frames * channels);
        kernels::CurrentKernels().Mix(s.Sum.data(), s.Sum.data() + s.SumStride, nullptr, by[0],
                                      by[1], frames, channels, kernels::Into::Silence,
                                      s.Scaled.data());
        s.ScaledFor = true;
        s.ScaledBy[0] = by[0];
        s.ScaledBy[1] = by[1];
      }
      return s.Scaled.data() + (Position % s.Cycle) * channels;
    }
    if (first && !Crossfade && Output().Type == SampleType::S16) {
      // Mixed as it is written; a steady gain as its one span.
      if (!spread) LastShape.SpanCount = 1;
      Lone.In[0] = in[0];
      Lone.In[1] = in[1];
      Lone.Left = left;
      Lone.Right = right;
      return nullptr;
    }
    if (spread && !Crossfade) fillGains();
    kernels::CurrentKernels().Mix(in[0], in[1], spread ? Gains : nullptr,
                                  spread ? left : uniform * left, spread ? right : uniform * right,
                                  n, channels, how.Target, Mix);
    return Mix;
  }
};

Renderer::Renderer(const Format& format) {
  ValidateFormat(format);
  FState = std::make_unique<State>(format);
}
Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

const Format& Renderer::OutputFormat() const { return FState->Output(); }

void Renderer::Start(const Voice& voice) {
  Validate(voice, FState->Output());
  FState->Prepare(*FState->Voices[1], voice);
  AnchorVoice(*FState->Voices[1]);
  FState->Voices[0]->Active = false;
  FState->Crossfade = 0;
}

void Renderer::Change(const Voice& voice, uint64_t crossfade) {
  Validate(voice, FState->Output());
  // The voice playing now becomes the one going out; the new one takes the
  // other's place and buffers.
  std::swap(FState->Voices[0], FState->Voices[1]);
  VoiceState& now = *FState->Voices[0];
  VoiceState& next = *FState->Voices[1];
  FState->Prepare(next, voice);
  if (now.Active) {
    for (int i = 0; i < kTones; ++i) {
      ToneState& t = next.Tones[i];
      // A tone that was silent hands on nothing: it starts at phase 0.
      const ToneState& was = now.Tones[i];
      if (IsPeriodic(was.Waveform) && was.Sounds())
        for (int c = 0; c < 2; ++c)
          t.Phase[c] = t.PeriodPhase[c] = now.PhaseAt(was, c, FState->Position);
      if (t.Waveform == now.Tones[i].Waveform) t.Noise = now.Tones[i].Noise;
    }
  }
  AnchorVoice(next);
  if (now.Active) {
    // Handed-on phases can tell the channels apart.
    const bool mono = next.AllAlike();
    if (mono != next.Mono) {
      next.Mono = mono;
      next.SumStride = next.Sum.size();
      next.Sum.resize(2 * next.Sum.size());
    }
  }
  if (crossfade && now.Active) {
    FState->Crossfade = crossfade;
    FState->CrossfadeDone = 0;
  } else {
    now.Active = false;
    FState->Crossfade = 0;
  }
}

void Renderer::Render(void* out, std::size_t frames) {
  auto* bytes = static_cast<uint8_t*>(out);
  State& s = *FState;
  while (frames) {
    std::size_t n =
        std::min({frames, kChunk, kChunk - static_cast<std::size_t>(s.Position % kChunk)});
    if (s.Crossfade)
      n = static_cast<std::size_t>(std::min<uint64_t>(n, s.Crossfade - s.CrossfadeDone));
    const float* mixed = s.Mix;
    if (s.Crossfade) {
      s.RenderVoice(*s.Voices[0], n, {s.CrossfadeDone, Crossfading::Out, kernels::Into::Silence});
      s.RenderVoice(*s.Voices[1], n, {s.CrossfadeDone, Crossfading::In, kernels::Into::Sum});
      s.CrossfadeDone += n;
      if (s.CrossfadeDone == s.Crossfade) {
        s.Crossfade = 0;
        s.Voices[0]->Active = false;
      }
    } else if (s.Voices[1]->Active) {
      mixed = s.RenderVoice(*s.Voices[1], n, {});
    } else {
      std::fill(s.Mix, s.Mix + n * s.Output().Channels, 0.0f);
    }
    s.Writer.Write(bytes, n, mixed, s.Lone);
    bytes += n * s.Output().BytesPerFrame();
    s.Position += n;
    frames -= n;
  }
}

void Renderer::Skip(uint64_t frames) {
  State& s = *FState;
  VoiceState& v = *s.Voices[1];
  const bool quick = !s.Crossfade && !v.Glide.Gliding && !v.HasNoise;
  if (!quick) {
    std::vector<uint8_t> scratch(kChunk * s.Output().BytesPerFrame());
    while (frames) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(frames, kChunk));
      Render(scratch.data(), n);
      frames -= n;
    }
    return;
  }
  // Tones of fixed frequency follow the stream's frame; the dither moves by
  // its draws.
  s.Writer.Skip(frames);
  v.Frame += frames;
  s.Position += frames;
}

uint64_t Renderer::Position() const { return FState->Position; }
uint64_t Renderer::VoiceFrame() const {
  return FState->Voices[1]->Active ? FState->Voices[1]->Frame : 0;
}
bool Renderer::Finished() const {
  const VoiceState& v = *FState->Voices[1];
  return !v.Active || (v.Given.LengthFrames && v.Frame >= v.Given.LengthFrames);
}

}  // namespace tonegen::engine
