// Programme exports: the renderer pulled block after block through the
// library's clean audio writer into one file, or into one WAV file per step.
#include "tonegen/programme/Export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tonegen/programme/Renderer.h"

namespace tonegen {
namespace {

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

// 9918, 2479.5: the step's hertz in its file name.
std::string Hertz(double Frequency) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.10g", Frequency);
  return Text;
}

// The file's format: the programme's stereo frames at its rate, in the
// container and samples asked for.
AudioFileFormat FileFormat(const ExportOptions& Options, AudioContainer Container, uint32_t Rate) {
  AudioFileFormat F;
  F.Container = Container;
  F.Rate = Rate;
  F.Channels = kProgrammeChannels;
  F.Bits = Options.Float ? 32 : Options.Bits;
  F.Float = Options.Float;
  F.Dither = Options.Dither;
  return F;
}

// What the renderer renders for the file: its 16-bit frames, what plays,
// for 16-bit files, else floats the writer quantises (and dithers) itself.
engine::SampleType SamplesFor(const ExportOptions& Options) {
  return Options.Float || Options.Bits != 16 ? engine::SampleType::F32 : engine::SampleType::S16;
}

// The renderer's frames as the writer's source.
// Its frames are the same in blocks of any size, and long blocks of words
// are rounded on helper threads.
AudioSource SourceOf(ProgrammeRenderer& Renderer, engine::SampleType Samples) {
  if (Samples == engine::SampleType::F32)
    return {Samples,
            [&Renderer](void* Out, std::size_t Frames) {
              Renderer.Render(static_cast<float*>(Out), Frames);
            },
            true};
  return {Samples,
          [&Renderer](void* Out, std::size_t Frames) {
            Renderer.Render(static_cast<int16_t*>(Out), Frames);
          },
          true};
}

// The export's stop and progress as the writer's, the progress counted
// from Before frames of the whole export on.
AudioWriteOptions WriteOptions(const ExportOptions& Options, uint64_t Before, uint64_t Total) {
  AudioWriteOptions W;
  W.StopRequested = Options.StopRequested;
  if (Options.Progress)
    W.Progress = [&Options, Before, Total](uint64_t Done, uint64_t) {
      Options.Progress(Before + Done, Total);
    };
  return W;
}

// The writer's failures as the export's.
template <typename Body>
void Translated(const Body& Write) {
  try {
    Write();
  } catch (const AudioWriteStopped&) {
    throw ExportStopped();
  } catch (const AudioFileError& E) {
    throw ExportError(E.what());
  }
}

void CheckFormat(const AudioFileFormat& Format, const std::string& Path) {
  if (const std::string Problem = AudioFormatProblem(Format); !Problem.empty())
    throw ExportError(Quote(Path) + ": " + Problem);
}

}  // namespace

void ExportProgramme(const Programme& Prog, platform::FileSink& Sink,
                     const ExportOptions& Options) {
  ProgrammeRenderer Renderer(Prog, Options.Rate);
  const AudioFileFormat Format = FileFormat(Options, Options.Container, Renderer.Rate());
  CheckFormat(Format, "-");
  const uint64_t Total = Renderer.TotalFrames();
  Translated([&] {
    WriteAudio(Format, Total, SourceOf(Renderer, SamplesFor(Options)), Sink,
               WriteOptions(Options, 0, Total));
  });
}

void ExportProgrammeFile(const Programme& Prog, const std::string& Path,
                         const ExportOptions& Options) {
  ProgrammeRenderer Renderer(Prog, Options.Rate);
  const AudioFileFormat Format = FileFormat(Options, Options.Container, Renderer.Rate());
  CheckFormat(Format, Path);
  const uint64_t Total = Renderer.TotalFrames();
  Translated([&] {
    WriteAudioFile(Path, Format, Total, SourceOf(Renderer, SamplesFor(Options)),
                   WriteOptions(Options, 0, Total));
  });
}

namespace {

// One step's file of an --export-dir: its name in the folder, and the
// finished file waiting in the staging folder.
struct StagedFile {
  std::string Name;    // 01-9918Hz.wav
  std::string Target;  // Folder/01-9918Hz.wav
  std::string Staged;  // Staging/01-9918Hz.wav
  std::string Backup;  // Staging/.old-01-9918Hz.wav once the old file is kept there
  bool Replaced = false;
};

std::string SystemReason() { return std::strerror(errno); }

// The step files are written whole into a hidden staging folder in the
// target folder (or beside a folder that does not exist yet, which then
// becomes it), so that a full disk or a stop finds the old files untouched.
// Only then are they moved into place, each old file kept as a second name
// in the staging folder until all are in, and put back if a move fails.
class StepFolder {
 public:
  StepFolder(const std::string& Folder) : FFolder(Folder) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    FExists = fs::exists(Folder, Ec);
    fs::path Parent = fs::path(Folder).parent_path();
    if (Parent.empty()) Parent = ".";
    std::string Pattern =
        FExists ? (fs::path(Folder) / ".tonegen-export-XXXXXX").string()
                : (Parent / ("." + fs::path(Folder).filename().string() + "-XXXXXX")).string();
    if (!::mkdtemp(Pattern.data()))
      throw ExportError("cannot write into folder " + Quote(FExists ? Folder : Parent.string()) +
                        ": " + SystemReason());
    FStaging = Pattern;
  }
  ~StepFolder() {
    if (FStaging.empty()) return;
    for (const StagedFile& F : FFiles) {
      ::unlink(F.Staged.c_str());
      if (!F.Backup.empty()) ::unlink(F.Backup.c_str());
    }
    ::rmdir(FStaging.c_str());
  }
  StepFolder(const StepFolder&) = delete;
  StepFolder& operator=(const StepFolder&) = delete;

  StagedFile& Add(const std::string& Name) {
    FFiles.push_back({Name, (std::filesystem::path(FFolder) / Name).string(),
                      (std::filesystem::path(FStaging) / Name).string(), "", false});
    return FFiles.back();
  }

  // Every file is written: each takes its place, or none does.
  void Commit() {
    if (!FExists) {
      // A new folder: the staging folder becomes it in one step.
      if (::rename(FStaging.c_str(), FFolder.c_str()) != 0)
        throw ExportError("cannot make folder " + Quote(FFolder) + ": " + SystemReason());
      ::chmod(FFolder.c_str(), 0777 & ~Umask());
      FStaging.clear();
      Flush(FFolder);
      return;
    }
    // First what can fail without touching anything: each old file gets a
    // second name to come back from, and its mode on the new file.
    for (StagedFile& F : FFiles) {
      struct stat Old {};
      if (::lstat(F.Target.c_str(), &Old) != 0) {
        if (errno == ENOENT) {
          ::chmod(F.Staged.c_str(), 0666 & ~Umask());
          continue;
        }
        Refuse(F, SystemReason());
      }
      if (!S_ISREG(Old.st_mode))
        Refuse(F, S_ISLNK(Old.st_mode) ? "it is a symbolic link" : "it is not a regular file");
      if (Old.st_nlink != 1)
        Refuse(F, "it has other names (hard links) that would keep the old sound");
      if ((Old.st_uid != ::geteuid() || Old.st_gid != ::getegid()) &&
          ::chown(F.Staged.c_str(), Old.st_uid, Old.st_gid) != 0)
        Refuse(F, "its owner cannot be kept (" + SystemReason() + ")");
      ::chmod(F.Staged.c_str(), Old.st_mode & 07777);
      F.Backup = (std::filesystem::path(FStaging) / (".old-" + F.Name)).string();
      if (::link(F.Target.c_str(), F.Backup.c_str()) != 0) {
        F.Backup.clear();
        Refuse(F, SystemReason());
      }
    }
    // Then the moves; a failure puts back what has moved.
    for (std::size_t i = 0; i < FFiles.size(); ++i) {
      StagedFile& F = FFiles[i];
      if (::rename(F.Staged.c_str(), F.Target.c_str()) == 0) {
        F.Replaced = true;
        continue;
      }
      const std::string Why = SystemReason();
      for (std::size_t j = 0; j < i; ++j) {
        const StagedFile& Back = FFiles[j];
        if (!Back.Backup.empty())
          ::rename(Back.Backup.c_str(), Back.Target.c_str());
        else
          ::unlink(Back.Target.c_str());
      }
      throw ExportError("cannot write " + Quote(F.Target) + ": " + Why);
    }
    Flush(FFolder);
  }

 private:
  [[noreturn]] void Refuse(const StagedFile& F, const std::string& Why) {
    throw ExportError("cannot replace " + Quote(F.Target) + ": " + Why);
  }
  static mode_t Umask() {
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return Mask;
  }
  static void Flush(const std::string& Folder) {
    const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return;
    ::fsync(Fd);
    ::close(Fd);
  }

  std::string FFolder;
  std::string FStaging;
  bool FExists = false;
  std::vector<StagedFile> FFiles;
};

}  // namespace

void ExportProgrammeSteps(const Programme& Prog, const std::string& Folder,
                          const ExportOptions& Options) {
  namespace fs = std::filesystem;
  std::error_code Ec;
  // Each step alone, as a programme of its own: no crossfade into it.
  std::vector<Programme> Singles;
  uint64_t Total = 0;
  for (const ProgrammeStep& Step : Prog.Steps) {
    Programme One;
    One.Source = Prog.Source;
    One.Steps = {Step};
    One.Swap = Prog.Swap;
    One.EdgeRamp = Prog.EdgeRamp;
    One.MaxGainDb = Prog.MaxGainDb;
    Total += ProgrammeRenderer(One, Options.Rate).TotalFrames();
    Singles.push_back(std::move(One));
  }
  // The folders above the folder that are missing, made from the top down
  // and removed again, deepest first, when the export fails; the folder
  // itself comes from the staging folder.
  std::vector<std::string> MadeFolders;
  const auto RemoveMadeFolders = [&] {
    for (auto It = MadeFolders.rbegin(); It != MadeFolders.rend(); ++It) ::rmdir(It->c_str());
  };
  std::vector<std::string> Missing;
  fs::path Deepest(Folder);
  if (!Deepest.has_filename()) Deepest = Deepest.parent_path();  // "out/" is "out"
  for (fs::path P = Deepest.parent_path(); !P.empty() && !fs::exists(P, Ec); P = P.parent_path()) {
    Missing.push_back(P.string());
    if (P == P.parent_path()) break;
  }
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
    if (::mkdir(It->c_str(), 0777) == 0) {
      MadeFolders.push_back(*It);
    } else if (errno != EEXIST) {
      const int Error = errno;
      RemoveMadeFolders();
      throw ExportError("cannot make folder " + Quote(*It) + ": " + std::strerror(Error));
    }
  }

  const std::size_t Digits = std::max<std::size_t>(2, std::to_string(Prog.Steps.size()).size());
  uint64_t Before = 0;  // frames of the files before this one
  try {
    StepFolder Out(Deepest.string());
    for (std::size_t i = 0; i < Prog.Steps.size(); ++i) {
      std::string Number = std::to_string(i + 1);
      Number.insert(0, Digits - Number.size(), '0');
      StagedFile& File = Out.Add(Number + "-" + Hertz(Prog.Steps[i].Frequency) + "Hz.wav");
      ProgrammeRenderer Renderer(Singles[i], Options.Rate);
      const AudioFileFormat Format = FileFormat(Options, AudioContainer::Wav, Renderer.Rate());
      CheckFormat(Format, File.Target);
      const uint64_t Frames = Renderer.TotalFrames();
      try {
        Translated([&] {
          WriteAudioFile(File.Staged, Format, Frames, SourceOf(Renderer, SamplesFor(Options)),
                         WriteOptions(Options, Before, Total));
        });
      } catch (const ExportError& E) {
        // Named by the file it stands for: the staging folder is ours alone.
        std::string Message = E.what();
        for (std::size_t At; (At = Message.find(File.Staged)) != std::string::npos;)
          Message.replace(At, File.Staged.size(), File.Target);
        throw ExportError(Message);
      }
      Before += Frames;
    }
    if (Options.StopRequested && Options.StopRequested()) throw ExportStopped();
    Out.Commit();
  } catch (...) {
    RemoveMadeFolders();
    throw;
  }
}

}  // namespace tonegen
