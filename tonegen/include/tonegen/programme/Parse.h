#pragma once
// Reading programme text and the command's options on a programme.
//
// Programme files hold one step per line:
//
//   # comment; '#' starts a comment only at the start of a word
//   default 3m square            the length, waveform and levels of later lines
//   9918 2.5m sine left=50 right=100
//   2479.5                       a fraction is cut to whole hertz, with a warning
//   O5C# 90s                     a note name, as ParseNote reads it
//   N60 500ms form=bell.txt      the stored form supplies every other setting
//
// The first word is the frequency, in hertz or as a note name; the others
// come in any order: a length (a number and ms, s, m or h), a waveform
// name, left=PERCENT, right=PERCENT, form=FILE (relative to the programme's
// folder). Note names carry their octave from line to line, as one
// component's SetNote does, starting at octave 4.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tonegen/programme/Programme.h"

namespace tonegen {

// A frequency in hertz as programme lines and the tool's --frequency write
// it: DIGITS[.DIGITS], "Hz" allowed after it, within kMinFrequency..
// kMaxFrequency compared exactly as written (19.9999999999999999999 is
// below 20). Throws std::invalid_argument with the reason alone
// ("frequency 30000 is above 20000").
double ReadFrequency(std::string_view Written);
// The same within MinHertz..MaxHertz (a clean tone's reach).
double ReadFrequency(std::string_view Written, uint32_t MinHertz, uint32_t MaxHertz);
// A tone's frequency as programme lines and the tool's --frequency take it
// for a synthesis: clean within kMinHertz..kMaxHertz (its rate narrows it
// when it is rendered), classic within kMinFrequency..kMaxFrequency. A
// number outside is refused with the reach named: "frequency 30000 is
// above 20000 (classic synthesis takes 20 to 20000 Hz)".
double ReadToneFrequency(std::string_view Written, Synthesis Synth);
// What a classic tone does with a fraction, for a warning:
// "2479.5 Hz plays as 2479 Hz (whole hertz)". Written as ReadFrequency takes
// it, within the clean reach.
std::string DescribeClassicHertz(std::string_view Written);

// What the programme command's options ask of a parsed programme.
struct PlayOptions {
  double GainDb = 0;                // added to every step's gain
  std::optional<std::string> From;  // "12" (a step, 1-based) or "12:30", "1:02:03.5" (a time)
  uint32_t Repeat = 1;              // 1..kMaxRepeat
  std::optional<Synthesis> Synth;   // overrides every step's synthesis
  bool Swap = false;                // --swap: exchange the ears of the programme as written
  std::optional<std::chrono::microseconds> EdgeRamp;  // --ramp: replaces the programme's
  std::optional<std::chrono::microseconds> FadeOut;   // --fade-out: replaces the programme's
  std::optional<double> MaxGainDb;                    // --max-gain: replaces the programme's
  bool Normalize = false;                             // --normalize (or the programme's line)
};

// The longest edge ramp (--ramp, 'ramp'): a ramp is a guard against a
// click, not a fade.
inline constexpr std::chrono::microseconds kMaxEdgeRamp{std::chrono::seconds(10)};

// --repeat takes 1..kMaxRepeat passes.
inline constexpr uint32_t kMaxRepeat = 1000000;

// Parses programme text. Source names the file in messages. Forms are not
// read (see LoadProgrammeForms). Throws ProgrammeError at the first bad line.
Programme ParseProgramme(std::string_view Text, const std::string& Source);

// Folds the command's options into Prog: the gain into every voice (beds
// too), the synthesis into every step (pink, brown, glides and beats refuse
// Classic), From into FirstStep/FirstOffset, Repeat, and the programme's
// settings the options replace. Then checks what only the whole programme
// tells: no voice's gain above the ceiling (--max-gain), and no step whose
// voices summed (at their gains and levels, each at most its full scale)
// could pass 0 dBFS, unless Normalize scales every voice by one factor so
// the loudest step peaks at full scale. Throws std::invalid_argument naming
// the option or the step and why ("--from '99': the programme has steps 1
// to 20", "p.txt:3: step 3 peaks at +1.9 dBFS ...").
void ApplyPlayOptions(Programme& Prog, const PlayOptions& Options);

// A length as programme lines write it ("20ms", "1.5s", "10m", a bare 0),
// up to 1000 h: what --ramp, --fade-out and the tool's --duration and
// --fade take. Throws std::invalid_argument with the reason alone.
std::chrono::microseconds ReadProgrammeLength(std::string_view Text);

// A gain as "-6dB", "-6db", "+3" or "0": nullopt unless a number in
// kMinGainDb..kMaxGainDb. Programme lines and --gain both read it.
std::optional<double> ReadGainDb(std::string_view Text);
// "clean" or "classic"; nullopt for any other.
std::optional<Synthesis> SynthesisFromName(std::string_view Name);
const char* SynthesisName(Synthesis Synth);
// The step's waveform as programme files name it: "noise" (white), "pink",
// "brown", or the component's waveform name.
const char* StepWaveformName(const StepVoice& Step);

}  // namespace tonegen
