#pragma once
// The options of clean sound beyond the component's settings: the file's
// container and samples (--type, --bits, --float, --no-dither) for render
// and programme exports, and the level and edges (--gain, --fade) for
// render and play.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <tonegen/AudioFile.h>
#include <tonegen/Engine.h>

#include "ArgParser.h"

namespace tonegen::cli {

// The file's container and samples as given; unset ones take the target's
// extension and the tone's width.
struct AudioFileSettings {
  std::optional<AudioContainer> Type;  // --type
  bool Float = false;                  // --float
  bool Dither = true;                  // off with --no-dither
};

// --type and --float, --no-dither (--bits is a tone setting).
void AddAudioFileOptions(ArgParser& Parser);
AudioFileSettings ParseAudioFileOptions(const ParsedArgs& Args);
// --bits 8|16|24|32 where it is not a tone setting (programme exports).
void AddBitsOption(ArgParser& Parser);
// The value of --bits; refuses (exit 2) any other width.
uint16_t ParseBits(const std::string& Text);

// The container for Path ("-" is standard output): --type, else the
// extension (WAV without one); an unknown extension is refused (exit 2).
AudioContainer ContainerFor(const AudioFileSettings& Settings, const std::string& Option,
                            const std::string& Path);
// The whole format in Container, refused (exit 2, naming the option and
// Path) when the container cannot hold it. Bits is the tone's width (8,
// 16, 24 or 32).
AudioFileFormat FileFormatFor(const AudioFileSettings& Settings, AudioContainer Container,
                              const std::string& Option, const std::string& Path, uint32_t Rate,
                              uint16_t Channels, uint16_t Bits);

// --gain DB and --fade LENGTH as given.
struct LevelSettings {
  std::optional<double> GainDb;
  std::optional<std::chrono::microseconds> Fade;
  // A peak past full scale lowers the gain instead of refusing the tone.
  bool Limit = false;
};
// What `play` ramps in and out with unless --fade says otherwise.
inline constexpr std::chrono::milliseconds kPlayFade{5};
// Fade's help text says what the command does without it.
void AddLevelOptions(ArgParser& Parser, const std::string& FadeDefault);
LevelSettings ParseLevelOptions(const ParsedArgs& Args);

// Sets the gain on Voice and refuses (exit 2) a tone whose peak would pass
// full scale: the sum of its tones' amplitudes at the louder channel's
// level, times the gain. With Limit the gain is lowered instead, by just
// enough for that peak to be full scale, and the tool says by how much.
void ApplyGain(const LevelSettings& Level, engine::Voice& Voice);

// A raised-cosine ramp over the first InFrames and the last OutFrames of
// Length frames (no ramp out without a length): 0.5 - 0.5 cos(pi t), so
// the sound starts and ends with neither a step nor a corner.
class EdgeFade {
 public:
  EdgeFade() = default;
  EdgeFade(uint64_t InFrames, uint64_t OutFrames, uint64_t Length);
  bool Empty() const { return FIn == 0 && FOut == 0; }
  // Scales Frames frames of Channels interleaved samples from frame At on.
  void Apply(float* Samples, std::size_t Frames, unsigned Channels, uint64_t At) const;
  void Apply(int16_t* Samples, std::size_t Frames, unsigned Channels, uint64_t At) const;

 private:
  double Weight(uint64_t Frame) const;
  uint64_t FIn = 0, FOut = 0, FLength = 0;
};

// Frames in Length at Rate, at least one.
uint64_t FramesIn(std::chrono::microseconds Length, uint32_t Rate);

}  // namespace tonegen::cli
