#pragma once
// Settings onto a component, its image back out, and sample access.
#include <cstdint>
#include <vector>

#include "Reference.h"
#include "tonegen/ToneGen.h"

namespace tonegen {
// Reaches the envelope directly so tests can shape data of their own.
struct TToneGenAccess {
  static void SynthTestApplyEnvelope(TToneGen& t, uint8_t* Data, int32_t Size,
                                     LongBool Stereo) {
    t.ApplyEnvelope(Data, Size, Stereo);
  }
};
}  // namespace tonegen

namespace synthtest {

inline void Apply(tonegen::TToneGen& t, const synthref::Settings& s) {
  using namespace tonegen;
  t.SetFrequency(s.Frequency);
  t.SetDuration(s.Duration);
  t.SetWaveform(static_cast<TTGWave>(s.Waveform));
  t.SetResolution(static_cast<TTGResolution>(s.Resolution));
  t.SetQuality(static_cast<TTGQuality>(s.Quality));
  t.SetStereo(platform::ToLongBool(s.Stereo));
  for (int i = 0; i < kAMSlots; ++i)
    t.SetAMParameter(static_cast<TTGAMLevel>(i), s.Amplitudes[i], s.Frequencies[i],
                     static_cast<TTGWave>(s.Waveforms[i]));
  t.SetAMUseMultiplier(platform::ToLongBool(s.UseMultiplier));
  t.SetAttack(s.Attack);
  t.SetHold(s.Hold);
  t.SetDecay(s.Decay);
  t.SetSustain(s.Sustain);
  t.SetRelease(s.Release);
}

// Builds with the settings and returns the whole image (empty if none).
inline std::vector<uint8_t> Build(const synthref::Settings& s) {
  tonegen::TToneGen t;
  Apply(t, s);
  if (s.WithEnvelope)
    t.PrepareADSR();
  else
    t.Prepare();
  const uint8_t* b = t.GetDataBuffer();
  if (!b) return {};
  return {b, b + t.BufferSize()};
}

// Frame i's (first) sample: 16-bit signed, or the 8-bit byte.
inline int32_t Sample16(const std::vector<uint8_t>& img, size_t frame, size_t frameBytes = 2) {
  const size_t o = 44 + frame * frameBytes;
  return static_cast<int16_t>(static_cast<uint16_t>(img[o] | (img[o + 1] << 8)));
}
inline int32_t Byte8(const std::vector<uint8_t>& img, size_t frame, size_t frameBytes = 1) {
  return img[44 + frame * frameBytes];
}
inline uint32_t U32At(const std::vector<uint8_t>& img, size_t o) {
  return img[o] | (img[o + 1] << 8) | (img[o + 2] << 16) | (uint32_t{img[o + 3]} << 24);
}

}  // namespace synthtest
