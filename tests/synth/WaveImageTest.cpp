// The image as a whole: sizes, header, spare bytes, failed builds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "SynthTestUtil.h"
#include "TempDir.h"
#include "component/Internal.h"
#include "tonegen/Wave.h"

using namespace tonegen;
using synthtest::U32At;

namespace {

struct SizeRow {
  int16_t Duration;
  int Bits;
  bool Stereo;
  bool HiQ;
  uint32_t DataSize, RiffSize, BufferSize;
};

void PrintTo(const SizeRow& r, std::ostream* os) {
  *os << r.Duration << " ms, " << r.Bits << " bits, " << (r.Stereo ? "stereo, " : "mono, ")
      << (r.HiQ ? 96000 : 44100);
}

class ImageSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ImageSize, HeaderAndSpareBytesFollowTheFormat) {
  const SizeRow& r = GetParam();
  synthref::Settings s;
  s.Duration = r.Duration;
  s.Resolution = r.Bits == 16 ? 0 : 1;
  s.Quality = r.HiQ ? 0 : 1;
  s.Stereo = r.Stereo;
  const auto img = synthtest::Build(s);
  ASSERT_EQ(img.size(), r.BufferSize);

  const uint32_t channels = r.Stereo ? 2 : 1, rate = r.HiQ ? 96000 : 44100;
  const uint32_t bytes = static_cast<uint32_t>(r.Bits / 8);
  EXPECT_EQ(std::memcmp(img.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32At(img, 4), r.RiffSize);
  EXPECT_EQ(std::memcmp(img.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U32At(img, 16), 16u);
  EXPECT_EQ(img[20] | (img[21] << 8), 1);
  EXPECT_EQ(img[22] | (img[23] << 8), static_cast<int>(channels));
  EXPECT_EQ(U32At(img, 24), rate);
  EXPECT_EQ(U32At(img, 28), channels * rate * bytes);
  EXPECT_EQ(img[32] | (img[33] << 8), static_cast<int>(channels * bytes));
  EXPECT_EQ(img[34] | (img[35] << 8), r.Bits);
  EXPECT_EQ(std::memcmp(img.data() + 36, "data", 4), 0);
  EXPECT_EQ(U32At(img, 40), r.DataSize);

  // A sine ends each period near zero; beyond the last frame all is silence.
  const size_t frameBytes = bytes * channels;
  const size_t end = 44 + (r.DataSize + frameBytes - 1) / frameBytes * frameBytes;
  for (size_t i = end; i < img.size(); ++i)
    ASSERT_EQ(img[i], r.Bits == 16 ? 0 : 128) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageSize,
    ::testing::Values(SizeRow{10, 8, false, false, 441, 477, 517},
                      SizeRow{10, 16, false, true, 1920, 1956, 1996},
                      SizeRow{15, 16, false, false, 1323, 1359, 1399},
                      SizeRow{100, 16, false, true, 19200, 19236, 19276},
                      SizeRow{100, 16, false, false, 8820, 8856, 8896},
                      SizeRow{3000, 16, false, true, 576000, 576036, 576076},
                      SizeRow{32767, 8, false, false, 1445024, 1445060, 1445100},
                      SizeRow{32767, 16, true, true, 12582528, 12582564, 12582604},
                      SizeRow{10, 8, true, true, 1920, 1956, 1996}));

TEST(FillWaveHeader, AnyNonZeroFlagCountsAsTrue) {
  TWaveHeader h;
  std::memset(&h, 0xAA, sizeof h);
  FillWaveHeader(5, 2, 0x100, h, 1000);
  EXPECT_EQ(std::memcmp(h.RiffId, "RIFF", 4), 0);
  EXPECT_EQ(h.RiffSize, 1036u);
  EXPECT_EQ(std::memcmp(h.WaveId, "WAVE", 4), 0);
  EXPECT_EQ(std::memcmp(h.FmtId, "fmt ", 4), 0);
  EXPECT_EQ(h.FmtSize, 16u);
  EXPECT_EQ(h.FormatTag, 1);
  EXPECT_EQ(h.Channels, 2);
  EXPECT_EQ(h.SamplesPerSec, 96000u);
  EXPECT_EQ(h.BytesPerSec, 384000u);
  EXPECT_EQ(h.BlockAlign, 4);
  EXPECT_EQ(h.BitsPerSample, 16);
  EXPECT_EQ(std::memcmp(h.DataId, "data", 4), 0);
  EXPECT_EQ(h.DataSize, 1000u);

  FillWaveHeader(LFalse, LFalse, LFalse, h, 441);
  EXPECT_EQ(h.Channels, 1);
  EXPECT_EQ(h.SamplesPerSec, 44100u);
  EXPECT_EQ(h.BytesPerSec, 44100u);
  EXPECT_EQ(h.BlockAlign, 1);
  EXPECT_EQ(h.BitsPerSample, 8);
}

// 15 ms at 44100 and 16 bits has an odd data size: the last frame reaches
// into the spare bytes, which take it.
TEST(ImageTail, LastFrameStickingOutLandsInTheSpareBytes) {
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    synthref::Settings s;
    s.Duration = 15;
    s.Quality = 1;
    s.Stereo = stereo;
    s.Waveform = tgSquare;  // frame 661 lies in the high half of its period
    const auto img = synthtest::Build(s);
    const size_t dataSize = stereo ? 2646 : 1323;
    ASSERT_EQ(img.size(), 44 + dataSize + 32);
    const size_t last = 44 + 661 * (stereo ? 4 : 2);
    const size_t end = last + (stereo ? 4 : 2);
    EXPECT_EQ(end - (44 + dataSize), stereo ? 2u : 1u);
    for (size_t o = last; o < end; o += 2) {
      EXPECT_EQ(img[o], 0xFF);
      EXPECT_EQ(img[o + 1], 0x7F);
    }
    for (size_t i = end; i < img.size(); ++i) ASSERT_EQ(img[i], 0) << "byte " << i;
  }
}

void* NoMemory(size_t) { return nullptr; }

TEST(FailedBuild, LeavesNoImageAndAsksForTheNextBuild) {
  TToneGen t;
  t.SetWaveform(tgNoise);
  t.Prepare();
  ASSERT_NE(t.GetDataBuffer(), nullptr);

  testsupport::TempDir dir;
  platform::RandSeed = 0xC0FFEE;
  const auto old = detail::SetBufferAllocator(NoMemory);
  for (bool envelope : {false, true}) {
    if (envelope)
      t.PrepareADSR();
    else
      t.Prepare();
    EXPECT_EQ(t.GetDataBuffer(), nullptr);
    EXPECT_EQ(t.BufferSize(), 0);
    EXPECT_EQ(t.WaveStale(), LTrue);
    EXPECT_EQ(t.EnvelopeStale(), LTrue);
    EXPECT_EQ(t.PlainStale(), LTrue);
    EXPECT_EQ(platform::RandSeed, 0xC0FFEEu);
    EXPECT_EQ(t.ExportFile(dir.file("none.wav")), LFalse);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.wav")));
  }
  detail::SetBufferAllocator(old);

  // The flags make the next play build again.
  t.Play();
  ASSERT_NE(t.GetDataBuffer(), nullptr);
  EXPECT_EQ(t.BufferSize(), 19276);
  EXPECT_EQ(t.PlainStale(), LFalse);
}

// The one header writer: what the image, a file and a long programme
// export each get for the same format and size.
TEST(WaveHeader, PadRuleAndRf64) {
  WaveFormat Mono8;
  Mono8.Rate = 22050;
  Mono8.Channels = 1;
  Mono8.Bits = 8;
  struct Row {
    const char* Name;
    WaveHeaderOptions Options;
    uint64_t Data;
    std::size_t Size;
    uint32_t RiffSize;  // as written; 0xFFFFFFFF for RF64
    uint64_t Ds64Riff;  // RF64 only
  };
  WaveHeaderOptions Rf64From16;
  Rf64From16.Rf64Above = 16;
  const Row Rows[] = {
      {"image, odd", kImageHeaderOptions, 441, 44, 477, 0},
      {"file, odd", {}, 441, 44, 478, 0},
      {"file, even", {}, 440, 44, 476, 0},
      {"rf64, odd", Rf64From16, 17, 80, 0xFFFFFFFFu, 72 + 17 + 1},
      {"image, 32-bit wrap", kImageHeaderOptions, 0xFFFFFFF0u, 44, 0x14, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    const std::vector<uint8_t> H = WaveHeader(Mono8, R.Data, R.Options);
    ASSERT_EQ(H.size(), R.Size);
    const bool Rf64 = R.Size == 80;
    EXPECT_EQ(std::memcmp(H.data(), Rf64 ? "RF64" : "RIFF", 4), 0);
    EXPECT_EQ(U32At(H, 4), R.RiffSize);
    const std::size_t Fmt = Rf64 ? 48 : 12;
    EXPECT_EQ(std::memcmp(H.data() + Fmt, "fmt ", 4), 0);
    EXPECT_EQ(U32At(H, Fmt + 12), 22050u);  // rate
    EXPECT_EQ(U32At(H, Fmt + 16), 22050u);  // bytes per second
    EXPECT_EQ(std::memcmp(H.data() + R.Size - 8, "data", 4), 0);
    EXPECT_EQ(U32At(H, R.Size - 4), Rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(R.Data));
    if (Rf64) {
      EXPECT_EQ(std::memcmp(H.data() + 12, "ds64", 4), 0);
      EXPECT_EQ(U32At(H, 20) | uint64_t{U32At(H, 24)} << 32, R.Ds64Riff);
      EXPECT_EQ(U32At(H, 28), R.Data);  // data bytes
      EXPECT_EQ(U32At(H, 36), R.Data);  // frames: one byte each
    }
  }
}

// Floats are not PCM: their format chunk carries its extension size and a
// fact chunk the frame count (readers warn without them); RF64 keeps the
// count in ds64. Wide integers stay extensible, without a fact chunk.
TEST(WaveHeader, FloatsCarryTheirExtensionSizeAndFrameCount) {
  struct Row {
    const char* Name;
    WaveFormat Format;
    uint64_t Rf64Above;
    std::size_t Size;
    uint32_t FmtBytes;
    uint16_t Tag;
    uint32_t Fact;  // 0: no fact chunk
  };
  const uint64_t Data = 2400;  // 300 frames of stereo floats, 800 of mono 24-bit
  const Row Rows[] = {
      {"float", {48000, 2, 32, WaveEncoding::Float}, kMaxWaveDataBytes, 58, 18, 3, 300},
      {"float rf64", {48000, 2, 32, WaveEncoding::Float}, 0, 94, 18, 3, 0xFFFFFFFFu},
      {"float, 4 channels",
       {48000, 4, 32, WaveEncoding::Float},
       kMaxWaveDataBytes,
       80,
       40,
       0xFFFE,
       150},
      {"24-bit", {48000, 1, 24, WaveEncoding::Pcm}, kMaxWaveDataBytes, 68, 40, 0xFFFE, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    WaveHeaderOptions Options;
    Options.Rf64Above = R.Rf64Above;
    const std::vector<uint8_t> H = WaveHeader(R.Format, Data, Options);
    ASSERT_EQ(H.size(), R.Size);
    ASSERT_EQ(WaveHeaderBytes(R.Format, Data, Options), R.Size);
    const std::size_t Fmt = R.Rf64Above ? 12 : 48;
    ASSERT_EQ(std::memcmp(H.data() + Fmt, "fmt ", 4), 0);
    EXPECT_EQ(U32At(H, Fmt + 4), R.FmtBytes);
    EXPECT_EQ(H[Fmt + 8] | H[Fmt + 9] << 8, R.Tag);
    EXPECT_EQ(H[Fmt + 24] | H[Fmt + 25] << 8, R.FmtBytes - 18);  // cbSize
    const std::size_t Next = Fmt + 8 + R.FmtBytes;
    if (R.Fact) {
      ASSERT_EQ(std::memcmp(H.data() + Next, "fact", 4), 0);
      EXPECT_EQ(U32At(H, Next + 4), 4u);
      EXPECT_EQ(U32At(H, Next + 8), R.Fact);
    }
    EXPECT_EQ(std::memcmp(H.data() + (R.Fact ? Next + 12 : Next), "data", 4), 0);
    if (!R.Rf64Above) EXPECT_EQ(U32At(H, 36), Data / R.Format.FrameBytes());  // ds64's frames
  }
}

}  // namespace
