#pragma once
// The clean audio writer's parts: blocks pulled from a source, samples as
// integers of the file's width, a scratch file for encoders that seek, and
// one encoder per container family.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tonegen/AudioFile.h"

namespace platform {
class FileSink;
}

namespace tonegen::audiofile {

// Frames rendered and written at a time: the memory a write holds.
inline constexpr std::size_t kBlockFrames = 4096;
// Bytes gathered for one write to the file: few system calls.
inline constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

using BlockWriter = std::function<void(const void* Block, std::size_t Frames)>;

// Pulls Frames frames of the source's type from Source block after
// block into Each, asking Options to stop before each block and telling it
// the progress after.
void PullBlocks(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, const BlockWriter& Each);

// A source's samples as integers of the file's width, right-justified
// (-2^(bits-1)..2^(bits-1)-1): the engine's words as they are (shifted up
// for a wider file), floats scaled, dithered where the format says (its
// seed, one draw a sample, the engine's own TPDF table) and held to full
// scale.
class Quantiser {
 public:
  Quantiser(const AudioFileFormat& Format, engine::SampleType Source);
  void ToInts(const void* Source, std::size_t Samples, int32_t* Out);

 private:
  engine::SampleType FSource;
  uint16_t FBits;
  bool FDither;
  uint64_t FSeed;
  uint64_t FSample = 0;  // the next sample's number, for its dither draw
};

// A source's samples as floats, full scale +-1: floats as they are, words
// over their full scale.
void ToFloats(const void* Source, engine::SampleType Type, std::size_t Samples, float* Out);
// Whether a source's samples are the file's as they are.
bool StoredAsRendered(const AudioFileFormat& Format, engine::SampleType Source);

// An unnamed file beside NearPath (or in TMPDIR) that vanishes when closed.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& NearPath);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  int Fd() const { return FFd; }
  uint64_t Size() const;
  // Its whole contents into Sink.
  void CopyTo(platform::FileSink& Sink) const;

 private:
  int FFd = -1;
};

// WAV and RF64: the header from the known size, then the samples.
uint64_t WaveFileBytes(const AudioFileFormat& Format, uint64_t Frames);
void StreamWave(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, platform::FileSink& Sink);

// FLAC through libFLAC. Into Sink front to back, or into a scratch file
// the encoder seeks in, which gets the checksum and frame sizes at the end.
bool FlacBuilt();
void StreamFlac(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, platform::FileSink& Sink);
void EncodeFlac(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, const ScratchFile& Into);

// AIFF, W64, CAF, Ogg Vorbis and Opus through libsndfile, into a scratch
// file (their headers are filled in at the end).
bool SndfileBuilt();
void EncodeSndfile(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                   const AudioWriteOptions& Options, const ScratchFile& Into);

}  // namespace tonegen::audiofile
