// Blocks pulled from a source, and their samples as integers of the
// file's width.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "audiofile/Encoders.h"
#include "audiofile/RenderAhead.h"
#include "engine/Noise.h"

namespace tonegen::audiofile {

void PullBlocks(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, const BlockWriter& Each) {
  engine::Format Samples;
  Samples.Type = Source.Type;
  Samples.Channels = Format.Channels;
  const std::size_t FrameBytes = Samples.BytesPerFrame();
  // More than a chunk: rendered ahead, overlapping the writes.
  std::optional<RenderAhead> Ahead;
  std::vector<uint8_t> Block;
  if (Frames > kBlockFrames * RenderAhead::kChunkBlocks)
    Ahead.emplace(Source, FrameBytes, Frames);
  else
    Block.resize(kBlockFrames * FrameBytes);
  uint64_t Done = 0;
  while (Done < Frames) {
    if (Options.StopRequested && Options.StopRequested()) throw AudioWriteStopped();
    const std::size_t Count =
        static_cast<std::size_t>(std::min<uint64_t>(kBlockFrames, Frames - Done));
    if (Ahead) {
      const RenderAhead::Block B = Ahead->Next();
      Each(B.Data, B.Frames);
    } else {
      Source.Render(Block.data(), Count);
      Each(Block.data(), Count);
    }
    Done += Count;
    if (Options.Progress) Options.Progress(Done, Frames);
  }
}

Quantiser::Quantiser(const AudioFileFormat& Format, engine::SampleType Source)
    : FSource(Source),
      FBits(Format.Bits),
      FDither(Format.Dither && Format.Bits < 32),
      FSeed(Format.Seed) {}

void Quantiser::ToInts(const void* Source, std::size_t Samples, int32_t* Out) {
  if (FSource == engine::SampleType::U8) {
    const auto* In = static_cast<const uint8_t*>(Source);
    for (std::size_t i = 0; i < Samples; ++i)
      Out[i] = static_cast<int32_t>(static_cast<uint32_t>(In[i] - 128) << (FBits - 8));
    return;
  }
  if (FSource == engine::SampleType::S16) {
    const auto* In = static_cast<const int16_t*>(Source);
    if (FBits == 8) {
      // Narrower than the words: rounded down to 8 bits, as no caller asks.
      for (std::size_t i = 0; i < Samples; ++i) Out[i] = In[i] >> 8;
      return;
    }
    for (std::size_t i = 0; i < Samples; ++i)
      Out[i] = static_cast<int32_t>(static_cast<uint32_t>(In[i]) << (FBits - 16));
    return;
  }
  // Floats to 24 or 32 bits, in double: every 32-bit integer is exact.
  const auto* In = static_cast<const float*>(Source);
  const double Top = std::ldexp(1.0, FBits - 1);
  // Full scale as the engine's own words have it (engine/Output.cpp): the
  // largest word, less one step of headroom when dithered, so a full-scale
  // peak plus its draw does not clip.
  const double Scale = Top - 1 - (FDither ? 1 : 0);
  using engine::Dither;
  for (std::size_t i = 0; i < Samples;) {
    const uint64_t Sample = FSample + i;
    std::size_t Run = Samples - i;
    const float* Draws = nullptr;
    if (FDither) {
      Run = static_cast<std::size_t>(std::min<uint64_t>(Run, Dither::InARow(Sample)));
      Draws =
          Dither::Table() + Dither::Index(Dither::Rotation(FSeed, Sample / Dither::kSize), Sample);
    }
    for (std::size_t k = 0; k < Run; ++k) {
      const double V = std::rint(In[i + k] * Scale + (Draws ? Draws[k] : 0.0f));
      Out[i + k] = static_cast<int32_t>(std::clamp(V, -Top, Top - 1));
    }
    i += Run;
  }
  FSample += Samples;
}

void ToFloats(const void* Source, engine::SampleType Type, std::size_t Samples, float* Out) {
  if (Type == engine::SampleType::F32) {
    std::memcpy(Out, Source, Samples * sizeof(float));
  } else if (Type == engine::SampleType::S16) {
    const auto* In = static_cast<const int16_t*>(Source);
    for (std::size_t i = 0; i < Samples; ++i) Out[i] = static_cast<float>(In[i] / 32767.0);
  } else {
    const auto* In = static_cast<const uint8_t*>(Source);
    for (std::size_t i = 0; i < Samples; ++i) Out[i] = static_cast<float>((In[i] - 128) / 127.0);
  }
}

bool StoredAsRendered(const AudioFileFormat& Format, engine::SampleType Source) {
  if (Format.Float) return Source == engine::SampleType::F32;
  return (Format.Bits == 8 && Source == engine::SampleType::U8) ||
         (Format.Bits == 16 && Source == engine::SampleType::S16);
}

}  // namespace tonegen::audiofile
