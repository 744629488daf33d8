#pragma once
// A frequency programme: a list of steps, each up to kMaxVoices voices (a
// tone or noise, with its beat and ramps) over an optional background bed,
// held for a time; and the facts every part of a programme shares. Parse.h
// reads one from text, Files.h from a file, Builtin.h gives the built-in
// one, Renderer.h turns one into frames, Runner.h plays it and Export.h
// writes it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tonegen/Engine.h"
#include "tonegen/ToneGen.h"

namespace tonegen {

// Programme steps last from 1 ms to 1000 hours; lengths are in microseconds.
inline constexpr std::chrono::microseconds kMinStepLength{1000};
inline constexpr std::chrono::microseconds kMaxStepLength{std::chrono::hours(1000)};
// Length of the image a step without a stored form loops, in milliseconds:
// the desktop program's, and a whole number of periods of any whole-hertz
// tone, so the loop has no seam.
inline constexpr int16_t kStepImageMilliseconds = 3000;

// How a step is made: Clean renders the tone from an exact phase (real
// hertz, glides, beats, coloured noise); Classic plays the component's own
// looped image, as the desktop program does (whole hertz, its bytes exactly).
enum class Synthesis : uint8_t { Clean, Classic };

// The colour of a noise step (Waveform == tgNoise). Pink and brown are
// clean only.
enum class NoiseColour : uint8_t { White, Pink, Brown };

// How a ramp moves from its start value A to its end value B over a step,
// t running 0..1 over the step's written length. Every ramp (frequency,
// beat, gain) takes the same curves:
//   Exponential  equal ratios in equal times: A * (B/A)^t, so equal musical
//                intervals for hertz and equal dB steps for a gain; a hertz
//                ramp with an end at 0 cannot be exponential
//   Linear       equal steps of the quantity itself (hertz, amplitude)
//   EaseIn       A + (B-A) * t^2: slow from A, fast into B
//   EaseOut      A + (B-A) * (1 - (1-t)^2)
//   EaseInOut    A + (B-A) * (3t^2 - 2t^3)
//   Sigmoid      A + (B-A) * s(t), s a logistic curve scaled through 0 and 1,
//                steeper in the middle than EaseInOut
// Outside its step a ramp holds its ends: a voice going out in a crossfade
// holds the value it ended on, one coming in holds the one it starts on.
enum class RampCurve : uint8_t { Exponential, Linear, EaseIn, EaseOut, EaseInOut, Sigmoid };
// Glides were the first ramps; their curve is a RampCurve (Exponential and
// Linear are the clean engine's own glides).
using GlideCurve = RampCurve;
// "exponential", "linear", "ease-in", "ease-out", "ease-in-out", "sigmoid".
const char* RampCurveName(RampCurve Curve);
// The fraction 0..1 of the way from A to B the curve has covered at t
// (0..1; held outside), for every curve but Exponential.
double RampShape(RampCurve Curve, double t);
// The value of a ramp from A to B at t (0..1; held outside).
double RampAt(RampCurve Curve, double A, double B, double t);

// A stored form named by form=; steps under one 'default form=' line share
// one of these, and every step naming the same file shares its bytes.
struct StepForm {
  std::string Path;  // as written
  int Line = 0;      // where form= was given (this or a default line), 1-based
  int Column = 0;    // its column, 1-based
  std::shared_ptr<const std::vector<uint8_t>> Bytes;  // once loaded; null before
};

// Crossfade between steps when neither the line nor the default says. A
// crossfade is centred on the boundary between two steps: half of it is
// heard before, half after, so each step sounds its written length.
inline constexpr std::chrono::microseconds kDefaultCrossfade{10000};

// How a voice's beat is made, Beat hertz apart:
//   Binaural    the left ear plays the tone, the right ear the tone + Beat
//               (the other way round with the programme's Swap); headphones
//   Isochronic  the tone gated on and off Beat times a second in both ears,
//               each gate edge a smooth curve Edge long
//   Monaural    both ears play the sum of the tone and the tone + Beat
enum class BeatKind : uint8_t { Binaural, Isochronic, Monaural };
const char* BeatKindName(BeatKind Kind);  // "binaural", "isochronic", "monaural"
// An isochronic pulse goes at most this fast: its gate needs room for edges.
inline constexpr double kMaxPulseHertz = 1000;
// A programme holds at most this many steps, blocks expanded, whatever it
// was read from.
inline constexpr std::size_t kMaxProgrammeSteps = 1000000;

// A step holds at most this many voices (a line's voices joined by ' + '),
// and a background at most this many of its own.
inline constexpr std::size_t kMaxVoices = 8;
// An isochronic gate when the line does not say: open half of each pulse,
// each edge 5 ms. An edge never takes more than half the gate's open or
// closed time: it is shortened to fit a fast pulse.
inline constexpr double kDefaultPulseDutyPercent = 50;
inline constexpr std::chrono::microseconds kDefaultPulseEdge{5000};

// One voice: a tone (or noise) with its beat, levels and gain. A line that
// says one voice sets one StepVoice; ' + ' adds more to the same step.
struct StepVoice {
  double Frequency = 440;                      // hertz as written, 20..20000; the left ear's
  std::optional<double> EndFrequency;          // glide target in hertz; none for a steady tone
  GlideCurve Glide = GlideCurve::Exponential;  // how a glide moves
  BeatKind BeatType = BeatKind::Binaural;      // what Beat means
  double Beat = 0;                             // beat in hertz, 0 for none; binaural: the right
                                               // ear plays Frequency + Beat (EndFrequency + Beat)
  std::optional<double> EndBeat;               // the beat's ramp target (beat=10..4)
  RampCurve BeatCurve = RampCurve::Exponential;        // how the beat moves
  double DutyPercent = kDefaultPulseDutyPercent;       // isochronic: gate open, 1..99 % of a pulse
  std::chrono::microseconds Edge = kDefaultPulseEdge;  // isochronic: each gate edge
  std::string Pitch;                       // the frequency or note as written ("2479.5", "O5C#");
                                           // empty for a noise voice that wrote none
  TTGWave Waveform = tgSine;               // the waveform played
  NoiseColour Noise = NoiseColour::White;  // with tgNoise: its colour
  int16_t LeftLevel = 100;                 // output level in percent, 0..100
  int16_t RightLevel = 100;                // output level in percent, 0..100
  double GainDb = 0;                       // gain in dB, the programme's --gain included; a
                                           // gain ramp's start
  std::optional<double> EndGainDb;         // a gain ramp's target (gain=-30..-10dB), --gain
                                           // included
  RampCurve GainCurve = RampCurve::Exponential;  // how the gain moves (Exponential: even dB)
  std::chrono::microseconds Fade{0};             // fade in at the start and out at the end
  Synthesis Synth = Synthesis::Clean;  // resolved: line, then default, then the rule
                                       // that form= steps are Classic
  std::shared_ptr<StepForm> Form;      // stored form; null for none
};

// A bed of voices under the steps that follow a 'background' line, till
// 'background off' or the next 'background'. Steps under one line share one
// bed (the same pointer): it plays on across their boundaries without a
// seam; a change of bed crossfades with the step where it changes.
struct ProgrammeBed {
  std::vector<StepVoice> Voices;  // 1..kMaxVoices, clean, steady (no glide, ramp or fade)
  int Line = 0;                   // the 'background' line, 1-based
};

// One step of a programme: its first voice (the fields it inherits, all a
// one-voice line sets) and the voices after it.
struct ProgrammeStep : StepVoice {
  std::vector<StepVoice> Layers;  // the voices after the first, at most kMaxVoices - 1
  std::shared_ptr<const ProgrammeBed> Background;           // the bed under the step; null for none
  std::chrono::microseconds Length{0};                      // kMinStepLength..kMaxStepLength
  std::chrono::microseconds Crossfade = kDefaultCrossfade;  // overlap with the step before,
                                                            // centred on the boundary;
                                                            // 0 is a hard, sample-exact cut
  int Line = 0;  // line in the programme file, 1-based; 0 built in

  std::size_t VoiceCount() const { return 1 + Layers.size(); }
  // Voice 0 is the step itself, then the layers in the order written.
  const StepVoice& Voice(std::size_t Index) const { return Index == 0 ? *this : Layers[Index - 1]; }
  StepVoice& Voice(std::size_t Index) { return Index == 0 ? *this : Layers[Index - 1]; }
};

// The whole hertz the component's (classic) synthesis plays for a
// frequency: cut, not rounded, as the desktop program does.
inline int16_t ClassicHertz(double Frequency) { return static_cast<int16_t>(Frequency); }
inline int16_t ClassicHertz(const StepVoice& Voice) { return ClassicHertz(Voice.Frequency); }

// What a classic voice asks for that only clean synthesis plays ("a glide",
// "a binaural beat", "pink noise", "a gain ramp", "a frequency outside 20
// to 20000 Hz"...); null when nothing does, or the voice is clean.
const char* NeedsClean(const StepVoice& Voice);
// The same for a step: each of its voices; a classic voice also plays
// alone ("a second voice", "a background").
const char* NeedsClean(const ProgrammeStep& Step);

// The most a step's voices and bed add up to in either ear, full scale 1:
// each voice at its highest gain and its level, its waveform at most full
// scale (a monaural beat's two tones share it). The renderer never clips
// what stays within kFullScalePeak; ApplyPlayOptions refuses the rest.
double StepPeak(const ProgrammeStep& Step);
// A step that peaks at full scale, or a hair above from rounding its gains
// in dB, plays.
inline constexpr double kFullScalePeak = 1.000001;

// A block of steps repeated inside a programme ('repeat N' ... 'end'). Its
// steps are stored expanded, in playing order; a block records where its
// passes lie among them, to show the structure.
struct ProgrammeBlock {
  std::size_t FirstStep = 0;  // the first step of its first pass (0-based, in Steps)
  std::size_t StepCount = 0;  // steps in one pass, nested blocks expanded
  uint32_t Times = 1;         // passes, one after another
  int Line = 0;               // the 'repeat' line, 1-based
  int Depth = 0;              // 0 for a block at the top, 1 inside one block, ...
};
// Blocks nest this deep at most and repeat 1..kMaxBlockTimes times; the
// programme expanded stays within the step bound.
inline constexpr int kMaxBlockDepth = 8;
inline constexpr uint32_t kMaxBlockTimes = 1000000;

// Every playing and export starts with a ramp in and ends with a ramp out
// this long unless told otherwise, so no programme starts or ends with a click.
inline constexpr std::chrono::microseconds kDefaultEdgeRamp{20000};

// A whole programme and what parsing it had to say.
struct Programme {
  std::string Source;                        // the file name used in messages
  std::vector<ProgrammeStep> Steps;          // in playing order, blocks expanded; never empty once
                                             // parsed
  std::vector<ProgrammeBlock> Blocks;        // in the order their 'repeat' lines come
  std::vector<std::string> Warnings;         // "FILE:LINE:COL: ..." e.g. classic fractions cut
  std::size_t FirstStep = 0;                 // --from: where the first pass begins (0-based)
  std::chrono::microseconds FirstOffset{0};  // and how far into that step
  uint32_t Repeat = 1;                       // passes over the steps; later passes start at step 0
  bool Swap = false;                         // the ears exchanged ('swap' line, --swap)
  std::chrono::microseconds EdgeRamp = kDefaultEdgeRamp;  // ramp in and out ('ramp', --ramp)
  std::chrono::microseconds FadeOut{0};  // a fade to silence over the playing's last stretch
                                         // ('fade-out', --fade-out); 0 for none
  std::optional<double> MaxGainDb;       // no voice's gain may pass it ('max-gain', --max-gain)
  bool Normalize = false;  // scale every voice so the loudest step peaks at full scale
                           // ('normalize', --normalize)
};

// A programme file that cannot be played: the place and the reason.
class ProgrammeError : public std::runtime_error {
 public:
  // Line and Column are 1-based; 0 when the error is about the whole file.
  ProgrammeError(std::string Source, int Line, int Column, std::string Reason);
  const std::string& Source() const { return FSource; }
  int Line() const { return FLine; }
  int Column() const { return FColumn; }
  // Why, without the place: "unknown waveform 'sqare'".
  const std::string& Reason() const { return FReason; }

 private:
  std::string FSource;
  int FLine;
  int FColumn;
  std::string FReason;
};

// Gains, per step and for the programme, lie in this range, in dB.
inline constexpr double kMinGainDb = -100;
inline constexpr double kMaxGainDb = engine::kMaxGainDb;  // what the clean engine takes

// Whether the step names a stored form that has been read: its sound then
// carries the form's envelope and settings.
inline bool HasForm(const StepVoice& Step) { return Step.Form && Step.Form->Bytes; }

// Frames in Time at Rate, cut at a frame. Lengths are at most 1000 h in
// microseconds (3.6e12) and rates at most a few 1e5: the product fits 64 bits.
inline uint64_t ToFrames(std::chrono::microseconds Time, uint32_t Rate) {
  return static_cast<uint64_t>(Time.count()) * Rate / 1000000u;
}
// The number of frames a step lasts at SampleRate (its length cut at a frame).
inline uint64_t StepFrames(const ProgrammeStep& Step, uint32_t SampleRate) {
  return ToFrames(Step.Length, SampleRate);
}

// The sum of the steps' lengths.
inline std::chrono::microseconds TotalLength(const Programme& Prog) {
  std::chrono::microseconds Total{0};
  for (const ProgrammeStep& Step : Prog.Steps) Total += Step.Length;
  return Total;
}

}  // namespace tonegen
