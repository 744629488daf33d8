// Binary stored forms: the component reader and the binary-to-text converter.
#include "FuzzSupport.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Form = Bytes(Data, Size);
  CheckReadComponent(Form, platform::ReadComponent);
  std::string Text;
  try {
    Text = BinaryToText(Form);
  } catch (const platform::EReadError&) {
    return 0;
  }
  CheckTextRoundTrip(Text);
  return 0;
}
