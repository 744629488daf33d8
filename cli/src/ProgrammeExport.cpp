#include "ProgrammeExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <platform/ReplaceFile.h>
#include <platform/sound/WaveImage.h>

#include "CliError.h"
#include "Output.h"

namespace tonegen::cli {
namespace {

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

// A step's format and size as written.
struct StepPlan {
  uint32_t Rate = 0;
  uint16_t Channels = 0;
  uint16_t Bits = 0;
  uint64_t Frames = 0;
  uint64_t Bytes = 0;
};

std::string FormatName(const StepPlan& P) {
  return std::to_string(P.Rate) + " Hz " + (P.Channels == 2 ? "stereo" : "mono") + " " +
         std::to_string(P.Bits) + "-bit";
}

std::string Size(uint64_t Bytes) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%llu bytes (%.2f GiB)", static_cast<unsigned long long>(Bytes),
                static_cast<double>(Bytes) / (1024.0 * 1024.0 * 1024.0));
  return Text;
}

std::unique_ptr<TToneGen> BuildStep(const Programme& Prog, std::size_t Index,
                                    platform::sound::TWaveFormat& Format) {
  auto Tone = std::make_unique<TToneGen>();
  const ProgrammeStep& Step = Prog.Steps[Index];
  if (!BuildStepImage(Step, *Tone) || !platform::sound::ParseWaveImage(Tone->GetDataBuffer(), Format))
    throw CliError(kExitFailure, "step " + std::to_string(Index + 1) + " (" + Step.Pitch +
                                     "): cannot build its image (not enough memory)");
  return Tone;
}

// Builds each image once to learn its format; nothing is written.
std::vector<StepPlan> Plan(const Programme& Prog) {
  std::vector<StepPlan> Plans;
  for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
    platform::sound::TWaveFormat Format;
    BuildStep(Prog, i, Format);
    StepPlan P;
    P.Rate = Format.SampleRate;
    P.Channels = Format.Channels;
    P.Bits = Format.BitsPerSample;
    P.Frames = StepFrames(Prog.Steps[i], Format.SampleRate);
    P.Bytes = P.Frames * Format.BlockAlign;
    Plans.push_back(P);
  }
  return Plans;
}

// A progress bar on standard error while it is a terminal.
class ExportProgress {
 public:
  explicit ExportProgress(uint64_t Total) : FTotal(Total), FShow(::isatty(STDERR_FILENO)) {}
  ~ExportProgress() {
    if (FShow && FShown >= 0) std::fputs("\r\033[K", stderr);
  }
  void Add(uint64_t Bytes) {
    FDone += Bytes;
    if (!FShow || FTotal == 0) return;
    const int Percent = static_cast<int>(FDone * 100 / FTotal);
    if (Percent == FShown) return;
    FShown = Percent;
    const int Filled = Percent * 30 / 100;
    std::fprintf(stderr, "\rtonegen: exporting [%s%s] %3d%%", std::string(Filled, '#').c_str(),
                 std::string(30 - Filled, '-').c_str(), Percent);
    std::fflush(stderr);
  }

 private:
  uint64_t FTotal;
  uint64_t FDone = 0;
  bool FShow;
  int FShown = -1;
};

// The step's image repeated to its frames, cut at a frame.
void WriteStep(const Programme& Prog, std::size_t Index, uint64_t Frames, platform::FileSink& Sink,
               ExportProgress& Progress, const std::atomic<int>& StopSignal) {
  platform::sound::TWaveFormat Format;
  const auto Tone = BuildStep(Prog, Index, Format);
  while (Frames > 0) {
    if (const int Sig = StopSignal.load()) throw Interrupted{Sig};
    const uint64_t Now = std::min<uint64_t>(Frames, Format.Frames);
    const std::size_t Bytes = static_cast<std::size_t>(Now) * Format.BlockAlign;
    Sink.Write(Format.Data, Bytes);
    Progress.Add(Bytes);
    Frames -= Now;
  }
}

void WriteHeaderAndPad(platform::FileSink& Sink, const Programme& Prog, std::size_t FormatStep,
                       uint64_t DataBytes, bool Header) {
  if (Header) {
    platform::sound::TWaveFormat Format;
    const auto Tone = BuildStep(Prog, FormatStep, Format);
    const auto Bytes = WaveFileHeader(*Tone, static_cast<uint32_t>(DataBytes));
    Sink.Write(Bytes.data(), Bytes.size());
  } else if (DataBytes % 2) {
    const uint8_t Pad = 0;
    Sink.Write(&Pad, 1);
  }
}

// Standard output as a sink.
class StandardOutput final : public platform::FileSink {
 public:
  void Write(const void* Data, std::size_t Size) override {
    const auto* Bytes = static_cast<const char*>(Data);
    while (Size > 0) {
      const ssize_t N = ::write(STDOUT_FILENO, Bytes, Size);
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) throw std::system_error(errno ? errno : EIO, std::generic_category());
      Bytes += N;
      Size -= static_cast<std::size_t>(N);
    }
  }
};

void Produce(const std::string& Path, const std::function<void(platform::FileSink&)>& Body) {
  std::error_code Ec;
  if (Path == "-") {
    StandardOutput Out;
    try {
      Body(Out);
    } catch (const std::system_error& E) {
      Ec = E.code();
    }
  } else {
    Ec = platform::ReplaceFileContents(Path, Body);
  }
  if (Ec)
    throw CliError(kExitFailure, "cannot write " + (Path == "-" ? std::string("to standard output")
                                                                 : Quote(Path)) +
                                     ": " + Ec.message());
}

}  // namespace

void ExportProgramme(const Programme& Prog, const std::string& Path,
                     const std::atomic<int>& StopSignal) {
  CheckOutputPath("--export", Path, true);
  const std::vector<StepPlan> Plans = Plan(Prog);
  uint64_t Total = 0;
  for (std::size_t i = 0; i < Plans.size(); ++i) {
    const StepPlan& P = Plans[i];
    if (P.Rate != Plans[0].Rate || P.Channels != Plans[0].Channels || P.Bits != Plans[0].Bits)
      throw UsageError("--export: step " + std::to_string(i + 1) + " is " + FormatName(P) +
                       " but step 1 is " + FormatName(Plans[0]) +
                       "; one WAV file holds one format (--export-dir writes one file per step)");
    Total += P.Bytes;
  }
  if (Total > kMaxWaveDataBytes)
    throw UsageError("--export " + Quote(Path) + ": the programme needs " + Size(Total + 44) +
                     " as one WAV file, above the format's 4 GiB limit; --export-dir writes one "
                     "file per step");
  ExportProgress Progress(Total);
  Produce(Path, [&](platform::FileSink& Sink) {
    WriteHeaderAndPad(Sink, Prog, 0, Total, true);
    for (std::size_t i = 0; i < Prog.Steps.size(); ++i)
      WriteStep(Prog, i, Plans[i].Frames, Sink, Progress, StopSignal);
    WriteHeaderAndPad(Sink, Prog, 0, Total, false);
  });
}

void ExportProgrammeSteps(const Programme& Prog, const std::string& Folder,
                          const std::atomic<int>& StopSignal) {
  namespace fs = std::filesystem;
  if (Folder.empty()) throw UsageError("--export-dir: the folder name is empty");
  std::error_code Ec;
  const bool Exists = fs::exists(Folder, Ec);
  if (Exists && !fs::is_directory(Folder, Ec))
    throw UsageError("--export-dir " + Quote(Folder) + ": not a folder");
  fs::path Parent = fs::path(Folder).parent_path();
  if (Parent.empty()) Parent = ".";
  if (!Exists && !fs::is_directory(Parent, Ec))
    throw UsageError("--export-dir " + Quote(Folder) + ": folder " + Quote(Parent.string()) +
                     " does not exist");

  const std::vector<StepPlan> Plans = Plan(Prog);
  uint64_t Total = 0;
  for (std::size_t i = 0; i < Plans.size(); ++i) {
    if (Plans[i].Bytes > kMaxWaveDataBytes)
      throw UsageError("--export-dir: step " + std::to_string(i + 1) + " needs " +
                       Size(Plans[i].Bytes + 44) +
                       ", above the 4 GiB limit of a WAV file; shorten the step");
    Total += Plans[i].Bytes;
  }
  if (!Exists && ::mkdir(Folder.c_str(), 0777) != 0)
    throw CliError(kExitFailure, "cannot make folder " + Quote(Folder) + ": " + std::strerror(errno));

  const std::size_t Digits = std::max<std::size_t>(2, std::to_string(Prog.Steps.size()).size());
  std::vector<std::string> Made;  // files this call created, removed on failure
  ExportProgress Progress(Total);
  try {
    for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
      std::string Number = std::to_string(i + 1);
      Number.insert(0, Digits - Number.size(), '0');
      const std::string Path =
          (fs::path(Folder) / (Number + "-" + std::to_string(ClassicHertz(Prog.Steps[i])) + "Hz.wav"))
              .string();
      const bool New = !fs::exists(fs::symlink_status(Path, Ec));
      if (New) Made.push_back(Path);
      Produce(Path, [&](platform::FileSink& Sink) {
        WriteHeaderAndPad(Sink, Prog, i, Plans[i].Bytes, true);
        WriteStep(Prog, i, Plans[i].Frames, Sink, Progress, StopSignal);
        WriteHeaderAndPad(Sink, Prog, i, Plans[i].Bytes, false);
      });
    }
  } catch (...) {
    for (const std::string& Path : Made) ::unlink(Path.c_str());
    if (!Exists) ::rmdir(Folder.c_str());
    throw;
  }
}

}  // namespace tonegen::cli
