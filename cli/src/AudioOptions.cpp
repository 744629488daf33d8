// The clean sound options: the file's container and samples, the gain and
// the edges' fades.
#include "AudioOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include <tonegen/programme/Parse.h>

#include "CliError.h"
#include "Messages.h"

namespace tonegen::cli {

void AddAudioFileOptions(ArgParser& P) {
  const std::string Names = AudioContainerNames("|");
  P.Add({.Long = "type",
         .ValueName = Names,
         .Help = "the file's container (else the extension of the file; WAV without one)"});
  P.Add({.Long = "float", .Help = "32-bit float samples (never dithered)"});
  P.Add({.Long = "no-dither", .Help = "no TPDF dither (on by default for integers below 32 bits)"});
}

AudioFileSettings ParseAudioFileOptions(const ParsedArgs& A) {
  AudioFileSettings S;
  if (const std::string* V = A.Last("type")) {
    S.Type = AudioContainerNamed(*V);
    if (!S.Type)
      throw UsageError("--type " + Quote(*V) + ": not one of " + AudioContainerNames(", "));
  }
  S.Float = A.Has("float");
  S.Dither = !A.Has("no-dither");
  return S;
}

void AddBitsOption(ArgParser& P) {
  P.Add({.Long = "bits", .ValueName = "8|16|24|32", .Help = "the file's sample width (16)"});
}

uint16_t ParseBits(const std::string& Text) {
  if (Text != "8" && Text != "16" && Text != "24" && Text != "32")
    throw UsageError("--bits " + Quote(Text) + ": not 8, 16, 24 or 32");
  return static_cast<uint16_t>(std::stoul(Text));
}

AudioContainer ContainerFor(const AudioFileSettings& S, const std::string& Option,
                            const std::string& Path) {
  if (S.Type) return *S.Type;
  if (Path == "-") return AudioContainer::Wav;
  if (const std::optional<AudioContainer> C = AudioContainerOfPath(Path)) return *C;
  const std::string Ext = std::filesystem::path(Path).extension().string();
  if (Ext.empty()) return AudioContainer::Wav;
  throw UsageError(Option + " " + Quote(Path) + ": unknown extension " + Quote(Ext) +
                   "; name the container with --type " + AudioContainerNames("|"));
}

AudioFileFormat FileFormatFor(const AudioFileSettings& S, AudioContainer Container,
                              const std::string& Option, const std::string& Path, uint32_t Rate,
                              uint16_t Channels, uint16_t Bits) {
  AudioFileFormat F;
  F.Container = Container;
  F.Rate = Rate;
  F.Channels = Channels;
  F.Float = S.Float;
  F.Bits = S.Float ? 32 : Bits;
  F.Dither = S.Dither;
  if (const std::string Problem = AudioFormatProblem(F); !Problem.empty())
    throw UsageError(Option + " " + Quote(Path) + ": " + Problem);
  return F;
}

void AddLevelOptions(ArgParser& P, const std::string& FadeDefault) {
  P.Add({.Long = "gain",
         .ValueName = "DB",
         .Help = "gain in dB, " + std::to_string(static_cast<int>(kMinGainDb)) + ".." +
                 std::to_string(static_cast<int>(kMaxGainDb)) +
                 " (0); a full-scale sine is 0 dBFS peak, -3.01 dBFS RMS; a peak above "
                 "full scale is refused (or lowered, with --limit)"});
  P.Add({.Long = "limit",
         .Help = "a tone whose peak would pass full scale is not refused but lowered by just "
                 "enough to peak at full scale: one fixed gain for the whole tone (no "
                 "compression, no clipping), said on standard error"});
  P.Add({.Long = "fade",
         .ValueName = "LENGTH",
         .Help = "raised-cosine ramp in and out (5ms, 0 for none); " + FadeDefault});
}

LevelSettings ParseLevelOptions(const ParsedArgs& A) {
  LevelSettings L;
  if (const std::string* V = A.Last("gain")) {
    L.GainDb = ReadGainDb(*V);
    if (!L.GainDb)
      throw UsageError("--gain " + Quote(*V) + ": not a gain in dB within " +
                       std::to_string(static_cast<int>(kMinGainDb)) + ".." +
                       std::to_string(static_cast<int>(kMaxGainDb)));
  }
  if (const std::string* V = A.Last("fade")) {
    try {
      L.Fade = ReadProgrammeLength(*V);
    } catch (const std::invalid_argument& E) {
      throw UsageError(std::string("--fade: ") + E.what());
    }
  }
  L.Limit = A.Has("limit");
  return L;
}

void ApplyGain(const LevelSettings& Level, engine::Voice& Voice) {
  Voice.GainDb = Level.GainDb.value_or(0.0);
  double Sum = Voice.Amplitude;
  for (const engine::Partial& P : Voice.Partials) Sum += std::max(P.Amplitude, 0.0);
  const double Peak = Sum * std::max(Voice.LeftPercent, Voice.RightPercent) / 100.0 *
                      std::pow(10.0, Voice.GainDb / 20.0);
  // A hair above 1 is the rounding of a gain of 0 dB, not clipping.
  if (Peak > 1.0 + 1e-9) {
    const double OverDb = 20 * std::log10(Peak);
    char Db[32];
    std::snprintf(Db, sizeof Db, "%+.2f", OverDb);
    if (Level.Limit) {
      // The bound is the sum of the amplitudes, so the tone peaks at full
      // scale or below; the hair left under it keeps rounding from
      // passing it.
      Voice.GainDb -= OverDb + 1e-6;
      Warnings() << "tonegen: --limit: the tone's peak would be " << Db
                 << " dBFS; lowered by that to peak at full scale\n";
      return;
    }
    throw UsageError(
        std::string("--gain: the tone's peak would be ") + Db +
        " dBFS, above full scale (0 dBFS), and would clip; lower --gain or the levels");
  }
}

EdgeFade::EdgeFade(uint64_t InFrames, uint64_t OutFrames, uint64_t Length)
    : FIn(InFrames), FOut(Length ? std::min(OutFrames, Length) : 0), FLength(Length) {
  if (Length) FIn = std::min(FIn, Length);
}

double EdgeFade::Weight(uint64_t Frame) const {
  double W = 1;
  const auto Ramp = [](double T) { return 0.5 - 0.5 * std::cos(std::numbers::pi * T); };
  if (Frame < FIn) W *= Ramp((static_cast<double>(Frame) + 0.5) / static_cast<double>(FIn));
  if (FOut && Frame + FOut >= FLength && Frame < FLength)
    W *= Ramp((static_cast<double>(FLength - Frame) - 0.5) / static_cast<double>(FOut));
  return W;
}

void EdgeFade::Apply(float* S, std::size_t Frames, unsigned Channels, uint64_t At) const {
  for (std::size_t i = 0; i < Frames; ++i) {
    const uint64_t Frame = At + i;
    if (Frame >= FIn && (FOut == 0 || Frame + FOut < FLength)) continue;
    const double W = Weight(Frame);
    for (unsigned c = 0; c < Channels; ++c)
      S[i * Channels + c] = static_cast<float>(S[i * Channels + c] * W);
  }
}

void EdgeFade::Apply(int16_t* S, std::size_t Frames, unsigned Channels, uint64_t At) const {
  for (std::size_t i = 0; i < Frames; ++i) {
    const uint64_t Frame = At + i;
    if (Frame >= FIn && (FOut == 0 || Frame + FOut < FLength)) continue;
    const double W = Weight(Frame);
    for (unsigned c = 0; c < Channels; ++c)
      S[i * Channels + c] = static_cast<int16_t>(std::lrint(S[i * Channels + c] * W));
  }
}

uint64_t FramesIn(std::chrono::microseconds Length, uint32_t Rate) {
  const auto Frames =
      static_cast<uint64_t>(std::llround(static_cast<long double>(Length.count()) * Rate / 1e6L));
  return std::max<uint64_t>(Frames, Length.count() > 0 ? 1 : 0);
}

}  // namespace tonegen::cli
