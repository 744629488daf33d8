// The sound layer's WAV image parser. The image is copied into a buffer
// exactly as long as its RIFF header says, so a read past it is caught.
#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "platform/LittleEndian.h"
#include "platform/sound/WaveImage.h"

using platform::sound::TWaveFormat;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  constexpr size_t kRiffHeader = 12;  // "RIFF", size, "WAVE"
  if (Size < kRiffHeader) return 0;
  const uint64_t Declared = uint64_t{8} + platform::LoadLE32(Data + 4);
  if (Declared > Size) return 0;  // the caller hands over the whole image
  const std::vector<uint8_t> Image(Data, Data + std::max<uint64_t>(Declared, kRiffHeader));

  TWaveFormat Format;
  if (!platform::sound::ParseWaveImage(Image.data(), Format)) return 0;
  FUZZ_CHECK(Format.Channels == 1 || Format.Channels == 2);
  FUZZ_CHECK(Format.BitsPerSample == 8 || Format.BitsPerSample == 16);
  FUZZ_CHECK(Format.BlockAlign == Format.Channels * Format.BitsPerSample / 8);
  FUZZ_CHECK(Format.Data >= Image.data());
  FUZZ_CHECK(static_cast<size_t>(Format.Data - Image.data()) +
                 uint64_t{Format.Frames} * Format.BlockAlign <= Image.size());
  std::vector<int16_t> Out(size_t{Format.Frames} * 2);
  platform::sound::ReadStereoS16(Format, 0, Format.Frames, Out.data());
  return 0;
}
