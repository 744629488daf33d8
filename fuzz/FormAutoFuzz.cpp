// Either stored form, told apart by its signature.
#include "FuzzSupport.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseSilentSound();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  tonegen::TToneGen Gen;
  try {
    // Only EReadError is an accepted refusal; another exception escapes and fails the run, and
    // whatever reads must pass the round trip.
    platform::ReadComponentFromString(Bytes(Data, Size), Gen);
  } catch (const platform::EReadError&) {
    return 0;
  }
  CheckComponentRoundTrip(Gen);
  return 0;
}
