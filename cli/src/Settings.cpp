#include "Settings.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "CliError.h"
#include "FormIO.h"
#include "NoteName.h"
#include "Values.h"

namespace tonegen::cli {
namespace {

const char* const kGroup = "Tone settings";

// A 16-bit property with a range that its setter clamps to.
struct RangedProperty {
  const char* Option;
  int Min;
  int Max;
  void (TToneGen::*Set)(int16_t);
  int16_t (TToneGen::*Get)() const;
};

const RangedProperty kRanged[] = {
    {"duration", 10, 32767, &TToneGen::SetDuration, &TToneGen::Duration},
    {"attack", 0, 100, &TToneGen::SetAttack, &TToneGen::Attack},
    {"hold", 0, 100, &TToneGen::SetHold, &TToneGen::Hold},
    {"decay", 0, 100, &TToneGen::SetDecay, &TToneGen::Decay},
    {"sustain", 0, 100, &TToneGen::SetSustain, &TToneGen::Sustain},
    {"release", 0, 100, &TToneGen::SetRelease, &TToneGen::Release},
    {"left", 0, 100, &TToneGen::SetLeftVolume, &TToneGen::LeftVolume},
    {"right", 0, 100, &TToneGen::SetRightVolume, &TToneGen::RightVolume},
};
const RangedProperty kFrequency = {"frequency", 20, 20000, &TToneGen::SetFrequency,
                                   &TToneGen::Frequency};

void WarnClamped(std::ostream& Warnings, const std::string& What, const std::string& Given,
                 int Min, int Max, int Used) {
  Warnings << "tonegen: " << What << ' ' << Given << " is outside " << Min << ".." << Max
           << "; using " << Used << '\n';
}

// Numbers beyond 16 bits reach the setter as the nearest 16-bit extreme,
// which it clamps like any other out-of-range value instead of wrapping.
int16_t ToInt16Saturated(int64_t Value) {
  if (Value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  if (Value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(Value);
}

void ApplyRanged(TToneGen& Tone, const RangedProperty& P, const std::string& Text,
                 std::ostream& Warnings) {
  const int64_t Value = ParseWhole(std::string("--") + P.Option, Text);
  (Tone.*P.Set)(ToInt16Saturated(Value));
  const int16_t Used = (Tone.*P.Get)();
  if (Used != Value) WarnClamped(Warnings, P.Option, Text, P.Min, P.Max, Used);
}

TTGAMLevel ParseSlot(const std::string& Option, const std::string& Text) {
  const int64_t Slot = ParseWhole(Option, Text);
  if (Slot < 1 || Slot > kAMSlots)
    throw UsageError(Option + ": slot " + Text + " is not one of 1..8");
  return static_cast<TTGAMLevel>(Slot - 1);
}

std::vector<std::string> SplitColons(const std::string& Text) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Colon = Text.find(':', Start);
    Parts.push_back(Text.substr(Start, Colon - Start));
    if (Colon == std::string::npos) return Parts;
    Start = Colon + 1;
  }
}

// SLOT:AMPLITUDE:FREQUENCY[:WAVEFORM]. The amplitude is held to 0..100 as
// the slot's own property would hold it; SetAMParameter itself takes any.
void ApplyPartial(TToneGen& Tone, const std::string& Text, std::ostream& Warnings) {
  const std::string Option = "--partial";
  const std::vector<std::string> Parts = SplitColons(Text);
  if (Parts.size() < 3 || Parts.size() > 4)
    throw UsageError(Option + ": '" + Text + "' is not SLOT:AMPLITUDE:FREQUENCY[:WAVEFORM]");
  const TTGAMLevel Slot = ParseSlot(Option, Parts[0]);
  const int64_t Amplitude = ParseWhole(Option + " amplitude", Parts[1]);
  const double Frequency = ParseReal(Option + " frequency", Parts[2]);
  if (Frequency < 0)
    throw UsageError(Option + " frequency: '" + Parts[2] + "' is negative");
  if (Frequency > std::numeric_limits<float>::max())
    throw UsageError(Option + " frequency: '" + Parts[2] + "' is too large");
  const TTGWave Wave = Parts.size() == 4 ? ParseWave(Option + " waveform", Parts[3]) : tgSine;
  const int16_t Used = static_cast<int16_t>(Amplitude < 0 ? 0 : Amplitude > 100 ? 100 : Amplitude);
  if (Used != Amplitude)
    WarnClamped(Warnings, "partial " + Parts[0] + " amplitude", Parts[1], 0, 100, Used);
  Tone.SetAMParameter(Slot, Used, static_cast<float>(Frequency), Wave);
}

std::string NoteFailure(const std::string& Name, int32_t Octave) {
  return IsValidNoteName(Name, Octave) ? "the note lies above 20000 Hz"
                                       : "not a note name";
}

void ApplyPartialNote(TToneGen& Tone, const std::string& Text) {
  const std::string Option = "--partial-note";
  const std::size_t Colon = Text.find(':');
  if (Colon == std::string::npos)
    throw UsageError(Option + ": '" + Text + "' is not SLOT:NAME");
  const TTGAMLevel Slot = ParseSlot(Option, Text.substr(0, Colon));
  const std::string Name = Text.substr(Colon + 1);
  const int32_t Octave = Tone.AMOctaves(Slot);
  if (Tone.SetAMNote(Slot, Name) == 0.0f)
    throw UsageError(Option + " '" + Text + "': " + NoteFailure(Name, Octave));
}

}  // namespace

void AddSettingOptions(ArgParser& P) {
  P.Add({"form", 0, "FILE", "start from a stored form (text or binary; - reads stdin)", false, kGroup});
  P.Add({"frequency", 0, "HZ", "base frequency, 20..20000 (440)", false, kGroup});
  P.Add({"note", 0, "NAME", "base frequency from a note name (A, C#, <B-, O5E, N60)", false, kGroup});
  P.Add({"duration", 0, "MS", "length in milliseconds, 10..32767 (100)", false, kGroup});
  P.Add({"waveform", 0, "WAVE", "sine|square|triangle|sawtooth|noise or 0..4 (sine)", false, kGroup});
  P.Add({"attack", 0, "PERCENT", "envelope attack, % of the tone (10)", false, kGroup});
  P.Add({"hold", 0, "PERCENT", "envelope hold, % of the tone (5)", false, kGroup});
  P.Add({"decay", 0, "PERCENT", "envelope decay, % of the tone (20)", false, kGroup});
  P.Add({"sustain", 0, "PERCENT", "envelope sustain level, % (50)", false, kGroup});
  P.Add({"release", 0, "PERCENT", "envelope release, % of the tone (30)", false, kGroup});
  P.Add({"bits", 0, "8|16", "sample width (16)", false, kGroup});
  P.Add({"rate", 0, "44100|96000", "samples per second (96000)", false, kGroup});
  P.Add({"stereo", 0, "", "two channels", false, kGroup});
  P.Add({"mono", 0, "", "one channel (the default; overrides a form)", false, kGroup});
  P.Add({"left", 0, "PERCENT", "left output level (100)", false, kGroup});
  P.Add({"right", 0, "PERCENT", "right output level (100)", false, kGroup});
  P.Add({"hertz", 0, "", "partial frequencies are in hertz", false, kGroup});
  P.Add({"multiplier", 0, "", "partial frequencies are factors of the base (default)", false, kGroup});
  P.Add({"partial", 0, "SLOT:AMP:FREQ[:WAVE]", "partial tone in slot 1..8, amplitude %", true, kGroup});
  P.Add({"partial-note", 0, "SLOT:NAME", "a partial's frequency from a note name", true, kGroup});
}

void ApplySettings(const ParsedArgs& Args, TToneGen& Tone, std::ostream& Warnings) {
  if (const std::string* Form = Args.Last("form")) LoadForm("--form", *Form, Tone);

  if (Args.Has("frequency") && Args.Has("note"))
    throw UsageError("--frequency and --note both set the base tone; give one of them");
  if (const std::string* V = Args.Last("frequency")) ApplyRanged(Tone, kFrequency, *V, Warnings);
  if (const std::string* V = Args.Last("note")) {
    const int32_t Octave = Tone.Octave();
    if (Tone.SetNote(*V) == 0)
      throw UsageError("--note '" + *V + "': " + NoteFailure(*V, Octave));
  }
  if (const std::string* V = Args.Last("duration")) ApplyRanged(Tone, kRanged[0], *V, Warnings);
  if (const std::string* V = Args.Last("waveform")) Tone.SetWaveform(ParseWave("--waveform", *V));
  for (std::size_t i = 1; i < std::size(kRanged); ++i) {
    if (const std::string* V = Args.Last(kRanged[i].Option))
      ApplyRanged(Tone, kRanged[i], *V, Warnings);
  }
  if (const std::string* V = Args.Last("bits")) {
    if (*V != "8" && *V != "16") throw UsageError("--bits: '" + *V + "' is not 8 or 16");
    Tone.SetResolution(*V == "8" ? tg8Bit : tg16Bit);
  }
  if (const std::string* V = Args.Last("rate")) {
    if (*V != "44100" && *V != "96000")
      throw UsageError("--rate: '" + *V + "' is not 44100 or 96000");
    Tone.SetQuality(*V == "44100" ? tgLoQ : tgHiQ);
  }
  // Of two opposite flags the one given last wins.
  for (const ParsedArgs::Item& I : Args.Items()) {
    if (I.Option->Long == "stereo") Tone.SetStereo(LTrue);
    if (I.Option->Long == "mono") Tone.SetStereo(LFalse);
  }
  for (const ParsedArgs::Item& I : Args.Items()) {
    if (I.Option->Long == "hertz") Tone.SetAMUseMultiplier(LFalse);
    if (I.Option->Long == "multiplier") Tone.SetAMUseMultiplier(LTrue);
  }
  for (const ParsedArgs::Item& I : Args.Items()) {
    if (I.Option->Long == "partial") ApplyPartial(Tone, I.Value, Warnings);
    if (I.Option->Long == "partial-note") ApplyPartialNote(Tone, I.Value);
  }
}

}  // namespace tonegen::cli
