// A classic step's image, looped and read a block at a time; resampled
// by libsoxr when its rate is not the programme's.
#include "programme/ClassicLoop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#if ONDAVEX_WITH_SOXR
#include <soxr.h>

#include "common/OpenedLibrary.h"
#endif

#include "tonegen/Engine.h"
#include "tonegen/programme/Renderer.h"

namespace tonegen::detail {
namespace {

#if ONDAVEX_WITH_SOXR
// libsoxr's functions, opened at the first image that needs them.
struct SoxrLibrary {
  decltype(&soxr_io_spec) IoSpec;
  decltype(&soxr_quality_spec) QualitySpec;
  decltype(&soxr_create) Create;
  decltype(&soxr_process) Process;
  decltype(&soxr_delete) Delete;
  std::string Error;

  SoxrLibrary() {
    common::OpenedLibrary L(ONDAVEX_SOXR_SONAME, "libsoxr");
    L.Bind("soxr_io_spec", IoSpec);
    L.Bind("soxr_quality_spec", QualitySpec);
    L.Bind("soxr_create", Create);
    L.Bind("soxr_process", Process);
    L.Bind("soxr_delete", Delete);
    Error = L.Error();
  }
};

const SoxrLibrary& Soxr() {
  static const SoxrLibrary Library;
  if (!Library.Error.empty())
    throw std::runtime_error("cannot resample a classic image: " + Library.Error);
  return Library;
}

// A classic image as a loop at Rate, stereo, in 16-bit units: libsoxr
// resamples it as an endless repeat of itself, so that its last frame runs
// into its first without a seam. The loop keeps a whole number of frames
// (Frames * Rate / the image's rate, rounded) and the ratio is set to
// match: a loop at most half a frame off, a few parts per million.
std::vector<float> LoopAtRate(const platform::sound::TWaveFormat& Image, uint32_t Rate) {
  const uint64_t In = Image.Frames;
  const uint64_t Out = std::max<uint64_t>(1, (In * Rate + Image.SampleRate / 2) / Image.SampleRate);
  // 20-bit quality: far below what a 16-bit image holds, and quick.
  const SoxrLibrary& L = Soxr();
  const soxr_io_spec_t Io = L.IoSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t Quality = L.QualitySpec(SOXR_HQ, 0);
  soxr_error_t Error = nullptr;
  soxr_t Resampler = L.Create(static_cast<double>(In), static_cast<double>(Out), kProgrammeChannels,
                              &Error, &Io, &Quality, nullptr);
  if (!Resampler)
    throw std::runtime_error(std::string("cannot resample a classic image: ") + Error);
  struct Owner {
    const SoxrLibrary& L;
    soxr_t S;
    ~Owner() { L.Delete(S); }
  } Own{L, Resampler};

  // The first output frames lack the loop's past: one more pass of Settle
  // frames is rendered and the loop is taken after them, wrapped into place.
  const uint64_t Settle = Rate / 20;
  std::vector<float> Loop(Out * kProgrammeChannels);
  constexpr std::size_t kBlock = 4096;
  std::vector<int16_t> Read(kBlock * kProgrammeChannels);
  std::vector<float> Input(kBlock * kProgrammeChannels), Output(2 * kBlock * kProgrammeChannels);
  uint64_t Next = 0;  // next frame of the image read
  uint64_t Made = 0;  // output frames made
  while (Made < Settle + Out) {
    const auto Count = static_cast<uint32_t>(std::min<uint64_t>(kBlock, In - Next));
    platform::sound::ReadStereoS16(Image, static_cast<uint32_t>(Next), Count, Read.data());
    std::copy(Read.begin(), Read.begin() + Count * kProgrammeChannels, Input.begin());
    Next = (Next + Count) % In;
    const float* From = Input.data();
    std::size_t Left = Count;
    while (Left > 0 && Made < Settle + Out) {
      std::size_t Used = 0, Got = 0;
      Error = L.Process(Resampler, From, Left, &Used, Output.data(),
                        Output.size() / kProgrammeChannels, &Got);
      if (Error) throw std::runtime_error(std::string("cannot resample a classic image: ") + Error);
      for (std::size_t i = 0; i < Got && Made < Settle + Out; ++i, ++Made) {
        if (Made < Settle) continue;
        const uint64_t At = Made % Out;
        Loop[At * 2] = Output[i * 2];
        Loop[At * 2 + 1] = Output[i * 2 + 1];
      }
      From += Used * kProgrammeChannels;
      Left -= Used;
      if (Used == 0 && Got == 0) break;
    }
  }
  return Loop;
}
#endif

// Frames read from the image at a time.
constexpr std::size_t kReadFrames = 1024;

}  // namespace

bool ResamplesClassicImages() {
#if ONDAVEX_WITH_SOXR
  return true;
#else
  return false;
#endif
}

ClassicLoop::ClassicLoop(const StepVoice& Step, uint32_t Rate, const std::string& Name)
    : FTone(std::make_unique<TToneGen>()) {
  if (!BuildStepImage(Step, *FTone) ||
      !platform::sound::ParseWaveImage(FTone->GetDataBuffer(), FImage))
    throw std::runtime_error(Name + ": cannot build its image (not enough memory)");
#if ONDAVEX_WITH_SOXR
  if (FImage.SampleRate != Rate) {
    FLoop = LoopAtRate(FImage, Rate);
    FTone.reset();  // the image is not read again
    FImage = {};
    return;
  }
#else
  (void)Rate;
#endif
  FRead.resize(kReadFrames * kProgrammeChannels);
}

void ClassicLoop::Read(double* Out, std::size_t Count) {
  while (Count > 0) {
    if (FPosition >= Frames()) FPosition = 0;
    const std::size_t N = static_cast<std::size_t>(
        std::min<uint64_t>({Count, Frames() - FPosition, FLoop.empty() ? kReadFrames : Count}));
    if (FLoop.empty()) {
      platform::sound::ReadStereoS16(FImage, static_cast<uint32_t>(FPosition),
                                     static_cast<uint32_t>(N), FRead.data());
      std::copy(FRead.begin(), FRead.begin() + N * kProgrammeChannels, Out);
    } else {
      std::copy(FLoop.begin() + FPosition * kProgrammeChannels,
                FLoop.begin() + (FPosition + N) * kProgrammeChannels, Out);
    }
    FPosition += N;
    Out += N * kProgrammeChannels;
    Count -= N;
  }
}

void ClassicVoice::AddTo(double* Mix, const double* Gain, std::size_t Count) {
  FBlock.resize(kReadFrames * kProgrammeChannels);
  for (std::size_t Done = 0; Done < Count;) {
    const std::size_t N = std::min(Count - Done, kReadFrames);
    Loop.Read(FBlock.data(), N);
    for (std::size_t i = 0; i < N; ++i) {
      const double* Sample = &FBlock[i * kProgrammeChannels];
      double* Into = Mix + (Done + i) * kProgrammeChannels;
      const double G = Gain[Done + i];
      Into[0] += Sample[0] * Left * G;
      Into[1] += Sample[1] * Right * G;
    }
    Done += N;
  }
}

}  // namespace tonegen::detail
