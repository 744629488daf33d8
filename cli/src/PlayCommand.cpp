// tonegen play: the tone through the sound layer, once or in a loop.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>

#include <platform/sound/Sound.h>
#include <tonegen/Engine.h>
#include <tonegen/ToneGen.h>

#include "CliError.h"
#include "Commands.h"
#include "Settings.h"
#include "Values.h"

namespace tonegen::cli {
namespace {

// About three years: far beyond any real use, and safe from overflow in
// the clock arithmetic.
constexpr double kMaxSeconds = 1e8;

// SIGINT and SIGTERM are blocked for the whole process while a loop plays
// and collected with sigtimedwait, so the sound is always stopped through
// the component before the process ends. Blocking happens before the
// component exists, so threads the sound layer starts inherit the mask.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits until a stop signal arrives (its number) or Seconds pass (0);
  // no Seconds waits for a signal only.
  int Wait(std::optional<double> Seconds) const {
    using Clock = std::chrono::steady_clock;
    const auto End = Seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(*Seconds))
                             : Clock::time_point::max();
    for (;;) {
      auto Left = std::chrono::seconds(1) + std::chrono::nanoseconds(0);
      if (Seconds) {
        const auto Now = Clock::now();
        if (Now >= End) return 0;
        Left = std::min<std::chrono::nanoseconds>(End - Now, std::chrono::seconds(1));
      }
      timespec Timeout{};
      Timeout.tv_sec = static_cast<time_t>(Left.count() / 1000000000);
      Timeout.tv_nsec = static_cast<long>(Left.count() % 1000000000);
      const int Sig = sigtimedwait(&FSet, nullptr, &Timeout);
      if (Sig > 0) return Sig;
    }
  }

 private:
  sigset_t FSet{};
  sigset_t FOld{};
};

}  // namespace

ToolArguments ParsePlayCommand(const Words& Args) {
  ArgParser P("tonegen play", "[settings] [--envelope] [--loop] [--seconds S]",
              "Plays the tone. A single tone plays to its end; a loop plays until\n"
              "--seconds pass or Ctrl+C (SIGINT) or SIGTERM, then stops cleanly.");
  P.Add({"envelope", 0, "", "shape the tone with its attack/hold/decay/sustain/release", false, ""});
  P.Add({"loop", 0, "", "repeat the tone until stopped", false, ""});
  P.Add({"seconds", 0, "S", "with --loop: stop after S seconds", false, ""});
  AddSynthesisOption(P);
  AddSettingOptions(P);
  P.SetEpilog("Exit status: 0 when played, 128+N when a loop was stopped by signal N.\n");
  ToolArguments Parsed;
  Parsed.Command = ToolCommand::Play;
  const ParsedArgs A = P.Parse(Args);
  if (A.Has("help")) {
    Parsed.Help = P.HelpText();
    return Parsed;
  }
  PlayArguments Play;
  Play.Envelope = A.Has("envelope");
  Play.Loop = A.Has("loop");
  Play.Synth = ParseSynthesis(A);
  if (const std::string* V = A.Last("seconds")) {
    if (!Play.Loop) throw UsageError("--seconds needs --loop (a single tone lasts its --duration)");
    const double Seconds = ParseReal("--seconds", *V);
    if (!(Seconds > 0)) throw UsageError("--seconds: '" + *V + "' is not above 0");
    if (Seconds > kMaxSeconds)
      throw UsageError("--seconds: '" + *V + "' is too long; leave it out to play until stopped");
    Play.Seconds = Seconds;
  }
  Play.Settings = ParseSettings(A);
  Parsed.Details = std::move(Play);
  return Parsed;
}

int RunPlay(const PlayArguments& Args) {
  const bool Loop = Args.Loop;
  const std::optional<double>& Seconds = Args.Seconds;
  std::optional<StopSignals> Signals;
  if (Loop) Signals.emplace();
  TToneGen Tone;
  ApplySettings(Args.Settings, Tone, std::cerr);
  // A single tone plays synchronously: the call returns when it is over.
  Tone.SetLoop(Loop ? LTrue : LFalse);
  Tone.SetAsync(LFalse);
  // The clean image plays as the component's would, at the component's
  // output levels; it lives until the sound is stopped.
  std::vector<uint8_t> Clean;
  if (Args.Synth == Synthesis::Clean) {
    Clean = engine::renderSettings(Tone, Args.Envelope, false);
    Tone.Stop();
    Tone.PresetVolume();
    using namespace platform::sound;
    PlaySound(Clean.data(), Loop ? SND_ASYNC | SND_LOOP | SND_MEMORY : SND_MEMORY);
  } else {
    if (Args.Envelope)
      Tone.PlayADSR();
    else
      Tone.Play();
    if (!Tone.GetDataBuffer())
      throw CliError(kExitFailure, "could not build the tone (not enough memory)");
  }
  if (!Loop) return kExitOk;

  if (!Seconds) std::cerr << "tonegen: playing in a loop; Ctrl+C stops\n" << std::flush;
  const int Sig = Signals->Wait(Seconds);
  Tone.Stop();
  return Sig ? 128 + Sig : kExitOk;
}

}  // namespace tonegen::cli
