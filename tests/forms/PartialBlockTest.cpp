// The "AMArrayData" block as the component reads and writes it.
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "platform/Filer.h"

using namespace formtest;
using namespace tonegen;
using platform::TMemoryStream;

namespace {

// What DefineProperties registers, to call the block's reader and writer
// directly.
struct CapturedBlock final : platform::TFiler {
  std::string Name;
  TStreamProc Read, Write;
  bool HasData = false;
  int Count = 0;
  void DefineBinaryProperty(const std::string& N, TStreamProc R, TStreamProc W, bool H) override {
    Name = N;
    Read = std::move(R);
    Write = std::move(W);
    HasData = H;
    ++Count;
  }
};

CapturedBlock BlockOf(TToneGen& T) {
  CapturedBlock B;
  T.DefineProperties(B);
  return B;
}

std::string Record(int32_t Amp, uint32_t Wave, float Freq) {
  uint32_t Bits;
  std::memcpy(&Bits, &Freq, 4);
  return LE32(static_cast<uint32_t>(Amp)) + LE32(Wave) + LE32(Bits);
}

// Reads Block into a new component; returns the error message or "".
std::string ReadBlock(TToneGen& T, const std::string& Block, int64_t* Consumed = nullptr) {
  TMemoryStream S;
  S.WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
  S.SetPosition(0);
  std::string Error;
  try {
    BlockOf(T).Read(S);
  } catch (const platform::EStreamError& E) {
    Error = E.what();
  }
  if (Consumed) *Consumed = S.Position();
  return Error;
}

TEST(PartialBlock, NewComponentWritesTheResetSlots) {
  TToneGen T;
  CapturedBlock B = BlockOf(T);
  EXPECT_EQ(B.Count, 1);
  EXPECT_EQ(B.Name, "AMArrayData");
  EXPECT_TRUE(B.HasData);
  TMemoryStream S;
  B.Write(S);
  std::string Want = LE32(7);
  for (int i = 0; i < 8; ++i) Want += Record(0, 0, (i + 1) / 2.0f);
  ASSERT_EQ(S.Size(), 100);
  EXPECT_EQ(Bytes(S), Want);
  // Spot checks against the literal bytes of the first two records.
  EXPECT_EQ(Bytes(S).substr(4, 12), std::string("\0\0\0\0\0\0\0\0\0\0\0\x3F", 12));
  EXPECT_EQ(Bytes(S).substr(16, 12), std::string("\0\0\0\0\0\0\0\0\0\0\x80\x3F", 12));
}

TEST(PartialBlock, WritesFieldsSignAndZeroExtended) {
  TToneGen T;
  T.SetAMParameter(tgAMLevel1, 50, 1.5f, tgTriangle);
  T.SetAMParameter(tgAMLevel8, -1, 4.0f, tgNoise);
  TMemoryStream S;
  BlockOf(T).Write(S);
  EXPECT_EQ(Bytes(S).substr(4, 12), std::string("\x32\0\0\0\x02\0\0\0\0\0\xC0\x3F", 12));
  EXPECT_EQ(Bytes(S).substr(88, 4), "\xFF\xFF\xFF\xFF");
}

struct BlockCase {
  const char* Label;
  std::string Block;
  const char* Error;  // "" when the read succeeds
  int64_t Consumed;   // bytes the reader took
  // Expected slots afterwards: amplitude, waveform, frequency.
  std::vector<std::tuple<int16_t, int, float>> Slots;
};

std::vector<std::tuple<int16_t, int, float>> ResetSlots() {
  std::vector<std::tuple<int16_t, int, float>> S;
  for (int i = 0; i < 8; ++i) S.emplace_back(0, 0, (i + 1) / 2.0f);
  return S;
}

TEST(PartialBlock, ReaderCases) {
  std::vector<BlockCase> Cases;
  {
    auto S = ResetSlots();
    S[0] = {33, 3, 9.0f};
    Cases.push_back({"count 0 changes slot 1 only", LE32(0) + Record(33, 3, 9.0f) + Record(1, 1, 1),
                     "", 16, S});
  }
  Cases.push_back({"count -1 changes nothing", LE32(0xFFFFFFFF), "", 4, ResetSlots()});
  Cases.push_back({"count -1 looks at nothing after it", LE32(0x80000000) + Record(5, 5, 5), "",
                   4, ResetSlots()});
  {
    std::string B = LE32(8);
    std::vector<std::tuple<int16_t, int, float>> S;
    for (int i = 0; i < 9; ++i) B += Record(i + 1, i % 5, i * 10.0f);
    for (int i = 0; i < 8; ++i) S.emplace_back(i + 1, i % 5, i * 10.0f);
    Cases.push_back({"count 8: eight stored, the ninth read and dropped", B, "", 4 + 9 * 12, S});
  }
  {
    std::string B = LE32(0x7FFFFFFF);
    std::vector<std::tuple<int16_t, int, float>> S;
    for (int i = 0; i < 10; ++i) B += Record(-i, 1, 2.0f);
    for (int i = 0; i < 8; ++i) S.emplace_back(-i, 1, 2.0f);
    Cases.push_back({"huge count ends at the end of the data", B, "Stream read error",
                     4 + 10 * 12, S});
  }
  {
    auto S = ResetSlots();
    S[0] = {7, 2, 3.0f};
    std::get<0>(S[1]) = 8;  // the amplitude was read before the data ran out
    Cases.push_back({"truncated keeps the fields read before",
                     LE32(7) + Record(7, 2, 3.0f) + LE32(8) + "\x01", "Stream read error",
                     21 /* the short read takes what is there */, S});
  }
  {
    auto S = ResetSlots();
    S[0] = {100, 4, 0.5f};
    Cases.push_back({"high bytes of amplitude and waveform are dropped",
                     LE32(0) + std::string("\x64\x00\x01\x00\x04\x01\x00\x00", 8) + LE32(0x3F000000),
                     "", 16, S});
  }
  Cases.push_back({"empty block", "", "Stream read error", 0, ResetSlots()});

  for (const BlockCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TToneGen T;
    // Shown fields: slot 2 as reset (0, tgSine, 1.0); the block must not
    // touch them even where it changes slot 2.
    T.SetAMLevel(tgAMLevel2);
    const auto& Expected = C.Slots;
    int64_t Consumed = -1;
    EXPECT_EQ(ReadBlock(T, C.Block, &Consumed), C.Error);
    EXPECT_EQ(Consumed, C.Consumed);
    for (int i = 0; i < 8; ++i) {
      const auto L = static_cast<TTGAMLevel>(i);
      EXPECT_EQ(T.AMAmplitudes(L), std::get<0>(Expected[i])) << "slot " << i + 1;
      EXPECT_EQ(T.AMWaveforms(L), std::get<1>(Expected[i])) << "slot " << i + 1;
      EXPECT_EQ(FloatBits(T.AMFrequencies(L)), FloatBits(std::get<2>(Expected[i])))
          << "slot " << i + 1;
    }
    EXPECT_EQ(T.AMLevel(), tgAMLevel2);
    EXPECT_EQ(T.AMAmplitude(), 0);
    EXPECT_EQ(T.AMWaveform(), tgSine);
    EXPECT_EQ(T.AMFrequency(), 1.0f);
  }
}

// A stream that takes only so many bytes.
class TFullStream final : public platform::TStream {
 public:
  explicit TFullStream(int64_t Room) : FRoom(Room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    const int64_t N = std::min(Count, FRoom);
    FRoom -= N;
    return N;
  }
  int64_t Seek(int64_t, platform::TSeekOrigin) override { return 0; }

 private:
  int64_t FRoom;
};

TEST(PartialBlock, FullStreamRaisesWriteError) {
  TToneGen T;
  TFullStream S(50);
  try {
    BlockOf(T).Write(S);
    FAIL() << "no error";
  } catch (const platform::EWriteError& E) {
    EXPECT_STREQ(E.what(), "Stream write error");
  }
}

}  // namespace
