// Note names and the integer conversion. Input: the caller's octave
// (4 bytes, little-endian), a partial slot (1 byte), then the text.
#include <algorithm>

#include "FuzzSupport.h"
#include "platform/Conversions.h"
#include "platform/LittleEndian.h"

using namespace fuzzsupport;

namespace {

// Plain decimal text (blanks, a sign, digits): the value it spells must
// come out, or false exactly when it does not fit 32 signed bits.
void CheckDecimal(const std::string& Text, bool Ok, int32_t Value) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool Negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) Negative = Text[i++] == '-';
  if (i == Text.size()) return;
  uint64_t Magnitude = 0;
  for (size_t j = i; j < Text.size(); ++j) {
    if (Text[j] < '0' || Text[j] > '9') return;
    Magnitude = std::min<uint64_t>(Magnitude * 10 + static_cast<uint64_t>(Text[j] - '0'),
                                   uint64_t{1} << 40);
  }
  const bool Fits = Magnitude <= (Negative ? 0x80000000ull : 0x7FFFFFFFull);
  FUZZ_CHECK(Ok == Fits);
  if (Fits)
    FUZZ_CHECK(Value == (Negative ? -static_cast<int64_t>(Magnitude) : static_cast<int64_t>(Magnitude)));
}

void CheckInteger(const std::string& Text) {
  int32_t Value = 0;
  const bool Ok = platform::TryStrToInt(Text, Value);
  FUZZ_CHECK(platform::StrToIntDef(Text, 12345) == (Ok ? Value : 12345));
  try {
    FUZZ_CHECK(platform::StrToInt(Text) == Value && Ok);
  } catch (const platform::EConvertError& E) {
    FUZZ_CHECK(!Ok);
    // what() ends at a NUL byte of the text.
    const std::string Want = "'" + Text + "' is not a valid integer value.";
    FUZZ_CHECK(E.what() == Want.substr(0, Want.find('\0')));
  }
  if (Ok) {
    int32_t Back = 0;
    FUZZ_CHECK(platform::TryStrToInt(std::to_string(Value), Back) && Back == Value);
  }
  CheckDecimal(Text, Ok, Value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 5) return 0;
  const auto Octave = static_cast<int32_t>(platform::LoadLE32(Data));
  const auto Slot = static_cast<tonegen::TTGAMLevel>(Data[4]);
  const std::string Name = Bytes(Data + 5, Size - 5);

  int32_t Oct = Octave;
  const int32_t Hz = tonegen::ParseNote(Name, Oct);
  FUZZ_CHECK(Hz == 0 || (Hz >= 20 && Hz <= 20000));

  tonegen::TToneGen Gen;
  const int16_t Before = Gen.Frequency();
  const int32_t Set = Gen.SetNote(Name);
  FUZZ_CHECK(Gen.Frequency() == (Set ? Set : Before));

  const float Am = Gen.SetAMNote(Slot, Name);
  if (Am != 0.0f) FUZZ_CHECK(Gen.AMFrequencies(Slot) == Am);

  CheckInteger(Name);
  return 0;
}
