// Text stored forms: the component reader and the text-to-binary converter.
#include "FuzzSupport.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Form = Bytes(Data, Size);
  CheckReadComponent(Form, platform::ReadComponentText);
  std::string Binary;
  try {
    Binary = TextToBinary(Form);
  } catch (const platform::EReadError&) {
    return 0;
  }
  // Every binary form the text reader makes, the binary side takes.
  CheckTextRoundTrip(BinaryToText(Binary));
  return 0;
}
