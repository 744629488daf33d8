#pragma once
// WAV and RF64 headers: the one writer every image, export and clean render
// of the library calls. A header is written from a format and a data size
// before any sample, so a stream can go out front to back.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tonegen {

// How the samples are stored.
enum class WaveEncoding : uint8_t {
  Pcm,    // integer samples: unsigned 8 bit, signed otherwise
  Float,  // IEEE floats, full scale +-1
};

// The samples a header announces.
struct WaveFormat {
  uint32_t Rate = 44100;  // frames per second
  uint16_t Channels = 2;
  uint16_t Bits = 16;  // per sample
  WaveEncoding Encoding = WaveEncoding::Pcm;

  uint16_t FrameBytes() const { return static_cast<uint16_t>(Channels * (Bits / 8)); }
  uint32_t BytesPerSecond() const { return Rate * FrameBytes(); }
  // Integers wider than 16 bits and more than two channels take
  // WAVE_FORMAT_EXTENSIBLE's longer format chunk, as the format asks;
  // 8 and 16-bit mono and stereo keep the plain 16-byte one, and float
  // mono and stereo the plain IEEE float tag (which every reader takes
  // without a word).
  bool Extensible() const { return (Encoding == WaveEncoding::Pcm && Bits > 16) || Channels > 2; }
};

// The most sample bytes one plain RIFF file can hold: its sizes are 32-bit.
inline constexpr uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36 - 1;
// Header sizes: plain RIFF, and RF64 with its ds64 chunk (EBU Tech 3306),
// with the plain PCM format chunk. Other formats' chunks are longer: the
// extensible one adds kExtensibleBytes, and floats (not PCM) add the
// format's extension size (cbSize) and a fact chunk with the frame count.
inline constexpr std::size_t kRiffHeaderBytes = 44;
inline constexpr std::size_t kRf64HeaderBytes = 80;
inline constexpr std::size_t kExtensibleBytes = 24;
// As WaveHeaderOptions::Rf64Above: never RF64, the 32-bit sizes wrap.
inline constexpr uint64_t kNeverRf64 = std::numeric_limits<uint64_t>::max();

// Whether the RIFF size counts the pad byte that follows odd-sized data.
// Files count it, as RIFF wants; the component's images have never counted
// it, and their bytes stay as they are.
enum class PadInRiffSize : uint8_t { Counted, NotCounted };

struct WaveHeaderOptions {
  PadInRiffSize Pad = PadInRiffSize::Counted;
  // Data beyond this many bytes gets an RF64 header with a ds64 chunk.
  uint64_t Rf64Above = kMaxWaveDataBytes;
};

// The component's image header: the pad left out, always plain RIFF.
inline constexpr WaveHeaderOptions kImageHeaderOptions{PadInRiffSize::NotCounted, kNeverRf64};

// The header's size for DataBytes of samples: kRiffHeaderBytes or
// kRf64HeaderBytes, plus what Format's chunks add (the first form is for
// the plain PCM format chunk).
std::size_t WaveHeaderBytes(uint64_t DataBytes, const WaveHeaderOptions& Options = {});
std::size_t WaveHeaderBytes(const WaveFormat& Format, uint64_t DataBytes,
                            const WaveHeaderOptions& Options = {});
// Writes the header, little-endian, at Out (WaveHeaderBytes long) and
// returns its size.
std::size_t WriteWaveHeader(const WaveFormat& Format, uint64_t DataBytes,
                            const WaveHeaderOptions& Options, uint8_t* Out);
std::vector<uint8_t> WaveHeader(const WaveFormat& Format, uint64_t DataBytes,
                                const WaveHeaderOptions& Options = {});

}  // namespace tonegen
