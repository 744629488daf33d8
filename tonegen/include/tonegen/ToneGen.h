#pragma once
// The tone generator component: from its settings it builds a complete PCM
// WAV image in memory (a base tone plus up to eight partial tones, an
// optional envelope), plays it, sets the output level, writes WAV files,
// takes note names and stores its settings with a form.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/LongBool.h"
#include "platform/Random.h"

namespace platform {
class TFiler;
class TStream;
struct TPropInfo;
}  // namespace platform

namespace tonegen {

using platform::LongBool;
using platform::LFalse;
using platform::LTrue;
using platform::Random;
using platform::RandSeed;
using platform::TComponent;

enum TTGWave : uint8_t { tgSine, tgSquare, tgTriangle, tgSawtooth, tgNoise };
enum TTGResolution : uint8_t { tg16Bit, tg8Bit };
enum TTGQuality : uint8_t { tgHiQ, tgLoQ };
enum TTGAMLevel : uint8_t {
  tgAMLevel1,
  tgAMLevel2,
  tgAMLevel3,
  tgAMLevel4,
  tgAMLevel5,
  tgAMLevel6,
  tgAMLevel7,
  tgAMLevel8
};

inline constexpr int kAMSlots = 8;

// The 44-byte RIFF/WAVE PCM header at the start of every image. Fields are
// in file order; the image itself is always little-endian.
#pragma pack(push, 1)
struct TWaveHeader {
  char RiffId[4];          // "RIFF"
  uint32_t RiffSize;       // DataSize + 36
  char WaveId[4];          // "WAVE"
  char FmtId[4];           // "fmt "
  uint32_t FmtSize;        // 16
  uint16_t FormatTag;      // 1 = PCM
  uint16_t Channels;       // 1 or 2
  uint32_t SamplesPerSec;  // 96000 or 44100
  uint32_t BytesPerSec;
  uint16_t BlockAlign;
  uint16_t BitsPerSample;  // 16 or 8
  char DataId[4];          // "data"
  uint32_t DataSize;
};
#pragma pack(pop)
static_assert(sizeof(TWaveHeader) == 44, "WAV header must be 44 bytes");

// Writes the header fields for the given format and data size. Any non-zero
// flag counts as true.
void FillWaveHeader(LongBool Stereo, LongBool Is16Bit, LongBool HiQ,
                    TWaveHeader& Header, int32_t DataSize);

// Note name to whole hertz, or 0 when the name is invalid or its frequency
// lies outside 20..20000. A valid name hands its octave back in Octave.
int32_t ParseNote(const std::string& Name, int32_t& Octave);

// The tone generator. Settings are published properties: X() reads,
// SetX() writes (clamping where the property has a range and raising the
// rebuild flag of its kind). The image is rebuilt lazily by Play/PlayADSR
// or at once by Prepare/PrepareADSR.
class TToneGen : public TComponent {
 public:
  explicit TToneGen(TComponent* Owner = nullptr);
  ~TToneGen() override;

  const char* ClassName() const override { return "TToneGen"; }
  const std::vector<platform::TPropInfo>& PublishedProperties() const override;
  void DefineProperties(platform::TFiler& Filer) override;

  // Published properties.
  int16_t Frequency() const { return FFrequency; }
  void SetFrequency(int16_t Value);
  int16_t Duration() const { return FDuration; }
  void SetDuration(int16_t Value);
  TTGWave Waveform() const { return FWaveform; }
  void SetWaveform(TTGWave Value);
  int16_t Attack() const { return FAttack; }
  void SetAttack(int16_t Value);
  int16_t Hold() const { return FHold; }
  void SetHold(int16_t Value);
  int16_t Decay() const { return FDecay; }
  void SetDecay(int16_t Value);
  int16_t Sustain() const { return FSustain; }
  void SetSustain(int16_t Value);
  int16_t Release() const { return FRelease; }
  void SetRelease(int16_t Value);
  LongBool Async() const { return FAsync; }
  void SetAsync(LongBool Value) { FAsync = Value; }
  LongBool Loop() const { return FLoop; }
  void SetLoop(LongBool Value) { FLoop = Value; }
  TTGResolution Resolution() const { return FResolution; }
  void SetResolution(TTGResolution Value);
  TTGQuality Quality() const { return FQuality; }
  void SetQuality(TTGQuality Value);
  int16_t LeftVolume() const { return FLeftVolume; }
  void SetLeftVolume(int16_t Value);
  int16_t RightVolume() const { return FRightVolume; }
  void SetRightVolume(int16_t Value);
  LongBool Stereo() const { return FStereo; }
  void SetStereo(LongBool Value);
  TTGAMLevel AMLevel() const { return FAMLevel; }
  void SetAMLevel(TTGAMLevel Value);
  int16_t AMAmplitude() const { return FAMAmplitude; }
  void SetAMAmplitude(int16_t Value);
  TTGWave AMWaveform() const { return FAMWaveform; }
  void SetAMWaveform(TTGWave Value);
  float AMFrequency() const { return FAMFrequency; }
  void SetAMFrequency(float Value);
  LongBool AMUseMultiplier() const { return FAMUseMultiplier; }
  void SetAMUseMultiplier(LongBool Value);

  // Read-only state.
  LongBool WaveStale() const { return FWaveStale; }
  LongBool EnvelopeStale() const { return FEnvelopeStale; }
  LongBool PlainStale() const { return FPlainStale; }
  LongBool Idle() const { return FIdle; }
  int32_t BufferSize() const { return FBufferSize; }
  uint32_t DeviceId() const { return FDeviceId; }
  int32_t Octave() const { return FOctave; }
  // Slot arrays; an index outside the eight slots reads as 0.
  int16_t AMAmplitudes(TTGAMLevel Index) const;
  TTGWave AMWaveforms(TTGAMLevel Index) const;
  float AMFrequencies(TTGAMLevel Index) const;
  int32_t AMOctaves(TTGAMLevel Index) const;

  // Published methods.
  void Play();
  void PlayADSR();
  void Stop();
  void PresetVolume();
  void Prepare();
  void PrepareADSR();
  void ResetAM();
  void SetAMParameter(TTGAMLevel Index, int16_t Amplitude, float Frequency,
                      TTGWave Waveform);
  // The whole image (header, data, spare bytes), or null when there is
  // none. Valid until the next build or the component's destruction.
  const uint8_t* GetDataBuffer() const { return FBuffer; }
  // Writes the whole buffer; false (and the target untouched) on failure.
  LongBool ExportFile(const std::string& FileName);
  int32_t SetNote(const std::string& Name);
  float SetAMNote(TTGAMLevel Index, const std::string& Name);

  static int32_t GetInstanceCount();
  static uint32_t GetSavedVolume();

 private:
  friend struct TToneGenAccess;  // tests and the stored-form table

  int32_t CheckRange(int32_t Min, int32_t Max, int32_t Value);
  int16_t CheckPercent(int16_t Value) {
    return static_cast<int16_t>(CheckRange(0, 100, Value));
  }
  LongBool BuildWave(LongBool WithEnvelope);
  void ApplyEnvelope(uint8_t* Data, int32_t DataSize, LongBool Stereo);
  void PlayBuffer();
  void ApplyVolume();
  uint32_t ReadDeviceVolume();
  void ReadAMArrayData(platform::TStream& Stream);
  void WriteAMArrayData(platform::TStream& Stream);
  void ReleaseBuffer();

  // The record, in its order.
  LongBool FWaveStale;
  LongBool FEnvelopeStale;
  LongBool FPlainStale;
  LongBool FIdle;
  uint8_t* FBuffer;
  int32_t FBufferSize;
  int16_t FFrequency;
  int16_t FDuration;
  TTGWave FWaveform;
  int16_t FAttack;
  int16_t FHold;
  int16_t FDecay;
  int16_t FSustain;
  int16_t FRelease;
  LongBool FAsync;
  LongBool FLoop;
  TTGResolution FResolution;
  TTGQuality FQuality;
  int16_t FLeftVolume;
  int16_t FRightVolume;
  uint32_t FDeviceId;
  LongBool FStereo;
  int16_t FAMAmplitude;
  TTGWave FAMWaveform;
  float FAMFrequency;
  LongBool FAMUseMultiplier;
  int32_t FOctave;
  TTGAMLevel FAMLevel;
  int16_t FAMAmplitudes[kAMSlots];
  TTGWave FAMWaveforms[kAMSlots];
  float FAMFrequencies[kAMSlots];
  int32_t FAMOctaves[kAMSlots];
};

}  // namespace tonegen
