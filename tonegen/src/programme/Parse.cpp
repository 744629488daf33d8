// Programme text: lines into steps, and the command's options folded in.
#include <charconv>
#include <cmath>

#include "programme/Text.h"
#include "tonegen/Engine.h"
#include "tonegen/ToneFormat.h"
#include "tonegen/Waveforms.h"
#include "tonegen/programme/Parse.h"

namespace tonegen {
namespace {

using detail::Quoted;
using std::chrono::microseconds;

// Enough for any real use; with the 16 MiB file cap this bounds what a
// programme holds to a few hundred megabytes.
constexpr std::size_t kMaxSteps = kMaxProgrammeSteps;
// And what a block's further passes hold, voices and written frequencies
// counted: a few lines make a million steps only by a repeat, and those
// copies stay well within the memory a reader may take.
constexpr std::size_t kMaxRepeatedBytes = std::size_t{64} << 20;
constexpr int kStartOctave = 4;  // a new component's

struct Word {
  std::string_view Text;
  int Column;  // 1-based
};

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }
using detail::IsDigit;

// Splits a line into words; a word that begins with '#' ends the line.
std::vector<Word> SplitWords(std::string_view Line) {
  std::vector<Word> Words;
  std::size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && IsBlank(Line[i])) ++i;
    if (i >= Line.size() || Line[i] == '#') break;
    const std::size_t Start = i;
    while (i < Line.size() && !IsBlank(Line[i])) ++i;
    Words.push_back({Line.substr(Start, i - Start), static_cast<int>(Start) + 1});
  }
  return Words;
}

// DIGITS[.DIGITS]: the length of the number at the start of Text, 0 if none.
std::size_t DecimalLength(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size() && IsDigit(Text[i])) ++i;
  if (i == 0) return 0;
  if (i < Text.size() && Text[i] == '.') {
    std::size_t j = i + 1;
    while (j < Text.size() && IsDigit(Text[j])) ++j;
    if (j == i + 1) return 0;  // "3." is not a number
    i = j;
  }
  return i;
}

// The nearest double to DIGITS[.DIGITS]; far below 1 it is 0, far above
// it saturates (from_chars reports both as out of range).
double ToNumber(std::string_view Digits) {
  double Value = 0;
  const auto [Ptr, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
  if (Ec == std::errc::result_out_of_range)
    return Digits.find_first_not_of("0.") < Digits.find('.') ? HUGE_VAL : 0.0;
  return Value;
}

// Compares two DIGITS[.DIGITS] exactly, as written: -1, 0 or 1. So
// 19.9999999999999999999 is below 20 though the nearest double is 20.
int CompareDecimal(std::string_view A, std::string_view B) {
  const auto Split = [](std::string_view T) {
    const std::size_t Dot = T.find('.');
    std::string_view Whole = T.substr(0, Dot);
    std::string_view Fraction = Dot == std::string_view::npos ? "" : T.substr(Dot + 1);
    while (!Whole.empty() && Whole[0] == '0') Whole.remove_prefix(1);
    while (!Fraction.empty() && Fraction.back() == '0') Fraction.remove_suffix(1);
    return std::pair{Whole, Fraction};
  };
  const auto [AWhole, AFraction] = Split(A);
  const auto [BWhole, BFraction] = Split(B);
  if (AWhole.size() != BWhole.size()) return AWhole.size() < BWhole.size() ? -1 : 1;
  if (const int C = AWhole.compare(BWhole)) return C < 0 ? -1 : 1;
  if (const int C = AFraction.compare(BFraction)) return C < 0 ? -1 : 1;
  return 0;
}

bool EqualsLower(std::string_view A, std::string_view Lower) {
  if (A.size() != Lower.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char C = A[i];
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Lower[i]) return false;
  }
  return true;
}

// "440Hz" and "440hz" read as 440.
std::string_view WithoutHertz(std::string_view Text) {
  if (Text.size() > 2 && IsDigit(Text[0]) && EqualsLower(Text.substr(Text.size() - 2), "hz"))
    Text.remove_suffix(2);
  return Text;
}

std::string FormatHours(microseconds Length) {
  return std::to_string(std::chrono::duration_cast<std::chrono::hours>(Length).count()) + " h";
}

// A value a line gives, and where, so a second one and a conflict can be
// reported at the word.
template <typename T>
struct Given {
  std::optional<T> Value;
  int Column = 0;
  explicit operator bool() const { return Value.has_value(); }
  const T& operator*() const { return *Value; }
  const T* operator->() const { return &*Value; }
};

// A beat as written: its kind and its ends (one for a steady beat).
struct BeatGiven {
  BeatKind Kind = BeatKind::Binaural;
  double From = 0;
  std::optional<double> To;
  std::string Written;  // "beat=10..4", for messages
};
// A gain as written: its ends in dB.
struct GainGiven {
  double From = 0;
  std::optional<double> To;
};

// What one voice of a line sets besides its pitch; also what 'default' sets.
struct VoiceSettings {
  Given<std::pair<TTGWave, NoiseColour>> Waveform;
  Given<int16_t> LeftLevel;
  Given<int16_t> RightLevel;
  Given<std::shared_ptr<StepForm>> Form;
  Given<BeatGiven> Beat;
  Given<GlideCurve> Glide;
  Given<RampCurve> Curve;
  Given<double> Duty;
  Given<microseconds> Edge;
  Given<microseconds> Fade;
  Given<GainGiven> Gain;
  Given<Synthesis> Synth;
};
// What belongs to the whole step, written once anywhere on its line.
struct StepWide {
  Given<microseconds> Length;
  Given<microseconds> Crossfade;
};

// Later 'default' lines change only what they give.
template <typename T>
void Merge(Given<T>& Into, const Given<T>& From) {
  if (From) Into = From;
}
void Merge(VoiceSettings& Into, const VoiceSettings& From) {
  Merge(Into.Waveform, From.Waveform);
  Merge(Into.LeftLevel, From.LeftLevel);
  Merge(Into.RightLevel, From.RightLevel);
  Merge(Into.Form, From.Form);
  Merge(Into.Beat, From.Beat);
  Merge(Into.Glide, From.Glide);
  Merge(Into.Curve, From.Curve);
  Merge(Into.Duty, From.Duty);
  Merge(Into.Edge, From.Edge);
  Merge(Into.Fade, From.Fade);
  Merge(Into.Gain, From.Gain);
  Merge(Into.Synth, From.Synth);
}

// A waveform word as the model holds it: the component's waveform and, for
// its noise, the colour.
struct WaveName {
  TTGWave Wave;
  NoiseColour Colour;
};
constexpr char kSettingList[] =
    "left=, right=, form=, beat=, pulse=, monaural=, duty=, edge=, glide=, curve=, fade=, "
    "crossfade=, gain= or synthesis=";
constexpr char kCurveList[] = "exponential, linear, ease-in, ease-out, ease-in-out or sigmoid";

std::optional<WaveName> FindWave(std::string_view T) {
  const WaveformWord* Word = FindWaveformWord(T);
  if (!Word) return std::nullopt;
  const NoiseColour Colour = Word->Clean == engine::Wave::PinkNoise    ? NoiseColour::Pink
                             : Word->Clean == engine::Wave::BrownNoise ? NoiseColour::Brown
                                                                       : NoiseColour::White;
  return WaveName{Word->Waveform, Colour};
}

std::optional<RampCurve> CurveFromName(std::string_view Name) {
  if (Name == "exp") return RampCurve::Exponential;
  for (const RampCurve C : {RampCurve::Exponential, RampCurve::Linear, RampCurve::EaseIn,
                            RampCurve::EaseOut, RampCurve::EaseInOut, RampCurve::Sigmoid})
    if (Name == RampCurveName(C)) return C;
  return std::nullopt;
}

// A length as written, or why not and where in the word.
struct LengthReading {
  std::optional<microseconds> Value;
  std::string Reason;
  int Offset = 0;
};

// NUMBER UNIT as a length of at least Min (a bare 0 when Min is 0).
LengthReading ReadLengthText(std::string_view T, microseconds Min) {
  const auto Refuse = [](std::string Reason, int Offset = 0) {
    return LengthReading{std::nullopt, std::move(Reason), Offset};
  };
  const std::size_t Number = DecimalLength(T);
  const std::string_view Unit = T.substr(Number);
  if (Number == 0) return Refuse(Quoted(T) + " is not a length (a number and ms, s, m or h)");
  if (Unit.empty()) {
    if (Min.count() == 0 && ToNumber(T) == 0) return {microseconds(0), {}, 0};
    return Refuse("length " + Quoted(T) + " needs a unit (ms, s, m or h)");
  }
  long double PerUnit = 0;  // microseconds
  if (Unit == "ms")
    PerUnit = 1e3L;
  else if (Unit == "s")
    PerUnit = 1e6L;
  else if (Unit == "m")
    PerUnit = 60e6L;
  else if (Unit == "h")
    PerUnit = 3600e6L;
  else
    return Refuse("unknown unit " + Quoted(Unit) + " in length " + Quoted(T) + " (ms, s, m or h)",
                  static_cast<int>(Number));
  const long double Micros = std::round(ToNumber(T.substr(0, Number)) * PerUnit);
  if (Micros > static_cast<long double>(kMaxStepLength.count()))
    return Refuse("length " + Quoted(T) + " is above " + FormatHours(kMaxStepLength));
  if (Micros < static_cast<long double>(Min.count()))
    return Refuse("length " + Quoted(T) + " is below 1 ms");
  return {microseconds(static_cast<int64_t>(Micros)), {}, 0};
}

// What a parsed step holds in memory, near enough.
std::size_t StepBytes(const ProgrammeStep& Step) {
  std::size_t Bytes = sizeof(ProgrammeStep) + Step.Pitch.size();
  for (const StepVoice& Layer : Step.Layers) Bytes += sizeof(StepVoice) + Layer.Pitch.size();
  return Bytes;
}

// Words of a line's voices, split at each '+'.
using VoiceWords = std::vector<Word>;

class Parser {
 public:
  Parser(std::string_view Text, const std::string& Source) : FText(Text), FSource(Source) {}

  Programme Run() {
    Programme Prog;
    Prog.Source = FSource;
    // A byte-order mark is not part of the first line.
    if (FText.substr(0, 3) == "\xEF\xBB\xBF") FText.remove_prefix(3);
    int LineNumber = 0;
    std::size_t Start = 0;
    while (Start <= FText.size()) {
      const std::size_t End = FText.find('\n', Start);
      const std::string_view Line =
          FText.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
      ++LineNumber;
      ParseLine(Line, LineNumber, Prog);
      if (End == std::string_view::npos) break;
      Start = End + 1;
    }
    if (!FOpen.empty())
      throw ProgrammeError(FSource, FOpen.back().Line, FOpen.back().Column,
                           "'repeat' has no 'end' (the file ends inside the block)");
    if (Prog.Steps.empty()) throw ProgrammeError(FSource, 0, 0, "the programme has no steps");
    return Prog;
  }

 private:
  // A 'repeat' line whose 'end' has not come yet.
  struct OpenBlock {
    std::size_t FirstStep;
    uint32_t Times;
    int Line;
    int Column;
    std::size_t Index;  // in Programme::Blocks
    std::shared_ptr<const ProgrammeBed> OuterBed;
  };

  [[noreturn]] void Fail(int Column, const std::string& Reason) const {
    throw ProgrammeError(FSource, FLine, Column, Reason);
  }

  void ParseLine(std::string_view Line, int LineNumber, Programme& Prog) {
    FLine = LineNumber;
    const std::vector<Word> Words = SplitWords(Line);
    if (Words.empty()) return;
    const std::string_view Key = Words[0].Text;
    if (Key == "default") {
      if (Words.size() == 1) Fail(Words[0].Column, "'default' needs a length, a waveform or a setting");
      StepWide Wide;
      const VoiceWords All(Words.begin() + 1, Words.end());
      if (const Word* Plus = FindPlus(All)) Fail(Plus->Column, "'default' sets one voice: no '+'");
      const VoiceSettings S = ReadSettings(All, 0, &Wide);
      Merge(FDefaults, S);
      Merge(FDefaultStep.Length, Wide.Length);
      Merge(FDefaultStep.Crossfade, Wide.Crossfade);
      return;
    }
    if (Key == "background") return ReadBackground(Words);
    if (Key == "repeat") return OpenRepeat(Words, Prog);
    if (Key == "end") return CloseRepeat(Words, Prog);
    if (Key == "swap" || Key == "normalize") {
      if (Words.size() > 1) Fail(Words[1].Column, Quoted(Key) + " takes nothing after it");
      OnceForProgramme(Words[0]);
      (Key == "swap" ? Prog.Swap : Prog.Normalize) = true;
      return;
    }
    if (Key == "ramp" || Key == "fade-out" || Key == "max-gain") {
      if (Words.size() != 2)
        Fail(Words[0].Column, Quoted(Key) + (Key == "max-gain" ? " needs one gain (-6dB)"
                                                               : " needs one length (20ms, 10m)"));
      OnceForProgramme(Words[0]);
      if (Key == "max-gain") {
        const std::optional<double> Db = ReadGainDb(Words[1].Text);
        if (!Db) Fail(Words[1].Column, GainRefusal(Words[1].Text));
        Prog.MaxGainDb = *Db;
      } else {
        const microseconds Length = ReadLength(Words[1].Text, Words[1].Column, microseconds(0));
        if (Key == "ramp" && Length > kMaxEdgeRamp)
          Fail(Words[1].Column, "ramp " + Quoted(Words[1].Text) + " is longer than " +
                                    detail::FormatNumber(kMaxEdgeRamp.count() / 1e6) + " s");
        (Key == "ramp" ? Prog.EdgeRamp : Prog.FadeOut) = Length;
      }
      return;
    }
    if (Prog.Steps.size() >= kMaxSteps)
      Fail(Words[0].Column, "more than " + std::to_string(kMaxSteps) + " steps");

    const std::vector<VoiceWords> Groups = SplitVoices(Words);
    ProgrammeStep Step;
    Step.Line = LineNumber;
    StepWide Wide;
    std::vector<VoiceSettings> Said(Groups.size());
    for (std::size_t g = 0; g < Groups.size(); ++g) {
      StepVoice& Voice = g == 0 ? static_cast<StepVoice&>(Step) : Step.Layers.emplace_back();
      const std::size_t First = ReadVoicePitch(Groups[g], Voice);
      Said[g] = ReadSettings(Groups[g], First, &Wide);
    }
    const auto Pick = [](const auto& Line, const auto& Default) { return Line ? Line : Default; };
    const int At = Words[0].Column;
    const auto Length = Pick(Wide.Length, FDefaultStep.Length);
    if (!Length)
      Fail(At, "the step has no length: give one (3m, 90s, 500ms) or a 'default' line before it");
    Step.Length = *Length;
    Step.Crossfade = Pick(Wide.Crossfade, FDefaultStep.Crossfade).Value.value_or(kDefaultCrossfade);
    for (std::size_t g = 0; g < Groups.size(); ++g)
      ResolveVoice(Groups[g], Said[g], FDefaults, Step.Length, Step.Voice(g), Prog);
    Step.Background = FBed;
    if (const char* Why = NeedsClean(Step)) Fail(At, std::string(Why) + " needs synthesis=clean");
    Prog.Steps.push_back(std::move(Step));
  }

  static const Word* FindPlus(const VoiceWords& Words) {
    for (const Word& W : Words)
      if (W.Text == "+") return &W;
    return nullptr;
  }

  // The words of each voice: split at every '+', none empty, at most
  // kMaxVoices.
  std::vector<VoiceWords> SplitVoices(const std::vector<Word>& Words, std::size_t From = 0) {
    std::vector<VoiceWords> Groups(1);
    int PlusColumn = Words[From].Column;
    for (std::size_t i = From; i < Words.size(); ++i) {
      if (Words[i].Text != "+") {
        Groups.back().push_back(Words[i]);
        continue;
      }
      if (Groups.back().empty()) Fail(Words[i].Column, "'+' needs a voice before it");
      if (Groups.size() == kMaxVoices)
        Fail(Words[i].Column, "more than " + std::to_string(kMaxVoices) + " voices on one line");
      PlusColumn = Words[i].Column;
      Groups.emplace_back();
    }
    if (Groups.back().empty()) Fail(PlusColumn, "'+' needs a voice after it");
    return Groups;
  }

  // A voice's first word: its pitch, unless it is noise said by its colour
  // (or a setting) with no pitch at all. Returns where its settings start.
  std::size_t ReadVoicePitch(const VoiceWords& Words, StepVoice& Voice) {
    const Word& W = Words[0];
    if (FindWave(W.Text) || W.Text.find('=') != std::string_view::npos) return 0;
    Voice.Pitch = std::string(W.Text);
    ReadPitch(W, Voice);
    return 1;
  }

  // A voice's settings from its line and the defaults, checked.
  void ResolveVoice(const VoiceWords& Words, const VoiceSettings& S, const VoiceSettings& D,
                    microseconds Length, StepVoice& V, Programme& Prog) {
    const auto Pick = [](const auto& Line, const auto& Default) { return Line ? Line : Default; };
    const int At = Words[0].Column;
    if (const auto Wave = Pick(S.Waveform, D.Waveform)) std::tie(V.Waveform, V.Noise) = *Wave;
    if (V.Pitch.empty() && V.Waveform != tgNoise)
      Fail(At, "a tone needs its frequency first (or a noise: noise, white, pink, brown)");
    V.LeftLevel = Pick(S.LeftLevel, D.LeftLevel).Value.value_or(kMaxPercent);
    V.RightLevel = Pick(S.RightLevel, D.RightLevel).Value.value_or(kMaxPercent);
    V.Form = Pick(S.Form, D.Form).Value.value_or(nullptr);
    const std::optional<RampCurve> Curve = Pick(S.Curve, D.Curve).Value;
    V.Glide = S.Glide   ? *S.Glide
              : S.Curve ? *S.Curve
              : D.Glide ? *D.Glide
                        : Curve.value_or(RampCurve::Exponential);
    V.BeatCurve = V.GainCurve = Curve.value_or(RampCurve::Exponential);
    V.Fade = Pick(S.Fade, D.Fade).Value.value_or(microseconds(0));
    const Given<GainGiven> Gain = Pick(S.Gain, D.Gain);
    if (Gain) {
      V.GainDb = Gain->From;
      V.EndGainDb = Gain->To;
    }
    V.Synth = Pick(S.Synth, D.Synth).Value.value_or(V.Form ? Synthesis::Classic : Synthesis::Clean);
    V.DutyPercent = Pick(S.Duty, D.Duty).Value.value_or(kDefaultPulseDutyPercent);
    V.Edge = Pick(S.Edge, D.Edge).Value.value_or(kDefaultPulseEdge);

    if (2 * V.Fade > Length)
      Fail(Pick(S.Fade, D.Fade).Column,
           "fade " + FormatClockWord(V.Fade) + " in and out is longer than the step");
    const Given<BeatGiven> Beat = Pick(S.Beat, D.Beat);
    if (Beat) {
      V.BeatType = Beat->Kind;
      V.Beat = Beat->From;
      V.EndBeat = Beat->To;
      CheckBeat(V, *Beat, Beat.Column);
    }
    if ((S.Duty || S.Edge) && V.BeatType != BeatKind::Isochronic)
      Fail(S.Duty ? S.Duty.Column : S.Edge.Column,
           std::string(S.Duty ? "duty=" : "edge=") + " shapes an isochronic pulse: give pulse=HZ");
    if (V.Waveform == tgNoise && V.EndFrequency) Fail(At, "a glide needs a tone, not noise");
    if (V.Waveform == tgNoise && V.Beat > 0 && V.BeatType != BeatKind::Isochronic)
      Fail(At, "a beat needs a tone, not noise");
    // A classic tone's range, compared as written (a classic glide is
    // refused with its reason below).
    if (V.Synth == Synthesis::Classic && !V.Pitch.empty() && IsDigit(V.Pitch[0]) &&
        !V.EndFrequency) {
      try {
        ReadToneFrequency(V.Pitch, Synthesis::Classic);
      } catch (const std::invalid_argument& E) {
        Fail(At, E.what());
      }
    }
    if (V.Synth == Synthesis::Classic && !V.Pitch.empty() && !V.EndFrequency &&
        ClassicHertz(V) != V.Frequency)
      Prog.Warnings.push_back(FSource + ":" + std::to_string(FLine) + ":" + std::to_string(At) +
                              ": " + DescribeClassicHertz(V.Pitch));
  }

  // A beat's ends: above 0 where they must be, and the tones it makes
  // within the highest frequency.
  void CheckBeat(const StepVoice& V, const BeatGiven& Beat, int Column) {
    const double Low = std::min(Beat.From, Beat.To.value_or(Beat.From));
    const double High = std::max(Beat.From, Beat.To.value_or(Beat.From));
    if (V.BeatType != BeatKind::Binaural && Low <= 0)
      Fail(Column, Beat.Written + (V.BeatType == BeatKind::Isochronic
                                       ? ": a pulse needs a rate above 0 Hz"
                                       : ": a monaural beat needs a beat above 0 Hz"));
    if (Beat.To && V.BeatCurve == RampCurve::Exponential && Low <= 0)
      Fail(Column, Beat.Written +
                       " cannot move exponentially to or from 0 Hz: give a curve "
                       "(curve=linear, ease-in, ...)");
    if (V.BeatType == BeatKind::Isochronic) {
      if (High > kMaxPulseHertz)
        Fail(Column, Beat.Written + ": a pulse goes at most " +
                         detail::FormatNumber(kMaxPulseHertz) + " times a second");
      return;
    }
    // Beats are clean: the rate's half is checked when it is rendered.
    const double Top = std::max(V.Frequency, V.EndFrequency.value_or(0)) + High;
    if (High > 0 && Top > engine::kMaxHertz)
      Fail(Column, Beat.Written + " takes " +
                       (V.BeatType == BeatKind::Binaural ? "the right ear" : "the upper tone") +
                       " to " + detail::FormatNumber(Top) + " Hz, above " +
                       std::to_string(engine::kMaxHertz));
  }

  void OnceForProgramme(const Word& W) {
    for (const auto& [Key, Line] : FProgrammeLines)
      if (Key == W.Text)
        Fail(W.Column, Quoted(W.Text) + " is given once per programme (line " +
                           std::to_string(Line) + " gave it)");
    FProgrammeLines.emplace_back(std::string(W.Text), FLine);
  }

  // 'background off', or the voices of a bed.
  void ReadBackground(const std::vector<Word>& Words) {
    if (Words.size() == 1)
      Fail(Words[0].Column, "'background' needs its voices (pink gain=-20dB) or 'off'");
    if (Words[1].Text == "off") {
      if (Words.size() > 2) Fail(Words[2].Column, "'background off' takes nothing after it");
      FBed = nullptr;
      return;
    }
    auto Bed = std::make_shared<ProgrammeBed>();
    Bed->Line = FLine;
    const std::vector<VoiceWords> Groups = SplitVoices(Words, 1);
    for (const VoiceWords& Group : Groups) {
      StepVoice& V = Bed->Voices.emplace_back();
      const std::size_t First = ReadVoicePitch(Group, V);
      StepWide Wide;
      const VoiceSettings S = ReadSettings(Group, First, &Wide);
      for (const int Column : {Wide.Length.Column, Wide.Crossfade.Column})
        if (Column)
          Fail(Column, "a background lasts while the steps under it play: no length or crossfade");
      const auto Refuse = [&](int Column, const char* What) {
        if (Column) Fail(Column, std::string("a background is steady: no ") + What);
      };
      Refuse(S.Fade.Column, "fade");
      Refuse(S.Form.Column, "form");
      Refuse(S.Synth && *S.Synth == Synthesis::Classic ? S.Synth.Column : 0, "classic synthesis");
      Refuse(S.Beat && S.Beat->To ? S.Beat.Column : 0, "beat ramp");
      Refuse(S.Gain && S.Gain->To ? S.Gain.Column : 0, "gain ramp");
      Refuse(S.Glide.Column, "glide");
      Refuse(S.Curve.Column, "curve");
      if (V.EndFrequency) Fail(Group[0].Column, "a background is steady: no glide");
      Programme Unused;
      ResolveVoice(Group, S, VoiceSettings{}, kMaxStepLength, V, Unused);
    }
    FBed = std::move(Bed);
  }

  void OpenRepeat(const std::vector<Word>& Words, Programme& Prog) {
    if (Words.size() != 2) Fail(Words[0].Column, "'repeat' needs how many times: 'repeat 3'");
    const Word& N = Words[1];
    uint64_t Times = 0;
    const auto [Ptr, Ec] = std::from_chars(N.Text.data(), N.Text.data() + N.Text.size(), Times);
    if (Ec == std::errc::result_out_of_range && Ptr == N.Text.data() + N.Text.size())
      Times = UINT64_MAX;
    else if (N.Text.empty() || N.Text[0] == '-' || Ec != std::errc() ||
             Ptr != N.Text.data() + N.Text.size())
      Fail(N.Column, "repeat " + Quoted(N.Text) + " is not a whole number of times");
    if (Times < 1 || Times > kMaxBlockTimes)
      Fail(N.Column, "repeat " + detail::Shown(N.Text) + ": a block repeats 1 to " +
                         std::to_string(kMaxBlockTimes) + " times");
    if (FOpen.size() >= static_cast<std::size_t>(kMaxBlockDepth))
      Fail(Words[0].Column, "blocks nest at most " + std::to_string(kMaxBlockDepth) + " deep");
    Prog.Blocks.push_back({Prog.Steps.size(), 0, static_cast<uint32_t>(Times), FLine,
                           static_cast<int>(FOpen.size())});
    FOpen.push_back({Prog.Steps.size(), static_cast<uint32_t>(Times), FLine, N.Column,
                     Prog.Blocks.size() - 1, FBed});
  }

  void CloseRepeat(const std::vector<Word>& Words, Programme& Prog) {
    if (Words.size() > 1) Fail(Words[1].Column, "'end' takes nothing after it");
    if (FOpen.empty()) Fail(Words[0].Column, "'end' without a 'repeat' before it");
    const OpenBlock Block = FOpen.back();
    FOpen.pop_back();
    const std::size_t Pass = Prog.Steps.size() - Block.FirstStep;
    if (Pass == 0)
      Fail(Words[0].Column, "the block from line " + std::to_string(Block.Line) + " has no steps");
    // Checked before a step is copied: a block repeated a billion times is
    // refused here, not after memory runs out.
    if (static_cast<uint64_t>(Pass) * Block.Times > kMaxSteps - Block.FirstStep)
      throw ProgrammeError(FSource, Block.Line, Block.Column,
                           "repeat " + std::to_string(Block.Times) + " makes more than " +
                               std::to_string(kMaxSteps) + " steps");
    std::size_t PassBytes = 0;
    for (std::size_t i = 0; i < Pass; ++i) PassBytes += StepBytes(Prog.Steps[Block.FirstStep + i]);
    if (PassBytes * (Block.Times - 1) > kMaxRepeatedBytes - FRepeatedBytes)
      throw ProgrammeError(FSource, Block.Line, Block.Column,
                           "repeat " + std::to_string(Block.Times) + " makes more than " +
                               std::to_string(kMaxRepeatedBytes >> 20) + " MiB of repeated steps");
    FRepeatedBytes += PassBytes * (Block.Times - 1);
    Prog.Steps.reserve(Block.FirstStep + Pass * Block.Times);
    for (uint32_t t = 1; t < Block.Times; ++t)
      for (std::size_t i = 0; i < Pass; ++i) Prog.Steps.push_back(Prog.Steps[Block.FirstStep + i]);
    Prog.Blocks[Block.Index].StepCount = Pass;
    FBed = Block.OuterBed;  // a background set inside a block ends with it
  }

  static std::string FormatClockWord(microseconds Length) {
    return detail::FormatNumber(static_cast<double>(Length.count()) / 1000) + " ms";
  }

  static std::string GainRefusal(std::string_view Value) {
    return "gain " + Quoted(Value) + " is not a gain in dB (" + detail::FormatNumber(kMinGainDb) +
           "dB to +" + detail::FormatNumber(kMaxGainDb) + "dB)";
  }

  // The first word: HERTZ, NOTE, or FROM..TO of either for a glide.
  void ReadPitch(const Word& W, StepVoice& Step) {
    const std::size_t Dots = W.Text.find("..");
    if (Dots == std::string_view::npos) {
      Step.Frequency = ReadHertz({W.Text, W.Column});
      return;
    }
    Step.Frequency = ReadHertz({W.Text.substr(0, Dots), W.Column});
    const Word To{W.Text.substr(Dots + 2), W.Column + static_cast<int>(Dots) + 2};
    if (To.Text.empty()) Fail(To.Column, "glide " + Quoted(W.Text) + " needs a frequency after '..'");
    Step.EndFrequency = ReadHertz(To);
  }

  // Within the clean reach: a classic voice's narrower range is checked
  // once its synthesis is known (ResolveVoice), the rate's half when the
  // programme is rendered.
  double ReadHertz(const Word& W) {
    if (!W.Text.empty() && IsDigit(W.Text[0])) {
      try {
        return ReadToneFrequency(W.Text, Synthesis::Clean);
      } catch (const std::invalid_argument& E) {
        Fail(W.Column, E.what());
      }
    }
    if (W.Text.empty()) Fail(W.Column, "a glide needs a frequency before '..'");
    // A note name is printable and nothing else: the note reader would
    // skip bytes around it.
    for (const char C : W.Text)
      if (static_cast<unsigned char>(C) <= 0x20 || static_cast<unsigned char>(C) >= 0x7F)
        Fail(W.Column, Quoted(W.Text) + " is not a frequency or a note name");
    const TNoteReading Note = ReadNoteName(std::string(W.Text), FOctave);
    if (!Note.Valid) Fail(W.Column, Quoted(W.Text) + " is not a frequency or a note name");
    if (Note.Frequency == 0)
      Fail(W.Column, "note " + Quoted(W.Text) + " lies above " + std::to_string(kMaxFrequency) +
                         " Hz");
    FOctave = Note.Octave;
    return Note.Frequency;
  }

  template <typename T>
  void Once(Given<T>& Slot, T Value, const Word& W, const std::string& What) {
    if (Slot) Fail(W.Column, "a second " + What + " " + Quoted(W.Text) + " on one line");
    Slot.Value = std::move(Value);
    Slot.Column = W.Column;
  }

  VoiceSettings ReadSettings(const VoiceWords& Words, std::size_t First, StepWide* Wide) {
    VoiceSettings S;
    for (std::size_t i = First; i < Words.size(); ++i) {
      const Word& W = Words[i];
      const std::string_view T = W.Text;
      const std::size_t Eq = T.find('=');
      if (Eq != std::string_view::npos) {
        ReadKeyValue(W, T.substr(0, Eq), T.substr(Eq + 1), S, *Wide);
      } else if (IsDigit(T[0]) || T[0] == '.' || T[0] == '-' || T[0] == '+') {
        Once(Wide->Length, ReadLength(W.Text, W.Column, kMinStepLength), W, "length");
      } else {
        const std::optional<WaveName> Found = FindWave(T);
        if (!Found) Fail(W.Column, "unknown waveform " + Quoted(T) + " (" +
                                 JoinWaveformNames(WaveformNames::All, ", ", " or ") + ")");
        Once(S.Waveform, std::pair{Found->Wave, Found->Colour}, W, "waveform");
      }
    }
    return S;
  }

  // NUMBER UNIT as a length of at least Min (a bare 0 when Min is 0).
  microseconds ReadLength(std::string_view T, int Column, microseconds Min) {
    const LengthReading R = ReadLengthText(T, Min);
    if (!R.Value) Fail(Column + R.Offset, R.Reason);
    return *R.Value;
  }

  // HZ or FROM..TO in hertz, "Hz" allowed after each.
  BeatGiven ReadBeat(std::string_view Key, std::string_view Value, int ValueColumn) {
    BeatGiven Beat;
    Beat.Kind = Key == "pulse"      ? BeatKind::Isochronic
                : Key == "monaural" ? BeatKind::Monaural
                                    : BeatKind::Binaural;
    Beat.Written = std::string(Key) + "=" + detail::Shown(Value);
    const std::size_t Dots = Value.find("..");
    const auto Hertz = [&](std::string_view Part) {
      const std::string_view H = WithoutHertz(Part);
      const std::size_t Number = DecimalLength(H);
      if (Number == 0 || Number != H.size())
        Fail(ValueColumn, std::string(Key == "pulse" ? "pulse" : "beat") + " " + Quoted(Value) +
                              " is not a frequency in hertz");
      return ToNumber(H);
    };
    if (Dots == std::string_view::npos) {
      Beat.From = Hertz(Value);
    } else {
      Beat.From = Hertz(Value.substr(0, Dots));
      Beat.To = Hertz(Value.substr(Dots + 2));
    }
    return Beat;
  }

  void ReadKeyValue(const Word& W, std::string_view Key, std::string_view Value, VoiceSettings& S,
                    StepWide& Wide) {
    const int ValueColumn = W.Column + static_cast<int>(Key.size()) + 1;
    const std::string Setting = std::string(Key) + "=";
    if (Key == "left" || Key == "right") {
      int Level = -1;
      const auto [Ptr, Ec] = std::from_chars(Value.data(), Value.data() + Value.size(), Level);
      if (Value.empty() || Ec != std::errc() || Ptr != Value.data() + Value.size() ||
          Value[0] == '-' || Level > kMaxPercent)
        Fail(ValueColumn, std::string(Key) + " level " + Quoted(Value) +
                              " is not a whole percentage 0..100");
      Once(Key == "left" ? S.LeftLevel : S.RightLevel, static_cast<int16_t>(Level), W, Setting);
    } else if (Key == "form") {
      if (Value.empty()) Fail(ValueColumn, "form= needs a file name");
      if (Value.find('\0') != std::string_view::npos)
        Fail(ValueColumn, "form name " + Quoted(Value) + " holds a NUL byte");
      auto Form = std::make_shared<StepForm>();
      Form->Path = std::string(Value);
      Form->Line = FLine;
      Form->Column = W.Column;
      Once(S.Form, std::move(Form), W, Setting);
    } else if (Key == "beat" || Key == "pulse" || Key == "monaural") {
      if (S.Beat && S.Beat->Kind != ReadBeat(Key, Value, ValueColumn).Kind)
        Fail(W.Column,
             "a second beat " + Quoted(W.Text) + " on one voice (one of beat=, pulse=, monaural=)");
      Once(S.Beat, ReadBeat(Key, Value, ValueColumn), W, Setting);
    } else if (Key == "duty") {
      const std::size_t Number = DecimalLength(Value);
      const double Percent = Number == Value.size() ? ToNumber(Value) : 0;
      if (Number == 0 || Number != Value.size() || Percent < 1 || Percent > 99)
        Fail(ValueColumn, "duty " + Quoted(Value) + " is not a percentage 1..99");
      Once(S.Duty, Percent, W, Setting);
    } else if (Key == "edge") {
      Once(S.Edge, ReadLength(Value, ValueColumn, microseconds(0)), W, Setting);
    } else if (Key == "glide" || Key == "curve") {
      const std::optional<RampCurve> Curve = CurveFromName(Value);
      if (!Curve)
        Fail(ValueColumn, std::string(Key) + " " + Quoted(Value) + " is not " + kCurveList);
      Once(Key == "glide" ? S.Glide : S.Curve, *Curve, W, Setting);
    } else if (Key == "fade") {
      Once(S.Fade, ReadLength(Value, ValueColumn, microseconds(0)), W, Setting);
    } else if (Key == "crossfade") {
      Once(Wide.Crossfade, ReadLength(Value, ValueColumn, microseconds(0)), W, Setting);
    } else if (Key == "gain") {
      // -30..-10dB: the unit after the end covers both.
      GainGiven Gain;
      const std::size_t Dots = Value.find("..");
      const std::optional<double> From = ReadGainDb(Value.substr(0, Dots));
      if (!From) Fail(ValueColumn, GainRefusal(Value));
      Gain.From = *From;
      if (Dots != std::string_view::npos) {
        const std::optional<double> To = ReadGainDb(Value.substr(Dots + 2));
        if (!To) Fail(ValueColumn, GainRefusal(Value));
        Gain.To = *To;
      }
      Once(S.Gain, Gain, W, Setting);
    } else if (Key == "synthesis") {
      const std::optional<Synthesis> Synth = SynthesisFromName(Value);
      if (!Synth) Fail(ValueColumn, "synthesis " + Quoted(Value) + " is not clean or classic");
      Once(S.Synth, *Synth, W, Setting);
    } else {
      Fail(W.Column, "unknown setting " + Quoted(Key) + " (" + kSettingList + ")");
    }
  }

  std::string_view FText;
  std::string FSource;
  int FLine = 0;
  int32_t FOctave = kStartOctave;
  VoiceSettings FDefaults;
  StepWide FDefaultStep;
  std::shared_ptr<const ProgrammeBed> FBed;                  // under the steps that follow
  std::vector<OpenBlock> FOpen;                              // innermost last
  std::size_t FRepeatedBytes = 0;  // what blocks' further passes hold (StepBytes)
  std::vector<std::pair<std::string, int>> FProgrammeLines;  // 'swap', 'ramp'...: word, line
};

}  // namespace

std::optional<double> ReadGainDb(std::string_view Text) {
  if (Text.size() > 2 && EqualsLower(Text.substr(Text.size() - 2), "db")) Text.remove_suffix(2);
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  const std::size_t Number = DecimalLength(Text);
  if (Number == 0 || Number != Text.size()) return std::nullopt;
  const double Db = Negative ? -ToNumber(Text) : ToNumber(Text);
  if (Db < kMinGainDb || Db > kMaxGainDb) return std::nullopt;
  return Db;
}

std::chrono::microseconds ReadProgrammeLength(std::string_view Text) {
  const LengthReading R = ReadLengthText(Text, microseconds(0));
  if (!R.Value) throw std::invalid_argument(R.Reason);
  return *R.Value;
}

double ReadFrequency(std::string_view Written) {
  return ReadFrequency(Written, kMinFrequency, kMaxFrequency);
}

double ReadFrequency(std::string_view Written, uint32_t MinHertz, uint32_t MaxHertz) {
  const std::string_view Text = WithoutHertz(Written);
  const std::size_t Number = DecimalLength(Text);
  if (Number == 0 || Number != Text.size())
    throw std::invalid_argument(Quoted(Written) + " is not a frequency (hertz, " +
                                std::to_string(MinHertz) + " to " + std::to_string(MaxHertz) +
                                ")");
  if (CompareDecimal(Text, std::to_string(MaxHertz)) > 0)
    throw std::invalid_argument("frequency " + detail::Shown(Text) + " is above " +
                                std::to_string(MaxHertz));
  if (CompareDecimal(Text, std::to_string(MinHertz)) < 0)
    throw std::invalid_argument("frequency " + detail::Shown(Text) + " is below " +
                                std::to_string(MinHertz));
  return ToNumber(Text);
}

double ReadToneFrequency(std::string_view Written, Synthesis Synth) {
  const std::string_view Text = WithoutHertz(Written);
  const std::size_t Number = DecimalLength(Text);
  const bool Classic = Synth == Synthesis::Classic;
  // Not a number at all: the reason alone.
  if (Number == 0 || Number != Text.size())
    return ReadFrequency(Written, engine::kMinHertz, engine::kMaxHertz);
  try {
    return Classic ? ReadFrequency(Written)
                   : ReadFrequency(Written, engine::kMinHertz, engine::kMaxHertz);
  } catch (const std::invalid_argument& E) {
    throw std::invalid_argument(
        std::string(E.what()) +
        (Classic ? " (classic synthesis takes " + std::to_string(kMinFrequency) + " to " +
                       std::to_string(kMaxFrequency) + " Hz)"
                 : " (clean synthesis takes " + std::to_string(engine::kMinHertz) +
                       " Hz to below half the rate)"));
  }
}

std::string DescribeClassicHertz(std::string_view Written) {
  const std::string_view Text = WithoutHertz(Written);
  return std::string(Text) + " Hz plays as " +
         std::to_string(
             ClassicHertz(ReadFrequency(Written, engine::kMinHertz, engine::kMaxHertz))) +
         " Hz (whole hertz)";
}

std::optional<Synthesis> SynthesisFromName(std::string_view Name) {
  if (Name == "clean") return Synthesis::Clean;
  if (Name == "classic") return Synthesis::Classic;
  return std::nullopt;
}

const char* StepWaveformName(const StepVoice& Step) {
  if (Step.Waveform == tgNoise && Step.Noise == NoiseColour::Pink) return "pink";
  if (Step.Waveform == tgNoise && Step.Noise == NoiseColour::Brown) return "brown";
  return WaveformName(Step.Waveform);
}

const char* SynthesisName(Synthesis Synth) {
  return Synth == Synthesis::Classic ? "classic" : "clean";
}

ProgrammeError::ProgrammeError(std::string Source, int Line, int Column, std::string Reason)
    : std::runtime_error(detail::Describe(Source, Line, Column, Reason)),
      FSource(std::move(Source)),
      FLine(Line),
      FColumn(Column),
      FReason(std::move(Reason)) {}

Programme ParseProgramme(std::string_view Text, const std::string& Source) {
  return Parser(Text, Source).Run();
}

}  // namespace tonegen
