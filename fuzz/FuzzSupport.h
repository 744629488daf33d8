#pragma once
// What the harnesses share: a check that stops the run, streams over the
// input, and the round trips every stored form must survive. Built twice:
// with libFuzzer for fuzzing, and with the normal compiler for the replay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/StoredForm.h"
#include "platform/Streams.h"
#include "tonegen/ToneGen.h"

// Stops the run (libFuzzer keeps the input) when an invariant breaks.
#define FUZZ_CHECK(Condition)                                                   \
  do {                                                                          \
    if (!(Condition)) {                                                         \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,    \
                   #Condition);                                                 \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

namespace fuzzsupport {

// No sound server: component creation reaches the sound layer.
void UseSilentSound();

std::string Bytes(const uint8_t* Data, size_t Size);

// Whole forms through the public functions.
std::string BinaryOf(tonegen::TToneGen& Gen);
std::string TextOf(tonegen::TToneGen& Gen);
std::string BinaryToText(const std::string& Binary);  // may throw EReadError
std::string TextToBinary(const std::string& Text);    // may throw EReadError

// A component that was read must write in both forms, and both must read
// back and give the same bytes again. The first write may settle values
// the forms do not store (an AMFrequency of 0, a boolean of 5), so the
// bytes are compared from the second write on.
void CheckComponentRoundTrip(tonegen::TToneGen& Read);

// Reads Form with one of the component readers into a fresh component and,
// when it reads, checks that component's round trip. Read errors are the
// readers' documented answer to a bad form; anything else escapes.
using ComponentReader = void (*)(platform::TStream&, platform::TComponent&);
void CheckReadComponent(const std::string& Form, ComponentReader Reader);

// A binary form the converter turned into Text must convert back, and
// that binary must give the same text again.
void CheckTextRoundTrip(const std::string& Text);

}  // namespace fuzzsupport
