// AIFF, W64, CAF, Ogg Vorbis and Ogg Opus through libsndfile, the Debian
// library that writes them all well. It is loaded when the first such file
// is asked for, not with the program: it brings the Vorbis, Opus, FLAC and
// MP3 codecs with it, and a command that writes WAV or plays nothing
// should not wait for them. Its headers hold sizes filled in at the end,
// so it writes into a scratch file it can seek in.
#if ONDAVEX_WITH_SNDFILE
#include <sndfile.h>

#include "common/OpenedLibrary.h"
#endif

#include <string>
#include <vector>

#include "audiofile/Encoders.h"

namespace tonegen::audiofile {

#if ONDAVEX_WITH_SNDFILE
bool SndfileBuilt() { return true; }

namespace {

// The library's functions the writer calls, by the types of its header.
struct Sndfile {
  decltype(&sf_open_fd) OpenFd = nullptr;
  decltype(&sf_write_int) WriteInt = nullptr;
  decltype(&sf_write_float) WriteFloat = nullptr;
  decltype(&sf_close) Close = nullptr;
  decltype(&sf_strerror) StrError = nullptr;
  decltype(&sf_format_check) FormatCheck = nullptr;
  decltype(&sf_command) Command = nullptr;
  std::string Error;  // why it could not be loaded, or empty
};

const Sndfile& SndfileLibrary() {
  static const Sndfile S = [] {
    Sndfile Loaded;
    common::OpenedLibrary L(ONDAVEX_SNDFILE_SONAME, "libsndfile");
    L.Bind("sf_open_fd", Loaded.OpenFd);
    L.Bind("sf_write_int", Loaded.WriteInt);
    L.Bind("sf_write_float", Loaded.WriteFloat);
    L.Bind("sf_close", Loaded.Close);
    L.Bind("sf_strerror", Loaded.StrError);
    L.Bind("sf_format_check", Loaded.FormatCheck);
    L.Bind("sf_command", Loaded.Command);
    Loaded.Error = L.Error();
    return Loaded;
  }();
  if (!S.Error.empty()) throw AudioFileError(S.Error);
  return S;
}

int MajorFormat(AudioContainer C) {
  switch (C) {
    case AudioContainer::Aiff:
      return SF_FORMAT_AIFF;
    case AudioContainer::W64:
      return SF_FORMAT_W64;
    case AudioContainer::Caf:
      return SF_FORMAT_CAF;
    case AudioContainer::Ogg:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioContainer::Opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    default:
      throw AudioFileError("libsndfile does not write this container here");
  }
}

int Subformat(const AudioFileFormat& F) {
  if (F.Float) return SF_FORMAT_FLOAT;
  switch (F.Bits) {
    case 8:
      // W64 keeps WAV's unsigned bytes; AIFF and CAF store signed ones.
      return F.Container == AudioContainer::W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_32;
  }
}

}  // namespace

void EncodeSndfile(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                   const AudioWriteOptions& Options, const ScratchFile& Into) {
  const Sndfile& S = SndfileLibrary();
  SF_INFO Info{};
  Info.samplerate = static_cast<int>(Format.Rate);
  Info.channels = Format.Channels;
  Info.format = IsLossy(Format.Container) ? MajorFormat(Format.Container)
                                          : MajorFormat(Format.Container) | Subformat(Format);
  if (!S.FormatCheck(&Info))
    throw AudioFileError("libsndfile cannot write " +
                         std::string(AudioContainerName(Format.Container)) + " in this form");
  SNDFILE* File = S.OpenFd(Into.Fd(), SFM_WRITE, &Info, SF_FALSE);
  if (!File) throw AudioFileError(std::string("libsndfile: ") + S.StrError(nullptr));
  struct Closer {
    const Sndfile& S;
    SNDFILE*& File;
    ~Closer() {
      if (File) S.Close(File);
    }
  } Close{S, File};
  // Floats (and what the lossy codecs take) as they are, integers at the
  // file's width left-justified, which libsndfile shifts down exactly.
  const bool AsFloats = Format.Float || IsLossy(Format.Container);
  Quantiser Q(Format, Source.Type);
  std::vector<int> Ints(kBlockFrames * Format.Channels);
  std::vector<float> Floats(Format.Channels * kBlockFrames);
  const auto Check = [&](sf_count_t Wrote, std::size_t Count) {
    if (Wrote != static_cast<sf_count_t>(Count * Format.Channels))
      throw AudioFileError(std::string("libsndfile: ") + S.StrError(File));
  };
  PullBlocks(Format, Frames, Source, Options, [&](const void* Block, std::size_t Count) {
    const std::size_t Samples = Count * Format.Channels;
    if (AsFloats) {
      ToFloats(Block, Source.Type, Samples, Floats.data());
      Check(S.WriteFloat(File, Floats.data(), static_cast<sf_count_t>(Samples)), Count);
      return;
    }
    Q.ToInts(Block, Samples, Ints.data());
    for (std::size_t i = 0; i < Samples; ++i)
      Ints[i] = static_cast<int>(static_cast<uint32_t>(Ints[i]) << (32 - Format.Bits));
    Check(S.WriteInt(File, Ints.data(), static_cast<sf_count_t>(Samples)), Count);
  });
  SNDFILE* Done = File;
  File = nullptr;
  if (S.Close(Done) != 0) throw AudioFileError(std::string("libsndfile: cannot finish the file"));
}

#else

bool SndfileBuilt() { return false; }

void EncodeSndfile(const AudioFileFormat&, uint64_t, const AudioSource&, const AudioWriteOptions&,
                   const ScratchFile&) {
  throw AudioFileError("this build was made without libsndfile");
}

#endif

}  // namespace tonegen::audiofile
