#pragma once
// A plain per-sample build of the image, one pass per tone, written
// straight from the rules the library follows. Slow on purpose: it is the
// yardstick for the library's fast path.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace synthref {

struct Settings {
  int16_t Frequency = 440;
  int16_t Duration = 100;
  uint8_t Waveform = 0;
  uint8_t Resolution = 0;  // 0 = 16 bits
  uint8_t Quality = 0;     // 0 = 96000
  bool Stereo = false;
  std::array<int16_t, 8> Amplitudes{};
  std::array<uint8_t, 8> Waveforms{};
  std::array<float, 8> Frequencies{0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f};
  bool UseMultiplier = true;
  bool WithEnvelope = false;
  int16_t Attack = 10, Hold = 5, Decay = 20, Sustain = 50, Release = 30;

  std::string Describe() const;
};

// The whole image: header, data and spare bytes.
std::vector<uint8_t> BuildImage(const Settings& S);

}  // namespace synthref
