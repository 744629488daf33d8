// tonegen render's clean files as other programs read them: every
// container and width decoded by sox and ffmpeg equals the float render
// within its depth; FLAC with its checksum; the gain as measured; fades
// only where asked; long renders in bounded memory.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <vector>

#include <tonegen/AudioFile.h>
#include <tonegen/CleanSettings.h>
#include <tonegen/Wave.h>

#include "CliFixture.h"

namespace clitest {
namespace {

// The standard output of a shell command, and its exit status.
struct Shell {
  std::string Out;
  int Status = -1;
};
Shell RunShell(const std::string& Command) {
  Shell S;
  FILE* P = ::popen(Command.c_str(), "r");
  if (!P) return S;
  char Buffer[65536];
  std::size_t Got = 0;
  while ((Got = std::fread(Buffer, 1, sizeof Buffer, P)) > 0) S.Out.append(Buffer, Got);
  S.Status = ::pclose(P);
  return S;
}

// The tools these tests read with; a missing one fails the test.
void RequireTools() {
  for (const char* Tool : {"sox", "ffmpeg", "ffprobe", "flac", "metaflac"})
    ASSERT_EQ(RunShell(std::string("command -v ") + Tool + " >/dev/null").Status, 0)
        << Tool << " is missing (tools/packages.sh installs it)";
}

std::string Quoted(const std::string& Path) { return "'" + Path + "'"; }

// Whether this build writes the container (FLAC and libsndfile's are
// optional); where it does not, the tool must say so and write nothing.
bool Built(tonegen::AudioContainer Container) {
  return tonegen::AudioFormatProblem({.Container = Container})
             .find("this build was made without") == std::string::npos;
}

std::vector<float> AsFloats(const std::string& Bytes) {
  std::vector<float> Samples(Bytes.size() / sizeof(float));
  std::memcpy(Samples.data(), Bytes.data(), Samples.size() * sizeof(float));
  return Samples;
}

// Interleaved floats, full scale 1, as ffmpeg decodes the file.
std::vector<float> ByFfmpeg(const std::string& Path) {
  const Shell S = RunShell("ffmpeg -v error -i " + Quoted(Path) + " -f f32le -");
  EXPECT_EQ(S.Status, 0) << Path;
  return AsFloats(S.Out);
}

// The same as sox decodes it, which finds nothing in the file to warn of.
std::vector<float> BySox(const std::string& Path) {
  const std::string Errors = Path + ".sox-errors";
  const Shell S = RunShell("sox " + Quoted(Path) + " -t f32 - 2>" + Quoted(Errors));
  EXPECT_EQ(S.Status, 0) << Path;
  EXPECT_EQ(ReadFile(Errors), "") << Path;
  return AsFloats(S.Out);
}

std::string Probe(const std::string& Path, const std::string& Entries) {
  const Shell S = RunShell("ffprobe -v error -select_streams a:0 -show_entries stream=" + Entries +
                           " -of default=nw=1:nk=1 " + Quoted(Path));
  EXPECT_EQ(S.Status, 0) << Path;
  return S.Out;
}

double MaxDifference(const std::vector<float>& A, const std::vector<float>& B) {
  double Worst = A.size() == B.size() ? 0 : 1e9;
  for (std::size_t i = 0; i < std::min(A.size(), B.size()); ++i)
    Worst = std::max(Worst, std::abs(static_cast<double>(A[i]) - B[i]));
  return Worst;
}

double RmsDb(const std::vector<float>& S) {
  double Sum = 0;
  for (const float V : S) Sum += static_cast<double>(V) * V;
  return 10 * std::log10(Sum / static_cast<double>(S.size()));
}

struct FileCase {
  const char* Name;  // the file's name: its extension chooses the container
  Args Options;
  const char* Codec;  // as ffprobe names it
  int Bits;           // 0 for floats and lossy codecs
  bool Lossy = false;
  // Debian's sox has no Opus reader, and reads float CAF through
  // libsndfile scaled to the file's own peak.
  bool SoxReads = true;
};
void PrintTo(const FileCase& C, std::ostream* Os) { *Os << C.Name << ' ' << Joined(C.Options); }

class FileReadBack : public CliTest, public ::testing::WithParamInterface<FileCase> {};

// A tone below full scale (readers scale integers by 2^(bits-1), the
// engine by 2^(bits-1) - 1) at a rate every container takes.
const Args kTone = {"render",   "--frequency", "997",   "--rate", "48000",
                    "--stereo", "--duration",  "250ms", "--gain", "-1dB"};

TEST_P(FileReadBack, EqualsTheFloatRenderWithinItsDepth) {
  RequireTools();
  const FileCase& C = GetParam();
  Args Ref = kTone;
  Ref.insert(Ref.end(), {"--float", "-o", File("ref.wav")});
  ASSERT_EQ(Tool(Ref).Exit, 0);
  const std::vector<float> Expected = ByFfmpeg(File("ref.wav"));
  ASSERT_EQ(Expected.size(), 2u * 12000);

  Args A = kTone;
  A.insert(A.end(), C.Options.begin(), C.Options.end());
  A.insert(A.end(), {"-o", File(C.Name)});
  const Result R = Tool(A);
  const auto Type = std::find(C.Options.begin(), C.Options.end(), "--type");
  const auto Container = Type != C.Options.end() ? tonegen::AudioContainerNamed(Type[1])
                                                 : tonegen::AudioContainerOfPath(C.Name);
  ASSERT_TRUE(Container);
  if (!Built(*Container)) {
    EXPECT_EQ(R.Exit, 2);
    EXPECT_NE(R.Err.find("this build was made without"), std::string::npos) << R.Err;
    EXPECT_FALSE(std::filesystem::exists(File(C.Name)));
    return;
  }
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(Probe(File(C.Name), "codec_name,sample_rate,channels"),
            std::string(C.Codec) + "\n48000\n2\n");
  std::vector<std::vector<float>> Decoded{ByFfmpeg(File(C.Name))};
  if (C.SoxReads) Decoded.push_back(BySox(File(C.Name)));
  for (const std::vector<float>& Got : Decoded) {
    if (C.Lossy) {
      // Same length (Opus may pad) and the same level.
      ASSERT_GE(Got.size(), Expected.size());
      EXPECT_NEAR(RmsDb(Got), RmsDb(Expected), 0.2);
      continue;
    }
    // Rounding, one step of dither and the scales (dithered words have a
    // step of headroom, readers divide by 2^(bits-1)): 3.5 steps of the
    // width, or of the floats the readers decode into.
    const double Step = std::max(C.Bits ? std::ldexp(1.0, 1 - C.Bits) : 0.0, std::ldexp(1.0, -24));
    EXPECT_LE(MaxDifference(Got, Expected), 3.5 * Step);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FileReadBack,
    ::testing::Values(
        FileCase{"8.wav", {"--bits", "8"}, "pcm_u8", 8}, FileCase{"16.wav", {}, "pcm_s16le", 16},
        FileCase{"24.wav", {"--bits", "24"}, "pcm_s24le", 24},
        FileCase{"32.wav", {"--bits", "32"}, "pcm_s32le", 32},
        FileCase{"f.wav", {"--float"}, "pcm_f32le", 0},
        FileCase{"24.rf64", {"--bits", "24"}, "pcm_s24le", 24},
        FileCase{"f.rf64", {"--float"}, "pcm_f32le", 0}, FileCase{"16.flac", {}, "flac", 16},
        FileCase{"24.flac", {"--bits", "24"}, "flac", 24},
        FileCase{"8.flac", {"--bits", "8"}, "flac", 8}, FileCase{"16.aiff", {}, "pcm_s16be", 16},
        FileCase{"24.aif", {"--bits", "24"}, "pcm_s24be", 24},
        FileCase{"f.aiff", {"--float"}, "pcm_f32be", 0},
        FileCase{"24.w64", {"--bits", "24"}, "pcm_s24le", 24},
        FileCase{"32.caf", {"--bits", "32"}, "pcm_s32be", 32},
        FileCase{"f.caf", {"--float"}, "pcm_f32be", 0, false, false},
        FileCase{"x.ogg", {}, "vorbis", 0, true}, FileCase{"x.opus", {}, "opus", 0, true, false},
        FileCase{"typed", {"--type", "flac", "--bits", "24"}, "flac", 24}));

// FLAC files carry the MD5 of their samples, so `flac -t` checks them;
// a stream on a pipe cannot (the sum is known at the end) and still
// decodes. The extension alone makes a file FLAC.
TEST_F(CliTest, FlacCarriesItsChecksum) {
  RequireTools();
  if (!Built(tonegen::AudioContainer::Flac)) {
    const Result R = Tool({"render", "-o", File("r.flac")});
    EXPECT_EQ(R.Exit, 2);
    EXPECT_NE(R.Err.find("without FLAC"), std::string::npos) << R.Err;
    return;
  }
  WriteFile(File("p.txt"), "440 200ms\n880 200ms pink\n");
  ASSERT_EQ(Tool({"render", "--duration", "300ms", "--bits", "24", "-o", File("r.flac")}).Exit, 0);
  ASSERT_EQ(Tool({"programme", File("p.txt"), "--export", File("p.flac")}).Exit, 0);
  for (const std::string& Name : {"r.flac", "p.flac"}) {
    EXPECT_EQ(ReadFile(File(Name)).substr(0, 4), "fLaC") << Name;
    const Shell Sum = RunShell("metaflac --show-md5sum " + Quoted(File(Name)));
    EXPECT_EQ(Sum.Status, 0);
    EXPECT_EQ(Sum.Out.size(), 33u) << Sum.Out;
    EXPECT_NE(Sum.Out, std::string(32, '0') + "\n") << Name;
    const Shell Test = RunShell("flac -t -s -w " + Quoted(File(Name)) + " 2>&1");
    EXPECT_EQ(Test.Status, 0) << Name << ": " << Test.Out;
  }
  const Shell Piped =
      RunShell(std::string(TONEGEN_TOOL) +
               " render --duration 300ms --type flac -o - | flac -d -s -c - | wc -c");
  EXPECT_EQ(Piped.Status, 0);
  EXPECT_EQ(std::stoul(Piped.Out), 44u + 28800u * 2);  // 96 kHz mono 16-bit, as WAV
}

// --gain sets the peak of a full-scale sine: measured from the RMS over
// whole periods (peak = RMS * sqrt 2), within 0.01 dB at every width.
TEST_F(CliTest, GainIsMeasuredWithinAHundredthOfADecibel) {
  RequireTools();
  for (const char* Gain : {"-20dB", "-6.02", "-0.5dB"}) {
    for (const Args& Width : {Args{}, Args{"--bits", "24"}, Args{"--float"}}) {
      Args A{"render",     "--frequency", "1000",   "--rate", "48000",
             "--duration", "1s",          "--gain", Gain};
      A.insert(A.end(), Width.begin(), Width.end());
      A.insert(A.end(), {"-o", File("g.wav")});
      const Result R = Tool(A);
      ASSERT_EQ(R.Exit, 0) << R.Err;
      const double Db = RmsDb(ByFfmpeg(File("g.wav"))) + 10 * std::log10(2.0);
      EXPECT_NEAR(Db, std::stod(Gain), 0.01) << Gain << ' ' << Joined(Width);
    }
  }
}

// A tone whose peak would pass full scale is refused unless --limit asks
// for it lowered: then it peaks just at full scale, never above, whatever
// its waveform, partials and levels; the tool says by how much, and both
// commands' help says what --limit does.
TEST_F(CliTest, LimitKeepsTheTonesPeakAtFullScale) {
  RequireTools();
  const Args Tones[] = {
      {"--gain", "6dB"},
      {"--gain", "6dB", "--waveform", "square"},
      {"--gain", "24dB", "--waveform", "sawtooth", "--stereo", "--left", "80"},
      {"--gain", "3dB", "--partial", "1:50:1500", "--partial", "2:25:2500"},
  };
  for (const Args& Tone : Tones) {
    Args A{"render", "--frequency", "997", "--rate", "48000", "--duration", "200ms", "--float"};
    A.insert(A.end(), Tone.begin(), Tone.end());
    A.insert(A.end(), {"-o", File("l.wav")});
    const Result Refused = Tool(A);
    EXPECT_EQ(Refused.Exit, 2) << Joined(Tone);
    A.push_back("--limit");
    const Result R = Tool(A);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_NE(R.Err.find("--limit: the tone's peak would be +"), std::string::npos) << R.Err;
    double Peak = 0;
    for (const float V : ByFfmpeg(File("l.wav"))) Peak = std::max(Peak, std::abs(double{V}));
    EXPECT_LE(Peak, 1.0) << Joined(Tone);
    EXPECT_GT(Peak, 0.99) << Joined(Tone);  // lowered to full scale, not below
  }
  for (const char* Command : {"render", "play"}) {
    const Result Help = Tool({Command, "--help"});
    EXPECT_NE(Help.Out.find("--limit"), std::string::npos) << Command;
    EXPECT_NE(Help.Out.find("enough to peak at full"), std::string::npos) << Command;
  }
}

// render writes the exact tone; --fade ramps its edges as a raised
// cosine and leaves the middle alone.
TEST_F(CliTest, FadeRampsTheEdgesOnlyWhenAsked) {
  RequireTools();
  const Args Tone{"render", "--frequency", "997.3", "--rate",
                  "48000",  "--duration",  "100ms", "--float"};
  Args Plain = Tone, Faded = Tone;
  Plain.insert(Plain.end(), {"-o", File("plain.wav")});
  Faded.insert(Faded.end(), {"--fade", "10ms", "-o", File("faded.wav")});
  ASSERT_EQ(Tool(Plain).Exit, 0);
  ASSERT_EQ(Tool(Faded).Exit, 0);
  const std::vector<float> P = ByFfmpeg(File("plain.wav")), F = ByFfmpeg(File("faded.wav"));
  ASSERT_EQ(P.size(), 4800u);
  ASSERT_EQ(F.size(), P.size());
  EXPECT_GT(std::abs(P.back()), 0.5f);  // the exact tone ends where the wave is
  const std::size_t Ramp = 480;
  for (std::size_t i = 0; i < P.size(); ++i) {
    const std::size_t FromEdge = std::min(i, P.size() - 1 - i);
    const double W =
        FromEdge < Ramp
            ? 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(FromEdge) + 0.5) / Ramp)
            : 1.0;
    ASSERT_NEAR(F[i], P[i] * W, 1e-6) << "frame " << i;
  }
}

// Programme exports take the same containers and widths: a wider file
// holds the programme rendered in floats (not its 16-bit frames widened).
TEST_F(CliTest, ProgrammeExportsTakeTheSameWidths) {
  RequireTools();
  WriteFile(File("p.txt"), "440 200ms\n880 200ms gain=-3dB\npink 200ms\n");
  if (!Built(tonegen::AudioContainer::Flac) || !Built(tonegen::AudioContainer::Caf)) {
    const Result R = Tool({"programme", File("p.txt"), "--export", File("p.caf")});
    EXPECT_EQ(R.Exit, Built(tonegen::AudioContainer::Caf) ? 0 : 2) << R.Err;
    return;
  }
  ASSERT_EQ(Tool({"programme", File("p.txt"), "--export", File("p16.wav")}).Exit, 0);
  const std::vector<float> Sixteen = ByFfmpeg(File("p16.wav"));
  ASSERT_EQ(Sixteen.size(), 2u * 48000 * 6 / 10);
  for (const Args& A : {Args{"--bits", "24", "--export", File("p24.flac")},
                        Args{"--float", "--export", File("pf.caf")},
                        Args{"--type", "aiff", "--bits", "32", "--export", File("p32")}}) {
    Args Command{"programme", File("p.txt")};
    Command.insert(Command.end(), A.begin(), A.end());
    const Result R = Tool(Command);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const std::vector<float> Wide = ByFfmpeg(A.back());
    EXPECT_LE(MaxDifference(Wide, Sixteen), 3.5 / 32768) << Joined(A);
    std::size_t Finer = 0;  // samples between two 16-bit steps
    for (const float V : Wide) Finer += std::abs(V * 32768 - std::round(V * 32768)) > 0.01;
    EXPECT_GT(Finer, Wide.size() / 2) << Joined(A);
  }
  const Result Refused =
      Tool({"programme", File("p.txt"), "--bits", "32", "--export", File("p.flac")});
  EXPECT_EQ(Refused.Exit, 2);
  EXPECT_NE(Refused.Err.find("FLAC holds 8, 16 or 24-bit integers"), std::string::npos);
}

// Noise needs no frequency: --waveform pink is the engine's pink noise, the
// same samples as the library renders for the component's settings.
TEST_F(CliTest, PinkNoiseIsTheEnginesOwn) {
  const Result R = Tool(
      {"render", "--waveform", "pink", "--duration", "200ms", "--float", "-o", File("pink.wav")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  tonegen::TToneGen Tone;
  tonegen::RenderOptions Options;
  Options.LengthFrames = 19200;
  tonegen::engine::Voice Voice = tonegen::VoiceFromSettings(Tone, Options);
  Voice.Waveform = tonegen::engine::Wave::PinkNoise;
  tonegen::AudioFileFormat Format{.Rate = 96000, .Channels = 1, .Bits = 32, .Float = true};
  tonegen::engine::Renderer Renderer(tonegen::SourceFormat(Format));
  Renderer.Start(Voice);
  std::string Expected(19200 * 4, '\0');
  Renderer.Render(Expected.data(), 19200);
  const std::string Written = ReadFile(File("pink.wav"));
  // The float header, then the floats.
  const std::size_t Header = tonegen::WaveHeaderBytes(
      {.Rate = 96000, .Channels = 1, .Bits = 32, .Encoding = tonegen::WaveEncoding::Float},
      Expected.size());
  ASSERT_EQ(Written.size(), Header + Expected.size());
  EXPECT_TRUE(Written.substr(Header) == Expected);
}

// The libraries a command may need are opened when it needs them: a WAV
// render, a programme at its images' rate and --version map none of them,
// so they start at once.
TEST_F(CliTest, LibrariesAreOpenedOnlyWhenNeeded) {
  { std::ofstream(File("classic.txt")) << "440 100ms synthesis=classic\n"; }
  const std::string Classic = Quoted(File("classic.txt"));
  struct Row {
    std::string Command;
    std::vector<std::string> Loads;  // of libsndfile, libFLAC, libsoxr, libpulse
  };
  const bool Flac = Built(tonegen::AudioContainer::Flac);
  const bool Sndfile = Built(tonegen::AudioContainer::Aiff);
  std::vector<std::string> AiffLoads;
  if (Sndfile) AiffLoads = {"libsndfile", "libFLAC"};  // libsndfile brings libFLAC
  const Row Rows[] = {
      {"render --duration 50ms -o " + Quoted(File("x.wav")), {}},
      {"render --duration 50ms -o " + Quoted(File("x.flac")),
       Flac ? std::vector<std::string>{"libFLAC"} : std::vector<std::string>{}},
      {"render --duration 50ms -o " + Quoted(File("x.aiff")), AiffLoads},
      {"render --duration 50ms -o " + Quoted(File("x.ogg")), AiffLoads},
      {"programme " + Classic + " --export " + Quoted(File("p.wav")), {}},
      {"programme " + Classic + " --rate 48000 --export " + Quoted(File("p.wav")),
       ONDAVEX_WITH_SOXR ? std::vector<std::string>{"libsoxr"} : std::vector<std::string>{}},
      {"--version", {}},
  };
  for (const Row& R : Rows) {
    const Shell S = RunShell("LD_DEBUG=files " + std::string(TONEGEN_TOOL) + " " + R.Command +
                             " 2>&1 >/dev/null");
    EXPECT_NE(S.Out.find("file=libc.so.6"), std::string::npos) << "no account: " << S.Out;
    for (const char* Library : {"libsndfile", "libFLAC", "libsoxr", "libpulse"}) {
      const bool Expected = std::find(R.Loads.begin(), R.Loads.end(), Library) != R.Loads.end();
      EXPECT_EQ(S.Out.find(std::string("file=") + Library) != std::string::npos, Expected)
          << R.Command << ": " << Library;
    }
  }
}

// A long render streams: its memory does not grow with its length (a
// minute at 192 kHz, 24-bit stereo, is 66 MiB of samples).
TEST_F(CliTest, LongRendersAreStreamedInBoundedMemory) {
  // Two minutes are 138 MB; the tool holds far less than that (a sanitized
  // build's own memory is larger, still well below the file).
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kBoundKiB = 100 * 1024;
#else
  constexpr long kBoundKiB = 40 * 1024;
#endif
  const Result R = Tool({"render", "--rate", "192000", "--bits", "24", "--stereo", "--duration",
                         "2m", "-o", File("long.wav")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(std::filesystem::file_size(File("long.wav")), 68u + 120u * 192000 * 6);
  rusage Usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &Usage), 0);
  EXPECT_LT(Usage.ru_maxrss, kBoundKiB) << "KiB";
}

}  // namespace
}  // namespace clitest
