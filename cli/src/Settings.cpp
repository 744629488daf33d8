#include "Settings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <tonegen/Waveforms.h>
#include <tonegen/programme/Parse.h>
#include <tonegen/programme/Programme.h>

#include "AudioOptions.h"
#include "CliError.h"
#include "FormIO.h"
#include "Values.h"

namespace tonegen::cli {
namespace {

const char* const kGroup = "Tone settings";

// A 16-bit property with its range; a value outside it is refused.
struct RangedProperty {
  const char* Option;
  int Min;
  int Max;
  std::optional<GivenWhole> ToneSettings::*Field;
  void (TToneGen::*Set)(int16_t);
};

// Applied in this order, after the base tone, duration and waveform.
const RangedProperty kLevels[] = {
    {"attack", 0, kMaxPercent, &ToneSettings::Attack, &TToneGen::SetAttack},
    {"hold", 0, kMaxPercent, &ToneSettings::Hold, &TToneGen::SetHold},
    {"decay", 0, kMaxPercent, &ToneSettings::Decay, &TToneGen::SetDecay},
    {"sustain", 0, kMaxPercent, &ToneSettings::Sustain, &TToneGen::SetSustain},
    {"release", 0, kMaxPercent, &ToneSettings::Release, &TToneGen::SetRelease},
    {"left", 0, kMaxPercent, &ToneSettings::LeftVolume, &TToneGen::SetLeftVolume},
    {"right", 0, kMaxPercent, &ToneSettings::RightVolume, &TToneGen::SetRightVolume},
};

// "LOW..HIGH" for help texts and messages.
std::string Range(int64_t Low, int64_t High) {
  return std::to_string(Low) + ".." + std::to_string(High);
}

// The one wording of a value out of its range.
CliError OutOfRange(const std::string& Option, const std::string& Given, const std::string& Range) {
  return UsageError(Option + " " + Quote(Given) + ": not within " + Range);
}

void ParseRanged(const ParsedArgs& Args, const RangedProperty& P, ToneSettings& Out) {
  const std::string* V = Args.Last(P.Option);
  if (!V) return;
  const std::string Option = std::string("--") + P.Option;
  const int64_t Value = ParseWhole(Option, *V);
  if (Value < P.Min || Value > P.Max) throw OutOfRange(Option, *V, Range(P.Min, P.Max));
  Out.*P.Field = GivenWhole{*V, Value};
}

void ApplyRanged(TToneGen& Tone, const RangedProperty& P, const ToneSettings& Settings) {
  const std::optional<GivenWhole>& Given = Settings.*P.Field;
  if (Given) (Tone.*P.Set)(static_cast<int16_t>(Given->Value));
}

// --duration: a length with its unit, or a bare number of milliseconds;
// at least 1 ms.
GivenLength ParseDuration(const std::string& Text) {
  const bool Bare = !Text.empty() && Text.find_first_not_of("0123456789.") == std::string::npos;
  std::chrono::microseconds Length{0};
  try {
    Length = ReadProgrammeLength(Bare ? Text + "ms" : Text);
  } catch (const std::invalid_argument& E) {
    throw UsageError(std::string("--duration: ") + E.what());
  }
  if (Length < kMinStepLength)
    throw UsageError(
        "--duration " + Quote(Text) + ": not within 1 ms.." +
        std::to_string(std::chrono::duration_cast<std::chrono::hours>(kMaxStepLength).count()) +
        " h");
  return {Text, Length};
}

TTGAMLevel ParseSlot(const std::string& Option, const std::string& Text) {
  const int64_t Slot = ParseWhole(Option, Text);
  if (Slot < 1 || Slot > kAMSlots)
    throw UsageError(Option + ": slot " + Text + " is not one of 1.." + std::to_string(kAMSlots));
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

PartialSetting ParsePartial(const std::string& Text) {
  const std::string Option = "--partial";
  const std::vector<std::string> Parts = SplitColons(Text);
  if (Parts.size() < 3 || Parts.size() > 4)
    throw UsageError(Option + ": '" + Text + "' is not SLOT:AMPLITUDE:FREQUENCY[:WAVEFORM]");
  PartialSetting P;
  P.Text = Text;
  P.Slot = ParseSlot(Option, Parts[0]);
  P.Amplitude = ParseWhole(Option + " amplitude", Parts[1]);
  // The slot's own property's range; SetAMParameter itself takes any.
  if (P.Amplitude < 0 || P.Amplitude > kMaxPercent)
    throw OutOfRange(Option + " amplitude", Parts[1], Range(0, kMaxPercent));
  const double Frequency = ParseReal(Option + " frequency", Parts[2]);
  if (Frequency < 0) throw UsageError(Option + " frequency: '" + Parts[2] + "' is negative");
  if (Frequency > std::numeric_limits<float>::max())
    throw UsageError(Option + " frequency: '" + Parts[2] + "' is too large");
  P.Frequency = static_cast<float>(Frequency);
  P.Waveform = Parts.size() == 4 ? ParseWave(Option + " waveform", Parts[3]) : tgSine;
  return P;
}

void ApplyPartial(TToneGen& Tone, const PartialSetting& P) {
  Tone.SetAMParameter(P.Slot, static_cast<int16_t>(P.Amplitude), P.Frequency, P.Waveform);
}

std::string NoteFailure(const std::string& Name, int32_t Octave) {
  return ReadNoteName(Name, Octave).Valid
             ? "the note lies above " + std::to_string(kMaxFrequency) + " Hz"
             : "not a note name";
}

// Whether the name can be a note from some starting octave: the highest
// start lets every '<' and flat through. The octave the form brings is
// only known when the settings are applied.
bool CanBeNoteName(const std::string& Name) { return ReadNoteName(Name, kMaxOctave).Valid; }

PartialNoteSetting ParsePartialNote(const std::string& Text) {
  const std::string Option = "--partial-note";
  const std::size_t Colon = Text.find(':');
  if (Colon == std::string::npos) throw UsageError(Option + ": '" + Text + "' is not SLOT:NAME");
  PartialNoteSetting P;
  P.Text = Text;
  P.Slot = ParseSlot(Option, Text.substr(0, Colon));
  P.Name = Text.substr(Colon + 1);
  if (!CanBeNoteName(P.Name)) throw UsageError(Option + " '" + Text + "': not a note name");
  return P;
}

void ApplyPartialNote(TToneGen& Tone, const PartialNoteSetting& P) {
  const int32_t Octave = Tone.AMOctaves(P.Slot);
  if (Tone.SetAMNote(P.Slot, P.Name) == 0.0f)
    throw UsageError("--partial-note '" + P.Text + "': " + NoteFailure(P.Name, Octave));
}

// Half a rate as hertz: 24000, 22050.5.
std::string FormatHalf(uint32_t Rate) { return std::to_string(Rate / 2) + (Rate % 2 ? ".5" : ""); }

// The component's rate at a quality, asked of it.
uint32_t RateOf(TTGQuality Quality) {
  TToneGen Tone;
  Tone.SetQuality(Quality);
  return FormatFromSettings(Tone).Rate;
}

// The quality that gives Rate, if the component has one.
std::optional<TTGQuality> QualityAt(uint32_t Rate) {
  for (const TTGQuality Q : {tgLoQ, tgHiQ})
    if (RateOf(Q) == Rate) return Q;
  return std::nullopt;
}

}  // namespace

void AddSettingOptions(ArgParser& P) {
  P.Add({.Long = "form",
         .ValueName = "FILE",
         .Help = "start from a stored form (text or binary; - reads stdin)",
         .Group = kGroup});
  P.Add({.Long = "frequency",
         .ValueName = "HZ",
         .Help = "base frequency, decimals allowed (440): clean " +
                 std::to_string(engine::kMinHertz) + " Hz to below half the rate, classic " +
                 Range(kMinFrequency, kMaxFrequency),
         .Group = kGroup});
  P.Add({.Long = "note",
         .ValueName = "NAME",
         .Help = "base frequency from a note name (A, C#, <B-, O5E, N60)",
         .Group = kGroup});
  P.Add({.Long = "duration",
         .ValueName = "LENGTH",
         .Help = "length: 500ms, 90s, 10m, 2h, a bare number is ms (100); classic and stored "
                 "forms " +
                 Range(kMinDuration, kMaxDuration) + " ms",
         .Group = kGroup});
  P.Add({.Long = "waveform",
         .ValueName = "WAVE",
         .Help = JoinWaveformNames(WaveformNames::Component, "|", "|") + " or 0.." +
                 std::to_string(kComponentWaveforms - 1) + " (sine); clean also pink|brown",
         .Group = kGroup});
  P.Add({.Long = "attack",
         .ValueName = "PERCENT",
         .Help = "envelope attack, % of the tone (10)",
         .Group = kGroup});
  P.Add({.Long = "hold",
         .ValueName = "PERCENT",
         .Help = "envelope hold, % of the tone (5)",
         .Group = kGroup});
  P.Add({.Long = "decay",
         .ValueName = "PERCENT",
         .Help = "envelope decay, % of the tone (20)",
         .Group = kGroup});
  P.Add({.Long = "sustain",
         .ValueName = "PERCENT",
         .Help = "envelope sustain level, % (50)",
         .Group = kGroup});
  P.Add({.Long = "release",
         .ValueName = "PERCENT",
         .Help = "envelope release, % of the tone (30)",
         .Group = kGroup});
  P.Add({.Long = "bits",
         .ValueName = "8|16|24|32",
         .Help = "sample width (16); 24 and 32 for clean files",
         .Group = kGroup});
  P.Add({.Long = "rate",
         .ValueName = "HZ",
         .Help = "samples per second (96000): clean " + Range(engine::kMinRate, engine::kMaxRate) +
                 ", classic 44100 or 96000",
         .Group = kGroup});
  P.Add({.Long = "stereo", .Help = "two channels", .Group = kGroup});
  P.Add({.Long = "mono", .Help = "one channel (the default; overrides a form)", .Group = kGroup});
  P.Add(
      {.Long = "left", .ValueName = "PERCENT", .Help = "left output level (100)", .Group = kGroup});
  P.Add({.Long = "right",
         .ValueName = "PERCENT",
         .Help = "right output level (100)",
         .Group = kGroup});
  P.Add({.Long = "hertz", .Help = "partial frequencies are in hertz", .Group = kGroup});
  P.Add({.Long = "multiplier",
         .Help = "partial frequencies are factors of the base (default)",
         .Group = kGroup});
  P.Add({.Long = "partial",
         .ValueName = "SLOT:AMP:FREQ[:WAVE]",
         .Help = "partial tone in slot " + Range(1, kAMSlots) + ", amplitude %",
         .Repeatable = true,
         .Group = kGroup});
  P.Add({.Long = "partial-note",
         .ValueName = "SLOT:NAME",
         .Help = "a partial's frequency from a note name",
         .Repeatable = true,
         .Group = kGroup});
}

void AddSynthesisOption(ArgParser& P) {
  P.Add(
      {.Long = "synthesis",
       .ValueName = "clean|classic",
       .Help =
           "clean (default): pure, band-limited, dithered; classic: the component's exact image"});
}

Synthesis ParseSynthesis(const ParsedArgs& Args) {
  const std::string* V = Args.Last("synthesis");
  if (!V || *V == "clean") return Synthesis::Clean;
  if (*V == "classic") return Synthesis::Classic;
  throw UsageError("--synthesis '" + *V + "': not clean or classic");
}

ToneSettings ParseSettings(const ParsedArgs& Args, Synthesis Synth) {
  ToneSettings S;
  if (const std::string* Form = Args.Last("form")) S.FormPath = *Form;
  if (Args.Has("frequency") && Args.Has("note"))
    throw UsageError("--frequency and --note both set the base tone; give one of them");
  if (const std::string* V = Args.Last("frequency")) {
    // The programme reader's rule, so a frequency means the same in both;
    // the rate narrows a clean tone's reach (CheckCleanReach).
    try {
      S.Frequency = GivenFrequency{*V, ReadToneFrequency(*V, Synth)};
    } catch (const std::invalid_argument& E) {
      throw UsageError(std::string("--frequency: ") + E.what());
    }
  }
  if (const std::string* V = Args.Last("note")) {
    if (!CanBeNoteName(*V)) throw UsageError("--note '" + *V + "': not a note name");
    S.Note = *V;
  }
  if (const std::string* V = Args.Last("duration")) S.Duration = ParseDuration(*V);
  if (const std::string* V = Args.Last("waveform")) {
    if (*V == "pink" || *V == "brown") {
      S.Waveform = tgNoise;
      S.Noise = *V == "pink" ? engine::Wave::PinkNoise : engine::Wave::BrownNoise;
    } else {
      S.Waveform = ParseWave("--waveform", *V);
    }
  }
  for (const RangedProperty& P : kLevels) ParseRanged(Args, P, S);
  if (const std::string* V = Args.Last("bits")) S.Bits = ParseBits(*V);
  if (const std::string* V = Args.Last("rate")) {
    const int64_t Rate = ParseWhole("--rate", *V);
    if (Rate < engine::kMinRate || Rate > engine::kMaxRate)
      throw OutOfRange("--rate", *V, Range(engine::kMinRate, engine::kMaxRate) + " Hz");
    S.Rate = static_cast<uint32_t>(Rate);
  }
  // Of two opposite flags the one given last wins.
  for (const ParsedArgs::Item& I : Args.Items()) {
    if (I.Option->Long == "stereo") S.Stereo = true;
    if (I.Option->Long == "mono") S.Stereo = false;
    if (I.Option->Long == "hertz") S.UseMultiplier = false;
    if (I.Option->Long == "multiplier") S.UseMultiplier = true;
    if (I.Option->Long == "partial") S.Partials.emplace_back(ParsePartial(I.Value));
    if (I.Option->Long == "partial-note") S.Partials.emplace_back(ParsePartialNote(I.Value));
  }
  return S;
}

void CheckClassicSettings(const ToneSettings& S, const std::string& Who) {
  if (S.Rate && !QualityAt(*S.Rate))
    throw UsageError("--rate " + std::to_string(*S.Rate) + ": " + Who + " " +
                     std::to_string(RateOf(tgLoQ)) + " or " + std::to_string(RateOf(tgHiQ)) +
                     " only");
  if (S.Bits && *S.Bits > 16)
    throw UsageError("--bits " + std::to_string(*S.Bits) + ": " + Who + " 8 or 16 bits only");
  if (S.Noise) throw UsageError("--waveform: " + Who + " no pink or brown noise, clean only");
  if (S.Duration) {
    const auto Micros = S.Duration->Length.count();
    if (Micros % 1000 != 0 || Micros / 1000 < kMinDuration || Micros / 1000 > kMaxDuration)
      throw UsageError("--duration " + Quote(S.Duration->Text) + ": " + Who + " " +
                       Range(kMinDuration, kMaxDuration) + " whole ms only");
  }
}

void CheckCleanReach(const ToneSettings& S, uint32_t Rate) {
  if (S.Frequency && !(S.Frequency->Hertz < Rate / 2.0))
    throw UsageError("--frequency " + Quote(S.Frequency->Text) + ": at " + std::to_string(Rate) +
                     " Hz a clean tone lies from " + std::to_string(engine::kMinHertz) +
                     " Hz to below " + FormatHalf(Rate) + " Hz");
}

void SetCleanLength(const ToneSettings& S, const TToneGen& Tone, RenderOptions& Options) {
  if (S.Duration)
    Options.LengthFrames = FramesIn(S.Duration->Length, FormatFromSettings(Tone, Options).Rate);
}

RenderOptions CleanOptions(const ToneSettings& S) {
  RenderOptions O;
  if (S.Frequency) O.Hertz = S.Frequency->Hertz;
  O.Rate = S.Rate;
  return O;
}

void ApplySettings(const ToneSettings& S, TToneGen& Tone, std::ostream& Warnings, Synthesis Synth) {
  if (S.FormPath) LoadForm("--form", *S.FormPath, Tone);
  if (S.Frequency) {
    Tone.SetFrequency(ClassicHertz(S.Frequency->Hertz));
    if (Synth == Synthesis::Classic && ClassicHertz(S.Frequency->Hertz) != S.Frequency->Hertz)
      Warnings << "tonegen: --frequency: " << DescribeClassicHertz(S.Frequency->Text) << '\n';
  }
  if (S.Note) {
    const int32_t Octave = Tone.Octave();
    if (Tone.SetNote(*S.Note) == 0)
      throw UsageError("--note '" + *S.Note + "': " + NoteFailure(*S.Note, Octave));
  }
  // The component holds 10..32767 ms; a clean render's own length goes in
  // its options (CleanLengthFrames).
  if (S.Duration)
    Tone.SetDuration(static_cast<int16_t>(
        std::clamp<int64_t>(S.Duration->Length.count() / 1000, kMinDuration, kMaxDuration)));
  if (S.Waveform) Tone.SetWaveform(*S.Waveform);
  for (const RangedProperty& P : kLevels) ApplyRanged(Tone, P, S);
  if (S.Bits) Tone.SetResolution(*S.Bits == 8 ? tg8Bit : tg16Bit);
  if (S.Rate && QualityAt(*S.Rate)) Tone.SetQuality(*QualityAt(*S.Rate));
  if (S.Stereo) Tone.SetStereo(*S.Stereo ? LTrue : LFalse);
  if (S.UseMultiplier) Tone.SetAMUseMultiplier(*S.UseMultiplier ? LTrue : LFalse);
  for (const auto& Partial : S.Partials) {
    if (const auto* P = std::get_if<PartialSetting>(&Partial)) ApplyPartial(Tone, *P);
    if (const auto* N = std::get_if<PartialNoteSetting>(&Partial)) ApplyPartialNote(Tone, *N);
  }
}

}  // namespace tonegen::cli
