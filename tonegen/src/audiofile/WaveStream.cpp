// WAV and RF64 written by the library's one header writer: the sizes are
// known before the first sample, so the header goes out first and the
// samples stream after it, to a file or a pipe, without seeking back.
#include <algorithm>
#include <vector>

#include "audiofile/Encoders.h"
#include "platform/ReplaceFile.h"
#include "tonegen/Wave.h"

namespace tonegen::audiofile {
namespace {

WaveFormat WaveFormatOf(const AudioFileFormat& F) {
  WaveFormat W;
  W.Rate = F.Rate;
  W.Channels = F.Channels;
  W.Bits = F.Bits;
  W.Encoding = F.Float ? WaveEncoding::Float : WaveEncoding::Pcm;
  return W;
}

WaveHeaderOptions HeaderOptions(const AudioFileFormat& F) {
  WaveHeaderOptions O;
  if (F.Container == AudioContainer::Rf64) O.Rf64Above = 0;
  return O;
}

}  // namespace

uint64_t WaveFileBytes(const AudioFileFormat& Format, uint64_t Frames) {
  const WaveFormat W = WaveFormatOf(Format);
  const uint64_t Data = Frames * W.FrameBytes();
  return WaveHeaderBytes(W, Data, HeaderOptions(Format)) + Data + Data % 2;
}

void StreamWave(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, platform::FileSink& Sink) {
  const WaveFormat W = WaveFormatOf(Format);
  const uint64_t Data = Frames * W.FrameBytes();
  // The header goes out with the first block in one write, so a reader on
  // a pipe finds it whole; then the samples a MiB at a time, few calls.
  std::vector<uint8_t> Out = WaveHeader(W, Data, HeaderOptions(Format));
  // The engine's 8 and 16-bit words and its floats are the file's samples
  // as they are (little-endian on every target we build for); the rest is
  // quantised or converted.
  const bool AsRendered = StoredAsRendered(Format, Source.Type);
  const std::size_t SourceBytes = engine::Format{.Type = Source.Type}.BytesPerSample();
  Quantiser Q(Format, Source.Type);
  std::vector<int32_t> Ints;
  const std::size_t SampleBytes = W.Bits / 8;
  Out.reserve(kWriteBytes + kBlockFrames * Format.Channels * std::max(SampleBytes, SourceBytes));
  PullBlocks(Format, Frames, Source, Options, [&](const void* Block, std::size_t Count) {
    const std::size_t Samples = Count * Format.Channels;
    const std::size_t Held = Out.size();
    Out.resize(Held + Samples * SampleBytes);
    uint8_t* P = Out.data() + Held;
    if (AsRendered) {
      const auto* In = static_cast<const uint8_t*>(Block);
      std::copy(In, In + Samples * SourceBytes, P);
    } else if (Format.Float) {
      ToFloats(Block, Source.Type, Samples, reinterpret_cast<float*>(P));
    } else {
      Ints.resize(Samples);
      Q.ToInts(Block, Samples, Ints.data());
      for (const int32_t V : Ints) {
        const auto U = static_cast<uint32_t>(V);
        // WAV's 8-bit samples are unsigned.
        const uint32_t W = SampleBytes == 1 ? U + 128 : U;
        for (std::size_t b = 0; b < SampleBytes; ++b) *P++ = static_cast<uint8_t>(W >> (8 * b));
      }
    }
    if (Out.size() >= kWriteBytes) {
      Sink.Write(Out.data(), Out.size());
      Out.clear();
    }
  });
  if (!Out.empty()) Sink.Write(Out.data(), Out.size());
  if (Data % 2) {
    const uint8_t Pad = 0;
    Sink.Write(&Pad, 1);
  }
}

}  // namespace tonegen::audiofile
