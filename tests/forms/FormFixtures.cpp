#include "FormFixtures.h"

#include <cmath>
#include <sstream>

namespace formtest {

namespace {
const char* const kWaves[] = {"tgSine", "tgSquare", "tgTriangle", "tgSawtooth", "tgNoise"};
std::string Wave(tonegen::TTGWave W) { return W < 5 ? kWaves[W] : std::to_string(W); }
const char* Bool(tonegen::LongBool B) { return B ? "True" : "False"; }
}  // namespace

std::string Dump(const TToneGen& T) {
  std::ostringstream O;
  O << "Name=" << T.Name() << "\n"
    << "Frequency=" << T.Frequency() << "\nDuration=" << T.Duration()
    << "\nWaveform=" << Wave(T.Waveform()) << "\nAttack=" << T.Attack() << "\nHold=" << T.Hold()
    << "\nDecay=" << T.Decay() << "\nSustain=" << T.Sustain() << "\nRelease=" << T.Release()
    << "\nAsync=" << Bool(T.Async()) << "\nLoop=" << Bool(T.Loop())
    << "\nResolution=" << (T.Resolution() == tonegen::tg16Bit ? "tg16Bit" : T.Resolution() == tonegen::tg8Bit ? "tg8Bit" : std::to_string(T.Resolution()))
    << "\nQuality=" << (T.Quality() == tonegen::tgHiQ ? "tgHiQ" : T.Quality() == tonegen::tgLoQ ? "tgLoQ" : std::to_string(T.Quality()))
    << "\nLeftVolume=" << T.LeftVolume() << "\nRightVolume=" << T.RightVolume()
    << "\nStereo=" << Bool(T.Stereo()) << "\nAMLevel=tgAMLevel" << T.AMLevel() + 1
    << "\nAMAmplitude=" << T.AMAmplitude() << "\nAMWaveform=" << Wave(T.AMWaveform())
    << "\nAMFrequency=" << FloatBits(T.AMFrequency())
    << "\nAMUseMultiplier=" << Bool(T.AMUseMultiplier()) << "\nLeft=" << T.DesignLeft()
    << "\nTop=" << T.DesignTop() << "\n";
  for (int i = 0; i < tonegen::kAMSlots; ++i) {
    const auto L = static_cast<tonegen::TTGAMLevel>(i);
    O << "Slot" << i + 1 << "=" << T.AMAmplitudes(L) << " " << int(T.AMWaveforms(L)) << " "
      << FloatBits(T.AMFrequencies(L)) << "\n";
  }
  return O.str();
}

void FillNonDefault(TToneGen& T) {
  using namespace tonegen;
  T.SetName("Gen7");
  T.SetFrequency(20000);
  T.SetDuration(32767);
  T.SetWaveform(tgTriangle);
  T.SetAttack(0);
  T.SetHold(100);
  T.SetDecay(1);
  T.SetSustain(99);
  T.SetRelease(0);
  T.SetAsync(LFalse);
  T.SetLoop(LTrue);
  T.SetResolution(tg8Bit);
  T.SetQuality(tgLoQ);
  T.SetLeftVolume(0);
  T.SetRightVolume(55);
  T.SetStereo(LTrue);
  T.SetAMUseMultiplier(LFalse);
  T.SetDesignLeft(300);
  T.SetDesignTop(-7);
  const float Odd[kAMSlots] = {1.0f / 3, -0.0f, 1e-40f /* denormal */, 3.4e38f,
                               -2.5f,    FloatFromBits(0x7FC01234) /* NaN with payload */,
                               1e-10f,   123456.789f};
  for (int i = 0; i < kAMSlots; ++i)
    T.SetAMParameter(static_cast<TTGAMLevel>(i), static_cast<int16_t>(i * 9000 - 32768), Odd[i],
                     static_cast<TTGWave>(4 - i % 5));
  T.SetAMLevel(tgAMLevel5);  // clamps slot 5's amplitude into the shown field
  T.SetAMAmplitude(63);
  T.SetAMWaveform(tgNoise);
  T.SetAMFrequency(2.0f / 3);
  // Slot 5 differs from the shown fields again, negative amplitude.
  T.SetAMParameter(tgAMLevel5, -1, 0.1f, tgSquare);
}

}  // namespace formtest
