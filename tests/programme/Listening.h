#pragma once
// What a listener checks in a programme's stereo S16 frames, rendered or
// recorded: the frequency along a tone from its zero crossings, and the
// energy above 14 kHz that a click adds.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Spectrum.h"

namespace tonegen::listening {

inline constexpr double kFull = 32768.0;

// One ear of Count frames from From, as -1..1.
inline std::vector<double> Ear(const std::vector<int16_t>& Frames, int Which, std::size_t From,
                               std::size_t Count) {
  std::vector<double> X(Count);
  for (std::size_t i = 0; i < Count; ++i) X[i] = Frames[(From + i) * 2 + Which] / kFull;
  return X;
}

// The frequency around each upward zero crossing, from the interpolated
// crossing times: exact for a clean sine, so a glide's curve can be read.
// Pairs of (time in frames, hertz).
inline std::vector<std::pair<double, double>> Crossings(const std::vector<double>& X, uint32_t Rate) {
  std::vector<double> At;
  for (std::size_t i = 1; i < X.size(); ++i)
    if (X[i - 1] < 0 && X[i] >= 0) At.push_back(i - 1 + X[i - 1] / (X[i - 1] - X[i]));
  std::vector<std::pair<double, double>> Out;
  for (std::size_t i = 1; i < At.size(); ++i)
    Out.emplace_back((At[i] + At[i - 1]) / 2, Rate / (At[i] - At[i - 1]));
  return Out;
}

// The mean frequency of a steady tone: whole periods between its first and
// last upward crossings.
inline double MeanHertz(const std::vector<double>& X, uint32_t Rate) {
  double First = -1, Last = -1;
  std::size_t Periods = 0;
  for (std::size_t i = 1; i < X.size(); ++i)
    if (X[i - 1] < 0 && X[i] >= 0) {
      const double T = i - 1 + X[i - 1] / (X[i - 1] - X[i]);
      if (First < 0)
        First = T;
      else
        ++Periods;
      Last = T;
    }
  return Periods == 0 ? 0 : Periods * static_cast<double>(Rate) / (Last - First);
}

// Power above 14 kHz in the left ear, a 2048-frame window (7-term
// Blackman-Harris) centred on Frame.
inline double HighBand(const std::vector<int16_t>& Frames, std::size_t Frame, uint32_t Rate) {
  const std::vector<double> P = spectrum::powerSpectrum(Ear(Frames, 0, Frame - 1024, 2048));
  double Sum = 0;
  for (std::size_t b = 0; b < P.size(); ++b)
    if (b * static_cast<double>(Rate) / 2048 >= 14000) Sum += P[b];
  return Sum;
}

}  // namespace tonegen::listening
