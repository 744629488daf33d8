// The WAV and RF64 header writer.
#include <algorithm>
#include <iterator>

#include "platform/LittleEndian.h"
#include "tonegen/Wave.h"

namespace tonegen {
namespace {

constexpr uint32_t kPcmFmtBytes = 16;
constexpr uint32_t kDs64Bytes = 28;
constexpr uint32_t kSeeDs64 = 0xFFFFFFFFu;  // a 32-bit size that RF64 keeps in ds64
constexpr uint16_t kPcmTag = 1;
constexpr uint16_t kFloatTag = 3;
constexpr uint16_t kExtensibleTag = 0xFFFE;
// A format other than PCM says how many bytes its chunk adds (cbSize, 0
// for plain floats), and a fact chunk gives its length in frames.
constexpr uint32_t kCbSizeBytes = 2;
constexpr uint32_t kFactBytes = 12;
// The extensible chunk's tail: valid bits, channel mask, sub-format.
constexpr uint16_t kExtensionBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT after their first word.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kPcmSubFormat = 1, kFloatSubFormat = 3;
// Speakers: front centre for mono, front left and right for stereo, the
// rest unassigned.
uint32_t ChannelMask(uint16_t Channels) { return Channels == 1 ? 0x4u : Channels == 2 ? 0x3u : 0u; }

bool Pcm(const WaveFormat& Format) { return Format.Encoding == WaveEncoding::Pcm; }

// The format chunk's body.
uint32_t FmtBytes(const WaveFormat& Format) {
  if (Format.Extensible()) return kPcmFmtBytes + kExtensibleBytes;
  return kPcmFmtBytes + (Pcm(Format) ? 0 : kCbSizeBytes);
}

// Writes field after field, little-endian.
struct Cursor {
  uint8_t* P;
  void Id(const char* Four) {
    std::copy(Four, Four + 4, P);
    P += 4;
  }
  void U16(uint16_t V) {
    platform::StoreLE16(P, V);
    P += 2;
  }
  void U32(uint32_t V) {
    platform::StoreLE32(P, V);
    P += 4;
  }
  void U64(uint64_t V) {
    platform::StoreLE64(P, V);
    P += 8;
  }
};

}  // namespace

std::size_t WaveHeaderBytes(uint64_t DataBytes, const WaveHeaderOptions& Options) {
  return DataBytes > Options.Rf64Above ? kRf64HeaderBytes : kRiffHeaderBytes;
}

std::size_t WaveHeaderBytes(const WaveFormat& Format, uint64_t DataBytes,
                            const WaveHeaderOptions& Options) {
  return WaveHeaderBytes(DataBytes, Options) + (FmtBytes(Format) - kPcmFmtBytes) +
         (Pcm(Format) ? 0 : kFactBytes);
}

std::size_t WriteWaveHeader(const WaveFormat& Format, uint64_t DataBytes,
                            const WaveHeaderOptions& Options, uint8_t* Out) {
  const std::size_t Size = WaveHeaderBytes(Format, DataBytes, Options);
  const bool Rf64 = WaveHeaderBytes(DataBytes, Options) == kRf64HeaderBytes;
  // The RIFF chunk holds everything after its own id and size.
  const uint64_t Pad = Options.Pad == PadInRiffSize::Counted ? DataBytes % 2 : 0;
  const uint64_t Riff = Size - 8 + DataBytes + Pad;
  Cursor C{Out};
  C.Id(Rf64 ? "RF64" : "RIFF");
  C.U32(Rf64 ? kSeeDs64 : static_cast<uint32_t>(Riff));
  C.Id("WAVE");
  if (Rf64) {
    C.Id("ds64");
    C.U32(kDs64Bytes);
    C.U64(Riff);
    C.U64(DataBytes);
    C.U64(DataBytes / Format.FrameBytes());
    C.U32(0);  // no table of other chunk sizes
  }
  const bool Extensible = Format.Extensible();
  C.Id("fmt ");
  C.U32(FmtBytes(Format));
  C.U16(Extensible ? kExtensibleTag : Pcm(Format) ? kPcmTag : kFloatTag);
  C.U16(Format.Channels);
  C.U32(Format.Rate);
  C.U32(Format.BytesPerSecond());
  C.U16(Format.FrameBytes());
  C.U16(Format.Bits);
  if (Extensible) {
    C.U16(kExtensionBytes);
    C.U16(Format.Bits);  // every bit of the container holds the sample
    C.U32(ChannelMask(Format.Channels));
    C.U16(Format.Encoding == WaveEncoding::Float ? kFloatSubFormat : kPcmSubFormat);
    C.P = std::copy(std::begin(kSubFormatTail), std::end(kSubFormatTail), C.P);
  } else if (!Pcm(Format)) {
    C.U16(0);
  }
  if (!Pcm(Format)) {
    const uint64_t Frames = DataBytes / Format.FrameBytes();
    C.Id("fact");
    C.U32(kFactBytes - 8);
    // RF64 keeps the frame count in ds64.
    C.U32(Rf64 || Frames > kSeeDs64 ? kSeeDs64 : static_cast<uint32_t>(Frames));
  }
  C.Id("data");
  C.U32(Rf64 ? kSeeDs64 : static_cast<uint32_t>(DataBytes));
  return Size;
}

std::vector<uint8_t> WaveHeader(const WaveFormat& Format, uint64_t DataBytes,
                                const WaveHeaderOptions& Options) {
  std::vector<uint8_t> Bytes(WaveHeaderBytes(Format, DataBytes, Options));
  WriteWaveHeader(Format, DataBytes, Options, Bytes.data());
  return Bytes;
}

}  // namespace tonegen
