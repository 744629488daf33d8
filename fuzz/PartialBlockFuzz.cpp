// The 100-byte block of the eight partial slots.
#include "FuzzSupport.h"
#include "platform/Filer.h"

using namespace fuzzsupport;
using platform::TMemoryStream;

namespace {

// The block's reader and writer, as DefineProperties hands them to a filer.
struct TBlockProcs final : platform::TFiler {
  void DefineBinaryProperty(const std::string&, platform::TFiler::TStreamProc ReadData,
                            platform::TFiler::TStreamProc WriteData, bool) override {
    Read = std::move(ReadData);
    Write = std::move(WriteData);
  }
  platform::TFiler::TStreamProc Read, Write;
};

TBlockProcs ProcsOf(tonegen::TToneGen& Gen) {
  TBlockProcs Procs;
  Gen.DefineProperties(Procs);
  return Procs;
}

std::string BlockOf(tonegen::TToneGen& Gen) {
  TMemoryStream S;
  ProcsOf(Gen).Write(S);
  return S.DataString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  tonegen::TToneGen Gen;
  try {
    TMemoryStream S;
    S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
    ProcsOf(Gen).Read(S);
  } catch (const platform::EReadError&) {
    // A short block keeps what came before; the rest must still hold.
  }
  const std::string Block = BlockOf(Gen);
  FUZZ_CHECK(Block.size() == 100);
  tonegen::TToneGen Back;
  TMemoryStream S;
  S.WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
  S.SetPosition(0);
  ProcsOf(Back).Read(S);
  FUZZ_CHECK(S.Position() == 100);
  FUZZ_CHECK(BlockOf(Back) == Block);
  CheckComponentRoundTrip(Gen);
  return 0;
}
