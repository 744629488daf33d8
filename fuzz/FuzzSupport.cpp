/*
 * Moves tone components and stored forms through memory streams and compares the results. The
 * converters and writers return whole strings, and the checks chain them, aborting through
 * FUZZ_CHECK on a mismatch.
 */
#include "FuzzSupport.h"

#include <stdlib.h>

namespace fuzzsupport {

using platform::TMemoryStream;
using tonegen::TToneGen;

// The final 1 overwrites a value already in the environment.
void UseSilentSound() { setenv("TONEGEN_SOUND", "null", 1); }

std::string Bytes(const uint8_t* Data, size_t Size) {
  // Empty input may come with a null Data, which must not reach the string constructor.
  return Size ? std::string(reinterpret_cast<const char*>(Data), Size) : std::string();
}

namespace {
TMemoryStream& Fill(TMemoryStream& S, const std::string& Data) {
  S.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  // Writing leaves the position at the end; without the rewind a reader would find nothing.
  S.SetPosition(0);
  return S;
}
}  // namespace

std::string BinaryOf(TToneGen& Gen) {
  TMemoryStream S;
  platform::WriteComponent(S, Gen);
  return S.DataString();
}

std::string TextOf(TToneGen& Gen) {
  TMemoryStream S;
  platform::WriteComponentText(S, Gen);
  return S.DataString();
}

std::string BinaryToText(const std::string& Binary) {
  TMemoryStream In, Out;
  platform::ObjectBinaryToText(Fill(In, Binary), Out);
  return Out.DataString();
}

std::string TextToBinary(const std::string& Text) {
  TMemoryStream In, Out;
  platform::ObjectTextToBinary(Fill(In, Text), Out);
  return Out.DataString();
}

void CheckComponentRoundTrip(TToneGen& Read) {
  const std::string Binary1 = BinaryOf(Read);
  const std::string Text1 = TextOf(Read);
  // An exception here escapes the harness: a form we wrote is refused.
  TToneGen FromBinary, FromText;
  platform::ReadComponentFromString(Binary1, FromBinary);
  platform::ReadComponentFromString(Text1, FromText);
  const std::string Binary2 = BinaryOf(FromBinary);
  FUZZ_CHECK(BinaryOf(FromText) == Binary2);
  FUZZ_CHECK(TextOf(FromText) == TextOf(FromBinary));

  // A third generation shows that the bytes have settled: reading Binary2 and writing it again
  // must change nothing.
  TToneGen Again;
  platform::ReadComponentFromString(Binary2, Again);
  FUZZ_CHECK(BinaryOf(Again) == Binary2);
}

void CheckReadComponent(const std::string& Form, ComponentReader Reader) {
  TToneGen Gen;
  try {
    platform::TMemoryStream S;
    S.WriteBuffer(Form.data(), static_cast<int64_t>(Form.size()));
    S.SetPosition(0);
    Reader(S, Gen);
  } catch (const platform::EReadError&) {
    return;
  }
  // Stays outside the try, so an EReadError from rereading our own output is not mistaken for a
  // refused input.
  CheckComponentRoundTrip(Gen);
}

void CheckTextRoundTrip(const std::string& Text) {
  // Nothing catches an EReadError here, so text that the converter refuses also fails the run.
  const std::string Binary = TextToBinary(Text);
  FUZZ_CHECK(BinaryToText(Binary) == Text);
}

}  // namespace fuzzsupport
