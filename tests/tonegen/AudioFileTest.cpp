// The clean audio writer as a library user meets it: what each container
// holds and refuses, containers by name and extension, a stopped or failed
// write that leaves no file (nor a scratch file) behind, and the replaced
// file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <platform/ReplaceFile.h>
#include <tonegen/AudioFile.h>

#include "TempDir.h"

namespace tonegen {
namespace {

engine::Voice Tone(uint64_t Frames) {
  engine::Voice V;
  V.Frequency = {1000, 1000};
  V.LengthFrames = Frames;
  return V;
}

// Files in Dir besides the ones named, hidden ones included.
std::size_t FilesIn(const std::filesystem::path& Dir) {
  std::size_t N = 0;
  for (const auto& E : std::filesystem::directory_iterator(Dir)) N += E.is_regular_file();
  return N;
}

TEST(AudioFileFormats, WhatEachContainerHoldsAndRefuses) {
  struct Case {
    AudioFileFormat Format;
    const char* Problem;  // a fragment of the reason, or empty
  };
  const Case Cases[] = {
      {{.Container = AudioContainer::Wav, .Bits = 24}, ""},
      {{.Container = AudioContainer::Rf64, .Bits = 32, .Float = true}, ""},
      {{.Container = AudioContainer::Wav, .Bits = 12}, "not 8, 16, 24 or 32 bits"},
      {{.Container = AudioContainer::Wav, .Bits = 16, .Float = true}, "floats are 32-bit"},
      {{.Container = AudioContainer::Flac, .Bits = 32}, "FLAC holds 8, 16 or 24-bit integers"},
      {{.Container = AudioContainer::Flac, .Bits = 32, .Float = true}, "FLAC holds"},
      {{.Container = AudioContainer::Opus, .Rate = 44100}, "Opus takes 8000, 12000"},
      {{.Container = AudioContainer::Wav, .Rate = 7999}, "not within 8000..384000"},
      {{.Container = AudioContainer::Wav, .Channels = 3}, "only mono and stereo"},
  };
  for (const Case& C : Cases) {
    const std::string Problem = AudioFormatProblem(C.Format);
    if (*C.Problem)
      EXPECT_NE(Problem.find(C.Problem), std::string::npos) << C.Problem << ": " << Problem;
    else
      EXPECT_EQ(Problem, "");
  }
}

TEST(AudioFileFormats, ContainersByNameAndExtension) {
  EXPECT_EQ(AudioContainerNames("|"), "wav|rf64|flac|aiff|w64|caf|ogg|opus");
  EXPECT_EQ(AudioContainerOfPath("a/b.FLAC"), AudioContainer::Flac);
  EXPECT_EQ(AudioContainerOfPath("x.aif"), AudioContainer::Aiff);
  EXPECT_EQ(AudioContainerOfPath("x.oga"), AudioContainer::Ogg);
  EXPECT_EQ(AudioContainerOfPath("x.mp3"), std::nullopt);
  EXPECT_EQ(AudioContainerOfPath("x"), std::nullopt);
  EXPECT_EQ(AudioContainerOfPath("dir.wav/x"), std::nullopt);
  for (const std::string Name : {"wav", "rf64", "flac", "aiff", "w64", "caf", "ogg", "opus"})
    EXPECT_EQ(AudioContainerName(*AudioContainerNamed(Name)), Name);
  EXPECT_EQ(AudioContainerNamed("WAV"), std::nullopt);  // --type takes the names as written
}

// A stop leaves the old file as it was and nothing else in the folder, for
// the containers that stream and for those encoded in a scratch file first.
TEST(AudioFileWrite, AStopLeavesTheOldFileAndNoScratch) {
  testsupport::TempDir Dir;
  for (const AudioContainer C : {AudioContainer::Wav, AudioContainer::Flac, AudioContainer::Caf}) {
    AudioFileFormat F{.Container = C, .Rate = 48000, .Channels = 1};
    if (!AudioFormatProblem(F).empty()) continue;  // a build without the library refuses it
    const std::string Path = Dir.file("old." + std::string(AudioContainerName(C)));
    std::ofstream(Path) << "old";
    int Blocks = 0;
    AudioWriteOptions Options;
    Options.StopRequested = [&Blocks] { return ++Blocks > 3; };
    EXPECT_THROW(WriteAudioFile(Path, F, Tone(48000), Options), AudioWriteStopped)
        << AudioContainerName(C);
    std::ifstream In(Path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "old");
    EXPECT_EQ(FilesIn(Dir.path()), 1u) << AudioContainerName(C);
    std::filesystem::remove(Path);
  }
}

TEST(AudioFileWrite, AFailureNamesTheFileAndSaysWhy) {
  const AudioFileFormat F{.Container = AudioContainer::Wav, .Rate = 48000, .Channels = 1};
  try {
    WriteAudioFile("/proc/ondavex.wav", F, Tone(4800));
    ADD_FAILURE() << "wrote into /proc";
  } catch (const AudioFileError& E) {
    EXPECT_NE(std::string(E.what()).find("cannot write '/proc/ondavex.wav'"), std::string::npos)
        << E.what();
  }
  EXPECT_THROW(
      WriteAudioFile("/tmp/x.flac", {.Container = AudioContainer::Flac, .Bits = 32}, Tone(10)),
      AudioFileError);
  EXPECT_THROW(WriteAudioFile("/tmp/x.wav", F, Tone(0)), AudioFileError);  // no length
}

// The file is the whole render: sizes in the header and on disk agree,
// whatever the block size of the source's last block.
TEST(AudioFileWrite, TheFileIsWhole) {
  testsupport::TempDir Dir;
  const AudioFileFormat F{
      .Container = AudioContainer::Wav, .Rate = 44100, .Channels = 1, .Bits = 24};
  WriteAudioFile(Dir.file("a.wav"), F, Tone(10001));  // 4096-frame blocks and a rest; odd data
  EXPECT_EQ(std::filesystem::file_size(Dir.file("a.wav")), 68u + 30003u + 1u);
}

// Words that name their frame and channel, and the block sizes asked for.
struct CountingSource {
  std::vector<std::size_t> Asked;
  uint64_t Next = 0;
  uint64_t BreakAt = UINT64_MAX;  // throws for the block holding this frame
  AudioSource Source() {
    return {engine::SampleType::S16, [this](void* Out, std::size_t Frames) {
              if (BreakAt >= Next && BreakAt < Next + Frames) throw std::runtime_error("broke");
              Asked.push_back(Frames);
              auto* W = static_cast<int16_t*>(Out);
              for (std::size_t i = 0; i < Frames; ++i, ++Next) {
                W[2 * i] = static_cast<int16_t>(Next * 3);
                W[2 * i + 1] = static_cast<int16_t>(~Next);
              }
            }};
  }
};

struct MemorySink final : platform::FileSink {
  std::vector<uint8_t> Bytes;
  std::size_t Writes = 0;
  void Write(const void* Data, std::size_t Size) override {
    Bytes.insert(Bytes.end(), static_cast<const uint8_t*>(Data),
                 static_cast<const uint8_t*>(Data) + Size);
    ++Writes;
  }
};

// Long sources are rendered ahead on a thread; short ones are not. Either
// way the source is asked for the same blocks in the same order, and the
// file holds every frame once, in order.
TEST(AudioFileWrite, EveryFrameOnceInOrderWhateverTheLength) {
  const AudioFileFormat F{.Container = AudioContainer::Wav, .Rate = 48000, .Channels = 2};
  for (const uint64_t Frames :
       {uint64_t{10}, uint64_t{65536}, uint64_t{65537}, uint64_t{5 * 65536 + 4096 * 3 + 17}}) {
    SCOPED_TRACE(Frames);
    CountingSource C;
    MemorySink Sink;
    WriteAudio(F, Frames, C.Source(), Sink);
    std::vector<std::size_t> Expected;
    for (uint64_t Left = Frames; Left > 0; Left -= Expected.back())
      Expected.push_back(static_cast<std::size_t>(std::min<uint64_t>(4096, Left)));
    EXPECT_EQ(C.Asked, Expected);
    ASSERT_EQ(Sink.Bytes.size(), 44 + Frames * 4);
    bool Same = true;
    for (uint64_t f = 0; f < Frames && Same; ++f) {
      int16_t W[2];
      std::memcpy(W, Sink.Bytes.data() + 44 + f * 4, 4);
      Same = W[0] == static_cast<int16_t>(f * 3) && W[1] == static_cast<int16_t>(~f);
      EXPECT_TRUE(Same) << "frame " << f;
    }
    // Writes of a MiB, not of a block.
    EXPECT_LE(Sink.Writes, Sink.Bytes.size() / (1 << 20) + 1);
  }
}

// A source that fails part way (here on the thread, chunks ahead of the
// writes) fails the write with its own error and leaves nothing behind.
TEST(AudioFileWrite, ASourcesFailureReachesTheCallerAndLeavesNoFile) {
  testsupport::TempDir Dir;
  for (const AudioContainer Container : {AudioContainer::Wav, AudioContainer::Flac}) {
    const AudioFileFormat F{.Container = Container, .Rate = 48000, .Channels = 2};
    if (!AudioFormatProblem(F).empty()) continue;  // a build without the library refuses it
    for (const uint64_t BreakAt : {uint64_t{0}, uint64_t{3 * 65536 + 5000}}) {
      SCOPED_TRACE(std::string(AudioContainerName(Container)) + " " + std::to_string(BreakAt));
      CountingSource C;
      C.BreakAt = BreakAt;
      const std::string Path = Dir.file("a." + std::string(AudioContainerName(Container)));
      try {
        WriteAudioFile(Path, F, 8 * 65536, C.Source());
        ADD_FAILURE() << "a broken source wrote a file";
      } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "broke");
      }
      EXPECT_EQ(FilesIn(Dir.path()), 0u);
    }
  }
}

}  // namespace
}  // namespace tonegen
