#pragma once
// Small PCM WAV images built in memory for sound tests and benchmarks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

inline void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A 44-byte RIFF/WAVE PCM header followed by Data, then Spare bytes of 0
// (as the component's images carry spare bytes after the data).
inline std::vector<uint8_t> MakeWave(uint16_t Channels, uint16_t Bits, uint32_t Rate,
                                     const std::vector<uint8_t>& Data, size_t Spare = 32) {
  std::vector<uint8_t> v(44 + Data.size() + Spare, 0);
  std::memcpy(v.data(), "RIFF", 4);
  PutU32(v, 4, static_cast<uint32_t>(Data.size() + 36));
  std::memcpy(v.data() + 8, "WAVEfmt ", 8);
  PutU32(v, 16, 16);  // PCM format chunk size
  PutU16(v, 20, 1);   // PCM
  PutU16(v, 22, Channels);
  PutU32(v, 24, Rate);
  const uint16_t align = static_cast<uint16_t>(Channels * (Bits / 8));
  PutU32(v, 28, Rate * align);
  PutU16(v, 32, align);
  PutU16(v, 34, Bits);
  std::memcpy(v.data() + 36, "data", 4);
  PutU32(v, 40, static_cast<uint32_t>(Data.size()));
  if (!Data.empty()) std::memcpy(v.data() + 44, Data.data(), Data.size());
  return v;
}

// Frames of a cosine (a peak at the first frame, so a gap at the loop seam
// would show as a jump) of Level (0..1 of full scale), every channel alike.
inline std::vector<uint8_t> MakeCosine(double Hz, uint32_t Rate, uint32_t Frames,
                                       double Level = 0.5, uint16_t Channels = 1,
                                       uint16_t Bits = 16) {
  std::vector<uint8_t> data;
  data.reserve(size_t{Frames} * Channels * (Bits / 8));
  const double step = 2 * M_PI * Hz / Rate;
  for (uint32_t i = 0; i < Frames; ++i) {
    const double x = Level * std::cos(step * i);
    for (uint16_t c = 0; c < Channels; ++c) {
      if (Bits == 16) {
        const auto s = static_cast<int16_t>(std::lround(x * 32767));
        data.push_back(static_cast<uint8_t>(s));
        data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
      } else {
        data.push_back(static_cast<uint8_t>(128 + std::lround(x * 127)));
      }
    }
  }
  return MakeWave(Channels, Bits, Rate, data);
}

}  // namespace testsupport
