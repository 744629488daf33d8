#pragma once
// Clean audio to a file: the one writer the tool's render, programme
// exports, the desktop programs and library users call. Samples come from
// a source block after block (the clean engine, a programme), so any
// length is written in constant memory, in any of the containers below,
// through platform::ReplaceFile.
//
//   tonegen::AudioFileFormat f{.Container = tonegen::AudioContainer::Flac,
//                              .Rate = 96000, .Channels = 2, .Bits = 24};
//   tonegen::WriteAudioFile("tone.flac", f, voice);
//
// The component's own image is not written here: it is the WAV image the
// component has always made, byte for byte.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tonegen/Engine.h"

namespace platform {
class FileSink;
}

namespace tonegen {

enum class AudioContainer : uint8_t {
  Wav,   // RIFF WAVE, RF64 when the data passes RIFF's 4 GiB
  Rf64,  // RF64 whatever the size
  Flac,  // lossless, 8, 16 or 24-bit integers
  Aiff,
  W64,   // Sony Wave64
  Caf,   // Core Audio Format
  Ogg,   // Ogg Vorbis, lossy
  Opus,  // Ogg Opus, lossy, at 8000, 12000, 16000, 24000 or 48000 Hz
};

// The containers' names as --type takes them: "wav|rf64|flac|...".
std::string AudioContainerNames(std::string_view Separator);
std::string_view AudioContainerName(AudioContainer Container);
std::optional<AudioContainer> AudioContainerNamed(std::string_view Name);
// The container a file name's extension asks for (any case: .wav, .rf64,
// .flac, .aif/.aiff, .w64, .caf, .ogg/.oga, .opus), or none for another
// extension or none at all.
std::optional<AudioContainer> AudioContainerOfPath(const std::string& Path);
// Whether a lossy container: it stores no sample width of its own.
bool IsLossy(AudioContainer Container);

struct AudioFileFormat {
  AudioContainer Container = AudioContainer::Wav;
  uint32_t Rate = 48000;  // engine::kMinRate..engine::kMaxRate
  uint16_t Channels = 2;  // 1 or 2
  uint16_t Bits = 16;     // 8, 16, 24 or 32 (32 with Float); unused by lossy containers
  bool Float = false;     // 32-bit IEEE float
  // TPDF dither for integers below 32 bits; floats and 32-bit integers
  // are never dithered.
  bool Dither = true;
  uint64_t Seed = 1;  // the dither's (and the engine's noise) seed
};

// Why Format cannot be written ("FLAC holds 8, 16 or 24-bit integers"),
// or empty when it can.
std::string AudioFormatProblem(const AudioFileFormat& Format);

// The engine's output format that renders best for Format: the engine's
// own dithered 8 or 16-bit words, or floats that the writer quantises
// (24 and 32-bit, dithered where Format says) or stores as they are.
engine::Format SourceFormat(const AudioFileFormat& Format);

// Where the samples come from: Render fills Frames frames of Type
// (Format's channels, interleaved) into Out. Floats are quantised to any
// width, dithered where the format says; 8 and 16-bit words are taken as
// they are (and widened for a wider file).
struct AudioSource {
  engine::SampleType Type = engine::SampleType::F32;
  std::function<void(void* Out, std::size_t Frames)> Render;
  // The same frames whatever the block sizes asked: the writer may then
  // ask for long blocks (a source may be faster so). Otherwise it asks
  // for the same blocks in the same order every time.
  bool AnyBlockSize = false;
};

struct AudioWriteOptions {
  // Asked between blocks: true stops the write with AudioWriteStopped,
  // leaving no file behind.
  std::function<bool()> StopRequested;
  // After each block: frames written so far.
  std::function<void(uint64_t DoneFrames, uint64_t TotalFrames)> Progress;
};

// A file that cannot be written or encoded: the message names it and why.
class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The write was stopped by AudioWriteOptions::StopRequested.
class AudioWriteStopped : public std::runtime_error {
 public:
  AudioWriteStopped() : std::runtime_error("the write was stopped") {}
};

// Writes Frames frames from Source in Format to Sink, front to back (a
// pipe will do). WAV and RF64 stream as they are rendered; FLAC streams
// with its checksum unset (it is known only at the end); the other
// containers are encoded into a scratch file first and copied. Throws
// AudioFileError for a format AudioFormatProblem refuses or an encoder's
// failure; the sink's own exceptions pass through.
void WriteAudio(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                platform::FileSink& Sink, const AudioWriteOptions& Options = {});

// Writes the same to Path, replacing the file whole or not at all, with
// FLAC's checksum. Throws AudioFileError naming Path on failure.
void WriteAudioFile(const std::string& Path, const AudioFileFormat& Format, uint64_t Frames,
                    const AudioSource& Source, const AudioWriteOptions& Options = {});
// A voice rendered by the clean engine for its LengthFrames (which must be
// set), written to Path.
void WriteAudioFile(const std::string& Path, const AudioFileFormat& Format,
                    const engine::Voice& Voice, const AudioWriteOptions& Options = {});

}  // namespace tonegen
