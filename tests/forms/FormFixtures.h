#pragma once
// Shared helpers of the stored-form tests: a component with a non-default
// value in every property and slot, a full printout to compare two
// components bit for bit, and byte helpers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "tonegen/ToneGen.h"

namespace formtest {

// Runs Fn and returns the message of the stream error it raised.
template <typename F>
std::string ErrorOf(F&& Fn) {
  try {
    Fn();
  } catch (const platform::EStreamError& E) {
    return E.what();
  }
  return "(no error)";
}

using tonegen::TToneGen;

inline std::string FloatBits(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  char Buf[9];
  std::snprintf(Buf, sizeof Buf, "%08X", B);
  return Buf;
}

inline float FloatFromBits(uint32_t B) {
  float F;
  std::memcpy(&F, &B, 4);
  return F;
}

// Every stored value as "Name=Value" lines, in the tonegenpeer's format,
// so a difference names the property.
std::string Dump(const TToneGen& T);

// Non-default values everywhere, odd floats and slot amplitudes outside
// 0..100 included.
void FillNonDefault(TToneGen& T);

inline std::string Bytes(const platform::TMemoryStream& S) { return S.DataString(); }

// Little-endian 32-bit fields.
inline std::string LE32(uint32_t V) {
  std::string S(4, '\0');
  for (int i = 0; i < 4; ++i) S[i] = static_cast<char>(V >> (8 * i));
  return S;
}

inline std::string Short(const std::string& S) { return std::string(1, static_cast<char>(S.size())) + S; }

}  // namespace formtest
