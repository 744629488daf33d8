// A programme's frames: entries in playing order, each step's voices (and
// the bed under it) rendered by the clean engine or looped from the
// component's image, summed in floating point with their ramps, gates and
// crossfades, then given the programme's edge ramps and fade and
// quantised once.
#include "tonegen/programme/Renderer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "programme/ClassicLoop.h"
#include "programme/Rounding.h"
#include "programme/Text.h"
#include "tonegen/CleanSettings.h"
#include "tonegen/Engine.h"
#include "tonegen/Waveforms.h"
#include "tonegen/programme/Files.h"
#include "wav/ImageHeader.h"

namespace tonegen {
namespace {

using Frame = int64_t;  // a place in the playing, frames from its first
constexpr Frame kNever = INT64_MAX;
// Frames worked out at a time.
constexpr std::size_t kBlock = 1024;
// Requests from this long on are rounded on helper threads, in runs of
// this many samples: few hand-overs, and the crew close behind the mix.
constexpr std::size_t kCrewFrames = 16384;
constexpr std::size_t kCrewRunSamples = 32768;
// How far into a glide, ramp or noise a seek works out the export's own
// frames (the engine renders them to get there); further in it starts
// afresh.
constexpr int64_t kExactSeekSeconds = 30;
// A ramp the engine cannot glide along is followed in straight pieces this
// many to a ramp at least, and no shorter than 10 ms: far within 0.5 % of
// every curve.
constexpr Frame kPiecesPerRamp = 256;

bool IsClassic(const StepVoice& Voice) { return Voice.Synth == Synthesis::Classic; }

engine::Wave WaveOf(const StepVoice& Voice) {
  if (Voice.Waveform != tgNoise) return CleanWave(Voice.Waveform);
  switch (Voice.Noise) {
    case NoiseColour::Pink:
      return engine::Wave::PinkNoise;
    case NoiseColour::Brown:
      return engine::Wave::BrownNoise;
    default:
      return engine::Wave::WhiteNoise;
  }
}

// An S-shaped edge from 0 to 1 over u in 0..1 whose slope and curvature
// are 0 at both ends: a gate opened and closed along it adds no click.
double GateEdge(double u) {
  constexpr double kTwoPi = 6.283185307179586;
  return u - std::sin(kTwoPi * u) / kTwoPi;
}

}  // namespace

namespace detail::render {

// Adds Frames stereo frames of Tone at the gains G into Mix, two frames at
// a time in vectors: each sample's (tone * 32767) * gain + mix, as one at a
// time.
void AddSteady(const float* Tone, std::array<double, 2> G, double* Mix, std::size_t Frames) {
  typedef float F4 __attribute__((vector_size(16)));
  typedef double D4 __attribute__((vector_size(32)));
  const D4 Gains{G[0], G[1], G[0], G[1]};
  std::size_t i = 0;
  for (; i + 2 <= Frames; i += 2) {
    F4 T;
    D4 M;
    std::memcpy(&T, Tone + 2 * i, sizeof T);
    std::memcpy(&M, Mix + 2 * i, sizeof M);
    M += __builtin_convertvector(T, D4) * 32767.0 * Gains;
    std::memcpy(Mix + 2 * i, &M, sizeof M);
  }
  for (; i < Frames; ++i) {
    Mix[2 * i] += static_cast<double>(Tone[2 * i]) * 32767.0 * G[0];
    Mix[2 * i + 1] += static_cast<double>(Tone[2 * i + 1]) * 32767.0 * G[1];
  }
}

// One voice's share of an oscillator over time: which voice, over which
// frames its ramps run, and its isochronic gate's place.
struct Owner {
  const StepVoice* Voice = nullptr;
  int Part = 0;                 // 1: the upper tone of a monaural beat
  std::size_t Step = 0;         // its step, 0-based, for messages
  Frame RampStart = 0;          // the step's first frame; its ramps run from here
  Frame RampEnd = kNever;       // to here (a bed's never end)
  double Share = 1;             // a monaural beat's two tones share the voice's level
  double Gain0 = 1, Gain1 = 1;  // the gain ramp's ends, linear
  // The gate: pulses made up to Phase at frame PhaseFrame.
  double Phase = 0;
  Frame PhaseFrame = 0;

  explicit operator bool() const { return Voice != nullptr; }
  bool Bed() const { return RampEnd == kNever; }
  double Progress(Frame t) const {
    if (Bed() || t <= RampStart) return 0;
    if (t >= RampEnd) return 1;
    return static_cast<double>(t - RampStart) / static_cast<double>(RampEnd - RampStart);
  }
  double Beat(Frame t) const {
    const StepVoice& V = *Voice;
    return V.EndBeat ? RampAt(V.BeatCurve, V.Beat, *V.EndBeat, Progress(t)) : V.Beat;
  }
  // The tone's frequency in each ear at t; the ramps held outside the step.
  std::array<double, 2> Hertz(Frame t) const {
    const StepVoice& V = *Voice;
    const double u = Progress(t);
    const double F =
        V.EndFrequency ? RampAt(V.Glide, V.Frequency, *V.EndFrequency, u) : V.Frequency;
    if (V.Beat <= 0 && !V.EndBeat) return {F, F};
    switch (V.BeatType) {
      case BeatKind::Binaural:
        return {F, F + Beat(t)};
      case BeatKind::Monaural:
        return Part ? std::array{F + Beat(t), F + Beat(t)} : std::array{F, F};
      case BeatKind::Isochronic:
        break;
    }
    return {F, F};
  }
  // Whether the engine's own glide follows the ramps in one piece: a glide
  // of its curves under a steady beat (as programmes have always played).
  bool EngineGlides() const {
    const StepVoice& V = *Voice;
    const bool BeatMoves = V.EndBeat && V.BeatType != BeatKind::Isochronic;
    return !BeatMoves && (V.Glide == RampCurve::Exponential || V.Glide == RampCurve::Linear);
  }
  bool Ramps() const {
    const StepVoice& V = *Voice;
    return !Bed() && (V.EndFrequency || (V.EndBeat && V.BeatType != BeatKind::Isochronic));
  }

  // Whether GainAt is the same at every frame.
  bool Steady() const {
    const StepVoice& V = *Voice;
    return !V.EndGainDb && V.Fade.count() == 0 &&
           !(V.BeatType == BeatKind::Isochronic && V.Beat > 0);
  }
  // The pulse rate in hertz at t.
  double PulseAt(Frame t) const { return Beat(t); }
  // The gate's pulses from the step's start to t, counted from t's
  // neighbourhood: a trapezoid sum, exact for a steady rate.
  void SeekGate(Frame t, uint32_t Rate) {
    PhaseFrame = std::max(t, RampStart);
    Phase = 0;
    if (t <= RampStart) return;
    const Frame Span = std::min(t, RampEnd == kNever ? t : RampEnd) - RampStart;
    const int Pieces = Voice->EndBeat ? 4096 : 1;
    double Sum = 0;
    for (int i = 0; i < Pieces; ++i) {
      const Frame A = RampStart + Span * i / Pieces, B = RampStart + Span * (i + 1) / Pieces;
      Sum += (PulseAt(A) + PulseAt(B)) / 2 * static_cast<double>(B - A);
    }
    if (t > RampStart + Span) Sum += PulseAt(t) * static_cast<double>(t - RampStart - Span);
    Phase = Sum / Rate;
  }

  // The voice's gain in each ear at t, levels, ramp, fade and gate
  // included; frames in order (the gate counts its pulses as it goes).
  std::array<double, 2> GainAt(Frame t, uint32_t Rate) {
    const StepVoice& V = *Voice;
    double G = Share * (V.EndGainDb ? RampAt(V.GainCurve, Gain0, Gain1, Progress(t)) : Gain0);
    if (V.Fade.count() > 0 && !Bed()) {
      const Frame Fade = std::max<Frame>(
          1,
          std::min<Frame>(static_cast<Frame>(ToFrames(V.Fade, Rate)), (RampEnd - RampStart) / 2));
      if (t < RampStart || t >= RampEnd) return {0, 0};
      G *= std::min({1.0, static_cast<double>(t - RampStart) / static_cast<double>(Fade),
                     static_cast<double>(RampEnd - t) / static_cast<double>(Fade)});
    }
    if (V.BeatType == BeatKind::Isochronic && V.Beat > 0) G *= Gate(t, Rate);
    return {G * V.LeftLevel / 100.0, G * V.RightLevel / 100.0};
  }

  double Gate(Frame t, uint32_t Rate) {
    if (t < RampStart) return 0;  // the first pulse opens at the step's start
    const double R = PulseAt(t);
    if (t != PhaseFrame) {
      Phase += R / Rate * static_cast<double>(t - PhaseFrame);
      PhaseFrame = t;
    }
    const double x = Phase - std::floor(Phase);
    const double Duty = Voice->DutyPercent / 100;
    const double Edge =
        std::min({static_cast<double>(Voice->Edge.count()) / 1e6 * R, Duty / 2, (1 - Duty) / 2});
    if (x >= Duty) return 0;
    if (Edge <= 0) return 1;
    if (x < Edge) return GateEdge(x / Edge);
    if (x > Duty - Edge) return GateEdge((Duty - x) / Edge);
    return 1;
  }
};

// One sounding tone (or noise, or classic image) of the programme: the
// voice it plays, and across a crossfade the voice it goes on to play.
// Before Switch it follows Out's ramps, from Switch In's; over the window
// it weighs (1 - w) of Out's gain and w of In's, w the engine's crossfade
// weight. A tone that goes on from one step to the next (the same tone
// where one ends and the next starts) is one oscillator: it keeps its
// phase, and a crossfade between the two is a change of gain alone.
struct Oscillator {
  Owner Out, In;
  Frame WindowStart = 0, WindowEnd = 0;  // the crossfade
  // Sent away whole in the middle of its crossfade (a jump): it fades out
  // over these frames, as it sounds.
  Frame LeaveStart = kNever, LeaveEnd = kNever;
  Frame Switch = 0;      // where In's ramps take over
  Frame Begin = 0;       // its first frame
  Frame NextChange = 0;  // its engine voice's next piece starts here
  bool Started = false;
  std::unique_ptr<engine::Renderer> Engine;
  std::unique_ptr<detail::ClassicVoice> Classic;
  engine::Voice Form;  // a clean form's voice, begun again every Period frames
  Frame Period = 0;

  // The owner whose ramps rule at t.
  const Owner& Ruling(Frame t) const { return (In && (t >= Switch || !Out)) ? In : Out; }
  // Gone after the window when nothing comes in.
  Frame End() const { return std::min(In ? kNever : WindowEnd, LeaveEnd); }
  double Leaving(Frame f) const {
    if (f < LeaveStart) return 1;
    if (f >= LeaveEnd) return 0;
    return 1 - engine::CrossfadeWeight(static_cast<double>(f - LeaveStart) /
                                       static_cast<double>(LeaveEnd - LeaveStart));
  }
};

// A crossfade: from Start to End, centred on Boundary where the steps meet.
struct Window {
  Frame Start = 0, End = 0, Boundary = 0;
};

}  // namespace detail::render

using namespace detail::render;

uint32_t ProgrammeRate(const Programme& Prog, std::optional<uint32_t> Asked) {
  // Each classic step's image rate, asked of its settings once.
  std::vector<uint32_t> ImageRates(Prog.Steps.size(), 0);  // 0 for clean steps
  std::optional<uint32_t> Shared;  // the classic images' one rate, if they have one
  bool Mixed = false;
  for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
    if (!IsClassic(Prog.Steps[i])) continue;
    TToneGen Tone;
    if (HasForm(Prog.Steps[i])) ApplyStoredForm(*Prog.Steps[i].Form->Bytes, Tone);
    ImageRates[i] = detail::ImageFormat(Tone).Rate;
    if (Shared && *Shared != ImageRates[i]) Mixed = true;
    Shared = ImageRates[i];
  }
  const uint32_t Playing = Asked ? *Asked : (Shared && !Mixed ? *Shared : kCleanProgrammeRate);
  for (std::size_t i = 0; i < Prog.Steps.size() && !detail::ResamplesClassicImages(); ++i) {
    const ProgrammeStep& Step = Prog.Steps[i];
    const uint32_t Rate = ImageRates[i];
    if (Rate != 0 && Rate != Playing)
      throw ProgrammeError(
          Prog.Source, Step.Line, 0,
          "this classic step's image is " + std::to_string(Rate) +
              " Hz but the programme plays at " + std::to_string(Playing) +
              " Hz (this build cannot resample classic images; use synthesis=clean)");
  }
  // A tone at or above half the rate cannot be played: it would be silent
  // or another tone. Refused before anything plays.
  const double Half = Playing / 2.0;
  for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
    const ProgrammeStep& Step = Prog.Steps[i];
    const auto Check = [&](const StepVoice& V, const char* Where) {
      if (V.Waveform == tgNoise) return;
      const double Beat = std::max(V.Beat, V.EndBeat.value_or(0));
      const double Top = std::max(V.Frequency, V.EndFrequency.value_or(0)) +
                         (V.BeatType == BeatKind::Isochronic ? 0 : Beat);
      if (Top >= Half)
        throw ProgrammeError(
            Prog.Source, Step.Line, 0,
            "step " + std::to_string(i + 1) + Where + " reaches " + detail::FormatNumber(Top) +
                " Hz, at or above half the programme's rate (" + std::to_string(Playing) +
                " Hz plays tones below " + detail::FormatNumber(Half) + " Hz)");
    };
    for (std::size_t v = 0; v < Step.VoiceCount(); ++v) Check(Step.Voice(v), "");
    if (Step.Background)
      for (const StepVoice& V : Step.Background->Voices) Check(V, "'s background");
  }
  return Playing;
}

struct ProgrammeRenderer::State {
  const Programme& Prog;
  uint32_t Rate;
  std::size_t Count = 0;
  std::vector<uint64_t> Before;  // frames of one pass before each step

  std::size_t Entry = 0;      // the entry playing at Now
  Frame EntryStart = 0;       // where its step's frame 0 lies (before 0 for a --from start)
  Frame Now = 0;              // the next frame rendered
  Frame NextWindow = kNever;  // where the crossfade into the next entry starts
  bool NextBegun = false;     // the next entry's voices are sounding
  bool Over = false;
  std::vector<Oscillator> Oscillators;
  std::shared_ptr<const ProgrammeBed> Bed;  // the bed sounding
  uint64_t Made = 0;                        // oscillators made: each its own noise
  Frame EdgeFrames = 0, FadeFrames = 0;

  std::vector<float> Tone;                     // one oscillator's block
  std::vector<double> BlockMix;                // a block's sum, 16-bit units
  std::vector<double> LongMix;                 // a long request's sums, kept for the crew
  double* Mix = nullptr;                       // the sum being made
  std::unique_ptr<detail::RoundingCrew> Crew;  // made for the first long request
  std::vector<double> Gains;    // one oscillator's gains per frame and ear
  std::vector<double> Weights;  // a classic voice's gain per frame

  State(const Programme& P, uint32_t R) : Prog(P), Rate(R) {
    const std::size_t N = P.Steps.size();
    const std::size_t First = std::min(P.FirstStep, N);
    Count = N == 0 ? 0 : (N - First) + static_cast<std::size_t>(P.Repeat - 1) * N;
    Before.assign(N + 1, 0);
    for (std::size_t i = 0; i < N; ++i) Before[i + 1] = Before[i] + ToFrames(P.Steps[i].Length, R);
    Tone.resize(kBlock * 2);
    BlockMix.resize(kBlock * 2);
    Gains.resize(kBlock * 2);
    Weights.resize(kBlock);
  }

  std::size_t StepOf(std::size_t E) const {
    const std::size_t N = Prog.Steps.size();
    const std::size_t First = std::min(Prog.FirstStep, N);
    return E < N - First ? First + E : (E - (N - First)) % N;
  }
  const ProgrammeStep& StepAt(std::size_t E) const { return Prog.Steps[StepOf(E)]; }
  uint64_t StepFrames(std::size_t E) const { return ToFrames(StepAt(E).Length, Rate); }
  uint64_t StartFrame(std::size_t E) const {
    return E == 0 ? std::min(ToFrames(Prog.FirstOffset, Rate), StepFrames(0)) : 0;
  }
  // Frames of the entries after E.
  uint64_t After(std::size_t E) const {
    if (E + 1 >= Count) return 0;
    const std::size_t N = Prog.Steps.size();
    const std::size_t Head = Count - static_cast<std::size_t>(Prog.Repeat - 1) * N;
    const uint64_t Pass = Before[N];
    if (E < Head) return Pass - Before[StepOf(E) + 1] + Pass * (Prog.Repeat - 1);
    const std::size_t Into = E - Head;
    const uint64_t PassesAfter = Prog.Repeat - 1 - Into / N - 1;
    return Pass - Before[Into % N + 1] + Pass * PassesAfter;
  }
  // Frames of the entries before E: where E's step starts in the export
  // (its start offset aside).
  uint64_t FramesBefore(std::size_t E) const {
    const std::size_t N = Prog.Steps.size();
    const std::size_t First = std::min(Prog.FirstStep, N);
    const std::size_t Head = Count - static_cast<std::size_t>(Prog.Repeat - 1) * N;
    if (E <= Head) return Before[First + E] - Before[First];
    const std::size_t Into = E - Head;
    return Before[N] - Before[First] + Into / N * Before[N] + Before[Into % N];
  }
  Frame EndOfPlaying() const {
    return EntryStart + static_cast<Frame>(StepFrames(Entry)) + static_cast<Frame>(After(Entry));
  }

  // The crossfade into entry E, starting at Boundary: centred on it, half
  // a crossfade before and half after, within both steps.
  Window CrossfadeInto(std::size_t E, Frame Boundary) const {
    const uint64_t Written = ToFrames(StepAt(E).Crossfade, Rate);
    const uint64_t X = std::min({Written, StepFrames(E - 1), StepFrames(E)});
    Window W;
    W.Boundary = Boundary;
    W.Start = std::max<Frame>(Boundary - static_cast<Frame>(X / 2), 0);
    W.End = Boundary - static_cast<Frame>(X / 2) + static_cast<Frame>(X);
    W.Start = std::min(W.Start, Boundary);
    return W;
  }

  void SetUp() {
    EdgeFrames = 0;
    const uint64_t Total = TotalFrames();
    EdgeFrames = static_cast<Frame>(std::min<uint64_t>(ToFrames(Prog.EdgeRamp, Rate), Total / 2));
    FadeFrames = static_cast<Frame>(std::min<uint64_t>(ToFrames(Prog.FadeOut, Rate), Total));
    EntryStart = -static_cast<Frame>(StartFrame(0));
    Now = 0;
    Entry = 0;
    if (Count == 0) {
      Over = true;
      return;
    }
    Window None{0, 0, 0};
    Bring(Entry, EntryStart, None, /*Continue=*/false);
    PlanNext();
  }

  uint64_t TotalFrames() const {
    if (Count == 0) return 0;
    return StepFrames(0) - StartFrame(0) + After(0);
  }

  // Where the crossfade into the entry after this one starts.
  void PlanNext() {
    NextBegun = false;
    if (Entry + 1 >= Count) {
      NextWindow = kNever;
      return;
    }
    NextWindow = CrossfadeInto(Entry + 1, EntryStart + static_cast<Frame>(StepFrames(Entry))).Start;
  }

  Owner MakeOwner(const StepVoice& V, int Part, Frame Start, Frame End) const {
    Owner O;
    O.Voice = &V;
    O.Part = Part;
    O.RampStart = Start;
    O.RampEnd = End;
    O.Share = V.BeatType == BeatKind::Monaural && V.Beat > 0 ? 0.5 : 1;
    O.Gain0 = engine::math::DecibelsToGain(V.GainDb);
    O.Gain1 = V.EndGainDb ? engine::math::DecibelsToGain(*V.EndGainDb) : O.Gain0;
    O.PhaseFrame = Start;
    return O;
  }

  // Whether an oscillator playing Out can go on as In: the same clean tone
  // (or noise) where one ends and the other starts.
  static bool GoesOn(const Owner& Out, const Owner& In) {
    const StepVoice &A = *Out.Voice, &B = *In.Voice;
    if (IsClassic(A) || IsClassic(B) || HasForm(A) || HasForm(B)) return false;
    if (WaveOf(A) != WaveOf(B)) return false;
    if (A.Waveform == tgNoise) return true;
    return Out.Hertz(Out.RampEnd) == In.Hertz(In.RampStart);
  }

  // The entry E's voices (and its bed when it changes) begin sounding over
  // W, its step's frame 0 at Start; with Continue the oscillators playing
  // cross into them, else they go out over W.
  void Bring(std::size_t E, Frame Start, const Window& W, bool Continue) {
    const ProgrammeStep& Step = StepAt(E);
    const Frame End = Start + static_cast<Frame>(StepFrames(E));
    std::vector<Owner> Coming;
    const auto AddVoice = [&](const StepVoice& V, Frame From, Frame To) {
      const bool Monaural = V.BeatType == BeatKind::Monaural && V.Beat > 0;
      for (int Part = 0; Part < (Monaural ? 2 : 1); ++Part) {
        Coming.push_back(MakeOwner(V, Part, From, To));
        Coming.back().Step = StepOf(E);
      }
    };
    for (std::size_t v = 0; v < Step.VoiceCount(); ++v) AddVoice(Step.Voice(v), Start, End);
    const bool BedChanges = Step.Background != Bed;
    if (BedChanges && Step.Background)
      for (const StepVoice& V : Step.Background->Voices) AddVoice(V, Start, kNever);

    // Those going out: the step's voices, and the bed's when it changes.
    std::vector<std::size_t> Going;
    for (std::size_t i = 0; i < Oscillators.size(); ++i) {
      const Oscillator& O = Oscillators[i];
      if (!O.In || O.LeaveStart != kNever || (O.In.Bed() && !BedChanges)) continue;
      Going.push_back(i);
    }
    std::vector<bool> Taken(Going.size(), false);
    for (Owner& In : Coming) {
      if (In.Voice->BeatType == BeatKind::Isochronic) In.SeekGate(std::max(Now, Start), Rate);
      std::optional<std::size_t> Into;
      if (Continue)
        for (std::size_t g = 0; g < Going.size() && !Into; ++g)
          if (!Taken[g] && Oscillators[Going[g]].In.Bed() == In.Bed() &&
              GoesOn(Oscillators[Going[g]].In, In)) {
            Taken[g] = true;
            Into = Going[g];
          }
      if (Into) {
        Oscillator& O = Oscillators[*Into];
        O.Out = O.In;
        O.In = In;
        O.WindowStart = W.Start;
        O.WindowEnd = W.End;
        O.Switch = W.Boundary;
        O.NextChange = std::min(O.NextChange, W.Boundary);
        continue;
      }
      Oscillator& O = Oscillators.emplace_back();
      O.In = In;
      O.WindowStart = W.Start;
      O.WindowEnd = W.End;
      O.Switch = W.Boundary;
      O.Begin = std::max(Now, W.Start);
      O.NextChange = O.Begin;
    }
    for (std::size_t g = 0; g < Going.size(); ++g) {
      if (Taken[g]) continue;
      Oscillator& O = Oscillators[Going[g]];
      if (Now < O.WindowEnd) {
        O.LeaveStart = std::max(Now, W.Start);
        O.LeaveEnd = std::max(O.LeaveStart, W.End);
        continue;
      }
      O.Out = O.In;
      O.In = Owner{};
      O.WindowStart = std::max(Now, W.Start);
      O.WindowEnd = std::max(O.WindowStart, W.End);
      O.Switch = W.Boundary;
    }
    if (BedChanges) Bed = Step.Background;
  }

  // Starts or moves on an oscillator's engine voice at t.
  void NextPiece(Oscillator& O, Frame t) {
    const Owner& R = O.Ruling(t);
    const StepVoice& V = *R.Voice;
    if (!O.Started) {
      O.Started = true;
      if (IsClassic(V)) {
        O.Classic = std::make_unique<detail::ClassicVoice>(
            V, Rate, "step " + std::to_string(R.Step + 1) + " (" + V.Pitch + ")");
        // Not the engine's dB helper: it works 10^(dB/20) out as a power of
        // two, which differs in the last bit for most gains, and classic
        // exports keep their bytes.
        const double Gain = engine::math::DecibelsToGain(V.GainDb);
        O.Classic->Left = V.LeftLevel / 100.0 * Gain;
        O.Classic->Right = V.RightLevel / 100.0 * Gain;
        O.Classic->Loop.Seek(static_cast<uint64_t>(std::max<Frame>(0, t - R.RampStart)));
        O.NextChange = kNever;
        return;
      }
      engine::Format F{Rate, kProgrammeChannels, engine::SampleType::F32};
      F.Dither = false;
      F.Seed = ++Made;
      O.Engine = std::make_unique<engine::Renderer>(F);
      if (HasForm(V)) {
        TToneGen Tone;
        ApplyStoredForm(*V.Form->Bytes, Tone);
        Tone.SetWaveform(V.Waveform);
        // Partials given as factors follow the hertz as written, fraction
        // and all, not the component's whole hertz.
        O.Form = VoiceFromSettings(Tone, {.Envelope = true, .Hertz = V.Frequency});
        // The form's envelope repeats over the step, as the classic image loops.
        O.Form.LengthFrames =
            std::max<uint64_t>(1, O.Form.LengthFrames * Rate / FormatFromSettings(Tone).Rate);
        O.Form.Waveform = WaveOf(V);
        O.Form.LeftPercent = O.Form.RightPercent = 100;
        O.Form.GainDb = 0;
        O.Period = static_cast<Frame>(O.Form.LengthFrames);
      }
    }
    if (O.Period > 0) {
      // Begun again at each period from the step's start.
      const Frame Into = t - R.RampStart;
      const Frame Done = Into >= 0 ? Into % O.Period : 0;
      engine::Voice Piece = O.Form;
      if (!O.Engine->Position())
        O.Engine->Start(Piece);
      else
        O.Engine->Change(Piece, 0);
      if (Done > 0) O.Engine->Skip(static_cast<uint64_t>(Done));
      O.NextChange = t + (Into >= 0 ? O.Period - Done : -Into);
      return;
    }
    engine::Voice Piece;
    Piece.Waveform = WaveOf(V);
    Frame Until = kNever;
    if (V.Waveform != tgNoise) {
      Piece.Frequency = R.Hertz(t);
      if (R.Ramps() && t < R.RampEnd) {
        if (t < R.RampStart) {
          Until = R.RampStart;  // held at its start
        } else if (R.EngineGlides()) {
          Until = R.RampEnd;
          Piece.Glide = V.Glide == RampCurve::Linear ? engine::GlideCurve::Linear
                                                     : engine::GlideCurve::Exponential;
        } else {
          const Frame Piecewise = std::max<Frame>(
              Rate / 100, (R.RampEnd - R.RampStart + kPiecesPerRamp - 1) / kPiecesPerRamp);
          Until = std::min(R.RampEnd, t + Piecewise);
          Piece.Glide = engine::GlideCurve::Linear;
        }
        if (Until != R.RampStart) {
          Piece.GlideTo = R.Hertz(Until);
          Piece.LengthFrames = static_cast<uint64_t>(Until - t);
        }
      }
      // Held: until In takes over, if that is still to come.
      if (O.Out && O.In && t < O.Switch) Until = std::min(Until, O.Switch);
    }
    Piece.LeftPercent = Piece.RightPercent = 100;
    Piece.GainDb = 0;
    if (!O.Engine->Position())
      O.Engine->Start(Piece);
    else
      O.Engine->Change(Piece, 0);
    O.NextChange = Until;
  }

  // Adds Frames frames of O from t into Mix.
  void AddOscillator(Oscillator& O, Frame t, std::size_t Frames) {
    const auto Weight = [&](Frame f) {
      if (f < O.WindowStart) return 0.0;
      if (f >= O.WindowEnd) return 1.0;
      return engine::CrossfadeWeight(static_cast<double>(f - O.WindowStart) /
                                     static_cast<double>(O.WindowEnd - O.WindowStart));
    };
    if (O.Classic) {
      // Alone in its step: a crossfade's weight and its own fade.
      const Owner& R = O.In ? O.In : O.Out;
      const bool Coming = static_cast<bool>(O.In);
      const StepVoice& V = *R.Voice;
      const uint64_t Fade = ToFrames(V.Fade, Rate);
      const uint64_t StepLength = static_cast<uint64_t>(R.RampEnd - R.RampStart);
      const uint64_t FadeFrames = std::min(Fade, StepLength / 2);
      for (std::size_t i = 0; i < Frames; ++i) {
        const Frame f = t + static_cast<Frame>(i);
        const double W = Weight(f);
        double G = Coming ? W : 1 - W;
        if (O.LeaveStart != kNever) G *= O.Leaving(f);
        if (FadeFrames > 0) {
          const Frame Frame = f - R.RampStart;
          const uint64_t Done = Frame > 0 ? static_cast<uint64_t>(Frame) : 0;
          const uint64_t ToEnd = StepLength > Done ? StepLength - Done : 0;
          G *= Frame < 0
                   ? 0.0
                   : std::min({1.0, static_cast<double>(Done) / static_cast<double>(FadeFrames),
                               static_cast<double>(ToEnd) / static_cast<double>(FadeFrames)});
        }
        Weights[i] = G;
      }
      O.Classic->AddTo(Mix, Weights.data(), Frames);
      return;
    }
    O.Engine->Render(Tone.data(), Frames);
    if (O.In && t >= O.WindowEnd && O.LeaveStart == kNever && O.In.Steady()) {
      // One voice at one gain (what it went on from no longer weighs): the
      // same products, worked out once.
      const std::array<double, 2> G = O.In.GainAt(t, Rate);
      AddSteady(Tone.data(), G, Mix, Frames);
      return;
    }
    for (std::size_t i = 0; i < Frames; ++i) {
      const Frame f = t + static_cast<Frame>(i);
      std::array<double, 2> G{0, 0};
      const double W = Weight(f);
      if (O.In) {
        const std::array<double, 2> In = O.In.GainAt(f, Rate);
        G = {In[0] * W, In[1] * W};
      }
      if (O.Out && W < 1) {
        const std::array<double, 2> Out = O.Out.GainAt(f, Rate);
        G[0] += Out[0] * (1 - W);
        G[1] += Out[1] * (1 - W);
      }
      if (O.LeaveStart != kNever) {
        const double L = O.Leaving(f);
        G = {G[0] * L, G[1] * L};
      }
      Mix[2 * i] += static_cast<double>(Tone[2 * i]) * 32767.0 * G[0];
      Mix[2 * i + 1] += static_cast<double>(Tone[2 * i + 1]) * 32767.0 * G[1];
    }
  }

  // The programme's own gain at f: its ramp in and out and its fade.
  double EdgeGain(Frame f, Frame End) const {
    double G = 1;
    if (EdgeFrames > 0) {
      if (f < EdgeFrames) G *= engine::CrossfadeWeight(static_cast<double>(f) / EdgeFrames);
      if (End - f <= EdgeFrames)
        G *= engine::CrossfadeWeight(static_cast<double>(End - 1 - f) / EdgeFrames);
    }
    if (FadeFrames > 0 && End - f <= FadeFrames)
      G *= engine::CrossfadeWeight(static_cast<double>(End - 1 - f) / FadeFrames);
    return G;
  }

  // The programme's own gain on the block's mix, only where it is not 1.
  void ApplyEdgeGain(Frame From, std::size_t Frames, Frame End) {
    const Frame Tail = std::max(EdgeFrames, FadeFrames);
    const Frame Last = From + static_cast<Frame>(Frames) - 1;
    if (From >= EdgeFrames && End - Last > Tail) return;
    for (std::size_t i = 0; i < Frames; ++i) {
      const double G = EdgeGain(From + static_cast<Frame>(i), End);
      if (G == 1) continue;
      Mix[2 * i] *= G;
      Mix[2 * i + 1] *= G;
    }
  }

  // The block's mix as 16-bit words, rounded here.
  void Quantise(Frame From, std::size_t Frames, bool Clean, int16_t* At) const {
    detail::RoundMix({Mix, At, static_cast<uint64_t>(From) * 2, 2 * Frames, Clean, Prog.Swap});
  }
  // The same frames as floats, full scale 1: the 16-bit units over 32767.
  void Quantise(Frame, std::size_t Frames, bool, float* At) const {
    const std::size_t L = Prog.Swap ? 1 : 0;
    for (std::size_t i = 0; i < 2 * Frames; ++i)
      At[(i & ~std::size_t{1}) | ((i & 1) ^ L)] = static_cast<float>(Mix[i] / 32767.0);
  }

  // The entry after this one is reached at its boundary.
  void Advance() {
    const Frame Boundary = EntryStart + static_cast<Frame>(StepFrames(Entry));
    ++Entry;
    EntryStart = Boundary;
    if (Entry >= Count) {
      Over = true;
      return;
    }
    if (!NextBegun) Bring(Entry, EntryStart, CrossfadeInto(Entry, Boundary), true);
    PlanNext();
  }

  template <typename Sample>
  std::size_t Render(Sample* Out, std::size_t Frames) {
    // The words of a long request are rounded by the crew while the mix
    // goes on (the same words: each sample's rounding is its own).
    bool Crewed = false;
    if constexpr (std::is_same_v<Sample, int16_t>) {
      if (Frames >= kCrewFrames) {
        if (!Crew) Crew = std::make_unique<detail::RoundingCrew>();
        Crewed = Crew->Helps();
      }
    }
    if (Crewed && LongMix.size() < 2 * Frames) LongMix.resize(2 * Frames);
    // Whatever happens, nothing the crew holds outlives the call.
    struct CrewDone {
      detail::RoundingCrew* C;
      ~CrewDone() {
        if (C) C->Wait();
      }
    } AtEnd{Crewed ? Crew.get() : nullptr};
    detail::MixRun Run;  // gathered for the crew
    std::size_t Done = 0;
    while (Done < Frames && !Over) {
      const Frame Boundary = EntryStart + static_cast<Frame>(StepFrames(Entry));
      if (Now >= Boundary) {
        Advance();
        continue;
      }
      if (!NextBegun && Now >= NextWindow) {
        Bring(Entry + 1, Boundary, CrossfadeInto(Entry + 1, Boundary), true);
        NextBegun = true;
      }
      // Oscillators whose crossfade out is over are dropped.
      Oscillators.erase(std::remove_if(Oscillators.begin(), Oscillators.end(),
                                       [&](const Oscillator& O) { return O.End() <= Now; }),
                        Oscillators.end());
      Frame Until =
          std::min<Frame>(Boundary, Now + static_cast<Frame>(std::min(kBlock, Frames - Done)));
      if (!NextBegun) Until = std::min(Until, NextWindow);
      bool Clean = false;
      for (Oscillator& O : Oscillators) {
        if (O.NextChange <= Now) NextPiece(O, Now);
        Until = std::min({Until, O.NextChange, O.End()});
        if (O.WindowEnd > Now) Until = std::min(Until, O.WindowEnd);
        if (O.Engine || !O.Classic) Clean = true;
      }
      const std::size_t N = static_cast<std::size_t>(Until - Now);
      Mix = Crewed ? LongMix.data() + 2 * Done : BlockMix.data();
      std::fill(Mix, Mix + 2 * N, 0.0);
      for (Oscillator& O : Oscillators) AddOscillator(O, Now, N);
      const Frame End = EndOfPlaying();
      ApplyEdgeGain(Now, N, End);
      Sample* At = Out + Done * kProgrammeChannels;
      if constexpr (std::is_same_v<Sample, int16_t>) {
        if (Crewed) {
          // Runs of one kind, given as they fill.
          if (Run.Samples > 0 && (Run.Dithered != Clean || Run.Samples >= kCrewRunSamples)) {
            Crew->Give(Run);
            Run.Samples = 0;
          }
          if (Run.Samples == 0)
            Run = {Mix, At, static_cast<uint64_t>(Now) * 2, 0, Clean, Prog.Swap};
          Run.Samples += 2 * N;
        } else {
          Quantise(Now, N, Clean, At);
        }
      } else {
        Quantise(Now, N, Clean, At);
      }
      Now = Until;
      Done += N;
    }
    // The last run here, while the crew finishes the others.
    if (Run.Samples > 0) detail::RoundMix(Run);
    return Done;
  }

  // Plays To.Entry from To.Frame as the export does there: its voices
  // begun where the export begins them (at the crossfade into the step) and
  // moved on to the frame, the export's dither; nothing of what played. A
  // glide, ramp or noise more than kExactSeekSeconds in starts afresh.
  void Seek(ProgrammePlace To) {
    Oscillators.clear();
    Bed = nullptr;
    if (To.Entry >= Count) {
      Entry = Count;
      Over = true;
      return;
    }
    Over = false;
    Entry = To.Entry;
    uint64_t Into = std::min(To.Frame, StepFrames(Entry));
    if (Entry == 0) Into = std::max(Into, StartFrame(0));
    EntryStart = static_cast<Frame>(FramesBefore(Entry)) - static_cast<Frame>(StartFrame(0));
    const Frame Target = EntryStart + static_cast<Frame>(Into);
    const Frame Begin = Entry == 0 ? 0 : std::max<Frame>(0, CrossfadeInto(Entry, EntryStart).Start);
    Now = std::min(Begin, Target);
    Bring(Entry, EntryStart, Window{Now, Now, EntryStart}, false);
    for (Oscillator& O : Oscillators) {
      const Owner& R = O.In;
      const bool Exact = !R.Ramps() && R.Voice->Waveform != tgNoise && !R.Voice->EndGainDb;
      if (!Exact && Target - O.Begin > static_cast<Frame>(Rate) * kExactSeekSeconds) {
        O.Begin = O.NextChange = Target;  // afresh
        continue;
      }
      for (Frame t = O.Begin; t < Target;) {
        if (O.NextChange <= t) NextPiece(O, t);
        const Frame Until = std::min(Target, O.NextChange);
        if (O.Engine) O.Engine->Skip(static_cast<uint64_t>(Until - t));
        t = Until;
      }
      if (O.Classic)
        O.Classic->Loop.Seek(static_cast<uint64_t>(std::max<Frame>(0, Target - R.RampStart)));
      if (R.Voice->BeatType == BeatKind::Isochronic) O.In.SeekGate(Target, Rate);
    }
    Now = Target;
    PlanNext();
  }

  void Jump(std::size_t To) {
    if (To >= Count) {
      Entry = Count;
      Over = true;
      return;
    }
    Over = false;
    Entry = To;
    EntryStart = Now;
    // Whatever plays crosses into the entry from here, over its crossfade.
    const uint64_t X = std::min(ToFrames(StepAt(To).Crossfade, Rate), StepFrames(To));
    const Window W{Now, Now + static_cast<Frame>(X), Now};
    // The step's voices start afresh: nothing goes on from what played.
    Bring(To, EntryStart, W, false);
    PlanNext();
  }
};

ProgrammeRenderer::ProgrammeRenderer(const Programme& Prog, std::optional<uint32_t> Rate)
    : d(std::make_unique<State>(Prog, ProgrammeRate(Prog, Rate))) {
  d->SetUp();
}
ProgrammeRenderer::~ProgrammeRenderer() = default;

uint32_t ProgrammeRenderer::Rate() const { return d->Rate; }
std::size_t ProgrammeRenderer::EntryCount() const { return d->Count; }
std::size_t ProgrammeRenderer::StepOf(std::size_t Entry) const { return d->StepOf(Entry); }
uint64_t ProgrammeRenderer::EntryFrames(std::size_t Entry) const { return d->StepFrames(Entry); }
uint64_t ProgrammeRenderer::TotalFrames() const { return d->TotalFrames(); }

std::size_t ProgrammeRenderer::Render(int16_t* Out, std::size_t Frames) {
  return d->Render(Out, Frames);
}

std::size_t ProgrammeRenderer::Render(float* Out, std::size_t Frames) {
  return d->Render(Out, Frames);
}

ProgrammePlace ProgrammeRenderer::Place() const {
  if (d->Entry >= d->Count) return {d->Count, 0};
  return {d->Entry, static_cast<uint64_t>(d->Now - d->EntryStart)};
}

void ProgrammeRenderer::Jump(std::size_t Entry) { d->Jump(Entry); }

void ProgrammeRenderer::Seek(ProgrammePlace At) { d->Seek(At); }

ProgrammePlace ProgrammeRenderer::PlaceAfter(uint64_t Frames) const {
  const std::size_t N = d->Prog.Steps.size();
  if (d->Count == 0) return {0, 0};
  const std::size_t Head = d->Count - static_cast<std::size_t>(d->Prog.Repeat - 1) * N;
  uint64_t Left = Frames + d->StartFrame(0);
  const auto Walk = [&](std::size_t From, std::size_t To) -> std::optional<ProgrammePlace> {
    for (std::size_t E = From; E < To; ++E) {
      const uint64_t Length = d->StepFrames(E);
      if (Left < Length) return ProgrammePlace{E, Left};
      Left -= Length;
    }
    return std::nullopt;
  };
  if (const auto At = Walk(0, Head)) return *At;
  // Later passes are alike: whole ones are stepped over at once.
  const uint64_t Pass = d->Before[N];
  if (Pass == 0 || Left / Pass >= d->Prog.Repeat - 1) return {d->Count, 0};
  const std::size_t First = Head + static_cast<std::size_t>(Left / Pass) * N;
  Left %= Pass;
  if (const auto At = Walk(First, First + N)) return *At;
  return {d->Count, 0};
}

}  // namespace tonegen
