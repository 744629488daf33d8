// FLAC through libFLAC rather than libsndfile: libFLAC alone is far less
// to load than libsndfile with its codecs, it takes the sample count up
// front, so a stream to a pipe has a right header without
// seeking back, and written into a file it seeks in it fills in the
// audio's MD5 checksum (and frame sizes) at the end, so `flac -t` checks
// the samples. It is opened when the first FLAC file is written.
#if ONDAVEX_WITH_FLAC
#include <FLAC/stream_encoder.h>

#include "common/OpenedLibrary.h"
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "audiofile/Encoders.h"
#include "platform/ReplaceFile.h"

namespace tonegen::audiofile {

bool FlacBuilt() {
#if ONDAVEX_WITH_FLAC
  return true;
#else
  return false;
#endif
}

#if ONDAVEX_WITH_FLAC
namespace {

// libFLAC's default level: its usual balance of size and time.
constexpr unsigned kFlacLevel = 5;

// The encoder's functions, by the types of its header.
struct FlacLibrary {
  decltype(&FLAC__stream_encoder_new) New;
  decltype(&FLAC__stream_encoder_delete) Delete;
  decltype(&FLAC__stream_encoder_set_channels) SetChannels;
  decltype(&FLAC__stream_encoder_set_bits_per_sample) SetBitsPerSample;
  decltype(&FLAC__stream_encoder_set_sample_rate) SetSampleRate;
  decltype(&FLAC__stream_encoder_set_compression_level) SetCompressionLevel;
  decltype(&FLAC__stream_encoder_set_total_samples_estimate) SetTotalSamplesEstimate;
  decltype(&FLAC__stream_encoder_get_resolved_state_string) ResolvedStateString;
  decltype(&FLAC__stream_encoder_init_stream) InitStream;
  decltype(&FLAC__stream_encoder_process_interleaved) ProcessInterleaved;
  decltype(&FLAC__stream_encoder_finish) Finish;
  std::string Error;

  FlacLibrary() {
    common::OpenedLibrary L(ONDAVEX_FLAC_SONAME, "libFLAC");
    L.Bind("FLAC__stream_encoder_new", New);
    L.Bind("FLAC__stream_encoder_delete", Delete);
    L.Bind("FLAC__stream_encoder_set_channels", SetChannels);
    L.Bind("FLAC__stream_encoder_set_bits_per_sample", SetBitsPerSample);
    L.Bind("FLAC__stream_encoder_set_sample_rate", SetSampleRate);
    L.Bind("FLAC__stream_encoder_set_compression_level", SetCompressionLevel);
    L.Bind("FLAC__stream_encoder_set_total_samples_estimate", SetTotalSamplesEstimate);
    L.Bind("FLAC__stream_encoder_get_resolved_state_string", ResolvedStateString);
    L.Bind("FLAC__stream_encoder_init_stream", InitStream);
    L.Bind("FLAC__stream_encoder_process_interleaved", ProcessInterleaved);
    L.Bind("FLAC__stream_encoder_finish", Finish);
    Error = L.Error();
  }
};

const FlacLibrary& Flac() {
  static const FlacLibrary Library;
  if (!Library.Error.empty()) throw AudioFileError(Library.Error);
  return Library;
}

// Where the encoder writes: a sink front to back, or a file it may seek in.
struct FlacTarget {
  platform::FileSink* Sink = nullptr;
  int Fd = -1;
  std::exception_ptr Error;
};

FLAC__StreamEncoderWriteStatus WriteTo(const FLAC__StreamEncoder*, const FLAC__byte Buffer[],
                                       size_t Bytes, uint32_t, uint32_t, void* Client) {
  auto* T = static_cast<FlacTarget*>(Client);
  try {
    if (T->Sink)
      T->Sink->Write(Buffer, Bytes);
    else
      platform::WriteAll(T->Fd, Buffer, Bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  } catch (...) {
    // Nothing may be thrown through the C library.
    T->Error = std::current_exception();
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 Offset,
                                     void* Client) {
  const auto* T = static_cast<FlacTarget*>(Client);
  return ::lseek(T->Fd, static_cast<off_t>(Offset), SEEK_SET) < 0
             ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
             : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TellOf(const FLAC__StreamEncoder*, FLAC__uint64* Offset,
                                     void* Client) {
  const auto* T = static_cast<FlacTarget*>(Client);
  const off_t At = ::lseek(T->Fd, 0, SEEK_CUR);
  if (At < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  *Offset = static_cast<FLAC__uint64>(At);
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void EncodeFlacInto(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                    const AudioWriteOptions& Options, FlacTarget& Out) {
  const FlacLibrary& F = Flac();
  struct Encoder {
    const FlacLibrary& F;
    FLAC__StreamEncoder* E = F.New();
    ~Encoder() {
      if (E) F.Delete(E);
    }
  } Enc{F};
  if (!Enc.E) throw AudioFileError("cannot start the FLAC encoder (not enough memory)");
  F.SetChannels(Enc.E, Format.Channels);
  F.SetBitsPerSample(Enc.E, Format.Bits);
  F.SetSampleRate(Enc.E, Format.Rate);
  F.SetCompressionLevel(Enc.E, kFlacLevel);
  F.SetTotalSamplesEstimate(Enc.E, Frames);
  const auto Failed = [&](const char* Step) {
    if (Out.Error) std::rethrow_exception(Out.Error);
    throw AudioFileError(std::string("FLAC encoder: ") + Step + ": " +
                         F.ResolvedStateString(Enc.E));
  };
  const bool Seeks = !Out.Sink;
  if (F.InitStream(Enc.E, WriteTo, Seeks ? SeekTo : nullptr, Seeks ? TellOf : nullptr, nullptr,
                   &Out) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    Failed("cannot start");
  Quantiser Q(Format, Source.Type);
  std::vector<FLAC__int32> Ints(kBlockFrames * Format.Channels);
  PullBlocks(Format, Frames, Source, Options, [&](const void* Block, std::size_t Count) {
    Q.ToInts(Block, Count * Format.Channels, Ints.data());
    if (!F.ProcessInterleaved(Enc.E, Ints.data(), static_cast<uint32_t>(Count)))
      Failed("cannot encode");
  });
  if (!F.Finish(Enc.E)) Failed("cannot finish");
}

}  // namespace

void StreamFlac(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, platform::FileSink& Sink) {
  FlacTarget Out;
  Out.Sink = &Sink;
  EncodeFlacInto(Format, Frames, Source, Options, Out);
}

void EncodeFlac(const AudioFileFormat& Format, uint64_t Frames, const AudioSource& Source,
                const AudioWriteOptions& Options, const ScratchFile& Into) {
  FlacTarget Out;
  Out.Fd = Into.Fd();
  EncodeFlacInto(Format, Frames, Source, Options, Out);
}

#else

void StreamFlac(const AudioFileFormat&, uint64_t, const AudioSource&, const AudioWriteOptions&,
                platform::FileSink&) {
  throw AudioFileError("this build was made without FLAC");
}

void EncodeFlac(const AudioFileFormat&, uint64_t, const AudioSource&, const AudioWriteOptions&,
                const ScratchFile&) {
  throw AudioFileError("this build was made without FLAC");
}

#endif

}  // namespace tonegen::audiofile
