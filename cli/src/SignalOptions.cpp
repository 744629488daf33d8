// render's measurement signals: their options, read and checked.
#include "SignalOptions.h"

#include <stdexcept>
#include <tuple>

#include <tonegen/Engine.h>
#include <tonegen/Signals.h>
#include <tonegen/programme/Parse.h>

#include "CliError.h"
#include "Values.h"

namespace tonegen::cli {
namespace {

const char* const kSignalGroup = "Measurement signals";

std::string WholeDb(double value) { return std::to_string(static_cast<long long>(value)); }

double Hertz(const std::string& Option, const std::string& Given, const std::string& Text) {
  try {
    return ReadFrequency(Text, engine::kMinHertz, engine::kMaxHertz);
  } catch (const std::invalid_argument& E) {
    throw UsageError(Option + " " + Quote(Given) + ": " + E.what());
  }
}

// FROM..TO, FROM below TO.
std::pair<double, double> Band(const std::string& Option, const std::string& Text) {
  const std::size_t Dots = Text.find("..");
  if (Dots == std::string::npos)
    throw UsageError(Option + " " + Quote(Text) + ": not FROM..TO in hertz (20..20000)");
  const double From = Hertz(Option, Text, Text.substr(0, Dots));
  const double To = Hertz(Option, Text, Text.substr(Dots + 2));
  if (!(To > From)) throw UsageError(Option + " " + Quote(Text) + ": TO is not above FROM");
  return {From, To};
}

MultitoneOption Multitone(const std::string& Text) {
  MultitoneOption M;
  const std::size_t Colon = Text.rfind(':');
  if (Text.find("..") != std::string::npos) {
    if (Colon == std::string::npos)
      throw UsageError("--multitone " + Quote(Text) + ": not FROM..TO:N (20..20000:31)");
    std::tie(M.FromHz, M.ToHz) = Band("--multitone", Text.substr(0, Colon));
    const int64_t N = ParseWhole("--multitone", Text.substr(Colon + 1));
    if (N < 1 || N > signals::kMaxTones)
      throw UsageError("--multitone " + Quote(Text) + ": " + std::to_string(N) +
                       " tones is outside 1.." + std::to_string(signals::kMaxTones));
    M.Tones = static_cast<int>(N);
    return M;
  }
  // F1,F2,...
  std::size_t Start = 0;
  while (true) {
    const std::size_t Comma = Text.find(',', Start);
    M.Frequencies.push_back(Hertz("--multitone", Text, Text.substr(Start, Comma - Start)));
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
  if (M.Frequencies.size() > static_cast<std::size_t>(signals::kMaxTones))
    throw UsageError("--multitone " + Quote(Text) + ": " + std::to_string(M.Frequencies.size()) +
                     " tones is outside 1.." + std::to_string(signals::kMaxTones));
  return M;
}

}  // namespace

void AddSignalOptions(ArgParser& P) {
  P.Add({.Long = "sweep",
         .ValueName = "FROM..TO",
         .Help = "a synchronized exponential sweep from FROM to TO Hz over --duration (10s): "
                 "harmonic k of a recording deconvolved with the inverse lands L ln k before "
                 "the impulse (L is told); the last 1/24 octave fades out",
         .Group = kSignalGroup});
  P.Add({.Long = "inverse",
         .ValueName = "FILE",
         .Help = "with --sweep: also write the sweep's inverse filter (mono, peak 1; --float "
                 "keeps its quiet low end), container by its extension; the deconvolution's gain "
                 "is told",
         .Group = kSignalGroup});
  P.Add({.Long = "multitone",
         .ValueName = "FROM..TO:N|F1,F2,...",
         .Help = "N sines log-spaced from FROM to TO Hz (or at F1,F2,...), each on a bin of "
                 "the period, phased for a low crest factor; 1.." +
                 std::to_string(signals::kMaxTones) + " tones",
         .Group = kSignalGroup});
  P.Add({.Long = "period",
         .ValueName = "FRAMES",
         .Help = "the period of a multitone or of periodic pink noise (--waveform pink): a "
                 "power of two, " +
                 std::to_string(signals::kMinPeriodFrames) + ".." +
                 std::to_string(signals::kMaxPeriodFrames) +
                 " (multitone 1/16 s, pink 1 s, rounded up to a power of two)",
         .Group = kSignalGroup});
  P.Add({.Long = "band",
         .ValueName = "FROM..TO",
         .Help = "periodic pink noise between FROM and TO Hz only",
         .Group = kSignalGroup});
  P.Add({.Long = "crest",
         .ValueName = "DB",
         .Help = "periodic pink noise clipped and restored to this crest factor (peak over "
                 "RMS), " +
                 WholeDb(signals::kMinCrestDb) + ".." + WholeDb(signals::kMaxCrestDb) +
                 " dB; loudspeaker power tests take 6",
         .Group = kSignalGroup});
}

std::optional<SignalSettings> ParseSignalOptions(const ParsedArgs& A) {
  const bool Pink = A.Has("period") || A.Has("band") || A.Has("crest");
  if (A.Has("sweep") && A.Has("multitone"))
    throw UsageError("--sweep and --multitone: one signal at a time");
  if (A.Has("inverse") && !A.Has("sweep")) throw UsageError("--inverse needs --sweep");
  if (!A.Has("sweep") && !A.Has("multitone") && !Pink) return std::nullopt;
  if (A.Has("sweep") || A.Has("multitone")) {
    if (const std::string* W = A.Last("waveform"))
      throw UsageError("--waveform " + Quote(*W) + ": " +
                       (A.Has("sweep") ? "--sweep" : "--multitone") + " is a signal of its own");
    if (A.Has("frequency") || A.Has("note"))
      throw UsageError(std::string(A.Has("sweep") ? "--sweep" : "--multitone") +
                       " sets its own frequencies: leave out --frequency and --note");
  }
  SignalSettings S;
  if (const std::string* V = A.Last("period")) {
    const int64_t Frames = ParseWhole("--period", *V);
    if (Frames < static_cast<int64_t>(signals::kMinPeriodFrames) ||
        Frames > static_cast<int64_t>(signals::kMaxPeriodFrames) || (Frames & (Frames - 1)))
      throw UsageError("--period " + Quote(*V) + ": not a power of two in " +
                       std::to_string(signals::kMinPeriodFrames) + ".." +
                       std::to_string(signals::kMaxPeriodFrames));
    S.PeriodFrames = static_cast<uint64_t>(Frames);
  }
  if (const std::string* V = A.Last("sweep")) {
    if (Pink) throw UsageError("--period, --band and --crest are not for --sweep");
    SweepOption Sweep;
    std::tie(Sweep.FromHz, Sweep.ToHz) = Band("--sweep", *V);
    if (const std::string* I = A.Last("inverse")) {
      if (I->empty()) throw UsageError("--inverse: the file name is empty");
      if (*I == "-") throw UsageError("--inverse: the inverse filter goes to a file, not '-'");
      Sweep.Inverse = *I;
    }
    S.Signal = Sweep;
    return S;
  }
  if (const std::string* V = A.Last("multitone")) {
    if (A.Has("band") || A.Has("crest"))
      throw UsageError("--band and --crest are for pink noise, not --multitone");
    S.Signal = Multitone(*V);
    return S;
  }
  if (const std::string* W = A.Last("waveform"); W && *W != "pink")
    throw UsageError("--period, --band and --crest make pink noise, not --waveform " + Quote(*W));
  PinkOption P;
  if (const std::string* V = A.Last("band")) std::tie(P.FromHz, P.ToHz) = Band("--band", *V);
  if (const std::string* V = A.Last("crest")) {
    P.CrestDb = ParseReal("--crest", *V);
    if (!(P.CrestDb >= signals::kMinCrestDb && P.CrestDb <= signals::kMaxCrestDb))
      throw UsageError("--crest " + Quote(*V) + ": outside " + WholeDb(signals::kMinCrestDb) +
                       ".." + WholeDb(signals::kMaxCrestDb) + " dB");
  }
  S.Signal = P;
  return S;
}

}  // namespace tonegen::cli
